#pragma once

#include "ui/print/printdoc.h"

#include <memory>

class QWidget;
class TWinCard;
class TWinTbl;

// What a grid prints: its title, the filter in force, the date and the user
// above every row of its select (group, filters, search, order, access) in its
// shown columns, in their order and with their proportions.
std::unique_ptr<TPrintDoc> GridPrintDoc(TWinTbl* AWinTbl);
// How long the rows for a printout may take before their progress shows.
inline int PrintBusyDelayMs = 300;
// The grid as a table: every row of a new select (AFromSelect), or the rows it
// holds, all of them fetched (a card's page: what was typed there too). A select
// the user cancels ends in Abort().
TPrintTable GridTable(TWinTbl* AWinTbl, bool AFromSelect);
// The title of the window the grid stands in.
QString GridTitle(TWinTbl* AWinTbl);
// The filter in force, one line per part: the group, the parent row, the stored
// filters, the user's filter and the search text.
QStringList GridFilterText(TWinTbl* AWinTbl);

// What a card prints: its fields, caption and value as the card shows them
// (a password never), and each detail page as a table of its rows.
std::unique_ptr<TPrintDoc> CardPrintDoc(TWinCard* AWinCard);

// The invoice ("Счёт") of a stored deal of the demo company: the seller's
// details from the first row of "Наша фирма" (left out when there is none), the
// client, the products with quantities, prices and sums, the total, what was
// paid and what is left to pay, the total in words.
std::unique_ptr<TPrintDoc> InvoicePrintDoc(int ADealId);
// Whether the catalogue has what the invoice reads.
bool InvoiceAvailable();

// The print preview of a document, from which the user prints it or saves a
// PDF; its toolbar chooses what a table wider than the page does.
void ShowPrintPreview(TPrintDoc& ADoc, QWidget* AParent);

// "Печать…" (and Ctrl+P) on every grid, "Печать…" on every record card,
// "Печать счёта…" on the deal card.
void InstallPrinting();
