#include "db/newdb.h"

#include "core/db.h"
#include "core/password.h"
#include "core/sessions.h"
#include "sysdesc/chartupgrade.h"
#include "db/demo.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/schemadesc.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Exec(TDB& ADB, const QString& AText)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(AText);
    q->ExecQuery();
}

void CreateDomains(TDB& ADB)
{
    Exec(ADB, QStringLiteral("create domain PK as integer"));
    Exec(ADB, QStringLiteral("create domain FK as integer"));
    Exec(ADB, QStringLiteral("create domain INTEG as integer"));
    Exec(ADB, QStringLiteral("create domain BOOL as smallint check (value is null or value in (0, 1))"));
    Exec(ADB, QStringLiteral("create domain NUM182 as numeric(18, 2)"));
    Exec(ADB, QStringLiteral("create domain NUM183 as numeric(18, 3)"));
    Exec(ADB, QStringLiteral("create domain NUM184 as numeric(18, 4)"));
    Exec(ADB, QStringLiteral("create domain DATEONLY as date"));
}

QString KeyOf(const schema::TTableDesc& ATable)
{
    return QString::fromLatin1(ATable.Name) + QStringLiteral("_ID");
}

void CreateTables(TDB& ADB)
{
    for (const schema::TTableDesc& t : schema::SystemTables()) {
        const QString table = QString::fromLatin1(t.Name);
        ADB.CreateTable(table, KeyOf(t));
        for (const schema::TColumnDesc& c : t.Columns) {
            if (c.Type == ftPK || (c.Flags & schema::cfVirt))
                continue;
            ADB.CreateField(table, QString::fromLatin1(c.Name), c.Flags & schema::cfNotNull,
                            c.Flags & schema::cfDef0, c.Type, c.Size);
        }
    }
}

// The catalogue reads child rows by their owner (fields of an object, nodes of a
// tree…): every reference column gets an index.
void CreateIndexes(TDB& ADB)
{
    for (const schema::TTableDesc& t : schema::SystemTables()) {
        const QString table = QString::fromLatin1(t.Name);
        for (const schema::TColumnDesc& c : t.Columns) {
            if (c.Type != ftFK || (c.Flags & schema::cfVirt))
                continue;
            const QString column = QString::fromLatin1(c.Name);
            const QString index = QStringLiteral("IX_%1_%2").arg(table, column);
            TDB::CheckName(index);
            Exec(ADB, QStringLiteral("create index %1 on %2 (%3)").arg(index, table, column));
        }
    }
}

void FillDictionaries(TDB& ADB)
{
    for (const schema::TDictDesc& d : schema::Dictionaries()) {
        const QString table = QString::fromLatin1(d.Table);
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringList{
            QStringLiteral("insert into %1 (%1_ID, %1_SID, %2)").arg(table, QString::fromLatin1(d.TextColumn)),
            QStringLiteral("values (:ID, :SID, :TEXT)")});
        for (const schema::TDictRowDesc& r : d.Rows) {
            q->ParamByName(QStringLiteral("ID")).SetAsInteger(r.Id);
            q->ParamByName(QStringLiteral("SID")).SetAsString(QString::fromUtf8(r.SId));
            q->ParamByName(QStringLiteral("TEXT")).SetAsString(QString::fromUtf8(r.Text));
            q->ExecQuery();
        }
        // the codes are written as given: the sequence continues after them
        Exec(ADB, QStringLiteral("alter sequence %1_ID restart with %2").arg(table).arg(d.Rows.size()));
    }
}

// The root group (code 1) and the first user, "velkor", in it.
void CreateFirstUser(TDB& ADB, const QString& APassword)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("insert into USRGRP (USRGRP_ID, USRGRP_NAME, USRGRP_LFT, USRGRP_RGT)"),
                          QStringLiteral("values (:ID, :NAME, 1, 2)")});
    q->ParamByName(QStringLiteral("ID")).SetAsInteger(ADB.GetGenId(QStringLiteral("USRGRP_ID")));
    q->ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Все пользователи"));
    q->ExecQuery();
    // the first user is the administrator, who gives the others their rights
    q->SetSQL(QStringList{QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID, USR_ADMIN)"),
                          QStringLiteral("values (:ID, :LOGIN, :PAS, :NAME, 1, 1)")});
    const int user = ADB.GetGenId(QStringLiteral("USR_ID"));
    q->ParamByName(QStringLiteral("ID")).SetAsInteger(user);
    q->ParamByName(QStringLiteral("LOGIN")).SetAsString(QStringLiteral("velkor"));
    q->ParamByName(QStringLiteral("PAS")).SetAsString(PasswordDigest(APassword));
    q->ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Администратор"));
    q->ExecQuery();
    // the administrator may do everything with the objects under access rules
    GrantAll(ADB, user);
}

} // namespace

