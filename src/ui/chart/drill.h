#pragma once

#include "chart/chart.h"

#include <optional>

class TWinTbl;

// Opens a data window of the grid's object on the rows of one group of a chart
// or pivot table computed over that grid (and, with a second grouping, of one
// series): the grid's group, stored filters, user filter and search as they
// are, and the group's condition, which stays while the user filters and
// searches there. Its title names the group. Callers never pass "Прочие": it is
// no one value.
void OpenGroupRows(TWinTbl* ASource, const TChartDef& ADef, const Variant& AGroup, const std::optional<Variant>& ASeries);
