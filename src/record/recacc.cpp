#include "record/recacc.h"

#include "core/admin.h"
#include "core/exceptionpos.h"
#include "query/sql.h"

#include <vector>

namespace {

std::unique_ptr<TFilter> KeyFilter(const char* AWho, TObj* AObj, const Variant& AId)
{
    if (!AObj->PKFld)
        RaisePosFmt(QStringLiteral("%s: У объекта \"%s\" нет поля первичного ключа."), {AWho, AObj->Capt()});
    auto f = std::make_unique<TFilter>();
    f->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    f->RootFilterTree->SetFld(AObj->PKFld);
    f->RootFilterTree->SetValue(AId);
    return f;
}

} // namespace

static TAcc MasterAcc(TAcc AAcc)
{
    // reading a row needs the same of its master; changing, adding or deleting
    // one changes the master's content, which needs the right to edit the master
    return AAcc >= aEdit ? aEdit : AAcc;
}

bool CanAccRec(TObj* AObj, const Variant& AId, TAcc AAcc)
{
    if (AObj->Meta())
        return true;
    TSQL sql;
    sql.SetObj(AObj);   // the access joins, condition and columns of the logged-in user
    const auto key = KeyFilter("CanAccRec", AObj, AId);
    sql.AddFilter(key.get());
    sql.AddFld(AObj->PKFld);
    const QList<TObjLink*> masters = AObj->AccMasterLinks();
    for (TObjLink* l : masters)
        sql.AddFld(l->ChildFld());
    const QString text = sql.GetSelectSQL();
    ShowDebMsgFmt(QStringLiteral("Запрос прав на запись объекта \"%s\"\r\r%s"), {AObj->Capt(), text});
    // inside a unit of work on its transaction: the unit is the one to judge;
    // outside one the committed rows are
    auto q = DB->InTransaction() ? DB->CreateIBSQLC() : DB->CreateIBSQLS();
    q->SetSQL(text);
    sql.SetParams(q.get());
    std::vector<Variant> masterIds;
    {
        TCursorGuard guard(q.get());
        q->ExecQuery();
        if (q->Eof())
            return false;
        auto column = [&](int AIndex) { return AIndex < 0 ? Variant::Null() : q->Fields(AIndex).AsVariant(); };
        if (!AObj->CanAcc(column(sql.OwnSQLFldIndex), column(sql.GrpAccSQLFldIndex), column(sql.UsrAccSQLFldIndex), AAcc))
            return false;
        for (TObjLink* l : masters) {
            int c = -1;
            for (int i = 0; i < sql.SQLFldList.Count(); ++i)
                if (sql.SQLFldList[i]->Fld == l->ChildFld() && sql.SQLFldList[i]->Join == sql.JoinList.First())
                    c = i;
            masterIds.push_back(column(c));
        }
    }
    for (int i = 0; i < masters.count(); ++i)
        if (!masterIds[size_t(i)].IsNullOrEmpty() && !CanAccRec(masters[i]->ParentObj(), masterIds[size_t(i)], MasterAcc(AAcc)))
            return false;
    return true;
}

bool CanAccMasters(TObj* AObj, const std::function<Variant(TFld*)>& AValueOf, TAcc AAcc)
{
    for (TObjLink* l : AObj->AccMasterLinks()) {
        const Variant id = AValueOf(l->ChildFld());
        if (!id.IsNullOrEmpty() && !CanAccRec(l->ParentObj(), id, MasterAcc(AAcc)))
            return false;
    }
    return true;
}

bool CanSetOwner(TObj* AObj, const Variant& AOwner)
{
    if (AObj->Meta() || !AObj->GetAccFld())
        return true;
    const TUOA* acc = AObj->CurrentAcc();
    if (AOwner.IsNullOrEmpty())
        return acc->NoOwn() >= aEdit;
    if (AOwner == Variant(DB->CurrentUserId))
        return true;
    if (acc->Own() != aDetail)
        return acc->Own() >= aEdit;
    if (acc->Id().IsNullOrEmpty())
        return false;
    // the detailed levels for that owner and the owner's group, as the select reads them
    auto q = DB->InTransaction() ? DB->CreateIBSQLC() : DB->CreateIBSQLS();
    q->SetSQL(QStringList{
        QStringLiteral("select"),
        QStringLiteral("  (select first 1 A.ACC_ID from UGA A where A.UOA_ID = :UOA_ID and A.USRGRP_ID = U.USRGRP_ID),"),
        QStringLiteral("  (select first 1 A.ACC_ID from UUA A where A.UOA_ID = :UOA_ID and A.USR_ID = U.USR_ID)"),
        QStringLiteral("from USR U"),
        QStringLiteral("where U.USR_ID = :USR_ID")});
    q->ParamByName(QStringLiteral("UOA_ID")).SetValue(acc->Id());
    q->ParamByName(QStringLiteral("USR_ID")).SetValue(AOwner);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    if (q->Eof())
        return false;   // no such user
    return AObj->CanAcc(AOwner, q->Fields(0).AsVariant(), q->Fields(1).AsVariant(), aEdit);
}

bool IsAdminObj(const TObj* AObj)
{
    const QString table = AObj->Table();
    if (table == QLatin1String("USR") || table == QLatin1String("USRGRP"))
        return true;
    // The group table of a data hierarchy is flagged meta as well, but its groups
    // are the users' to arrange, under the right to change the hierarchy.
    return AObj->Meta() && !AObj->Tree();
}

void CheckAdminObj(const TObj* AObj)
{
    if (IsAdminObj(AObj))
        CheckMayAdminister(*DB);
}

void CheckNotLastAdmin(int AUsrId, bool ADelete)
{
    // a database without an administrator could never be administered again
    if (!IsAdminUser(*DB, AUsrId) || OtherAdminCount(*DB, AUsrId) > 0)
        return;
    if (ADelete)
        RaisePos(QStringLiteral("Нельзя удалить последнего администратора."));
    RaisePos(QStringLiteral("Нельзя снять флаг \"Администратор\" с последнего администратора."));
}

void DeleteRec(TObj* AObj, const Variant& AId)
{
    CheckAdminObj(AObj);
    if (AObj->Table() == QLatin1String("USR"))
        CheckNotLastAdmin(AId.AsInteger(), true);
    if (!CanAccRec(AObj, AId, aFull))
        RaisePos(QStringLiteral("У вас нет доступа удалить эту запись."));
    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(AObj);
    const auto key = KeyFilter("DeleteRec", AObj, AId);
    sql.AddFilter(key.get());
    const QString text = sql.GetDeleteSQL();
    ShowDebMsgFmt(QStringLiteral("Запрос удаления записи объекта \"%s\"\r\r%s"), {AObj->Capt(), text});
    auto q = DB->CreateIBSQLC();
    q->SetSQL(text);
    sql.SetParams(q.get());
    q->ExecQuery();
}
