/*
 * Catalogue of objects, their fields and links, loaded from the catalogue tables and their path
 * tables. TObjList::Load reads each table with a single select, groups the rows by owner and hands
 * each group to the owning TObj's Take methods. The order is fixed: fields, then links, then
 * foreign-key data, then formulas and templates, because each later step looks up fields and links
 * that earlier steps set. During the load, field look-ups by code go through a temporary index.
 * The per-object reloads (LoadFields, LoadDepAgr, LoadFormuls, LoadTempl) use the same Take
 * methods, and access rights are read per user on demand.
 */
#include "catalog/obj.h"

#include "core/exceptionpos.h"
#include "core/ibsql.h"

#include <vector>

// ---------------------------------------------------------------- lists

template <bool Owning>
TFld* TFldListT<Owning>::GetFldByField(const QString& AField) const
{
    // Linear scan in which the first field with the name wins; no match raises instead of
    // returning nullptr, unlike the link look-ups below.
    for (TFld* f : *this)
        if (f->Field() == AField)
            return f;
    RaisePosFmt(QStringLiteral("TFldList.GetFldByField: В списке полей поле с именем \"%s\" не найдено."), {AField});
}

template <bool Owning>
TFld* TFldListT<Owning>::GetFldById(int AId) const
{
    for (TFld* f : *this)
        if (f->Id() == AId)
            return f;
    RaisePosFmt(QStringLiteral("TFldList.GetFldById: В списке полей поле с кодом \"%d\" не найдено."), {AId});
}

template <bool Owning>
TFld* TFldListT<Owning>::GetFldBySId(const QString& ASId) const
{
    for (TFld* f : *this)
        if (f->SId() == ASId)
            return f;
    RaisePosFmt(QStringLiteral("TFldList.GetFldBySId: В списке полей поле с идентификатором \"%s\" не найдено."), {ASId});
}

// Both list kinds are instantiated here because these template members are defined only in this
// file.
template class TFldListT<true>;
template class TFldListT<false>;

template <bool Owning>
TObjLink* TObjLinkListT<Owning>::GetByFld(const TFld* AFld) const
{
    for (TObjLink* l : *this)
        if (l->ChildFld() == AFld)
            return l;
    return nullptr;
}

template <bool Owning>
TObjLink* TObjLinkListT<Owning>::GetById(int AId) const
{
    for (TObjLink* l : *this)
        if (l->Id() == AId)
            return l;
    return nullptr;
}

template <bool Owning>
TObjLink* TObjLinkListT<Owning>::GetByChiObjTable(const QString& AObjTable) const
{
    // A link with no child field, or whose field has no object, is skipped rather than
    // dereferenced.
    for (TObjLink* l : *this)
        if (l->ChildFld() && l->ChildFld()->Obj() && l->ChildFld()->Obj()->Table() == AObjTable)
            return l;
    return nullptr;
}

template <bool Owning>
TObjLink* TObjLinkListT<Owning>::GetBySId(const QString& ASId) const
{
    for (TObjLink* l : *this)
        if (l->SId() == ASId)
            return l;
    return nullptr;
}

template class TObjLinkListT<true>;
template class TObjLinkListT<false>;

