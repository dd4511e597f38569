/*
 * Builds filters and their condition trees in code, or loads them from the FLTR, FLTRTREE and
 * FLTRTRPT tables. Each TFilter and TFilterTree keeps its values as columns of its catalogue row.
 * The TFld and TObjLink that a node names are resolved into pointers kept next to the id columns.
 * A stored tree arrives as rows sorted by left bound; the first row becomes the root and each
 * later row is nested by its bounds. TFilterListT loads every filter that always applies to a grid
 * layout.
 */
#include "query/filter.h"

#include "catalog/nestedset.h"
#include "core/exceptionpos.h"
#include "views/tbl.h"

// ---------------------------------------------------------------- TFilterTree

TFilterTree::TFilterTree()
{
    // Every node takes the columns of the FLTRTREE object, so the header's getters and setters
    // read and write those fields.
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLTRTREE")));
}

TFilterTree::TFilterTree(TFilterTreeType AFilterTreeType) : TFilterTree()
{
    // This delegates to the default constructor, so the row's columns exist before the type is
    // set.
    SetFilterTreeType(AFilterTreeType);
}

TFilterTree::TFilterTree(const Variant& AJoinIndex, TFld* AFld, bool ANo, TFilterTreeType AFilterTreeType,
                         const Variant& AValue)
    : TFilterTree()
{
    // JoinIndex is builder state, not a row column, so it is assigned directly.
    JoinIndex = AJoinIndex;
    SetFld(AFld);
    SetNo(ANo);
    SetFilterTreeType(AFilterTreeType);
    SetValue(AValue);
}

TFilterTreeType TFilterTree::FilterTreeType() const
{
    // The row stores a code, and DB maps that code to and from the enum in both directions.
    return DB->CodeToFilterTreeType(Var(QStringLiteral("FLTRTRTP_ID")));
}

void TFilterTree::SetFilterTreeType(TFilterTreeType AValue)
{
    SetVar(QStringLiteral("FLTRTRTP_ID"), DB->FilterTreeTypeToCode(AValue));
}

void TFilterTree::SetObjLink(TObjLink* ALink)
{
    FObjLink = ALink;
    // The pointer and the DEP_ID column change together. A null link stores a null id.
    SetVar(QStringLiteral("DEP_ID"), ALink ? Variant(ALink->Id()) : Variant::Null());
}

void TFilterTree::SetFld(TFld* AFld)
{
    FFld = AFld;
    SetVar(QStringLiteral("FLD_ID"), AFld ? Variant(AFld->Id()) : Variant::Null());
}

TFilterTree* TFilterTree::AddTypeFilterTree(TFilterTreeType AFilterTreeType)
{
    // FilterTreeList owns the child. The returned pointer stays valid while this node lives.
    return FilterTreeList.Add(std::make_unique<TFilterTree>(AFilterTreeType));
}

TFilterTree* TFilterTree::AddSomeFilterTree(const Variant& AJoinIndex, TFld* AFld, bool ANo,
                                            TFilterTreeType AFilterTreeType, const Variant& AValue)
{
    return FilterTreeList.Add(std::make_unique<TFilterTree>(AJoinIndex, AFld, ANo, AFilterTreeType, AValue));
}

// ---------------------------------------------------------------- TFilter

TFilter::TFilter() : FIBSQLS(DB->CreateIBSQLS()), FIBSQLS2(DB->CreateIBSQLS())
{
    // A filter takes the columns of the FLTR object, the same way a node takes those of FLTRTREE.
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLTR")));
}

TFilter::~TFilter() = default;

bool TFilter::LoadById(int AId)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select F.*"), QStringLiteral("from FLTR F"),
                                QStringLiteral("where F.FLTR_ID = :FLTR_ID")});
    FIBSQLS->ParamByName(QStringLiteral("FLTR_ID")).SetAsInteger(AId);
    bool found = false;
    {
        // The guard closes the cursor when the block ends, before LoadTree reuses FIBSQLS for the
        // tree query.
        TCursorGuard guard(FIBSQLS.get());
        FIBSQLS->ExecQuery();
        found = !FIBSQLS->Eof();
        if (found)
            CopyDataFrom(FIBSQLS.get());
    }
    // A missing filter raises only when RaiseLoad is set. Otherwise it returns false, and any tree
    // loaded earlier is left as it was.
    if (found)
        LoadTree();
    else if (RaiseLoad)
        RaisePos(QStringLiteral("Фильтр не найден."));
    return found;
}

