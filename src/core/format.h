#pragma once

#include "core/variant.h"

#include <QString>

#include <initializer_list>

// Messages and statement patterns are written with the classic specifiers:
// %s, %d, %g, %f, %x, %%, an argument index as in %0:s or %1:s, and an optional
// width and precision (%-10s, %.2f). Arguments are values of any kind.
QString Format(const QString& AFmt, std::initializer_list<Variant> AArgs);
QString Format(const QString& AFmt, const QList<Variant>& AArgs);
