#pragma once

#include "ui/card/winctrltree.h"

class TWinFormula;

// The formula edit of the field card: shows the formula's text and opens the
// formula editor from its button (or F2). The tree itself lives in the
// attribute item's Formula.
class TWinCtrlTreeFormula : public TWinCtrlTreeObj {
public:
    TWinCtrlTreeFormula(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);

    // The object whose fields the formula may use.
    void SetObj(TObj* AObj) { Obj = AObj; }
    void Pick() override;

    TWinFormula* WinFormula = nullptr;   // the editor while it is open

protected:
    Variant GetValue() const override;
    void WriteValue(const Variant& AValue) override;

private:
    QObject* FOwner;
};
