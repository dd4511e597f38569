#include "sysdesc/loginupgrade.h"

#include "sysdesc/adminupgrade.h"
#include "sysdesc/catverupgrade.h"
#include "sysdesc/chartupgrade.h"
#include "sysdesc/keyupgrade.h"
#include "sysdesc/linkupgrade.h"
#include "sysdesc/pasupgrade.h"
#include "sysdesc/sessionupgrade.h"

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