namespace {

// The code when a pointer is present, otherwise SQL null, so clearing a reference also clears its
// column.
Variant IdOrNull(int AId, bool AHas)
{
    return AHas ? Variant(AId) : Variant::Null();
}

// A row of a select as it came, named by the result's columns.
class TRow : public TSObj {
public:
    // The columns are taken from the result set itself, so any select's row can be held without a
    // declared column list.
    explicit TRow(const TIBSQL* AIBSQL) { AddAllFld(AIBSQL); }
};

// Runs a select and makes a record of every row, in the order returned; the
// records are of class T, held as B.
template <class T, class B = T>
TRecList<B> ReadRecords(TIBSQL* AIBSQL)
{
    TRecList<B> records;
    TCursorGuard guard(AIBSQL);
    for (AIBSQL->ExecQuery(); !AIBSQL->Eof(); AIBSQL->Next()) {
        auto r = std::make_unique<T>(AIBSQL);
        r->CopyDataFrom(AIBSQL);
        records.push_back(std::move(r));
    }
    return records;
}

// The same, grouped by the integer column AKey, each group in the order returned.
template <class T, class B = T>
std::unordered_map<int, TRecList<B>> ReadGroups(TIBSQL* AIBSQL, const QString& AKey)
{
    std::unordered_map<int, TRecList<B>> groups;
    TCursorGuard guard(AIBSQL);
    AIBSQL->ExecQuery();
    // The key column's index is looked up once, after execution, when the result's columns are
    // known.
    const int key = AIBSQL->FieldIndex(AKey);
    for (; !AIBSQL->Eof(); AIBSQL->Next()) {
        auto r = std::make_unique<T>(AIBSQL);
        r->CopyDataFrom(AIBSQL);
        // A key's first row creates its group, so groups exist only for owners that have rows.
        groups[AIBSQL->Fields(key).AsInteger()].push_back(std::move(r));
    }
    return groups;
}

// Runs a select of two integer columns, an owner's code and a field's code,
// and lists the fields of each owner in the order returned.
TPathRows ReadPaths(TIBSQL* AIBSQL)
{
    TPathRows paths;
    TCursorGuard guard(AIBSQL);
    for (AIBSQL->ExecQuery(); !AIBSQL->Eof(); AIBSQL->Next())
        paths[AIBSQL->Fields(0).AsInteger()].push_back(AIBSQL->Fields(1).AsInteger());
    return paths;
}

// Takes the group of one owner out of the groups; empty when it has none.
template <class T>
TRecList<T> TakeGroup(std::unordered_map<int, TRecList<T>>& AGroups, int AOwnerId)
{
    const auto it = AGroups.find(AOwnerId);
    if (it == AGroups.end())
        return {};
    // The group is moved out and erased, so each owner's rows are taken only once and the map
    // shrinks as the load proceeds.
    TRecList<T> group = std::move(it->second);
    AGroups.erase(it);
    return group;
}

const std::vector<int>& PathOf(const TPathRows& APaths, int AId)
{
    // The static empty vector lets a code with no path rows still get a reference back.
    static const std::vector<int> none;
    const auto it = APaths.find(AId);
    return it == APaths.end() ? none : it->second;
}

} // namespace

const TSObjColumns TFld::Columns{"FLD_ID", "OBJ_ID", "FLD_FIELD", "FLDTYPE_ID", "FLD_SIZE", "FLD_NOTNULL", "FLD_CAPT",
                                 "DEP_ID_AGR", "FLD_ID_AGR", "FLD_VIRT", "FLD_SYS", "OBJ_ID_V", "FKRULE_ID_V", "FLD_HASFRML",
                                 "FLD_DEF0", "FLD_ROADDACC", "FLD_ROEDTACC", "FLD_SID", "FLD_META", "FLD_ACC"};
const TSObjColumns TObjLink::Columns{"DEP_ID", "OBJ_ID", "FLD_ID", "DEP_MAIN", "DEP_DET", "DEP_CAPT", "DEP_SYS", "DEP_SID",
                                     "FKRULE_ID", "DEP_DELTR", "DEP_ACCMASTER"};
const TSObjColumns TObj::Columns{"OBJ_ID", "OBJ_TABLE", "OBJ_CAPT", "OBJ_CAPT2", "OBJ_META", "OBJ_REF", "OBJ_SYS", "OBJ_TEMPL",
                                 "OBJ_HASTREE", "OBJ_TREE"};

// ---------------------------------------------------------------- TFld

TFld::TFld() : TSObj(Columns), Formula(std::make_unique<TFormula>())
{
    // A new field takes its columns from the catalogue's own FLD object; GetObjByTable raises if
    // the catalogue has none yet.
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLD")));
}

TFld::TFld(const TIBSQL* AIBSQL) : TSObj(Columns), Formula(std::make_unique<TFormula>())
{
    // A row from a select goes through TFld's own AddAllFld, which adds three columns beyond the
    // result's.
    TFld::AddAllFld(AIBSQL);
}

TFld::~TFld() = default;

bool TFld::Secret() const
{
    // Only USR_PAS of the USR object is secret; a field with no object never is.
    return FObj && Field() == QLatin1String("USR_PAS") && FObj->Table() == QLatin1String("USR");
}

void TFld::AddAllFld(const TIBSQL* AIBSQL)
{
    TSObj::AddAllFld(AIBSQL);
    // Extra columns beyond the result's, so that later setters, such as SetFKObj writing OBJ_ID_V,
    // have a column to write to.
    AddFld(QStringLiteral("FKRULE_ID_V"));
    AddFld(QStringLiteral("OBJ_ID_V"));
    AddFld(QStringLiteral("FLD_FRML_V"));
}

