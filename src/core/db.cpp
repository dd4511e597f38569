#include "core/db.h"

#include "core/password.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTimer>

#include <firebird/Interface.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<quint64> LastLayoutGeneration{0};

quint64 NewLayoutGeneration()
{
    return ++LastLayoutGeneration;
}

} // namespace

TDB::TDB()
    : Settings(TConnSettings::Load()),
      FldTypeTable(FldTypeDictInfo, ftNone,
                   {{"PK", ftPK}, {"String", ftString}, {"FK", ftFK}, {"Integ", ftInt},
                    {"Boolean", ftBoolean}, {"Num182", ftNum182}, {"Num183", ftNum183},
                    {"Num184", ftNum184}, {"Date", ftDate}, {"Formula", ftFormula},
                    {"ObjTempl", ftObjTempl}}),
      FKRuleTable(FKRuleDictInfo, fkNone,
                  {{"NoAction", fkNoAction}, {"Cascade", fkCascade}, {"SetNull", fkSetNull}}),
      FormulaFuncTable(FormulaFuncDictInfo, ffNone,
                       {{"Add", ffAdd}, {"Ded", ffDed}, {"Mul", ffMul}, {"Div", ffDiv},
                        {"Rate", ffRate}, {"CurD", ffCurD}, {"CurU", ffCurU}, {"ParId", ffParId}}),
      FilterTreeTypeTable(FilterTreeTypeDictInfo, fttNone,
                          {{"And", fttAnd}, {"Or", fttOr}, {"Equal", fttEqual}, {"Greater", fttGreater},
                           {"Less", fttLess}, {"Empty", fttEmpty}, {"Containing", fttContaining},
                           {"Between", fttBetween}, {"In", fttIn}, {"Exist", fttExist}}),
      CtrlTypeTable(CtrlTypeDictInfo, ctNone,
                    {{"Root", ctRoot}, {"PageControl", ctPageControl}, {"TabSheet", ctTabSheet},
                     {"EditStr", ctEditStr}, {"EditInt", ctEditInt}, {"EditNum182", ctEditNum182},
                     {"EditNum183", ctEditNum183}, {"EditNum184", ctEditNum184}, {"EditObj", ctEditObj},
                     {"DateEdit", ctDateEdit}, {"CheckBox", ctCheckBx}, {"Formula", ctFormula},
                     {"ObjTempl", ctObjTempl}, {"Label", ctLabel}, {"Button", ctButtn}}),
      AccTable(AccDictInfo, aNone,
               {{"NoAccess", aNoAcc}, {"AsGroup", aAsGroup}, {"ReadTable", aReadTable},
                {"ReadCard", aReadCard}, {"Edit", aEdit}, {"Full", aFull}, {"Detail", aDetail}}),
      FLayoutGeneration(NewLayoutGeneration()),
      FEventTarget(std::make_shared<TEventTarget>())
{
    FEventTarget->Db = this;
    ibdb = CreateIBDB();
    ibtrs = CreateIBTRS();
    ibtrc = CreateIBTRC();
    IBSQLS = CreateIBSQLS();
    IBSQLC = CreateIBSQLC();
}

TDB::~TDB()
{
    // calls already queued from the engine's event thread find nobody
    FEventTarget->Db = nullptr;
    FCatalogEvents.reset();
    // the catalogue first: its objects hold statements of this connection
    Catalog.reset();
    ObjList = nullptr;
    // statements and transactions before the attachment they live on
    IBSQLC.reset();
    IBSQLS.reset();
    ibtrc.reset();
    ibtrs.reset();
    ibdb.reset();
}

std::unique_ptr<TIBDatabase> TDB::CreateIBDB() const
{
    return std::make_unique<TIBDatabase>();
}

std::unique_ptr<TIBTransaction> TDB::CreateIBTRS() const
{
    auto t = std::make_unique<TIBTransaction>(ibdb.get());
    t->Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    return t;
}

