/*
 * Edits a card's layout. A tree of the card's controls sits on the left, above a panel of move,
 * size and read-only controls, and a live preview of the card (a TWinCard) sits in a scroll area
 * on the right. SetCardId builds the preview and mirrors its control tree into vt, storing each
 * wrapper's pointer in its item. Selecting a node sets FocusedData, and RefreshParams enables only
 * the buttons that node's kind allows. MoveClick and the context menu's add, rename and delete
 * commands change the TCtrlTree nodes, update the preview widgets and set FModified. Save writes
 * the card and its tree in one transaction and restores the in-memory sizes and nested-set bounds
 * if that fails.
 */
#include "ui/config/carddesigner.h"

#include "catalog/nestedset.h"
#include "ui/config/cardfactory.h"
#include "ui/config/cfgwork.h"
#include "ui/data/inputstr.h"
#include "ui/shell/imagelist.h"
#include "ui/shell/msgdlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSizeGrip>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Every move and width change uses these steps. Positions and heights shift by whole rows of
// StepY.
constexpr int StepX = 8;    // the card's grid across
constexpr int StepY = 22;   // and down: one row

TWinCtrlTree* WrapperOf(const QTreeWidgetItem* AItem)
{
    // The pointer is the one AddNode stored. It stays valid only while the preview's wrapper
    // lives, which is why ClearPreview and DeleteFocused drop the items first.
    return AItem ? static_cast<TWinCtrlTree*>(AItem->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

} // namespace

// Keeps the preview on the card window's grid as it is resized, its size grip
// in the corner and the scrolled pane as large as the preview.
class TPreviewFilter : public QObject {
public:
    TPreviewFilter(TWinCardConf* AConf, QSizeGrip* AGrip, QWidget* AForm)
        : FConf(AConf), FGrip(AGrip), FGripObj(AGrip), FBase(AForm->height())
    {
    }

protected:
    // The filter sees both the preview form and its grip. Grip events only mark the card modified,
    // and resizes of the form are snapped to the form's size increment.
    bool eventFilter(QObject* AObj, QEvent* AEvent) override
    {
        // the person takes the grip: the sizes are theirs from now on
        if (AObj == FGripObj && AEvent->type() == QEvent::MouseButtonPress)
            FConf->SetModified();
        // FBusy stops the snapping resize below from handling the Resize event that it raises
        // itself.
        if (AObj != FGripObj && AEvent->type() == QEvent::Resize && !FBusy) {
            auto* form = static_cast<QWidget*>(AObj);
            FBusy = true;
            const QSize inc = form->sizeIncrement();
            QSize size = form->size();
            if (inc.width() > 0)
                size.setWidth(std::max(inc.width(), (size.width() + inc.width() / 2) / inc.width() * inc.width()));
            if (inc.height() > 0 && FBase > 0)
                size.setHeight(FBase + (size.height() - FBase + inc.height() / 2) / inc.height() * inc.height());
            if (size != form->size())
                form->resize(size);
            // The grip is kept in the bottom-right corner and on top of the card's own widgets.
            FGrip->move(form->width() - FGrip->width(), form->height() - FGrip->height());
            FGrip->raise();
            Guarded([this] { FConf->FitPreview(); });
            FBusy = false;
        }
        // Returning false lets the form and the grip handle every event as usual.
        return false;
    }

private:
    TWinCardConf* FConf;
    QPointer<QSizeGrip> FGrip;
    // compared by address only: the grip's events still come while it is being
    // destroyed, when it is no longer a QSizeGrip to cast to
    const QObject* FGripObj;
    // The form's height at construction, the origin for height snapping. When it is 0, height is
    // not snapped.
    int FBase = 0;
    bool FBusy = false;
};

// Describes, by six flags, what each control type allows in the designer. Labels and any type not
// listed get all flags false. A label is still moved through its own label coordinates, by way of
// HasLabel.
TCtrlKind CtrlKind(TCtrlType AType)
{
    switch (AType) {
    case ctRoot: return {false, false, false, true, false, false};
    case ctPageControl: return {true, true, true, true, false, false};
    case ctTabSheet: return {false, false, false, true, false, false};
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctEditObj: return {true, true, false, false, true, true};
    case ctDateEdit: return {true, true, false, false, true, false};
    case ctCheckBx: return {true, false, false, false, true, false};
    case ctFormula:
    case ctObjTempl: return {true, true, false, false, true, true};
    case ctButtn: return {true, true, false, false, true, false};
    default: return {false, false, false, false, false, false};
    }
}

// ---------------------------------------------------------------- TAtrCard

void TAtrCard::SetDefaultValues(TObjLink* AObjLink, const Variant& AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    // Seeded from the clock so that cards created one after another get different widths.
    QRandomGenerator gen(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // The width is a whole number of StepX steps between 30 and 40. Example: bounded(11) returning
    // 5 gives 8 × 35 = 280.
    GetByField(QStringLiteral("CARD_WIDTH"))->InitValue(Variant(StepX * (30 + gen.bounded(11))), true);
    GetByField(QStringLiteral("CARD_HEIGHTATR"))->InitValue(Variant(200), true);
    GetByField(QStringLiteral("CARD_HEIGHTDET"))->InitValue(Variant(200), true);
}

void TAtrCard::Post()
{
    // Read before posting so that the root node is inserted only for a card being added, not on
    // later edits.
    const bool isNew = New;
    TAtr::Post();
    if (!isNew)
        return;
    TAtr root;
    // A card starts with a single root node. In the nested set it spans 1..2 because it has no
    // children yet.
    InsertRow(root, QStringLiteral("CTRLTREE"),
              {{QStringLiteral("CARD_ID"), Variant(RecId())},
               {QStringLiteral("CTRLTRTP_ID"), DB->CtrlTreeTypeToCode(ctRoot)},
               {QStringLiteral("CTRLTREE_LFT"), Variant(1)},
               {QStringLiteral("CTRLTREE_RGT"), Variant(2)},
               {QStringLiteral("CTRLTREE_ROADD"), Variant(false)},
               {QStringLiteral("CTRLTREE_ROEDT"), Variant(false)}});
}

std::unique_ptr<TAtr> TWinAtrCard::CreateAtr()
{
    return std::make_unique<TAtrCard>();
}

std::unique_ptr<TWinAtr> TWinCardCard::CreateWinAtr()
{
    return NewWinAtr<TWinAtrCard>();
}

// ---------------------------------------------------------------- TWinCardConf

TWinCardConf::TWinCardConf(QObject* AOwner, QWidget* AParent) : Owner(AOwner), Parent(AParent)
{
    Panel = new QWidget(AParent);
    FillPane(AParent, Panel);
    auto* box = new QVBoxLayout(Panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(Panel);
    // The save button stays disabled until a card is loaded (see SetCardId).
    WinToolBar->AddBtn(btSave, QStringLiteral("Сохранить"), [this] { Save(); });

    auto* split = new QSplitter(Qt::Horizontal, Panel);
    split->setChildrenCollapsible(false);
    box->addWidget(split, 1);
    LeftPanel = new QWidget(split);
    // This is the starting width only. It is widened further down when the check box texts need
    // more room.
    LeftPanel->setFixedWidth(200);
    // the preview may be larger than its pane: it scrolls
    auto* scroll = new QScrollArea(split);
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setFrameShape(QFrame::NoFrame);
    ClientPanel = new QWidget;
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    ClientPanel->setBackgroundRole(QPalette::Dark);
    ClientPanel->setAutoFillBackground(true);
    scroll->setWidget(ClientPanel);
    scroll->setWidgetResizable(true);
    split->addWidget(LeftPanel);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);

    auto* leftBox = new QVBoxLayout(LeftPanel);
    leftBox->setContentsMargins(0, 0, 0, 0);
    auto* leftSplit = new QSplitter(Qt::Vertical, LeftPanel);
    leftSplit->setChildrenCollapsible(false);
    leftBox->addWidget(leftSplit);
    vt = new QTreeWidget(leftSplit);
    vt->setHeaderHidden(true);
    vt->setMinimumHeight(60);
    vt->setContextMenuPolicy(Qt::CustomContextMenu);
    ParamParel = new QWidget(leftSplit);
    ParamParel->setFixedHeight(210);
    leftSplit->addWidget(vt);
    leftSplit->addWidget(ParamParel);
    leftSplit->setStretchFactor(0, 1);
    leftSplit->setSizes({200, 210});

    auto label = [this](const char* AText, int ALeft, int ATop) {
        auto* l = new QLabel(QString::fromUtf8(AText), ParamParel);
        l->move(ALeft, ATop);
    };
    label("Координаты", 15, 5);
    btLeft = MoveButton(9, 48, 0, mbLeft);
    btRigth = MoveButton(57, 48, 1, mbRigth);
    btTop = MoveButton(33, 24, 2, mbTop);
    btBottom = MoveButton(33, 72, 3, mbBottom);
    label("Размеры", 121, 5);
    btWidthDown = MoveButton(105, 48, 0, mbWidthDown);
    btWidthUp = MoveButton(153, 48, 1, mbWidthUp);
    btHeightDown = MoveButton(129, 24, 2, mbHeightDown);
    btHeightUp = MoveButton(129, 72, 3, mbHeightUp);
    label("Позиция метки", 9, 125);
    // a caption wider than its place in this font pushes its buttons right
    const int labelRight = 9 + ParamParel->fontMetrics().horizontalAdvance(QStringLiteral("Позиция метки")) + 6;
    // The label buttons start at x 105 unless the caption, measured in the current font, reaches
    // further. In that case they start 6 pixels after it.
    const int labelBtns = std::max(105, labelRight);
    btLabelLeft = MoveButton(labelBtns, 120, 0, mbLabelLeft);
    btLabelRigth = MoveButton(labelBtns + 27, 120, 1, mbLabelRigth);
    btWidthDown->setToolTip(QStringLiteral("Уже"));
    btWidthUp->setToolTip(QStringLiteral("Шире"));
    btHeightDown->setToolTip(QStringLiteral("Ниже"));
    btHeightUp->setToolTip(QStringLiteral("Выше"));
    cbROAdd = new QCheckBox(QStringLiteral("Только чтение при добавлении"), ParamParel);
    cbROAdd->setGeometry(8, 160, 184, 21);
    cbROEdt = new QCheckBox(QStringLiteral("Только чтение при изменении"), ParamParel);
    cbROEdt->setGeometry(8, 183, 184, 21);
    // the panel is 200 wide unless the font needs more for the check boxes' texts
    const int boxes = std::max({184, cbROAdd->sizeHint().width(), cbROEdt->sizeHint().width()});
    cbROAdd->resize(boxes, 21);
    cbROEdt->resize(boxes, 21);
    LeftPanel->setFixedWidth(std::max(200, boxes + 16));
    QObject::connect(cbROAdd, &QCheckBox::clicked, Panel, [this](bool AChecked) {
        Guarded([&] {
            if (FocusedData) {
                // Changes apply to the node in memory only; Save writes them.
                FocusedData->CtrlTree->SetROAdd(AChecked);
                FModified = true;
            }
        }, cbROAdd);
    });
    QObject::connect(cbROEdt, &QCheckBox::clicked, Panel, [this](bool AChecked) {
        Guarded([&] {
            if (FocusedData) {
                FocusedData->CtrlTree->SetROEdt(AChecked);
                FModified = true;
            }
        }, cbROEdt);
    });

    PM = new QMenu(vt);
    QObject::connect(vt, &QTreeWidget::currentItemChanged, Panel, [this] { Guarded([this] { FocusChanged(); }, vt); });
    QObject::connect(vt, &QWidget::customContextMenuRequested, Panel, [this](const QPoint& APos) {
        // A right-click selects the item under the cursor first, so the menu is built for that
        // node. With nothing selected no menu appears.
        if (QTreeWidgetItem* i = vt->itemAt(APos))
            vt->setCurrentItem(i);
        if (!vt->currentItem())
            return;
        // The menu pops up only when CreatePM went through. An unknown node type gives no menu.
        if (Guarded([this] { CreatePM(); }, vt))
            PM->popup(vt->viewport()->mapToGlobal(APos));
    });

    WinToolBar->GetByBtnType(btSave)->SetEnabled(false);
    ParamParel->setEnabled(false);
    RefreshParams();
    // shown now, not when the parent's layout gets round to it: a control
    // added to the preview takes its width from what is on screen
    Panel->show();
}

TWinCardConf::~TWinCardConf()
{
    ClearPreview();
    WinToolBar.reset();
    delete Panel.data();
}

QToolButton* TWinCardConf::MoveButton(int ALeft, int ATop, int AImage, TMoveBtn ABtn)
{
    auto* b = new QToolButton(ParamParel);
    b->setGeometry(ALeft, ATop, 26, 26);
    b->setIcon(ImageListIcon(AImage));
    b->setAutoRaise(false);
    // The image index (0–3) picks the arrow. The same four images serve the coordinate, size and
    // label groups.
    QObject::connect(b, &QToolButton::clicked, b, [this, ABtn, b] { Guarded([this, ABtn] { MoveClick(ABtn); }, b); });
    return b;
}

void TWinCardConf::FitPreview()
{
    if (WinCard && WinCard->Form)
        ClientPanel->setMinimumSize(WinCard->Form->width() + 16, WinCard->Form->height() + 16);
    else
        ClientPanel->setMinimumSize(0, 0);
}

void TWinCardConf::ClearPreview()
{
    // The focus and the tree items are dropped before WinCard, because both point into the
    // preview's wrappers.
    FocusedData = nullptr;
    if (vt) {
        // Signals are blocked so that clearing the tree does not call FocusChanged on wrappers
        // about to be destroyed.
        const QSignalBlocker block(vt);
        vt->clear();
    }
    if (WinCard && WinCard->Form)
        WinCard->Form->removeEventFilter(FormFilter.get());
    WinCard.reset();
    FormFilter.reset();
    if (ClientPanel)
        FitPreview();
}

void TWinCardConf::SetCardId(const Variant& AValue)
{
    ClearPreview();
    FModified = false;
    // Null and empty ids both mean "no card": the preview stays empty and Save is disabled.
    FCardId = AValue.IsNullOrEmpty() ? Variant::Null() : AValue;
    RefreshParams();
    // Building can throw partway through. The catch below tears down whatever was built and
    // rethrows, leaving the designer with no card.
    if (!FCardId.IsNull()) {
        try {
            WinCard = std::make_unique<TWinCard>(Owner, nullptr, nullptr, ClientPanel);
            // The preview only displays the card: it never posts or cancels a record.
            WinCard->NoPost = true;
            WinCard->NoCancel = true;
            WinCard->InitById(FCardId.AsInteger());
            QWidget* form = WinCard->Form;
            // a sub-window: the size grip in its corner resizes the preview itself
            form->setWindowFlags(Qt::SubWindow);
            form->move(8, 8);
            form->setAutoFillBackground(true);
            form->setBackgroundRole(QPalette::Window);
            auto* grip = new QSizeGrip(form);
            grip->setObjectName(QStringLiteral("PreviewGrip"));
            grip->resize(grip->sizeHint());
            // The filter records the form's height now, as the origin of height snapping, so it
            // must be created before any resize.
            FormFilter = std::make_unique<TPreviewFilter>(this, grip, form);
            form->installEventFilter(FormFilter.get());
            grip->installEventFilter(FormFilter.get());
            form->show();
            // The grip is placed only after show(), once the form has its real size.
            grip->move(form->width() - grip->width(), form->height() - grip->height());
            grip->show();
            FitPreview();
            // the preview is looked at, never closed or posted from its own buttons
            WinCard->WinBotBtns->Panel->setEnabled(false);
            WinCard->Form->activateWindow();
            QTreeWidgetItem* root = AddNode(nullptr, WinCard->Card->RootCtrlTree.get());
            if (WinCard->WinDetBook)
                WinCard->WinDetBook->SetEnabled(false);
            if (root)
                vt->setCurrentItem(root);
        } catch (...) {
            ClearPreview();
            FCardId = Variant::Null();
            WinToolBar->GetByBtnType(btSave)->SetEnabled(false);
            RefreshParams();
            throw;
        }
    }
    WinToolBar->GetByBtnType(btSave)->SetEnabled(!FCardId.IsNull());
    RefreshParams();
}

QTreeWidgetItem* TWinCardConf::AddNode(QTreeWidgetItem* AParentItem, TCtrlTree* ACtrlTree)
{
    TWinCtrlTree* w = WinCard->WinAtr->GetWinCtrlTreeByCtrlTree(ACtrlTree);
    // The node's children are skipped with it, so the tree shows only what the preview builds.
    if (!w)
        return nullptr;   // a node the card does not build (below an edit, say)
    const QString text = NodeText(w);
    auto* item = AParentItem ? new QTreeWidgetItem(AParentItem) : new QTreeWidgetItem(vt);
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(w)));
    item->setText(0, text);
    if (w->CtrlTree->Fld())
        item->setToolTip(0, w->CtrlTree->Fld()->Field());
    for (TCtrlTree* c : ACtrlTree->CtrlTreeList)
        AddNode(item, c);
    item->setExpanded(true);
    return item;
}

