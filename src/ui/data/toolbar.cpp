/*
 * Provides the button strips of the data windows. TWinToolBar wraps a QToolBar at the top of a
 * panel, whose text actions are TWinToolBtn entries looked up by kind. TWinBotBtns places
 * fixed-size TWinBotBtn push buttons on a TBotPanel by slot, 80 pixels apart, from the left or
 * right edge. A bottom button runs its handler under Guarded and then accepts or rejects its
 * dialog by role. TDialogForm sends Escape to the button registered as its CancelButton.
 */
#include "ui/data/toolbar.h"

#include "ui/shell/msgdlg.h"

#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

// ---------------------------------------------------------------- TWinToolBtn

TWinToolBtn::TWinToolBtn(TWinToolBar* AWinToolBar, TBtnType ABtnType, const QString& ACapt)
    : Btn(AWinToolBar->ToolBar->addAction(ACapt)), BtnType(ABtnType), FWinToolBar(AWinToolBar)
{
}

bool TWinToolBtn::Enabled() const { return Btn->isEnabled(); }

void TWinToolBtn::SetEnabled(bool AValue)
{
    // AlwaysDisable freezes the action's state: neither this nor the toolbar's SetEnabled changes
    // it.
    if (!AlwaysDisable)
        Btn->setEnabled(AValue);
}

bool TWinToolBtn::Visible() const { return Btn->isVisible(); }
void TWinToolBtn::SetVisible(bool AValue) { Btn->setVisible(AValue); }

QToolButton* TWinToolBtn::Button() const
{
    // Null when the toolbar has no widget for the action.
    return qobject_cast<QToolButton*>(FWinToolBar->ToolBar->widgetForAction(Btn));
}

// ---------------------------------------------------------------- TWinToolBar

TWinToolBar::TWinToolBar(QWidget* AParent) : ToolBar(new QToolBar(AParent))
{
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    // one line: what does not fit goes behind the extension arrow
    ToolBar->setIconSize(QSize(1, 1));
    ToolBar->setFocusPolicy(Qt::NoFocus);
    // Inserted at position 0, the toolbar sits above whatever the parent's box layout holds;
    // without a box layout it is not placed.
    if (auto* box = qobject_cast<QBoxLayout*>(AParent ? AParent->layout() : nullptr))
        box->insertWidget(0, ToolBar);
}

TWinToolBtn* TWinToolBar::AddBtn(TBtnType ABtnType, const QString& ACapt, const TNotifyEvent& AOnClick)
{
    auto* btn = Add(std::make_unique<TWinToolBtn>(this, ABtnType, ACapt));
    // toolbar buttons never take the keyboard focus from the grid or tree
    if (QToolButton* b = btn->Button())
        b->setFocusPolicy(Qt::NoFocus);
    if (AOnClick)
        QObject::connect(btn->Btn, &QAction::triggered, ToolBar, [AOnClick] { Guarded(AOnClick); });
    return btn;
}

TWinToolBtn* TWinToolBar::GetByBtnType(TBtnType ABtnType) const
{
    for (TWinToolBtn* b : *this)
        if (b->BtnType == ABtnType)
            return b;
    return nullptr;
}

void TWinToolBar::SetEnabled(bool AValue)
{
    // The flag is stored even when some buttons ignore it through AlwaysDisable.
    FEnabled = AValue;
    for (TWinToolBtn* b : *this)
        b->SetEnabled(AValue);
}

// ---------------------------------------------------------------- TWinBotBtn

TWinBotBtn::TWinBotBtn(const QString& ACaption, QWidget* AParent) : QPushButton(ACaption, AParent)
{
    // With no auto-default, Enter does not press whichever button has the focus; AddButton turns
    // it back on only for OK.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Guarded([this] { Click(); }, this); });
}

void TWinBotBtn::Click()
{
    // The handler runs first; if it throws, the accept or reject below is skipped and the dialog
    // stays open. btNone and btClear never close it.
    if (OnClick)
        OnClick();
    // A button outside a dialog closes nothing.
    auto* form = qobject_cast<QDialog*>(window());
    if (!form)
        return;
    if (ButtonType == btOk)
        form->accept();
    else if (ButtonType == btCancel)
        form->reject();
}

