#include "core/format.h"
#include "core/userprefs.h"
#include "ui/data/windata.h"
#include "uitest.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A data panel shown in a window, as the data window shows it.
struct Shown {
    QWidget Window;
    std::unique_ptr<TWinData> Data;
    explicit Shown(TObj* AObj, int AWidth = 800, int AHeight = 360)
    {
        Window.resize(AWidth, AHeight);
        new QVBoxLayout(&Window);
        Window.layout()->setContentsMargins(0, 0, 0, 0);
        Data = std::make_unique<TWinData>(nullptr, &Window);
        Data->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
        Data->Open();
        Window.show();
        QApplication::processEvents();
    }
    TWinTbl& Tbl() { return *Data->WinTbl; }
};

// The keys of every row of the grid, in the grid's order.
std::vector<int> GridOrder(TWinTbl& ATbl)
{
    ATbl.GotoEnd();
    std::vector<int> r;
    for (const TRow& row : ATbl.Rows)
        r.push_back(row[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger());
    return r;
}

// The first column of every row of a select, in its order.
std::vector<int> SelectOrder(const QString& ASelect)
{
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
    q->SetSQL(ASelect);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    std::vector<int> r;
    for (; !q->Eof(); q->Next())
        r.push_back(q->Fields(0).AsInteger());
    return r;
}

// The plain select of an object's keys ordered by what one grid column shows:
// its field, reached from the object through left joins along the column's
// reference fields, then the key in the same direction.
QString OrderedSelect(TObj* AObj, const TTblTree* ACol, bool ADesc, const QString& AWhere = QString())
{
    std::vector<const TTblTree*> chain;
    for (const TTblTree* n = ACol; n && n->Parent; n = n->Parent)
        chain.insert(chain.begin(), n);
    QString from = QStringLiteral("from %1 T0").arg(AObj->Table());
    QString alias = QStringLiteral("T0");
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const TFld* ref = chain[i]->Fld();
        const QString next = QStringLiteral("T%1").arg(i + 1);
        from += QStringLiteral(" left join %1 %2 on %2.%3 = %4.%5")
                    .arg(ref->FKObj()->Table(), next, ref->FKObj()->PKFld->Field(), alias, ref->Field());
        alias = next;
    }
    const QString dir = ADesc ? QStringLiteral(" desc") : QString();
    return QStringLiteral("select T0.%1 %2 %3 order by %4.%5%6, T0.%1%6")
        .arg(AObj->PKFld->Field(), from, AWhere.isEmpty() ? QString() : QStringLiteral("where ") + AWhere, alias,
             ACol->Fld()->Field(), dir);
}

