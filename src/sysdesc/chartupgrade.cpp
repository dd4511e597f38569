/*
 * Checks for and creates the saved-charts service table, and hands its creation to the shared
 * login guard for service tables.
 */
#include "sysdesc/chartupgrade.h"

#include "core/db.h"
#include "sysdesc/loginupgrade.h"

bool HasChartTable(TDB& ADB)
{
    return ADB.TableExists(ChartTable);
}

void CreateChartTable(TDB& ADB)
{
    // The key on user, object and name refuses a second chart with the same name for the same user
    // and object.
    ADB.ExecDDL({QStringLiteral("create table QUORVIX$CHART ("),
                 QStringLiteral("  USR_ID integer not null,"),
                 QStringLiteral("  OBJ_ID integer not null,"),
                 QStringLiteral("  CHART_NAME varchar(100) character set UTF8 not null,"),
                 QStringLiteral("  CHART_DEF varchar(4000) character set UTF8 not null,"),
                 QStringLiteral("  primary key (USR_ID, OBJ_ID, CHART_NAME))")});
}

void UpgradeChartTable(TDB& ADB)
{
    UpgradeServiceTable(ADB, ChartTable, [&] { CreateChartTable(ADB); });
}
