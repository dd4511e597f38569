#include "support/testdb.h"

#include "catalog/obj.h"
#include "core/dberror.h"
#include "core/sessions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Engine codes the forced statement failure carries, as the engine reports a failed write.
constexpr qint64 IscIOError = 335544344;      // isc_io_error
constexpr qint64 IscIOWriteErr = 335544737;   // isc_io_write_err

// What a change raises, after the caller has named its object as the callers do.
QString NamedFailure(const std::function<void()>& AWork, const TEngineErrorNames& ANames)
{
    return RaisedText([&] {
        try {
            AWork();
        } catch (...) {
            RaiseEngineError(ANames);
        }
    });
}

// One statement inside the unit of work that runs.
void ExecSQLInUnit(const QString& AText)
{
    DB->IBSQLC->SetSQL(AText);
    TCursorGuard guard(DB->IBSQLC.get());
    DB->IBSQLC->ExecQuery();
}

EIBError EngineFailure(const std::function<void()>& AWork)
{
    try {
        AWork();
    } catch (const EIBError& e) {
        return e;
    }
    return EIBError(QString(), {});
}

class EngineErrorTest : public DemoTest {
protected:
    QString FldCapt(const char* ATable, const char* AField)
    {
        return Db->ObjList->GetObjByTable(ATable)->GetFldByField(AField)->Capt();
    }
    void Exec(const QString& AText)
    {
        Db->InTransaction([&] { ExecSQLInUnit(AText); });
    }
};

// Each class of engine failure is told in Russian, with the catalogue's names of
// what the engine names, and the engine's own text on the next line.
TEST_F(EngineErrorTest, EachClassIsToldInRussianWithTheCataloguesNames)
{
    const int client = SelectValue(*Db, "select first 1 CLIENT_ID from DEAL").AsInteger();
    struct Case {
        const char* sql;
        TEngineErrorKind kind;
        TEngineErrorNames names;
        QString want;
    };
    const QString id = FldCapt("CLIENT", "CLIENT_ID");
    const std::initializer_list<Case> cases = {
        {"delete from CLIENT where CLIENT_ID = %1", TEngineErrorKind::eekForeignKey, {QStringLiteral("Клиент")},
         QStringLiteral("Нельзя удалить запись объекта \"Клиент\": на неё ссылаются записи объекта \"Сделка\" "
                        "(поле \"Клиент\").")},
        // without the caller's names the catalogue still names both sides
        {"delete from CLIENT where CLIENT_ID = %1", TEngineErrorKind::eekForeignKey, {},
         QStringLiteral("Нельзя удалить запись объекта \"Клиент\": на неё ссылаются записи объекта \"Сделка\" "
                        "(поле \"Клиент\").")},
        {"update DEAL set CLIENT_ID = -5 where CLIENT_ID = %1", TEngineErrorKind::eekForeignKey, {QStringLiteral("Сделка")},
         QStringLiteral("Запись объекта \"Сделка\" ссылается на запись объекта \"Клиент\", которой нет (поле \"Клиент\"): "
                        "возможно, её удалил другой пользователь.")},
        {"insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (%1, 'x')", TEngineErrorKind::eekUniqueKey, {},
         QStringLiteral("В объекте \"Клиент\" уже есть запись с таким значением поля \"%1\".").arg(id)},
        {"update CLIENT set CLIENT_INN = '12345678901234567890' where CLIENT_ID = %1", TEngineErrorKind::eekTruncation,
         {QStringLiteral("Клиент"), QStringLiteral("ИНН"), 12},
         QStringLiteral("Текст поля \"ИНН\" объекта \"Клиент\" длиннее допустимого: не больше 12 символов.")},
        {"update CLIENT set CLIENT_INN = '12345678901234567890' where CLIENT_ID = %1", TEngineErrorKind::eekTruncation, {},
         QStringLiteral("Текст длиннее, чем вмещает поле: не больше 12 символов.")},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromLatin1(c.sql).arg(client);
        const EIBError e = EngineFailure([&] { Exec(sql); });
        EXPECT_EQ(EngineErrorKind(e), c.kind) << c.sql << ": " << e.Message().toStdString();
        EXPECT_FALSE(IsFatalEngineError(e)) << c.sql;
        const QString text = NamedFailure([&] { Exec(sql); }, c.names);
        EXPECT_EQ(text, c.want + QStringLiteral("\r\n") + e.Message()) << c.sql;
        EXPECT_TRUE(Db->Connected());
    }
    // nothing of the failed changes stayed
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from CLIENT where CLIENT_ID = %1 and CLIENT_INN is not null "
                                              "and char_length(CLIENT_INN) > 12").arg(client)).AsInteger(), 0);
}

