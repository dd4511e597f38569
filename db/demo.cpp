/*
 * Fills a new database with a demo trading company. CreateBusinessTables builds the business
 * tables. CreateDemo then describes them in the catalogue and opens a TSession, which points the
 * global DB at the connection and loads the catalogue. TDemoWriter::Run then posts the rows
 * through TAtr, as the cards would: rights, a second user, currencies with rates, client groups
 * and clients, products, deals with their payments and shipments, charts, and the firm. Every
 * random choice comes from one fixed-seed generator and every date is counted back from today, so
 * the order of the steps decides the data, and later steps use ids that earlier ones stored.
 */
#include "db/demo.h"
#include "db/newdb.h"

#include "chart/chart.h"
#include "core/db.h"
#include "core/password.h"
#include "record/atr.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/rowwriter.h"
#include "sysdesc/schemadesc.h"
#include "tree/tree.h"

#include <QDate>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using schema::TColumnDesc;
using schema::TTableDesc;

// Table and field identifiers are plain ASCII and are read as Latin-1. Captions and data go
// through Text, because they hold Cyrillic UTF-8.
QString Name(const char* AName)
{
    return QString::fromLatin1(AName);
}

QString Text(const char* AText)
{
    return QString::fromUtf8(AText);
}

QString KeyOf(const char* ATable)
{
    // Builds the key column name by convention, for example "DEAL" gives "DEAL_ID". It is used
    // both when a table is created and as the target of a foreign key.
    return Name(ATable) + QStringLiteral("_ID");
}

bool IsLink(const TColumnDesc& AColumn)
{
    // Virtual foreign-key columns have no stored column, so only the stored ones get a constraint
    // and a delete trigger.
    return AColumn.Type == ftFK && !(AColumn.Flags & schema::cfVirt);
}

// The program's classes work on the one connection, DB, as the logged-in user.
class TSession {
public:
    // Remembers the previous DB so the destructor can put it back. The catalogue is installed only
    // when the connection has none, then loaded.
    explicit TSession(TDB& ADB) : FSaved(DB)
    {
        DB = &ADB;
        try {
            if (!ADB.Catalog)
                InstallCatalog(ADB);
            ADB.Load();
        } catch (...) {
            ADB.Clear();
            DB = FSaved;
            throw;
        }
    }
    // Logs the acting user out and drops the loaded catalogue before handing DB back. CreateDemo
    // relies on this running after the writer has finished.
    ~TSession()
    {
        DB->CurrentUserId = 0;
        DB->CurrentUserName.clear();
        DB->Clear();
        DB = FSaved;
    }
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

private:
    TDB* FSaved;
};

// ---------------------------------------------------------------- data

struct TGroupDesc {
    const char* Name;
    // AddClients resolves the parent while it walks the array, so a parent index must name an
    // earlier entry. For example, entries 4 and 5 hang under entry 3.
    int Parent;         // index of the parent group; -1: the root
};

const TGroupDesc Groups[] = {
    {"Оптовые покупатели", -1},
    {"Строительные организации", -1},
    {"Розничные магазины", -1},
    {"Дилеры", -1},
    {"Дилеры Поволжья", 3},
    {"Дилеры Урала", 3},
};

struct TCityDesc {
    const char* Name;
    const char* Phone;  // area code
    // Inn splits this into the first two digits, for example 77 gives 7 and 7.
    int Region;         // the first two digits of a taxpayer number there
};

// The length of the area code decides how many digits are left for the number: a three-digit code
// leaves seven, a four-digit one leaves six.
const TCityDesc Cities[] = {
    {"Москва", "495", 77},          {"Санкт-Петербург", "812", 78}, {"Казань", "843", 16},
    {"Нижний Новгород", "831", 52}, {"Екатеринбург", "343", 66},    {"Новосибирск", "383", 54},
    {"Самара", "846", 63},          {"Ростов-на-Дону", "863", 61},  {"Воронеж", "473", 36},
    {"Тула", "4872", 71},           {"Ярославль", "4852", 76},      {"Краснодар", "861", 23},
    {"Пермь", "342", 59},           {"Челябинск", "351", 74},
};

struct TClientDesc {
    const char* Name;
    // City indexes Cities and Group indexes Groups.
    int City;
    int Group;
};

