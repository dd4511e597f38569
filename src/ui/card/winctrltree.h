#pragma once

#include "catalog/ptrlist.h"
#include "record/atr.h"
#include "views/card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QTabWidget;
class TWinSelVal;

// A one-line edit with a picture button at its right end (reference, formula and
// template edits); F2 presses the button.
class TEditBtn : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditBtn(QWidget* AParent);
    QAction* Button;
    std::function<void()> OnButton;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
};

// A number edit: while it does not have the focus it shows its number as the
// grids do (the field's decimals, thousands apart); editing shows the plain number.
class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    TNumEdit(TFldType AFldType, QWidget* AParent);
    // The number as typed, without the groups shown while the edit is left.
    QString PlainText() const { return FGrouped ? FPlain : text(); }
    // As setText (the change is reported as usual), then shown grouped when left.
    void SetPlainText(const QString& AText);

protected:
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    void ShowGrouped();
    TFldType FFldType;
    QString FPlain;
    bool FGrouped = false;
};

// A date with a tick box: not ticked means no date.
class TDateEditBox : public QWidget {
    Q_OBJECT
public:
    explicit TDateEditBox(QWidget* AParent);
    QCheckBox* Tick;
    QDateEdit* Edit;
    Variant Value() const;
    void SetValue(const Variant& AValue);
    std::function<void()> OnChange;
};

// One node of a card layout on a live card: its control and label, the value
// passed both ways between the control and the record's attribute, read-only state.
class TWinCtrlTree : public TPtrList<TWinCtrlTree, true> {
public:
    TWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);
    virtual ~TWinCtrlTree();

    TCtrlTree* CtrlTree;
    QPointer<QWidget> WinControl;
    QPointer<QLabel> LabelControl;
    TWinCtrlTree* ParentWinCtrlTree = nullptr;
    TAtrItem* AtrItem = nullptr;
    std::function<void()> OnChange;

    Variant Value() const { return GetValue(); }
    void SetValue(const Variant& AValue) { WriteValue(AValue); }
    QString Caption() const;
    void SetCaption(const QString& AValue);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    bool Modified() const;
    void SetModified(bool AValue);
    bool ShowButton() const;
    void SetShowButton(bool AValue);
    void SetAllowGrayed(bool AValue);

    void OnWinControlChange();
    // Raises, naming the field, when the control holds a text that is no value of
    // its kind (a number edit left half typed); the card checks this before saving.
    void CheckValue();
    void AtrItemChange(TAtrItem* AAtrItem);
    void SetFocus();
    // The kind of the node as the dictionary names it, for messages.
    QString KindCapt() const;
    TEditBtn* EditBtn() const { return qobject_cast<TEditBtn*>(WinControl.data()); }

protected:
    // Replaceable operations of the wrapper.
    virtual QString PickerTblSId() const { return QString(); }
    virtual Variant GetValue() const;
    virtual void WriteValue(const Variant& AValue);

    bool FReadOnly = false;
    bool FModified = false;
    bool FAllowGrayed = false;

private:
    void CreateControl(QWidget* AParent);
    QString NotNumberText() const;
    void TellNotNumber();

    QPointer<QObject> FLeaveFilter;
    QString FToldText;   // the text last refused, so that each is told of once
    void FitCheckBox();
};

// The wrapper of a reference field: shows the referenced record's text and picks
// another through the value picker.
class TWinCtrlTreeObj : public TWinCtrlTree {
public:
    TWinCtrlTreeObj(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree);

    TObj* Obj = nullptr;
    virtual void Pick();

protected:
    virtual void PreparePicker(TWinSelVal* AWinSelVal) {}
    Variant GetValue() const override;
    void WriteValue(const Variant& AValue) override;

private:
    Variant FKey = Variant::Null();
};
