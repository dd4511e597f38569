#pragma once

#include "core/variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TIBSQL;
class TSObj;

// Helpers shared by the stored layouts (grids, cards, detail books).

// "order by <column>": developer layouts first in developer mode, last outside it.
QString DevOrderLine(const QString& AColumn);

// The rows a layout's select gave.
struct TLayoutRows {
    QStringList Names;
    std::vector<std::vector<Variant>> Rows;
    int FieldIndex(const QString& AName) const { return static_cast<int>(Names.indexOf(AName)); }
};

// The rows of the select in AIBSQL (its text and parameters set). A window opens
// its layouts every time, so they are read once per login and kept while
// DB->LayoutGeneration() stays: a login, a catalogue load and every change a
// designer stores read them anew. The statement is closed either way.
std::shared_ptr<const TLayoutRows> LayoutRows(TIBSQL* AIBSQL);
// Copies a row into the record's pairs of the same names.
void CopyLayoutRow(const TLayoutRows& ARows, size_t ARow, TSObj& ARecord);
// Forgets every kept layout; the next reads go to the database.
void ClearLayoutRows();
// How many selects are kept; for tests.
int LayoutRowsCount();

// Runs a layout's select and copies its first row into the record; false when
// the select finds nothing. The statement is closed either way.
bool ReadFirstRow(TIBSQL* AIBSQL, TSObj& ARecord);
