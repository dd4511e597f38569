#include "mainwintest.h"

#include "core/dberror.h"
#include "core/stopsignals.h"
#include "ui/data/toolbar.h"
#include "ui/data/windata.h"
#include "ui/shell/msgdlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 IscIOError = 335544344;      // isc_io_error
constexpr qint64 IscIOWriteErr = 335544737;   // isc_io_write_err

class DbFaultTest : public MainWindowTest {
protected:
    // A 12 MB tmpfs on ADir, unmounted (after the main window has let go of its
    // files) when the result goes; null when no file system may be mounted here.
    struct TSmallDisk {
        DbFaultTest* Test;
        QByteArray Dir;
        ~TSmallDisk()
        {
            Test->Main.reset();
            ::umount2(Dir.constData(), MNT_DETACH);
        }
    };
    std::unique_ptr<TSmallDisk> MountSmallDisk(const QString& ADir)
    {
        QDir().mkpath(ADir);
        const QByteArray dir = QFile::encodeName(ADir);
        if (::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=12m") != 0)
            return nullptr;
        // made in place: a moved-from temporary would unmount on its way out
        return std::unique_ptr<TSmallDisk>(new TSmallDisk{this, dir});
    }
    // The products' window, with the row of AId focused.
    TWinTbl& ProductsAt(int AId)
    {
        DataItem(QStringLiteral("Продукты (Спр.)"))->trigger();
        TWinTbl& tbl = *DataWindow("PROD")->WinData->WinTbl;
        tbl.GotoEnd();
        int row = -1;
        for (size_t i = 0; i < tbl.Rows.size(); ++i)
            if (tbl.Rows[i][static_cast<size_t>(tbl.SelectSQL->PKSQLFldIndex)].AsInteger() == AId)
                row = static_cast<int>(i);
        EXPECT_GE(row, 0) << AId;
        const QModelIndex index = tbl.vt->model()->index(row, 0);
        tbl.vt->scrollTo(index);
        QTest::mouseClick(tbl.vt->viewport(), Qt::LeftButton, {}, tbl.vt->visualRect(index).center());
        EXPECT_EQ(tbl.FocusedRecId(), Variant(AId));
        return tbl;
    }
    // "Удалить" on the focused row, answered "Да"; returns the error shown afterwards.
    QString DeleteAnswered(TWinTbl& ATbl)
    {
        QString shown;
        OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
            OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
                shown = static_cast<QMessageBox*>(AE)->text();
                // QUORVIX_TEST_SHOTS=folder keeps a picture of the message and the window behind it
                if (const QString dir = qEnvironmentVariable("QUORVIX_TEST_SHOTS"); !dir.isEmpty()) {
                    const QString name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
                    AE->grab().save(dir + "/" + name + "-message.png");
                    Main->grab().save(dir + "/" + name + "-main.png");
                }
                static_cast<QMessageBox*>(AE)->accept();
            });
            static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
        });
        ToolButton(ATbl, btDel)->click();
        for (int i = 0; i < 500 && shown.isEmpty(); ++i)
            QTest::qWait(10);
        EXPECT_FALSE(shown.isEmpty()) << "no error was shown";
        return shown;
    }
    int UsedProduct() const { return Value("select first 1 PROD_ID from DEALPROD").AsInteger(); }
    int FreeProduct() const
    {
        return Value("select first 1 PROD_ID from PROD p where not exists "
                     "(select 1 from DEALPROD d where d.PROD_ID = p.PROD_ID)").AsInteger();
    }
};

// Deleting a product that deals use: the message names both objects and the field,
// in Russian, with the engine's text on the next line; the product stays.
TEST_F(DbFaultTest, DeletingAReferencedRecordNamesWhatRefersToIt)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int prod = UsedProduct();
    ASSERT_GT(prod, 0);
    TWinTbl& tbl = ProductsAt(prod);
    const int rows = tbl.Count();
    const QStringList lines = DeleteAnswered(tbl).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Нельзя удалить запись объекта \"Продукт\": на неё ссылаются записи объекта "
                                       "\"Продукт сделки\" (поле \"Продукт\")."));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("FOREIGN KEY"))) << lines[1].toStdString();
    EXPECT_EQ(Count("PROD where PROD_ID = " + QString::number(prod)), 1);
    EXPECT_EQ(tbl.Count(), rows);
    EXPECT_TRUE(Main->Inited());
}

