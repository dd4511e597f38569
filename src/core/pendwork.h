#pragma once

#include <QList>
#include <QString>

class TDB;

// Work a configurator change still owes after its first unit of work. Firebird
// does not let a unit fill a column or table it has just made, so such a change
// takes two units; the first one leaves a mark of what the second has to do,
// and the second removes it with its work. Should the program stop between the
// two, the next connection finds the mark and does the work (FinishPendingWork).
// A mark is a sequence named after the work, so that it is written and dropped
// in the units of work themselves and needs no table outside the catalogue.
enum class TPendingKind {
    pkAgrFill,    // a new summing field (FLD_ID) gets the sums of the rows there are
    pkTreeRoot,   // a new hierarchy (the group object's OBJ_ID) gets its root, every row under it
};

struct TPendingWork {
    TPendingKind Kind;
    int Id;
};

// In the caller's (first) unit of work.
void AddPendingWork(TDB& ADB, const TPendingWork& AWork);
// In the caller's (second, or undoing) unit of work.
void DropPendingWork(TDB& ADB, const TPendingWork& AWork);
// The work itself, in the caller's unit of work; its mark stays.
void DoPendingWork(TDB& ADB, const TPendingWork& AWork);
// The marks there are, read on the write transaction.
QList<TPendingWork> PendingWorkList(TDB& ADB);
// On a connection: each marked work done and its mark dropped, one unit of work
// each. A work that fails keeps its mark and is raised after the others were tried.
void FinishPendingWork(TDB& ADB);
