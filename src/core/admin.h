#pragma once

class TDB;

// Administrators: users whose row carries the flag USR_ADMIN. Only they may
// change what the system is made of: the catalogue and the schema, the users,
// their groups and their rights. The checks read the flag on the write
// transaction, so they judge the user as the unit of work in progress sees her.

// Whether the user AUsrId is an administrator; false for no such user.
bool IsAdminUser(TDB& ADB, int AUsrId);

// Whether the logged-in user may administer. With nobody logged in (the creator
// of a new database, the upgrades made at connection before the login card) the
// system itself is at work, and it may.
bool MayAdminister(TDB& ADB);

// Refuses, with nothing written, unless MayAdminister. Its callers are about to
// change the catalogue or its layouts, so the kept layouts are dropped
// (TDB::LayoutsChanged) and, inside a unit of work, the catalogue version is
// raised (TDB::CatalogChanged).
void CheckMayAdminister(TDB& ADB);

// The refusal of CheckMayAdminister, for callers that decide by themselves.
[[noreturn]] void RaiseNotAdmin();

// Administrators other than AUsrId there are; the guard of the last one.
int OtherAdminCount(TDB& ADB, int AUsrId);
