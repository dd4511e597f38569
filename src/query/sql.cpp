/*
 * Builds SQL text for one object (select, count, grouped, delete, insert and update) from lists of
 * joins, selected columns and filters, and binds the filters' parameters. SetObj resets the
 * builder and creates the base join. AddFld, AddFldPath, AddTbl, AddFilter, SetOrder and SetSearch
 * then grow those lists, and the Get…SQL methods only read them. Unless NoAcc is set or the object
 * is meta, SetAcc builds the current user's access joins and a condition tree in AccFilter. That
 * tree is written either as joins in the from clause (AccJoins) or as sub-selects. Join aliases
 * and parameter numbers come from counters that Reset restarts.
 */
#include "query/sql.h"

#include "core/exceptionpos.h"
#include "views/tbl.h"

#include <algorithm>
#include <vector>

QString SQLComment(const QString& ACapt)
{
    QString s = ACapt;
    return s.replace(QLatin1String("*/"), QLatin1String("* /"));
}

// This is called wherever a field is selected, compared or ordered by. A null field passes.
void CheckReadableFld(const TFld* AFld)
{
    if (AFld && AFld->Secret())
        RaisePosFmt(QStringLiteral("У вас нет доступа к полю \"%s\" объекта \"%s\": его нельзя выбирать, "
                                   "показывать и искать по нему."),
                    {AFld->Capt(), AFld->Obj() ? AFld->Obj()->Capt() : QString()});
}

// AccFilter always exists, so the where-clause code can test its root without checking the filter
// itself.
TSQL::TSQL() : AccFilter(std::make_unique<TFilter>())
{
    Reset();
}

TSQL::~TSQL() = default;

// Reset leaves AccFilter and FObj alone; SetObj clears both of them.
void TSQL::Reset()
{
    SQLFldList.Clear();
    JoinList.Clear();
    FilterList.Clear();
    FLastJoinIndex = -1;
    FLastParamIndex = -1;
    PKSQLFldIndex = -1;
    JoinAccList.Clear();
    MasterJoinAccList.Clear();
    OwnSQLFldIndex = -1;
    GrpAccSQLFldIndex = -1;
    UsrAccSQLFldIndex = -1;
    FAccBlocks.clear();
    FTbl = false;
    FOrder.clear();
    FSearchFlds.clear();
    FSearchText.clear();
    FSearchParamIndex = -1;
}

void TSQL::CheckObj() const
{
    if (!FObj)
        RaisePos(QStringLiteral("TSQL: Объект не указан."));
}

void TSQL::SetObj(TObj* AValue)
{
    // FObj is set only after the access joins are built. If SetAcc raises, the builder has no
    // object and CheckObj refuses to write any text.
    Reset();
    AccFilter->Clear();
    FObj = nullptr;
    // The base join is always JoinList.First(), and the loops over joins start at 1 to skip it.
    auto base = std::make_unique<TJoin>();
    base->Index = NextJoinIndex();
    base->Obj = AValue;
    JoinList.Add(std::move(base));
    // Meta objects, and builders with NoAcc set, get no access condition at all.
    if (AValue && !AValue->Meta() && !NoAcc)
        SetAcc(AValue);
    FObj = AValue;
}

void TSQL::SetAcc(TObj* AObj)
{
    // When the object has an owner field, its column is selected. With detailed rights, the ACC_ID
    // columns of UGA and UUA are selected too, and the callers read per-row rights through the
    // three stored indexes.
    TJoin* base = JoinList.First();
    const TAccJoins joins = AddAccJoins(AObj, base, JoinAccList, false);
    if (joins.AccFld) {
        OwnSQLFldIndex = AddSelFld(joins.AccFld, base);
        if (joins.Uua) {
            GrpAccSQLFldIndex = AddSelFld(joins.Uga->Obj->GetFldByField(QStringLiteral("ACC_ID")), joins.Uga);
            UsrAccSQLFldIndex = AddSelFld(joins.Uua->Obj->GetFldByField(QStringLiteral("ACC_ID")), joins.Uua);
        }
    }
    std::unique_ptr<TFilterTree> cond = AccCondition(AObj, base, joins);
    // The block keeps a raw pointer to cond before cond may be moved into an AND node. Moving the
    // unique_ptr keeps the node at the same address, so AddSQLAccTree can still find the block by
    // this pointer.
    FAccBlocks.push_back({joins.All, cond.get()});
    // rows that take their access from a master row are seen only where it is
    QList<TObj*> chain{AObj};
    std::vector<std::unique_ptr<TFilterTree>> masters = AddMasterAcc(AObj, base, chain);
    // Rows whose access depends on master rows need both their own rights and the rights of each
    // master.
    if (!masters.empty()) {
        auto all = std::make_unique<TFilterTree>(fttAnd);
        all->FilterTreeList.Add(std::move(cond));
        for (auto& m : masters)
            all->FilterTreeList.Add(std::move(m));
        cond = std::move(all);
    }
    AccFilter->RootFilterTree = std::move(cond);
}