// A name that begins with "ИП " is treated as a person and gets a twelve-digit taxpayer number.
// Every other name gets ten digits.
const TClientDesc Clients[] = {
    {"ООО «СтройОптТорг»", 0, 0},
    {"ООО «Мегаполис-Снаб»", 0, 0},
    {"ООО «Невский оптовик»", 1, 0},
    {"ООО «Торговый дом Стройресурс»", 8, 0},
    {"ООО «Южная оптовая база»", 11, 0},
    {"ООО «Сибирский стройснаб»", 5, 0},
    {"АО «Центрснаб»", 9, 0},
    {"ООО «Оптима-Строй»", 10, 0},
    {"ООО «СМУ-17»", 0, 1},
    {"АО «Мосстройтрест № 5»", 0, 1},
    {"ООО «Невастрой»", 1, 1},
    {"ООО «ДорСтройМонтаж»", 3, 1},
    {"ООО «ЖилСтройИнвест»", 8, 1},
    {"ООО «Ростовская строительная компания»", 7, 1},
    {"ООО «Кубаньспецстрой»", 11, 1},
    {"ООО «Монолит-Сервис»", 9, 1},
    {"ООО «Ремстройгрупп»", 10, 1},
    {"ООО «Сибдомстрой»", 5, 1},
    {"ИП Соколов Андрей Викторович", 10, 2},
    {"ИП Кузнецова Елена Петровна", 9, 2},
    {"ООО «Всё для дома»", 8, 2},
    {"ООО «Мастерок»", 0, 2},
    {"ИП Лебедев Игорь Николаевич", 7, 2},
    {"ООО «Домовой»", 1, 2},
    {"ИП Морозова Светлана Андреевна", 11, 2},
    {"ООО «Уютный дом»", 3, 2},
    {"ООО «Дилерский центр Строймаркет»", 0, 3},
    {"ООО «Волга-Строй»", 6, 4},
    {"ООО «Казанский стройдвор»", 2, 4},
    {"ООО «Татстройторг»", 2, 4},
    {"ООО «Самарские стройматериалы»", 6, 4},
    {"ООО «Нижегородский стройцентр»", 3, 4},
    {"ИП Галиев Ринат Ильдарович", 2, 4},
    {"ООО «Поволжская торговая компания»", 6, 4},
    {"ООО «Уралстройкомплект»", 4, 5},
    {"ООО «Исеть-Трейд»", 4, 5},
    {"ООО «Камский стройснаб»", 12, 5},
    {"ООО «Пермские строительные материалы»", 12, 5},
    {"ИП Шевчук Олег Степанович", 4, 5},
    {"ООО «Челябстройсбыт»", 13, 5},
};

struct TProdDesc {
    const char* Name;
    const char* Unit;
    qint64 Price;       // kopecks
    // These are the inclusive bounds passed to Rand for a line's count. A MaxCnt of 500 or more
    // also makes AddDeal round the count down to a multiple of 50.
    int MinCnt, MaxCnt; // a usual order
};

const TProdDesc Prods[] = {
    {"Цемент М500, мешок 50 кг", "меш", 52000, 20, 400},
    {"Песок строительный", "т", 95000, 5, 40},
    {"Щебень гранитный, фракция 20–40", "т", 230000, 5, 30},
    {"Кирпич керамический полнотелый М150", "шт", 1850, 500, 8000},
    {"Кирпич облицовочный красный", "шт", 3400, 500, 5000},
    {"Газобетонный блок D500 600×300×200", "шт", 21000, 50, 600},
    {"Арматура А500С, 12 мм", "м", 6400, 100, 2000},
    {"Профнастил С-8 оцинкованный", "м²", 41500, 20, 300},
    {"Металлочерепица «Монтеррей»", "м²", 56000, 50, 400},
    {"Гипсокартон стеновой 12,5 мм", "лист", 39500, 20, 300},
    {"Профиль направляющий ПН 27×28", "шт", 9500, 20, 400},
    {"Профиль потолочный ПП 60×27", "шт", 12800, 20, 400},
    {"Шпаклёвка финишная, 20 кг", "меш", 64000, 5, 100},
    {"Штукатурка гипсовая, 30 кг", "меш", 48000, 10, 200},
    {"Грунтовка глубокого проникновения, 10 л", "кан", 69000, 2, 40},
    {"Краска фасадная белая, 10 л", "ведро", 245000, 2, 30},
    {"Краска интерьерная матовая, 10 л", "ведро", 189000, 2, 30},
    {"Клей плиточный, 25 кг", "меш", 41000, 10, 150},
    {"Керамогранит 60×60 серый", "м²", 115000, 10, 200},
    {"Плитка настенная белая 25×40", "м²", 78000, 10, 150},
    {"Ламинат 33 класса «Дуб натуральный»", "м²", 89000, 20, 250},
    {"Утеплитель минераловатный 100 мм", "уп", 135000, 5, 80},
    {"Пенополистирол ППС-25, 50 мм", "лист", 29000, 20, 300},
    {"Гидроизоляция рулонная наплавляемая", "рул", 165000, 5, 60},
    {"Саморезы по металлу 4,2×19, 1000 шт", "уп", 54000, 2, 50},
    {"Дюбель-гвоздь 6×60, 100 шт", "уп", 21000, 5, 100},
    {"Доска обрезная 50×150×6000", "м³", 1850000, 1, 12},
    {"Брус 100×100×6000", "м³", 1950000, 1, 10},
    {"Фанера ФК 15 мм", "лист", 135000, 5, 80},
    {"Плита OSB-3 12 мм", "лист", 89000, 10, 150},
    {"Труба полипропиленовая 20 мм", "м", 6200, 50, 500},
};

const char* const DealNotes[] = {
    "Доставка на объект",
    "Самовывоз со склада",
    "Предоплата 50%",
    "Поставка по договору",
    "Срочный заказ",
    "Повторный заказ",
};

struct TCurrDesc {
    const char* Capt;
    // AddDeal picks index 0, the base currency, for 70 deals in 100, index 1 for 18 and index 2
    // for 12. Rate returns the unit scale for index 0 and never reads this field there.
    double Rate;        // around this many roubles; null for the base currency
};

const TCurrDesc Currs[] = {
    {"Рубль", 0},
    {"Доллар США", 91.5},
    {"Евро", 99.2},
};

constexpr int RateDays = 180;   // rates are known this far back, once a week
constexpr int DealDays = 150;   // deals were made over this many days up to today
// Deals are spread evenly over DealDays and made one at a time, in AddDeals.
constexpr int DealCount = 60;

using TFieldValues = QList<std::pair<const char*, Variant>>;

