#include "catalog/obj.h"

#include "core/exceptionpos.h"
#include "core/ibsql.h"

#include <vector>

// ---------------------------------------------------------------- lists

template <bool Owning>
TFld* TFldListT<Owning>::GetFldByField(const QString& AField) const
{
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

Variant IdOrNull(int AId, bool AHas)
{
    return AHas ? Variant(AId) : Variant::Null();
}

} // namespace

// ---------------------------------------------------------------- TFld

TFld::TFld() : Formula(std::make_unique<TFormula>())
{
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLD")));
}

TFld::TFld(const TIBSQL* AIBSQL) : Formula(std::make_unique<TFormula>())
{
    TFld::AddAllFld(AIBSQL);
}

TFld::~TFld() = default;

void TFld::AddAllFld(const TIBSQL* AIBSQL)
{
    TSObj::AddAllFld(AIBSQL);
    AddFld(QStringLiteral("FKRULE_ID_V"));
    AddFld(QStringLiteral("OBJ_ID_V"));
    AddFld(QStringLiteral("FLD_FRML_V"));
}

void TFld::SetObj(TObj* AObj)
{
    FObj = AObj;
    SetVar(QStringLiteral("OBJ_ID"), IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

void TFld::SetAgrObjLink(TObjLink* ALink)
{
    FAgrObjLink = ALink;
    SetVar(QStringLiteral("DEP_ID_AGR"), IdOrNull(ALink ? ALink->Id() : 0, ALink));
}

void TFld::SetAgrFld(TFld* AFld)
{
    FAgrFld = AFld;
    SetVar(QStringLiteral("FLD_ID_AGR"), IdOrNull(AFld ? AFld->Id() : 0, AFld));
}

void TFld::SetFKObj(TObj* AObj)
{
    FFKObj = AObj;
    SetVar(QStringLiteral("OBJ_ID_V"), IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

// ---------------------------------------------------------------- TObjLink

TObjLink::TObjLink()
{
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("DEP")));
}

TObjLink::TObjLink(const TIBSQL* AIBSQL)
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
    SetVar(QStringLiteral("OBJ_ID"), IdOrNull(AObj ? AObj->Id() : 0, AObj));
}

void TObjLink::SetChildFld(TFld* AFld)
{
    FChildFld = AFld;
    SetVar(QStringLiteral("FLD_ID"), IdOrNull(AFld ? AFld->Id() : 0, AFld));
}

// ---------------------------------------------------------------- TObj

TObj::TObj()
{
    TSObj::AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("OBJ")));
    Init();
}

TObj::TObj(const TIBSQL* AIBSQL)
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
    PKFld = nullptr;
    FldList.Clear();
    IBSQLS->SetSQL(QStringList{QStringLiteral("select *"), QStringLiteral("from FLD"),
                               QStringLiteral("where OBJ_ID = ") + QString::number(Id())});
    TCursorGuard guard(IBSQLS.get());
    for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
        auto f = std::make_unique<TFld>(IBSQLS.get());
        f->CopyDataFrom(IBSQLS.get());
        f->SetObj(this);
        if (f->FldType() == ftPK)
            PKFld = f.get();
        FldList.Add(std::move(f));
    }
}

void TObj::LoadDepAgr()
{
    TOwnObjLinkList links;
    {
        IBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DEP D"),
                                   QStringLiteral("where D.OBJ_ID = ") + QString::number(Id())});
        TCursorGuard guard(IBSQLS.get());
        for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
            auto l = std::make_unique<TObjLink>(IBSQLS.get());
            l->CopyDataFrom(IBSQLS.get());
            l->SetParentObj(this);
            l->SetChildFld(DB->ObjList->GetFldById(l->FldByField(QStringLiteral("FLD_ID")).AsInteger()));
            links.Add(std::move(l));
        }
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
        agrs.push_back({f, link, link->ChildFld()->Obj()->GetFldById(f->FldIdAgr().AsInteger())});
    }

    // The children list these links as their parents. A reload puts each new link
    // where the old one of the same code stood there and takes out the others, so
    // that no list keeps a link freed here.
    for (TObjLink* link : links) {
        TObjLinkList& parents = link->ChildFld()->Obj()->ParentList;
        const int at = parents.IndexOf(ChildList.GetById(link->Id()));
        if (at < 0) {
            parents.Add(link);
            continue;
        }
        parents.Remove(parents[at]);
        parents.Insert(at, link);
    }
    for (TObjLink* old : ChildList)
        old->ChildFld()->Obj()->ParentList.Remove(old);
    ChildList = std::move(links);
    for (const TAgr& a : agrs) {
        a.Fld->SetAgrObjLink(a.Link);
        a.Fld->SetAgrFld(a.Summed);
    }
}

