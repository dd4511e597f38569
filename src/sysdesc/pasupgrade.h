#pragma once

class TDB;

// Databases made before passwords were stored as PBKDF2 digests hold them in a
// column of 32 characters. Widens the column of the user table and its catalogue
// row to what a digest needs, in one unit of work; does nothing where both are
// wide enough already. Run at login, before the catalogue is read.
void UpgradePasswordColumn(TDB& ADB);
