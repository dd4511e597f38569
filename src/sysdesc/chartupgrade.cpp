#include "sysdesc/chartupgrade.h"

#include "core/db.h"
#include "core/dberror.h"
#include "core/ibsql.h"

#include <firebird/Interface.h>

bool HasChartTable(TDB& ADB)
{
    auto q = ADB.InTransaction() ? ADB.CreateIBSQLC() : ADB.CreateIBSQLS();
    q->SetSQL(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME"));
    TCursorGuard guard(q.get());
    q->ParamByName(QStringLiteral("NAME")).SetAsString(ChartTable);
    q->ExecQuery();
    return !q->Eof();
}

void CreateChartTable(TDB& ADB)
{
    ADB.ExecDDL({QStringLiteral("create table QUORVIX$CHART ("),
                 QStringLiteral("  USR_ID integer not null,"),
                 QStringLiteral("  OBJ_ID integer not null,"),
                 QStringLiteral("  CHART_NAME varchar(100) character set UTF8 not null,"),
                 QStringLiteral("  CHART_DEF varchar(4000) character set UTF8 not null,"),
                 QStringLiteral("  primary key (USR_ID, OBJ_ID, CHART_NAME))")});
}

void UpgradeChartTable(TDB& ADB)
{
    if (HasChartTable(ADB))
        return;
    try {
        ADB.InTransaction([&] {
            // another workstation's login may have made it since the look above
            if (!HasChartTable(ADB))
                CreateChartTable(ADB);
        });
    } catch (const EIBError& e) {
        if (HasChartTable(ADB))
            return;
        if (EngineErrorKind(e) != TEngineErrorKind::eekReadOnly && !e.HasCode(isc_no_priv))
            throw;
    }
}