// An I/O error from the engine while deleting: the program gives up the
// connection, closes its windows, says what happened and what to do, and is
// logged out; logging in again works and the row is still there.
TEST_F(DbFaultTest, IOErrorLogsOutWithAMessageAndLoginWorksAgain)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int prod = FreeProduct();
    ASSERT_GT(prod, 0);
    TWinTbl& tbl = ProductsAt(prod);
    DB->ibdb->FailStatementAt(1, {IscIOError, IscIOWriteErr});
    const QString shown = DeleteAnswered(tbl);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Ошибка ввода-вывода при записи или чтении файла базы данных")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Освободите место на диске, проверьте диск и войдите снова")));
    EXPECT_FALSE(Main->Inited());
    EXPECT_FALSE(DB->Connected());
    EXPECT_FALSE(Main->miData->menuAction()->isVisible());
    EXPECT_TRUE(Main->MdiArea->subWindowList().isEmpty());
    EXPECT_EQ(Main->StatusText(), QStringLiteral("Нет соединения с базой данных"));

    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(DB->Connected());
    EXPECT_EQ(Count("PROD where PROD_ID = " + QString::number(prod)), 1);
}

// The I/O error while a modal card saves: the card closes with everything else
// (no second try on the dead connection), and the new record is not stored.
TEST_F(DbFaultTest, IOErrorWhileACardSavesClosesTheCard)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int before = Count("PROD");
    DataItem(QStringLiteral("Продукты (Спр.)"))->trigger();
    TWinTbl& tbl = *DataWindow("PROD")->WinData->WinTbl;
    QPointer<QWidget> card;
    QString shown;
    OnModal(O("PROD")->Capt(), [&](QWidget* ACard) {
        card = ACard;
        auto* name = ByLabel<QLineEdit>(ACard, QStringLiteral("Наименование"));
        ASSERT_NE(name, nullptr);
        Type(name, QStringLiteral("Кирпич облицовочный"));
        DB->ibdb->FailStatementAt(1, {IscIOError, IscIOWriteErr});
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            shown = static_cast<QMessageBox*>(AE)->text();
            static_cast<QMessageBox*>(AE)->accept();
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    ToolButton(tbl, btAdd)->click();
    for (int i = 0; i < 500 && shown.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Ошибка ввода-вывода"))) << shown.toStdString();
    EXPECT_TRUE(card.isNull() || !card->isVisible()) << "the card stayed open";
    EXPECT_FALSE(Main->Inited());
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_EQ(Count("PROD"), before);
}

// The database file replaced under the running program: the next change is
// refused before it is written, and the program is logged out.
TEST_F(DbFaultTest, ReplacedDatabaseFileIsNotWrittenTo)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int prod = FreeProduct();
    TWinTbl& tbl = ProductsAt(prod);
    const QString old = Path + ".old";
    ASSERT_EQ(::rename(QFile::encodeName(Path).constData(), QFile::encodeName(old).constData()), 0);
    ASSERT_TRUE(QFile::copy(old, Path));
    const QString shown = DeleteAnswered(tbl);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Файл базы данных \"%1\" удалён или заменён другим файлом").arg(Path)))
        << shown.toStdString();
    EXPECT_FALSE(Main->Inited());
    // neither file lost the product
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_EQ(Count("PROD where PROD_ID = " + QString::number(prod)), 1);
    Main.reset();
    QFile::remove(Path);
    ASSERT_EQ(::rename(QFile::encodeName(old).constData(), QFile::encodeName(Path).constData()), 0);
    TDB db;
    db.Settings.Database = Path;
    db.Connect();
    EXPECT_EQ(SelectValue(db, "select count(*) from PROD where PROD_ID = " + QString::number(prod)).AsInteger(), 1);
    db.Disconnect();
}

