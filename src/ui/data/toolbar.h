#pragma once

#include "catalog/ptrlist.h"

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <functional>

class QAction;
class QToolBar;
class QToolButton;
class QWidget;

using TNotifyEvent = std::function<void()>;

enum TBtnType { btAdd, btEdit, btDel, btReopen, btClose, btSave, btFilter, btExport, btImport, btPrint, btChart, btOther };

class TWinToolBar;

// One text button of a toolbar, tagged with its kind.
class TWinToolBtn {
public:
    TWinToolBtn(TWinToolBar* AWinToolBar, TBtnType ABtnType, const QString& ACapt);

    bool Enabled() const;
    void SetEnabled(bool AValue);   // ignored while AlwaysDisable
    bool Visible() const;
    void SetVisible(bool AValue);

    QAction* Btn;
    TBtnType BtnType;
    bool AlwaysDisable = false;
    // The widget that stands for the button on the toolbar.
    QToolButton* Button() const;

private:
    TWinToolBar* FWinToolBar;
};

// A strip of text buttons along the top of a panel.
class TWinToolBar : public TPtrList<TWinToolBtn, true> {
public:
    explicit TWinToolBar(QWidget* AParent);

    TWinToolBtn* AddBtn(TBtnType ABtnType, const QString& ACapt, const TNotifyEvent& AOnClick);
    // The first button of that kind, or none.
    TWinToolBtn* GetByBtnType(TBtnType ABtnType) const;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);

    QToolBar* ToolBar;

private:
    bool FEnabled = true;
};

enum TButtonType { btNone, btOk, btCancel, btClear };
enum TButtonAlign { baLeft, baRight };

// A push button of the bottom strip. OK and Cancel close their form after the
// click handler finished; a handler that fails keeps the form open.
class TWinBotBtn : public QPushButton {
    Q_OBJECT
public:
    TWinBotBtn(const QString& ACaption, QWidget* AParent);

    TButtonType ButtonType = btNone;
    TNotifyEvent OnClick;
    // Runs the handler and closes the form by the button's role; a failure propagates.
    void Click();
};

// The panel of the bottom strip; keeps right-aligned buttons at the right edge.
class TBotPanel : public QWidget {
    Q_OBJECT
public:
    explicit TBotPanel(QWidget* AParent);
    bool ShowLine = false;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
};

// Push buttons along the bottom of a form (OK, Cancel, Clear and others).
class TWinBotBtns : public TPtrList<TWinBotBtn, false> {
public:
    // The panel is put at the bottom of the parent's box layout when it has one.
    explicit TWinBotBtns(QWidget* AParent);

    TWinBotBtn* AddButton(const QString& ACaption, const TNotifyEvent& AOnClick, int APos,
                          TButtonAlign AButtonAlign, TButtonType AButtonType);
    void AddOkCancel(const TNotifyEvent& AOkNotifyEvent, const TNotifyEvent& ACancelNotifyEvent);
    TWinBotBtn* GetButton(TButtonType AButtonType) const;
    int Height() const;
    void SetShowLine(bool AValue);

    TBotPanel* Panel;
};

// A modal form whose Escape presses its Cancel button (so the cancel check runs);
// closing it through the frame cancels without asking.
class TDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogForm(QWidget* AParent = nullptr);
    TWinBotBtn* CancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
};
