#pragma once

// Puts the cards of the layout rows in the card factory: card layouts, grid
// layouts and detail books open their own cards, everything else what was
// installed before.
void InstallDesignerCards();
