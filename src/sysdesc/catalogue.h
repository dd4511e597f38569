#pragma once

#include "core/types.h"

#include <QList>

class TDB;

namespace schema {
struct TTableDesc;
}

// Writes the catalogue's description of every system table (OBJ, FLD, DEP and
// the value templates) and the layouts the program looks up by name: default
// grids, cards and detail books of every object, the configurator's grids, the
// aggregate pickers' filters and the login, text prompt and constant cards.
// Everything comes from the schema description; runs on a database whose system
// tables and dictionaries ADB has just created, one unit of work per part.
void CreateCatalogue(TDB& ADB);

// Describes further tables, made already, as the configurator stores what it
// creates: objects, fields with their formulas and sums, links, value
// templates, and a default grid, card and detail book of each. They may refer
// to the system tables, which must be described before.
void DescribeTables(TDB& ADB, const QList<schema::TTableDesc>& ATables);

// The control a generated card gives a field of type AType; raises for ftNone.
TCtrlType CtrlTypeOf(TFldType AType);
