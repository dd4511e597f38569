#pragma once

#include "core/exceptionpos.h"
#include "exchange/csvread.h"

#include <QHash>

#include <functional>
#include <vector>

class TFld;
class TObj;
class TObjLink;

// A row of a file that cannot be added: its line in the file (the header's is
// 1), the caption of the field at fault (empty when the row as a whole is) and why.
struct TImportError {
    int Row = 0;
    QString Fld;
    QString Reason;
};

// A file refused because some of its rows are wrong: nothing of it was written.
class EImportRefused : public ExceptionPos {
public:
    explicit EImportRefused(std::vector<TImportError> AErrors);
    std::vector<TImportError> Errors;
};

// The refused rows one a line ("Строка 5, поле "Цена": …"), at most AMax of them
// (-1: all) with "…" after them when there are more.
QString ImportErrorsText(const std::vector<TImportError>& AErrors, int AMax = -1);

// Rows done so far of ATotal; false stops the import, which then writes nothing.
using TImportProgress = std::function<bool(int ADone, int ATotal)>;

// Rows of a CSV file added to an object as if each were typed into a new card:
// defaults, formulas and summing fields as a card computes them, the same checks
// and rights. Every row is checked before the unit of work commits; one wrong row
// refuses the file (EImportRefused lists every wrong row) and nothing is written.
class TImport {
public:
    // Refuses an object whose rows are not added through a card (the catalogue,
    // group hierarchies) and a user who may not add rows to it.
    explicit TImport(TObj* AObj);
    ~TImport();

    TObj* Obj() const { return FObj; }
    void LoadFile(const QString& AFileName);
    void SetTable(TCsvTable ATable);
    const TCsvTable& Table() const { return FTable; }

    // The fields a column may go into: what a person types into a new card.
    const std::vector<TFld*>& Flds() const { return FFlds; }
    // The field of each column of the file (nullptr: not loaded), by the field's
    // caption first (any case, blanks around ignored), then by its name, and a
    // reference field by a grid's heading of the referenced row's name
    // ("Клиент>Наименование"); a field goes into one column only.
    std::vector<TFld*> Mapping;
    void AutoMap();

    // Where the rows go: under AParentId through ALink (a master row, or a group of
    // the object's hierarchy). Objects with groups get the root group unless told.
    void SetParent(TObjLink* ALink, const Variant& AParentId);
    TObjLink* ParentLink() const { return FLink; }
    Variant ParentId() const { return FParentId; }
    // The group of the object's hierarchy named AName (its name, any case); refuses
    // an unknown or ambiguous name and an object without groups.
    void SetGroupByName(const QString& AName);

    // Checks every row and, when all are right, adds them in one unit of work;
    // returns how many were added.
    int Run(const TImportProgress& AProgress = {});

private:
    struct TRef;
    TRef& RefOf(TFld* AFld);
    Variant CellValue(TFld* AFld, const QString& AText);

    TObj* FObj;
    TCsvTable FTable;
    std::vector<TFld*> FFlds;
    TObjLink* FLink = nullptr;
    Variant FParentId = Variant::Null();
    QHash<TFld*, TRef*> FRefs;
};

// The file's rows added to AObj with the columns mapped automatically, under
// AParentId through ALink when given (the root group for objects with groups).
// Returns how many rows were added; raises EImportRefused, nothing written, when
// any row is wrong.
int ImportFile(TObj* AObj, const QString& AFileName, TObjLink* ALink = nullptr,
               const Variant& AParentId = Variant::Null(), const TImportProgress& AProgress = {});
