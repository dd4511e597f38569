#pragma once

#include <QString>

#include <functional>

class TDB;

// What databases made by earlier versions lack, added at every login before the
// catalogue is read: by the program and by the command-line tools alike.
void UpgradeForLogin(TDB& ADB);

// Makes a service table beside the catalogue (ACreate, in a unit of work) where
// the database lacks it. Safe while other workstations are attached: one that
// made it meanwhile is no failure. A database that cannot take it (read only,
// no rights) goes on without it.
void UpgradeServiceTable(TDB& ADB, const QString& ATable, const std::function<void()>& ACreate);
