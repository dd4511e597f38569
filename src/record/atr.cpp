/*
 * Holds one record of a catalogue object as a list of TAtrItem values, one per field, and handles
 * reading it, computing formulas and saving it. SetRecId builds a select with TSQL, checks the
 * read right on the owner, group and user access columns, and loads each item through InitValue,
 * which leaves it unmodified. A change made through SetValue marks the item, fires OnChange, and
 * recomputes the formula items that depend on it; dependencies are wired by PrepareFormulas. A
 * reference item can run its own select of the referenced row to supply values for formula nodes
 * that follow a path. Post checks sizes, rights, the stored row and numeric ranges in a fixed
 * order, writes an insert or an update, and turns engine errors into messages that name the field
 * or the record.
 */
#include "record/atr.h"

#include "catalog/nestedset.h"
#include "core/dberror.h"
#include "core/exceptionpos.h"
#include "record/currrate.h"
#include "record/recacc.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace {

// Decimals of a numeric column type: 2 for ftNum182, 3 for ftNum183, and 4 for ftNum184 or any
// other type.
int FixedDigits(TFldType AType)
{
    return AType == ftNum182 ? 2 : AType == ftNum183 ? 3 : 4;
}

// A number for a column of ADigits decimals, held exactly in fixed point. A
// floating value (a quotient, or past the fixed-point range) is rounded as it is;
// one too large stays floating, for the save to refuse with the field's name.
Variant RoundForFld(const Variant& AValue, int ADigits)
{
    // Fixed and integer values are rounded in their scaled integer form, with no floating error.
    if (AValue.Kind() == Variant::vkFixed || AValue.Kind() == Variant::vkInt)
        return Variant::FromScaled(RoundScaled(AValue.AsScaled(), ADigits));
    const double d = RoundHalfAway(AValue.AsFloat(), ADigits);
    // 9.2e18 lies just under the largest qint64, so a value whose scaled form would not fit stays
    // a floating Variant, which FitsFldType then refuses for any numeric column.
    if (!std::isfinite(d) || std::fabs(d) * Variant::FixedScale >= 9.2e18)
        return Variant(d);
    return Variant::Fixed(d);
}

// The largest amount a numeric column holds that the program reads back exactly:
// the fixed-point range, cut to the column's decimals.
qint64 MaxScaled(TFldType AType)
{
    // unit is 10 to the power of (4 minus the column's decimals). For ftNum182 that is 100, so the
    // largest qint64 is cut down to a multiple of 100, and ftNum184 keeps the full range.
    qint64 unit = 1;
    for (int i = FixedDigits(AType); i < 4; ++i)
        unit *= 10;
    return std::numeric_limits<qint64>::max() / unit * unit;
}

// Whether a value fits the column of a field of type AType.
bool FitsFldType(const Variant& AValue, TFldType AType)
{
    // A null or empty value fits any column.
    if (AValue.IsNullOrEmpty())
        return true;
    switch (AType) {
    case ftInt:
        if (AValue.Kind() == Variant::vkInt || AValue.Kind() == Variant::vkBool)
            return true;
        // A fixed value fits an integer column only if it has no fraction and its whole part lies
        // within the int range.
        if (AValue.Kind() == Variant::vkFixed)
            return AValue.RawScaled() % Variant::FixedScale == 0 &&
                   AValue.RawScaled() / Variant::FixedScale >= std::numeric_limits<int>::min() &&
                   AValue.RawScaled() / Variant::FixedScale <= std::numeric_limits<int>::max();
        // A floating value must be finite and whole, with a magnitude no greater than the largest
        // int.
        return AValue.Kind() == Variant::vkFloat && std::isfinite(AValue.AsFloat()) &&
               AValue.AsFloat() == std::trunc(AValue.AsFloat()) &&
               std::fabs(AValue.AsFloat()) <= std::numeric_limits<int>::max();
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        if (AValue.Kind() != Variant::vkFixed && AValue.Kind() != Variant::vkInt)
            return false;   // floating here means past the fixed-point range
        // The scaled value is compared against the symmetric bound of the column's decimals.
        const qint64 s = AValue.AsScaled();
        return s >= -MaxScaled(AType) && s <= MaxScaled(AType);
    }
    // Other types are not range-checked here.
    default:
        return true;
    }
}

// The bound shown in the overflow messages of CheckNumbers.
Variant MaxOf(TFldType AType)
{
    return AType == ftInt ? Variant(std::numeric_limits<int>::max()) : Variant::FromScaled(MaxScaled(AType));
}

} // namespace

// The message names the field's caption, its size and the length entered.
QString TextTooLongMsg(const TFld* AFld, qsizetype ALength)
{
    return Format(QStringLiteral("В поле \"%s\" помещается не более %d символов, а введено %d."),
                  {AFld->Capt(), AFld->Size(), int(ALength)});
}

// A size of zero or less means the column has no length limit.
bool TextFits(const TFld* AFld, const QString& AText)
{
    return AFld->Size() <= 0 || AText.size() <= AFld->Size();
}

// ---------------------------------------------------------------- TAtrItem

TAtrItem::TAtrItem() : Formula(std::make_unique<TFormula>())
{
}

TAtrItem::~TAtrItem() = default;

// A value is read when the card shows it or a formula uses it, but never for a virtual or secret
// field.
bool TAtrItem::ForSelect() const
{
    // the password digest is written, never read back into a card
    return (ForCard || ForFormula) && !Fld->Virt() && !Fld->Secret();
}

// Only a changed value of a real, non-aggregate column is written in an update.
bool TAtrItem::ForUpdate() const
{
    return Modified && !Fld->Virt() && !Fld->AgrObjLink();
}

