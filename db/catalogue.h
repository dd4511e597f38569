#pragma once

class TDB;

// Writes the catalogue's description of every system table (OBJ, FLD, DEP and
// the value templates) and the layouts the program looks up by name: default
// grids, cards and detail books of every object, the configurator's grids, the
// aggregate pickers' filters and the login, text prompt and constant cards.
// Everything comes from the schema description; runs on a database whose system
// tables and dictionaries ADB has just created, one unit of work per part.
void CreateCatalogue(TDB& ADB);