// One product of a deal as the demo knows it: what is owed and done so far.
struct TDealProd {
    int Id;
    // Read back from the posted row's DEALPROD_PAY, whose scaled value is divided by 100.
    qint64 Pay;         // kopecks, in the base currency
    int Ship;
    // Paid and Shipped start at zero. Pay and Ship add to them so that later payments and
    // shipments see only what is still open.
    qint64 Paid = 0;
    int Shipped = 0;
};

class TDemoWriter {
public:
    TDemoWriter(TDB& ADB, const QString& ASecondPassword) : FDB(ADB), FSecondPassword(ASecondPassword) {}

    void Run();

private:
    // Inclusive on both ends: the generator's output modulo the span size, added to ALo. For
    // example, Rand(1, 100) gives 1 + x % 100.
    int Rand(int ALo, int AHi) { return ALo + int(FRandom() % unsigned(AHi - ALo + 1)); }
    // Chance(40) is true when a roll of 1 to 100 is 40 or less.
    bool Chance(int APercent) { return Rand(1, 100) <= APercent; }

    // Looks the table up in the loaded catalogue, so it works only while the TSession is open.
    TObj* Obj(const char* ATable) const { return FDB.ObjList->GetObjByTable(Name(ATable)); }
    TObjLink* Link(const char* AParent, const char* ASId) const;
    int UserId(const QString& ALogin);
    void ActAs(int AUserId);
    // One new row as a card posts it: defaults and formulas, then the values
    // in the order given, each recomputing what depends on it.
    std::unique_ptr<TAtr> PostAtr(const char* ATable, const TFieldValues& AValues, TObjLink* ALink = nullptr,
                                  int AParentId = 0);
    // Most callers need only the new row's id. PostAtr is kept for AddDeal, which reads computed
    // fields back.
    int Post(const char* ATable, const TFieldValues& AValues, TObjLink* ALink = nullptr, int AParentId = 0)
    {
        return PostAtr(ATable, AValues, ALink, AParentId)->RecId();
    }

    void GrantFirstUser();
    void AddSecondUser();
    void GrantSecondUser();
    void AddCurrencies();
    void AddClients();
    void AddProducts();
    void AddDeals();
    void AddCharts();
    void AddFirm();
    void AddDeal(int ANumber, const QDate& ADate);
    void Pay(int ADeal, const QDate& ADate, std::vector<TDealProd>& AProds, qint64 ASum);
    void Ship(int ADeal, const QDate& ADate, std::vector<TDealProd>& AProds, bool AAll);
    qint64 Rate(int ACurr, const QDate& ADate) const;
    QString Phone(const TCityDesc& ACity);
    QString Inn(const TCityDesc& ACity, bool APerson);

    TDB& FDB;
    QString FSecondPassword;
    // The same seed on the same day gives the same rows. Adding, removing or reordering a call to
    // Rand shifts every later choice.
    std::mt19937 FRandom{20240611};   // the same company every time
    // Every date is counted back from the day of the run, so rates and deals always end at the
    // present.
    QDate FToday = QDate::currentDate();
    int FFirstUser = 0;
    int FSecondUser = 0;
    int FManagersGrp = 0;
    QList<int> FCurrs;                // Currs, in order
    // Indexed like Currs. Index 0 stays empty, because the base currency has no rates.
    QList<std::pair<QDate, qint64>> FRates[std::size(Currs)];   // dated rates, ten-thousandths
    QList<int> FClients;
    QList<int> FProds;
    // Pre-incremented before use, so the first payment note carries 1001 and the first shipment
    // note 501.
    int FPaymentNo = 1000;
    int FShipmentNo = 500;
};

TObjLink* TDemoWriter::Link(const char* AParent, const char* ASId) const
{
    // Links are found by their SId among the parent object's children. A missing link stops the
    // whole demo through RaisePosFmt rather than returning null.
    if (TObjLink* l = Obj(AParent)->ChildList.GetBySId(Text(ASId)))
        return l;
    RaisePosFmt(QStringLiteral("CreateDemo: У объекта \"%s\" нет связи \"%s\"."), {Name(AParent), Text(ASId)});
}

int TDemoWriter::UserId(const QString& ALogin)
{
    // TCursorGuard closes the cursor on every exit, including the raise when no row matches the
    // login.
    auto q = FDB.CreateIBSQLS();
    q->SetSQL(QStringLiteral("select USR_ID from USR where USR_LOGIN = :USR_LOGIN"));
    q->ParamByName(QStringLiteral("USR_LOGIN")).SetAsString(ALogin);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    if (q->Eof())
        RaisePosFmt(QStringLiteral("CreateDemo: Пользователь \"%s\" не найден."), {ALogin});
    return q->Fields(0).AsInteger();
}

// Rows are entered on behalf of a user without asking for a password: formulas
// take that user as the current one, and that user's rights are checked.
void TDemoWriter::ActAs(int AUserId)
{
    // Only the id is changed. CurrentUserName is left as it is, and TSession's destructor clears
    // both at the end.
    FDB.CurrentUserId = AUserId;
}

std::unique_ptr<TAtr> TDemoWriter::PostAtr(const char* ATable, const TFieldValues& AValues, TObjLink* ALink,
                                           int AParentId)
{
    // With a link, SetDefaultValues gets the parent row's id, so the detail row is tied to its
    // parent. Without a link it gets null.
    auto atr = std::make_unique<TAtr>();
    atr->SetObj(Obj(ATable));
    atr->SetDefaultValues(ALink, ALink ? Variant(AParentId) : Variant::Null());
    for (const auto& [field, value] : AValues)
        atr->GetByField(Name(field))->SetValue(value);
    // The posted TAtr is returned so that computed fields, such as a deal product's amount due,
    // can be read after the post.
    atr->Post();
    return atr;
}