// ctInit makes SetValue skip marking the item modified and skip OnChange, and setting the old
// value equal to the new one leaves the item unchanged. If normalizing throws, ChangeType is reset
// first so that later edits behave normally.
void TAtrItem::InitValue(const Variant& AValue, bool AForInsert)
{
    ChangeType = TChangeType::ctInit;
    ForInsert = AForInsert;
    try {
        SetValue(AValue);
    } catch (...) {
        ChangeType = TChangeType::ctNone;
        throw;
    }
    FOldValue = FValue;
    ChangeType = TChangeType::ctNone;
}

// Order: normalize the value, refresh the referenced row's values when formula nodes read through
// this reference, mark the item and notify OnChange, then notify the control tree unless the
// change came from the tree itself.
void TAtrItem::SetValue(const Variant& AValue)
{
    FValue = Normalized(AValue);
    if (!FldValueList.IsEmpty())
        RefreshFldValues();
    if (ChangeType != TChangeType::ctInit) {
        Modified = true;
        // ForInsert is set only for stored columns, so a virtual or aggregate field never enters
        // an insert.
        if (!Fld->Virt() && !Fld->AgrObjLink())
            ForInsert = true;
        if (OnChange)
            OnChange(this);
    }
    if (OnChangeForWinCtrlTree && ChangeType != TChangeType::ctWinCtrlTree)
        OnChangeForWinCtrlTree(this);
}

// Empty becomes null. A boolean accepts only 0, 1, false or true, and anything else raises. A
// numeric value is rounded to its column's decimals: a quotient 10/3 in an ftNum183 field becomes
// 3.333.
Variant TAtrItem::Normalized(const Variant& AValue) const
{
    Variant v = AValue.IsEmpty() ? Variant::Null() : AValue;
    if (!v.IsNull()) {
        switch (Fld->FldType()) {
        case ftBoolean:
            if (v == Variant(0) || v == Variant(false))
                v = Variant(false);
            else if (v == Variant(1) || v == Variant(true))
                v = Variant(true);
            else
                RaisePosFmt(QStringLiteral("TAtrItem.SetValue: Недопустимое значение \"%s\" для логического поля \"%s\"."),
                            {v.AsString(), Fld->Capt()});
            break;
        case ftNum182:
        case ftNum183:
        case ftNum184:
            v = RoundForFld(v, FixedDigits(Fld->FldType()));
            break;
        default:
            break;
        }
    }
    return v;
}

// Registers a formula node whose path starts at this reference field. A node already known is
// ignored. The select and its key filter are created on first use, and clearing FRefSQL makes the
// next refresh rebuild the select text and column numbers.
void TAtrItem::AddFormulaTree(TFormulaTree* AFormulaTree)
{
    if (FRefNodes.contains(AFormulaTree))
        return;
    if (!SQL) {
        SQL = std::make_unique<TSQL>();
        PKFilter = std::make_unique<TFilter>();
        PKFilter->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    }
    FRefNodes.append(AFormulaTree);
    FRefSQL.clear();
    BuildRefSQL();
    // Here AddFldPath serves to learn the index of the join the node's path leads to; that index,
    // with the field, identifies one value of the referenced row.
    const Variant join = Variant(SQL->AddFldPath(AFormulaTree->FldValue(), AFormulaTree->Path, true, true)->Index);
    // Nodes that read the same field through the same join share one TFldValue, so that value is
    // fetched once.
    for (TFldValue* v : FldValueList)
        if (v->Fld == AFormulaTree->FldValue() && v->JoinIndex == join) {
            v->FormulaTreeList.append(AFormulaTree);
            return;
        }
    auto v = std::make_unique<TFldValue>();
    v->Fld = AFormulaTree->FldValue();
    v->JoinIndex = join;
    v->FormulaTreeList.append(AFormulaTree);
    FldValueList.Add(std::move(v));
}

// The select of the referenced row: made anew from the nodes known, so that it
// never carries a condition twice, with each value's column noted, as the
// access columns of the referenced object come first. It carries the access
// rules of the referenced object: a row the user may not see gives no values.
void TAtrItem::BuildRefSQL()
{
    // The select reads the referenced object, found by its key, which equals this item's value.
    TObj* target = Fld->FKObj();
    // SetObj keeps NoAcc, so clearing it first makes the access rules of the referenced object
    // apply.
    SQL->NoAcc = false;
    SQL->SetObj(target);
    PKFilter->RootFilterTree->SetFld(target->PKFld);
    SQL->AddFilter(PKFilter.get());
    for (TFormulaTree* node : FRefNodes)
        SQL->AddFldPath(node->FldValue(), node->Path, true, true);
}

// The select text and the column of each value are rebuilt only after a node was added. A column
// is matched by field and join index; if several match, the last one wins.
void TAtrItem::RefreshFldValues()
{
    if (FRefSQL.isEmpty()) {
        BuildRefSQL();
        FRefSQL = SQL->GetSelectSQL();
        for (TFldValue* v : FldValueList) {
            v->ColNum = -1;
            for (int i = 0; i < SQL->SQLFldList.Count(); ++i)
                if (SQL->SQLFldList[i]->Fld == v->Fld && Variant(SQL->SQLFldList[i]->Join->Index) == v->JoinIndex)
                    v->ColNum = i;
        }
    }
    // The key filter takes the current reference value before SetParams binds it.
    PKFilter->RootFilterTree->SetValue(FValue);
    // A null reference gives null values without running a query.
    if (FValue.IsNull()) {
        for (TFldValue* v : FldValueList)
            v->Value = Variant::Null();
        return;
    }
    auto q = DB->CreateIBSQLS();
    q->SetSQL(FRefSQL);
    ShowDebMsgFmt(QStringLiteral("Запрос получения значений поля-ссылки \"%s\"\r\r%s"), {Fld->Capt(), FRefSQL});
    SQL->SetParams(q.get());
    TCursorGuard guard(q.get());
    q->ExecQuery();
    // When no row comes back, because the row is missing or hidden by access, every value is null;
    // a value without a column is null as well.
    for (TFldValue* v : FldValueList)
        v->Value = q->Eof() || v->ColNum < 0 ? Variant::Null() : q->Fields(v->ColNum).AsVariant();
}