QString TWinCardConf::NodeText(const TWinCtrlTree* AW) const
{
    const TCtrlType t = AW->CtrlTree->CtrlTreeType();
    if (t == ctRoot)
        return QStringLiteral("Структура");
    if (t == ctPageControl)
        return QStringLiteral("Вкладки");
    // Relies on the control types from ctTabSheet to ctButtn being consecutive in the enum. Those
    // nodes show their own caption.
    if (t >= ctTabSheet && t <= ctButtn)
        return AW->Caption();
    RaisePosFmt(QStringLiteral("TWinCardConf.vtGetText: Неизвестный тип контрола \"%s\"."), {AW->KindCapt()});
}

QTreeWidgetItem* TWinCardConf::ItemOf(const TCtrlTree* ACtrlTree) const
{
    // Linear search over every item. Called only on rename and delete.
    for (QTreeWidgetItemIterator it(vt); *it; ++it)
        if (TWinCtrlTree* w = WrapperOf(*it); w && w->CtrlTree == ACtrlTree)
            return *it;
    return nullptr;
}

void TWinCardConf::Focus(QTreeWidgetItem* AItem)
{
    vt->setCurrentItem(AItem);
}

void TWinCardConf::FocusChanged()
{
    FocusedData = WrapperOf(vt->currentItem());
    RefreshParams();
}

