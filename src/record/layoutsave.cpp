// Layouts store their trees through attribute sets, so their saves live with
// the record layer.

#include "catalog/nestedset.h"
#include "core/admin.h"
#include "core/exceptionpos.h"
#include "record/atr.h"
#include "views/card.h"
#include "views/tbl.h"

namespace {

// Inserts every node of a tree, in pre-order, as a new row of ATable with a new
// key and the owner column set.
template <class Node, class List>
void InsertTree(Node* ARoot, List Node::*AChildren, const QString& ATable, const QString& AOwnerField, int AOwnerId)
{
    TAtr atr;
    atr.SetObj(DB->ObjList->GetObjByTable(ATable));
    PreOrder(ARoot, AChildren, [&](Node* ANode) {
        atr.SetDefaultValues();
        atr.CopyDataFrom(*ANode);
        atr.GetByField(ATable + QStringLiteral("_ID"))->SetValue(Variant::Null());
        atr.GetByField(AOwnerField)->SetValue(Variant(AOwnerId));
        atr.Post();
    });
}

} // namespace

void TTbl::SaveTree()
{
    // layouts are part of the catalogue: an administrator's work only
    CheckMayAdminister(*DB);
    FIBSQLC->SetSQL(Format(QStringLiteral("delete from TBLTREE where TBL_ID = %d"), {Id()}));
    {
        TCursorGuard guard(FIBSQLC.get());
        FIBSQLC->ExecQuery();
    }
    if (!TblTree)
        return;
    RenumberTree(TblTree.get(), &TTblTree::TblTreeList);
    InsertTree(TblTree.get(), &TTblTree::TblTreeList, QStringLiteral("TBLTREE"), QStringLiteral("TBL_ID"), Id());
    UpdateLongCapts();
}

void TCard::SaveCard()
{
    TAtr atr;
    atr.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("CARD")));
    atr.SetRecId(Id());
    atr.GetByField(QStringLiteral("CARD_HEIGHTATR"))->SetValue(Var(QStringLiteral("CARD_HEIGHTATR")));
    atr.GetByField(QStringLiteral("CARD_HEIGHTDET"))->SetValue(Var(QStringLiteral("CARD_HEIGHTDET")));
    atr.GetByField(QStringLiteral("CARD_WIDTH"))->SetValue(Var(QStringLiteral("CARD_WIDTH")));
    atr.Post();
}

void TCard::SaveTree()
{
    CheckMayAdminister(*DB);
    FIBSQLC->SetSQL(QStringLiteral("delete from CTRLTREE where CARD_ID = ") + QString::number(Id()));
    {
        TCursorGuard guard(FIBSQLC.get());
        FIBSQLC->ExecQuery();
    }
    if (!RootCtrlTree)
        return;
    RenumberTree(RootCtrlTree.get(), &TCtrlTree::CtrlTreeList);
    InsertTree(RootCtrlTree.get(), &TCtrlTree::CtrlTreeList, QStringLiteral("CTRLTREE"), QStringLiteral("CARD_ID"), Id());
}
