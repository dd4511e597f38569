/*
 * Loads a card layout (a CARD row) and builds its control tree from CTRLTREE rows. Each load
 * method puts a query into FIBSQLS; LoadStep reads the first row through the layout row cache,
 * resolves the card's object and calls LoadTree, which reuses the same query object, so one card
 * does one load at a time. LoadTree reads the nodes in left-key order and hangs each one under the
 * parent found for its left key, turning the stored numbering into a tree. NewNode binds a node's
 * field id to a field of the card's object.
 */
#include "views/card.h"

#include "catalog/nestedset.h"
#include "core/exceptionpos.h"
#include "views/layout.h"
#include "core/format.h"

TCtrlTree::TCtrlTree()
{
    // The node's fields come from the catalogue object of table CTRLTREE.
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("CTRLTREE")));
}

void TCtrlTree::SetFld(TFld* AFld)
{
    FFld = AFld;
    // Keeps FLD_ID in step with the field pointer; a null field writes a null id.
    SetVar(QStringLiteral("FLD_ID"), AFld ? Variant(AFld->Id()) : Variant::Null());
}

// A check box never has one; the listed editing and display kinds always do; any other kind only
// when it is bound to a field.
bool TCtrlTree::HasLabel() const
{
    switch (CtrlTreeType()) {
    case ctCheckBx:
        return false;
    case ctLabel:
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctEditObj:
    case ctFormula:
    case ctObjTempl:
        return true;
    default:
        return FFld != nullptr;
    }
}

TCard::TCard() : FIBSQLS(DB->CreateIBSQLS()), FIBSQLC(DB->CreateIBSQLC())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("CARD")));
}

TCard::~TCard() = default;

void TCard::SetObj(TObj* AObj)
{
    FObj = AObj;
    // Keeps OBJ_ID in step with the object pointer; null writes a null id.
    SetVar(QStringLiteral("OBJ_ID"), AObj ? Variant(AObj->Id()) : Variant::Null());
}

void TCard::NotFound(TObj* AObj, bool ARaise) const
{
    // With ARaise false a miss is reported only by the load's false result.
    if (!ARaise)
        return;
    if (AObj)
        RaisePosFmt(QStringLiteral("Для объекта \"%s\" не создана карточка."), {AObj->Capt()});
    RaisePos(QStringLiteral("Карточка не найдена."));
}

bool TCard::LoadStep()
{
    if (!ReadFirstRow(FIBSQLS.get(), *this))
        return false;
    // The object comes from the row read, replacing one set by SetObj; a null OBJ_ID means a card
    // of no object.
    FObj = ObjId().IsNull() ? nullptr : DB->ObjList->GetObjById(ObjId().AsInteger());
    // Must follow the row read: LoadTree replaces the query text and needs the card's id.
    LoadTree();
    return true;
}

bool TCard::LoadById(int AId, bool ARaise)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select C.*"), QStringLiteral("from CARD C"),
                                QStringLiteral("where C.CARD_ID = :CARD_ID")});
    FIBSQLS->ParamByName(QStringLiteral("CARD_ID")).SetAsInteger(AId);
    const bool found = LoadStep();
    if (!found)
        NotFound(nullptr, ARaise);
    return found;
}

bool TCard::LoadBySId(TObj* AObj, const QString& ASId, bool ARaise)
{
    FIBSQLS->SetSQL(QStringList{
        QStringLiteral("select C.*"), QStringLiteral("from CARD C"), QStringLiteral("where C.CARD_SID = :CARD_SID"),
        AObj ? QStringLiteral("and C.OBJ_ID = ") + QString::number(AObj->Id()) : QStringLiteral("and C.OBJ_ID is NULL "),
        DevOrderLine(QStringLiteral("C.CARD_DEV"))});
    FIBSQLS->ParamByName(QStringLiteral("CARD_SID")).SetAsString(ASId);
    const bool found = LoadStep();
    if (!found)
        NotFound(AObj, ARaise);
    return found;
}

