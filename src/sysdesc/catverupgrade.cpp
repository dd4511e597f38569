/*
 * Adds the catalogue version objects when the database has none.
 */
#include "sysdesc/catverupgrade.h"

#include "core/db.h"

void UpgradeCatalogVersion(TDB& ADB)
{
    if (!ADB.HasCatalogVersion())
        ADB.CreateCatalogVersion();
}