void TWinCardConf::RefreshParams()
{
    // The panel is enabled whenever a card is loaded. The buttons inside it still depend on the
    // focused node.
    ParamParel->setEnabled(!FCardId.IsNull());
    const QList<QAbstractButton*> all = {btLeft, btRigth, btTop, btBottom, btWidthUp, btWidthDown,
                                         btHeightUp, btHeightDown, btLabelLeft, btLabelRigth, cbROAdd, cbROEdt};
    if (!FocusedData) {
        for (QAbstractButton* b : all)
            b->setEnabled(false);
        cbROAdd->setChecked(false);
        cbROEdt->setChecked(false);
        return;
    }
    TCtrlTree* c = FocusedData->CtrlTree;
    const TCtrlKind k = CtrlKind(c->CtrlTreeType());
    const bool label = c->HasLabel();
    for (QAbstractButton* b : {btLeft, btRigth, btTop, btBottom})
        b->setEnabled(k.Positioned || label);
    btWidthUp->setEnabled(k.HasWidth);
    btWidthDown->setEnabled(k.HasWidth);
    btHeightUp->setEnabled(k.HasHeight);
    btHeightDown->setEnabled(k.HasHeight);
    btLabelLeft->setEnabled(label);
    btLabelRigth->setEnabled(label);
    if (TFld* f = c->Fld()) {
        // A field that is read-only by access stays read-only; the box may only add read-only
        // where access allows writing.
        cbROAdd->setEnabled(!f->RoAddAcc());
        cbROEdt->setEnabled(!f->RoEdtAcc());
    } else {
        // Nodes without a field follow their kind's flag.
        cbROAdd->setEnabled(k.ROWithoutFld);
        cbROEdt->setEnabled(k.ROWithoutFld);
    }
    cbROAdd->setChecked(c->ROAdd());
    cbROEdt->setChecked(c->ROEdt());
}

