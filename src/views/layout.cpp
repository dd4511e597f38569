#include "views/layout.h"

#include "catalog/sobj.h"
#include "core/exceptionpos.h"
#include "core/ibsql.h"

QString DevOrderLine(const QString& AColumn)
{
    return QStringLiteral("order by ") + AColumn + (DevMode ? QStringLiteral(" desc") : QString());
}

bool ReadFirstRow(TIBSQL* AIBSQL, TSObj& ARecord)
{
    TCursorGuard guard(AIBSQL);
    AIBSQL->ExecQuery();
    if (AIBSQL->Eof())
        return false;
    ARecord.CopyDataFrom(AIBSQL);
    return true;
}
