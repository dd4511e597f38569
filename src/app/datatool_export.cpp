#include "app/datatool.h"

#include "core/exceptionpos.h"
#include "core/stopsignals.h"
#include "exchange/export.h"

void DataExport(TObj* AObj, const QString& AFileName)
{
    ExportFormatOf(AFileName);
    TGridExport grid(AObj);
    // a stop signal ends the export at the next row; the file is not left half written
    if (grid.Export(AFileName, [](qint64) { return StopSignal() == 0; }) < 0)
        RaisePos(QStringLiteral("Выгрузка прервана: файл не записан."));
}
