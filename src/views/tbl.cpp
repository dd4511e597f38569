/*
 * Loads a grid layout: a TBL row picked by code, by string id or by a user's choice, then its
 * TBLTREE rows built into a column tree. Each Load method puts a select into FIBSQLS and calls
 * LoadStep. LoadStep copies the first row into the record, resolves the object and link pointers,
 * then reuses the same statement to read the tree through the shared layout row cache.
 */
#include "views/tbl.h"

#include "catalog/nestedset.h"
#include "core/exceptionpos.h"
#include "views/layout.h"

TTblTree::TTblTree()
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBLTREE")));
}

void TTblTree::SetFld(TFld* AFld)
{
    FFld = AFld;
    // Keeps FLD_ID in step with the pointer, so a null field stores a null id rather than zero.
    SetVar(QStringLiteral("FLD_ID"), AFld ? Variant(AFld->Id()) : Variant::Null());
}

TTbl::TTbl() : FIBSQLS(DB->CreateIBSQLS()), FIBSQLC(DB->CreateIBSQLC())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBL")));
}

TTbl::~TTbl() = default;

TObj* TTbl::GetObj() const
{
    if (FObj)
        return FObj;
    // A grid over a link shows the rows of the object that owns the link's child field; with
    // neither pointer set the result is null.
    return FObjLink ? FObjLink->ChildFld()->Obj() : nullptr;
}

QString TTbl::WhereLine(TObj* AObj, TObjLink* AObjLink) const
{
    // A link wins over the object, and AObj is read only when no link is given, so at least one
    // must be set. For link 12 the line is "where T.DEP_ID = 12".
    if (AObjLink)
        return QStringLiteral("where T.DEP_ID = ") + QString::number(AObjLink->Id());
    return QStringLiteral("where T.OBJ_ID = ") + QString::number(AObj->Id());
}

void TTbl::NotFound(TObj* AObj, bool ARaise) const
{
    if (!ARaise)
        return;
    if (AObj)
        RaisePosFmt(QStringLiteral("Для объекта \"%s\" не создана таблица."), {AObj->Capt()});
    RaisePos(QStringLiteral("Таблица не найдена."));
}

bool TTbl::LoadStep()
{
    // The record must be filled before LoadTree, which reads Id() from it and reuses FIBSQLS;
    // ReadFirstRow has closed the statement by then.
    if (!ReadFirstRow(FIBSQLS.get(), *this))
        return false;
    FObj = ObjId().IsNull() ? nullptr : DB->ObjList->GetObjById(ObjId().AsInteger());
    FObjLink = ObjLinkId().IsNull() ? nullptr : DB->ObjList->GetObjLinkById(ObjLinkId().AsInteger());
    LoadTree();
    return true;
}

bool TTbl::LoadById(int AId, bool ARaise)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBL T"),
                                QStringLiteral("where T.TBL_ID = :TBL_ID")});
    FIBSQLS->ParamByName(QStringLiteral("TBL_ID")).SetAsInteger(AId);
    const bool found = LoadStep();
    if (!found)
        NotFound(nullptr, ARaise);
    return found;
}

bool TTbl::LoadBySId(TObj* AObj, TObjLink* AObjLink, const QString& ASId, bool ARaise)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBL T"), WhereLine(AObj, AObjLink),
                                QStringLiteral("and T.TBL_SID = :TBL_SID"), DevOrderLine(QStringLiteral("T.TBL_DEV"))});
    FIBSQLS->ParamByName(QStringLiteral("TBL_SID")).SetAsString(ASId);
    const bool found = LoadStep();
    if (!found)
        NotFound(AObj, ARaise);
    return found;
}

bool TTbl::LoadByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise)
{
    // The user's own choice in USRTBL is tried first; the user's code goes into the text as a
    // number, not as a parameter.
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select T.*"), QStringLiteral("from USRTBL U"),
                                QStringLiteral("join TBL T on T.TBL_ID = U.TBL_ID"), WhereLine(AObj, AObjLink),
                                QStringLiteral("and U.USR_ID = ") + QString::number(AUserId)});
    bool found = LoadStep();
    if (!found) {
        // The fallback is the layout flagged as default, again ordered by DevOrderLine; NotFound
        // is reached only when both selects miss.
        FIBSQLS->SetSQL(QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBL T"), WhereLine(AObj, AObjLink),
                                    QStringLiteral("and T.TBL_DEFAULT = 1"), DevOrderLine(QStringLiteral("T.TBL_DEV"))});
        found = LoadStep();
    }
    if (!found)
        NotFound(AObj, ARaise);
    return found;
}

namespace {

void SetLongCapt(TTblTree* ANode)
{
    ANode->LongCapt = ANode->Fld() ? ANode->Fld()->Capt() : QString();
    // Walks up the ancestors but stops before the root, which adds no prefix. A column "Name"
    // under the reference "Currency" gets "Currency>Name".
    for (const TTblTree* p = ANode->Parent; p && p->Parent; p = p->Parent)
        ANode->LongCapt = p->Fld()->Capt() + u'>' + ANode->LongCapt;
    for (TTblTree* c : ANode->TblTreeList)
        SetLongCapt(c);
}

} // namespace

void TTbl::LoadTree()
{
    TblTree.reset();
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select *"), QStringLiteral("from TBLTREE"),
                                QStringLiteral("where TBL_ID = :TBL_ID"), QStringLiteral("order by TBLTREE_LFT")});
    FIBSQLS->ParamByName(QStringLiteral("TBL_ID")).SetAsInteger(Id());
    const std::shared_ptr<const TLayoutRows> rows = LayoutRows(FIBSQLS.get());
    for (size_t r = 0; r < rows->Rows.size(); ++r) {
        auto node = std::make_unique<TTblTree>();
        CopyLayoutRow(*rows, r, *node);
        node->SetFld(DB->ObjList->GetFldById(node->FldId()));
        // The first row, which has the smallest left bound, becomes the root. With no rows TblTree
        // stays null and UpdateLongCapts does nothing.
        if (!TblTree) {
            TblTree = std::move(node);
            continue;
        }
        // A null parent means the node's bounds fit under no placed node; the load then raises,
        // naming the grid and its object.
        TTblTree* parent = FindParentByLft(TblTree.get(), node->Lft(), &TTblTree::TblTreeList);
        if (!parent) {
            const TObj* obj = GetObj();
            RaisePosFmt(QStringLiteral("Обнаружено нарушение структуры дерева для таблицы \"%s\" (объект: \"%s\")."),
                        {Capt(), obj ? obj->Capt() : QString()});
        }
        node->Parent = parent;
        parent->TblTreeList.Add(std::move(node));
    }
    UpdateLongCapts();
}

void TTbl::UpdateLongCapts()
{
    if (TblTree)
        SetLongCapt(TblTree.get());
}
