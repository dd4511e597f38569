/*
 * Caches the result rows of layout queries, keyed by query text and parameter values, so that
 * repeated reads of the same card, tree or book rows skip the database. The cache holds for one
 * database object and one layout generation; a change of either empties it. LayoutRows runs a
 * query or serves it from the cache, CopyLayoutRow moves a row into a record, ReadFirstRow does
 * both for the first row, and ClearLayoutRows drops everything.
 */
#include "views/layout.h"

#include "catalog/sobj.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/ibsql.h"

#include <QHash>

#include <memory>

QString DevOrderLine(const QString& AColumn)
{
    // Descending in developer mode: a flag column puts rows with 1 before rows with 0.
    return QStringLiteral("order by ") + AColumn + (DevMode ? QStringLiteral(" desc") : QString());
}

namespace {

// Db and Generation say which database and layout state Rows belongs to.
struct TLayoutRowsCache {
    const TDB* Db = nullptr;
    quint64 Generation = 0;
    QHash<QString, std::shared_ptr<TLayoutRows>> Rows;
};

TLayoutRowsCache& Cache()
{
    // A function-local static, made on first use.
    static TLayoutRowsCache cache;
    return cache;
}

// The text and the parameter values: what makes two reads the same read.
QString Key(const TIBSQL* AIBSQL)
{
    QString key = AIBSQL->Text();
    for (const QString& name : AIBSQL->ParamNames()) {
        const Variant& v = const_cast<TIBSQL*>(AIBSQL)->ParamByName(name).Value;
        // The kind name keeps equal text of different kinds apart: integer 5 and string "5" give
        // different keys.
        key += u'\n' + name + u'=' + Variant::KindName(v.Kind()) + u':' + v.AsString();
    }
    return key;
}

} // namespace

std::shared_ptr<const TLayoutRows> LayoutRows(TIBSQL* AIBSQL)
{
    TLayoutRowsCache& cache = Cache();
    // Another database object or a new layout generation empties the cache before the lookup.
    if (cache.Db != DB || cache.Generation != DB->LayoutGeneration()) {
        cache.Rows.clear();
        cache.Db = DB;
        cache.Generation = DB->LayoutGeneration();
    }
    const QString key = Key(AIBSQL);
    const auto it = cache.Rows.constFind(key);
    if (it != cache.Rows.constEnd()) {
        // A hit never runs the query; the query is closed all the same.
        AIBSQL->Close();
        return it.value();
    }
    auto rows = std::make_shared<TLayoutRows>();
    {
        TCursorGuard guard(AIBSQL);
        AIBSQL->ExecQuery();
        // The column names are taken once from the query's fields; every row keeps the same order.
        for (int i = 0; i < AIBSQL->FieldCount(); ++i)
            rows->Names << AIBSQL->Fields(i).Name();
        for (; !AIBSQL->Eof(); AIBSQL->Next()) {
            std::vector<Variant> row;
            row.reserve(static_cast<size_t>(AIBSQL->FieldCount()));
            for (int i = 0; i < AIBSQL->FieldCount(); ++i)
                row.push_back(AIBSQL->Fields(i).AsVariant());
            rows->Rows.push_back(std::move(row));
        }
    }
    // what a unit of work reads may be its own changes, not yet (or never) stored
    if (AIBSQL->Transaction() != DB->ibtrc.get() || !DB->InTransaction())
        cache.Rows.insert(key, rows);
    return rows;
}

void CopyLayoutRow(const TLayoutRows& ARows, size_t ARow, TSObj& ARecord)
{
    const std::vector<Variant>& row = ARows.Rows[ARow];
    for (qsizetype i = 0; i < ARows.Names.size(); ++i) {
        // records of one table list their columns as the select does: try that place first
        TObjFld* f = i < ARecord.FldCount() && ARecord.Fld(static_cast<int>(i)).Field == ARows.Names[i]
            ? &ARecord.Fld(static_cast<int>(i))
            : &ARecord.FldByField(ARows.Names[i]);
        // Each column of the row must match a field of the record by name.
        f->Value = row[static_cast<size_t>(i)];
    }
}

void ClearLayoutRows()
{
    Cache().Rows.clear();
    // Resetting Db makes the next LayoutRows call also take the current generation afresh.
    Cache().Db = nullptr;
}

int LayoutRowsCount()
{
    return static_cast<int>(Cache().Rows.size());
}

bool ReadFirstRow(TIBSQL* AIBSQL, TSObj& ARecord)
{
    const std::shared_ptr<const TLayoutRows> rows = LayoutRows(AIBSQL);
    // No rows leaves the record untouched and gives false; rows after the first are ignored.
    if (rows->Rows.empty())
        return false;
    CopyLayoutRow(*rows, 0, ARecord);
    return true;
}