void TWinCardConf::MoveClick(TMoveBtn ABtn)
{
    if (!FocusedData)
        return;
    TCtrlTree* c = FocusedData->CtrlTree;
    const TCtrlKind k = CtrlKind(c->CtrlTreeType());
    const bool label = c->HasLabel();
    auto shift = [&](int ADx, int ADy) {
        if (k.Positioned) {
            // A move shifts the control and its label together, so they keep their relative
            // placement. Example: CLeft 96 with mbRigth becomes 104.
            c->SetCLeft(c->CLeft() + ADx);
            c->SetCTop(c->CTop() + ADy);
        }
        if (label) {
            c->SetLLeft(c->LLeft() + ADx);
            c->SetLTop(c->LTop() + ADy);
        }
    };
    switch (ABtn) {
    case mbLeft: shift(-StepX, 0); break;
    case mbRigth: shift(StepX, 0); break;
    case mbTop: shift(0, -StepY); break;
    case mbBottom: shift(0, StepY); break;
    case mbWidthUp:
        if (k.HasWidth)
            c->SetCWidth(c->CWidth() + StepX);
        break;
    case mbWidthDown:
        if (k.HasWidth)
            c->SetCWidth(c->CWidth() - StepX);
        break;
    case mbHeightUp:
        // Only a page control's height is stored, so the height buttons change nothing for other
        // types.
        if (c->CtrlTreeType() == ctPageControl)
            c->SetCHeight(c->CHeight() + StepY);
        break;
    case mbHeightDown:
        if (c->CtrlTreeType() == ctPageControl)
            c->SetCHeight(c->CHeight() - StepY);
        break;
    case mbLabelLeft:
        // The label buttons move the label alone, and only across.
        if (label)
            c->SetLLeft(c->LLeft() - StepX);
        break;
    case mbLabelRigth:
        if (label)
            c->SetLLeft(c->LLeft() + StepX);
        break;
    }
    FModified = true;
    // FModified is set even when the button changed nothing for this kind of node.
    FollowLayout(FocusedData);
}

