#pragma once

#include "ui/card/winctrltree.h"

#include <functional>
#include <memory>

// Makes the wrapper of a card node; the configurator installs the one for value
// templates (ui/card knows nothing of the configurator's controls).
using TWinCtrlTreeFactory = std::function<std::unique_ptr<TWinCtrlTree>(QObject*, QWidget*, TCtrlTree*)>;
inline TWinCtrlTreeFactory CreateWinCtrlTreeObjTempl;

// Joins a card layout's control tree to the attribute set that holds the record:
// one wrapper per node, values bound both ways, read-only states from the layout
// and the user's access.
class TWinAtr {
public:
    TWinAtr(QObject* AOwner, QWidget* AParent);
    virtual ~TWinAtr();
    TWinAtr(const TWinAtr&) = delete;
    TWinAtr& operator=(const TWinAtr&) = delete;

    void Init(TCard* ACard);
    TWinCtrlTree* CreateControls(TWinCtrlTree* AParentWinCtrlTree, TCtrlTree* ACtrlTree);

    int RecId() const { return Atr->RecId(); }
    void SetRecId(int AValue) { WriteRecId(AValue); }
    bool Modified() const;
    void ClearValues();
    void DisableNotFilterFields();
    void SetAllowGrayed(bool AValue);
    void RefreshArgFlieds() { Atr->RefreshArgFlieds(); }
    void ApplyReadOnly();
    // Every control read-only, whatever the rights: a record shown from a read-only page.
    bool ViewOnly = false;

    TWinCtrlTree* GetWinCtrlTreeByCtrlTree(const TCtrlTree* ACtrlTree) const;
    TWinCtrlTree* GetWinCtrlTreeByFld(const TFld* AFld) const;
    TWinCtrlTree* GetWinCtrlTreeByField(const QString& AField) const;
    TWinCtrlTree* GetWinCtrlTreeByCtrlTreeSId(const QString& ASId) const;
    void DeleteWinCtrlTree(TWinCtrlTree* AWinCtrlTree);
    // Every wrapper but the root, in pre-order.
    void ForEach(const std::function<void(TWinCtrlTree*)>& AWork) const;

    QObject* Owner;
    QWidget* Parent;
    TCard* Card = nullptr;
    std::unique_ptr<TAtr> Atr;
    std::unique_ptr<TWinCtrlTree> RootWinCtrlTree;

    // Replaceable operations of the panel.
    virtual void WriteRecId(int AValue);
    virtual std::unique_ptr<TWinCtrlTree> CreateWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);
    virtual std::unique_ptr<TAtr> CreateAtr();
    virtual void Post();
    virtual void InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId);

private:
    TWinCtrlTree* Find(const std::function<bool(const TWinCtrlTree*)>& AMatch) const;
};
