#pragma once

// Puts the configurator's cards in the card factory: objects, fields and links
// open their own cards, everything else what was installed before.
void InstallConfigCards();
