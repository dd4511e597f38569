#pragma once

#include "core/types.h"

#include <QList>
#include <QString>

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

// What the configurator writes for a new object, in the caller's unit of work,
// so that the object opens from the data menu at once: a default grid whose root
// column is the key, an empty default card, and every right to it for the user
// who made it (the catalogue's other users get theirs from the access window).
void DescribeNewObject(TDB& ADB, int AObjId, int AKeyFldId, const QString& ACapt, int ACreatorId);
// Takes those rows away again, for undoing a new object.
void DeleteNewObjectRows(TDB& ADB, int AObjId);

// A new field as the default layouts take it.
struct TNewFldDesc {
    int ObjId = 0;
    int FldId = 0;
    TFldType Type = ftNone;
    bool Virt = false;
    int Size = 0;
    QString Capt;
    int DisplayFldId = 0;   // a reference's column shows this field of the referenced row
};
// A new field shows at once: a last column of the object's default grids (not a
// virtual one, which has no column to read) and a control under the others on
// its default cards. In the caller's unit of work; keeps every tree numbered 1 … 2N.
void AddFldToDefaultLayouts(TDB& ADB, const TNewFldDesc& AFld);

// The control a generated card gives a field of type AType; raises for ftNone.
TCtrlType CtrlTypeOf(TFldType AType);