// ---------------------------------------------------------------- TBotPanel

TBotPanel::TBotPanel(QWidget* AParent) : QWidget(AParent)
{
    // Fixed at 41 pixels: a 25-pixel button at y 8 leaves 8 below it.
    setFixedHeight(41);
}

void TBotPanel::paintEvent(QPaintEvent* AEvent)
{
    QWidget::paintEvent(AEvent);
    if (!ShowLine)
        return;
    // Two lines at the top, dark then light, draw an etched separator.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, 1, width(), 1);
}

void TBotPanel::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Right-aligned buttons are placed again from their stored slot. On a 400-pixel panel, slot 0
    // goes to x 320 and slot 1 to x 240, leaving 8 pixels between the 72-pixel buttons.
    for (auto* b : findChildren<TWinBotBtn*>(Qt::FindDirectChildrenOnly)) {
        const QVariant pos = b->property("botPos");
        if (b->property("botRight").toBool())
            b->move(width() - pos.toInt() * 80 - 80, 8);
    }
}

// ---------------------------------------------------------------- TWinBotBtns

TWinBotBtns::TWinBotBtns(QWidget* AParent) : Panel(new TBotPanel(AParent))
{
    if (auto* box = qobject_cast<QBoxLayout*>(AParent ? AParent->layout() : nullptr))
        box->addWidget(Panel);
}

TWinBotBtn* TWinBotBtns::AddButton(const QString& ACaption, const TNotifyEvent& AOnClick, int APos,
                                   TButtonAlign AButtonAlign, TButtonType AButtonType)
{
    auto* b = new TWinBotBtn(ACaption, Panel);
    b->setGeometry(0, 8, 72, 25);
    b->OnClick = AOnClick;
    b->setProperty("botPos", APos);
    b->setProperty("botRight", AButtonAlign == baRight);
    if (AButtonAlign == baLeft)
        b->move(APos * 80 + 8, 8);
    else
        b->move(Panel->width() - APos * 80 - 80, 8);
    b->ButtonType = AButtonType;
    if (auto* form = qobject_cast<QDialog*>(Panel->window())) {
        if (AButtonType == btOk) {
            b->setDefault(true);
            b->setAutoDefault(true);
        } else if (AButtonType == btCancel) {
            // Only a TDialogForm gets the Cancel button as its Escape target, and the last Cancel
            // added wins.
            if (auto* f = qobject_cast<TDialogForm*>(form))
                f->CancelButton = b;
        }
    }
    b->show();
    Add(b);
    // Keeps every slot visible: two buttons need 2*80+8 = 168 pixels.
    Panel->setMinimumWidth(Count() * 80 + 8);
    return b;
}

void TWinBotBtns::AddOkCancel(const TNotifyEvent& AOkNotifyEvent, const TNotifyEvent& ACancelNotifyEvent)
{
    // OK takes slot 1 and Cancel slot 0, so Cancel is the rightmost.
    AddButton(QStringLiteral("ОК"), AOkNotifyEvent, 1, baRight, btOk);
    AddButton(QStringLiteral("Отмена"), ACancelNotifyEvent, 0, baRight, btCancel);
}

TWinBotBtn* TWinBotBtns::GetButton(TButtonType AButtonType) const
{
    for (TWinBotBtn* b : *this)
        if (b->ButtonType == AButtonType)
            return b;
    return nullptr;
}

int TWinBotBtns::Height() const { return Panel->height(); }

void TWinBotBtns::SetShowLine(bool AValue)
{
    Panel->ShowLine = AValue;
    Panel->update();
}

// ---------------------------------------------------------------- TDialogForm

TDialogForm::TDialogForm(QWidget* AParent) : QDialog(AParent)
{
    // The explicit flags give the frame a close and a maximize button.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

void TDialogForm::keyPressEvent(QKeyEvent* AEvent)
{
    // A plain Escape is swallowed even when Cancel is disabled, so the form cannot be escaped out
    // of then. Without a CancelButton, QDialog's own Escape handling applies.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier && CancelButton) {
        if (CancelButton->isEnabled())
            CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}
