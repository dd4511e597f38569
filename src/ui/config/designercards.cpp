/*
 * Binds the CARD, TBL and DETBOOK tables to the card, grid and detail book designer cards.
 */
#include "ui/config/designercards.h"

#include "ui/config/carddesigner.h"
#include "ui/config/cardfactory.h"
#include "ui/config/detdesigner.h"
#include "ui/config/tbldesigner.h"

void InstallDesignerCards()
{
    RegisterConfigCardClass<TWinCardCard>("CARD");
    RegisterConfigCardClass<TWinCardTbl>("TBL");
    RegisterConfigCardClass<TWinCardDetBook>("DETBOOK");
}
