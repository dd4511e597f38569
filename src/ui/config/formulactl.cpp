#include "ui/config/formulactl.h"

#include "ui/config/winformula.h"
#include "ui/shell/msgdlg.h"

TWinCtrlTreeFormula::TWinCtrlTreeFormula(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
    : TWinCtrlTreeObj(AOwner, AParent, ACtrlTree), FOwner(AOwner)
{
    // the field is no reference: the base took no referenced object from it
    Obj = nullptr;
}

Variant TWinCtrlTreeFormula::GetValue() const
{
    if (CtrlTree->CtrlTreeType() != ctFormula)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeFormula.GetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    return DB->StrToVarByFldType(EditBtn()->text(), ftString);
}

void TWinCtrlTreeFormula::WriteValue(const Variant& AValue)
{
    if (CtrlTree->CtrlTreeType() != ctFormula)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeFormula.SetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    const QString text = AValue.IsNullOrEmpty() ? QString() : DB->VarToStrByFldType(AValue, ftString);
    TEditBtn* e = EditBtn();
    if (e->text() != text)
        e->setText(text);   // the edit reports the change itself
}

void TWinCtrlTreeFormula::Pick()
{
    if (ReadOnly())
        return;
    if (!AtrItem)
        RaisePos(QStringLiteral("TWinCtrlTreeFormula.Pick: Поле формулы не связано с атрибутом."), WinControl);
    if (!AtrItem->Formula)
        AtrItem->Formula = std::make_unique<TFormula>();
    TWinFormula editor(FOwner, WinControl, Caption());
    editor.Obj = Obj;
    editor.Formula->Assign(*AtrItem->Formula);
    WinFormula = &editor;
    bool ok = false;
    try {
        ok = editor.Execute();
    } catch (...) {
        WinFormula = nullptr;
        throw;
    }
    WinFormula = nullptr;
    if (!ok)
        return;
    AtrItem->Formula->Assign(*editor.Formula);
    const QString text = AtrItem->Formula->Text();
    // a new tree may read the same (two fields of one caption): the card must
    // still learn that the formula changed and rewrite it
    if (EditBtn()->text() == text)
        OnWinControlChange();
    WriteValue(text.isEmpty() ? Variant::Null() : Variant(text));
}
