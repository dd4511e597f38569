/*
 * Records in a session table which application user logged in on each database attachment, and
 * lists the attachments alive now by joining the engine's monitoring table with that table.
 * StartSession writes the row of the own attachment and prunes rows whose attachment is gone, and
 * EndSession deletes the own row. Both swallow database errors so that a login or logout never
 * fails for them. WorkingNow reads the monitoring table in a fresh transaction of its own, and
 * CheckWorkingAlone drops the own attachment from that list and raises the text WorkingNowText
 * makes of the rest.
 */
#include "core/sessions.h"

#include "core/db.h"

#include <QSysInfo>

namespace {

// Only the first 19 characters, date and time to the second, are parsed, and the fraction is
// dropped. Text that does not match gives an invalid QDateTime, which SessionEntryText then leaves
// out.
QDateTime ParseTimestamp(const QString& AText)
{
    // the engine's text of a timestamp: 2026-12-14 10:15:00.0000
    return QDateTime::fromString(AText.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString SessionEntryText(const TWorkSession& AS)
{
    QString text;
    // UsrId 0 stands for an attachment without a session row, or one whose user no longer exists
    // (see WorkingNow); the client's process name is then the only hint of who it is.
    if (AS.UsrId != 0)
        text = Format(QStringLiteral("%s (%s)"), {AS.Name, AS.Login});
    else if (!AS.Process.isEmpty())
        text = Format(QStringLiteral("подключение без входа в программу (%s)"), {AS.Process});
    else
        text = QStringLiteral("подключение без входа в программу");
    // Host and start time are each appended only when known, so an entry may be as short as its
    // first part.
    if (!AS.Host.isEmpty())
        text += Format(QStringLiteral(", компьютер \"%s\""), {AS.Host});
    if (AS.Since.isValid())
        text += QStringLiteral(", с ") + AS.Since.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return text;
}

} // namespace

bool HasSessionTable(TDB& ADB)
{
    return ADB.TableExists(SessionTable);
}

// SESS_ATT, the attachment id, is the primary key, so there is at most one row per attachment. The
// host column's 255 characters match the left(255) in StartSession.
void CreateSessionTable(TDB& ADB)
{
    ADB.ExecDDL({QStringLiteral("create table QUORVIX$SESSION ("),
                 QStringLiteral("  SESS_ATT bigint not null primary key,"),
                 QStringLiteral("  USR_ID integer not null,"),
                 QStringLiteral("  SESS_SINCE timestamp not null,"),
                 QStringLiteral("  SESS_HOST varchar(255) character set UTF8)")});
}

void StartSession(TDB& ADB)
{
    // Without a logged-in user (id 0) or without the table there is nothing to record.
    if (ADB.CurrentUserId == 0 || !HasSessionTable(ADB))
        return;
    try {
        ADB.InTransaction([&] {
            auto q = ADB.CreateIBSQLC();
            // The matching clause makes a second call on the same attachment update its row
            // instead of failing on the primary key.
            q->SetSQL(QStringList{
                QStringLiteral("update or insert into QUORVIX$SESSION (SESS_ATT, USR_ID, SESS_SINCE, SESS_HOST)"),
                QStringLiteral("values (CURRENT_CONNECTION, :USR_ID, CURRENT_TIMESTAMP, :SESS_HOST)"),
                QStringLiteral("matching (SESS_ATT)")});
            q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
            q->ParamByName(QStringLiteral("SESS_HOST")).SetAsString(QSysInfo::machineHostName().left(255));
            q->ExecQuery();
            q->Close();
            // Only a user who sees every attachment may judge which are gone.
            q->SetSQL(QStringList{
                QStringLiteral("delete from QUORVIX$SESSION S"),
                QStringLiteral("where not exists (select 1 from MON$ATTACHMENTS A where A.MON$ATTACHMENT_ID = S.SESS_ATT)"),
                QStringLiteral("  and (CURRENT_USER = 'SYSDBA' or CURRENT_ROLE = 'RDB$ADMIN'"),
                QStringLiteral("       or CURRENT_USER = (select trim(RDB$OWNER_NAME) from RDB$RELATIONS"),
                QStringLiteral("                          where RDB$RELATION_NAME = 'RDB$DATABASE'))")});
            // Only a lock conflict is absorbed here; the upsert above is then committed with the
            // rest of the transaction.
            try {
                q->ExecQuery();
            } catch (const EIBError& e) {
                // another login removes the same rows right now; the engine undid
                // this statement alone, the own row stays
                if (EngineErrorKind(e) != TEngineErrorKind::eekLockConflict)
                    throw;
            }
            q->Close();
        });
    } catch (const EIBError&) {
        // the database does not take the row (read-only, no rights): the user
        // works, unnamed in the list of who works
    }
}

void EndSession(TDB& ADB)
{
    // Returns while disconnected or while ADB has a transaction open; the row then stays until the
    // next login prunes it.
    if (!ADB.Connected() || ADB.InTransaction())
        return;
    try {
        if (!HasSessionTable(ADB))
            return;
        ADB.InTransaction([&] {
            auto q = ADB.CreateIBSQLC();
            q->SetSQL(QStringLiteral("delete from QUORVIX$SESSION where SESS_ATT = CURRENT_CONNECTION"));
            q->ExecQuery();
            q->Close();
        });
    } catch (...) {
        // called on the way out (a logout, the program closing): nothing may stop
        // it; the row of an attachment that is gone is removed at the next login
    }
}

std::vector<TWorkSession> WorkingNow(TDB& ADB)
{
    const bool sessions = HasSessionTable(ADB);
    // The engine keeps one picture of the monitoring tables per transaction:
    // a fresh transaction sees who works now.
    TIBTransaction tra(ADB.ibdb.get());
    // A read-only, read-committed transaction started just for this query, so the caller's
    // transaction and its snapshot of the monitoring tables are not used.
    tra.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    std::vector<TWorkSession> list;
    tra.StartTransaction();
    try {
        TIBSQL q(ADB.ibdb.get(), &tra);
        // Both branches below give the same eight columns: id as text, own flag, user id, login,
        // name, start time as text, host, process. The reading loop therefore does not depend on
        // whether the table exists.
        QStringList sql{
            QStringLiteral("select cast(A.MON$ATTACHMENT_ID as varchar(20)),"),
            QStringLiteral("  iif(A.MON$ATTACHMENT_ID = CURRENT_CONNECTION, 1, 0),")};
        // A session row's start time and host are preferred; the attachment's own timestamp and
        // remote host or address fill in when the row is missing.
        if (sessions)
            sql << QStringLiteral("  coalesce(S.USR_ID, 0), U.USR_LOGIN, U.USR_NAME,")
                << QStringLiteral("  cast(coalesce(S.SESS_SINCE, A.MON$TIMESTAMP) as varchar(30)),")
                << QStringLiteral("  coalesce(S.SESS_HOST, A.MON$REMOTE_HOST, A.MON$REMOTE_ADDRESS),");
        else
            sql << QStringLiteral("  0, cast(null as varchar(1)), cast(null as varchar(1)),")
                << QStringLiteral("  cast(A.MON$TIMESTAMP as varchar(30)),")
                << QStringLiteral("  coalesce(A.MON$REMOTE_HOST, A.MON$REMOTE_ADDRESS),");
        sql << QStringLiteral("  A.MON$REMOTE_PROCESS")
            << QStringLiteral("from MON$ATTACHMENTS A");
        if (sessions)
            sql << QStringLiteral("left join QUORVIX$SESSION S on S.SESS_ATT = A.MON$ATTACHMENT_ID")
                << QStringLiteral("left join USR U on U.USR_ID = S.USR_ID");
        // A system flag of 0 leaves out the engine's own attachments.
        sql << QStringLiteral("where A.MON$SYSTEM_FLAG = 0")
            << QStringLiteral("order by 6, A.MON$ATTACHMENT_ID");
        q.SetSQL(sql);
        TCursorGuard guard(&q);
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            TWorkSession s;
            // The id comes as text and is converted to qint64 here.
            s.Attachment = q.Fields(0).AsString().toLongLong();
            if (TIBDatabase::IsHelperAttachment(s.Attachment))
                continue;
            s.Own = q.Fields(1).AsInteger() != 0;
            s.UsrId = q.Fields(2).AsInteger();
            s.Login = q.Fields(3).AsString().trimmed();
            s.Name = q.Fields(4).AsString().trimmed();
            s.Since = ParseTimestamp(q.Fields(5).AsString());
            s.Host = q.Fields(6).AsString().trimmed();
            s.Process = q.Fields(7).AsString().trimmed();
            // a user deleted since her login is no user any more
            if (s.UsrId != 0 && s.Login.isEmpty() && s.Name.isEmpty())
                s.UsrId = 0;
            list.push_back(std::move(s));
        }
    } catch (...) {
        // A failure of the rollback is swallowed, so the error rethrown is always the one from the
        // query.
        try {
            tra.Rollback();
        } catch (...) {
        }
        throw;
    }
    tra.Commit();
    return list;
}

QString WorkingNowText(const std::vector<TWorkSession>& AOthers)
{
    QStringList entries;
    for (const TWorkSession& s : AOthers)
        entries << SessionEntryText(s);
    // Two entries "A (a)" and "B (b)" give "Сейчас работают: A (a); B (b)."; an empty list gives
    // the prefix followed directly by the period.
    return QStringLiteral("Сейчас работают: ") + entries.join(QStringLiteral("; ")) + u'.';
}

void CheckWorkingAlone(TDB& ADB)
{
    std::vector<TWorkSession> others;
    // Only the own attachment is dropped; every other attachment, including one without a session
    // row, counts as someone else working.
    for (TWorkSession& s : WorkingNow(ADB))
        if (!s.Own)
            others.push_back(std::move(s));
    if (others.empty())
        return;
    RaisePos(WorkingNowText(others) + QStringLiteral("\r\n") +
             QStringLiteral("Схему базы данных (объекты, поля, связи) можно изменять, только когда с базой данных "
                            "больше никто не работает."));
}