// A column added twice (the link card's typed name, say) is named by its object.
TEST_F(EngineErrorTest, ColumnAddedTwiceIsNamedByItsObject)
{
    const QString text = RaisedText([&] {
        Db->InTransaction([&] { Db->CreateField("CLIENT", "CLIENT_CITY", false, false, ftFK, 0); });
    });
    EXPECT_TRUE(text.startsWith(QStringLiteral("В объекте \"Клиент\" уже есть поле \"CLIENT_CITY\".\r\n"))) << text.toStdString();
    EXPECT_TRUE(Db->Connected());
    EXPECT_EQ(SelectValue(*Db, "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'CLIENT' "
                               "and RDB$FIELD_NAME = 'CLIENT_CITY'").AsInteger(), 1);
}

// A login longer than its column is no user: the login card's answer, not an engine error.
TEST_F(DbTest, OverlongLoginIsNoUser)
{
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    EXPECT_FALSE(Db->Login(Variant(QString(200, QChar(u'в'))), Variant(TestAdminPassword)));
    EXPECT_EQ(Db->CurrentUserId, 0);
    EXPECT_TRUE(Db->Connected());
    EXPECT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
}

// A row another attachment holds is a lock conflict, named by the caller's object.
TEST_F(EngineErrorTest, RowHeldByAnotherTransactionIsALockConflict)
{
    const int client = SelectValue(*Db, "select first 1 CLIENT_ID from CLIENT").AsInteger();
    TIBDatabase other;
    other.DatabaseName = Path;
    other.Params = Db->ibdb->Params;
    other.Open();
    TIBTransaction tr(&other);
    tr.Params = {"nowait", "read_committed", "rec_version"};
    tr.StartTransaction();
    TIBSQL q(&other, &tr);
    q.SetSQL(QStringLiteral("update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = %1").arg(client));
    q.ExecQuery();
    const QString sql = QStringLiteral("update CLIENT set CLIENT_CITY = 'Омск' where CLIENT_ID = %1").arg(client);
    const EIBError e = EngineFailure([&] { Exec(sql); });
    EXPECT_EQ(EngineErrorKind(e), TEngineErrorKind::eekLockConflict) << e.Message().toStdString();
    EXPECT_EQ(NamedFailure([&] { Exec(sql); }, {QStringLiteral("Клиент")}),
              QStringLiteral("Запись объекта \"Клиент\" изменяет или уже изменил другой пользователь. "
                             "Обновите данные и повторите действие.\r\n")
                  + e.Message());
    tr.Rollback();
    other.Close();
}

