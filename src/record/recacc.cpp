#include "record/recacc.h"

#include "core/admin.h"
#include "core/exceptionpos.h"
#include "query/sql.h"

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

bool CanAccRec(TObj* AObj, const Variant& AId, TAcc AAcc)
{
    if (AObj->Meta())
        return true;
    TSQL sql;
    sql.SetObj(AObj);   // the access joins, condition and columns of the logged-in user
    const auto key = KeyFilter("CanAccRec", AObj, AId);
    sql.AddFilter(key.get());
    sql.AddFld(AObj->PKFld);
    const QString text = sql.GetSelectSQL();
    ShowDebMsgFmt(QStringLiteral("Запрос прав на запись объекта \"%s\"\r\r%s"), {AObj->Capt(), text});
    // on the write transaction: the caller's unit of work is the one to judge
    auto q = DB->CreateIBSQLC();
    q->SetSQL(text);
    sql.SetParams(q.get());
    TCursorGuard guard(q.get());
    q->ExecQuery();
    if (q->Eof())
        return false;
    auto column = [&](int AIndex) { return AIndex < 0 ? Variant::Null() : q->Fields(AIndex).AsVariant(); };
    return AObj->CanAcc(column(sql.OwnSQLFldIndex), column(sql.GrpAccSQLFldIndex), column(sql.UsrAccSQLFldIndex), AAcc);
}

bool IsAdminObj(const TObj* AObj)
{
    const QString table = AObj->Table();
    return AObj->Meta() || table == QLatin1String("USR") || table == QLatin1String("USRGRP");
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
