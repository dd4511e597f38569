#pragma once

#include "catalog/obj.h"
#include "query/sql.h"

#include <QList>

#include <functional>
#include <memory>

class TAtr;
class TAtrItem;
class TCurrRateTable;

using TAtrItemNotify = std::function<void(TAtrItem*)>;

// A text field's column holds at most its size in characters; every path that
// writes one refuses a longer text with this message, before anything is written.
bool TextFits(const TFld* AFld, const QString& AText);
QString TextTooLongMsg(const TFld* AFld, qsizetype ALength);

// Where the change of a value in progress comes from.
enum class TChangeType { ctNone, ctInit, ctWinCtrlTree };

// A value of a referenced row that formulas read along a reference path.
class TFldValue {
public:
    TFld* Fld = nullptr;
    Variant Value;
    Variant JoinIndex;                       // occurrence it is read from in the item's select
    QList<TFormulaTree*> FormulaTreeList;    // the formula nodes that read it
    int ColNum = -1;                         // its column in that select
};

// One attribute of a record: the value of one field with what decides how it is read and written.
class TAtrItem {
public:
    TAtrItem();
    virtual ~TAtrItem();
    TAtrItem(const TAtrItem&) = delete;
    TAtrItem& operator=(const TAtrItem&) = delete;

    Variant Value() const { return FValue; }
    void SetValue(const Variant& AValue);
    Variant OldValue() const { return FOldValue; }
    QString AsString() const { return FValue.AsString(); }
    int AsInteger() const { return FValue.AsInteger(); }
    bool AsBoolean() const { return FValue.AsBoolean(); }

    // Sets the value as loaded or defaulted: not a change.
    void InitValue(const Variant& AValue, bool AForInsert);
    // The value is now the row's as stored (written by a unit of work that committed).
    void SetStored()
    {
        FOldValue = FValue;
        Loaded = true;
    }
    // AValue as SetValue would hold it for this field (rounded, booleans as such).
    Variant Normalized(const Variant& AValue) const;
    bool ForSelect() const;
    bool ForUpdate() const;

    // A formula node reaching a referenced row through this reference attribute.
    void AddFormulaTree(TFormulaTree* AFormulaTree);
    Variant GetFldValue(const TFormulaTree* AFormulaTree) const;

    TPtrList<TFldValue, true> FldValueList;
    std::unique_ptr<TSQL> SQL;
    std::unique_ptr<TFilter> PKFilter;
    TFld* Fld = nullptr;
    TAtrItemNotify OnChange;
    TAtrItemNotify OnChangeForWinCtrlTree;
    QList<TAtrItem*> FormulaAtrItemList;
    bool Modified = false;
    TChangeType ChangeType = TChangeType::ctNone;
    bool ForInsert = false;
    bool NeedCalc = false;
    std::unique_ptr<TFormula> Formula;
    bool ForCard = false;
    bool ForFormula = false;
    // OldValue is the value of the row as stored: read with it, or written by this set.
    bool Loaded = false;

private:
    void RefreshFldValues();
    void BuildRefSQL();

    Variant FValue = Variant::Null();
    Variant FOldValue = Variant::Null();
    QList<TFormulaTree*> FRefNodes;   // every node registered here, in order
    QString FRefSQL;                  // the reference select, built once for the nodes known
};

// The value template of an object row: the format text is the item's value, the
// elements live here. The list's Modified says the template editor changed them.
class TAtrItemObjTempl : public TAtrItem {
public:
    TTemplFldList TemplFldList;
};

// A failed check of a mandatory value; the card focuses the attribute's control.
class ECheckFldException : public ExceptionPos {
public:
    ECheckFldException(const QString& AMsg, TAtrItem* AAtrItem) : ExceptionPos(AMsg), AtrItem(AAtrItem) {}
    static ECheckFldException CreateFmtAtrItem(const QString& AFmt, std::initializer_list<Variant> AArgs,
                                               TAtrItem* AAtrItem)
    {
        return ECheckFldException(Format(AFmt, AArgs), AAtrItem);
    }
    TAtrItem* AtrItem;
};

// The record's own text, by its object's value template, for naming it in a
// message; empty when the object has no template or the text cannot be read.
QString RecTextOf(TObj* AObj, const Variant& AId);

