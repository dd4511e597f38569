#pragma once

#include "core/types.h"
#include "core/variant.h"

#include <QString>

#include <initializer_list>

// Messages and statement patterns are written with the classic specifiers:
// %s, %d, %g, %f, %x, %%, an argument index as in %0:s or %1:s, and an optional
// width and precision (%-10s, %.2f). Arguments are values of any kind.
QString Format(const QString& AFmt, std::initializer_list<Variant> AArgs);
QString Format(const QString& AFmt, const QList<Variant>& AArgs);

// A number as the grids and cards show it: rounded to the field's decimals, money
// (ftNum182) always with its two, quantities and rates (ftNum183, ftNum184) with
// the digits they have; thousands apart by a no-break space as Russian users write
// them, and the locale's decimal separator.
// Null shows nothing. Keys are codes, not amounts: ftPK is shown without groups.
QString NumberText(const Variant& AValue, TFldType AFldType);
// Whether a field type shows as a number (right-aligned, grouped).
bool IsNumberType(TFldType AFldType);
// The text with the group separators of a shown number taken out (plain and
// no-break spaces between digits), so that a number copied from a grid reads back.
QString UngroupedNumber(const QString& AText);