bool TCard::LoadByUser(TObj* AObj, int AUserId, bool ARaise)
{
    // Only this load needs an object: every query below filters on its id.
    if (!AObj)
        RaisePos(QStringLiteral("TCard.LoadByUser: Ошибка программиста - не указан объект."));
    const QString objLine = QStringLiteral("where C.OBJ_ID = ") + QString::number(AObj->Id());
    bool found = false;
    // a developer sees the developer's card even over his own assignment
    if (DevMode) {
        FIBSQLS->SetSQL(QStringList{QStringLiteral("select C.*"), QStringLiteral("from CARD C"), objLine,
                                    QStringLiteral("and C.CARD_DEV = 1")});
        found = LoadStep();
    }
    // Next the card assigned to the user in USRCARD, then the object's default card; the first
    // query that finds a row wins.
    if (!found) {
        FIBSQLS->SetSQL(QStringList{QStringLiteral("select C.*"), QStringLiteral("from USRCARD U"),
                                    QStringLiteral("join CARD C on C.CARD_ID = U.CARD_ID"), objLine,
                                    QStringLiteral("and U.USR_ID = ") + QString::number(AUserId)});
        found = LoadStep();
    }
    if (!found) {
        FIBSQLS->SetSQL(QStringList{QStringLiteral("select C.*"), QStringLiteral("from CARD C"), objLine,
                                    QStringLiteral("and C.CARD_DEFAULT = 1")});
        found = LoadStep();
    }
    if (!found)
        NotFound(AObj, ARaise);
    return found;
}

namespace {

// A depth-first search of ATree's subtree for ANode.
bool Contains(const TCtrlTree* ATree, const TCtrlTree* ANode)
{
    if (ATree == ANode)
        return true;
    for (const TCtrlTree* c : ATree->CtrlTreeList)
        if (Contains(c, ANode))
            return true;
    return false;
}

} // namespace

std::unique_ptr<TCtrlTree> TCard::NewNode(const TLayoutRows& ARows, size_t ARow) const
{
    auto node = std::make_unique<TCtrlTree>();
    // Copies the row's column values into the node's fields.
    CopyLayoutRow(ARows, ARow, *node);
    const Variant fldId = node->FldId();
    // A node with no field id is a container or label of its own and needs no object.
    if (fldId.IsNull())
        return node;
    // a card of no object has no record whose field a control could show
    if (!FObj)
        RaisePosFmt(QStringLiteral("Для карточки \"%s\" без объекта указано поле с кодом \"%d\"."), {Capt(), fldId});
    node->SetFld(FObj->GetFldById(fldId.AsInteger()));
    return node;
}

void TCard::LoadTree()
{
    // The old tree is freed first; if a row raises later, the tree stays as far as it was built.
    RootCtrlTree.reset();
    // Ordering by left key puts every parent before its children, so each row finds its parent
    // among nodes already placed; the first row becomes the root.
    FIBSQLS->SetSQL(QStringLiteral("select * from CTRLTREE C where C.CARD_ID = :CARD_ID order by C.CTRLTREE_LFT"));
    FIBSQLS->ParamByName(QStringLiteral("CARD_ID")).SetAsInteger(Id());
    const std::shared_ptr<const TLayoutRows> rows = LayoutRows(FIBSQLS.get());
    const int lftCol = rows->FieldIndex(QStringLiteral("CTRLTREE_LFT"));
    for (size_t r = 0; r < rows->Rows.size(); ++r) {
        if (!RootCtrlTree) {
            RootCtrlTree = NewNode(*rows, r);
            continue;
        }
        // Looks up, among the nodes placed so far, the one this row's left key belongs under.
        TCtrlTree* parent = FindParentByLft(RootCtrlTree.get(), rows->Rows[r][static_cast<size_t>(lftCol)].AsInteger(),
                                            &TCtrlTree::CtrlTreeList);
        // No parent means the stored numbering does not form a tree; the card and object captions
        // name the card.
        if (!parent)
            RaisePosFmt(QStringLiteral("Обнаружено нарушение структуры дерева для карточки \"%s\" (объект: \"%s\")."),
                        {Capt(), FObj ? FObj->Capt() : QString()});
        std::unique_ptr<TCtrlTree> node = NewNode(*rows, r);
        // Parent is set before the list takes ownership of the node.
        node->Parent = parent;
        parent->CtrlTreeList.Add(std::move(node));
    }
}

void TCard::DeleteCtrlTree(TCtrlTree* ADelCtrlTree)
{
    // A node that is not in this card's tree is ignored, so a pointer from another card frees
    // nothing here.
    if (!ADelCtrlTree || !RootCtrlTree || !Contains(RootCtrlTree.get(), ADelCtrlTree))
        return;
    // Deleting the root frees the whole tree; any other node is removed from its parent's list,
    // which frees it with its subtree.
    if (ADelCtrlTree == RootCtrlTree.get())
        RootCtrlTree.reset();
    else
        ADelCtrlTree->Parent->CtrlTreeList.Remove(ADelCtrlTree);
}