// A real small disk under the main window: the work of a logged-in user fills it.
// The engine's failure logs the program out with the message; once space is
// freed, logging in again works and every committed unit of work is there.
TEST_F(DbFaultTest, FullDiskLogsOutAndLoginWorksOnceSpaceIsFree)
{
    const QString dir = TestDir() + "/uidisk";
    std::unique_ptr<TSmallDisk> disk = MountSmallDisk(dir);
    if (!disk)
        GTEST_SKIP() << "no tmpfs may be mounted here (" << std::strerror(errno) << "): the small disk is not tried";
    if (QFileInfo(Path).size() > 9 * 1024 * 1024)
        GTEST_SKIP() << "the demo database does not fit the small disk";
    ASSERT_TRUE(QFile::copy(Path, dir + "/base.fdb"));
    Path = dir + "/base.fdb";
    qputenv("QUORVIX_DATABASE", Path.toUtf8());
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int clients = Count("CLIENT");
    {
        QFile f(dir + "/filler");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (f.write(block) == block.size()) {
        }
        f.close();
        ASSERT_TRUE(f.resize(f.size() - 256 * 1024));
    }
    int committed = 0;
    for (int unit = 0; unit < 400 && DB->Connected(); ++unit) {
        const bool done = Guarded([&] {
            DB->InTransaction([&] {
                for (int i = 0; i < 200; ++i) {
                    DB->IBSQLC->SetSQL(QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY) values "
                                                      "(gen_id(CLIENT_ID, 1), '%1', '%2')")
                                           .arg(QString(90, QChar(u'К')), QString(45, QChar(u'г'))));
                    TCursorGuard guard(DB->IBSQLC.get());
                    DB->IBSQLC->ExecQuery();
                }
            });
        });
        committed += done ? 1 : 0;
    }
    ASSERT_FALSE(DB->Connected()) << "the disk never filled";
    QString shown;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        shown = static_cast<QMessageBox*>(AE)->text();
        static_cast<QMessageBox*>(AE)->accept();
    });
    for (int i = 0; i < 500 && shown.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("На диске с базой данных нет места"))) << shown.toStdString();
    EXPECT_FALSE(Main->Inited());
    EXPECT_TRUE(Main->MdiArea->subWindowList().isEmpty());

    ASSERT_TRUE(QFile::remove(dir + "/filler"));
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_EQ(Count("CLIENT"), clients + committed * 200);
    EXPECT_TRUE(Guarded([&] {
        DB->InTransaction([&] {
            DB->IBSQLC->SetSQL(QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (gen_id(CLIENT_ID, 1), 'после')"));
            TCursorGuard guard(DB->IBSQLC.get());
            DB->IBSQLC->ExecQuery();
        });
    }));
    EXPECT_EQ(Count("CLIENT"), clients + committed * 200 + 1);
}

// A database file that cannot be written is told at the start, in Russian; once
// the disk is writable the login works.
TEST_F(DbFaultTest, ReadOnlyDatabaseFileIsToldAtTheStart)
{
    const QString dir = TestDir() + "/rodisk";
    std::unique_ptr<TSmallDisk> disk = MountSmallDisk(dir);
    if (!disk)
        GTEST_SKIP() << "no tmpfs may be mounted here (" << std::strerror(errno) << "): the read-only disk is not tried";
    ASSERT_TRUE(QFile::copy(Path, dir + "/base.fdb"));
    Path = dir + "/base.fdb";
    qputenv("QUORVIX_DATABASE", Path.toUtf8());
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=12m"), 0);
    QString shown;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        shown = static_cast<QMessageBox*>(AE)->text();
        if (const QString shots = qEnvironmentVariable("QUORVIX_TEST_SHOTS"); !shots.isEmpty())
            AE->grab().save(shots + "/ReadOnlyAtStart-message.png");
        static_cast<QMessageBox*>(AE)->accept();
    });
    Start();
    for (int i = 0; i < 1000 && shown.isEmpty(); ++i)
        QTest::qWait(10);
    const QStringList lines = shown.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Файл базы данных доступен только для чтения"))) << shown.toStdString();
    EXPECT_EQ(lines.size(), 2) << "the engine's text on the next line";
    EXPECT_FALSE(Main->Inited());
    EXPECT_FALSE(DB->Connected());
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_REMOUNT, "size=12m"), 0);
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(DB->Connected());
}

// ---------------------------------------------------------------- stop signals