void TFld::SetObj(TObj* AObj)
{
    FObj = AObj;
    // A null object writes SQL null rather than code 0; the other pointer setters below follow the
    // same rule.
    SetVar(OBJ_ID, IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

void TFld::SetAgrObjLink(TObjLink* ALink)
{
    FAgrObjLink = ALink;
    SetVar(DEP_ID_AGR, IdOrNull(ALink ? ALink->Id() : 0, ALink));
}

void TFld::SetAgrFld(TFld* AFld)
{
    FAgrFld = AFld;
    SetVar(FLD_ID_AGR, IdOrNull(AFld ? AFld->Id() : 0, AFld));
}

void TFld::SetFKObj(TObj* AObj)
{
    FFKObj = AObj;
    SetVar(OBJ_ID_V, IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

// ---------------------------------------------------------------- TObjLink

TObjLink::TObjLink() : TSObj(Columns)
{
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("DEP")));
}

TObjLink::TObjLink(const TIBSQL* AIBSQL) : TSObj(Columns)
{
    TObjLink::AddAllFld(AIBSQL);
}

void TObjLink::AddAllFld(const TIBSQL* AIBSQL)
{
    TSObj::AddAllFld(AIBSQL);
    AddFld(QStringLiteral("OBJ_ID_V"));
    AddFld(QStringLiteral("FLD_FIELD_V"));
    AddFld(QStringLiteral("FLD_CAPT_V"));
    AddFld(QStringLiteral("FLD_NOTNULL_V"));
}

void TObjLink::SetParentObj(TObj* AObj)
{
    FParentObj = AObj;
    SetVar(OBJ_ID, IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

void TObjLink::SetChildFld(TFld* AFld)
{
    FChildFld = AFld;
    SetVar(FLD_ID, IdOrNull(AFld ? AFld->Id() : 0, AFld));
}

// ---------------------------------------------------------------- TObj

TObj::TObj() : TSObj(Columns)
{
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("OBJ")));
    Init();
}

TObj::TObj(const TIBSQL* AIBSQL) : TSObj(Columns)
{
    TSObj::AddAllFld(AIBSQL);
    Init();
}

void TObj::Init()
{
    IBSQLS = DB->CreateIBSQLS();
    IBSQLS2 = DB->CreateIBSQLS();
}

TObj::~TObj()
{
    ParentList.Clear();
    ChildList.Clear();
    FldList.Clear();
    TemplFldList.Clear();
    Acc.reset();
}

void TObj::LoadFields()
{
    // The primary-key pointer is cleared together with the fields it points into, so it cannot
    // outlive them if the new rows have no ftPK field.
    PKFld = nullptr;
    FldList.Clear();
    IBSQLS->SetSQL(QStringList{QStringLiteral("select *"), QStringLiteral("from FLD"),
                               QStringLiteral("where OBJ_ID = ") + QString::number(Id())});
    TakeFields(ReadRecords<TFld>(IBSQLS.get()));
}

void TObj::TakeFields(TRecList<TFld> AFlds)
{
    for (auto& f : AFlds) {
        f->SetObj(this);
        // If several fields are ftPK, the last one read wins.
        if (f->FldType() == ftPK)
            PKFld = f.get();
        FldList.Add(std::move(f));
    }
}

void TObj::LoadDepAgr()
{
    IBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DEP D"),
                               QStringLiteral("where D.OBJ_ID = ") + QString::number(Id())});
    TakeLinks(ReadRecords<TObjLink>(IBSQLS.get()));
}