void TFilter::LoadTree()
{
    // The old tree is dropped first, so a reload replaces the tree instead of adding to it.
    RootFilterTree.reset();
    // Sorting by left bound puts each parent before its children, which nesting by bounds needs.
    // For example, root 1..10, then child 2..5, then grandchild 3..4.
    FIBSQLS->SetSQL(Format(QStringLiteral("select * from FLTRTREE F where F.FLTR_ID = %d order by F.FLTRTREE_LFT"), {Id()}));
    // FLTRTRPT lists, in id order, the fields along the path by which a node's field is reached.
    FIBSQLS2->SetSQL(QStringLiteral("select FLD_ID from FLTRTRPT where FLTRTREE_ID = :FLTRTREE_ID order by FLTRTRPT_ID"));
    TCursorGuard guard(FIBSQLS.get());
    for (FIBSQLS->ExecQuery(); !FIBSQLS->Eof(); FIBSQLS->Next()) {
        auto node = std::make_unique<TFilterTree>();
        node->CopyDataFrom(FIBSQLS.get());
        if (!node->FldId().IsNull())
            node->SetFld(DB->ObjList->GetFldById(node->FldId().AsInteger()));
        if (!node->ObjLinkId().IsNull())
            node->SetObjLink(DB->ObjList->GetObjLinkById(node->ObjLinkId().AsInteger()));
        if (node->HasPath()) {
            FIBSQLS2->ParamByName(QStringLiteral("FLTRTREE_ID")).SetAsInteger(node->Id());
            // The path query has its own statement and guard, so the outer cursor on FIBSQLS stays
            // open while each path is read.
            TCursorGuard guard2(FIBSQLS2.get());
            for (FIBSQLS2->ExecQuery(); !FIBSQLS2->Eof(); FIBSQLS2->Next())
                node->Path.Add(DB->ObjList->GetFldById(FIBSQLS2->Fields(0).AsInteger()));
        }
        // The first row becomes the root. Every later row is placed under the root by its bounds,
        // and when that fails the whole load raises.
        if (!RootFilterTree)
            RootFilterTree = std::move(node);
        else if (!AddNodeByBounds(RootFilterTree.get(), node, &TFilterTree::FilterTreeList))
            RaisePos(QStringLiteral("Дерево фильтра испорчено."));
    }
}

namespace {

TFilterTree* FindBySId(TFilterTree* ANode, const QString& ASId)
{
    // The search is depth first and checks a node before its children, so the first match in that
    // order wins.
    if (ANode->SId() == ASId)
        return ANode;
    for (TFilterTree* c : ANode->FilterTreeList)
        if (TFilterTree* f = FindBySId(c, ASId))
            return f;
    return nullptr;
}

} // namespace

TFilterTree* TFilter::GetFilterTreeBySId(const QString& ASId) const
{
    return RootFilterTree ? FindBySId(RootFilterTree.get(), ASId) : nullptr;
}

// ---------------------------------------------------------------- TFilterList

template <bool Owning>
void TFilterListT<Owning>::Load(const TTbl* ATbl) requires Owning
{
    // Load replaces the list's contents. The statement is created on first use and then reused.
    this->Clear();
    if (!FIBSQLS)
        FIBSQLS = DB->CreateIBSQLS();
    QStringList lines{QStringLiteral("select FLTR_ID"), QStringLiteral("from FLTR F"),
                      QStringLiteral("where F.FLTR_ALWAYS = 1")};
    // In DevMode, filters whose FLTR_DEV is 1 are left out. A null FLTR_DEV also fails "<> 1" and
    // is left out too.
    if (DevMode)
        lines.append(QStringLiteral("and F.FLTR_DEV <> 1"));
    // The DEP_ID term is written, and its parameter bound, only under the same test. The statement
    // text and its parameters therefore always agree.
    lines.append(QStringLiteral("and ((F.TBL_ID = :TBL_ID)"));
    if (ATbl->ObjLink())
        lines.append(QStringLiteral("or (F.DEP_ID = :DEP_ID)"));
    lines.append(QStringLiteral("or (F.OBJ_ID = :OBJ_ID)"));
    lines.append(QStringLiteral(")"));
    FIBSQLS->SetSQL(lines);
    FIBSQLS->ParamByName(QStringLiteral("TBL_ID")).SetAsInteger(ATbl->Id());
    if (ATbl->ObjLink())
        FIBSQLS->ParamByName(QStringLiteral("DEP_ID")).SetAsInteger(ATbl->ObjLink()->Id());
    FIBSQLS->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(ATbl->GetObj()->Id());
    TCursorGuard guard(FIBSQLS.get());
    for (FIBSQLS->ExecQuery(); !FIBSQLS->Eof(); FIBSQLS->Next()) {
        auto f = std::make_unique<TFilter>();
        // If a listed filter cannot be loaded, this raises rather than adding an empty filter.
        f->RaiseLoad = true;
        f->LoadById(FIBSQLS->Fields(0).AsInteger());
        this->Add(std::move(f));
    }
}

// The first filter in list order with that SId wins.
template <bool Owning>
TFilter* TFilterListT<Owning>::GetBySId(const QString& ASId) const
{
    for (TFilter* f : *this)
        if (f->SId() == ASId)
            return f;
    return nullptr;
}

// The members are defined in this file, so both list kinds are instantiated here.
template class TFilterListT<true>;
template class TFilterListT<false>;