// The key of a fetched row.
int GridOrderFirst(TWinTbl& ATbl, int AIndex)
{
    return ATbl.Rows.at(static_cast<size_t>(AIndex))[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger();
}

int ColumnOf(TWinTbl& ATbl, const QString& ACapt)
{
    for (int i = 0; i < ATbl.ColumnCount(); ++i)
        if (ATbl.Column(i)->LongCapt == ACapt)
            return i;
    return -1;
}

void ClickHeader(TWinTbl& ATbl, int ACol)
{
    QHeaderView* h = ATbl.vt->horizontalHeader();
    ATbl.vt->scrollTo(ATbl.Model->index(0, ACol));
    QApplication::processEvents();
    const QPoint at(h->sectionViewportPosition(ACol) + h->sectionSize(ACol) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

QString StatusText(TWinTbl& ATbl)
{
    return ATbl.StatusLabel->text();
}

class GridOrderTest : public UiDemoTest {
protected:
    void SetUp() override
    {
        UiDemoTest::SetUp();
        TWinTbl::SearchDelayMs = 0;
    }
    void TearDown() override
    {
        TWinTbl::BusyDelayMs = 300;
        TWinTbl::SearchDelayMs = 300;
        UiDemoTest::TearDown();
    }
    // Every column of the grid in both directions, through the view as Qt sorts
    // it, equals the plain select with that order under AWhere (the access rules).
    void ExpectEveryOrder(TWinTbl& ATbl, const QString& AWhere)
    {
        TObj* obj = ATbl.Tbl->GetObj();
        for (int c = 0; c < ATbl.ColumnCount(); ++c)
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                ATbl.vt->sortByColumn(c, order);
                const std::string what = ATbl.Column(c)->LongCapt.toStdString() +
                                         (order == Qt::DescendingOrder ? " desc" : " asc");
                EXPECT_EQ(ATbl.SortColumn(), c) << what;
                EXPECT_EQ(ATbl.vt->horizontalHeader()->sortIndicatorSection(), c) << what;
                EXPECT_EQ(ATbl.vt->horizontalHeader()->sortIndicatorOrder(), order) << what;
                EXPECT_EQ(GridOrder(ATbl),
                          SelectOrder(OrderedSelect(obj, ATbl.Column(c), order == Qt::DescendingOrder, AWhere)))
                    << what;
            }
    }
};

// Every column type of the catalogue sorts in both directions as the database
// sorts it: strings, dates and reference paths of the deals, numbers of the deal
// lines, logical and integer columns of the fields.
TEST_F(GridOrderTest, EveryColumnSortsBothWaysAsThePlainSelect)
{
    LoginVelkor();
    std::set<TFldType> types;
    for (const char* table : {"DEAL", "DEALPROD", "FLD"}) {
        Shown s(O(table));
        ExpectEveryOrder(s.Tbl(), QString());
        for (int c = 0; c < s.Tbl().ColumnCount(); ++c)
            types.insert(s.Tbl().Column(c)->Fld()->FldType());
    }
    for (TFldType t : {ftString, ftDate, ftNum182, ftNum183, ftBoolean, ftInt})
        EXPECT_TRUE(types.count(t)) << "a column of type " << t << " was sorted";
}

// ilyana sees her own deals and, through her administrator's group, velkor's;
// without the group record only her own: the order never widens what she sees.
TEST_F(GridOrderTest, OrderKeepsTheRowsAccessAllows)
{
    LoginIlyana();
    const int ilyana = UserId("ilyana");
    {
        Shown s(O("DEAL"));
        ExpectEveryOrder(s.Tbl(), QString());
    }
    ExecSQL(*Db, QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)").arg(ilyana));
    Shown s(O("DEAL"));
    ExpectEveryOrder(s.Tbl(), QStringLiteral("T0.USR_ID = %1").arg(ilyana));
    EXPECT_LT(GridOrder(s.Tbl()).size(), Keys("select DEAL_ID from DEAL").size());
}

TEST_F(GridOrderTest, HeaderClicksSortReverseAndAreRememberedPerUserAndLayout)
{
    LoginVelkor();
    const std::vector<int> byKey = SelectOrder("select DEAL_ID from DEAL order by DEAL_ID");
    int date = -1;
    {
        Shown s(O("DEAL"));
        TWinTbl& t = s.Tbl();
        EXPECT_EQ(t.SortColumn(), -1);
        EXPECT_EQ(GridOrder(t), byKey) << "no order chosen: the key's";
        date = ColumnOf(t, QStringLiteral("Дата"));
        ASSERT_GE(date, 0);
        ClickHeader(t, date);
        EXPECT_EQ(t.SortColumn(), date);
        EXPECT_EQ(t.SortOrder(), Qt::AscendingOrder);
        EXPECT_EQ(GridOrder(t), SelectOrder("select DEAL_ID from DEAL order by DEAL_DATE, DEAL_ID"));
        ClickHeader(t, date);
        EXPECT_EQ(t.SortOrder(), Qt::DescendingOrder);
        EXPECT_EQ(t.vt->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_TRUE(t.vt->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(GridOrder(t), SelectOrder("select DEAL_ID from DEAL order by DEAL_DATE desc, DEAL_ID desc"));
        SaveShot(&s.Window, "grid_sorted.png");
    }
    {
        // the next window of the same layout opens in that order, with its indicator
        Shown s(O("DEAL"));
        TWinTbl& t = s.Tbl();
        EXPECT_EQ(t.SortColumn(), date);
        EXPECT_EQ(t.SortOrder(), Qt::DescendingOrder);
        EXPECT_EQ(t.vt->horizontalHeader()->sortIndicatorSection(), date);
        EXPECT_EQ(t.vt->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_EQ(GridOrder(t), SelectOrder("select DEAL_ID from DEAL order by DEAL_DATE desc, DEAL_ID desc"));
    }
    {
        // another user has orders of her own
        LoginIlyana();
        Shown s(O("DEAL"));
        EXPECT_EQ(s.Tbl().SortColumn(), -1);
        EXPECT_EQ(s.Tbl().vt->horizontalHeader()->sortIndicatorSection(), -1);
        EXPECT_EQ(GridOrder(s.Tbl()), byKey);
    }
    LoginVelkor();
    Shown s(O("DEAL"));
    EXPECT_EQ(s.Tbl().SortColumn(), date) << "velkor's order after a new login";
}

// The order is rows fetched as the user scrolls, not all rows at once; a sorted
// grid still fetches the rest and "Обновить" keeps its order.
TEST_F(GridOrderTest, ASortedGridStillFetchesAsTheUserScrolls)
{
    LoginVelkor();
    Shown s(O("DEALPROD"), 600, 260);
    TWinTbl& t = s.Tbl();
    const int all = SelectValue(*Db, "select count(*) from DEALPROD").AsInteger();
    const int sum = ColumnOf(t, QStringLiteral("Сумма"));
    ASSERT_GE(sum, 0);
    ClickHeader(t, sum);
    QApplication::processEvents();
    EXPECT_LT(t.Count(), all);
    EXPECT_GT(t.Count(), 0);
    EXPECT_TRUE(StatusText(t).contains(QStringLiteral("есть ещё"))) << StatusText(t).toStdString();
    QTest::keyClick(t.vt, Qt::Key_F5);
    EXPECT_EQ(t.SortColumn(), sum);
    EXPECT_LT(t.Count(), all);
    EXPECT_EQ(GridOrder(t), SelectOrder("select DEALPROD_ID from DEALPROD order by DEALPROD_SUM, DEALPROD_ID"));
    EXPECT_EQ(StatusText(t), QStringLiteral("Строк: %1").arg(QLocale().toString(all)));
}

// What the grid lists without a search, narrowed here to the rows one of whose
// text columns shows the text in any case: the oracle of the database's search.
std::vector<int> Narrowed(TWinTbl& ATbl, const QString& AText)
{
    ATbl.GotoEnd();
    std::vector<int> r;
    for (int i = 0; i < ATbl.Count(); ++i)
        for (int c = 0; c < ATbl.ColumnCount(); ++c)
            if (ATbl.Column(c)->Fld()->FldType() == ftString &&
                ATbl.CellText(i, c).contains(AText, Qt::CaseInsensitive)) {
                r.push_back(ATbl.Rows[static_cast<size_t>(i)][static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)]
                                .AsInteger());
                break;
            }
    return r;
}

void Search(TWinTbl& ATbl, const QString& AText)
{
    ATbl.SearchBox->selectAll();
    Type(ATbl.SearchBox, AText);
    QTest::qWait(20);
}

TEST_F(GridOrderTest, SearchNarrowsToRowsWhoseTextContainsItInAnyCase)
{
    LoginVelkor();
    Shown s(O("DEAL"));
    TWinTbl& t = s.Tbl();
    const std::vector<int> all = GridOrder(t);
    const int client = ColumnOf(t, QStringLiteral("Клиент>Наименование"));
    ASSERT_GE(client, 0);
    // part of a client's name, in other letters' case: a reference column counts
    QString word;
    for (const QString& w : t.CellText(0, client).split(u' '))
        if (w.size() > word.size())
            word = w;
    ASSERT_GE(word.size(), 4);
    const QString part = word.mid(1, 3).toUpper();
    const std::vector<int> want = Narrowed(t, part);
    ASSERT_FALSE(want.empty());
    ASSERT_LT(want.size(), all.size());

    QTest::keyClick(t.vt, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(t.SearchBox->hasFocus()) << "Ctrl+F goes to the search box";
    Search(t, part);
    ASSERT_TRUE(WaitFor([&] { return t.SearchText() == part; }));
    EXPECT_EQ(GridOrder(t), want);
    SaveShot(&s.Window, "grid_search.png");

    // with an order: the same rows in that order
    t.vt->sortByColumn(client, Qt::DescendingOrder);
    std::vector<int> sorted = GridOrder(t);
    EXPECT_EQ(std::set<int>(sorted.begin(), sorted.end()), std::set<int>(want.begin(), want.end()));
    EXPECT_EQ(t.SearchText(), part);

    // a text no row shows lists nothing; Esc clears the box and lists all again
    Search(t, QStringLiteral("нет такого текста"));
    ASSERT_TRUE(WaitFor([&] { return t.Count() == 0; }));
    EXPECT_EQ(StatusText(t), QStringLiteral("Строк: 0"));
    t.SearchBox->setFocus();
    QTest::keyClick(t.SearchBox, Qt::Key_Escape);
    EXPECT_TRUE(t.SearchBox->text().isEmpty());
    EXPECT_EQ(t.SearchText(), QString());
    EXPECT_EQ(GridOrder(t).size(), all.size());
}

// The search comes on top of the group, the user's filter and the access.
TEST_F(GridOrderTest, SearchKeepsGroupFilterAndAccess)
{
    LoginVelkor();
    Shown s(O("CLIENT"));
    TWinTbl& t = s.Tbl();
    ASSERT_TRUE(s.Data->WinTreeGrp);
    // a group that has clients
    TTreeGrpView* tree = s.Window.findChild<TTreeGrpView*>();
    ASSERT_TRUE(tree);
    tree->expandAll();
    for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i)) {
        tree->setCurrentIndex(i);
        if (i.parent().isValid() && GridOrder(t).size() > 1)
            break;
    }
    ASSERT_GT(t.Count(), 1);
    const std::vector<int> inGroup = GridOrder(t);
    const int city = ColumnOf(t, QStringLiteral("Город"));
    ASSERT_GE(city, 0);
    const QString text = t.CellText(0, city).left(3).toLower();
    const std::vector<int> want = Narrowed(t, text);
    Search(t, text);
    ASSERT_TRUE(WaitFor([&] { return t.SearchText() == text; }));
    EXPECT_EQ(GridOrder(t), want);
    for (int id : GridOrder(t))
        EXPECT_NE(std::find(inGroup.begin(), inGroup.end(), id), inGroup.end()) << "only the group's rows";

    // the user's filter on the city of the first row: the search stays on top of it
    t.Filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    t.Filter->RootFilterTree->AddSomeFilterTree(Variant(0), t.Column(city)->Fld(), false, fttContaining,
                                               Variant(t.CellText(0, city)));
    t.Reopen();
    EXPECT_EQ(t.SearchText(), text);
    for (int id : GridOrder(t))
        EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENT_CITY from CLIENT where CLIENT_ID = %1").arg(id))
                      .AsString().toLower().contains(text), true);
}

TEST_F(GridOrderTest, SearchAsIlyanaListsOnlyRowsSheMaySee)
{
    LoginIlyana();
    const int ilyana = UserId("ilyana");
    ExecSQL(*Db, QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)").arg(ilyana));
    LoginIlyana();
    Shown s(O("DEAL"));
    TWinTbl& t = s.Tbl();
    const std::set<int> hers = Keys(QStringLiteral("select DEAL_ID from DEAL where USR_ID = %1").arg(ilyana));
    // a text every deal number has: the search alone would list them all
    Search(t, QStringLiteral("-"));
    QTest::qWait(20);
    const std::vector<int> got = GridOrder(t);
    ASSERT_FALSE(got.empty());
    for (int id : got)
        EXPECT_TRUE(hers.count(id)) << id;
}

// The count and the totals of the number columns come from the database over
// the same select (search included) while the window stays responsive.
TEST_F(GridOrderTest, CountAndTotalsOfTheSelect)
{
    LoginVelkor();
    Shown s(O("DEALPROD"));
    TWinTbl& t = s.Tbl();
    const int all = SelectValue(*Db, "select count(*) from DEALPROD").AsInteger();
    EXPECT_TRUE(StatusText(t).contains(QStringLiteral("есть ещё")) || t.Count() == all);
    QTest::mouseClick(t.CountBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !t.Counting(); }, 10000));
    const QLocale l;
    const QString text = StatusText(t);
    EXPECT_TRUE(text.contains(QStringLiteral("Всего строк: %1").arg(l.toString(all)))) << text.toStdString();
    const double sum = SelectValue(*Db, "select sum(DEALPROD_SUM) from DEALPROD").AsFloat();
    EXPECT_TRUE(text.contains(QStringLiteral("Сумма: %1").arg(NumberText(Variant(sum), ftNum182)))) << text.toStdString();
    const double cnt = SelectValue(*Db, "select sum(DEALPROD_CNT) from DEALPROD").AsFloat();
    EXPECT_TRUE(text.contains(QStringLiteral("Количество: %1").arg(NumberText(Variant(cnt), ftNum183)))) << text.toStdString();
    SaveShot(&s.Window, "grid_count.png");

    // a second click while it counts cancels: no count, no error, the button back
    QTest::keyClick(t.vt, Qt::Key_F5);
    QTest::mouseClick(t.CountBtn, Qt::LeftButton);
    EXPECT_TRUE(t.Counting());
    EXPECT_EQ(t.CountBtn->text(), QStringLiteral("Отменить подсчёт"));
    QTest::mouseClick(t.CountBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !t.Counting(); }, 10000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(t.CountBtn->text(), QStringLiteral("Посчитать"));
    EXPECT_TRUE(StatusText(t).startsWith(QStringLiteral("Строк: "))) << StatusText(t).toStdString();
    EXPECT_LT(StatusText(t).indexOf(QStringLiteral("Всего строк")), 0) << StatusText(t).toStdString();
    EXPECT_LT(StatusText(t).indexOf(QStringLiteral("Подсчёт")), 0) << StatusText(t).toStdString();

    // under a search: the rows the grid lists
    const QString prod = t.CellText(0, 0).left(3);
    Search(t, prod);
    ASSERT_TRUE(WaitFor([&] { return t.SearchText() == prod; }));
    EXPECT_TRUE(t.StatusLabel->text().indexOf(QStringLiteral("Всего строк")) < 0) << "a new select drops the old count";
    QTest::mouseClick(t.CountBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !t.Counting(); }, 10000));
    const int listed = static_cast<int>(GridOrder(t).size());
    EXPECT_TRUE(StatusText(t).contains(QStringLiteral("Всего строк: %1").arg(l.toString(listed))))
        << StatusText(t).toStdString();
}

} // namespace

