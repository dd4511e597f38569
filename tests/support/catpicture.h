#pragma once

#include <QString>

class TDB;
class TObjList;

// The catalogue in memory as text: every object with its stored values, fields,
// links in both lists, formulas and template, and what each reference of it
// points at. A reference to anything the catalogue does not hold (freed by a
// reload or a change) is reported as a test failure and never followed.
QString CatalogueText(const TObjList& AList);

// The database as text: user tables, columns, triggers, sequences, constraints,
// indices, and every row of every table. Two equal texts mean no change.
QString SchemaText(TDB& ADB);
