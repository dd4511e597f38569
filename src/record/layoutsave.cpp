// Layouts store their trees through attribute sets, so their saves live with
// the record layer.

#include "core/exceptionpos.h"
#include "record/atr.h"
#include "views/tbl.h"

namespace {

template <class Node, class F>
void PreOrder(Node* ANode, const F& AVisit)
{
    AVisit(ANode);
    for (Node* c : ANode->TblTreeList)
        PreOrder(c, AVisit);
}

} // namespace

void TTbl::SaveTree()
{
    FIBSQLC->SetSQL(Format(QStringLiteral("delete from TBLTREE where TBL_ID = %d"), {Id()}));
    {
        TCursorGuard guard(FIBSQLC.get());
        FIBSQLC->ExecQuery();
    }
    if (!TblTree)
        return;
    int counter = 0;
    std::function<void(TTblTree*)> number = [&](TTblTree* ANode) {
        ANode->SetLft(++counter);
        for (TTblTree* c : ANode->TblTreeList)
            number(c);
        ANode->SetRgt(++counter);
    };
    number(TblTree.get());
    TAtr atr;
    atr.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("TBLTREE")));
    PreOrder(TblTree.get(), [&](TTblTree* ANode) {
        atr.SetDefaultValues();
        atr.CopyDataFrom(*ANode);
        atr.GetByField(QStringLiteral("TBLTREE_ID"))->SetValue(Variant::Null());
        atr.GetByField(QStringLiteral("TBL_ID"))->SetValue(Variant(Id()));
        atr.Post();
    });
    UpdateLongCapts();
}