const char* const ChildDbVar = "QUORVIX_TEST_SIGNAL_DB";
const char* const ChildModeVar = "QUORVIX_TEST_SIGNAL_MODE";

// Run as a child process by the tests below: the main window logged in on the
// database given, a unit of work open with a product in it, "ready" on stdout;
// then the event loop runs ("loop") or the main thread is busy for good ("busy").
TEST(SignalChild, HoldUnitOfWork)
{
    const QString path = qEnvironmentVariable(ChildDbVar);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child process of StopSignal.*";
    InstallQuitOnStopSignals();
    InstallDataWindows();
    InstallCardFactory();
    qputenv("QUORVIX_DATABASE", path.toUtf8());
    TMainForm main;
    main.show();
    OnModal(QStringLiteral("Вход в систему"), [](QWidget* AW) {
        QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
        Type(pas, TestAdminPassword);
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    ASSERT_TRUE(WaitFor([&] { return main.Inited(); }, 20000));
    DB->StartTransaction();
    DB->IBSQLC->SetSQL(QStringLiteral("insert into PROD (PROD_ID, PROD_NAME) values (-77, 'незавершённое')"));
    DB->IBSQLC->ExecQuery();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (qEnvironmentVariable(ChildModeVar) == QLatin1String("busy"))
        for (;;)
            ::sleep(1);
    QEventLoop loop;
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(DB->InTransaction()) << "the unit of work was not rolled back";
}

class StopSignalTest : public ::testing::Test {
protected:
    void SetUp() override { Path = NewDemoDbPath(); }
    // Starts the child, waits for "ready", sends the signals; returns how it ended.
    QProcess* RunChild(const QString& AMode, const QList<int>& ASignals)
    {
        auto* p = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildDbVar, Path);
        env.insert(ChildModeVar, AMode);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SignalChild.HoldUnitOfWork"});
        EXPECT_TRUE(p->waitForStarted(10000));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ready") && p->state() == QProcess::Running && t.elapsed() < 120000) {
            p->waitForReadyRead(1000);
            out += p->readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains("ready")) << out.toStdString() << p->readAllStandardError().toStdString();
        for (int sig : ASignals) {
            ::kill(static_cast<pid_t>(p->processId()), sig);
            // a signal sent while the same one is still pending would merge with it
            p->waitForFinished(500);
        }
        EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
        return p;
    }
    // The database opens and holds nothing of the unit of work.
    void ExpectNoHalfUnit()
    {
        TDB db;
        db.Settings.Database = Path;
        db.Connect();
        EXPECT_EQ(SelectValue(db, "select count(*) from PROD where PROD_ID = -77").AsInteger(), 0);
        EXPECT_GT(SelectValue(db, "select count(*) from DEALPROD").AsInteger(), 0);
        db.Disconnect();
    }
    QString Path;
};

// Each stop signal ends the program as "Выход" does: the open unit of work rolled
// back, the connection closed, exit code 0.
TEST_F(StopSignalTest, FirstSignalEndsTheProgramInOrder)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::unique_ptr<QProcess> p(RunChild("loop", {sig}));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
        ExpectNoHalfUnit();
    }
}

// A program that cannot get to its event loop ends at once on a second signal;
// the engine discards the unit of work it left open.
TEST_F(StopSignalTest, SecondSignalEndsItAtOnce)
{
    std::unique_ptr<QProcess> p(RunChild("busy", {SIGTERM, SIGTERM}));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 128 + SIGTERM);
    ExpectNoHalfUnit();
}

// The program itself, stopped while it waits at the login card.
TEST_F(StopSignalTest, ProgramAtTheLoginCardEndsWithCodeZero)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVIX_DATABASE", Path);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationDirPath() + "/quorvix", {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // connected once the database file is among its open files
        QElapsedTimer t;
        t.start();
        bool held = false;
        while (!held && p.state() == QProcess::Running && t.elapsed() < 120000) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(p.processId()));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
                held = held || fd.symLinkTarget() == QFileInfo(Path).canonicalFilePath();
            if (!held)
                p.waitForFinished(100);
        }
        ASSERT_TRUE(held) << p.readAllStandardError().toStdString();
        p.waitForFinished(1000);   // the catalogue loads and the card comes up
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        ExpectNoHalfUnit();
    }
}

} // namespace
