#pragma once

#include <QString>

class TDB;

struct TNewDbOptions {
    bool Demo = false;          // add the demo company
    QString AdminPassword;      // password of the first user
    QString DemoPassword;       // password of the demo's second user; empty: the first user's
};

// Creates a new database file at APath with every system table, its
// dictionaries and catalogue, the first user and, when asked, the demo
// company, and leaves ADB connected to it. Refuses a path
// that already exists; on any failure removes what it made and throws.
void CreateNewDatabase(TDB& ADB, const QString& APath, const TNewDbOptions& AOptions);

// The part that only builds the schema and fills the dictionaries, on a database
// that ADB has just created.
void CreateSystemSchema(TDB& ADB);

// Full rights, with adding and tree editing, on every object under access rules
// that the user has no access record for yet.
void GrantAll(TDB& ADB, int AUserId);