// Raises when the node was never registered through AddFormulaTree.
Variant TAtrItem::GetFldValue(const TFormulaTree* AFormulaTree) const
{
    for (const TFldValue* v : FldValueList)
        if (v->FormulaTreeList.contains(const_cast<TFormulaTree*>(AFormulaTree)))
            return v->Value;
    RaisePos(QStringLiteral("Ошибка при получении значения поля-ссылки - не найден элемент формулы."));
}

// ---------------------------------------------------------------- TAtr

TAtr::TAtr()
    : SQL(std::make_unique<TSQL>()),
      CurrRateTable(std::make_unique<TCurrRateTable>()),
      PKFilter(std::make_unique<TFilter>()),
      IBSQLS(DB->CreateIBSQLS()),
      IBSQLC(DB->CreateIBSQLC())
{
    // The key filter is an equality on the object's key; SetObj sets its field and SetRecId sets
    // its value.
    PKFilter->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
}

TAtr::~TAtr()
{
    Clear();
}

// Each item gets a copy of its field's formula, because PrepareFormulas may rewrite or clear the
// copy for the record at hand.
void TAtr::SetObj(TObj* AValue)
{
    Clear();
    if (AValue) {
        for (TFld* f : AValue->FldList) {
            std::unique_ptr<TAtrItem> item = CreateAtrItem(f);
            item->Fld = f;
            item->Formula->Assign(*f->Formula);
            item->OnChange = [this](TAtrItem* AItem) { AtrItemChange(AItem); };
            Add(std::move(item));
        }
        PKFilter->RootFilterTree->SetFld(AValue->PKFld);
    }
    FObj = AValue;
}

// Makes the item for a field; here it is always a plain TAtrItem, whatever AFld is.
std::unique_ptr<TAtrItem> TAtr::CreateAtrItem(TFld* AFld)
{
    return std::make_unique<TAtrItem>();
}

TAtrItem* TAtr::GetByFld(const TFld* AFld) const
{
    for (TAtrItem* i : *this)
        if (i->Fld == AFld)
            return i;
    return nullptr;
}

// Looks the field up by column name in the object, then finds its item.
TAtrItem* TAtr::GetByField(const QString& AField) const
{
    return GetByFld(FObj->GetFldByField(AField));
}

void TAtr::SetModifiedFalse()
{
    for (TAtrItem* i : *this)
        i->Modified = false;
}

// Called after a successful write. For an insert, the written items are those marked ForInsert on
// real, non-aggregate columns; for an update, those with ForUpdate. Those items are marked stored
// before the modified flags are cleared.
void TAtr::Posted()
{
    for (TAtrItem* i : *this)
        if (New ? i->ForInsert && !i->Fld->Virt() && !i->Fld->AgrObjLink() : i->ForUpdate())
            i->SetStored();
    // a row stored by this set is as good as read: a later save checks it the same way
    FRead = FRead || New;
    SetModifiedFalse();
}

bool TAtr::Modified() const
{
    for (const TAtrItem* i : *this)
        if (i->Modified)
            return true;
    return false;
}

// Fields are matched by column name. AllFields false copies only the modified values.
void TAtr::CopyDataTo(TSObj& ASObj, bool AllFields) const
{
    for (const TAtrItem* i : *this)
        if (AllFields || i->Modified)
            ASObj.FldByField(i->Fld->Field()).Value = i->Value();
}

// Each field of ASObj is looked up by column name and set through SetValue, so formulas that
// depend on it recompute.
void TAtr::CopyDataFrom(const TSObj& ASObj)
{
    for (int k = 0; k < ASObj.FldCount(); ++k)
        GetByField(ASObj.Fld(k).Field)->SetValue(ASObj.Fld(k).Value);
}

// Only columns read from the base table count. A path join may select the same field from another
// occurrence.
int TAtr::ColumnOf(const TAtrItem* AAtrItem) const
{
    const TJoin* base = SQL->JoinList.First();
    for (int i = 0; i < SQL->SQLFldList.Count(); ++i)
        if (SQL->SQLFldList[i]->Fld == AAtrItem->Fld && SQL->SQLFldList[i]->Join == base)
            return i;
    return -1;
}

// AAgrOnly selects only aggregate fields, for RefreshArgFlieds. The count is taken before the text
// is built, and the method returns false when no item column was added, so callers skip the query.
bool TAtr::BuildSelectSQL(bool AAgrOnly)
{
    SQL->NoAcc = false;
    SQL->SetObj(FObj);
    SQL->AddFilter(PKFilter.get());
    for (TAtrItem* i : *this)
        if (i->ForSelect() && (!AAgrOnly || i->Fld->AgrObjLink()))
            SQL->AddFld(i->Fld);
    const int columns = SQL->SQLFldList.Count();
    const QString text = SQL->GetSelectSQL();
    IBSQLS->SetSQL(text);
    ShowDebMsgFmt(AAgrOnly ? QStringLiteral("Запрос получения суммирующих полей карточки объекта \"%s\"\r\r%s")
                           : QStringLiteral("Запрос получения карточки объекта \"%s\"\r\r%s"),
                  {FObj->Capt(), text});
    return columns > 0;
}