std::unique_ptr<TIBTransaction> TDB::CreateIBTRC() const
{
    auto t = std::make_unique<TIBTransaction>(ibdb.get());
    t->Params = {QStringLiteral("nowait"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    return t;
}

std::unique_ptr<TIBSQL> TDB::CreateIBSQLS() const
{
    return std::make_unique<TIBSQL>(ibdb.get(), ibtrs.get());
}

std::unique_ptr<TIBSQL> TDB::CreateIBSQLC() const
{
    return std::make_unique<TIBSQL>(ibdb.get(), ibtrc.get());
}

void TDB::Attach(bool ACreate)
{
    if (FConnected)
        return;
    ibdb->DatabaseName = Settings.Database;
    ibdb->Params = {QStringLiteral("user_name=") + Settings.UserName,
                    QStringLiteral("password=") + Settings.Password,
                    QStringLiteral("lc_ctype=UTF8")};
    const QString alone = QStringLiteral("Нельзя запускать еще одну копию программы.");
    try {
        if (ACreate)
            ibdb->CreateDatabase();
        else
            ibdb->Open();
    } catch (const EIBError& e) {
        // The embedded engine of another process holds the file: that is another copy.
        if (e.HasCode(isc_already_opened))
            throw ExceptionPos(alone);
        throw;
    }
    try {
        if (!Settings.ManyWorkstations && ibdb->AttachedUserNames().size() > 1)
            throw ExceptionPos(alone);
        ibtrs->StartTransaction();
        FHasCatVer = false;
        if (!ACreate && IsIncomplete())
            throw ExceptionPos::CreateFmt(
                QStringLiteral("База данных \"%s\" создана не до конца: её создание было прервано. "
                               "Удалите её и создайте заново."),
                {Settings.Database});
    } catch (...) {
        try {
            ibdb->Close();
        } catch (...) {
        }
        throw;
    }
    FConnected = true;
    StartCatalogEvents();
}

// Databases made before the mark existed have none and are complete. The same
// look tells whether the database has the catalogue version (FHasCatVer): one
// statement, a round trip through a server.
bool TDB::IsIncomplete()
{
    IBSQLS->SetSQL(QStringList{
        QStringLiteral("select"),
        QStringLiteral("  (select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :MARK),"),
        QStringLiteral("  (select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'QUORVIX$CATVER')"),
        QStringLiteral("from RDB$DATABASE")});
    TCursorGuard guard(IBSQLS.get());
    IBSQLS->ParamByName(QStringLiteral("MARK")).SetAsString(IncompleteMark);
    IBSQLS->ExecQuery();
    FHasCatVer = IBSQLS->Fields(1).AsInteger() > 0;
    return IBSQLS->Fields(0).AsInteger() > 0;
}

namespace {

// A path the engine of this process opens itself; "host:path", "host/port:path"
// and "inet://host/path" name a file on a server, whose identity cannot be seen from here.
bool IsLocalPath(const QString& APath)
{
    return APath.startsWith(u'/') || !APath.contains(u':');
}

bool FileId(const QString& APath, quint64& ADev, quint64& AIno)
{
    struct stat st {};
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0)
        return false;
    ADev = static_cast<quint64>(st.st_dev);
    AIno = static_cast<quint64>(st.st_ino);
    return true;
}

} // namespace

void TDB::Connect()
{
    Attach(false);
    FFileKnown = IsLocalPath(Settings.Database) && FileId(Settings.Database, FFileDev, FFileIno);
}

void TDB::CreateDatabase()
{
    Attach(true);
    FFileKnown = IsLocalPath(Settings.Database) && FileId(Settings.Database, FFileDev, FFileIno);
}

void TDB::Disconnect()
{
    FConnected = false;
    FFileKnown = false;
    FUnitCatVer = 0;
    StopCatalogEvents();
    ibdb->Close();
}

void TDB::Abandon(const QString& AReason)
{
    const bool was = FConnected || ibdb->Connected();
    FConnected = false;
    FFileKnown = false;
    FUnitCatVer = 0;
    StopCatalogEvents();
    try {
        ibdb->Close();      // rolls back every transaction it can, then detaches
    } catch (...) {
        // the attachment is released either way; there is nothing more to save
    }
    if (was && OnAbandon)
        OnAbandon(AReason);
}

void TDB::CheckFile()
{
    if (!FFileKnown)
        return;
    quint64 dev = 0, ino = 0;
    if (FileId(Settings.Database, dev, ino) && dev == FFileDev && ino == FFileIno)
        return;
    const QString msg = Format(QStringLiteral("Файл базы данных \"%s\" удалён или заменён другим файлом во время работы "
                                              "программы. Изменения не сохранены, работа с базой данных прекращена. "
                                              "Верните файл на место и войдите снова (\"Файл\" → \"Авторизация\")."),
                               {Settings.Database});
    Abandon(msg);
    throw EDbUnusable(msg);
}

TEngineErrorSource TDB::EngineErrorSource()
{
    TEngineErrorSource s;
    if (FConnected && ibtrs->InTransaction()) {
        s.Constraint = [this](const QString& AName, QString& ATable, QStringList& AFields, QString& ARefTable) {
            try {
                auto q = std::make_unique<TIBSQL>(ibdb.get(), ibtrs.get());
                q->SetSQL(QStringList{
                    QStringLiteral("select i.RDB$RELATION_NAME, s.RDB$FIELD_NAME, ri.RDB$RELATION_NAME"),
                    QStringLiteral("from RDB$INDICES i"),
                    QStringLiteral("left join RDB$RELATION_CONSTRAINTS c on c.RDB$INDEX_NAME = i.RDB$INDEX_NAME"),
                    QStringLiteral("left join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME"),
                    QStringLiteral("left join RDB$INDICES ri on ri.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY"),
                    QStringLiteral("where c.RDB$CONSTRAINT_NAME = :NAME or i.RDB$INDEX_NAME = :NAME"),
                    QStringLiteral("order by s.RDB$FIELD_POSITION")});
                TCursorGuard guard(q.get());
                q->ParamByName(QStringLiteral("NAME")).SetAsString(AName);
                for (q->ExecQuery(); !q->Eof(); q->Next()) {
                    ATable = q->Fields(0).AsString().trimmed();
                    if (!q->Fields(1).IsNull())
                        AFields << q->Fields(1).AsString().trimmed();
                    ARefTable = q->Fields(2).AsString().trimmed();
                }
            } catch (...) {
                // only the names of the message are lost; the engine's text still says it
            }
        };
    }
    if (Catalog) {
        s.ObjCapt = [this](const QString& ATable) { return Catalog->ObjCaptOfTable(ATable); };
        s.FldCapt = [this](const QString& ATable, const QString& AField) { return Catalog->FldCaptOfField(ATable, AField); };
    }
    return s;
}

void TDB::Load()
{
    if (!Catalog)
        RaisePos(QStringLiteral("TDB.Load: Каталог объектов не подключен."));
    // a load that fails leaves a catalogue that is not whole
    Loaded = false;
    // statements of the catalogue before may name tables and columns it no longer has
    ibdb->ClearStatementCache();
    FLayoutGeneration = NewLayoutGeneration();
    // read before the catalogue: a change committed while it loads leaves the
    // version behind, and the next unit of work finds it stale, never the reverse
    FCatalogVersion = ReadCatalogVersion();
    FNotifiedVersion = FCatalogVersion;
    Catalog->Load();
    Loaded = true;
}

void TDB::Clear()
{
    if (Catalog)
        Catalog->Clear();
    Loaded = false;
    ibdb->ClearStatementCache();
    FLayoutGeneration = NewLayoutGeneration();
}

void TDB::StartTransaction()
{
    CheckFile();
    ibtrc->StartTransaction();
    ++FUnits;
}

void TDB::CommitTransaction()
{
    if (BeforeCommit)
        BeforeCommit();
    CheckCatalogCurrent();
    ibtrc->Commit();
    EndLayoutUnit();
    if (FUnitCatVer != 0) {
        // the own change is in the memory of this workstation already (its
        // writers update it after the commit); a change by another in between is not
        ++FOwnPosts;
        if (FUnitCatVer == FCatalogVersion + 1) {
            FCatalogVersion = FUnitCatVer;
            FNotifiedVersion = std::max(FNotifiedVersion, FCatalogVersion);
        }
        FUnitCatVer = 0;
    }
}

void TDB::RollbackTransaction()
{
    // whatever the rollback does, the layouts read during the unit are not kept
    EndLayoutUnit();
    FUnitCatVer = 0;
    ibtrc->Rollback();
}

void TDB::LayoutsChanged()
{
    FLayoutGeneration = NewLayoutGeneration();
    FLayoutsChangedInUnit = InTransaction();
}

void TDB::EndLayoutUnit()
{
    if (!FLayoutsChangedInUnit)
        return;
    FLayoutsChangedInUnit = false;
    FLayoutGeneration = NewLayoutGeneration();
}

void TDB::RestartReadTransaction()
{
    ibtrs->Commit();
    ibtrs->StartTransaction();
}

void TDB::InTransaction(const std::function<void()>& AWork)
{
    StartTransaction();
    try {
        AWork();
        CommitTransaction();
    } catch (const EDbUnusable&) {
        throw;      // given up already
    } catch (...) {
        // Pages the file did not take may still sit in the engine's cache: after
        // such a failure (also when a caller wrapped it) nothing more may be done
        // on this attachment; it is rolled back and given up.
        const std::exception_ptr failure = std::current_exception();
        EIBError engine(QString(), {});
        if (FindEngineError(failure, engine) && IsFatalEngineError(engine)) {
            const QString msg = EngineErrorMessage(engine);
            Abandon(msg + QStringLiteral("\r\n") + engine.Message());
            throw EDbUnusable(msg, nullptr, failure);
        }
        if (ibtrc->InTransaction()) {
            try {
                RollbackTransaction();
            } catch (...) {
                // the failure that brought us here is the one to report
            }
        }
        throw;
    }
}

int TDB::GetGenId(const QString& AGenName)
{
    CheckName(AGenName);
    IBSQLS->SetSQL(Format(QStringLiteral("select gen_id(%s, 1) from RDB$DATABASE"), {AGenName}));
    TCursorGuard guard(IBSQLS.get());
    IBSQLS->ExecQuery();
    return IBSQLS->Fields(0).AsInteger();
}

bool TDB::Login(const Variant& ALog, const Variant& APas)
{
    const QString password = APas.AsString();
    int id = 0;
    QString name;
    bool rewriting = false;
    // a login reads no catalogue: a stale one does not stop it
    struct TCheckOff {
        bool& Flag;
        ~TCheckOff() { Flag = false; }
    } checkOff{FCatalogCheckOff};
    FCatalogCheckOff = true;
    // The check and the rewrite of an older digest are one unit of work: either
    // the row holds the new digest afterwards, or nothing changed.
    try {
        InTransaction([&] {
            auto q = CreateIBSQLC();
            QString stored;
            {
                q->SetSQL(QStringLiteral("select USR_ID, USR_NAME, USR_PAS from USR where USR_LOGIN = :USR_LOGIN"));
                TCursorGuard guard(q.get());
                q->ParamByName(QStringLiteral("USR_LOGIN")).SetValue(ALog);
                for (q->ExecQuery(); !q->Eof(); q->Next()) {
                    const QString pas = q->FieldByName(QStringLiteral("USR_PAS")).AsString();
                    if (!CheckPassword(password, pas))
                        continue;
                    id = q->FieldByName(QStringLiteral("USR_ID")).AsInteger();
                    name = q->FieldByName(QStringLiteral("USR_NAME")).AsString();
                    stored = pas;
                    break;
                }
            }
            if (id == 0 || !PasswordDigestIsOld(stored))
                return;
            rewriting = true;
            q->SetSQL(QStringLiteral("update USR set USR_PAS = :USR_PAS where USR_ID = :USR_ID"));
            q->ParamByName(QStringLiteral("USR_PAS")).SetAsString(PasswordDigest(password));
            q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(id);
            q->ExecQuery();
        });
    } catch (const EIBError& e) {
        // a login longer than its column names no user; a digest too long for
        // its column is a fault of the database, not a wrong password
        if (rewriting || EngineErrorKind(e) != TEngineErrorKind::eekTruncation)
            throw;
        id = 0;
        name.clear();
    }
    CurrentUserId = id;
    CurrentUserName = name;
    // a login reads its layouts anew, also those another workstation's designer changed
    FLayoutGeneration = NewLayoutGeneration();
    return id != 0;
}

QString TDB::MD5Hex(const QString& AText)
{
    return MD5HexUtf8(AText);
}

// ---------------------------------------------------------------- catalogue version

namespace {

const QString CatVerTable = QStringLiteral("QUORVIX$CATVER");

qint64 VersionOf(const TIBField& AField)
{
    return AField.AsVariant().AsScaled() / Variant::FixedScale;
}

} // namespace

bool TDB::TableExists(const QString& ATable)
{
    auto q = InTransaction() ? CreateIBSQLC() : CreateIBSQLS();
    q->SetSQL(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME"));
    TCursorGuard guard(q.get());
    q->ParamByName(QStringLiteral("NAME")).SetAsString(ATable);
    q->ExecQuery();
    return !q->Eof();
}

bool TDB::CatalogVersionTableExists()
{
    return TableExists(CatVerTable);
}

qint64 TDB::ReadCatalogVersion()
{
    if (!FHasCatVer)
        return 0;
    auto q = CreateIBSQLS();
    q->SetSQL(QStringLiteral("select CATVER_NUM from QUORVIX$CATVER"));
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() ? 0 : VersionOf(q->Fields(0));
}

void TDB::CreateCatalogVersion()
{
    if (!CatalogVersionTableExists()) {
        try {
            InTransaction([&] {
                ExecDDL({QStringLiteral("create table QUORVIX$CATVER (CATVER_NUM bigint not null)")});
                // delivered to every listening attachment when the unit that raised the number commits
                ExecDDL({QStringLiteral("create trigger QUORVIX$CATVER_AU for QUORVIX$CATVER after update as"),
                         QStringLiteral("begin"),
                         QStringLiteral("  post_event 'QUORVIX$CATALOG';"),
                         QStringLiteral("end")});
            });
        } catch (...) {
            // another workstation's login made it in the meantime
            if (!CatalogVersionTableExists())
                throw;
        }
    }
    bool hasRow = false;
    {
        auto q = CreateIBSQLS();
        q->SetSQL(QStringLiteral("select count(*) from QUORVIX$CATVER"));
        TCursorGuard guard(q.get());
        q->ExecQuery();
        hasRow = q->Fields(0).AsInteger() > 0;
    }
    if (!hasRow) {
        InTransaction([&] {
            auto q = CreateIBSQLC();
            q->SetSQL(QStringList{QStringLiteral("insert into QUORVIX$CATVER (CATVER_NUM)"),
                                  QStringLiteral("select 1 from RDB$DATABASE"),
                                  QStringLiteral("where not exists (select 1 from QUORVIX$CATVER)")});
            q->ExecQuery();
        });
    }
    if (!FHasCatVer) {
        FHasCatVer = true;
        if (Loaded)
            FCatalogVersion = FNotifiedVersion = ReadCatalogVersion();
        StartCatalogEvents();
    }
}

void TDB::CatalogChanged()
{
    if (!FHasCatVer || !InTransaction() || FUnitCatVer != 0)
        return;
    auto q = CreateIBSQLC();
    q->SetSQL(QStringLiteral("update QUORVIX$CATVER set CATVER_NUM = CATVER_NUM + 1 returning CATVER_NUM"));
    try {
        TCursorGuard guard(q.get());
        q->ExecQuery();
        FUnitCatVer = q->Eof() ? 0 : VersionOf(q->Fields(0));
    } catch (const EIBError& e) {
        // the row is the lock of the catalogue: the write transaction does not wait
        if (EngineErrorKind(e) == TEngineErrorKind::eekLockConflict)
            RaisePos(QStringLiteral("Настройки системы сейчас меняет другой пользователь. "
                                    "Изменения не сохранены: повторите их, когда он закончит."));
        throw;
    }
    if (Loaded && CurrentUserId != 0 && !FCatalogCheckOff && FUnitCatVer - 1 > FCatalogVersion)
        RaiseCatalogStale();
}

void TDB::CheckCatalogCurrent()
{
    // a unit that raised the number has compared it already
    if (!FHasCatVer || !Loaded || CurrentUserId == 0 || FCatalogCheckOff || FUnitCatVer != 0)
        return;
    auto q = CreateIBSQLC();
    q->SetSQL(QStringLiteral("select CATVER_NUM from QUORVIX$CATVER"));
    qint64 now = 0;
    {
        TCursorGuard guard(q.get());
        q->ExecQuery();
        now = q->Eof() ? 0 : VersionOf(q->Fields(0));
    }
    if (now > FCatalogVersion)
        RaiseCatalogStale();
}

void TDB::RaiseCatalogStale()
{
    // the event may be late or lost (a firewall between): the main window hears of it here as well
    PostCatalogCheck();
    throw ECatalogStale(QStringLiteral(
        "Настройки системы изменены на другом рабочем месте после того, как программа их загрузила. "
        "Изменения не сохранены. Программа загрузит новые настройки, когда будут закрыты карточки "
        "с несохранёнными изменениями; после этого повторите действие."));
}

void TDB::StartCatalogEvents()
{
    // without an event loop there is nobody to hand the news to (command-line tools)
    if (!FConnected || !FHasCatVer || FCatalogEvents || !QCoreApplication::instance())
        return;
    std::shared_ptr<TEventTarget> target = FEventTarget;
    try {
        FCatalogEvents = std::make_unique<TIBEvents>(ibdb.get(), QStringList{CatalogEventName}, [target] {
            // on the engine's thread: only hand over
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [target] {
                        if (target->Db)
                            target->Db->CatalogEventArrived();
                    },
                    Qt::QueuedConnection);
        });
        FCatalogEvents->Queue();
    } catch (...) {
        // A server whose event port cannot be reached (a firewall) delivers
        // nothing; the check before each commit still refuses stale work.
        FCatalogEvents.reset();
    }
}

void TDB::StopCatalogEvents()
{
    if (FCatalogEvents)
        FCatalogEvents->Cancel();
    FCatalogEvents.reset();
}

int TDB::CatalogEventCount() const
{
    return FCatalogEvents ? FCatalogEvents->DeliveryCount() : -1;
}

void TDB::PostCatalogCheck()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        std::shared_ptr<TEventTarget> target = FEventTarget;
        QMetaObject::invokeMethod(
            app, [target] {
                if (target->Db)
                    target->Db->CatalogEventArrived(true);
            },
            Qt::QueuedConnection);
    }
}

void TDB::CatalogEventArrived(bool AForce)
{
    if (!FConnected)
        return;
    if (ibdb->Busy()) {
        // a job on another thread holds the attachment (RunOffThread): later
        std::shared_ptr<TEventTarget> target = FEventTarget;
        QTimer::singleShot(200, QCoreApplication::instance(), [target, AForce] {
            if (target->Db)
                target->Db->CatalogEventArrived(AForce);
        });
        return;
    }
    qint64 now = 0;
    try {
        // listen again first: a change committed from here on is delivered anew
        const int posts = FCatalogEvents ? FCatalogEvents->Queue() : -1;
        if (!AForce && posts >= 0 && posts <= FOwnPosts) {
            // only the own commits posted: no need to look (nor a statement)
            FOwnPosts -= posts;
            return;
        }
        FOwnPosts = 0;
        if (!Loaded)
            return;
        now = ReadCatalogVersion();
    } catch (...) {
        // the connection is in trouble: the next unit of work says so
        return;
    }
    if (!Loaded || now <= FCatalogVersion || now <= FNotifiedVersion)
        return;
    FNotifiedVersion = now;
    if (OnCatalogEvent)
        OnCatalogEvent();
}