TSQL::TAccJoins TSQL::AddAccJoins(TObj* AObj, TJoin* AOcc, TPtrList<TJoinAcc, true>& AList, bool ALeft)
{
    // Rights are read for the logged-in user before anything relies on them.
    const TUOA* acc = AObj->CurrentAcc();
    // The joins go into AList in a fixed order: UOA, then UUA, the owner's USR row and UGA.
    // AddSQLAccBlock relies on UOA being first.
    TObjList* objs = DB->ObjList;
    TObj* uoa = objs->GetObjByTable(QStringLiteral("UOA"));
    TAccJoins r;

    // The UOA join picks the current user's rights record for this object, using constants rather
    // than a column of another table.
    auto j1 = std::make_unique<TJoinAcc>();
    j1->Index = NextJoinIndex();
    j1->Obj = uoa;
    j1->Left = ALeft;
    j1->FKFld1 = uoa->GetFldByField(QStringLiteral("USR_ID"));
    j1->Value1 = DB->CurrentUserId;
    j1->FKFld2 = uoa->GetFldByField(QStringLiteral("OBJ_ID"));
    j1->Value2 = AObj->Id();
    r.Uoa = AList.Add(std::move(j1));
    r.All.push_back(r.Uoa);

    r.AccFld = AObj->GetAccFld();
    // Without an owner field, or unless the own-row right is aDetail, only the UOA join is made.
    if (!r.AccFld || acc->Own() != aDetail)
        return r;
    TObj* uua = objs->GetObjByTable(QStringLiteral("UUA"));
    TObj* usr = objs->GetObjByTable(QStringLiteral("USR"));
    TObj* uga = objs->GetObjByTable(QStringLiteral("UGA"));

    // UUA is a left join. It matches the UOA record and a user entry equal to the row's owner
    // column.
    auto j2 = std::make_unique<TJoinAcc>();
    j2->Index = NextJoinIndex();
    j2->Obj = uua;
    j2->Left = true;
    j2->FKFld1 = uua->GetFldByField(QStringLiteral("UOA_ID"));
    j2->Join1 = r.Uoa;
    j2->FKFld2 = uua->GetFldByField(QStringLiteral("USR_ID"));
    j2->Join2 = AOcc;
    j2->Join2Fld = r.AccFld;
    r.Uua = AList.Add(std::move(j2));
    r.All.push_back(r.Uua);

    auto j3 = std::make_unique<TJoinAcc>();
    // The owner join is inner only for the main object and only when NoOwn is aNoAcc. In that case
    // a row whose owner finds no user is dropped by the join itself.
    j3->Left = ALeft || acc->NoOwn() != aNoAcc;
    j3->Index = NextJoinIndex();
    j3->Obj = usr;
    j3->FKFld1 = r.AccFld;
    j3->Join1 = AOcc;
    TJoinAcc* ownerJoin = AList.Add(std::move(j3));
    r.All.push_back(ownerJoin);

    // UGA is a left join. It matches the UOA record and the owner user's group.
    auto j4 = std::make_unique<TJoinAcc>();
    j4->Index = NextJoinIndex();
    j4->Obj = uga;
    j4->Left = true;
    j4->FKFld1 = uga->GetFldByField(QStringLiteral("UOA_ID"));
    j4->Join1 = r.Uoa;
    j4->FKFld2 = uga->GetFldByField(QStringLiteral("USRGRP_ID"));
    j4->Join2 = ownerJoin;
    j4->Join2Fld = usr->GetFldByField(QStringLiteral("USRGRP_ID"));
    r.Uga = AList.Add(std::move(j4));
    r.All.push_back(r.Uga);
    return r;
}

std::unique_ptr<TFilterTree> TSQL::AccCondition(TObj* AObj, TJoin* AOcc, const TAccJoins& AJoins)
{
    const TUOA* acc = AObj->CurrentAcc();
    TObj* uoa = AJoins.Uoa->Obj;
    TFld* noOwnFld = uoa->GetFldByField(QStringLiteral("NOOWNACC_ID"));
    const Variant none = Variant::Null();
    // Without an owner field, a row is visible when the UOA record's NOOWNACC_ID is not null. That
    // is, a fttEmpty node with No set is written as "T<n>.NOOWNACC_ID is not null".
    if (!AJoins.AccFld)
        return std::make_unique<TFilterTree>(AJoins.Uoa->Index, noOwnFld, true, fttEmpty, none);
    auto root = std::make_unique<TFilterTree>(fttOr);
    // Without detailed rights, a row with no owner needs NOOWNACC_ID to be set, and a row with an
    // owner needs OWNACC_ID to be set.
    if (!AJoins.Uua) {
        TFilterTree* unowned = root->AddTypeFilterTree(fttAnd);
        unowned->AddSomeFilterTree(AJoins.Uoa->Index, noOwnFld, true, fttEmpty, none);
        unowned->AddSomeFilterTree(AOcc->Index, AJoins.AccFld, false, fttEmpty, none);
        TFilterTree* owned = root->AddTypeFilterTree(fttAnd);
        owned->AddSomeFilterTree(AJoins.Uoa->Index, uoa->GetFldByField(QStringLiteral("OWNACC_ID")), true, fttEmpty, none);
        owned->AddSomeFilterTree(AOcc->Index, AJoins.AccFld, true, fttEmpty, none);
    } else {
        // With detailed rights, a row is visible when a UUA or UGA entry matched (its key is not
        // null). Unless NoOwn is aNoAcc, a row whose owner column is null is visible as well.
        root->AddSomeFilterTree(AJoins.Uua->Index, AJoins.Uua->Obj->PKFld, true, fttEmpty, none);
        root->AddSomeFilterTree(AJoins.Uga->Index, AJoins.Uga->Obj->PKFld, true, fttEmpty, none);
        if (acc->NoOwn() != aNoAcc)
            root->AddSomeFilterTree(AOcc->Index, AJoins.AccFld, false, fttEmpty, none);
    }
    return root;
}