void TObj::TakeLinks(TRecList<TObjLink> ALinks)
{
    TOwnObjLinkList links;
    for (auto& l : ALinks) {
        l->SetParentObj(this);
        // The child field belongs to another object, so it is resolved across the whole catalogue;
        // an unknown code raises before anything is changed.
        l->SetChildFld(DB->ObjList->GetFldById(l->FldByField(QStringLiteral("FLD_ID")).AsInteger()));
        links.Add(std::move(l));
    }
    // Summing fields are resolved before anything changes: a broken row changes nothing.
    struct TAgr {
        TFld* Fld;
        TObjLink* Link;
        TFld* Summed;
    };
    std::vector<TAgr> agrs;
    for (TFld* f : FldList) {
        const Variant agr = f->DepIdAgr();
        if (agr.IsNull())
            continue;
        TObjLink* link = links.GetById(agr.AsInteger());
        if (!link)
            RaisePosFmt(QStringLiteral("TObj.LoadDepAgr: У поля \"%s\" объекта \"%s\" не найдена связь с кодом %d."),
                        {f->Capt(), Capt(), agr.AsInteger()});
        // Example: a field with DEP_ID_AGR 5 and FLD_ID_AGR 40 gets link 5 and field 40 of that
        // link's child object. A missing link or field raises here, while the field still keeps
        // its old settings.
        agrs.push_back({f, link, link->ChildFld()->Obj()->GetFldById(f->FldIdAgr().AsInteger())});
    }

    // The children list these links as their parents. A reload puts each new link
    // where the old one of the same code stood there and takes out the others, so
    // that no list keeps a link freed here.
    for (TObjLink* link : links) {
        TObjLinkList& parents = link->ChildFld()->Obj()->ParentList;
        // The old link with the same code is found in this object's ChildList, and its position in
        // the child's ParentList is looked up; -1 means the link is new and is appended.
        const int at = parents.IndexOf(ChildList.GetById(link->Id()));
        if (at < 0) {
            parents.Add(link);
            continue;
        }
        parents.Remove(parents[at]);
        parents.Insert(at, link);
    }
    // Replaced links were already taken out above, so this pass removes only old links that have
    // no successor, leaving the children's ParentLists free of every old link.
    for (TObjLink* old : ChildList)
        old->ChildFld()->Obj()->ParentList.Remove(old);
    // The old links are replaced only after no ParentList refers to them any more.
    ChildList = std::move(links);
    for (const TAgr& a : agrs) {
        a.Fld->SetAgrObjLink(a.Link);
        a.Fld->SetAgrFld(a.Summed);
    }
}

void TObj::SetFldFKData()
{
    for (TFld* f : FldList) {
        // Virtual foreign keys are skipped. Every other ftFK field must be the child field of a
        // parent link, or the call raises partway through, with earlier fields already set.
        if (f->FldType() != ftFK || f->Virt())
            continue;
        TObjLink* link = ParentList.GetByFld(f);
        if (!link)
            RaisePosFmt(QStringLiteral("TObj.SetFldFKData: Ссылочное поле \"%s\" объекта \"%s\" не входит ни в одну связь."),
                        {f->Capt(), Capt()});
        f->SetFKObj(link->ParentObj());
        f->SetFKRule(link->FKRule());
    }
}

void TObj::LoadFormuls()
{
    // the nodes and path steps of every field of this object, one select each
    IBSQLS->SetSQL(QStringList{QStringLiteral("select T.*"), QStringLiteral("from FRMLTREE T"),
                               QStringLiteral("join FLD F on F.FLD_ID = T.FLD_ID"),
                               QStringLiteral("where F.OBJ_ID = :OBJ_ID"),
                               QStringLiteral("order by T.FRMLTREE_LFT")});
    IBSQLS->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(Id());
    // The nodes arrive grouped by field code and ordered by left bound, which is the order
    // AddToTree needs.
    const TRowGroups nodes = ReadGroups<TRow, TSObj>(IBSQLS.get(), QStringLiteral("FLD_ID"));
    IBSQLS2->SetSQL(QStringList{QStringLiteral("select P.FRMLTREE_ID, P.FLD_ID"), QStringLiteral("from FRMLTRPT P"),
                                QStringLiteral("join FRMLTREE T on T.FRMLTREE_ID = P.FRMLTREE_ID"),
                                QStringLiteral("join FLD F on F.FLD_ID = T.FLD_ID"),
                                QStringLiteral("where F.OBJ_ID = :OBJ_ID"),
                                QStringLiteral("order by P.FRMLTRPT_ID")});
    IBSQLS2->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(Id());
    // Both selects are limited to this object, so TakeFormuls gets data of the same shape that
    // TObjList::Load gives for the whole catalogue.
    TakeFormuls(nodes, ReadPaths(IBSQLS2.get()));
}

