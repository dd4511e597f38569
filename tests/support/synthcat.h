#pragma once

class TDB;

// A large made-up catalogue, for loads measured by size: AObjects objects of
// AFieldsPerObject fields each (at least 6), chained by links (each object
// refers to the one before it), each with a formula field and a value
// template. With APaths the formula and the template also reach a value of
// the previous object through the reference field. Written in one unit of work
// into the connected database of ADB; object codes start at 100000.
void AddSyntheticCatalogue(TDB& ADB, int AObjects, int AFieldsPerObject, bool APaths);