// Returns one condition for each master link whose rights the object takes. Each condition is
// combined, by recursion, with the rights of that master's own masters.
std::vector<std::unique_ptr<TFilterTree>> TSQL::AddMasterAcc(TObj* AObj, TJoin* AOcc, QList<TObj*>& AChain)
{
    std::vector<std::unique_ptr<TFilterTree>> r;
    for (TObjLink* link : AObj->AccMasterLinks()) {
        TObj* master = link->ParentObj();
        // a chain of links that comes back to an object it passed adds nothing new
        if (AChain.contains(master))
            continue;
        TFld* fk = link->ChildFld();
        // GetJoin reuses the join to the master through this foreign key if one exists, so the
        // master's row is joined only once.
        TJoin* occ = GetJoin(fk, AOcc);
        // The master's access joins are left joins in their own list. A missing rights record then
        // gives nulls, and the condition decides visibility instead of the join dropping the row.
        const TAccJoins joins = AddAccJoins(master, occ, MasterJoinAccList, true);
        std::unique_ptr<TFilterTree> cond = AccCondition(master, occ, joins);
        FAccBlocks.push_back({joins.All, cond.get()});
        // AChain holds only the current path. For A → B → A the second A is skipped, but two
        // sibling links to the same master each still get a condition.
        AChain.append(master);
        std::vector<std::unique_ptr<TFilterTree>> upper = AddMasterAcc(master, occ, AChain);
        AChain.removeLast();
        if (!upper.empty()) {
            auto all = std::make_unique<TFilterTree>(fttAnd);
            all->FilterTreeList.Add(std::move(cond));
            for (auto& u : upper)
                all->FilterTreeList.Add(std::move(u));
            cond = std::move(all);
        }
        // a row under no master row follows its own rights only
        if (!fk->NotNull()) {
            auto either = std::make_unique<TFilterTree>(fttOr);
            either->AddSomeFilterTree(AOcc->Index, fk, false, fttEmpty, Variant::Null());
            either->FilterTreeList.Add(std::move(cond));
            cond = std::move(either);
        }
        r.push_back(std::move(cond));
    }
    return r;
}

TJoin* TSQL::GetJoin(TFld* AFld, TJoin* AParent)
{
    // The search starts at 1 to skip the base. The same field reached from the same parent reuses
    // one alias, so two columns reached through one reference share a single T<n>.
    for (int i = 1; i < JoinList.Count(); ++i) {
        TJoin* j = JoinList[i];
        if (j->JoinFld == AFld && j->Join == AParent)
            return j;
    }
    if (!AFld->FKObj())
        RaisePosFmt(QStringLiteral("TSQL: Поле \"%s\" объекта \"%s\" не ссылается ни на какой объект."),
                    {AFld->Capt(), AFld->Obj() ? AFld->Obj()->Capt() : QString()});
    auto j = std::make_unique<TJoin>();
    j->Index = NextJoinIndex();
    j->Obj = AFld->FKObj();
    j->Join = AParent;
    j->JoinFld = AFld;
    // inner only while every step so far is mandatory
    const bool inner = AFld->NotNull() && (!AParent->Left || AParent->SureLeft);
    // Example under the base join: a NotNull, SureRef field is written as a left join with
    // SureLeft set, so the steps after it may still be inner. A NotNull field without SureRef
    // gives an inner join. A nullable field gives a left join, and so does every step after it.
    j->SureLeft = inner && AFld->SureRef();
    j->Left = !inner || j->SureLeft;
    return JoinList.Add(std::move(j));
}

int TSQL::AddSelFld(TFld* AFld, TJoin* AJoin)
{
    // An existing pair of field and join returns its index, so a column is selected only once
    // however often it is asked for.
    for (int i = 0; i < SQLFldList.Count(); ++i)
        if (SQLFldList[i]->Fld == AFld && SQLFldList[i]->Join == AJoin)
            return i;
    SQLFldList.Add(std::make_unique<TSQLFld>(AFld, AJoin));
    return SQLFldList.Count() - 1;
}

void TSQL::AddFld(TFld* AFld)
{
    CheckObj();
    AddSelFld(AFld, JoinList.First());
}

TJoin* TSQL::AddFldPath(TFld* AFld, const TFldList& APath, bool AddingSelFld, bool SkipFirstPath)
{
    CheckObj();
    // The path is walked from the base join. With SkipFirstPath, APath[0] is skipped. The join
    // returned is the one that holds AFld.
    TJoin* current = JoinList.First();
    for (int i = SkipFirstPath ? 1 : 0; i < APath.Count(); ++i)
        current = GetJoin(APath[i], current);
    if (AddingSelFld)
        AddSelFld(AFld, current);
    return current;
}

void TSQL::WalkTbl(TTblTree* ANode, TJoin* AJoin)
{
    // a reference column is no column itself: its children are fields of the referenced object
    for (TTblTree* c : ANode->TblTreeList) {
        if (c->Fld()->FldType() == ftFK)
            WalkTbl(c, GetJoin(c->Fld(), AJoin));
        else if (c->Fld()->Secret())
            c->ColNum = -1;   // a layout that names the password digest shows an empty column
        else {
            // Each text column is also added once to the columns the search looks in.
            c->ColNum = AddSelFld(c->Fld(), AJoin);
            if (c->Fld()->FldType() == ftString
                && std::find(FSearchFlds.begin(), FSearchFlds.end(), c->ColNum) == FSearchFlds.end())
                FSearchFlds.push_back(c->ColNum);
        }
    }
}

void TSQL::AddTbl(const TTbl* ATbl)
{
    CheckObj();
    TTblTree* root = ATbl->TblTree.get();
    if (!root)
        RaisePosFmt(QStringLiteral("TSQL.AddTbl: У таблицы \"%s\" нет колонок."), {ATbl->Capt()});
    // The root's field comes first as the key column. FTbl then makes AddSQLOrder always write an
    // order.
    PKSQLFldIndex = AddSelFld(root->Fld(), JoinList.First());
    WalkTbl(root, JoinList.First());
    FTbl = true;
}

void TSQL::CheckSQLFldIndex(int AIndex) const
{
    // This rejects an index outside the select list and a secret field.
    if (AIndex < 0 || AIndex >= SQLFldList.Count())
        RaisePosFmt(QStringLiteral("TSQL: Колонки с номером \"%d\" в запросе нет."), {AIndex});
    CheckReadableFld(SQLFldList[AIndex]->Fld);
}

