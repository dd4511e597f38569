#pragma once

#include "catalog/obj.h"

// Rights on one stored row, checked where rows are written. The row's access
// columns are read inside the caller's unit of work, so the check judges the row
// as the unit is about to change it (a row the unit added itself included),
// whatever a window read earlier. Meta objects are outside the rules.

// Whether the logged-in user may do what needs AAcc with the row of AObj whose
// key is AId; false for a row the user may not even see.
bool CanAccRec(TObj* AObj, const Variant& AId, TAcc AAcc);

// Deletes the row of AObj whose key is AId inside the caller's unit of work, or
// refuses with "У вас нет доступа удалить эту запись." without the right to it.
void DeleteRec(TObj* AObj, const Variant& AId);

// Rows only an administrator writes: those of every meta object (the
// catalogue, the layouts and the access rows), of the users and of their groups.
bool IsAdminObj(const TObj* AObj);

// Refuses, with nothing written, unless the logged-in user may write rows of
// AObj: anyone for an ordinary object, an administrator for an administration one.
void CheckAdminObj(const TObj* AObj);

// Refuses to take the last administrator away: AUsrId deleted, or its flag cleared.
void CheckNotLastAdmin(int AUsrId, bool ADelete);