// Everything on every object that is under access rules, the new ones included.
void TDemoWriter::GrantFirstUser()
{
    // Runs before any row is posted as this user, because posting checks the acting user's rights.
    FDB.InTransaction([&] { GrantAll(FDB, FFirstUser); });
}

// A manager in a group of her own under the root, so that the group tree keeps
// its numbers contiguous.
void TDemoWriter::AddSecondUser()
{
    TTree tree;
    tree.Load(Obj("USRGRP"));
    // The group goes in through TTree, which assigns its position under the root. The returned
    // item's Id becomes FManagersGrp.
    auto grp = tree.CreateTreeItem();
    grp->SetCapt(QStringLiteral("Менеджеры"));
    FManagersGrp = tree.Add(tree.RootTreeItem.get(), std::move(grp))->Id();
    FDB.InTransaction([&] {
        // Only the PBKDF2 digest of the given password is stored, never the password itself.
        FSecondUser = Post("USR", {
            {"USR_LOGIN", DemoUserLogin},
            {"USR_PAS", PasswordDigest(FSecondPassword)},
            {"USR_NAME", QStringLiteral("Ильяна Воронцова")},
            {"USRGRP_ID", FManagersGrp},
        });
    });
}

// Her own deals she may change and delete, the deals of the users of the root
// group she may only read; the rows of a deal are open to her, reference
// books are read-only but for clients, which she keeps.
void TDemoWriter::GrantSecondUser()
{
    // NoOwn is the access to other users' rows, Own the access to her own rows, and Add whether
    // she may add rows.
    struct TGrant {
        const char* Table;
        TAcc NoOwn;
        TAcc Own;
        bool Add;
    };
    const TGrant grants[] = {
        {"DEAL", aNoAcc, aDetail, true},
        {"DEALPROD", aFull, aNoAcc, true},
        {"DEALPAYM", aFull, aNoAcc, true},
        {"PRODPAYM", aFull, aNoAcc, true},
        {"DEALSHIP", aFull, aNoAcc, true},
        {"PRODSHIP", aFull, aNoAcc, true},
        {"CLIENT", aEdit, aNoAcc, true},
        {"PROD", aReadCard, aNoAcc, false},
        {"CURR", aReadCard, aNoAcc, false},
        {"CURRATE", aReadCard, aNoAcc, false},
        {"USR", aReadTable, aNoAcc, false},
        {"FIRM", aReadCard, aNoAcc, false},
    };
    // no access is stored as null
    auto acc = [&](TAcc AAcc) { return AAcc == aNoAcc ? Variant::Null() : FDB.AccToCode(AAcc); };
    // Written straight into the rights tables with TRowWriter, all in one transaction.
    FDB.InTransaction([&] {
        TRowWriter w(FDB);
        for (const TGrant& g : grants) {
            // The id is drawn first, because the UUA and UGA rows below must point at this UOA
            // row.
            const int uoa = FDB.GetGenId(QStringLiteral("UOA_ID"));
            w.Insert(QStringLiteral("UOA"), {
                {QStringLiteral("UOA_ID"), uoa},
                {QStringLiteral("USR_ID"), FSecondUser},
                {QStringLiteral("OBJ_ID"), Obj(g.Table)->Id()},
                {QStringLiteral("NOOWNACC_ID"), acc(g.NoOwn)},
                {QStringLiteral("OWNACC_ID"), acc(g.Own)},
                {QStringLiteral("UOA_ADD"), g.Add ? 1 : 0},
                {QStringLiteral("UOA_TREE"), 0},
            });
            // Only an aDetail grant, which in this table is DEAL alone, gets the per-user and
            // per-group entries below.
            if (g.Own != aDetail)
                continue;
            // Full access to the rows she owns herself.
            w.Insert(QStringLiteral("UUA"), {
                {QStringLiteral("UUA_ID"), FDB.GetGenId(QStringLiteral("UUA_ID"))},
                {QStringLiteral("UOA_ID"), uoa},
                {QStringLiteral("USR_ID"), FSecondUser},
                {QStringLiteral("ACC_ID"), FDB.AccToCode(aFull)},
            });
            // Read-card access to the rows of users in the group whose id is 1.
            w.Insert(QStringLiteral("UGA"), {
                {QStringLiteral("UGA_ID"), FDB.GetGenId(QStringLiteral("UGA_ID"))},
                {QStringLiteral("UOA_ID"), uoa},
                {QStringLiteral("USRGRP_ID"), 1},
                {QStringLiteral("ACC_ID"), FDB.AccToCode(aReadCard)},
            });
        }
    });
}

