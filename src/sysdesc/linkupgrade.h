#pragma once

class TDB;

// Databases made before links could be marked to pass their parent row's access
// on (DEP_ACCMASTER) get the column, its catalogue row and its check box on the
// link card, in one unit of work, before the catalogue loads. Does nothing when
// they are there. No link is marked: which ones should be is the firm's choice,
// made in the configurator's link card.
void UpgradeLinkAccMaster(TDB& ADB);
