#include "support/testdb.h"

#include "catalog/obj.h"
#include "core/admin.h"
#include "db/demo.h"
#include "sysdesc/catverupgrade.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace {

// Runs the event loop until ADone or AMs have passed; the catalogue event comes
// through it.
bool WaitFor(const std::function<bool()>& ADone, int AMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!ADone() && t.elapsed() < AMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return ADone();
}

// Lets what the engine delivered so far reach the main thread.
void DrainEvents()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// One unit of work that changes the catalogue the way its writers do.
void ChangeCatalogue(TDB& ADB, const QString& ACapt)
{
    ADB.InTransaction([&] {
        CheckMayAdminister(ADB);
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringLiteral("update OBJ set OBJ_CAPT = :CAPT where OBJ_TABLE = 'CLIENT'"));
        q->ParamByName(QStringLiteral("CAPT")).SetAsString(ACapt);
        q->ExecQuery();
    });
}

// The demo company, embedded (false) or on the test server (true), with a
// second workstation beside it; the first is logged in as the administrator.
// The catalogue code works on the one global connection: the other one changes
// the catalogue's rows as its writers do, without a catalogue of its own.
class CatalogVersionTest : public TwoWorkstationsTest {
protected:

    int ClientCount() { return SelectValue(*Db, "select count(*) from CLIENT").AsInteger(); }
    QString ClientCapt() { return SelectValue(*Db, "select OBJ_CAPT from OBJ where OBJ_TABLE = 'CLIENT'").AsString(); }

};

// The version moves on once per unit of work that changes the catalogue, however
// often the unit passes the administrator's check; a unit rolled back or one
// that changes only data leaves it. The own change keeps the own catalogue current.
TEST_P(CatalogVersionTest, OneStepPerChangingUnit)
{
    const qint64 v = Db->ReadCatalogVersion();
    ASSERT_GT(v, 0);
    EXPECT_EQ(Db->CatalogVersion(), v);

    struct Case { const char* what; std::function<void()> unit; qint64 step; };
    const Case cases[] = {
        {"two checks in one unit", [&] { Db->InTransaction([&] { CheckMayAdminister(*Db); CheckMayAdminister(*Db); }); }, 1},
        {"a check outside any unit", [&] { CheckMayAdminister(*Db); }, 0},
        {"a data change", [&] { ExecSQL(*Db, "update CLIENT set CLIENT_CITY = CLIENT_CITY"); }, 0},
        {"a unit rolled back", [&] {
             EXPECT_EQ(RaisedMessage([&] { Db->InTransaction([&] { CheckMayAdminister(*Db); RaisePos("стоп"); }); }),
                       "стоп");
         }, 0},
        {"a caption changed", [&] { ChangeCatalogue(*Db, "Покупатель"); }, 1},
    };
    qint64 want = v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.unit();
        want += c.step;
        EXPECT_EQ(Db->ReadCatalogVersion(), want);
        EXPECT_EQ(Db->CatalogVersion(), want);
    }
    // one row, always
    EXPECT_EQ(SelectValue(*Db, "select count(*) from QUORVIX$CATVER").AsInteger(), 1);
}

