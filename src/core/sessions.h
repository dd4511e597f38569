#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

class TDB;

// Each copy of the program records in QUORVIX$SESSION who logged in on its
// attachment, from which computer and since when; the engine's monitoring
// tables tell which attachments are alive. Rows of attachments that are gone
// mean nothing and are removed at the next login.
inline const QString SessionTable = QStringLiteral("QUORVIX$SESSION");

// One attachment of the database that works now. An attachment without a
// session row (isql, a tool, a copy of the program before its login) has UsrId 0.
struct TWorkSession {
    qint64 Attachment = 0;
    int UsrId = 0;
    QString Login, Name;
    QDateTime Since;
    QString Host;
    QString Process;    // the client's program, as the engine knows it; may be empty
    bool Own = false;   // the attachment of the connection asked
};

// Whether the database has the sessions table.
bool HasSessionTable(TDB& ADB);
// Creates the table, inside the caller's unit of work.
void CreateSessionTable(TDB& ADB);

// Records the logged-in user of ADB for its attachment, in a unit of work of
// its own, and removes the rows of attachments that are gone. A database that
// cannot take the row (read-only, no rights to the table, no such table) only
// goes without it: the login does not fail for that.
void StartSession(TDB& ADB);
// Removes the row of ADB's attachment. Never raises: what fails is left for the
// next login's clean-up.
void EndSession(TDB& ADB);

// The user attachments of the database now (the monitoring tables read in a
// transaction of their own), oldest first, with their session rows. The helper
// attachments of this process (background selects) are not listed. A database
// user other than SYSDBA, the owner or RDB$ADMIN sees only attachments of her own.
std::vector<TWorkSession> WorkingNow(TDB& ADB);

// «Сейчас работают: …» with one entry per session.
QString WorkingNowText(const std::vector<TWorkSession>& AOthers);

// Raises «Сейчас работают: …» when other attachments than ADB's own work with the database.
void CheckWorkingAlone(TDB& ADB);