void TWinCardConf::FollowLayout(TWinCtrlTree* AW)
{
    TCtrlTree* c = AW->CtrlTree;
    const TCtrlKind k = CtrlKind(c->CtrlTreeType());
    // The root has no placement of its own. Only the stored values that the node's kind uses are
    // applied to the live widget.
    if (QWidget* w = AW->WinControl.data(); w && c->CtrlTreeType() != ctRoot) {
        if (k.Positioned)
            w->move(c->CLeft(), c->CTop());
        if (k.HasWidth)
            w->resize(c->CWidth(), w->height());
        if (k.HasHeight)
            w->resize(w->width(), c->CHeight());
    }
    if (c->HasLabel() && AW->LabelControl)
        AW->LabelControl->move(c->LLeft(), c->LTop());
}

void TWinCardConf::CreatePM()
{
    PM->clear();
    if (!FocusedData)
        return;
    const TCtrlType t = FocusedData->CtrlTree->CtrlTreeType();
    auto item = [this](const QString& ACapt, const std::function<void()>& AWork) {
        QAction* a = PM->addAction(ACapt);
        QObject::connect(a, &QAction::triggered, PM, [this, AWork] { Guarded(AWork, vt); });
        return a;
    };
    auto adders = [&](bool APageControl) {
        QMenu* fields = PM->addMenu(QStringLiteral("Добавить поле объекта"));
        // Only fields not yet on the card are offered, so a field appears at most once. The
        // submenu is disabled when none are left.
        if (TObj* obj = WinCard->Card->Obj())
            for (TFld* f : obj->FldList)
                if (!WinCard->WinAtr->GetWinCtrlTreeByFld(f)) {
                    QAction* a = fields->addAction(f->Capt());
                    QObject::connect(a, &QAction::triggered, PM, [this, f] { Guarded([this, f] { AddField(f); }, vt); });
                }
        fields->setEnabled(!fields->isEmpty());
        // Page controls can be added only into containers: the root and tab sheets.
        if (APageControl)
            item(QStringLiteral("Добавить панель вкладок"), [this] {
                auto n = std::make_unique<TCtrlTree>();
                n->SetCtrlTreeType(ctPageControl);
                AddControl(std::move(n));
            });
        item(QStringLiteral("Добавить метку..."), [this] { AddKind(ctLabel, QStringLiteral("Добавление метки")); });
        // Buttons, check boxes and string edits without a field are offered only in DevMode.
        if (DevMode) {
            item(QStringLiteral("Добавить кнопку..."), [this] { AddKind(ctButtn, QStringLiteral("Добавление кнопки")); });
            item(QStringLiteral("Добавить флажок..."), [this] { AddKind(ctCheckBx, QStringLiteral("Добавление флажка")); });
            item(QStringLiteral("Добавить поле строки..."),
                 [this] { AddKind(ctEditStr, QStringLiteral("Добавление поля строки")); });
        }
    };
    auto del = [&](const char* ACapt) { item(QString::fromUtf8(ACapt), [this] { DeleteFocused(); }); };
    switch (t) {
    case ctRoot: adders(true); break;
    case ctPageControl:
        item(QStringLiteral("Добавить вкладку..."), [this] { AddKind(ctTabSheet, QStringLiteral("Добавление вкладки")); });
        del("Удалить панель вкладок");
        break;
    case ctTabSheet:
        adders(true);
        item(QStringLiteral("Переименовать вкладку..."), [this] { Rename(QStringLiteral("Переименование вкладки")); });
        del("Удалить вкладку");
        break;
    case ctCheckBx:
        adders(false);
        PM->addSeparator();
        if (DevMode)
            item(QStringLiteral("Переименовать флажок..."), [this] { Rename(QStringLiteral("Переименование флажка")); });
        del("Удалить флажок");
        break;
    case ctLabel:
        adders(false);
        item(QStringLiteral("Переименовать метку..."), [this] { Rename(QStringLiteral("Переименование метки")); });
        del("Удалить метку");
        break;
    case ctButtn:
        adders(false);
        PM->addSeparator();
        if (DevMode)
            item(QStringLiteral("Переименовать кнопку..."), [this] { Rename(QStringLiteral("Переименование кнопки")); });
        del("Удалить кнопку");
        break;
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctEditObj:
    case ctDateEdit:
    case ctFormula:
    case ctObjTempl:
        adders(false);
        del("Удалить поле");
        break;
    default:
        PM->clear();
        RaisePosFmt(QStringLiteral("TWinCardConf.CreatePM: Неизвестный тип контрола \"%s\"."), {FocusedData->KindCapt()});
    }
}