// A save refused because the row is no longer as the card read it: another user
// changed what the card writes, or deleted the row. Nothing was written.
class ERecordChanged : public ExceptionPos {
public:
    explicit ERecordChanged(bool ADeleted = false)
        : ExceptionPos(ADeleted ? QStringLiteral("Запись удалена другим пользователем после того, как вы её открыли.")
                                : QStringLiteral("Запись изменена другим пользователем после того, как вы её открыли.")),
          Deleted(ADeleted)
    {
    }
    bool Deleted;
};

// The in-memory form of one row of an object: load, defaults, formulas, checks and posting.
class TAtr : public TPtrList<TAtrItem, true> {
public:
    TAtr();
    virtual ~TAtr();

    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AValue);
    int RecId() const { return FRecId; }

    // Replaceable steps, in this order, for the configurator's and the card's own sets.
    virtual void InitNewId();
    virtual void AtrItemChange(TAtrItem* AAtrItem);
    virtual void CheckInsert();
    virtual void CheckUpdate();
    virtual void SetRecId(int AValue);
    virtual std::unique_ptr<TAtrItem> CreateAtrItem(TFld* AFld);
    virtual void SetAtrItemParam(TAtrItem* AAtrItem);
    virtual void Post();
    virtual void SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId);
    virtual bool Modified() const;
    // The text a text attribute writes into its column (a set that stores a
    // digest of what was typed gives the digest), for the check of its length.
    virtual QString StoredText(const TAtrItem* AAtrItem) const;

    void SetDefaultValues() { SetDefaultValues(nullptr, Variant::Null()); }
    void SetModifiedFalse();
    // After the unit of work that posted has committed: what was written is the
    // row as stored now, which a later save compares with; nothing is modified.
    void Posted();
    TAtrItem* GetByFld(const TFld* AFld) const;
    TAtrItem* GetByField(const QString& AField) const;
    void CopyDataTo(TSObj& ASObj, bool AllFields) const;
    void CopyDataFrom(const TSObj& ASObj);
    void RefreshArgFlieds();
    [[noreturn]] void RaiseCheckInsertAtrItem(TAtrItem* AAtrItem);
    // Refuses, naming the field and its size, a text that its column cannot hold.
    void CheckSizes();
    bool CanAcc(TAcc AAcc);

    std::unique_ptr<TSQL> SQL;
    std::unique_ptr<TCurrRateTable> CurrRateTable;
    std::unique_ptr<TFilter> PKFilter;
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;
    bool New = false;

protected:
    void PrepareFormulas(TObjLink* AObjLink);
    void CalcAtrItem(TAtrItem* AAtrItem);
    Variant CalcFormulaTree(TAtrItem* AAtrItem, TFormulaTree* ANode);
    bool BuildSelectSQL(bool AAgrOnly);
    int ColumnOf(const TAtrItem* AAtrItem) const;
    void CheckFormulaCycles();
    // Runs the insert or update in IBSQLC; an engine failure is told in Russian with this object's names.
    void ExecPost();
    // Inside a catch of an engine failure of the post: raises it in Russian with
    // this object's and this record's names.
    [[noreturn]] void RaisePostError(const EIBError& AE);
    // Before an update of a row this set has read: locks the row for the unit of
    // work and refuses (ERecordChanged) when it is gone, or when a column about to
    // be written no longer holds the value read. A column kept by triggers (a sum
    // over detail rows) is never written here, so a sum that changed is no refusal.
    void CheckStoredRow();
    // The record's own text (its object's value template) for messages; empty without one.
    QString RecText() const;
    // Refuses, before anything is written, a number its column cannot hold, and
    // one that would carry a sum kept by triggers over this object past its column.
    void CheckNumbers();
    // The item of the field of that name, or nullptr when the object has none.
    TAtrItem* FindByField(const QString& AField) const;
    // An update of the logged-in user's own row that changes her password and nothing else.
    bool IsOwnPasswordChange() const;
    // The rights a post needs beyond the object's own level: the master rows a row
    // takes its access from, and who may own a row. Refuse before anything is written.
    void CheckNewRights();
    void CheckUpdateRights();
    // The value of a field's attribute (only when it is about to be updated); null without one.
    Variant ValueOf(TFld* AFld, bool AChangedOnly) const;

    TObj* FObj = nullptr;
    int FRecId = 0;
    // access columns of the loaded row, for the checks made after the load
    Variant FAccOwn, FAccGrp, FAccUsr;
    int FCalcDepth = 0;
    bool FRead = false;   // the row was read by SetRecId (or stored by this set)
};
