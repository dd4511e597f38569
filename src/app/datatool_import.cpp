/*
 * Loads a file's rows into a catalogue object through TImport, into the named group when one is
 * given, and prints the number of rows added; a refusal becomes one exception whose text lists
 * every refused row's error.
 */
#include "app/datatool.h"

#include "catalog/obj.h"
#include "exchange/import.h"

#include <QTextStream>

void DataImport(TObj* AObj, const QString& AFileName, const QString& AGroup)
{
    TImport import(AObj);
    if (!AGroup.isEmpty())
        import.SetGroupByName(AGroup);
    import.LoadFile(AFileName);
    int added = 0;
    try {
        added = import.Run();
    } catch (const EImportRefused& e) {
        // a script's log gets every refused row, not the first few
        throw ExceptionPos(QStringLiteral("Файл не загружен, ничего не записано. Ошибки:") +
                           QStringLiteral("\r\n") + ImportErrorsText(e.Errors));
    }
    QTextStream(stdout) << Format(QStringLiteral("Загружено строк: %d (объект \"%s\")."), {added, AObj->Capt()}) << "\n";
}