// The lock conflict's message names what is known: the object, the record's own
// text and the user holding it; without the holder it stays the general one.
TEST_F(EngineErrorTest, LockConflictNamesWhatIsKnown)
{
    const int client = SelectValue(*Db, "select first 1 CLIENT_ID from CLIENT").AsInteger();
    auto other = OtherWorkstation(*Db);
    other->StartTransaction();
    auto q = other->CreateIBSQLC();
    q->SetSQL(QStringLiteral("update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = %1").arg(client));
    q->ExecQuery();
    const EIBError e = EngineFailure(
        [&] { Exec(QStringLiteral("update CLIENT set CLIENT_CITY = 'Омск' where CLIENT_ID = %1").arg(client)); });
    ASSERT_EQ(EngineErrorKind(e), TEngineErrorKind::eekLockConflict) << e.Message().toStdString();
    EXPECT_GT(ConflictTransaction(e), 0);
    EXPECT_EQ(TransactionUser(*Db, ConflictTransaction(e)), QString()) << "no session recorded there";
    struct Case {
        TEngineErrorNames names;
        QString want;
    };
    auto names = [](const char* AObj, const char* ARec, const char* AUser) {
        TEngineErrorNames n{QString::fromUtf8(AObj)};
        n.Rec = QString::fromUtf8(ARec);
        n.User = QString::fromUtf8(AUser);
        return n;
    };
    const Case cases[] = {
        {names("", "", ""),
         QStringLiteral("Запись изменяет или уже изменил другой пользователь. Обновите данные и повторите действие.")},
        {names("Клиент", "Альфа", ""),
         QStringLiteral("Запись \"Альфа\" объекта \"Клиент\" изменяет или уже изменил другой пользователь. "
                        "Обновите данные и повторите действие.")},
        {names("Клиент", "", "Ильяна (ilyana)"),
         QStringLiteral("Запись объекта \"Клиент\" сейчас изменяет другой пользователь: Ильяна (ilyana). "
                        "Повторите действие немного позже.")},
        {names("Клиент", "Альфа", "Ильяна (ilyana)"),
         QStringLiteral("Запись \"Альфа\" объекта \"Клиент\" сейчас изменяет другой пользователь: Ильяна (ilyana). "
                        "Повторите действие немного позже.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineErrorMessage(e, c.names), c.want);

    other->RollbackTransaction();
    EXPECT_EQ(TransactionUser(*Db, ConflictTransaction(e)), QString()) << "its unit of work is over";

    // once the holder has logged in, her session names her
    ASSERT_TRUE(other->Login(Variant("velkor"), Variant(TestAdminPassword)));
    StartSession(*other);
    other->StartTransaction();
    q->ExecQuery();
    const EIBError held = EngineFailure(
        [&] { Exec(QStringLiteral("update CLIENT set CLIENT_CITY = 'Омск' where CLIENT_ID = %1").arg(client)); });
    const QString velkor = SelectValue(*Db, "select USR_NAME from USR where USR_LOGIN = 'velkor'").AsString();
    EXPECT_EQ(TransactionUser(*Db, ConflictTransaction(held)), velkor + QStringLiteral(" (velkor)"));
    EXPECT_EQ(TransactionUser(*Db, 0), QString());
    other->RollbackTransaction();
}

// An I/O error inside a unit of work gives up the connection: nothing of the unit
// stays, no later unit runs on it, and it can be opened again.
TEST_F(EngineErrorTest, IOErrorInAUnitOfWorkGivesUpTheConnection)
{
    const int before = SelectValue(*Db, "select count(*) from CLIENT").AsInteger();
    QStringList reasons;
    Db->OnAbandon = [&](const QString& AReason) { reasons << AReason; };
    Db->ibdb->FailStatementAt(2, {IscIOError, IscIOWriteErr});
    std::exception_ptr raised;
    try {
        Db->InTransaction([&] {
            ExecSQLInUnit("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (-1, 'first')");
            ExecSQLInUnit("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (-2, 'second')");
        });
    } catch (...) {
        raised = std::current_exception();
    }
    ASSERT_TRUE(raised);
    EXPECT_TRUE(IsDbUnusable(raised));
    const QString text = ExceptionText(raised);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка ввода-вывода при записи или чтении файла базы данных"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Освободите место на диске, проверьте диск и войдите снова")));
    EXPECT_FALSE(Db->Connected());
    EXPECT_FALSE(Db->ibdb->Connected());
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("Ошибка ввода-вывода")));
    // the connection takes no more work
    EXPECT_FALSE(RaisedText([&] { Db->InTransaction([] {}); }).isEmpty());
    // logging in again works, and the first insert of the unit is not there
    Db->OnAbandon = nullptr;
    Db->Clear();
    Db->Connect();
    Db->Load();
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT").AsInteger(), before);
    Exec("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (-3, 'after')");
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT").AsInteger(), before + 1);
}