// After another workstation changed the catalogue, every unit of work of this
// one is refused before its commit, data and catalogue changes alike, and
// nothing of it is written; loading the catalogue again lets them through.
TEST_P(CatalogVersionTest, AUnitOnAStaleCatalogueWritesNothing)
{
    const qint64 before = Db->CatalogVersion();
    ChangeCatalogue(*Other, "Покупатель");
    EXPECT_EQ(Db->ReadCatalogVersion(), before + 1);
    EXPECT_EQ(Db->CatalogVersion(), before);

    const int clients = ClientCount();
    struct Case { const char* what; std::function<void()> unit; };
    const Case cases[] = {
        {"a new client", [&] { ExecSQL(*Db, "insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (gen_id(CLIENT_ID, 1), 'Новый')"); }},
        {"a catalogue change", [&] { ChangeCatalogue(*Db, "Заказчик"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool stale = false;
        QString msg;
        try {
            c.unit();
        } catch (const ECatalogStale& e) {
            stale = true;
            msg = QString::fromUtf8(e.what());
        } catch (...) {
        }
        EXPECT_TRUE(stale);
        EXPECT_TRUE(msg.startsWith("Настройки системы изменены на другом рабочем месте")) << msg.toStdString();
        EXPECT_FALSE(Db->InTransaction());
        EXPECT_EQ(ClientCount(), clients);
        EXPECT_EQ(ClientCapt(), "Покупатель");
        EXPECT_EQ(Db->ReadCatalogVersion(), before + 1);
    }

    Db->Load();
    EXPECT_EQ(Db->CatalogVersion(), before + 1);
    EXPECT_EQ(Db->ObjList->GetObjByTable("CLIENT")->Capt(), "Покупатель");
    ExecSQL(*Db, "insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (gen_id(CLIENT_ID, 1), 'Новый')");
    EXPECT_EQ(ClientCount(), clients + 1);
}

// Two administrators changing the catalogue at once: the second finds the
// version row locked and is told so in Russian; nothing of hers is written.
TEST_P(CatalogVersionTest, TwoChangesAtOnceTheSecondIsToldToWait)
{
    const qint64 before = Db->ReadCatalogVersion();
    Other->StartTransaction();
    CheckMayAdminister(*Other);
    const QString text = RaisedText([&] { ChangeCatalogue(*Db, "Заказчик"); });
    EXPECT_TRUE(text.startsWith("Настройки системы сейчас меняет другой пользователь.")) << text.toStdString();
    Other->RollbackTransaction();
    EXPECT_EQ(ClientCapt(), "Клиент");
    EXPECT_EQ(Db->ReadCatalogVersion(), before);
    // the retry goes through
    ChangeCatalogue(*Db, "Заказчик");
    EXPECT_EQ(ClientCapt(), "Заказчик");
}

// The change reaches the other workstation through the engine's event, on the
// main thread; the one that made it is not told of its own change. A newer
// change is told again; a data change tells nobody.
TEST_P(CatalogVersionTest, TheChangeReachesTheOtherWorkstationByTheEvent)
{
    ASSERT_GE(Db->CatalogEventCount(), 0) << "listening";
    ASSERT_GE(Other->CatalogEventCount(), 0);
    DrainEvents();
    int told = 0;
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    Qt::HANDLE thread = nullptr;
    Db->OnCatalogEvent = [&] { ++told; thread = QThread::currentThreadId(); };

    // its own change reaches it as well, and it stays quiet
    const int ownDeliveries = Db->CatalogEventCount();
    ChangeCatalogue(*Db, "Покупатель");
    ASSERT_TRUE(WaitFor([&] { return Db->CatalogEventCount() > ownDeliveries; }));
    DrainEvents();
    EXPECT_EQ(told, 0);

    ChangeCatalogue(*Other, "Заказчик");
    ASSERT_TRUE(WaitFor([&] { return told == 1; }));
    EXPECT_EQ(thread, mainThread);
    ChangeCatalogue(*Other, "Контрагент");
    ASSERT_TRUE(WaitFor([&] { return told == 2; }));
    Db->Load();
    EXPECT_EQ(Db->ObjList->GetObjByTable("CLIENT")->Capt(), "Контрагент");
    const int deliveries = Db->CatalogEventCount();
    ExecSQL(*Other, "update CLIENT set CLIENT_CITY = CLIENT_CITY");
    DrainEvents();
    EXPECT_EQ(Db->CatalogEventCount(), deliveries);
    EXPECT_EQ(told, 2);
}

// What the check costs a unit of work: one statement more, prepared once per
// connection (through a server, one round trip).
TEST_P(CatalogVersionTest, TheCheckCostsOneStatementPerUnit)
{
    const auto unit = [&] { ExecSQL(*Db, "update CLIENT set CLIENT_CITY = CLIENT_CITY where CLIENT_ID = 0"); };
    const auto cost = [&](qint64& AExec, qint64& APrepare) {
        const qint64 e = Db->ibdb->ExecCount(), p = Db->ibdb->PrepareCount();
        unit();
        AExec = Db->ibdb->ExecCount() - e;
        APrepare = Db->ibdb->PrepareCount() - p;
    };
    unit();
    qint64 checkedExec = 0, checkedPrepare = 0, plainExec = 0, plainPrepare = 0;
    cost(checkedExec, checkedPrepare);
    // nobody logged in: the system's own units are not checked
    const int usr = Db->CurrentUserId;
    Db->CurrentUserId = 0;
    unit();
    cost(plainExec, plainPrepare);
    Db->CurrentUserId = usr;
    EXPECT_EQ(checkedExec, plainExec + 1);
    EXPECT_EQ(checkedPrepare, 0);
    EXPECT_EQ(plainPrepare, 0);
}

INSTANTIATE_TEST_SUITE_P(Catalog, CatalogVersionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? std::string("Server") : std::string("Embedded");
                         });

// A database made before the version existed gets it at the login upgrade,
// while another workstation is attached; a second upgrade changes nothing.
TEST_F(DemoTest, TheLoginUpgradeMakesTheCatalogueVersion)
{
    // the read transaction has read it at the load
    Db->RestartReadTransaction();
    ExecSQL(*Db, "drop table QUORVIX$CATVER");
    Db->Disconnect();
    Db->Connect();
    EXPECT_FALSE(Db->HasCatalogVersion());
    EXPECT_EQ(Db->CatalogEventCount(), -1);
    auto other = OtherWorkstation(*Db);
    UpgradeCatalogVersion(*Db);
    EXPECT_TRUE(Db->HasCatalogVersion());
    EXPECT_GE(Db->CatalogEventCount(), 0);
    EXPECT_EQ(Db->ReadCatalogVersion(), 1);
    UpgradeCatalogVersion(*other);
    UpgradeCatalogVersion(*Db);
    EXPECT_EQ(SelectValue(*Db, "select count(*) from QUORVIX$CATVER").AsInteger(), 1);
    ChangeCatalogue(*Db, "Покупатель");
    EXPECT_EQ(other->ReadCatalogVersion(), 2);
}

} // namespace
