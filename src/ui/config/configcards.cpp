#include "ui/config/configcards.h"

#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"

void InstallConfigCards()
{
    TCardFactory before = CreateWinCardForObj;
    CreateWinCardForObj = [before](TWinTbl* AWinTbl, TObj* AObj, bool ANew) -> std::unique_ptr<TWinCardIntf> {
        std::unique_ptr<TWinCard> card;
        const QString table = AObj->Table();
        if (table == QLatin1String("OBJ"))
            card = std::make_unique<TWinCardObj>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else if (table == QLatin1String("FLD"))
            card = std::make_unique<TWinCardFld>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else if (table == QLatin1String("DEP"))
            card = std::make_unique<TWinCardDepChild>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else
            return before ? before(AWinTbl, AObj, ANew) : nullptr;
        card->Init();
        return card;
    };
}
