#pragma once

class TDB;

// Databases made before the program recorded who works get the sessions table
// (QUORVIX$SESSION) before the login; others may be attached meanwhile, the
// engine allows a new table then. A database that cannot be changed (read-only,
// no rights to make tables) goes on without it: the list of who works then names
// no users.
void UpgradeSessionTable(TDB& ADB);
