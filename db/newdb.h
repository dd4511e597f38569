#pragma once

#include <QString>

#include <functional>

class TDB;

struct TNewDbOptions {
    bool Demo = false;          // add the demo company
    QString AdminPassword;      // password of the first user
    QString DemoPassword;       // password of the demo's second user; needed with Demo
    // Called before each commit of the creation and once more before the new file
    // takes its name; what it raises stops the creation (an interrupted program).
    std::function<void()> Check;
};

// Creates a new database at APath with every system table, its dictionaries
// and catalogue, the first user and, when asked, the demo company, and leaves
// ADB connected to it. Refuses a path that already exists. A file of this
// machine is built as NewDbTempPath(APath) and renamed to APath only when it is
// whole; a database on a server (host:path) keeps IncompleteMark until its last
// unit of work. On any failure removes what it made and throws.
void CreateNewDatabase(TDB& ADB, const QString& APath, const TNewDbOptions& AOptions);

// The name under which a file of this machine is built; creation refuses to
// start while it exists.
QString NewDbTempPath(const QString& APath);

// The part that only builds the schema and fills the dictionaries, on a database
// that ADB has just created.
void CreateSystemSchema(TDB& ADB);

// Full rights, with adding and tree editing, on every object under access rules
// that the user has no access record for yet.
void GrantAll(TDB& ADB, int AUserId);
