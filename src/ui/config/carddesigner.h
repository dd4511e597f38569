#pragma once

#include "ui/card/wincard.h"

#include <QPointer>

#include <memory>

class QCheckBox;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TPreviewFilter;

// The attribute set of a CARD row: a new card layout gets a random width on
// the designer's grid, both heights 200, and its root control node.
class TAtrCard : public TAtr {
public:
    void SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId) override;
    void Post() override;
    using TAtr::SetDefaultValues;
};

class TWinAtrCard : public TWinAtr {
public:
    using TWinAtr::TWinAtr;
    std::unique_ptr<TAtr> CreateAtr() override;
};

// The card of a CARD row.
class TWinCardCard : public TWinCard {
public:
    using TWinCard::TWinCard;
    std::unique_ptr<TWinAtr> CreateWinAtr() override;
};

// What the designer knows of a kind of control.
struct TCtrlKind {
    bool Positioned;   // placed by CLeft, CTop
    bool HasWidth;
    bool HasHeight;
    bool Container;
    bool ROWithoutFld; // read-only flags make sense without a field
    bool EditLike;     // takes the width of the edit before it
};
TCtrlKind CtrlKind(TCtrlType AType);

// The card designer: one card layout as a structure tree with the buttons that
// move and size the focused control, and a live card built from the layout.
// Edits change the layout in memory and the preview at once; "Сохранить"
// stores the sizes and the control tree in one unit of work.
class TWinCardConf {
public:
    enum TMoveBtn { mbLeft, mbRigth, mbTop, mbBottom, mbWidthUp, mbWidthDown, mbHeightUp, mbHeightDown,
                    mbLabelLeft, mbLabelRigth };

    // The designer fills AParent (a box layout is put on it when it has none).
    TWinCardConf(QObject* AOwner, QWidget* AParent);
    ~TWinCardConf();
    TWinCardConf(const TWinCardConf&) = delete;
    TWinCardConf& operator=(const TWinCardConf&) = delete;

    Variant CardId() const { return FCardId; }
    // Shows the layout of that identifier (null: nothing); unsaved edits are dropped.
    void SetCardId(const Variant& AValue);

    // Stores the preview's sizes and the control tree; a failure leaves the
    // stored layout and the one in memory as they were, and is raised.
    void Save();
    // The action of one of the ten move and size buttons on the focused control.
    void MoveClick(TMoveBtn ABtn);
    // Rebuilds the context menu for the focused node (what opening it does).
    void CreatePM();
    // The tree node of a control of the layout, or none.
    QTreeWidgetItem* ItemOf(const TCtrlTree* ACtrlTree) const;
    void Focus(QTreeWidgetItem* AItem);
    // The scrolled pane takes the preview's size.
    void FitPreview();
    // Whether the shown layout was edited since it was shown or saved.
    bool Modified() const { return FModified; }
    // An edit the designer does not make itself (the preview resized by its grip).
    void SetModified() { FModified = true; }

    QObject* Owner;
    QPointer<QWidget> Parent;
    QPointer<QWidget> Panel;   // the designer's widgets, freed with it
    QWidget* LeftPanel = nullptr;
    QWidget* ParamParel = nullptr;
    QWidget* ClientPanel = nullptr;
    QTreeWidget* vt = nullptr;
    std::unique_ptr<TWinToolBar> WinToolBar;
    QToolButton* btLeft = nullptr;
    QToolButton* btRigth = nullptr;
    QToolButton* btTop = nullptr;
    QToolButton* btBottom = nullptr;
    QToolButton* btWidthUp = nullptr;
    QToolButton* btWidthDown = nullptr;
    QToolButton* btHeightUp = nullptr;
    QToolButton* btHeightDown = nullptr;
    QToolButton* btLabelLeft = nullptr;
    QToolButton* btLabelRigth = nullptr;
    QCheckBox* cbROAdd = nullptr;
    QCheckBox* cbROEdt = nullptr;
    std::unique_ptr<TWinCard> WinCard;
    QMenu* PM = nullptr;
    TWinCtrlTree* FocusedData = nullptr;

private:
    QToolButton* MoveButton(int ALeft, int ATop, int AImage, TMoveBtn ABtn);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* AParentItem, TCtrlTree* ACtrlTree);
    QString NodeText(const TWinCtrlTree* AW) const;
    void FocusChanged();
    void RefreshParams();
    void FollowLayout(TWinCtrlTree* AW);
    void AddControl(std::unique_ptr<TCtrlTree> ANode);
    void AddKind(TCtrlType AType, const QString& APrompt);
    void AddField(TFld* AFld);
    void Rename(const QString& APrompt);
    void DeleteFocused();
    void ClearPreview();

    Variant FCardId = Variant::Null();
    bool FModified = false;
    std::unique_ptr<TPreviewFilter> FormFilter;
};
