#pragma once

#include "core/admin.h"
#include "core/db.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>

using TValues = QList<std::pair<QString, Variant>>;

// A statement on the write transaction of the caller's unit of work (so its own
// changes count), every value a parameter.
inline std::unique_ptr<TIBSQL> WriteStatement(TDB& ADB, const QStringList& ALines, const TValues& AParams)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(ALines);
    for (const auto& p : AParams)
        q->ParamByName(p.first).SetValue(p.second);
    return q;
}

// The first column of the first row of such a select; null when there is no row.
inline Variant SelectScalar(TDB& ADB, const QStringList& ALines, const TValues& AParams = {})
{
    auto q = WriteStatement(ADB, ALines, AParams);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() ? Variant::Null() : q->Fields(0).AsVariant();
}

// Runs one such statement.
inline void ExecStatement(TDB& ADB, const QStringList& ALines, const TValues& AParams = {})
{
    auto q = WriteStatement(ADB, ALines, AParams);
    TCursorGuard guard(q.get());
    q->ExecQuery();
}

// Inserts rows, every value a parameter; one prepared statement per table and
// column list. Runs inside the caller's unit of work.
class TRowWriter {
public:
    explicit TRowWriter(TDB& ADB) : FDB(ADB) {}

    void Insert(const QString& ATable, const TValues& AValues)
    {
        // catalogue rows are written by an administrator only
        CheckMayAdminister(FDB);
        QStringList names;
        for (const auto& v : AValues)
            names << v.first;
        std::unique_ptr<TIBSQL>& q = FStatements[ATable + QLatin1Char(' ') + names.join(QLatin1Char(','))];
        if (!q) {
            TDB::CheckName(ATable);
            for (const QString& n : names)
                TDB::CheckName(n);
            q = FDB.CreateIBSQLC();
            q->SetSQL(QStringList{QStringLiteral("insert into %1 (%2)").arg(ATable, names.join(QStringLiteral(", "))),
                                  QStringLiteral("values (:%1)").arg(names.join(QStringLiteral(", :")))});
        }
        for (const auto& v : AValues)
            q->ParamByName(v.first).SetValue(v.second);
        q->ExecQuery();
    }

private:
    TDB& FDB;
    std::map<QString, std::unique_ptr<TIBSQL>> FStatements;
};