void TSQL::SetOrder(std::vector<TSQLOrder> AOrder)
{
    CheckObj();
    // Every index is checked before any is stored, so a bad index leaves the previous order in
    // place.
    for (const TSQLOrder& o : AOrder)
        CheckSQLFldIndex(o.SQLFldIndex);
    FOrder = std::move(AOrder);
}

void TSQL::SetSearch(const QString& AText)
{
    CheckObj();
    // The length limit matches the varchar cast that the search condition writes.
    if (AText.size() > MaxSearchLength)
        RaisePosFmt(QStringLiteral("Текст для поиска не может быть длиннее %d знаков."), {MaxSearchLength});
    // the number stays once given, so that another text keeps the statement's text
    if (!AText.isEmpty() && FSearchParamIndex < 0)
        FSearchParamIndex = NextParamIndex();
    // An empty text turns the search off but keeps its parameter number.
    FSearchText = AText;
}

void TSQL::NumberFilterTree(TFilterTree* ANode)
{
    // a condition on the password digest would tell it piece by piece
    CheckReadableFld(ANode->Fld());
    // With AddingSelFld false, AddFldPath only adds the joins, and the node records the alias of
    // the join that holds its field.
    if (ANode->Fld())
        ANode->JoinIndex = Variant(AddFldPath(ANode->Fld(), ANode->Path, false, false)->Index);
    // Every node except fttEmpty gets the next parameter number, in depth-first order. BindTree
    // binds only the numbered nodes that have a field.
    if (ANode->FilterTreeType() != fttEmpty)
        ANode->ParamIndex = Variant(NextParamIndex());
    for (TFilterTree* c : ANode->FilterTreeList)
        NumberFilterTree(c);
}

void TSQL::AddFilter(TFilter* AFilter)
{
    CheckObj();
    // a filter without conditions restricts nothing
    if (!AFilter->RootFilterTree)
        return;
    // Numbering writes JoinIndex and ParamIndex into the filter's own nodes when the filter is
    // added.
    NumberFilterTree(AFilter->RootFilterTree.get());
    FilterList.Add(AFilter);
}

// ---------------------------------------------------------------- text

QString TSQL::Text(const QStringList& AList)
{
    QString s;
    // Every line, the last included, ends with CRLF.
    for (const QString& line : AList) {
        s += line;
        s += QLatin1String("\r\n");
    }
    return s;
}

namespace {

QString Sep(int AIndex, int ACount)
{
    // A comma follows every item except the last: with 3 items, indexes 0 and 1 get one.
    return AIndex + 1 < ACount ? QStringLiteral(",") : QString();
}

QString TypeSId(TFilterTreeType AType)
{
    // A type missing from the table is shown by its number.
    const TFilterTreeTypeRec* r = DB->FilterTreeTypeTable.Find(AType);
    return r ? r->SId : QString::number(AType);
}

} // namespace

void TSQL::AddSQLFields(QStringList& AList) const
{
    AList.append(QStringLiteral("select"));
    const int n = SQLFldList.Count();
    for (int i = 0; i < n; ++i) {
        const TSQLFld* f = SQLFldList[i];
        CheckReadableFld(f->Fld);
        // With AccJoins off, a column reached through an access join is read by a "select first 1"
        // sub-select of its own.
        const TAccBlock* block = AccJoins ? nullptr : AccBlockOfJoin(f->Join);
        if (block) {
            AList.append(QStringLiteral("  ("));
            AddSQLAccBlock(AList, *block, QStringLiteral("    "), f);
            AList.append(Format(QStringLiteral("  ) /* %s */%s"), {SQLComment(f->Fld->Capt()), Sep(i, n)}));
            continue;
        }
        AList.append(Format(QStringLiteral("  T%d.%s /* %s */%s"),
                            {f->Join->Index, f->Fld->Field(), SQLComment(f->Fld->Capt()), Sep(i, n)}));
    }
}

void TSQL::AddSQLFrom(QStringList& AList) const
{
    AList.append(QStringLiteral("from"));
    AList.append(Format(QStringLiteral("  %s T%d"), {FObj->Table(), JoinList.First()->Index}));
}

void TSQL::AddSQLJoins(QStringList& AList) const
{
    // Index 0, the base join, goes in the from clause, so it is skipped here.
    for (int i = 1; i < JoinList.Count(); ++i) {
        const TJoin* j = JoinList[i];
        AList.append(Format(QStringLiteral("  %sjoin %s T%d on T%d.%s = T%d.%s"),
                            {j->Left ? QStringLiteral("left ") : QString(), j->Obj->Table(), j->Index, j->Index,
                             j->Obj->PKFld->Field(), j->Join->Index, j->JoinFld->Field()}));
    }
    // Without AccJoins, the access tables appear only inside sub-selects.
    if (!AccJoins)
        return;
    for (const TJoinAcc* j : JoinAccList)
        AList.append(QStringLiteral("  ") + AccJoinLine(j));
    for (const TJoinAcc* j : MasterJoinAccList)
        AList.append(QStringLiteral("  ") + AccJoinLine(j));
}

