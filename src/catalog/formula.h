#pragma once

#include "catalog/lists.h"
#include "catalog/sobj.h"
#include "core/types.h"

#include <memory>

// One node of a formula tree (an FRMLTREE row): an operation over its children,
// a field's value (possibly reached through reference fields) or a constant.
class TFormulaTree : public TSObj {
    // The columns its properties read and write, in the order of Columns.
    enum TCol { FRMLTREE_ID, FRMLTREE_LFT, FRMLTREE_RGT, FLD_ID_VALUE, FRMLFUNC_ID, FRMLTREE_VALUE,
                FRMLTREE_HASPATH };
    static const TSObjColumns Columns;

public:
    TFormulaTree();   // names from the catalogue's "FRMLTREE"

    int Id() const { return Int(FRMLTREE_ID); }
    void SetId(int AValue) { SetInt(FRMLTREE_ID, AValue); }
    int Lft() const { return Int(FRMLTREE_LFT); }
    void SetLft(int AValue) { SetInt(FRMLTREE_LFT, AValue); }
    int Rgt() const { return Int(FRMLTREE_RGT); }
    void SetRgt(int AValue) { SetInt(FRMLTREE_RGT, AValue); }
    Variant FldValueId() const { return Var(FLD_ID_VALUE); }
    TFld* FldValue() const { return FFldValue; }
    void SetFldValue(TFld* AFld);
    Variant FuncId() const { return Var(FRMLFUNC_ID); }
    void SetFuncId(const Variant& AValue) { SetVar(FRMLFUNC_ID, AValue); }
    TFormulaFunc Func() const;
    void SetFunc(TFormulaFunc AValue);
    Variant Value() const { return Var(FRMLTREE_VALUE); }
    void SetValue(const Variant& AValue) { SetVar(FRMLTREE_VALUE, AValue); }
    bool HasPath() const { return Bool(FRMLTREE_HASPATH); }
    void SetHasPath(bool AValue) { SetBool(FRMLTREE_HASPATH, AValue); }

    // Display text; AFull renders the operands too.
    QString Text(bool AFull) const;

    TFldList Path;
    TPtrList<TFormulaTree, true> FormulaTreeList;

private:
    TFld* FFldValue = nullptr;
};

// The formula of a computed field; no root means no formula.
class TFormula {
public:
    void Clear() { FormulaTreeRoot.reset(); }
    void Assign(const TFormula& AFormula);
    QString Text() const;

    std::unique_ptr<TFormulaTree> FormulaTreeRoot;
};

// Places a node read in ascending left-bound order under its parent in ATree,
// by the nested-set bounds alone. Takes the node when it finds its place.
bool AddToTree(TFormulaTree* ATree, std::unique_ptr<TFormulaTree>& ANode);
