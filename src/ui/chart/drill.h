#pragma once

#include "chart/chart.h"

#include <optional>

class TWinTbl;

// Opens the object's data window on the rows of one group (and series) of a
// chart made over ASource's rows: its group, filters and search as they were,
// narrowed to that group. Not for "Прочие".
void OpenGroupRows(TWinTbl* ASource, const TChartSpec& ASpec, const Variant& AGroup, const std::optional<Variant>& ASeries);
