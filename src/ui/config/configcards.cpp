#include "ui/config/configcards.h"

#include "ui/config/cardfactory.h"
#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"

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

void InstallConfigCards()
{
    InstallConfigCardFactory();
    Register<TWinCardObj>("OBJ");
    Register<TWinCardFld>("FLD");
    Register<TWinCardDepChild>("DEP");
}
