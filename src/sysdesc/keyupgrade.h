#pragma once

class TDB;

// Tables of databases made before every key had a descending index (or made by
// hand) get one, in one unit of work, before the catalogue loads: a grid sorted
// by the key descending then walks it instead of sorting the table. Does
// nothing when every table of the catalogue has one. A large table makes this
// login a few seconds longer, once.
void UpgradeKeyDescIndexes(TDB& ADB);
