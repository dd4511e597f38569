/*
 * Formula trees of computed fields. A TFormulaTree node is an FRMLTREE row holding one of three
 * things: an operation over child nodes, a field value reached through an optional path of
 * reference fields, or a constant. Text renders a node recursively, in infix form or as a function
 * call. TFormula::Assign deep-copies a tree, and AddToTree attaches nodes read in left-bound order
 * by their nested-set bounds.
 */
#include "catalog/formula.h"

#include "catalog/nestedset.h"
#include "catalog/obj.h"
#include "core/exceptionpos.h"

const TSObjColumns TFormulaTree::Columns{"FRMLTREE_ID", "FRMLTREE_LFT", "FRMLTREE_RGT", "FLD_ID_VALUE",
                                         "FRMLFUNC_ID", "FRMLTREE_VALUE", "FRMLTREE_HASPATH"};

TFormulaTree::TFormulaTree() : TSObj(Columns)
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE")));
}

void TFormulaTree::SetFldValue(TFld* AFld)
{
    FFldValue = AFld;
    // The pointer and the FLD_ID_VALUE column are kept in step; a null field stores a null code,
    // not zero.
    SetVar(FLD_ID_VALUE, AFld ? Variant(AFld->Id()) : Variant::Null());
}

TFormulaFunc TFormulaTree::Func() const
{
    return DB->CodeToFormulaFunc(FuncId());
}

void TFormulaTree::SetFunc(TFormulaFunc AValue)
{
    SetFuncId(DB->FormulaFuncToCode(AValue));
}

QString TFormulaTree::Text(bool AFull) const
{
    // A field node shows as its path's captions, each followed by '>', and then the field's
    // caption: a path of Client and City with field Name gives "Client>City>Name".
    if (FFldValue) {
        QString s;
        for (const TFld* f : Path)
            s += f->Capt() + u'>';
        return s + FFldValue->Capt();
    }
    const TFormulaFunc func = Func();
    if (func == ffNone)
        return DB->VarToStrByFldType(Value(), ftString);
    if (!AFull || FormulaTreeList.IsEmpty())
        return DB->FormulaFuncToCapt(func);

    auto operand = [&](const TFormulaTree* AChild) {
        const QString t = AChild->Text(true);
        // Only additive children of a multiplication or division get parentheses, so a*(b+c) keeps
        // its meaning while a+b*c needs none.
        if (func == ffMul || func == ffDiv) {
            const TFormulaFunc cf = AChild->Func();
            if (cf == ffAdd || cf == ffDed)
                return QStringLiteral("(%1)").arg(t);
        }
        return t;
    };
    auto join = [&](const QString& ASep) {
        QStringList parts;
        for (const TFormulaTree* c : FormulaTreeList)
            parts.append(operand(c));
        return parts.join(ASep);
    };
    switch (func) {
    case ffAdd: return join(QStringLiteral(" + "));
    case ffDed: return join(QStringLiteral(" - "));
    case ffMul: return join(QStringLiteral(" * "));
    case ffDiv: return join(QStringLiteral(" / "));
    case ffRate: return DB->FormulaFuncToCapt(func) + u'(' + join(QStringLiteral(";")) + u')';
    default:
        RaisePosFmt(QStringLiteral("TFormulaTree.Text: Неизвестная функция \"%s\"."), {DB->FormulaFuncToCapt(func)});
    }
}

namespace {

void CopyTree(const TFormulaTree* ASource, TFormulaTree* AParent, TFormula& ATarget)
{
    auto node = std::make_unique<TFormulaTree>();
    // FFldValue is a pointer rather than a column, so it is set again here; the path is copied as
    // non-owning references to the same fields.
    node->CopyDataFrom(*ASource);
    if (ASource->FldValue())
        node->SetFldValue(ASource->FldValue());
    node->Path.Assign(ASource->Path);
    TFormulaTree* copy = node.get();
    if (AParent)
        AParent->FormulaTreeList.Add(std::move(node));
    else
        ATarget.FormulaTreeRoot = std::move(node);
    for (const TFormulaTree* c : ASource->FormulaTreeList)
        CopyTree(c, copy, ATarget);
}

} // namespace

void TFormula::Assign(const TFormula& AFormula)
{
    if (&AFormula == this)
        return;
    Clear();
    if (AFormula.FormulaTreeRoot)
        CopyTree(AFormula.FormulaTreeRoot.get(), nullptr, *this);
}

QString TFormula::Text() const
{
    return FormulaTreeRoot ? FormulaTreeRoot->Text(true) : QString();
}

bool AddToTree(TFormulaTree* ATree, std::unique_ptr<TFormulaTree>& ANode)
{
    return AddNodeByBounds(ATree, ANode, &TFormulaTree::FormulaTreeList);
}