namespace {

// Many more deals, with notes that make an order by the note (no index) a long
// sort. One statement: a loop on the server.
void AddDeals(int ACount)
{
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLC();
    q->ParamCheck = false;
    q->SetSQL(QStringList{
        QStringLiteral("execute block as"),
        QStringLiteral("  declare i integer = 0;"),
        QStringLiteral("  declare c integer; declare cu integer; declare u integer;"),
        QStringLiteral("begin"),
        QStringLiteral("  select first 1 CLIENT_ID, CURR_ID, USR_ID from DEAL into :c, :cu, :u;"),
        QStringLiteral("  while (i < %1) do").arg(ACount),
        QStringLiteral("  begin"),
        QStringLiteral("    insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID, DEAL_NOTE)"),
        QStringLiteral("    values (gen_id(DEAL_ID, 1), 'T-' || :i, current_date, :c, :cu, :u,"),
        QStringLiteral("            lpad(mod(:i * 7919, 1000003), 180, 'note ') || :i);"),
        QStringLiteral("    i = i + 1;"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    });
    DB->InTransaction([&] { q->ExecQuery(); });
}

} // namespace

// A long sort shows that the window is busy; Esc cancels it through the engine
// and the grid stays as it was: rows, order, indicator, focus. No error box.
TEST_F(GridOrderTest, EscCancelsALongSortAndLeavesTheGridAsItWas)
{
    LoginVelkor();
    AddDeals(100000);
    LoginVelkor();
    TWinTbl::BusyDelayMs = 20;
    Shown s(O("DEAL"));
    TWinTbl& t = s.Tbl();
    const int date = ColumnOf(t, QStringLiteral("Дата"));
    const int note = ColumnOf(t, QStringLiteral("Примечание"));
    ASSERT_GE(date, 0);
    ASSERT_GE(note, 0);
    t.vt->sortByColumn(date, Qt::DescendingOrder);
    ASSERT_EQ(t.SortColumn(), date);
    QApplication::processEvents();
    t.SetFocusRecId(GridOrderFirst(t, 3));
    const Variant focused = t.FocusedRecId();
    ASSERT_FALSE(focused.IsNull());
    std::vector<int> before;
    for (const TRow& r : t.Rows)
        before.push_back(r[static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());

    bool sawBusy = false;
    QString busyText;
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (!t.BusyShown())
            return;
        sawBusy = true;
        busyText = StatusText(t);
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                  Qt::WaitCursor);
        // input is held back meanwhile: a click on another header sorts nothing
        ClickHeader(t, date);
        QTest::keyClick(t.vt, Qt::Key_Escape);
        esc.stop();
    });
    esc.start(5);
    ClickHeader(t, note);
    esc.stop();
    ASSERT_TRUE(sawBusy) << "the sort ended before the window showed it was busy";
    EXPECT_EQ(busyText, QStringLiteral("Выполняется запрос… Esc — отменить"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a cancel is no error";
    EXPECT_EQ(t.SortColumn(), date);
    EXPECT_EQ(t.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(t.vt->horizontalHeader()->sortIndicatorSection(), date);
    EXPECT_EQ(t.vt->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(t.FocusedRecId(), focused);
    std::vector<int> after;
    for (const TRow& r : t.Rows)
        after.push_back(r[static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());
    // the same rows (the view may have fetched more of them since)
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + static_cast<long>(before.size())), before);
    EXPECT_TRUE(StatusText(t).startsWith(QStringLiteral("Строк: "))) << StatusText(t).toStdString();
    // the old select goes on: scrolling fetches the next rows in the old order
    const int shown = t.Count();
    t.FetchRows(50);
    EXPECT_EQ(t.Count(), shown + 50);
    const std::vector<int> first = SelectOrder(
        QStringLiteral("select first %1 DEAL_ID from DEAL order by DEAL_DATE desc, DEAL_ID desc").arg(shown + 50));
    std::vector<int> got;
    for (const TRow& r : t.Rows)
        got.push_back(r[static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());
    EXPECT_EQ(got, first);
    // and the attachment serves the next statement
    EXPECT_EQ(SelectValue(*Db, "select count(*) from DEAL where DEAL_ID = 1").AsInteger(), 1);

    // an order kept from before that takes long when the window opens: Esc leaves
    // the grid closed, drops the order, and "Обновить" lists the rows by the key
    t.vt->sortByColumn(note, Qt::AscendingOrder);
    ASSERT_EQ(t.SortColumn(), note);
    bool cancelled = false;
    QTimer escOpen;
    QObject::connect(&escOpen, &QTimer::timeout, [&] {
        // the new window's grid is not reachable yet: Esc on any window cancels
        if (QApplication::overrideCursor()) {
            QTest::keyClick(t.vt, Qt::Key_Escape);
            cancelled = true;
            escOpen.stop();
        }
    });
    escOpen.start(5);
    Shown again(O("DEAL"));
    escOpen.stop();
    ASSERT_TRUE(cancelled);
    TWinTbl& a = again.Tbl();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.SortColumn(), -1);
    EXPECT_EQ(a.vt->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(StatusText(a), QStringLiteral("Запрос отменён. F5 — открыть снова"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    a.vt->setFocus();
    QTest::keyClick(a.vt, Qt::Key_F5);
    EXPECT_TRUE(a.IsOpen());
    ASSERT_GT(a.Count(), 0);
    EXPECT_EQ(GridOrderFirst(a, 0), 1) << "the key's order";
    Shown third(O("DEAL"));
    EXPECT_EQ(third.Tbl().SortColumn(), -1) << "the dropped order is not kept";
}
