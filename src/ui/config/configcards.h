#pragma once

// Installs the configurator's card factory and registers its cards: objects,
// fields and links open their own cards, other tables what the registry holds.
void InstallConfigCards();
