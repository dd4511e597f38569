#pragma once

#include "ui/card/winctrltree.h"

class TWinObjTempl;

// The value template edit of the object card: the format text is typed, the
// elements are edited in the template editor opened from the button (or F2).
// Its attribute item is a TAtrItemObjTempl, which holds the elements.
class TWinCtrlTreeObjTempl : public TWinCtrlTreeObj {
public:
    TWinCtrlTreeObjTempl(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);

    // The object whose template is edited; none for an object not yet saved.
    void SetObj(TObj* AObj) { Obj = AObj; }
    void Pick() override;

    TWinObjTempl* WinObjTempl = nullptr;   // the editor while it is open

protected:
    Variant GetValue() const override;
    void WriteValue(const Variant& AValue) override;

private:
    QObject* FOwner;
};

// Gives every card node of a value template field a TWinCtrlTreeObjTempl.
void InstallConfigControls();
