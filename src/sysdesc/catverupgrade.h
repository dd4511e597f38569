#pragma once

class TDB;

// Databases made before the catalogue version existed get its table, trigger and
// row at the login, before the catalogue loads (TDB::CreateCatalogVersion). A new
// table may be made while other workstations are attached; two logins making it
// at once both go on.
void UpgradeCatalogVersion(TDB& ADB);
