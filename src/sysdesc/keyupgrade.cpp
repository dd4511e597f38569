#include "sysdesc/keyupgrade.h"

#include "core/db.h"

#include <utility>
#include <vector>

void UpgradeKeyDescIndexes(TDB& ADB)
{
    // the tables of the catalogue's objects whose single-column primary key has
    // no single-column descending index beside it
    std::vector<std::pair<QString, QString>> missing;
    {
        auto q = ADB.CreateIBSQLS();
        q->SetSQL(QStringList{
            QStringLiteral("select trim(C.RDB$RELATION_NAME), trim(S.RDB$FIELD_NAME)"),
            QStringLiteral("from"),
            QStringLiteral("  RDB$RELATION_CONSTRAINTS C"),
            QStringLiteral("  join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = C.RDB$INDEX_NAME"),
            QStringLiteral("  join OBJ O on O.OBJ_TABLE = C.RDB$RELATION_NAME"),
            QStringLiteral("where"),
            QStringLiteral("  C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
            QStringLiteral("  and not exists (select 1 from RDB$INDEX_SEGMENTS X"
                           " where X.RDB$INDEX_NAME = C.RDB$INDEX_NAME and X.RDB$FIELD_POSITION > 0)"),
            QStringLiteral("  and not exists (select 1 from RDB$INDICES I"
                           " join RDB$INDEX_SEGMENTS D on D.RDB$INDEX_NAME = I.RDB$INDEX_NAME"
                           " where I.RDB$RELATION_NAME = C.RDB$RELATION_NAME and I.RDB$INDEX_TYPE = 1"
                           " and D.RDB$FIELD_NAME = S.RDB$FIELD_NAME and D.RDB$FIELD_POSITION = 0"
                           " and I.RDB$SEGMENT_COUNT = 1)")});
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            // a key whose index name would be too long keeps sorting: no login fails for it
            if (TDB::IsValidName(TDB::KeyDescIndexName(q->Fields(1).AsString())))
                missing.emplace_back(q->Fields(0).AsString(), q->Fields(1).AsString());
    }
    if (missing.empty())
        return;
    // the read transaction may hold the tables: an index needs them free
    ADB.RestartReadTransaction();
    ADB.InTransaction([&] {
        for (const auto& [table, key] : missing)
            ADB.CreateKeyDescIndex(table, key);
    });
}