// Weekly rates that wander a little around their level.
void TDemoWriter::AddCurrencies()
{
    FDB.InTransaction([&] {
        TObjLink* rates = Link("CURR", "CurRate");
        for (size_t i = 0; i < std::size(Currs); ++i) {
            // CURR_BASE is true only for the first entry, the base currency.
            const int curr = Post("CURR", {{"CURR_CAPT", Text(Currs[i].Capt)}, {"CURR_BASE", i == 0}});
            FCurrs.append(curr);
            if (i == 0)
                continue;
            // The walk starts from the listed rate in its scaled form and drifts from there.
            qint64 value = qint64(Currs[i].Rate * Variant::FixedScale);
            // Takes the days 180, 173 and so on down to 5: 26 rates per foreign currency, the
            // newest five days before today.
            for (int day = RateDays; day >= 0; day -= 7) {
                value += Rand(-150, 150) * 100;   // kopecks a week
                const QDate date = FToday.addDays(-day);
                Post("CURRATE", {{"CURRATE_DATE", date}, {"CURRATE_VALUE", Variant::FromScaled(value)}}, rates, curr);
                // The same dated values are kept in memory, so Rate can convert deal prices
                // without querying the database.
                FRates[i].append({date, value});
            }
        }
    });
}

// Returns the last rate dated on or before ADate; FRates is in ascending date order because it is
// appended that way. ACurr is an index into Currs, not a row id. A date older than every rate
// would give 0; deals go back at most DealDays plus 2 days, which stays inside RateDays.
qint64 TDemoWriter::Rate(int ACurr, const QDate& ADate) const
{
    if (ACurr == 0)
        return Variant::FixedScale;
    qint64 rate = 0;
    for (const auto& [date, value] : FRates[ACurr])
        if (date <= ADate)
            rate = value;
    return rate;
}

QString TDemoWriter::Phone(const TCityDesc& ACity)
{
    const QString code = Text(ACity.Phone);
    // For example, code 495 leaves 7 digits, say 2345678. These split as 234, 56 and 78. The first
    // digit is drawn from 2 to 9, so it is never 0 or 1.
    const int digits = 10 - int(code.size());
    QString n;
    for (int i = 0; i < digits; ++i)
        n += QChar(u'0' + Rand(i == 0 ? 2 : 0, 9));
    // +7 (495) 123-45-67, +7 (4872) 12-34-56
    return QStringLiteral("+7 (%1) %2-%3-%4").arg(code, n.left(digits - 4), n.mid(digits - 4, 2), n.right(2));
}

// A taxpayer number of the city's region with its check digits: ten digits for
// a company, twelve for a person.
QString TDemoWriter::Inn(const TCityDesc& ACity, bool APerson)
{
    std::vector<int> d = {ACity.Region / 10, ACity.Region % 10};
    // The number starts with the two region digits. Random digits fill it up to 9 for a company or
    // 10 for a person, and the check digits follow.
    const int body = APerson ? 10 : 9;
    while (int(d.size()) < body)
        d.push_back(Rand(0, 9));
    // Each check digit is a weighted sum of the digits so far, taken mod 11 and then mod 10; a sum
    // of 131 gives 131 % 11 = 10, then 0. The second check for a person has one more weight, so it
    // includes the first check digit.
    auto check = [&](std::initializer_list<int> AWeights) {
        int s = 0, i = 0;
        for (int w : AWeights)
            s += w * d[i++];
        d.push_back(s % 11 % 10);
    };
    if (APerson) {
        check({7, 2, 4, 10, 3, 5, 9, 4, 6, 8});
        check({3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8});
    } else {
        check({2, 4, 10, 3, 5, 9, 4, 6, 8});
    }
    QString s;
    for (int x : d)
        s += QChar(u'0' + x);
    return s;
}

void TDemoWriter::AddClients()
{
    // the root group first, as the object card makes it: code 1, bounds 1 and 2
    FDB.InTransaction([&] {
        // Posted and committed in its own transaction before tree.Load, so the tree finds it as
        // the root.
        Post("CLIENTGRP",
             {{"CLIENTGRP_LFT", 1}, {"CLIENTGRP_RGT", 2}, {"CLIENTGRP_NAME", QStringLiteral("Все клиенты")}});
    });
    TTree tree;
    tree.Load(Obj("CLIENTGRP"));
    QList<TTreeItem*> groups;
    for (const TGroupDesc& g : Groups) {
        auto item = tree.CreateTreeItem();
        item->SetCapt(Text(g.Name));
        // groups follows the order of Groups, so groups[g.Parent] is already filled when a child
        // needs it.
        groups.append(tree.Add(g.Parent < 0 ? tree.RootTreeItem.get() : groups[g.Parent], std::move(item)));
    }
    FDB.InTransaction([&] {
        for (const TClientDesc& c : Clients) {
            const TCityDesc& city = Cities[c.City];
            const bool person = QString::fromUtf8(c.Name).startsWith(QStringLiteral("ИП "));
            // FClients keeps the clients' ids in the order of Clients. AddDeal picks from it
            // uniformly.
            FClients.append(Post("CLIENT", {
                {"CLIENT_NAME", Text(c.Name)},
                {"CLIENT_CITY", Text(city.Name)},
                {"CLIENT_PHONE", Phone(city)},
                {"CLIENT_INN", Inn(city, person)},
                {"CLIENTGRP_ID", groups[c.Group]->Id()},
            }));
        }
    });
}

void TDemoWriter::AddProducts()
{
    FDB.InTransaction([&] {
        // The price goes in as kopecks times 100, the same scaling that Pay and AddDeal use.
        for (const TProdDesc& p : Prods)
            FProds.append(Post("PROD", {
                {"PROD_NAME", Text(p.Name)},
                {"PROD_UNIT", Text(p.Unit)},
                {"PROD_PRICE", Variant::FromScaled(p.Price * 100)},
            }));
    });
}