void GrantAll(TDB& ADB, int AUserId)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(QStringList{
        QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE)"),
        QStringLiteral("select gen_id(UOA_ID, 1), :USR_ID, O.OBJ_ID, :ACC_ID, :ACC_ID, 1, 1"),
        QStringLiteral("from OBJ O"),
        QStringLiteral("where O.OBJ_META = 0"),
        QStringLiteral("and not exists (select 1 from UOA U where U.USR_ID = :USR_ID and U.OBJ_ID = O.OBJ_ID)")});
    q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(AUserId);
    q->ParamByName(QStringLiteral("ACC_ID")).SetValue(ADB.AccToCode(aFull));
    q->ExecQuery();
}

void CreateSystemSchema(TDB& ADB)
{
    // Tables must be committed before rows can go into them.
    ADB.InTransaction([&] {
        CreateDomains(ADB);
        CreateTables(ADB);
        CreateIndexes(ADB);
        CreateSessionTable(ADB);
        CreateChartTable(ADB);
    });
    ADB.InTransaction([&] { FillDictionaries(ADB); });
    ADB.CreateCatalogVersion();
}

namespace {

// A database reached through a Firebird server: host:path, host/port:path or a URL
// of the client's network protocols. Everything else is a file of this machine.
bool IsServerPath(const QString& APath)
{
    for (const char* prefix : {"inet://", "inet4://", "inet6://", "wnet://"})
        if (APath.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    if (APath.startsWith(QStringLiteral("\\\\")))
        return true;
    const qsizetype colon = APath.indexOf(u':');
    return colon > 0 && !APath.startsWith(u'/') && !APath.startsWith(u'.');
}

// Gives the finished file its name, never over a file that appeared there meanwhile.
void MoveIntoPlace(const QString& AFrom, const QString& ATo)
{
    const QByteArray from = QFile::encodeName(AFrom), to = QFile::encodeName(ATo);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // a file system without that kind of rename: a second link, then drop the first
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
    }
    if (rc == 0)
        return;
    if (errno == EEXIST)
        RaisePosFmt(QStringLiteral("Файл \"%s\" уже существует: новая база данных в нём не создаётся."), {ATo});
    RaisePosFmt(QStringLiteral("Не удалось переименовать файл \"%s\" в \"%s\": %s."),
                {AFrom, ATo, QString::fromLocal8Bit(std::strerror(errno))});
}

void CreateContent(TDB& ADB, const TNewDbOptions& AOptions)
{
    ADB.InTransaction([&] { Exec(ADB, QStringLiteral("create sequence ") + IncompleteMark); });
    CreateSystemSchema(ADB);
    CreateCatalogue(ADB);
    ADB.InTransaction([&] { CreateFirstUser(ADB, AOptions.AdminPassword); });
    if (AOptions.Demo)
        CreateDemo(ADB, AOptions.DemoPassword);
    // the last unit of work: from here on the database opens
    ADB.InTransaction([&] { Exec(ADB, QStringLiteral("drop sequence ") + IncompleteMark); });
}

} // namespace

QString NewDbTempPath(const QString& APath)
{
    return APath + QStringLiteral(".creating");
}

void CreateNewDatabase(TDB& ADB, const QString& APath, const TNewDbOptions& AOptions)
{
    if (QFileInfo::exists(APath))
        RaisePosFmt(QStringLiteral("Файл \"%s\" уже существует: новая база данных в нём не создаётся."), {APath});
    // no user gets a password she did not choose or was not told, nor another's
    if (AOptions.AdminPassword.isEmpty() || (AOptions.Demo && AOptions.DemoPassword.isEmpty()))
        RaisePos(QStringLiteral("CreateNewDatabase: Не задан пароль пользователя."));
    // A file is built under another name beside its final one and renamed when it
    // is whole, so the final name never holds half a database. A server's file
    // cannot be renamed from here: it carries the incomplete mark until its last unit.
    const bool local = !IsServerPath(APath);
    const QString building = local ? NewDbTempPath(APath) : APath;
    if (local && QFileInfo::exists(building))
        RaisePosFmt(QStringLiteral("Файл \"%s\" уже существует: в нём создаётся другая база данных, или её создание "
                                   "было прервано. Если база данных сейчас не создаётся, удалите этот файл."),
                    {building});
    ADB.Settings.Database = building;
    ADB.CreateDatabase();
    const std::function<void()> beforeCommit = ADB.BeforeCommit;
    ADB.BeforeCommit = [&] {
        if (beforeCommit)
            beforeCommit();
        if (AOptions.Check)
            AOptions.Check();
    };
    try {
        CreateContent(ADB, AOptions);
        ADB.Disconnect();
        ADB.BeforeCommit = beforeCommit;
        if (local) {
            if (AOptions.Check)
                AOptions.Check();
            MoveIntoPlace(building, APath);
        }
    } catch (...) {
        ADB.BeforeCommit = beforeCommit;
        if (ADB.Connected()) {
            try {
                ADB.ibdb->DropDatabase();
            } catch (...) {
            }
            try {
                ADB.Disconnect();
            } catch (...) {
            }
        }
        // what the engine could not drop (it may have been stopped) goes as a file
        if (local)
            QFile::remove(building);
        ADB.Settings.Database = APath;
        throw;
    }
    ADB.Settings.Database = APath;
    ADB.Connect();
}
