/*
 * Passes the sessions table and its creator to the shared upgrade of service tables.
 */
#include "sysdesc/sessionupgrade.h"

#include "core/db.h"
#include "core/sessions.h"
#include "sysdesc/loginupgrade.h"

void UpgradeSessionTable(TDB& ADB)
{
    UpgradeServiceTable(ADB, SessionTable, [&] { CreateSessionTable(ADB); });
}
