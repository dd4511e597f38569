#include "app/datatool.h"

#include "catalog/obj.h"
#include "core/admin.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/stopsignals.h"
#include "exchange/export.h"

void DataExport(TObj* AObj, const QString& AFileName)
{
    ExportFormatOf(AFileName);
    // the program's data menu lists the service objects in the developer mode only, an administrator's
    if (AObj->Meta() && !MayAdminister(*DB))
        RaisePosFmt(QStringLiteral("Объект \"%s\" служебный: его строки выгружает только администратор."), {AObj->Capt()});
    TGridExport grid(AObj);
    // a stop signal ends the export at the next row; the file is not left half written
    if (grid.Export(AFileName, [](qint64) { return StopSignal() == 0; }) < 0)
        RaisePos(QStringLiteral("Выгрузка прервана: файл не записан."));
}
