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

// A new card of the class registered for AObj's table, else a plain TWinCard.
std::unique_ptr<TWinCard> CreateConfigCard(QObject* AOwner, QWidget* AParentPosition, TObj* AObj, QWidget* AParent);

// Makes the grids open their cards through the registry ("USR" gets the user
// card) and installs the filter and login cards of the card layer.
void InstallConfigCardFactory();
