#pragma once

class TDB;

// What databases made by earlier versions lack, added at every login before the
// catalogue is read: by the program and by the command-line tools alike.
void UpgradeForLogin(TDB& ADB);