// The column a node's caption is stored in: the prompt refuses a longer one.
static const TFld* CaptFld()
{
    // The input prompt uses this column's definition to refuse a caption too long to store.
    return DB->ObjList->GetObjByTable(QStringLiteral("CTRLTREE"))->GetFldByField(QStringLiteral("CTRLTREE_CAPT"));
}

void TWinCardConf::AddKind(TCtrlType AType, const QString& APrompt)
{
    QString text;
    // A cancelled prompt adds nothing.
    if (!InputStr(APrompt, text, vt, vt, CaptFld()))
        return;
    auto n = std::make_unique<TCtrlTree>();
    n->SetCtrlTreeType(AType);
    n->SetCapt(text);
    AddControl(std::move(n));
}

void TWinCardConf::AddField(TFld* AFld)
{
    TCtrlType t;
    switch (AFld->FldType()) {
    case ftPK:
    case ftInt: t = ctEditInt; break;
    case ftString: t = ctEditStr; break;
    case ftFK: t = ctEditObj; break;
    case ftBoolean: t = ctCheckBx; break;
    case ftNum182: t = ctEditNum182; break;
    case ftNum183: t = ctEditNum183; break;
    case ftNum184: t = ctEditNum184; break;
    case ftDate: t = ctDateEdit; break;
    case ftFormula: t = ctFormula; break;
    case ftObjTempl: t = ctObjTempl; break;
    // Field types without a matching control raise here, before any node is created.
    default:
        RaisePosFmt(QStringLiteral("TWinCardConf.AddField: Неизвестный тип поля \"%s\"."),
                    {DB->FldTypeToCapt(AFld->FldType())});
    }
    auto n = std::make_unique<TCtrlTree>();
    n->SetCtrlTreeType(t);
    n->SetFld(AFld);
    // The new control starts with the field's access restrictions, which RefreshParams then keeps
    // from being unchecked.
    n->SetROAdd(AFld->RoAddAcc());
    n->SetROEdt(AFld->RoEdtAcc());
    AddControl(std::move(n));
}

