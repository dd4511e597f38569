#include "ui/config/designercards.h"

#include "ui/config/carddesigner.h"
#include "ui/config/detdesigner.h"
#include "ui/config/tbldesigner.h"

void InstallDesignerCards()
{
    TCardFactory before = CreateWinCardForObj;
    CreateWinCardForObj = [before](TWinTbl* AWinTbl, TObj* AObj, bool ANew) -> std::unique_ptr<TWinCardIntf> {
        std::unique_ptr<TWinCard> card;
        const QString table = AObj->Table();
        if (table == QLatin1String("CARD"))
            card = std::make_unique<TWinCardCard>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else if (table == QLatin1String("TBL"))
            card = std::make_unique<TWinCardTbl>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else if (table == QLatin1String("DETBOOK"))
            card = std::make_unique<TWinCardDetBook>(AWinTbl, AWinTbl->vt, AObj, nullptr);
        else
            return before ? before(AWinTbl, AObj, ANew) : nullptr;
        card->Init();
        return card;
    };
}