// The same when the caller has wrapped the engine's failure in its own message.
TEST_F(EngineErrorTest, IOErrorWrappedByTheCallerGivesUpTheConnectionAsWell)
{
    Db->ibdb->FailStatementAt(1, {IscIOError, IscIOWriteErr});
    std::exception_ptr raised;
    try {
        Db->InTransaction([&] {
            try {
                ExecSQLInUnit("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (-1, 'first')");
            } catch (...) {
                RaisePos(QStringLiteral("Запись не сохранена."));
            }
        });
    } catch (...) {
        raised = std::current_exception();
    }
    ASSERT_TRUE(raised);
    EXPECT_TRUE(IsDbUnusable(raised));
    EXPECT_TRUE(ExceptionText(raised).startsWith(QStringLiteral("Ошибка ввода-вывода"))) << ExceptionText(raised).toStdString();
    EXPECT_FALSE(Db->Connected());
}

// The path of the database names another file (replaced), or none (removed): the
// unit of work is refused before it starts, and nothing goes to the orphaned file.
TEST_F(EngineErrorTest, ReplacedOrRemovedFileIsRefusedBeforeTheUnitOfWork)
{
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "removed");
        const QString aside = Path + ".aside";
        QFile::remove(aside);
        ASSERT_TRUE(QFile::copy(Path, aside));
        const int before = SelectValue(*Db, "select count(*) from CLIENT").AsInteger();
        // the file that was opened goes away from its name; a copy of it (or nothing) takes the name
        ASSERT_EQ(::rename(QFile::encodeName(Path).constData(), QFile::encodeName(Path + ".old").constData()), 0);
        if (replace) {
            ASSERT_TRUE(QFile::copy(aside, Path));
        }
        bool ran = false;
        const QString text = RaisedText([&] {
            Db->InTransaction([&] {
                ran = true;
                ExecSQLInUnit("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (-7, 'lost')");
            });
        });
        EXPECT_FALSE(ran);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Файл базы данных \"%1\" удалён или заменён другим файлом").arg(Path)))
            << text.toStdString();
        EXPECT_FALSE(Db->Connected());
        // back to the original file, untouched by the refused unit
        if (!replace) {
            ASSERT_TRUE(QFile::copy(aside, Path));
        }
        Db->Clear();
        Db->Connect();
        Db->Load();
        EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT").AsInteger(), before);
        Db->Disconnect();
        QFile::remove(Path);
        ASSERT_EQ(::rename(QFile::encodeName(Path + ".old").constData(), QFile::encodeName(Path).constData()), 0);
        Db->Connect();
        EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT where CLIENT_ID = -7").AsInteger(), 0);
        QFile::remove(aside);
    }
}

// A real small file system: the database grows until the disk is full. The
// failure gives up the connection (no "success" afterwards), and once space is
// freed the database opens, is whole, and takes work again.
class SmallDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = TestDir() + "/smalldisk";
        QDir().mkpath(Dir);
        if (::mount("tmpfs", QFile::encodeName(Dir).constData(), "tmpfs", 0, "size=12m") != 0)
            GTEST_SKIP() << "no tmpfs may be mounted here (" << std::strerror(errno) << "): the small disk is not tried";
        Mounted = true;
    }
    void TearDown() override
    {
        DB = nullptr;
        Db.reset();
        if (Mounted)
            ::umount2(QFile::encodeName(Dir).constData(), MNT_DETACH);
    }
    void Open()
    {
        Db = std::make_unique<TDB>();
        Db->Settings.Database = Dir + "/base.fdb";
        InstallCatalog(*Db);
        Db->Connect();
        DB = Db.get();
        Db->Load();
    }
    // Fills the disk but for AFree bytes.
    void Fill(qint64 AFree)
    {
        QFile f(Dir + "/filler");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (f.write(block) == block.size()) {
        }
        f.close();
        ASSERT_TRUE(f.resize(f.size() - AFree));
    }
    QString Dir;
    bool Mounted = false;
    std::unique_ptr<TDB> Db;
};