QString TSQL::AccJoinLine(const TJoinAcc* AJoin) const
{
    // An access join compares with the user and the object (the UOA join), with two
    // columns of other occurrences (UUA, UGA), or with one (the row's owner).
    const TJoinAcc* j = AJoin;
    const QString left = j->Left ? QStringLiteral("left ") : QString();
    // Only the UOA join has no Join1. A join with FKFld2 (UUA or UGA) is always written as a left
    // join.
    if (!j->Join1)
        return Format(QStringLiteral("%sjoin %s T%d on T%d.%s = %d and T%d.%s = %d"),
                      {left, j->Obj->Table(), j->Index, j->Index, j->FKFld1->Field(), j->Value1, j->Index,
                       j->FKFld2->Field(), j->Value2});
    if (j->FKFld2)
        return Format(QStringLiteral("left join %s T%d on T%d.%s = T%d.%s and T%d.%s = T%d.%s"),
                      {j->Obj->Table(), j->Index, j->Index, j->FKFld1->Field(), j->Join1->Index,
                       j->Join1->Obj->PKFld->Field(), j->Index, j->FKFld2->Field(), j->Join2->Index,
                       j->Join2Fld->Field()});
    return Format(QStringLiteral("%sjoin %s T%d on T%d.%s = T%d.%s"),
                  {left, j->Obj->Table(), j->Index, j->Index, j->Obj->PKFld->Field(), j->Join1->Index,
                   j->FKFld1->Field()});
}

const TSQL::TAccBlock* TSQL::AccBlockOfJoin(const TJoin* AJoin) const
{
    // Returns the first block whose join list holds AJoin, or nullptr for an ordinary join.
    for (const TAccBlock& b : FAccBlocks)
        if (std::find(b.Joins.begin(), b.Joins.end(), AJoin) != b.Joins.end())
            return &b;
    return nullptr;
}

void TSQL::AddSQLAccBlock(QStringList& AList, const TAccBlock& ABlock, const QString& AIndent,
                          const TSQLFld* AColumn) const
{
    // The access tables read in a sub-select of their own, tied to the row by the
    // occurrence's columns in their join conditions: the object's table stays the
    // only table of the select's from, so an order by its indexed column walks
    // the index. At most one access record per user and object is kept; a row is
    // listed once, whatever the detailed entries are.
    const TJoinAcc* uoa = ABlock.Joins.front();
    const QString in = AIndent + QStringLiteral("  ");
    if (AColumn) {
        AList.append(AIndent + QStringLiteral("select first 1"));
        AList.append(in + Format(QStringLiteral("T%d.%s"), {AColumn->Join->Index, AColumn->Fld->Field()}));
    } else {
        AList.append(AIndent + QStringLiteral("select"));
        AList.append(in + QStringLiteral("1"));
    }
    // a column needs only the joins it is reached through
    std::vector<const TJoin*> needed;
    if (AColumn) {
        needed.push_back(AColumn->Join);
        // This walks the block's joins backwards down to index 1 and adds what each needed join
        // depends on, so a single backward pass is enough. Example with the order UOA, UUA, USR,
        // UGA and a column on UGA: UGA pulls in UOA and USR, USR pulls in the row's join, and UUA
        // is left out.
        for (size_t i = ABlock.Joins.size(); i-- > 1;) {
            const TJoinAcc* j = ABlock.Joins[i];
            if (std::find(needed.begin(), needed.end(), j) != needed.end()) {
                needed.push_back(j->Join1);
                needed.push_back(j->Join2);
            }
        }
    }
    AList.append(AIndent + QStringLiteral("from"));
    AList.append(in + Format(QStringLiteral("%s T%d"), {uoa->Obj->Table(), uoa->Index}));
    for (size_t i = 1; i < ABlock.Joins.size(); ++i)
        if (!AColumn || std::find(needed.begin(), needed.end(), ABlock.Joins[i]) != needed.end())
            AList.append(in + AccJoinLine(ABlock.Joins[i]));
    AList.append(AIndent + QStringLiteral("where"));
    // The UOA record is chosen by its two constants in the where clause rather than by a join
    // condition.
    AList.append(in + Format(QStringLiteral("T%d.%s = %d"), {uoa->Index, uoa->FKFld1->Field(), uoa->Value1}));
    AList.append(AIndent + QStringLiteral("and"));
    AList.append(in + Format(QStringLiteral("T%d.%s = %d"), {uoa->Index, uoa->FKFld2->Field(), uoa->Value2}));
    // Only the exists form carries the access condition. A column sub-select only reads the value.
    if (!AColumn) {
        AList.append(AIndent + QStringLiteral("and"));
        AddSQLFilterTree(AList, ABlock.Cond, in);
    }
}

void TSQL::AddSQLAccTree(QStringList& AList, const TFilterTree* ANode, const QString& AIndent) const
{
    // A node that is some block's condition is written as exists(...) around that block.
    for (const TAccBlock& b : FAccBlocks)
        if (b.Cond == ANode) {
            AList.append(AIndent + QStringLiteral("exists ("));
            AddSQLAccBlock(AList, b, AIndent + QStringLiteral("  "), nullptr);
            AList.append(AIndent + QStringLiteral(")"));
            return;
        }
    const TFilterTreeType type = ANode->FilterTreeType();
    // Any other node, such as a master's "foreign key is null" test, is written as an ordinary
    // condition.
    if (type != fttAnd && type != fttOr) {
        AddSQLFilterTree(AList, ANode, AIndent);
        return;
    }
    AList.append(AIndent + QStringLiteral("("));
    bool first = true;
    for (const TFilterTree* c : ANode->FilterTreeList) {
        if (!first)
            AList.append(AIndent + (type == fttAnd ? QStringLiteral("and") : QStringLiteral("or")));
        first = false;
        AddSQLAccTree(AList, c, AIndent + QStringLiteral("  "));
    }
    AList.append(AIndent + QStringLiteral(")"));
}

