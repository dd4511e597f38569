#pragma once

#include <QString>

class TObj;

// The commands of quorvix-data, run after the login; each raises a Russian
// message on a refusal and leaves no partial file behind.
// What the user's default grid of the object shows, written to AFileName (XLSX
// or CSV by its extension).
void DataExport(TObj* AObj, const QString& AFileName);
// The rows of AFileName added to the object; AGroup names the group they go
// into (empty: none). Nothing is written unless every row is right.
void DataImport(TObj* AObj, const QString& AFileName, const QString& AGroup);
