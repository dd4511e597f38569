#pragma once

#include "core/pendwork.h"
#include "record/atr.h"
#include "ui/card/winatr.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// What a post may change by itself in an attribute set (a new key, a column or
// table name made upper-case or proposed): kept before a unit of work so that a
// failed one leaves the card with what was typed.
class TAtrKeep {
public:
    explicit TAtrKeep(TAtr& AAtr);
    void Restore();

private:
    struct TItem {
        TAtrItem* Item;
        Variant Value;
        bool ForInsert;
        bool Modified;
    };
    TAtr& FAtr;
    QList<TItem> FItems;
    bool FNew;
};

// The catalogue object of that identifier; nullptr for null or an identifier the
// catalogue in memory does not hold yet (an object posted in the open unit of work).
TObj* FindObj(const Variant& AId);

// Brings the control of the attribute a check refused to the front, as the
// attribute panel does for its own checks.
void FocusCheckFld(TWinAtr& AWinAtr, ECheckFldException& AE);

using TColValues = QList<QPair<QString, Variant>>;

// Inserts a row through AAtr: attached to the catalogue object of ATable, its
// defaults taken, AValues set so that they are inserted, AInit set as initial
// values that are not, then posted.
void InsertRow(TAtr& AAtr, const QString& ATable, const TColValues& AValues, const TColValues& AInit = {});

// Runs one statement on the write transaction with integer parameters by name.
void ExecWrite(const QStringList& ALines, const QList<QPair<QString, Variant>>& AParams = {});

// A new field, stored by AAtr (a FLD row) of AOwner, joins the owner's default
// grids and cards; a reference shows the referenced row's name field (the first
// element of its template read straight from it, else its first text field).
void AddToDefaultLayouts(TAtr& AAtr, TObj* AOwner, TObj* ARef);

// A configurator change that Firebird cannot finish in one unit of work: a
// column or table created in a transaction is unknown to the statements of the
// same transaction, so filling it follows in a second unit. The first unit
// marked AWork as pending (AddPendingWork); the second does it and drops the
// mark, so that a program stopped in between leaves the work to the next
// connection. When that second step fails, AUndo runs in a unit of its own and
// takes the first unit's work back, mark included, so that the change as a
// whole happens completely or not at all; the failure of the second step is raised.
void SecondStep(const TPendingWork& AWork, const std::function<void()>& AUndo);

// Rows as a unit of work found them, written back by the unit that undoes it.
class TRowsImage {
public:
    // Reads the rows of ASelect (all columns of ATable) on the write transaction.
    void Read(const QString& ATable, const QStringList& ASelect, const QList<QPair<QString, Variant>>& AParams);
    void Insert() const;                          // the rows again, as they were
    void Update(const QString& AKeyField) const;  // the values again over the same rows

private:
    QString FTable;
    QStringList FCols;
    QList<QList<Variant>> FRows;
};

// The field-type rules of the field card: what a type allows and what it proposes.
struct TFldTypeRule {
    bool MayAgr;
    bool HasSize;
    bool MayFormula;
    bool NotNull;
    bool Def0;
};
TFldTypeRule FldTypeRule(TFldType AFldType);

// The controls of the formula (FLD_FRML_V) and of the value template
// (OBJ_TEMPL): one place that makes them and gives them the object they are
// built over.
std::unique_ptr<TWinCtrlTree> CreateFormulaCtrl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);
void SetFormulaCtrlObj(TWinCtrlTree* ACtrl, TObj* AObj);
std::unique_ptr<TWinCtrlTree> CreateObjTemplCtrl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);
void SetObjTemplCtrlObj(TWinCtrlTree* ACtrl, TObj* AObj);
