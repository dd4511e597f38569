#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class TObj;
class TWinCard;

// Makes the card of a row of one catalogue table; the arguments are those of
// the TWinCard constructor, passed through unchanged. The card is initialised
// (Init) by whoever asked for it.
using TConfigCardFactory =
    std::function<std::unique_ptr<TWinCard>(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent)>;

// The card class for the rows of table ATable (compared exactly, case and all);
// a later registration for the same table replaces the earlier one.
void RegisterConfigCard(const QString& ATable, TConfigCardFactory AFactory);

// Registers the card class TCard, made with the TWinCard constructor's arguments.
template <class TCard>
void RegisterConfigCardClass(const char* ATable)
{
    RegisterConfigCard(QString::fromLatin1(ATable), [](QObject* AOwner, QWidget* AParentPosition, TObj* AObj,
                                                      QWidget* AParent) -> std::unique_ptr<TWinCard> {
        return std::make_unique<TCard>(AOwner, AParentPosition, AObj, AParent);
    });
}

// A new card of the class registered for AObj's table, else a plain TWinCard.
std::unique_ptr<TWinCard> CreateConfigCard(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent);

// Puts AChild into AParent so that it fills it (a box layout is made when AParent has none):
// the designers go into the configurator's panes this way.
void FillPane(QWidget* AParent, QWidget* AChild);

// Makes the grids open their cards through the registry ("USR" gets the user
// card) and installs the filter and login cards of the card layer.
void InstallConfigCardFactory();