// A payment as the payment card splits it: over the products still owed, in
// proportion to what each still owes, the rounding left to the last one.
void TDemoWriter::Pay(int ADeal, const QDate& ADate, std::vector<TDealProd>& AProds, qint64 ASum)
{
    // Only products that still owe something take part. total is what they owe together, which
    // caps the sum.
    std::vector<TDealProd*> open;
    qint64 total = 0;
    for (TDealProd& p : AProds)
        if (p.Paid < p.Pay) {
            open.push_back(&p);
            total += p.Pay - p.Paid;
        }
    // Posts nothing when every product is settled or the sum is not positive.
    if (open.empty() || ASum <= 0)
        return;
    ASum = std::min(ASum, total);
    const int paym = Post("DEALPAYM", {
        {"DEALPAYM_DATE", ADate},
        {"DEALPAYM_SUM", Variant::FromScaled(ASum * 100)},
        {"DEALPAYM_NOTE", QStringLiteral("п/п № %1").arg(++FPaymentNo)},
    }, Link("DEAL", "DealPaym"), ADeal);
    TObjLink* link = Link("DEALPAYM", "Paym-ProdPaym");
    qint64 rest = ASum;
    for (size_t i = 0; i < open.size(); ++i) {
        TDealProd& p = *open[i];
        // Each share is the product's debt times ASum, divided by total. For example, debts of
        // 1000 and 3000 and a sum of 2000 give 500 to the first product, and the last takes the
        // remaining 1500, so truncation never loses a kopeck.
        const qint64 share = i + 1 < open.size() ? (p.Pay - p.Paid) * ASum / total : rest;
        rest -= share;
        // A product whose share truncates to zero gets no row, and its debt stays as it was.
        if (share == 0)
            continue;
        Post("PRODPAYM", {{"DEALPROD_ID", p.Id}, {"PRODPAYM_SUM", Variant::FromScaled(share * 100)}}, link, paym);
        p.Paid += share;
    }
}

// A shipment of what is left of every product, or of about half of it.
void TDemoWriter::Ship(int ADeal, const QDate& ADate, std::vector<TDealProd>& AProds, bool AAll)
{
    int shipment = 0;
    TObjLink* link = Link("DEALSHIP", "Ship-ProdShip");
    for (TDealProd& p : AProds) {
        const int left = p.Ship - p.Shipped;
        // Half rounds down: 7 left gives 3, and 1 left gives 0, so that product is skipped.
        const int cnt = AAll ? left : left / 2;
        if (cnt <= 0)
            continue;
        // The shipment row is created only once some product has a count above zero, so no
        // shipment ever ends up without rows.
        if (!shipment)
            shipment = Post("DEALSHIP", {
                {"DEALSHIP_DATE", ADate},
                {"DEALSHIP_NOTE", QStringLiteral("ТН № %1").arg(++FShipmentNo)},
            }, Link("DEAL", "DealShip"), ADeal);
        Post("PRODSHIP", {{"DEALPROD_ID", p.Id}, {"PRODSHIP_CNT", cnt}}, link, shipment);
        p.Shipped += cnt;
    }
}