void TObj::TakeFormuls(const TRowGroups& ANodes, const TPathRows& APaths)
{
    for (TFld* f : FldList) {
        if (!f->HasFormula())
            continue;
        // A field with the formula flag but no node rows ends with an empty formula.
        f->Formula->Clear();
        const auto rows = ANodes.find(f->Id());
        if (rows == ANodes.end())
            continue;
        // The first row has the smallest left bound and becomes the root; each later row must fit
        // under it by its bounds, or the load raises. With root 1..6, node 2..3 matches the root's
        // left bound plus one and node 4..5 matches its right bound minus one, so both become its
        // children.
        bool first = true;
        for (const auto& row : rows->second) {
            auto node = std::make_unique<TFormulaTree>();
            node->CopyDataFrom(*row);
            if (!node->FldValueId().IsNull()) {
                node->SetFldValue(DB->ObjList->GetFldById(node->FldValueId().AsInteger()));
                // Path steps are read only when the node says it has a path, and each step's code
                // is resolved across the catalogue.
                if (node->HasPath())
                    for (int id : PathOf(APaths, node->Id()))
                        node->Path.Add(DB->ObjList->GetFldById(id));
            }
            if (first)
                f->Formula->FormulaTreeRoot = std::move(node);
            else if (!AddToTree(f->Formula->FormulaTreeRoot.get(), node))
                RaisePosFmt(QStringLiteral("TObj.LoadFormuls: Нарушение структуры дерева формулы для поля \"%s\"."),
                            {f->Capt()});
            first = false;
        }
    }
}

TFld* TObj::TemplFld(TObj* AObj, int AFldId) const
{
    try {
        // A path step whose previous field refers to no object leaves no object to look in.
        if (!AObj)
            RaisePosFmt(QStringLiteral("В пути шаблона поле с кодом \"%d\" не следует за ссылкой."), {AFldId});
        return AObj->GetFldById(AFldId);
    } catch (...) {
        RaisePosFmt(QStringLiteral("Объект \"%s\": Загрузка шаблона."), {Capt()});
    }
}

void TObj::LoadTempl()
{
    // the elements as stored now, not added to those of an earlier load
    TemplFldList.Clear();
    // Ordered by code, so the elements keep their stored order.
    IBSQLS->SetSQL(QStringLiteral("select * from OBJVALUE where OBJ_ID = :OBJ_ID order by OBJVALUE_ID"));
    IBSQLS->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(Id());
    const TRecList<TSObj> values = ReadRecords<TRow, TSObj>(IBSQLS.get());
    IBSQLS2->SetSQL(QStringList{QStringLiteral("select P.OBJVALUE_ID, P.FLD_ID"), QStringLiteral("from OBJVALPT P"),
                                QStringLiteral("join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID"),
                                QStringLiteral("where V.OBJ_ID = :OBJ_ID"),
                                QStringLiteral("order by P.OBJVALPT_ID")});
    IBSQLS2->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(Id());
    TakeTempl(values, ReadPaths(IBSQLS2.get()));
}

void TObj::TakeTempl(const TRecList<TSObj>& AValues, const TPathRows& APaths)
{
    for (const auto& row : AValues) {
        auto v = std::make_unique<TObjValue>();
        v->CopyDataFrom(*row);
        v->SetObj(this);
        // The path is walked from this object: each step's field must belong to the current
        // object, and the object it refers to becomes the next one. Example: steps CLIENT_ID then
        // CITY_ID, then field NAME, reach NAME on the city's object.
        TObj* current = this;
        if (v->HasPath())
            for (int id : PathOf(APaths, v->Id())) {
                TFld* f = TemplFld(current, id);
                v->Path.Add(f);
                current = f->FKObj();
            }
        // The element's own field is looked up in the object where the path ends; with no path,
        // that is this object.
        v->SetFld(TemplFld(current, v->FldId()));
        TemplFldList.Add(std::move(v));
    }
}

int TObj::GetNewId()
{
    if (!PKFld)
        RaisePosFmt(QStringLiteral("TObj.GetNewId: У объекта \"%s\" нет поля первичного ключа."), {Capt()});
    // The new code comes from DB's generator call, keyed by the primary key column's name.
    return DB->GetGenId(PKFld->Field());
}

TFld* TObj::GetFldById(int AFldId) const
{
    // These wrappers re-raise any list failure with this object's caption in the message.
    try {
        return FldList.GetFldById(AFldId);
    } catch (...) {
        RaisePosFmt(QStringLiteral("TObj.GetFldById: В объекте \"%s\" поле с кодом \"%d\" не найдено."), {Capt(), AFldId});
    }
}

