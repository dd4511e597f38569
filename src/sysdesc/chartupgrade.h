#pragma once

#include <QString>

class TDB;

// The charts users save, per user and object, by name: a service table beside
// the catalogue, made by the creator and, for databases made before, at the login.
inline const QString ChartTable = QStringLiteral("QUORVIX$CHART");
bool HasChartTable(TDB& ADB);
// Inside the caller's unit of work.
void CreateChartTable(TDB& ADB);
// Makes the table where it is missing; a database that cannot take it (read
// only, no rights) goes on without saved charts.
void UpgradeChartTable(TDB& ADB);
