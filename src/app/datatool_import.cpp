#include "app/datatool.h"

#include "core/exceptionpos.h"

void DataImport(TObj* AObj, const QString& AFileName, const QString& AGroup)
{
    RaisePos(QStringLiteral("Загрузка пока не сделана."));
}