// One deal with its products and what was paid and shipped of them by today:
// older deals are mostly settled, new ones open.
void TDemoWriter::AddDeal(int ANumber, const QDate& ADate)
{
    // Deals go to the second user 40 times in 100. The deal is then entered as its owner through
    // ActAs.
    const int owner = Chance(40) ? FSecondUser : FFirstUser;
    const int r = Rand(1, 100);
    const int curr = r <= 70 ? 0 : r <= 88 ? 1 : 2;
    const int client = FClients[Rand(0, int(FClients.size()) - 1)];
    ActAs(owner);
    int deal = 0;
    FDB.InTransaction([&] {
        // The number is zero-padded to four digits, so deal 7 becomes Д-0007.
        deal = Post("DEAL", {
            {"DEAL_NUM", QStringLiteral("Д-%1").arg(ANumber, 4, 10, QLatin1Char('0'))},
            {"DEAL_DATE", ADate},
            {"CLIENT_ID", client},
            {"CURR_ID", FCurrs[curr]},
            {"DEAL_NOTE", Chance(50) ? Text(DealNotes[Rand(0, int(std::size(DealNotes)) - 1)]) : QString()},
        });
    });
    // The products read the deal's currency and day through the reading
    // transaction, so the deal is stored first, as its card does.
    std::vector<TDealProd> done;
    FDB.InTransaction([&] {
        std::vector<int> prods;
        // One to four different products per deal. The loop redraws any product already taken.
        const int count = Rand(1, 4);
        while (int(prods.size()) < count) {
            const int p = Rand(0, int(std::size(Prods)) - 1);
            if (std::find(prods.begin(), prods.end(), p) == prods.end())
                prods.push_back(p);
        }
        TObjLink* link = Link("DEAL", "DealProd");
        for (int p : prods) {
            const TProdDesc& d = Prods[p];
            int cnt = Rand(d.MinCnt, d.MaxCnt);
            // For example, a count of 1234 becomes 1200. MinCnt is 500 for these products, so the
            // result never falls to zero.
            if (d.MaxCnt >= 500)
                cnt = cnt / 50 * 50;
            TFieldValues values = {{"PROD_ID", FProds[p]}, {"DEALPROD_CNT", cnt}};
            // the price follows the list price unless converted or discounted; in cents or kopecks
            qint64 price = d.Price;
            // A foreign-currency price is the rouble price divided by the dated rate. For example,
            // 52000 kopecks at a rate of 91.5 gives about 568 cents. A rouble line gets 3 to 10
            // percent off 25 times in 100, so 52000 at 7 percent off becomes 48360.
            if (curr != 0)
                price = d.Price * Variant::FixedScale / Rate(curr, ADate);
            else if (Chance(25))
                price = d.Price * (100 - Rand(3, 10)) / 100;
            // The price is set only when it differs, so the list price stays the one the card
            // fills in.
            if (price != d.Price)
                values.append({"DEALPROD_PRICE", Variant::FromScaled(price * 100)});
            const std::unique_ptr<TAtr> atr = PostAtr("DEALPROD", values, link, deal);
            // The amount due and the count to ship are read from the posted row, as its formulas
            // computed them, instead of being worked out here.
            done.push_back({atr->RecId(), atr->GetByField(QStringLiteral("DEALPROD_PAY"))->Value().AsScaled() / 100,
                            atr->GetByField(QStringLiteral("DEALPROD_SHIP"))->Value().AsInteger()});
        }
    });
    FDB.InTransaction([&] {

        // Age in days decides how settled a deal is: a payment comes 90 times in 100 when it is
        // over 60 days old, 70 when over 20, and 35 otherwise.
        const int age = ADate.daysTo(FToday);
        auto later = [&](const QDate& AFrom, int AMax) {
            // A random date 1 to AMax days after AFrom, never later than today. An AMax of 0 still
            // allows one day, and the cap then brings the date back to today.
            return std::min(FToday, AFrom.addDays(Rand(1, std::max(1, AMax))));
        };
        qint64 total = 0;
        for (const TDealProd& p : done)
            total += p.Pay;
        QDate last = ADate;
        if (Chance(age > 60 ? 90 : age > 20 ? 70 : 35)) {
            last = later(ADate, std::min(age, 20));
            const bool whole = Chance(60);
            // A partial payment is 30 to 70 percent of the total, rounded down to whole roubles:
            // 123456 kopecks at 45 percent gives 55555, then 55500.
            Pay(deal, last, done, whole ? total : total * Rand(30, 70) / 100 / 100 * 100);
            if (!whole && age > 40 && Chance(50)) {
                last = later(last, std::min(int(last.daysTo(FToday)), 20));
                // Asking for the full total settles the rest, because Pay caps the sum at what is
                // still owed.
                Pay(deal, last, done, total);
            }
        }
        qint64 paid = 0;
        for (const TDealProd& p : done)
            paid += p.Paid;
        // Shipping comes 85 times in 100 when the deal is fully paid, 50 when partly paid, and 20
        // when unpaid but older than 30 days. It never comes for a newer unpaid deal.
        const int chance = paid == total ? 85 : paid > 0 ? 50 : age > 30 ? 20 : 0;
        if (Chance(chance)) {
            last = later(last, 5);
            // Everything ships at once only when the deal is paid in full, and then 75 times in
            // 100. Otherwise about half ships, maybe followed by the rest later.
            const bool all = paid == total && Chance(75);
            Ship(deal, last, done, all);
            if (!all && age > 30 && Chance(40))
                Ship(deal, later(last, 10), done, true);
        }
    });
}

void TDemoWriter::AddDeals()
{
    for (int i = 0; i < DealCount; ++i) {
        // 150 * i / 60 truncates, so deal 31 (i = 30) lands 75 days back, less up to 2. The last
        // deals can come out negative, and std::max clamps them to today.
        const int back = DealDays - i * DealDays / DealCount - Rand(0, 2);
        AddDeal(i + 1, FToday.addDays(-std::max(0, back)));
    }
}

// The four pictures the firm asks for every week, saved for each of its users:
// they open from the deal and deal-product windows.
void TDemoWriter::AddCharts()
{
    // Fields are looked up by table and field name in the loaded catalogue.
    const auto fld = [&](const char* ATable, const char* AField) { return Obj(ATable)->FldList.GetFldByField(Name(AField)); };
    const auto sum = [&](const char* AField, const char* AMinus) {
        // A sum measure over the deal products. The optional second field is passed as well, so
        // the charts below can show an amount minus what is done, such as due minus paid.
        return TChartMeasure{TMeasureKind::mkSum, {}, fld("DEALPROD", AField), AMinus ? fld("DEALPROD", AMinus) : nullptr};
    };
    // what is owed or left is looked at from the largest down
    const auto largest = [](TChartDef& AChart) {
        AChart.SortByMeasure = true;
        AChart.TopN = 10;
    };
    TChartDef sales;
    sales.Name = QStringLiteral("Продажи по месяцам");
    // Deal products are grouped through their DEAL_ID link by the deal's date, one group per
    // month.
    sales.Group = {{fld("DEALPROD", "DEAL_ID")}, fld("DEAL", "DEAL_DATE"), TGroupKind::gkMonth};
    sales.Measures = {sum("DEALPROD_PAY", nullptr)};
    TChartDef unpaid;
    unpaid.Name = QStringLiteral("Неоплачено по клиентам");
    unpaid.Group = {{fld("DEALPROD", "DEAL_ID")}, fld("DEAL", "CLIENT_ID"), TGroupKind::gkValue};
    unpaid.Measures = {sum("DEALPROD_PAY", "DEALPROD_PAID")};
    largest(unpaid);
    TChartDef managers;
    managers.Name = QStringLiteral("Сделки по менеджерам");
    managers.Kind = TChartKind::ckPie;
    // Grouped directly on the deal's user field, with a default-constructed measure.
    managers.Group = {{}, fld("DEAL", "USR_ID"), TGroupKind::gkValue};
    managers.Measures = {TChartMeasure{}};
    TChartDef toShip;
    toShip.Name = QStringLiteral("Осталось отгрузить по продуктам");
    toShip.Group = {{}, fld("DEALPROD", "PROD_ID"), TGroupKind::gkValue};
    toShip.Measures = {sum("DEALPROD_SHIP", "DEALPROD_SHPD")};
    largest(toShip);
    // Each user acts in turn, so each gets a separate copy of all four charts. The first user is
    // made current again afterwards for AddFirm.
    for (const int user : {FFirstUser, FSecondUser}) {
        ActAs(user);
        for (const TChartDef* c : {&sales, &unpaid, &toShip})
            SaveChart(FDB, Obj("DEALPROD"), *c);
        SaveChart(FDB, Obj("DEAL"), managers);
    }
    ActAs(FFirstUser);
}

