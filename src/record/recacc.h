#pragma once

#include "catalog/obj.h"

#include <functional>

// Rights on one stored row, checked where rows are written. The row's access
// columns are read inside the caller's unit of work, so the check judges the row
// as the unit is about to change it (a row the unit added itself included),
// whatever a window read earlier. Meta objects are outside the rules.

// Whether the logged-in user may do what needs AAcc with the row of AObj whose
// key is AId; false for a row the user may not even see.
bool CanAccRec(TObj* AObj, const Variant& AId, TAcc AAcc);

// Rows of an object whose links to their masters are marked take their access
// from the master rows too: reading needs the same level of the master, changing,
// adding and deleting the right to edit it (CanAccRec checks both, the masters up
// their own chain). Whether the master rows that a row about to be written names
// (AValueOf gives the value of each link's field) allow what needs AAcc.
bool CanAccMasters(TObj* AObj, const std::function<Variant(TFld*)>& AValueOf, TAcc AAcc);

// Whether the logged-in user may make AOwner the owner of a row of AObj: herself
// always; another user (or none) only with the right to edit such rows.
bool CanSetOwner(TObj* AObj, const Variant& AOwner);

// Deletes the row of AObj whose key is AId inside the caller's unit of work, or
// refuses with "У вас нет доступа удалить эту запись." without the right to it.
void DeleteRec(TObj* AObj, const Variant& AId);

// Rows only an administrator writes: those of every meta object (the
// catalogue, the layouts and the access rows) but the group tables of data
// hierarchies, of the users and of their groups.
bool IsAdminObj(const TObj* AObj);

// Refuses, with nothing written, unless the logged-in user may write rows of
// AObj: anyone for an ordinary object, an administrator for an administration one.
void CheckAdminObj(const TObj* AObj);

// Refuses to take the last administrator away: AUsrId deleted, or its flag cleared.
void CheckNotLastAdmin(int AUsrId, bool ADelete);
