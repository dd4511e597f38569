#include "ui/config/designercards.h"

#include "ui/config/carddesigner.h"
#include "ui/config/cardfactory.h"
#include "ui/config/detdesigner.h"
#include "ui/config/tbldesigner.h"

namespace {

template <class TCard>
void Register(const char* ATable)
{
    RegisterConfigCard(QString::fromLatin1(ATable), [](QObject* AOwner, QWidget* AParentPosition, TObj* AObj,
                                                      QWidget* AParent) -> std::unique_ptr<TWinCard> {
        return std::make_unique<TCard>(AOwner, AParentPosition, AObj, AParent);
    });
}

} // namespace

void InstallDesignerCards()
{
    Register<TWinCardCard>("CARD");
    Register<TWinCardTbl>("TBL");
    Register<TWinCardDetBook>("DETBOOK");
}