// The company's own details, as its invoices print them; made last, so that
// the random choices of the rest of the company stay as they were.
void TDemoWriter::AddFirm()
{
    // Set again here so the firm row does not depend on who acted last.
    ActAs(FFirstUser);
    FDB.InTransaction([&] {
        Post("FIRM", {
            {"FIRM_NAME", QStringLiteral("ООО «Стройкомплект-Центр»")},
            {"FIRM_INN", QStringLiteral("7708123450")},
            {"FIRM_KPP", QStringLiteral("770801001")},
            {"FIRM_ADDR", QStringLiteral("107140, г. Москва, ул. Верхняя Красносельская, д. 11, стр. 2")},
            {"FIRM_PHONE", QStringLiteral("+7 (495) 264-18-30")},
            {"FIRM_BANK", QStringLiteral("АО «Столичный расчётный банк», г. Москва")},
            {"FIRM_BIK", QStringLiteral("044525999")},
            {"FIRM_ACC", QStringLiteral("40702810900000012345")},
            {"FIRM_CORACC", QStringLiteral("30101810400000000999")},
            {"FIRM_HEAD", QStringLiteral("Корнеев А. В.")},
            {"FIRM_ACCOUNTANT", QStringLiteral("Соболева Т. Н.")},
        });
    });
}

void TDemoWriter::Run()
{
    // Raises when the velkor user is missing. Every later step needs this id, and the steps must
    // run in this order, because each one uses ids and random draws left by the ones before.
    FFirstUser = UserId(QStringLiteral("velkor"));
    GrantFirstUser();
    ActAs(FFirstUser);
    AddSecondUser();
    GrantSecondUser();
    AddCurrencies();
    AddClients();
    AddProducts();
    AddDeals();
    AddCharts();
    AddFirm();
}

} // namespace

// Columns first, then the summing fields with their triggers on the child
// tables, then the foreign keys and the triggers that delete a parent's rows
// before it goes.
void CreateBusinessTables(TDB& ADB, const QList<schema::TTableDesc>& ATables)
{
    // Pass one creates every table with its key. Columns are skipped when they are the key itself,
    // virtual, or aggregates; aggregates come in pass two.
    ADB.InTransaction([&] {
        for (const TTableDesc& t : ATables) {
            const QString table = Name(t.Name);
            ADB.CreateTable(table, KeyOf(t.Name));
            for (const TColumnDesc& c : t.Columns)
                if (c.Type != ftPK && !(c.Flags & schema::cfVirt) && !c.Agr.Table)
                    ADB.CreateField(table, Name(c.Name), c.Flags & schema::cfNotNull, c.Flags & schema::cfDef0, c.Type,
                                    c.Size);
        }
    });
    // Aggregate fields name their child table, the summed field and the link. They come only after
    // all tables and plain columns exist, with the triggers that keep them up to date.
    ADB.InTransaction([&] {
        for (const TTableDesc& t : ATables)
            for (const TColumnDesc& c : t.Columns)
                if (c.Agr.Table)
                    ADB.CreateField(Name(t.Name), Name(c.Name), c.Flags & schema::cfNotNull, c.Flags & schema::cfDef0,
                                    c.Type, c.Size, Name(c.Agr.Table), Name(c.Agr.Summed), KeyOf(t.Name),
                                    Name(c.Agr.Link));
    });
    // Foreign keys come last, so the referenced tables and keys already exist. lfDelTr adds a
    // trigger that deletes the child rows before their parent row goes.
    ADB.InTransaction([&] {
        for (const TTableDesc& t : ATables)
            for (const TColumnDesc& c : t.Columns) {
                if (!IsLink(c))
                    continue;
                ADB.CreateFK(Name(t.Name), Name(c.RefTable), Name(c.Name), KeyOf(c.RefTable), c.Link.Rule());
                if (c.Link.Flags & schema::lfDelTr)
                    ADB.CreateFKTrigger(Name(c.RefTable), Name(t.Name), KeyOf(c.RefTable), Name(c.Name));
            }
    });
}

void CreateDemo(TDB& ADB, const QString& ASecondPassword)
{
    // The tables must exist before they are described. The catalogue must be described before
    // TSession loads it, and it must be loaded before the writer looks objects up.
    CreateBusinessTables(ADB, schema::DemoTables());
    DescribeTables(ADB, schema::DemoTables());
    TSession session(ADB);
    // The session lives until CreateDemo returns, so the logout and the restore of DB happen after
    // the last row is written.
    TDemoWriter(ADB, ASecondPassword).Run();
}
