#pragma once

#include "core/types.h"
#include "core/variant.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TIBSQL;
class TObj;
class TSQL;
class TTbl;
class TTblTree;

enum TExportFormat { efXlsx, efCsv };

// The format a file name asks for, by its extension (any case); raises a Russian
// message for any other.
TExportFormat ExportFormatOf(const QString& AFileName);

// One column of an export: its caption for the header row, the type of its field
// (how a value is written) and where its value is in a row of the select.
struct TExportColumn {
    QString Capt;
    TFldType FldType = ftNone;
    int ColNum = -1;
    // In characters of the sheet's standard font; 0: by the field's type.
    double Width = 0;
};

// The columns of grid layout nodes, captions as the grid shows them.
std::vector<TExportColumn> ExportColumnsOf(const std::vector<const TTblTree*>& ANodes);

// A column width in characters for a field type, for an export without a grid
// to measure (as wide as the grid makes such a column by default).
double DefaultExportWidth(TFldType AFldType);

// The sheet name an XLSX format allows for a window title: the characters
// []:*?/\ left out, no apostrophe at its ends, at most 31 characters, never empty.
QString ExportSheetName(const QString& ATitle);

// Rows written so far; false stops the export (it is then cancelled).
using TExportProgress = std::function<bool(qint64 ARows)>;

// Runs AQuery (prepared and bound by the caller) and writes its rows to AFileName
// as they are fetched, in memory that does not grow with the rows: a header row
// of the captions, then a row per fetched row. The file appears only when all is
// written; before that the rows go to a temporary file beside it, which a
// failure, a cancel (AProgress false, or the engine's cancel of the select) or an
// exception removes. Returns the number of rows written, or -1 when cancelled.
// Raises a Russian message on a failure.
qint64 ExportRows(TIBSQL* AQuery, const std::vector<TExportColumn>& ACols, const QString& AFileName,
                  const QString& ASheetName, const TExportProgress& AProgress = {});

// Writes a table held in memory (a pivot table) as ExportRows writes a select's
// rows: a column's ColNum is its index into each row. Returns the rows written.
qint64 ExportTable(const std::vector<std::vector<Variant>>& ARows, const std::vector<TExportColumn>& ACols,
                   const QString& AFileName, const QString& ASheetName);

// What the logged-in user's grid of an object shows without a window: the user's
// layout (or the default one), its columns in layout order, its stored filters,
// the user's access and the order the user last chose for it in the program on
// this workstation (else the key's). Rows of every group.
class TGridExport {
public:
    explicit TGridExport(TObj* AObj);
    ~TGridExport();

    const std::vector<TExportColumn>& Columns() const { return FCols; }
    // The select of the rows, bound on AQuery.
    void Prepare(TIBSQL* AQuery);
    // The sheet's name: the object's list caption, as its data window is titled.
    QString Title() const;
    // Exports to AFileName (format by its extension).
    qint64 Export(const QString& AFileName, const TExportProgress& AProgress = {});

private:
    TObj* FObj;
    std::unique_ptr<TTbl> FTbl;
    std::unique_ptr<TSQL> FSQL;
    struct TFilters;
    std::unique_ptr<TFilters> FFilters;
    std::vector<TExportColumn> FCols;
};