TFld* TObj::GetFldByField(const QString& AField) const
{
    try {
        return FldList.GetFldByField(AField);
    } catch (...) {
        RaisePosFmt(QStringLiteral("TObj.GetFldByField: В объекте \"%s\" поле с именем \"%s\" не найдено."), {Capt(), AField});
    }
}

TFld* TObj::GetFldBySId(const QString& ASId) const
{
    try {
        return FldList.GetFldBySId(ASId);
    } catch (...) {
        RaisePosFmt(QStringLiteral("TObj.GetFldBySId: В объекте \"%s\" поле с идентификатором \"%s\" не найдено."),
                    {Capt(), ASId});
    }
}

TObjLink* TObj::GetObjTreeLink() const
{
    // The first parent link whose parent object is a tree wins; no such link raises.
    for (TObjLink* l : ParentList)
        if (l->ParentObj()->Tree())
            return l;
    RaisePosFmt(QStringLiteral("TObj.GetObjTreeLink: У объекта \"%s\" связь с иерархией не найдена."), {Capt()});
}

void TObj::ReadAcc()
{
    // Each call starts with an empty chain, so the rights of this object and of its master objects
    // are all read afresh.
    QList<TObj*> chain;
    ReadAccChain(chain);
}

void TObj::ReadAccChain(QList<TObj*>& AChain)
{
    if (!Acc)
        Acc = std::make_unique<TUOA>();
    Acc->Load(DB->CurrentUserId, Id());
    // the rows' access includes that of their master rows: read as fresh as this object's
    AChain.append(this);
    // The chain stops revisits, so a cycle of master links ends, and each object reads its rights
    // once per call.
    for (TObjLink* l : AccMasterLinks())
        if (!AChain.contains(l->ParentObj()))
            l->ParentObj()->ReadAccChain(AChain);
}

TUOA* TObj::CurrentAcc()
{
    // Rights read for another user (before a new login) are no rights of this one.
    if (!Acc || Acc->UsrId() != Variant(DB->CurrentUserId))
        ReadAcc();
    return Acc.get();
}

TFld* TObj::GetAccFld() const
{
    for (TFld* f : FldList)
        if (f->Acc())
            return f;
    return nullptr;
}

QList<TObjLink*> TObj::AccMasterLinks() const
{
    QList<TObjLink*> r;
    for (TObjLink* l : ParentList)
        if (l->AccMaster() && l->ParentObj() && !l->ParentObj()->Meta() && l->ChildFld() && !l->ChildFld()->Virt())
            r.append(l);
    return r;
}

bool TObj::CanAcc(const Variant& AOwn, const Variant& AGrp, const Variant& AUsr, TAcc AAcc)
{
    const TUOA* acc = CurrentAcc();
    // Objects without an access field, and rows without an owner, are judged by the no-owner
    // right. Rights compare as ordered levels: the right held must be at least the one requested.
    if (!GetAccFld() || AOwn.IsNullOrEmpty())
        return acc->NoOwn() >= AAcc;
    // Only an own-row right of aDetail looks at the row's own code. The user code takes
    // precedence, and an empty group code counts as null.
    if (acc->Own() != aDetail)
        return acc->Own() >= AAcc;
    const TAcc row = !AUsr.IsNullOrEmpty() ? DB->CodeToAcc(AUsr) : DB->CodeToAcc(AGrp.IsEmpty() ? Variant::Null() : AGrp);
    return row != aNone && row >= AAcc;
}

// ---------------------------------------------------------------- TObjList