TEST_F(SmallDiskTest, FullDiskGivesUpTheConnectionAndTheDatabaseStaysWhole)
{
    const QString demo = NewDemoDbPath();
    if (QFileInfo(demo).size() > 9 * 1024 * 1024)
        GTEST_SKIP() << "the demo database does not fit the small disk";
    ASSERT_TRUE(QFile::copy(demo, Dir + "/base.fdb"));
    Open();
    const int clients = SelectValue(*Db, "select count(*) from CLIENT").AsInteger();
    Fill(256 * 1024);
    // each unit adds a few hundred rows of long texts, as a user's work would, until the disk is full
    std::exception_ptr failure;
    int committed = 0;
    for (int unit = 0; unit < 400 && !failure; ++unit) {
        try {
            Db->InTransaction([&] {
                for (int i = 0; i < 200; ++i)
                    ExecSQLInUnit(QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY) values "
                                                 "(gen_id(CLIENT_ID, 1), '%1', '%2')")
                                      .arg(QString(90, QChar(u'А' + unit % 30)), QString(45, QChar(u'б'))));
            });
            ++committed;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ASSERT_TRUE(failure) << "the disk never filled";
    EXPECT_TRUE(IsDbUnusable(failure)) << ExceptionText(failure).toStdString();
    EXPECT_TRUE(ExceptionText(failure).startsWith(QStringLiteral("На диске с базой данных нет места")))
        << ExceptionText(failure).toStdString();
    EXPECT_GT(committed, 0) << "the disk was full before any work";
    EXPECT_FALSE(Db->Connected());
    // nothing more is taken on that connection, not even after the space is back
    ASSERT_TRUE(QFile::remove(Dir + "/filler"));
    EXPECT_FALSE(RaisedText([&] { Db->InTransaction([] {}); }).isEmpty());
    DB = nullptr;
    Db.reset();
    // logging in again works: the database is whole, with every committed unit in it
    Open();
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT").AsInteger(), clients + committed * 200);
    ExpectEveryTableDescribed(*Db);
    Db->InTransaction([&] {
        ExecSQLInUnit("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (gen_id(CLIENT_ID, 1), 'после')");
    });
    Db->Disconnect();
    Open();
    EXPECT_EQ(SelectValue(*Db, "select count(*) from CLIENT").AsInteger(), clients + committed * 200 + 1);
}

// A database file on a disk that cannot be written is refused at the start with a
// Russian message, and opens once the disk is writable again.
TEST_F(SmallDiskTest, ReadOnlyDatabaseFileIsToldAtTheStart)
{
    ASSERT_TRUE(QFile::copy(NewTestDbPath(), Dir + "/base.fdb"));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(Dir).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=12m"), 0)
        << std::strerror(errno);
    std::exception_ptr failure;
    try {
        Open();
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "a read-only database opened for work";
    EIBError e(QString(), {});
    ASSERT_TRUE(FindEngineError(failure, e)) << ExceptionText(failure).toStdString();
    EXPECT_EQ(EngineErrorKind(e), TEngineErrorKind::eekReadOnly) << e.Message().toStdString();
    EXPECT_TRUE(EngineErrorMessage(e).startsWith(QStringLiteral("Файл базы данных доступен только для чтения")));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(Dir).constData(), "tmpfs", MS_REMOUNT, "size=12m"), 0);
    Open();
    EXPECT_TRUE(Db->Connected());
}

} // namespace