void TObj::SetFldFKData()
{
    for (TFld* f : FldList) {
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
    IBSQLS->SetSQL(QStringLiteral("select * from FRMLTREE where FLD_ID = :FLD_ID order by FRMLTREE_LFT"));
    IBSQLS2->SetSQL(QStringLiteral("select FLD_ID from FRMLTRPT where FRMLTREE_ID = :FRMLTREE_ID order by FRMLTRPT_ID"));
    for (TFld* f : FldList) {
        if (!f->HasFormula())
            continue;
        IBSQLS->ParamByName(QStringLiteral("FLD_ID")).SetAsInteger(f->Id());
        TCursorGuard guard(IBSQLS.get());
        IBSQLS->ExecQuery();
        f->Formula->Clear();
        for (bool first = true; !IBSQLS->Eof(); IBSQLS->Next(), first = false) {
            auto node = std::make_unique<TFormulaTree>();
            node->CopyDataFrom(IBSQLS.get());
            if (!node->FldValueId().IsNull()) {
                node->SetFldValue(DB->ObjList->GetFldById(node->FldValueId().AsInteger()));
                if (node->HasPath()) {
                    IBSQLS2->ParamByName(QStringLiteral("FRMLTREE_ID")).SetAsInteger(node->Id());
                    TCursorGuard guard2(IBSQLS2.get());
                    for (IBSQLS2->ExecQuery(); !IBSQLS2->Eof(); IBSQLS2->Next())
                        node->Path.Add(DB->ObjList->GetFldById(IBSQLS2->Fields(0).AsInteger()));
                }
            }
            if (first)
                f->Formula->FormulaTreeRoot = std::move(node);
            else if (!AddToTree(f->Formula->FormulaTreeRoot.get(), node))
                RaisePosFmt(QStringLiteral("TObj.LoadFormuls: Нарушение структуры дерева формулы для поля \"%s\"."),
                            {f->Capt()});
        }
    }
}

TFld* TObj::TemplFld(TObj* AObj, int AFldId) const
{
    try {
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
    IBSQLS->SetSQL(QStringLiteral("select * from OBJVALUE where OBJ_ID = :OBJ_ID order by OBJVALUE_ID"));
    IBSQLS2->SetSQL(QStringLiteral("select * from OBJVALPT where OBJVALUE_ID = :OBJVALUE_ID order by OBJVALPT_ID"));
    IBSQLS->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(Id());
    TCursorGuard guard(IBSQLS.get());
    for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
        auto v = std::make_unique<TObjValue>();
        v->CopyDataFrom(IBSQLS.get());
        v->SetObj(this);
        TObj* current = this;
        if (v->HasPath()) {
            IBSQLS2->ParamByName(QStringLiteral("OBJVALUE_ID")).SetAsInteger(v->Id());
            TCursorGuard guard2(IBSQLS2.get());
            for (IBSQLS2->ExecQuery(); !IBSQLS2->Eof(); IBSQLS2->Next()) {
                TFld* f = TemplFld(current, IBSQLS2->FieldByName(QStringLiteral("FLD_ID")).AsInteger());
                v->Path.Add(f);
                current = f->FKObj();
            }
        }
        v->SetFld(TemplFld(current, v->FldId()));
        TemplFldList.Add(std::move(v));
    }
}

int TObj::GetNewId()
{
    if (!PKFld)
        RaisePosFmt(QStringLiteral("TObj.GetNewId: У объекта \"%s\" нет поля первичного ключа."), {Capt()});
    return DB->GetGenId(PKFld->Field());
}

TFld* TObj::GetFldById(int AFldId) const
{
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
    for (TObjLink* l : ParentList)
        if (l->ParentObj()->Tree())
            return l;
    RaisePosFmt(QStringLiteral("TObj.GetObjTreeLink: У объекта \"%s\" связь с иерархией не найдена."), {Capt()});
}

void TObj::ReadAcc()
{
    if (!Acc)
        Acc = std::make_unique<TUOA>();
    Acc->Load(DB->CurrentUserId, Id());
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

bool TObj::CanAcc(const Variant& AOwn, const Variant& AGrp, const Variant& AUsr, TAcc AAcc)
{
    const TUOA* acc = CurrentAcc();
    if (!GetAccFld() || AOwn.IsNullOrEmpty())
        return acc->NoOwn() >= AAcc;
    if (acc->Own() != aDetail)
        return acc->Own() >= AAcc;
    const TAcc row = !AUsr.IsNullOrEmpty() ? DB->CodeToAcc(AUsr) : DB->CodeToAcc(AGrp.IsEmpty() ? Variant::Null() : AGrp);
    return row != aNone && row >= AAcc;
}

// ---------------------------------------------------------------- TObjList

void TObjList::Load()
{
    auto q = DB->CreateIBSQLS();
    Clear();
    q->SetSQL(QStringLiteral("select count(*) from OBJ"));
    q->ExecQuery();
    const int total = q->Fields(0).AsInteger();
    q->Close();

    q->SetSQL(QStringLiteral("select * from OBJ"));
    {
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            auto o = std::make_unique<TObj>(q.get());
            o->CopyDataFrom(q.get());
            o->LoadFields();
            Add(std::move(o));
            if (NotifyPosition)
                NotifyPosition(q->RecordCount() / 3, total);
        }
    }
    // Links, formulas and templates look fields up by code across the whole
    // catalogue: while loading, an index spares a scan of every field each time.
    for (TObj* o : *this)
        for (TFld* f : o->FldList)
            FLoadIndex.insert(f->Id(), f);
    struct DropIndex {
        QHash<int, TFld*>& I;
        ~DropIndex() { I.clear(); }
    } dropIndex{FLoadIndex};

    const int n = Count();
    for (int i = 0; i < n; ++i) {
        (*this)[i]->LoadDepAgr();
        if (NotifyPosition)
            NotifyPosition(i / 3 + n / 3, n);
    }
    for (TObj* o : *this)
        o->SetFldFKData();
    for (int k = 0; k < n; ++k) {
        (*this)[k]->LoadFormuls();
        (*this)[k]->LoadTempl();
        if (NotifyPosition)
            NotifyPosition(k / 3 + (n / 3) * 2, n);
    }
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
    for (TObj* o : *this)
        if (TObjLink* l = o->ChildList.GetById(AObjLinkId))
            return l;
    RaisePosFmt(QStringLiteral("Связь с кодом %d среди объектов не найдена."), {AObjLinkId});
}

void InstallCatalog(TDB& ADB)
{
    auto list = std::make_unique<TObjList>();
    ADB.ObjList = list.get();
    ADB.Catalog = std::move(list);
}
