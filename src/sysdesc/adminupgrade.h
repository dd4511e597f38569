#pragma once

class TDB;

// Brings a database made before users had the administrator flag up to date,
// at connection, before the catalogue is loaded and anyone logs in:
// 1. the column USR_ADMIN, with its catalogue row and its place on the default
//    grids and cards of the users, as the description of USR has it;
// 2. when no user is an administrator, the flag for every user who could
//    already write the access rows of others: whose access record for the
//    access rows (UOA), or when nobody has one, for the users (USR), lets her
//    add rows or edit them. Should that be nobody, the user with the lowest
//    code, so that the database keeps someone to administer it.
// Each step runs only while it is still owed, in a unit of work of its own (a
// column made in a unit cannot be filled by it), so the upgrade can be
// repeated and a stop between the steps is finished at the next connection.
void UpgradeAdminFlag(TDB& ADB);
