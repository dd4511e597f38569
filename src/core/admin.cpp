#include "core/admin.h"

#include "core/db.h"

namespace {

int SelectInt(TDB& ADB, const QString& AText, int AUsrId)
{
    // on the write transaction inside a unit of work, so its own changes count
    auto q = ADB.InTransaction() ? ADB.CreateIBSQLC() : ADB.CreateIBSQLS();
    q->SetSQL(AText);
    q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(AUsrId);
    TCursorGuard guard(q.get());
    q->ExecQuery();
    return q->Eof() || q->Fields(0).IsNull() ? 0 : q->Fields(0).AsInteger();
}

} // namespace

bool IsAdminUser(TDB& ADB, int AUsrId)
{
    return SelectInt(ADB, QStringLiteral("select USR_ADMIN from USR where USR_ID = :USR_ID"), AUsrId) != 0;
}

bool MayAdminister(TDB& ADB)
{
    return ADB.CurrentUserId == 0 || IsAdminUser(ADB, ADB.CurrentUserId);
}

void RaiseNotAdmin()
{
    RaisePos(QStringLiteral("У вас нет доступа изменять настройки системы: это может только администратор."));
}

void CheckMayAdminister(TDB& ADB)
{
    if (!MayAdminister(ADB))
        RaiseNotAdmin();
    // every writer of the catalogue and its layouts passes here: the layouts kept
    // for the login are read anew, and the other workstations are told at the commit
    ADB.LayoutsChanged();
    ADB.CatalogChanged();
}

int OtherAdminCount(TDB& ADB, int AUsrId)
{
    return SelectInt(ADB, QStringLiteral("select count(*) from USR where USR_ADMIN = 1 and USR_ID <> :USR_ID"), AUsrId);
}