void TObjList::Load()
{
    // One select per catalogue table, whatever the size of the catalogue:
    // through a server every statement costs a round trip. The rows are
    // grouped by owner in memory, in the order the tables return them, which
    // is the order the selects of one owner's rows return them in too.
    auto q = DB->CreateIBSQLS();
    // A reload starts from an empty list, dropping the objects of an earlier load.
    Clear();

    q->SetSQL(QStringLiteral("select * from OBJ"));
    TRecList<TObj> objs = ReadRecords<TObj>(q.get());
    const int total = static_cast<int>(objs.size());
    q->SetSQL(QStringLiteral("select * from FLD"));
    auto flds = ReadGroups<TFld>(q.get(), QStringLiteral("OBJ_ID"));
    for (int i = 0; i < total; ++i) {
        TObj* o = objs[static_cast<size_t>(i)].get();
        // Each object's fields are attached before it joins the list; an object with no field rows
        // gets an empty group.
        o->TakeFields(TakeGroup(flds, o->Id()));
        Add(std::move(objs[static_cast<size_t>(i)]));
        // Progress runs in thirds: objects report 0 to n/3, links n/3 to 2n/3, and formulas with
        // templates 2n/3 onwards. With 90 objects, the third phase reports 60 to 89.
        if (NotifyPosition)
            NotifyPosition((i + 1) / 3, total);
    }
    // Links, formulas and templates look fields up by code across the whole
    // catalogue: while loading, an index spares a scan of every field each time.
    for (TObj* o : *this)
        for (TFld* f : o->FldList)
            FLoadIndex.insert(f->Id(), f);
    // The guard empties the index whenever Load leaves, normally or by exception, so later
    // GetFldById calls go back to the full scan.
    struct DropIndex {
        QHash<int, TFld*>& I;
        ~DropIndex() { I.clear(); }
    } dropIndex{FLoadIndex};

    const int n = Count();
    q->SetSQL(QStringLiteral("select * from DEP"));
    auto links = ReadGroups<TObjLink>(q.get(), QStringLiteral("OBJ_ID"));
    for (int i = 0; i < n; ++i) {
        TObj* o = (*this)[i];
        o->TakeLinks(TakeGroup(links, o->Id()));
        if (NotifyPosition)
            NotifyPosition(i / 3 + n / 3, n);
    }
    // GetByFld searches ParentList, which the links of other objects fill, so this step runs only
    // after every object's links are taken.
    for (TObj* o : *this)
        o->SetFldFKData();

    q->SetSQL(QStringLiteral("select * from FRMLTREE order by FRMLTREE_LFT"));
    const TRowGroups nodes = ReadGroups<TRow, TSObj>(q.get(), QStringLiteral("FLD_ID"));
    q->SetSQL(QStringLiteral("select FRMLTREE_ID, FLD_ID from FRMLTRPT order by FRMLTRPT_ID"));
    const TPathRows nodePaths = ReadPaths(q.get());
    q->SetSQL(QStringLiteral("select * from OBJVALUE order by OBJVALUE_ID"));
    TRowGroups values = ReadGroups<TRow, TSObj>(q.get(), QStringLiteral("OBJ_ID"));
    q->SetSQL(QStringLiteral("select OBJVALUE_ID, FLD_ID from OBJVALPT order by OBJVALPT_ID"));
    const TPathRows valuePaths = ReadPaths(q.get());
    for (int k = 0; k < n; ++k) {
        TObj* o = (*this)[k];
        // Formula nodes and template paths resolve field codes across the catalogue, so they come
        // after every object's fields and foreign-key objects are set.
        o->TakeFormuls(nodes, nodePaths);
        o->TakeTempl(TakeGroup(values, o->Id()), valuePaths);
        if (NotifyPosition)
            NotifyPosition(k / 3 + (n / 3) * 2, n);
    }
}

bool TFld::SureRef() const
{
    // The constraint query runs on the first call only. FSureRef is set for a field that is the
    // single-column, NOT NULL foreign key of its table and refers to its FK object's primary key
    // column.
    if (DB && DB->ObjList)
        DB->ObjList->ReadSureRefs();
    return FSureRef;
}