void TSQL::AddSQLWhere(QStringList& AList, bool ASelect) const
{
    // the search and the access condition come last, and only into the select
    // being written: the builder's own lists stay as the caller left them
    std::vector<const TFilter*> filters;
    for (const TFilter* f : FilterList)
        filters.push_back(f);
    // Delete and update pass ASelect false, so they get the filters only, without the search or
    // access condition.
    const bool search = ASelect && !FSearchText.isEmpty();
    const bool acc = ASelect && AccFilter->RootFilterTree;
    if (filters.empty() && !search && !acc)
        return;
    AList.append(QStringLiteral("where"));
    bool first = true;
    auto next = [&] {
        if (!first)
            AList.append(QStringLiteral("and"));
        first = false;
    };
    for (const TFilter* f : filters) {
        next();
        AddSQLFilterTree(AList, f->RootFilterTree.get(), QStringLiteral("  "));
    }
    if (search) {
        next();
        if (FSearchFlds.empty()) {
            // Every filter, the search and the access condition are joined with "and", with the
            // first one written without it.
            AList.append(QStringLiteral("  0 = 1"));   // no text column can contain it
        } else {
            AList.append(QStringLiteral("  ("));
            for (size_t i = 0; i < FSearchFlds.size(); ++i) {
                if (i > 0)
                    AList.append(QStringLiteral("  or"));
                // as its own type: described as the column, a text longer than it would be refused
                AList.append(Format(QStringLiteral("    %s containing cast(:%d as varchar(%d) character set UTF8)"),
                                    {SQLFldText(FSearchFlds[i]), FSearchParamIndex, MaxSearchLength}));
            }
            AList.append(QStringLiteral("  )"));
        }
    }
    if (acc) {
        next();
        // With AccJoins, the access tables are already in the from clause, so the tree is written
        // as plain conditions.
        if (AccJoins)
            AddSQLFilterTree(AList, AccFilter->RootFilterTree.get(), QStringLiteral("  "));
        else
            AddSQLAccTree(AList, AccFilter->RootFilterTree.get(), QStringLiteral("  "));
    }
}

QString TSQL::SQLFldText(int AIndex) const
{
    const TSQLFld* f = SQLFldList[AIndex];
    // a column read by a sub-select is named by its place in the select list
    if (!AccJoins && AccBlockOfJoin(f->Join))
        return QString::number(AIndex + 1);
    return Format(QStringLiteral("T%d.%s"), {f->Join->Index, f->Fld->Field()});
}

void TSQL::AddSQLOrder(QStringList& AList) const
{
    // No order is written unless the builder has a layout or an explicit order.
    if (!FTbl && FOrder.empty())
        return;
    const TJoin* base = JoinList.First();
    QStringList terms;
    bool key = false;
    // If the key is not among the order columns, it is added last and takes the direction of the
    // last term. For example, ordering by a name descending gives "name desc, key desc".
    for (const TSQLOrder& o : FOrder) {
        const TSQLFld* f = SQLFldList[o.SQLFldIndex];
        key = key || (f->Fld == FObj->PKFld && f->Join == base);
        terms.append(SQLFldText(o.SQLFldIndex) + (o.Desc ? QStringLiteral(" desc") : QString()));
    }
    // the key last makes the order whole: rows equal in every chosen column still come in one order
    if (!key)
        terms.append(Format(QStringLiteral("T%d.%s"), {base->Index, FObj->PKFld->Field()})
                     + (!FOrder.empty() && FOrder.back().Desc ? QStringLiteral(" desc") : QString()));
    AList.append(QStringLiteral("order by"));
    for (int i = 0; i < terms.size(); ++i)
        AList.append(QStringLiteral("  ") + terms[i] + Sep(i, static_cast<int>(terms.size())));
}

void TSQL::AddSQLFilterTree(QStringList& AList, const TFilterTree* AFilterTree, const QString& AIndent) const
{
    const TFilterTreeType type = AFilterTree->FilterTreeType();
    const bool no = AFilterTree->No();
    const QString negation = no ? QStringLiteral("not ") : QString();
    const TFld* fld = AFilterTree->Fld();
    CheckReadableFld(fld);

    auto needField = [&] {
        if (!fld)
            RaisePosFmt(QStringLiteral("TSQL.AddSQLFilterTree: У условия \"%s\" не указано поле."), {TypeSId(type)});
    };
    auto comparable = [&] {
        needField();
        switch (fld->FldType()) {
        // Only these types may be compared with a parameter.
        case ftPK: case ftString: case ftFK: case ftInt: case ftBoolean:
        case ftNum182: case ftNum183: case ftNum184: case ftDate:
            return;
        default:
            RaisePosFmt(QStringLiteral("TSQL.AddSQLFilterTree: Нет обработки типа поля \"%s\"."),
                        {DB->FldTypeToCapt(fld->FldType())});
        }
    };
    auto compare = [&](const QString& ASign) {
        comparable();
        AList.append(AIndent + Format(QStringLiteral("T%d.%s %s :%d"),
                                      {AFilterTree->JoinIndex.AsInteger(), fld->Field(), ASign,
                                       AFilterTree->ParamIndex.AsInteger()}));
    };

    switch (type) {
    case fttAnd:
    case fttOr: {
        AList.append(AIndent + QStringLiteral("("));
        const QString word = type == fttAnd ? QStringLiteral("and") : QStringLiteral("or");
        const QString inner = AIndent + QStringLiteral("  ");
        bool first = true;
        for (const TFilterTree* c : AFilterTree->FilterTreeList) {
            if (!first)
                AList.append(AIndent + word);
            first = false;
            AddSQLFilterTree(AList, c, inner);
        }
        AList.append(AIndent + QStringLiteral(")"));
        return;
    }
    case fttEqual:
        // No flips the operator instead of wrapping it: "not greater" is written as "<=" and "not
        // less" as ">=".
        compare(no ? QStringLiteral("<>") : QStringLiteral("="));
        return;
    case fttGreater:
        compare(no ? QStringLiteral("<=") : QStringLiteral(">"));
        return;
    case fttLess:
        compare(no ? QStringLiteral(">=") : QStringLiteral("<"));
        return;
    case fttEmpty:
        // An emptiness test becomes "is null" or "is not null" and binds no parameter.
        needField();
        AList.append(AIndent + Format(QStringLiteral("T%d.%s is %snull"),
                                      {AFilterTree->JoinIndex.AsInteger(), fld->Field(), negation}));
        return;
    case fttContaining:
        needField();
        AList.append(AIndent + Format(QStringLiteral("T%d.%s %scontaining :%d"),
                                      {AFilterTree->JoinIndex.AsInteger(), fld->Field(), negation,
                                       AFilterTree->ParamIndex.AsInteger()}));
        return;
    case fttBetween:
    // These three types raise instead of writing any text.
    case fttIn:
    case fttExist:
        RaisePosFmt(QStringLiteral("TSQL.AddSQLFilterTree: Условие \"%s\" в запросах пока не поддерживается."),
                    {TypeSId(type)});
    default:
        RaisePosFmt(QStringLiteral("TSQL.AddSQLFilterTree: Неизвестный тип узла дерева условий \"%s\"."),
                    {DB->FilterTreeTypeToCapt(type)});
    }
}

