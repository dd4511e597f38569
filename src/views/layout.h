#pragma once

#include <QString>

class TIBSQL;
class TSObj;

// Helpers shared by the stored layouts (grids, cards, detail books).

// "order by <column>": developer layouts first in developer mode, last outside it.
QString DevOrderLine(const QString& AColumn);

// Runs a layout's select and copies its first row into the record; false when
// the select finds nothing. The statement is closed either way.
bool ReadFirstRow(TIBSQL* AIBSQL, TSObj& ARecord);