void TWinCardConf::AddControl(std::unique_ptr<TCtrlTree> ANode)
{
    if (!FocusedData)
        return;
    TWinCtrlTree* f = FocusedData;
    TCtrlTree* c = f->CtrlTree;
    TCtrlTree* n = ANode.get();
    const TCtrlKind ck = CtrlKind(c->CtrlTreeType());
    const TCtrlKind nk = CtrlKind(n->CtrlTreeType());
    // A control without a field is never read-only.
    if (!n->Fld()) {
        n->SetROAdd(false);
        n->SetROEdt(false);
    }
    if (n->HasLabel()) {
        // A new label goes one row below the focused control's label. Otherwise it starts at x 8,
        // at y 11 inside a container, or 3 pixels below one row under the focused control.
        n->SetLLeft(c->HasLabel() ? c->LLeft() : 8);
        n->SetLTop(c->HasLabel() ? c->LTop() + StepY : ck.Container ? 11 : c->CTop() + StepY + 3);
    }
    if (nk.Positioned) {
        // A page control starts at x 8. Inside a container, a control starts at x 96. Next to a
        // positioned control, it aligns with that control.
        int left = n->CtrlTreeType() == ctPageControl ? 8 : !ck.Positioned ? 96 : c->CLeft();
        // a caption longer than the place left for it pushes a new control right,
        // to the next step of the grid, so that the two do not overlap
        if (n->HasLabel() && !ck.Positioned && f->WinControl) {
            const QString capt = n->Fld() ? n->Fld()->Capt() : n->Capt();
            const int labelRight = n->LLeft() + f->WinControl->fontMetrics().horizontalAdvance(capt) + StepX;
            // Example: label at 8, caption 100 pixels wide gives labelRight 116, rounded up to
            // 120. That beats 96, so the control starts at 120.
            left = std::max(left, (labelRight + StepX - 1) / StepX * StepX);
        }
        n->SetCLeft(left);
        n->SetCTop(ck.Positioned ? c->CTop() + StepY : !c->HasLabel() ? 8 : c->LTop() - 3 + StepY);
    }
    if (nk.HasWidth) {
        if (n->CtrlTreeType() == ctButtn) {
            // A button copies the width of a focused button, or takes 80.
            n->SetCWidth(c->CtrlTreeType() == ctButtn ? c->CWidth() : 80);
        } else if (nk.EditLike) {
            if (ck.EditLike) {
                n->SetCWidth(c->CWidth());
            } else {
                QWidget* box = ck.Container ? f->WinControl.data()
                                            : (f->ParentWinCtrlTree ? f->ParentWinCtrlTree->WinControl.data() : nullptr);
                const int w = (box ? box->width() : 0) - n->CLeft() - 8;
                // An edit placed inside a box fills it up to 8 pixels from the right, kept within
                // 80..240. Example: box 400, left 96 gives 296, clamped to 240.
                n->SetCWidth(std::clamp(w, 80, 240));
            }
        } else if (n->CtrlTreeType() == ctDateEdit) {
            n->SetCWidth(104);
        } else if (n->CtrlTreeType() == ctPageControl) {
            // A page control spans its container less 16 pixels, 8 on each side to match its left
            // of 8.
            n->SetCWidth((f->WinControl ? f->WinControl->width() : 0) - 16);
        } else {
            RaisePosFmt(QStringLiteral("TWinCardConf.AddControl: Не могу определить ширину для неизвестного контрола \"%s\""),
                        {DB->CtrlTreeTypeToCapt(n->CtrlTreeType())}, vt);
        }
    }
    if (nk.HasHeight) {
        if (n->CtrlTreeType() != ctPageControl)
            RaisePosFmt(QStringLiteral("TWinCardConf.AddControl: Не могу определить высоту для неизвестного контрола \"%s\""),
                        {DB->CtrlTreeTypeToCapt(n->CtrlTreeType())}, vt);
        n->SetCHeight(154);
    }

    QTreeWidgetItem* focused = vt->currentItem();
    // A container takes the new node as its child. Otherwise it becomes a sibling of the focused
    // node under the same parent.
    TWinCtrlTree* parentW = ck.Container ? f : f->ParentWinCtrlTree;
    QTreeWidgetItem* parentItem = ck.Container ? focused : focused->parent();
    if (!parentW || !parentItem)
        return;
    TCtrlTree* parentNode = parentW->CtrlTree;
    n->Parent = parentNode;
    // The preview's widgets are created while ANode still owns the node. The node is then moved
    // into its parent's list, and the raw pointer n stays valid after the move.
    WinCard->WinAtr->CreateControls(parentW, n);
    parentNode->CtrlTreeList.Add(std::move(ANode));
    FModified = true;
    QTreeWidgetItem* item = AddNode(parentItem, n);
    // The new node becomes the selection, so its buttons and menu apply at once.
    vt->setCurrentItem(item);
    vt->scrollToItem(item);
}