QString TSQL::GetSelectSQL()
{
    // The parts follow the order of the select statement. AddSQLWhere needs the joins made
    // earlier, and AddSQLOrder needs the select columns.
    CheckObj();
    QStringList l;
    AddSQLFields(l);
    AddSQLFrom(l);
    AddSQLJoins(l);
    AddSQLWhere(l, true);
    AddSQLOrder(l);
    return Text(l);
}

QString TSQL::GetCountSQL(const std::vector<int>& ASumSQLFldIndexes)
{
    CheckObj();
    QStringList l{QStringLiteral("select")};
    // The comma after count(*) is written only when sums follow it.
    l.append(QStringLiteral("  count(*)") + (ASumSQLFldIndexes.empty() ? QString() : QStringLiteral(",")));
    const int n = static_cast<int>(ASumSQLFldIndexes.size());
    for (int i = 0; i < n; ++i) {
        const int index = ASumSQLFldIndexes[static_cast<size_t>(i)];
        CheckSQLFldIndex(index);
        const TFld* f = SQLFldList[index]->Fld;
        // Only integer and numeric columns can be summed. Anything else raises.
        switch (f->FldType()) {
        case ftInt: case ftNum182: case ftNum183: case ftNum184:
            break;
        default:
            RaisePosFmt(QStringLiteral("TSQL.GetCountSQL: Колонку \"%s\" нельзя суммировать."), {f->Capt()});
        }
        l.append(Format(QStringLiteral("  sum(%s) /* %s */%s"), {SQLFldText(index), SQLComment(f->Capt()), Sep(i, n)}));
    }
    AddSQLFrom(l);
    AddSQLJoins(l);
    AddSQLWhere(l, true);
    return Text(l);
}

int TSQL::SQLFldIndexOf(const TFld* AFld, const TJoin* AJoin) const
{
    for (int i = 0; i < SQLFldList.Count(); ++i)
        if (SQLFldList[i]->Fld == AFld && SQLFldList[i]->Join == AJoin)
            return i;
    return -1;
}

QString TSQL::GetGroupSQL(const std::vector<TSQLGroupCol>& AGroups, const std::vector<TSQLAggregateCol>& AAggregates)
{
    CheckObj();
    QStringList terms;
    for (const TSQLGroupCol& g : AGroups) {
        CheckSQLFldIndex(g.SQLFldIndex);
        const TFld* f = SQLFldList[g.SQLFldIndex]->Fld;
        const QString col = SQLFldText(g.SQLFldIndex);
        // Every bucket except sbValue needs a date field.
        if (g.Bucket != TSQLBucket::sbValue && f->FldType() != ftDate)
            RaisePosFmt(QStringLiteral("TSQL.GetGroupSQL: Поле \"%s\" не является датой."), {f->Capt()});
        // a date column may hold a time of day: the day is the date part
        const QString day = Format(QStringLiteral("cast(%s as date)"), {col});
        QString term;
        switch (g.Bucket) {
        case TSQLBucket::sbValue: term = col; break;
        case TSQLBucket::sbDay: term = day; break;
        // weekday 0 is Sunday: the week starts on the Monday before
        case TSQLBucket::sbWeek:
            // Wednesday has weekday 3: mod(3 + 6, 7) = 2, so the bucket goes back two days to
            // Monday. Sunday has weekday 0: mod(6, 7) = 6, so it goes back to the Monday six days
            // earlier.
            term = Format(QStringLiteral("dateadd(-mod(extract(weekday from %s) + 6, 7) day to %s)"), {day, day});
            break;
        // For the 17th, 1 − 17 = −16 days gives the first of the month.
        case TSQLBucket::sbMonth: term = Format(QStringLiteral("dateadd(1 - extract(day from %s) day to %s)"), {day, day}); break;
        case TSQLBucket::sbQuarter:
            // For 17 May: the month part gives mod(5 − 1, 3) = 1, so from the first of May the
            // bucket goes back one month to the first of April.
            term = Format(QStringLiteral("dateadd(-mod(extract(month from %s) - 1, 3) month to dateadd(1 - extract(day from %s) day to %s))"),
                          {day, day, day});
            break;
        // yearday 0 is the first of January
        case TSQLBucket::sbYear: term = Format(QStringLiteral("dateadd(-extract(yearday from %s) day to %s)"), {day, day}); break;
        }
        terms.append(Format(QStringLiteral("  %s /* %s */"), {term, SQLComment(f->Capt())}));
    }
    for (const TSQLAggregateCol& a : AAggregates) {
        if (a.Kind == TSQLAggregate::saCount) {
            terms.append(QStringLiteral("  count(*)"));
            continue;
        }
        CheckSQLFldIndex(a.SQLFldIndex);
        const TFld* f = SQLFldList[a.SQLFldIndex]->Fld;
        const auto isNumber = [](const TFld* AFld) {
            const TFldType type = AFld->FldType();
            return type == ftInt || type == ftNum182 || type == ftNum183 || type == ftNum184;
        };
        QString col = SQLFldText(a.SQLFldIndex);
        // coalesce treats a null as zero on either side, so 10 minus null gives 10.
        if (a.MinusSQLFldIndex >= 0) {
            CheckSQLFldIndex(a.MinusSQLFldIndex);
            const TFld* minus = SQLFldList[a.MinusSQLFldIndex]->Fld;
            if (!isNumber(f) || !isNumber(minus))
                RaisePosFmt(QStringLiteral("TSQL.GetGroupSQL: Из колонки \"%s\" нельзя вычесть \"%s\"."), {f->Capt(), minus->Capt()});
            col = Format(QStringLiteral("coalesce(%s, 0) - coalesce(%s, 0)"), {col, SQLFldText(a.MinusSQLFldIndex)});
        }
        // Summing needs a number, but min, max and count take any type.
        if (a.Kind == TSQLAggregate::saSum && !isNumber(f))
            RaisePosFmt(QStringLiteral("TSQL.GetGroupSQL: Колонку \"%s\" нельзя суммировать."), {f->Capt()});
        // The array is indexed by the aggregate kind's number. saCount never reaches it, because
        // it was handled above.
        static const char* const names[] = {"count", "sum", "count", "min", "max"};
        terms.append(Format(QStringLiteral("  %s(%s) /* %s */"),
                            {QString::fromLatin1(names[static_cast<int>(a.Kind)]), col, SQLComment(f->Capt())}));
    }
    if (terms.isEmpty())
        RaisePos(QStringLiteral("TSQL.GetGroupSQL: Нечего выбирать."));
    QStringList l{QStringLiteral("select")};
    for (int i = 0; i < terms.size(); ++i)
        l.append(terms[i] + Sep(i, static_cast<int>(terms.size())));
    AddSQLFrom(l);
    AddSQLJoins(l);
    AddSQLWhere(l, true);
    // The group terms come first in the select list, so "group by 1, 2, …" names them by position.
    if (!AGroups.empty()) {
        QStringList by;
        for (size_t i = 0; i < AGroups.size(); ++i)
            by.append(QString::number(i + 1));
        l.append(QStringLiteral("group by ") + by.join(QStringLiteral(", ")));
    }
    return Text(l);
}