// PrepareFormulas runs with no parent link, so a parent-id formula is cleared. Then the row is
// read by key, the read right is checked on its access columns, and the values are loaded
// unmodified. With no columns nothing is read, and FRead stays false, so CheckStoredRow has
// nothing to compare.
void TAtr::SetRecId(int AValue)
{
    PrepareFormulas(nullptr);
    PKFilter->RootFilterTree->SetValue(Variant(AValue));
    if (BuildSelectSQL(false)) {
        SQL->SetParams(IBSQLS.get());
        TCursorGuard guard(IBSQLS.get());
        IBSQLS->ExecQuery();
        if (IBSQLS->Eof())
            RaisePosFmt(QStringLiteral("TAtr.SetRecId: Запись объекта \"%s\" с кодом \"%d\" не найдена."),
                        {FObj->Capt(), AValue});
        // A column index below zero, such as an access column the select lacks, yields null.
        auto column = [&](int AIndex) { return AIndex < 0 ? Variant::Null() : IBSQLS->Fields(AIndex).AsVariant(); };
        FAccOwn = column(SQL->OwnSQLFldIndex);
        FAccGrp = column(SQL->GrpAccSQLFldIndex);
        FAccUsr = column(SQL->UsrAccSQLFldIndex);
        if (!FObj->Meta() && !CanAcc(aReadCard))
            RaisePos(QStringLiteral("У вас нет доступа видеть эту карточку."));
        for (TAtrItem* i : *this) {
            i->Loaded = i->ForSelect();
            if (i->ForSelect())
                i->InitValue(column(ColumnOf(i)), false);
            else if (i->ForCard && i->Fld->Secret())
                i->InitValue(Variant::Null(), false);   // its control shows what it shows for any row
        }
        FRead = true;
    } else {
        FRead = false;
        for (TAtrItem* i : *this)
            i->Loaded = false;
    }
    New = false;
    FRecId = AValue;
}

// First the owner, group and user columns from the last read decide. Then, for an object that
// takes access from master rows, so does the right on those rows; a row with no key yet passes
// this second check here.
bool TAtr::CanAcc(TAcc AAcc)
{
    if (!FObj->CanAcc(FAccOwn, FAccGrp, FAccUsr, AAcc))
        return false;
    // a row that takes its access from master rows: they decide too
    if (FObj->Meta() || FObj->AccMasterLinks().isEmpty())
        return true;
    const Variant id = PKFilter->RootFilterTree->Value();
    return id.IsNullOrEmpty() || CanAccRec(FObj, id, AAcc);
}

// With AChangedOnly, an unchanged value reads as null, so a master check covers only links that
// were changed.
Variant TAtr::ValueOf(TFld* AFld, bool AChangedOnly) const
{
    const TAtrItem* i = GetByFld(AFld);
    if (!i || (AChangedOnly && !i->ForUpdate()))
        return Variant::Null();
    return i->Value();
}

// A new row needs the add right and the edit right on every master row it names.
void TAtr::CheckNewRights()
{
    if (!FObj->CurrentAcc()->AddNew())
        RaisePos(QStringLiteral("У вас нет доступа добавлять здесь записи."));
    if (!CanAccMasters(FObj, [this](TFld* AFld) { return ValueOf(AFld, false); }, aEdit))
        RaisePos(QStringLiteral("У вас нет доступа добавлять здесь записи."));
    // a new row is the current user's own unless she may give it to someone else
    if (TFld* accFld = FObj->GetAccFld())
        if (TAtrItem* owner = GetByFld(accFld)) {
            // An empty owner becomes the logged-in user. InitValue with AForInsert true makes the
            // owner part of the insert although the item is not marked modified.
            if (owner->Value().IsNullOrEmpty() && DB->CurrentUserId > 0)
                owner->InitValue(Variant(DB->CurrentUserId), true);
            else if (!CanSetOwner(FObj, owner->Value()))
                RaisePos(QStringLiteral("У вас нет доступа назначать владельцем записи другого пользователя."));
        }
}

// The edit right is judged on the stored row by its key, then on any newly named master rows.
void TAtr::CheckUpdateRights()
{
    if (!CanAccRec(FObj, PKFilter->RootFilterTree->Value(), aEdit))
        RaisePos(QStringLiteral("У вас нет доступа изменять эту запись."));
    // a row moved under another master row needs the right to edit that one as well
    if (!CanAccMasters(FObj, [this](TFld* AFld) { return ValueOf(AFld, true); }, aEdit))
        RaisePos(QStringLiteral("У вас нет доступа изменять эту запись."));
    // The owner is checked only when it was changed to a different value.
    if (TFld* accFld = FObj->GetAccFld())
        if (TAtrItem* owner = GetByFld(accFld); owner && owner->ForUpdate() && owner->Value() != owner->OldValue()
                                                && !CanSetOwner(FObj, owner->Value()))
            RaisePos(QStringLiteral("У вас нет доступа назначать владельцем записи другого пользователя."));
}

// The formula items are marked NeedCalc before any value is set, so that a formula reading another
// formula computes that one on demand. CalcAtrItem clears the mark, and the later loop skips items
// already computed. The parent reference is set last through SetValue, so its dependents
// recompute. SetModifiedFalse then clears the flags, while ForInsert stays set on written values.
void TAtr::SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    PrepareFormulas(AObjLink);
    for (TAtrItem* i : *this)
        if (i->Formula->FormulaTreeRoot)
            i->NeedCalc = true;
    for (TAtrItem* i : *this) {
        // A Def0 field starts at 0, every other field at null.
        i->InitValue(i->Fld->Def0() ? Variant(0) : Variant::Null(), false);
        i->Loaded = false;
    }
    FRead = false;
    for (TAtrItem* i : *this)
        if (i->Formula->FormulaTreeRoot && i->NeedCalc)
            CalcAtrItem(i);
    if (AObjLink)
        if (TAtrItem* parent = GetByFld(AObjLink->ChildFld()))
            parent->SetValue(AParentId);
    SetModifiedFalse();
    New = true;
}

// A key already set is kept. A new key is marked ForInsert, so the insert writes it.
void TAtr::InitNewId()
{
    TAtrItem* pk = GetByFld(FObj->PKFld);
    if (pk && pk->Value().IsNull())
        pk->InitValue(Variant(FObj->GetNewId()), true);
}

