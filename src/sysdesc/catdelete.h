#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <map>

class TDB;

// The system tables carry no foreign keys of their own: the rules of their
// references live in their description (a link's delete rule). Deleting
// catalogue rows therefore follows the description here: what refers to a
// deleted row by a Cascade link goes with it, deepest first; a NoAction
// reference from a row that stays refuses the deletion. Every operation runs
// inside the caller's unit of work.
class TCatalogueDeleter {
public:
    explicit TCatalogueDeleter(TDB& ADB) : FDB(ADB) {}

    // Deletes the rows AIds of the system table ATable with what goes with them.
    void Delete(const QString& ATable, const QList<int>& AIds);
    // The same, but the rows themselves are left to the caller (who deletes
    // them before Check).
    void DeleteDependents(const QString& ATable, const QList<int>& AIds);
    // Refuses, naming the tables, when a row that stays refers to one that went.
    void Check();

private:
    void DeleteRows(const QString& ATable, const QList<int>& AIds, bool ARows);

    TDB& FDB;
    std::map<QString, QSet<int>> FDeleted;   // table → keys gone
};

// Removes the grid columns and card controls that show the field AFldId, each
// with the nodes under it (the columns reached through that reference), and
// closes the gaps so that every tree stays numbered 1 … 2N.
void DeleteFldLayoutNodes(TDB& ADB, int AFldId);