QString TSQL::GetDeleteSQL()
{
    CheckObj();
    QStringList l{QStringLiteral("delete")};
    AddSQLFrom(l);
    // false means only the filters are written, with no search and no access condition.
    AddSQLWhere(l, false);
    return Text(l);
}

QString TSQL::GetInsertSQL()
{
    CheckObj();
    // Each value is a parameter named after its column, not a number, in SQLFldList order.
    QStringList l{QStringLiteral("insert into"), QStringLiteral("  ") + FObj->Table(), QStringLiteral("(")};
    const int n = SQLFldList.Count();
    for (int i = 0; i < n; ++i)
        l.append(Format(QStringLiteral("  %s /* %s */%s"),
                        {SQLFldList[i]->Fld->Field(), SQLComment(SQLFldList[i]->Fld->Capt()), Sep(i, n)}));
    l.append(QStringLiteral(") values ("));
    for (int i = 0; i < n; ++i)
        l.append(Format(QStringLiteral("  :%s /* %s */%s"),
                        {SQLFldList[i]->Fld->Field(), SQLComment(SQLFldList[i]->Fld->Capt()), Sep(i, n)}));
    l.append(QStringLiteral(")"));
    return Text(l);
}

QString TSQL::GetUpdateSQL()
{
    CheckObj();
    const int base = JoinList.First()->Index;
    QStringList l{QStringLiteral("update"), Format(QStringLiteral("  %s T%d"), {FObj->Table(), base}),
                  QStringLiteral("set")};
    const int n = SQLFldList.Count();
    for (int i = 0; i < n; ++i) {
        const TFld* f = SQLFldList[i]->Fld;
        l.append(Format(QStringLiteral("  T%d.%s = :%s /* %s */%s"),
                        {base, f->Field(), f->Field(), SQLComment(f->Capt()), Sep(i, n)}));
    }
    AddSQLWhere(l, false);
    return Text(l);
}

namespace {

void BindTree(TIBSQL* AIBSQL, const TFilterTree* ANode)
{
    // Parameters are named by their number as text, the same form the condition writers use after
    // ":".
    if (ANode->Fld() && ANode->FilterTreeType() != fttEmpty) {
        TIBParam& p = AIBSQL->ParamByName(QString::number(ANode->ParamIndex.AsInteger()));
        const Variant v = ANode->Value();
        switch (ANode->Fld()->FldType()) {
        case ftPK: case ftString: case ftFK: case ftInt: case ftBoolean:
        case ftNum182: case ftNum183: case ftNum184: case ftFormula: case ftObjTempl:
            p.SetValue(v);
            break;
        case ftDate:
            // A null or empty date clears the parameter instead of converting.
            if (v.IsNullOrEmpty())
                p.Clear();
            else
                p.SetAsDate(v.AsDate());
            break;
        default:
            RaisePos(QStringLiteral("TSQL.SetParams: Неизвестный тип поля."));
        }
    }
    for (const TFilterTree* c : ANode->FilterTreeList)
        BindTree(AIBSQL, c);
}

} // namespace

void TSQL::SetParams(TIBSQL* AIBSQL) const
{
    for (const TFilter* f : FilterList)
        BindTree(AIBSQL, f->RootFilterTree.get());
    // The search is bound only when the where clause wrote its parameter. With no text columns it
    // wrote "0 = 1" and has none.
    if (!FSearchText.isEmpty() && !FSearchFlds.empty())
        AIBSQL->ParamByName(QString::number(FSearchParamIndex)).SetValue(Variant(FSearchText));
}