// The exception carries the item along with the message.
void TAtr::RaiseCheckInsertAtrItem(TAtrItem* AAtrItem)
{
    throw ECheckFldException::CreateFmtAtrItem(
        QStringLiteral("Невозможно добавить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
        {FObj->Capt(), AAtrItem->Fld->Capt()}, AAtrItem);
}

// Every not-null field of the object is checked. A field with no item passes only if it defaults
// to 0.
void TAtr::CheckInsert()
{
    for (TFld* f : FObj->FldList) {
        if (!f->NotNull())
            continue;
        TAtrItem* i = GetByFld(f);
        if (i && i->Value().IsNull())
            RaiseCheckInsertAtrItem(i);
        if (!i && !f->Def0())
            RaisePosFmt(QStringLiteral("Невозможно добавить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
                        {FObj->Capt(), f->Capt()});
    }
}

// Only values changed in this edit are checked against not-null.
void TAtr::CheckUpdate()
{
    for (TAtrItem* i : *this)
        if (i->Modified && i->Fld->NotNull() && i->Value().IsNull())
            throw ECheckFldException::CreateFmtAtrItem(
                QStringLiteral("Невозможно изменить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
                {FObj->Capt(), i->Fld->Capt()}, i);
}

// The parameter is named after the column. Null, empty and an empty string are all bound as null.
void TAtr::SetAtrItemParam(TAtrItem* AAtrItem)
{
    TIBParam& p = IBSQLC->ParamByName(AAtrItem->Fld->Field());
    const Variant v = AAtrItem->Value();
    if (v.IsNullOrEmpty()) {
        p.Clear();
        return;
    }
    switch (AAtrItem->Fld->FldType()) {
    case ftString:
    case ftObjTempl: {
        const QString s = v.AsString();
        if (s.isEmpty())
            p.Clear();
        else
            p.SetAsString(s);   // its length was checked before the post
        break;
    }
    case ftDate:
        p.SetAsDate(v.AsDate());
        break;
    default:
        p.SetValue(v);
    }
}

// The text as it would be stored: empty for null or empty values.
QString TAtr::StoredText(const TAtrItem* AAtrItem) const
{
    return AAtrItem->Value().IsNullOrEmpty() ? QString() : AAtrItem->AsString();
}

// Only text columns with a positive size that the statement will write are measured, using the
// same text SetAtrItemParam binds.
void TAtr::CheckSizes()
{
    for (TAtrItem* i : *this) {
        const TFldType t = i->Fld->FldType();
        if ((t != ftString && t != ftObjTempl) || i->Fld->Size() <= 0 || !(New ? i->ForInsert : i->ForUpdate()))
            continue;
        const qsizetype n = StoredText(i).size();
        if (n > i->Fld->Size())
            throw ECheckFldException(TextTooLongMsg(i->Fld, n), i);
    }
}

// Insert order: sizes, the admin-object check, rights, a new key, not-null, then numeric ranges.
// The rights come before the key, so a refused row takes no new id.
void TAtr::Post()
{
    // a text longer than its column is refused whole, before anything is written
    CheckSizes();
    if (New) {
        CheckAdminObj(FObj);
        if (!FObj->Meta())
            CheckNewRights();
        InitNewId();
        CheckInsert();
        CheckNumbers();
        SQL->NoAcc = true;
        SQL->SetObj(FObj);
        for (TAtrItem* i : *this)
            if (i->ForInsert)
                SQL->AddFld(i->Fld);
        const QString text = SQL->GetInsertSQL();
        IBSQLC->SetSQL(text);
        ShowDebMsgFmt(QStringLiteral("Запрос добавления для объекта \"%s\"\r\r%s"), {FObj->Capt(), text});
        for (TAtrItem* i : *this)
            if (i->ForInsert)
                SetAtrItemParam(i);
        TCursorGuard guard(IBSQLC.get());
        ExecPost();
        // The new key goes into the key filter, so a later update of this set targets the row just
        // written.
        FRecId = GetByFld(FObj->PKFld)->AsInteger();
        PKFilter->RootFilterTree->SetValue(Variant(FRecId));
        return;
    }
    // The right to change the row is checked here, where it is written, against the
    // row as stored: a card shown read-only is a convenience, not the guard. An
    // unchanged row writes nothing and needs no right.
    bool changes = false;
    // changes is true when at least one value would be written.
    for (const TAtrItem* i : *this)
        changes = changes || i->ForUpdate();
    // first whether the row is still as read: the rights below are judged on
    // the row as stored, and a row gone is no question of rights
    if (changes)
        CheckStoredRow();
    if (changes) {
        // Every user may change her own password, whatever her rights on the users.
        if (!IsOwnPasswordChange()) {
            CheckAdminObj(FObj);
            if (!FObj->Meta())
                CheckUpdateRights();
        }
        // Switching off the admin flag of a user is checked so that it cannot leave the program
        // with no administrator.
        if (FObj->Table() == QLatin1String("USR")) {
            const TAtrItem* admin = FindByField(QStringLiteral("USR_ADMIN"));
            if (admin && admin->ForUpdate() && !admin->Value().IsNull() && !admin->AsBoolean())
                CheckNotLastAdmin(PKFilter->RootFilterTree->Value().AsInteger(), false);
        }
    }
    CheckUpdate();
    CheckNumbers();
    SQL->NoAcc = true;
    SQL->SetObj(FObj);
    SQL->AddFilter(PKFilter.get());
    for (TAtrItem* i : *this)
        if (i->ForUpdate())
            SQL->AddFld(i->Fld);
    const QString text = SQL->GetUpdateSQL();
    IBSQLC->SetSQL(text);
    ShowDebMsgFmt(QStringLiteral("Запрос обновления карточки объекта \"%s\"\r\r%s"), {FObj->Capt(), text});
    // The statement text is set even with no columns, but it is not run then.
    if (SQL->SQLFldList.IsEmpty())
        return;   // nothing changed: nothing to write
    for (TAtrItem* i : *this)
        if (i->ForUpdate())
            SetAtrItemParam(i);
    SQL->SetParams(IBSQLC.get());
    TCursorGuard guard(IBSQLC.get());
    ExecPost();
}

// Re-reads the key and each changed, loaded column, then compares each stored value against the
// old value read earlier. A missing row raises ERecordChanged(true), and a differing value raises
// ERecordChanged(false).
void TAtr::CheckStoredRow()
{
    // The catalogue's own rows are guarded by the catalogue version of the unit of
    // work; a set that never read its row has nothing to compare.
    if (!FRead || FObj->Meta() || !FObj->PKFld)
        return;
    QList<TAtrItem*> compared;
    for (TAtrItem* i : *this)
        if (i->ForUpdate() && i->Loaded)
            compared.append(i);
    // Each name is checked before it is put into the statement text.
    TDB::CheckName(FObj->Table());
    TDB::CheckName(FObj->PKFld->Field());
    QStringList columns{FObj->PKFld->Field()};
    for (const TAtrItem* i : compared) {
        TDB::CheckName(i->Fld->Field());
        columns.append(i->Fld->Field());
    }
    auto q = DB->CreateIBSQLC();
    // "with lock" holds the row for the rest of the unit: what is compared here
    // stays so until the update below
    q->SetSQL(QStringList{Format(QStringLiteral("select %s from %s"), {columns.join(QStringLiteral(", ")), FObj->Table()}),
                          Format(QStringLiteral("where %s = :ID"), {FObj->PKFld->Field()}),
                          QStringLiteral("with lock")});
    q->ParamByName(QStringLiteral("ID")).SetValue(PKFilter->RootFilterTree->Value());
    TCursorGuard guard(q.get());
    try {
        q->ExecQuery();
    } catch (const EIBError& e) {
        RaisePostError(e);
    }
    if (q->Eof())
        throw ERecordChanged(true);
    for (qsizetype k = 0; k < compared.size(); ++k) {
        const TAtrItem* i = compared[k];
        // Column k + 1 belongs to compared[k], because column 0 is the key. Both sides are
        // normalized, so a stored 12.5 and an old 12.50 compare equal.
        if (i->Normalized(q->Fields(static_cast<int>(k) + 1).AsVariant()) != i->Normalized(i->OldValue()))
            throw ERecordChanged(false);
    }
}

TAtrItem* TAtr::FindByField(const QString& AField) const
{
    for (TAtrItem* i : *this)
        if (i->Fld->Field() == AField)
            return i;
    return nullptr;
}

// True only for an update of the logged-in user's own row in which USR_PAS is the one value
// written. No change at all gives false.
bool TAtr::IsOwnPasswordChange() const
{
    if (New || FObj->Table() != QLatin1String("USR") || DB->CurrentUserId == 0
        || PKFilter->RootFilterTree->Value() != Variant(DB->CurrentUserId))
        return false;
    bool any = false;
    for (const TAtrItem* i : *this) {
        if (!i->ForUpdate())
            continue;
        if (i->Fld->Field() != QLatin1String("USR_PAS"))
            return false;
        any = true;
    }
    return any;
}

void TAtr::ExecPost()
{
    // layouts and the rest of the catalogue are kept per login: a stored change drops them
    if (FObj->Meta())
        DB->LayoutsChanged();
    try {
        IBSQLC->ExecQuery();
    } catch (const EIBError& e) {
        RaisePostError(e);
    }
}

void TAtr::RaisePostError(const EIBError& AE)
{
    // The engine names a constraint, not what the user typed: the object is
    // known here, and a text too long for its column is matched by its size.
    TEngineErrorNames names{FObj->Capt()};
    // The limit is matched against written text values with that column size and a longer value.
    // The field is named only when exactly one item matches.
    const int limit = TruncationLimit(AE);
    if (EngineErrorKind(AE) == TEngineErrorKind::eekTruncation && limit > 0) {
        TAtrItem* found = nullptr;
        int count = 0;
        for (TAtrItem* i : *this)
            if ((New ? i->ForInsert : i->ForUpdate()) && i->Fld->FldType() == ftString
                && i->Fld->Size() == limit && i->Value().AsString().size() > i->Fld->Size()) {
                found = i;
                ++count;
            }
        if (count == 1) {
            names.Fld = found->Fld->Capt();
            names.FldSize = found->Fld->Size();
        }
    }
    // A lock conflict on an update names the record by its template text.
    if (EngineErrorKind(AE) == TEngineErrorKind::eekLockConflict && !New)
        names.Rec = RecText();
    RaiseEngineError(names);
}

QString TAtr::RecText() const
{
    return RecTextOf(FObj, Variant(FRecId));
}

// Empty when the object has no template or there is no id. Query errors give an empty text instead
// of a second error.
QString RecTextOf(TObj* AObj, const Variant& AId)
{
    if (!AObj || AObj->TemplFldList.IsEmpty() || AObj->Templ().isEmpty() || AId.IsNullOrEmpty())
        return QString();
    // the text only names the record in a message: without it the message still stands
    try {
        return AObj->GetValueById(AId.AsInteger()).trimmed();
    } catch (const ExceptionPos&) {
        return QString();
    } catch (const EIBError&) {
        return QString();
    }
}

// First, each written value must fit its column type. Then, for every aggregate field of any
// object that sums a field of this object through a link whose child field is here, the changed
// stored sum must fit. Example: a parent sum of 100, and a row staying under that parent whose
// value goes from 30 to 50, adds 20, and 120 is checked. A new row, or one moved to another
// parent, adds its whole value.
void TAtr::CheckNumbers()
{
    for (TAtrItem* i : *this) {
        if (!(New ? i->ForInsert : i->ForUpdate()))
            continue;
        const TFldType type = i->Fld->FldType();
        if (!FitsFldType(i->Value(), type))
            throw ECheckFldException::CreateFmtAtrItem(
                QStringLiteral("Значение поля \"%s\" не помещается в поле: допустимо не более %s по модулю."),
                {i->Fld->Capt(), DB->VarToStrByFldType(MaxOf(type), type)}, i);
    }
    for (TObj* o : *DB->ObjList)
        for (TFld* sum : o->FldList) {
            TObjLink* l = sum->AgrObjLink();
            if (!l || !l->ChildFld() || l->ChildFld()->Obj() != FObj || !sum->AgrFld() || !o->PKFld)
                continue;
            TAtrItem* value = GetByFld(sum->AgrFld());
            TAtrItem* parent = GetByFld(l->ChildFld());
            if (!value || !parent || parent->Value().IsNullOrEmpty() || value->Value().IsNullOrEmpty() ||
                !value->Value().IsNumber())
                continue;
            Variant add = value->Value();
            // a row staying under the same parent adds only its change
            if (!New && parent->Value() == parent->OldValue() && value->OldValue().IsNumber())
                add = add - value->OldValue();
            if (add == Variant(0))
                continue;
            TDB::CheckName(o->Table());
            TDB::CheckName(sum->Field());
            TDB::CheckName(o->PKFld->Field());
            auto q = DB->CreateIBSQLC();
            q->SetSQL(QStringList{Format(QStringLiteral("select %s from %s"), {sum->Field(), o->Table()}),
                                  Format(QStringLiteral("where %s = :ID"), {o->PKFld->Field()})});
            q->ParamByName(QStringLiteral("ID")).SetValue(parent->Value());
            Variant stored;
            {
                TCursorGuard guard(q.get());
                q->ExecQuery();
                // A parent row that does not exist is skipped, and a null stored sum counts as 0.
                if (q->Eof())
                    continue;
                stored = q->Fields(0).AsVariant();
            }
            const Variant total = (stored.IsNumber() ? stored : Variant(0)) + add;
            if (!FitsFldType(total, sum->FldType()))
                throw ECheckFldException::CreateFmtAtrItem(
                    QStringLiteral("Поле \"%s\" объекта \"%s\" (сумма по полю \"%s\") не вместит новую сумму: "
                                   "допустимо не более %s по модулю."),
                    {sum->Capt(), o->Capt(), value->Fld->Capt(),
                     DB->VarToStrByFldType(MaxOf(sum->FldType()), sum->FldType())},
                    value);
        }
}

// Re-reads only the aggregate fields of the current row by its key, loading them unmodified. With
// no such columns, or no row, nothing changes.
void TAtr::RefreshArgFlieds()
{
    if (!BuildSelectSQL(true))
        return;
    SQL->SetParams(IBSQLS.get());
    TCursorGuard guard(IBSQLS.get());
    IBSQLS->ExecQuery();
    if (IBSQLS->Eof())
        return;
    for (TAtrItem* i : *this)
        if (i->ForSelect() && i->Fld->AgrObjLink()) {
            const int c = ColumnOf(i);
            if (c >= 0)
                i->InitValue(IBSQLS->Fields(c).AsVariant(), false);
        }
}

// ---------------------------------------------------------------- formulas

void TAtr::PrepareFormulas(TObjLink* AObjLink)
{
    // Raises when a formula names a field that has no item in this object.
    auto itemOf = [&](TFld* AFld, TAtrItem* AFor) {
        TAtrItem* i = GetByFld(AFld);
        if (!i)
            RaisePosFmt(QStringLiteral("TAtr.PrepareFormulas: В формуле поля \"%s\" поле \"%s\" не принадлежит объекту \"%s\"."),
                        {AFor->Fld->Capt(), AFld->Capt(), FObj->Capt()});
        return i;
    };
    // what the formulas read is read by the card select too
    for (TAtrItem* a : *this) {
        TFormulaTree* root = a->Fld->Formula->FormulaTreeRoot.get();
        if (!root)
            continue;
        a->ForFormula = true;
        // This loop reads the catalogue's own formula, not the item's copy. For a path, only the
        // reference field at its first step must be read.
        PreOrder(root, &TFormulaTree::FormulaTreeList, [&](TFormulaTree* n) {
            if (n->FldValue())
                itemOf(n->HasPath() && !n->Path.IsEmpty() ? n->Path[0] : n->FldValue(), a)->ForFormula = true;
        });
    }
    // the parent's id of a new child row: read through the reference to the parent
    for (TAtrItem* a : *this) {
        TFormulaTree* root = a->Formula->FormulaTreeRoot.get();
        // Only a formula that is a bare parent-id function is rewritten.
        if (!root || root->FldValue() || root->Func() != ffParId)
            continue;
        TObjLink* main = nullptr;
        if (AObjLink)
            for (TObjLink* l : AObjLink->ParentObj()->ParentList)
                if (l->ParentObj() == a->Fld->FKObj() && l->Det() && l->MainDep()) {
                    main = l;
                    break;
                }
        if (!main) {
            a->Formula->Clear();
            continue;
        }
        // The node now reads, through the new row's reference to its parent, the parent's field
        // that points to that same object. Without such a link the formula is cleared, so the
        // field keeps its default.
        root->SetFunc(ffNone);
        root->SetFldValue(main->ChildFld());
        root->SetHasPath(true);
        root->Path.Add(AObjLink->ChildFld());
    }
    for (TAtrItem* a : *this) {
        TFormulaTree* root = a->Formula->FormulaTreeRoot.get();
        if (!root)
            continue;
        // d is the item whose change must recompute a. A node with a path registers with the
        // reference item, which fetches its value.
        PreOrder(root, &TFormulaTree::FormulaTreeList, [&](TFormulaTree* n) {
            if (!n->FldValue())
                return;
            TAtrItem* d = nullptr;
            if (n->HasPath() && !n->Path.IsEmpty()) {
                d = itemOf(n->Path[0], a);
                d->AddFormulaTree(n);
            } else {
                d = itemOf(n->FldValue(), a);
            }
            if (!d->FormulaAtrItemList.contains(a))
                d->FormulaAtrItemList.append(a);
        });
    }
    CheckFormulaCycles();
}

// A formula that depends on itself, directly or through others, would be
// recomputed without end: refuse it before anything is computed.
void TAtr::CheckFormulaCycles()
{
    // A depth-first walk over the dependents. Meeting an item that is still Grey means it depends
    // on itself through the current chain.
    enum { White, Grey, Black };
    QHash<const TAtrItem*, int> state;
    std::function<void(const TAtrItem*)> visit = [&](const TAtrItem* AItem) {
        state[AItem] = Grey;
        for (const TAtrItem* d : AItem->FormulaAtrItemList) {
            const int s = state.value(d, White);
            if (s == Grey)
                RaisePosFmt(QStringLiteral("TAtr.PrepareFormulas: Формула поля \"%s\" зависит сама от себя."),
                            {d->Fld->Capt()});
            if (s == White)
                visit(d);
        }
        state[AItem] = Black;
    };
    for (const TAtrItem* i : *this)
        if (state.value(i, White) == White)
            visit(i);
}

void TAtr::AtrItemChange(TAtrItem* AAtrItem)
{
    // The list is copied before any recomputing starts. Marking every dependent first means one
    // that reads another dependent computes it on demand, instead of using its old value.
    const QList<TAtrItem*> dependents = AAtrItem->FormulaAtrItemList;
    for (TAtrItem* a : dependents)
        a->NeedCalc = true;
    for (TAtrItem* a : dependents)
        CalcAtrItem(a);
}

void TAtr::CalcAtrItem(TAtrItem* AAtrItem)
{
    AAtrItem->NeedCalc = false;
    TFormulaTree* root = AAtrItem->Formula->FormulaTreeRoot.get();
    if (!root)
        return;
    // recomputations nest only as deep as the formulas reach; deeper means a cycle slipped through
    struct Depth {
        int& D;
        explicit Depth(int& AD) : D(AD) { ++D; }
        ~Depth() { --D; }
    } depth(FCalcDepth);
    if (FCalcDepth > 1000)
        RaisePosFmt(QStringLiteral("TAtr.PrepareFormulas: Формула поля \"%s\" зависит сама от себя."), {AAtrItem->Fld->Capt()});
    // A Variant error, or a non-finite floating result, is reported as a formula that could not be
    // computed. The value is stored through SetValue, so the item is marked modified and its own
    // dependents recompute.
    Variant v;
    try {
        v = CalcFormulaTree(AAtrItem, root);
    } catch (const EVariantError&) {
        RaisePosFmt(QStringLiteral("TAtr.CalcAtrItem: Не удалось вычислить формулу поля \"%s\"."), {AAtrItem->Fld->Capt()});
    }
    if (v.Kind() == Variant::vkFloat && !std::isfinite(v.AsFloat()))
        RaisePosFmt(QStringLiteral("TAtr.CalcAtrItem: Не удалось вычислить формулу поля \"%s\"."), {AAtrItem->Fld->Capt()});
    AAtrItem->SetValue(v);
}

Variant TAtr::CalcFormulaTree(TAtrItem* AAtrItem, TFormulaTree* ANode)
{
    const TFormulaFunc func = ANode->Func();
    if (func == ffNone) {
        // A node with no field is a constant.
        if (!ANode->FldValue())
            return ANode->Value();
        const bool path = ANode->HasPath() && !ANode->Path.IsEmpty();
        TAtrItem* r = GetByFld(path ? ANode->Path[0] : ANode->FldValue());
        // A value whose formula is pending is computed before it is read.
        if (r->NeedCalc)
            CalcAtrItem(r);
        return path ? r->GetFldValue(ANode) : r->Value();
    }
    const int n = ANode->FormulaTreeList.Count();
    auto needArgs = [&](int AMin) {
        if (n < AMin)
            RaisePosFmt(QStringLiteral("TAtr.CalcAtrItem: У функции \"%s\" в формуле поля \"%s\" не хватает аргументов."),
                        {DB->FormulaFuncToCapt(func), AAtrItem->Fld->Capt()});
    };
    switch (func) {
    case ffAdd:
    case ffDed:
    case ffMul:
    case ffDiv: {
        // A left fold over the arguments: subtracting with 10, 3 and 2 gives (10 - 3) - 2 = 5. A
        // single argument is returned as it is.
        needArgs(1);
        Variant acc = CalcFormulaTree(AAtrItem, ANode->FormulaTreeList[0]);
        for (int i = 1; i < n; ++i) {
            const Variant x = CalcFormulaTree(AAtrItem, ANode->FormulaTreeList[i]);
            acc = func == ffAdd ? acc + x : func == ffDed ? acc - x : func == ffMul ? acc * x : acc / x;
        }
        return acc;
    }
    case ffRate: {
        needArgs(2);
        // Argument 0 is the currency and argument 1 the date; the date is evaluated first.
        const Variant date = CalcFormulaTree(AAtrItem, ANode->FormulaTreeList[1]);
        const Variant curr = CalcFormulaTree(AAtrItem, ANode->FormulaTreeList[0]);
        return CurrRateTable->GetRate(curr, date);
    }
    case ffCurD:
        return Variant(QDate::currentDate());
    case ffCurU:
        return Variant(DB->CurrentUserId);
    default:
        RaisePosFmt(QStringLiteral("TAtr.CalcAtrItem: Функция \"%s\" неизвестна системе."), {DB->FormulaFuncToCapt(func)});
    }
}