void TObjList::ReadSureRefs()
{
    if (FSureRefsRead)
        return;
    auto q = DB->CreateIBSQLS();
    TIBSQL* const AIBSQL = q.get();
    // Single-column foreign keys of NOT NULL columns (declared on the column or
    // on its domain), with the column they refer to.
    AIBSQL->SetSQL(QStringList{
        QStringLiteral("select"),
        QStringLiteral("  trim(C.RDB$RELATION_NAME), trim(S.RDB$FIELD_NAME), trim(P.RDB$RELATION_NAME), trim(PS.RDB$FIELD_NAME)"),
        QStringLiteral("from"),
        QStringLiteral("  RDB$RELATION_CONSTRAINTS C"),
        QStringLiteral("  join RDB$REF_CONSTRAINTS R on R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME"),
        QStringLiteral("  join RDB$RELATION_CONSTRAINTS P on P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ"),
        QStringLiteral("  join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = C.RDB$INDEX_NAME"),
        QStringLiteral("  join RDB$INDEX_SEGMENTS PS on PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME"),
        QStringLiteral("  join RDB$RELATION_FIELDS F on F.RDB$RELATION_NAME = C.RDB$RELATION_NAME"
                       " and F.RDB$FIELD_NAME = S.RDB$FIELD_NAME"),
        QStringLiteral("  left join RDB$FIELDS D on D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE"),
        QStringLiteral("where"),
        QStringLiteral("  C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"),
        QStringLiteral("  and (F.RDB$NULL_FLAG = 1 or D.RDB$NULL_FLAG = 1)"),
        QStringLiteral("  and not exists (select 1 from RDB$INDEX_SEGMENTS X"
                       " where X.RDB$INDEX_NAME = C.RDB$INDEX_NAME and X.RDB$FIELD_POSITION > 0)"),
        QStringLiteral("  and not exists (select 1 from RDB$INDEX_SEGMENTS X"
                       " where X.RDB$INDEX_NAME = P.RDB$INDEX_NAME and X.RDB$FIELD_POSITION > 0)")});
    // Objects are indexed by table name to match the constraint rows; a table with no catalogue
    // object is skipped.
    QHash<QString, TObj*> byTable;
    for (TObj* o : *this)
        byTable.insert(o->Table(), o);
    TCursorGuard guard(AIBSQL);
    for (AIBSQL->ExecQuery(); !AIBSQL->Eof(); AIBSQL->Next()) {
        TObj* o = byTable.value(AIBSQL->Fields(0).AsString());
        if (!o)
            continue;
        // A field is marked only when its name, the referenced table and the referenced primary
        // key column all agree with the constraint row.
        for (TFld* f : o->FldList)
            if (f->Field() == AIBSQL->Fields(1).AsString() && f->FKObj()
                && f->FKObj()->Table() == AIBSQL->Fields(2).AsString() && f->FKObj()->PKFld
                && f->FKObj()->PKFld->Field() == AIBSQL->Fields(3).AsString())
                f->FSureRef = true;
    }
    // Set after the loop, so a query that raises leaves the flag clear and a later call tries
    // again.
    FSureRefsRead = true;
}

TObj* TObjList::GetObjById(int AObjId) const
{
    for (TObj* o : *this)
        if (o->Id() == AObjId)
            return o;
    RaisePosFmt(QStringLiteral("Объект с кодом \"%d\" не найден."), {AObjId});
}

TObj* TObjList::GetObjByTable(const QString& AObjTable) const
{
    for (TObj* o : *this)
        if (o->Table() == AObjTable)
            return o;
    RaisePosFmt(QStringLiteral("Объект с таблицей \"%s\" не найден."), {AObjTable});
}

TFld* TObjList::GetFldById(int AFldId) const
{
    // During Load the index answers; a code missing from it still falls through to the scan, which
    // raises if nothing matches.
    if (!FLoadIndex.isEmpty()) {
        if (TFld* f = FLoadIndex.value(AFldId))
            return f;
    }
    for (TObj* o : *this)
        for (TFld* f : o->FldList)
            if (f->Id() == AFldId)
                return f;
    RaisePosFmt(QStringLiteral("Поле с кодом \"%d\" среди объектов не найдено."), {AFldId});
}

TObjLink* TObjList::GetObjLinkById(int AObjLinkId) const
{
    // A link is held in the ChildList of the object whose DEP rows contain it.
    for (TObj* o : *this)
        if (TObjLink* l = o->ChildList.GetById(AObjLinkId))
            return l;
    RaisePosFmt(QStringLiteral("Связь с кодом %d среди объектов не найдена."), {AObjLinkId});
}

QString TObjList::ObjCaptOfTable(const QString& ATable) const
{
    for (TObj* o : *this)
        if (o->Table() == ATable)
            return o->Capt();
    // Unlike the Get look-ups, an unknown table or field gives an empty caption instead of
    // raising.
    return QString();
}

QString TObjList::FldCaptOfField(const QString& ATable, const QString& AField) const
{
    for (TObj* o : *this)
        if (o->Table() == ATable)
            for (TFld* f : o->FldList)
                if (f->Field() == AField)
                    return f->Capt();
    return QString();
}

void InstallCatalog(TDB& ADB)
{
    auto list = std::make_unique<TObjList>();
    // The plain pointer is set before ownership moves to Catalog; both then name the same list.
    ADB.ObjList = list.get();
    ADB.Catalog = std::move(list);
}