void TWinCardConf::Rename(const QString& APrompt)
{
    TWinCtrlTree* f = FocusedData;
    if (!f)
        return;
    QString text = f->Caption();
    if (!InputStr(APrompt, text, vt, vt, CaptFld()))
        return;
    // The new caption is kept in memory only until Save.
    f->SetCaption(text);
    FModified = true;
    if (QTreeWidgetItem* i = ItemOf(f->CtrlTree))
        i->setText(0, NodeText(f));
}

void TWinCardConf::DeleteFocused()
{
    TWinCtrlTree* f = FocusedData;
    // The root is never deleted.
    if (!f || f->CtrlTree->CtrlTreeType() == ctRoot)
        return;
    TCtrlTree* c = f->CtrlTree;
    // the attributes shown below it stop calling the wrappers about to go
    std::function<void(TWinCtrlTree*)> unbind = [&](TWinCtrlTree* AW) {
        if (AW->AtrItem) {
            // Attributes that were shown on this part of the card stop notifying its wrappers and
            // no longer count as placed on the card.
            AW->AtrItem->OnChangeForWinCtrlTree = nullptr;
            AW->AtrItem->ForCard = false;
        }
        for (TWinCtrlTree* ch : *AW)
            unbind(ch);
    };
    unbind(f);
    // Deleting the item can move the tree's selection, so FocusedData is read again right after,
    // before the wrapper it held is destroyed.
    delete ItemOf(c);
    FocusedData = WrapperOf(vt->currentItem());
    WinCard->WinAtr->DeleteWinCtrlTree(f);
    // Removing the node from its parent's list takes it, and the subtree under it, off the card
    // that Save writes.
    if (c->Parent)
        c->Parent->CtrlTreeList.Remove(c);
    FModified = true;
    // Refreshes the panel for the node now selected, or disables it when nothing is.
    FocusChanged();
}

void TWinCardConf::Save()
{
    if (FCardId.IsNull() || !WinCard)
        return;
    TCard& card = *WinCard->Card;
    const Variant width = card.FldByField(QStringLiteral("CARD_WIDTH")).Value;
    const Variant heightAtr = card.FldByField(QStringLiteral("CARD_HEIGHTATR")).Value;
    const Variant heightDet = card.FldByField(QStringLiteral("CARD_HEIGHTDET")).Value;
    // Every node's nested-set bounds are saved first, so a failed save can put them back.
    QList<QPair<TCtrlTree*, QPair<Variant, Variant>>> bounds;
    PreOrder(card.RootCtrlTree.get(), &TCtrlTree::CtrlTreeList, [&](TCtrlTree* AN) {
        bounds.append({AN, {AN->FldByField(QStringLiteral("CTRLTREE_LFT")).Value, AN->FldByField(QStringLiteral("CTRLTREE_RGT")).Value}});
    });
    if (QLayout* l = WinCard->Form->layout())
        l->activate();
    card.SetWidth(WinCard->Width());
    card.SetHeightAtr(WinCard->HeightAtr());
    // The detail height is stored only when the card has a detail panel.
    if (WinCard->DetPanel)
        card.SetHeightDet(WinCard->HeightDet());
    try {
        // The card and its tree are written in one transaction, so they are stored together or not
        // at all.
        DB->InTransaction([&] {
            card.SaveCard();
            card.SaveTree();
        });
        FModified = false;
    } catch (...) {
        // On failure the in-memory sizes and bounds go back to their values from before the save,
        // and the error is rethrown with FModified still set.
        card.FldByField(QStringLiteral("CARD_WIDTH")).Value = width;
        card.FldByField(QStringLiteral("CARD_HEIGHTATR")).Value = heightAtr;
        card.FldByField(QStringLiteral("CARD_HEIGHTDET")).Value = heightDet;
        for (const auto& b : bounds) {
            b.first->FldByField(QStringLiteral("CTRLTREE_LFT")).Value = b.second.first;
            b.first->FldByField(QStringLiteral("CTRLTREE_RGT")).Value = b.second.second;
        }
        throw;
    }
}
