#include "sysdesc/sessionupgrade.h"

#include "core/db.h"
#include "core/sessions.h"

#include <firebird/Interface.h>

void UpgradeSessionTable(TDB& ADB)
{
    if (HasSessionTable(ADB))
        return;
    try {
        ADB.InTransaction([&] {
            // another workstation's login may have made it since the look above
            if (!HasSessionTable(ADB))
                CreateSessionTable(ADB);
        });
    } catch (const EIBError& e) {
        // made by another workstation's login at the same time
        if (HasSessionTable(ADB))
            return;
        if (EngineErrorKind(e) != TEngineErrorKind::eekReadOnly && !e.HasCode(isc_no_priv))
            throw;
    }
}
