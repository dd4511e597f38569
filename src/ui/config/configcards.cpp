/*
 * Installs the card factory first, then binds the OBJ, FLD and DEP tables to the object, field and
 * link cards.
 */
#include "ui/config/configcards.h"

#include "ui/config/cardfactory.h"
#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"

void InstallConfigCards()
{
    InstallConfigCardFactory();
    RegisterConfigCardClass<TWinCardObj>("OBJ");
    RegisterConfigCardClass<TWinCardFld>("FLD");
    RegisterConfigCardClass<TWinCardDepChild>("DEP");
}
