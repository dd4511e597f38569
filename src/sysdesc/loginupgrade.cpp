/*
 * Runs each login-time upgrade in a fixed sequence and provides the shared guard that creates a
 * missing service table.
 */
#include "sysdesc/loginupgrade.h"

#include "core/db.h"
#include "core/dberror.h"
#include "core/ibsql.h"

#include "sysdesc/adminupgrade.h"
#include "sysdesc/catverupgrade.h"
#include "sysdesc/chartupgrade.h"
#include "sysdesc/keyupgrade.h"
#include "sysdesc/linkupgrade.h"
#include "sysdesc/pasupgrade.h"
#include "sysdesc/sessionupgrade.h"

#include <firebird/Interface.h>

void UpgradeForLogin(TDB& ADB)
{
    UpgradeAdminFlag(ADB);
    UpgradeLinkAccMaster(ADB);
    UpgradePasswordColumn(ADB);
    UpgradeKeyDescIndexes(ADB);
    UpgradeSessionTable(ADB);
    UpgradeCatalogVersion(ADB);
    UpgradeChartTable(ADB);
}

void UpgradeServiceTable(TDB& ADB, const QString& ATable, const std::function<void()>& ACreate)
{
    // This first look runs outside any unit of work, so the usual case, where the table exists,
    // opens no write transaction.
    if (ADB.TableExists(ATable))
        return;
    try {
        ADB.InTransaction([&] {
            // another workstation's login may have made it since the look above
            if (!ADB.TableExists(ATable))
                ACreate();
        });
    } catch (const EIBError& e) {
        // If another workstation made the table meanwhile, the failure counts as success.
        if (ADB.TableExists(ATable))
            return;
        // Only a read-only database or missing rights are swallowed, and the login goes on without
        // the table. Any other engine error propagates.
        if (EngineErrorKind(e) != TEngineErrorKind::eekReadOnly && !e.HasCode(isc_no_priv))
            throw;
    }
}
