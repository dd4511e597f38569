/*
 * Keeps a registry of card factories keyed by table name and builds the card for a catalogue row
 * through it, falling back to a plain TWinCard. InstallConfigCardFactory installs the card layer's
 * own factory, registers the user card for "USR" and points CreateWinCardForObj at the registry,
 * so grids open configurator cards through it. FillPane is the layout helper that puts a designer
 * widget into a pane.
 */
#include "ui/config/cardfactory.h"

#include "catalog/obj.h"
#include "ui/card/usrcard.h"
#include "ui/card/wincard.h"

#include <QVBoxLayout>

#include <map>

namespace {

std::map<QString, TConfigCardFactory>& Registry()
{
    // A function-local static is built on first use, so a registration made at any time finds the
    // map constructed.
    static std::map<QString, TConfigCardFactory> registry;
    return registry;
}

} // namespace

void RegisterConfigCard(const QString& ATable, TConfigCardFactory AFactory)
{
    // operator[] inserts or overwrites, so a later registration for the same table replaces the
    // earlier one.
    Registry()[ATable] = std::move(AFactory);
}

std::unique_ptr<TWinCard> CreateConfigCard(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent)
{
    const auto it = Registry().find(AObj->Table());
    // An empty std::function counts as unregistered and falls back to the plain card instead of
    // being called.
    if (it != Registry().end() && it->second)
        return it->second(AOwner, AParentPosition, AObj, AParent);
    return std::make_unique<TWinCard>(AOwner, AParentPosition, AObj, AParent);
}

void InstallConfigCardFactory()
{
    InstallCardFactory();
    RegisterConfigCard(QStringLiteral("USR"), [](QObject* AOwner, QWidget* AParentPosition, TObj* AObj,
                                                 QWidget* AParent) -> std::unique_ptr<TWinCard> {
        return std::make_unique<TWinCardUsr>(AOwner, AParentPosition, AObj, AParent);
    });
    // "OBJ", "FLD", "DEP" and the designers' "CARD", "TBL", "DETBOOK" register
    // their cards where they are built
    CreateWinCardForObj = [](TWinTbl* AWinTbl, TObj* AObj, bool) -> std::unique_ptr<TWinCardIntf> {
        // The grid is the owner, and its tree view is the parent position; the third argument is
        // ignored. Init runs here because factories leave initialisation to the caller.
        std::unique_ptr<TWinCard> card = CreateConfigCard(AWinTbl, AWinTbl->vt, AObj, nullptr);
        card->Init();
        return card;
    };
}

void FillPane(QWidget* AParent, QWidget* AChild)
{
    QLayout* l = AParent->layout();
    // A layout is made only when the pane has none, and with zero margins. Later children go into
    // the same layout; a pane that already has a layout of another kind keeps it.
    if (!l) {
        l = new QVBoxLayout(AParent);
        l->setContentsMargins(0, 0, 0, 0);
    }
    l->addWidget(AChild);
}
