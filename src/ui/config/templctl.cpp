/*
 * Provides the card control for a value template field. GetValue and WriteValue move the format
 * text between the edit button and a string variant. Pick opens a TWinObjTempl on a copy of the
 * attribute item's elements and copies them back only when the editor is accepted.
 * InstallConfigControls registers the factory that builds this control.
 */
#include "ui/config/templctl.h"

#include "ui/card/winatr.h"
#include "ui/config/winobjtempl.h"
#include "ui/shell/msgdlg.h"

TWinCtrlTreeObjTempl::TWinCtrlTreeObjTempl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
    : TWinCtrlTreeObj(AOwner, AParent, ACtrlTree), FOwner(AOwner)
{
    // the field is no reference: the base took no referenced object from it
    Obj = nullptr;
}

Variant TWinCtrlTreeObjTempl::GetValue() const
{
    // Both accessors raise for any control kind other than ctObjTempl. The text goes through the
    // string field conversion, whatever the field's own type.
    if (CtrlTree->CtrlTreeType() != ctObjTempl)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObjTempl.GetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    return DB->StrToVarByFldType(EditBtn()->text(), ftString);
}

void TWinCtrlTreeObjTempl::WriteValue(const Variant& AValue)
{
    if (CtrlTree->CtrlTreeType() != ctObjTempl)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObjTempl.SetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    EditBtn()->setText(DB->VarToStrByFldType(AValue, ftString));
}

void TWinCtrlTreeObjTempl::Pick()
{
    // On a read-only card the button does nothing and raises nothing.
    if (ReadOnly())
        return;
    // The elements live on the attribute item, so without that item type there is nothing to edit.
    auto* item = dynamic_cast<TAtrItemObjTempl*>(AtrItem);
    if (!item)
        RaisePos(QStringLiteral("TWinCtrlTreeObjTempl.Pick: Поле шаблона не связано с атрибутом шаблона объекта."),
                 WinControl);
    TObj* valueObj = DB->ObjList->GetObjByTable(QStringLiteral("OBJVALUE"));
    TWinObjTempl editor(FOwner, WinControl, valueObj ? valueObj->Capt() : QString());
    editor.Obj = Obj;
    // The editor works on its own copy, so a cancelled edit leaves the item's list untouched.
    editor.TemplFldList.Assign(item->TemplFldList);
    WinObjTempl = &editor;
    bool ok = false;
    try {
        ok = editor.Execute();
    } catch (...) {
        // The editor is a local, so the pointer is cleared on both exits and never outlives it.
        WinObjTempl = nullptr;
        throw;
    }
    WinObjTempl = nullptr;
    if (!ok)
        return;
    item->TemplFldList.Assign(editor.TemplFldList);
    // The flag lets the card see that the elements changed.
    item->TemplFldList.Modified = true;
}

void InstallConfigControls()
{
    CreateWinCtrlTreeObjTempl = [](QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) -> std::unique_ptr<TWinCtrlTree> {
        return std::make_unique<TWinCtrlTreeObjTempl>(AOwner, AParent, ACtrlTree);
    };
}
