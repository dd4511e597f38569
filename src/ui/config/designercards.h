#pragma once

// Registers the cards of the layout rows with the configurator's card registry:
// card layouts ("CARD"), grid layouts ("TBL") and detail books ("DETBOOK")
// open their own cards.
void InstallDesignerCards();
