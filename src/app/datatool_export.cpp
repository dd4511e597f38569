#include "app/datatool.h"

#include "core/exceptionpos.h"

void DataExport(TObj* AObj, const QString& AFileName)
{
    RaisePos(QStringLiteral("Выгрузка пока не сделана."));
}
