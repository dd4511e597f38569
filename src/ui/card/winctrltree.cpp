/*
 * Makes and drives the Qt widget behind each node of a card layout, together with the edits it
 * uses. TWinCtrlTree::CreateControl picks a widget by node kind, places it by the layout's
 * coordinates and wires its change signal to OnWinControlChange. That method pushes GetValue into
 * the bound attribute item, and the item's changes come back through AtrItemChange and WriteValue.
 * Number edits get a key filter, a validator and a leave filter, so a half-typed number waits
 * until the control is left and is then reported once. TDateEdit reads a whole date typed over a
 * selected one, and TDateEditBox pairs it with a box that says whether any date is set.
 */
#include "ui/card/winctrltree.h"

#include "core/format.h"

#include "ui/data/windata.h"
#include "ui/shell/imagelist.h"
#include "ui/shell/msgdlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>
#include <QSignalBlocker>
#include <QValidator>

namespace {

bool IsNumKind(TCtrlType AType)
{
    return AType == ctEditNum182 || AType == ctEditNum183 || AType == ctEditNum184;
}

// ctEditStr and every other kind read as ftString.
TFldType FldTypeOfKind(TCtrlType AType)
{
    switch (AType) {
    case ctEditInt: return ftInt;
    case ctEditNum182: return ftNum182;
    case ctEditNum183: return ftNum183;
    case ctEditNum184: return ftNum184;
    default: return ftString;
    }
}

// Grey for read-only, the window colour otherwise.
void SetGrey(QWidget* AWidget, bool AGrey)
{
    QPalette pal = AWidget->palette();
    // Grey is the widget's own button colour; the editable colour comes from the application
    // palette, so turning grey off restores the normal base.
    pal.setColor(QPalette::Base, AGrey ? AWidget->palette().color(QPalette::Button)
                                       : QApplication::palette().color(QPalette::Base));
    AWidget->setPalette(pal);
}

// A typed "," or "." becomes the decimal separator of the user's locale.
class TNumKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AObj, QEvent* AEvent) override
    {
        if (AEvent->type() != QEvent::KeyPress)
            return false;
        auto* ke = static_cast<QKeyEvent*>(AEvent);
        // QLocale() is the default locale at the moment of each key press.
        const QString sep = QLocale().decimalPoint();
        // Only a separator that differs from the locale's is replaced: with ',' as the locale
        // separator, a typed '.' is sent on as ','.
        if ((ke->text() == QLatin1String(",") || ke->text() == QLatin1String(".")) && ke->text() != sep) {
            // A new key press with the same key and modifiers but the separator as text goes to
            // the edit, and the original key press is swallowed.
            QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), sep);
            QApplication::sendEvent(AObj, &replaced);
            return true;
        }
        return false;
    }
};

bool IsNumberText(const QString& AText, TFldType AFldType)
{
    try {
        // The database's own conversion decides, so the edit and the stored value agree on what a
        // number is; a failed conversion raises ExceptionPos.
        DB->StrToVarByFldType(AText, AFldType);
        return true;
    } catch (const ExceptionPos&) {
        return false;
    }
}

// What a text edit holds: a number edit's plain number, whatever it shows.
QString EditText(const QWidget* AEdit)
{
    // TNumEdit is tested before QLineEdit because it is one too and may be showing grouped text.
    if (auto* n = qobject_cast<const TNumEdit*>(AEdit))
        return n->PlainText();
    auto* e = qobject_cast<const QLineEdit*>(AEdit);
    return e ? e->text() : QString();
}

// Takes only the keys that can make a number of the field's type: digits, a sign,
// spaces and, for fixed-point numbers, the decimal separator. What is typed so
// far may still be no number ("-", "12,"); that is told when the control is left.
class TNumValidator : public QValidator {
public:
    TNumValidator(TFldType AFldType, QObject* AParent) : QValidator(AParent), FFldType(AFldType) {}

    State validate(QString& AInput, int& APos) const override
    {
        Q_UNUSED(APos);
        const QLocale loc;
        // Every type except ftInt allows a decimal separator.
        const bool fixed = FFldType != ftInt;
        for (const QChar c : AInput) {
            // Each character must be one that can occur in a number; a single other character
            // makes the whole input Invalid.
            const bool ok = c.isDigit() || c == u'-' || c == u'+' || c.isSpace() || c == loc.groupSeparator()
                         || loc.negativeSign().contains(c) || (fixed && loc.decimalPoint().contains(c));
            if (!ok)
                return Invalid;
        }
        // Once the characters pass, the whole text decides: '-' is no number yet, so it is
        // Intermediate, and Qt still lets it be typed.
        return IsNumberText(AInput, FFldType) ? Acceptable : Intermediate;
    }

private:
    TFldType FFldType;
};

// Calls back when the user leaves the control (not when a window or menu takes the focus for a while).
class TLeaveFilter : public QObject {
public:
    TLeaveFilter(QObject* AParent, std::function<void()> AOnLeave) : QObject(AParent), FOnLeave(std::move(AOnLeave)) {}

protected:
    bool eventFilter(QObject* AObj, QEvent* AEvent) override
    {
        Q_UNUSED(AObj);
        if (AEvent->type() == QEvent::FocusOut) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(AEvent)->reason();
            // Focus lost to another window or a popup is a pause, not a leave.
            if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
                // told after the focus has moved, not in the middle of moving it
                QTimer::singleShot(0, this, [this] { FOnLeave(); });
        }
        // The event always goes on to the control.
        return false;
    }

private:
    std::function<void()> FOnLeave;
};

// The month, day and year of a date typed in one go over the whole selected
// date. Qt's own editor fills its sections one by one into the date shown, so
// a whole date typed over another came out as a mix of both, and an impossible
// one became some other date; here the typed text is read whole when it is
// complete (or the control is left) and an impossible date is refused.
class TDateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        const QString t = AEvent->text();
        const bool digit = t.size() == 1 && t[0].isDigit();
        // Typing starts only with a digit while the whole non-empty text is selected; FBefore
        // keeps the date to fall back to.
        if (!FTyping && digit && !lineEdit()->text().isEmpty() && lineEdit()->selectedText() == lineEdit()->text()) {
            FTyping = true;
            FTyped.clear();
            FBefore = date();
        }
        // Outside such typing, keys go to Qt's editor unchanged.
        if (!FTyping) {
            QDateEdit::keyPressEvent(AEvent);
            return;
        }
        if (digit) {
            FTyped += t;
        } else if (AEvent->key() == Qt::Key_Backspace) {
            // Backspace removes the last typed digit; separators follow from the digits.
            FTyped.chop(1);
        } else if (AEvent->key() == Qt::Key_Escape) {
            // Escape drops what was typed and shows the previous date again.
            FTyping = false;
            ShowDate(FBefore);
            AEvent->accept();
            return;
        } else if (t.size() == 1 && !t[0].isLetterOrNumber() && !t[0].isSpace()) {
            // "7.4.2026": a separator after one digit closes the day or month
            PadSection();
        } else {
            Finish();
            QDateEdit::keyPressEvent(AEvent);
            return;
        }
        ShowTyped();
        AEvent->accept();
        // The date is read as soon as every digit place is filled. Example: the format dd.MM.yyyy
        // gives places 00.00.0000, which is eight digits.
        if (FTyped.size() == Places().count(u'0'))
            Finish();
    }
    void focusOutEvent(QFocusEvent* AEvent) override
    {
        Finish();
        QDateEdit::focusOutEvent(AEvent);
    }
    void mousePressEvent(QMouseEvent* AEvent) override
    {
        Finish();
        QDateEdit::mousePressEvent(AEvent);
    }
    bool focusNextPrevChild(bool ANext) override
    {
        // Tab moves between the sections of a date: the typed date is read first
        Finish();
        return QDateEdit::focusNextPrevChild(ANext);
    }

private:
    // The display format with a "0" for every digit place.
    QString Places() const
    {
        const QString f = displayFormat();
        QString r;
        for (qsizetype i = 0; i < f.size();) {
            const QChar c = f[i];
            qsizetype j = i;
            while (j < f.size() && f[j] == c)
                ++j;
            // A run of one letter is handled whole: day and month get at least two zeros, the year
            // keeps its length, and anything else is copied. For example, 'd.M.yy' gives
            // '00.00.00'.
            const int n = int(j - i);
            if (c == u'd' || c == u'M')
                r += QString(std::max(n, 2), u'0');
            else if (c == u'y')
                r += QString(n, u'0');
            else
                r += f.mid(i, n);
            i = j;
        }
        return r;
    }
    // The typed digits put into their places, separators included up to the last digit.
    QString Typed() const
    {
        // Separators wait in pending and are added only before the next digit, so the text never
        // ends in a separator. Example: places '00.00.0000' with typed '0704' give '07.04'.
        QString r, pending;
        qsizetype k = 0;
        for (const QChar c : Places()) {
            if (k >= FTyped.size())
                break;
            if (c == u'0') {
                r += pending;
                pending.clear();
                r += FTyped[k++];
            } else {
                pending += c;
            }
        }
        return r;
    }
    void PadSection()
    {
        // the count of digits typed into the section now open
        const QString places = Places();
        // run counts the digit places of the current section that typed digits cover; it resets at
        // each separator.
        qsizetype k = 0, run = 0;
        for (qsizetype i = 0; i < places.size() && k < FTyped.size(); ++i) {
            if (places[i] == u'0') {
                ++k;
                ++run;
            } else {
                run = 0;
            }
        }
        // A section holding one digit gets a leading zero: typing '7' then '.' with places
        // '00.00.0000' makes '07', so the next digit starts the month.
        if (run == 1)
            FTyped.insert(FTyped.size() - 1, u'0');
    }
    void ShowTyped()
    {
        // the spin box must not read the incomplete text as a date
        const QString t = Typed();
        const QSignalBlocker block(lineEdit());
        lineEdit()->setText(t);
        // The cursor goes to the end so the next digit follows it.
        lineEdit()->setCursorPosition(int(t.size()));
    }
    void ShowDate(const QDate& ADate)
    {
        // The date is set first; the text is then written with signals blocked, so the full
        // formatted date is shown.
        setDate(ADate);
        const QSignalBlocker block(lineEdit());
        lineEdit()->setText(textFromDateTime(ADate.startOfDay()));
    }
    void Finish()
    {
        if (!FTyping)
            return;
        FTyping = false;
        const QString text = Typed();
        // The text is parsed with the display format, so an impossible day makes an invalid date
        // rather than a shifted one.
        const QDate d = QDate::fromString(text, displayFormat());
        if (d.isValid() && d >= minimumDate() && d <= maximumDate()) {
            // setDate emits nothing when the date is unchanged, so in that case dateChanged is
            // emitted by hand below.
            const bool same = d == date();
            ShowDate(d);
            if (same)
                Q_EMIT dateChanged(d);   // the date shown, typed: taken as chosen (it ticks an empty date's box)
            return;
        }
        // A refused date brings back FBefore with all of it selected, so the next digit starts a
        // fresh typing.
        ShowDate(FBefore);
        selectAll();
        // Fewer digits than places is reported as incomplete; a full count that fails to parse, or
        // falls outside the allowed range, is reported as a date that does not exist.
        if (FTyped.size() < Places().count(u'0'))
            ShowErrorMsg(Format(QStringLiteral("Дата \"%s\" введена не полностью: введите её целиком, например %s."),
                                {text, QLocale().toString(QDate(2026, 4, 7), displayFormat())}),
                         this);
        else
            ShowErrorMsg(Format(QStringLiteral("Даты \"%s\" не существует."), {text}), this);
    }

    bool FTyping = false;
    QString FTyped;
    QDate FBefore;
};

} // namespace

// ---------------------------------------------------------------- TEditBtn

TNumEdit::TNumEdit(TFldType AFldType, QWidget* AParent) : QLineEdit(AParent), FFldType(AFldType)
{
    // any change but the edit's own regrouping (made with signals blocked) is the
    // new text, and the number kept behind the grouped look is no longer it;
    // connected first, so that it holds before anyone else hears of the change
    connect(this, &QLineEdit::textChanged, this, [this] { FGrouped = false; });
}

void TNumEdit::SetPlainText(const QString& AText)
{
    // The flag is cleared before setText; the text change clears it too, and ShowGrouped may set
    // it again.
    FGrouped = false;
    setText(AText);
    ShowGrouped();
}

void TNumEdit::ShowGrouped()
{
    // While focused, the edit shows the plain text being typed; grouping waits for focus out.
    if (hasFocus())
        return;
    const QString plain = text();
    Variant v;
    try {
        v = DB->StrToVarByFldType(plain, FFldType);
    } catch (const ExceptionPos&) {
        return;   // no number yet: shown as typed, and told of as such
    }
    // When the displayed form equals the plain text, there is nothing to keep aside.
    const QString grouped = NumberText(v, FFldType);
    if (grouped == plain)
        return;
    // FPlain is restored on focus in, and EditText asks PlainText for the number rather than the
    // grouped look.
    FPlain = plain;
    FGrouped = true;
    // only the look changes: nobody is told of a change
    const QSignalBlocker block(this);
    setText(grouped);
}

void TNumEdit::focusInEvent(QFocusEvent* AEvent)
{
    // The plain text comes back with signals blocked, so the bound item hears of no change.
    if (FGrouped) {
        FGrouped = false;
        const QSignalBlocker block(this);
        setText(FPlain);
    }
    QLineEdit::focusInEvent(AEvent);
}

void TNumEdit::focusOutEvent(QFocusEvent* AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // a context menu of the edit keeps the text as it is being edited
    if (AEvent->reason() != Qt::PopupFocusReason)
        ShowGrouped();
}

TEditBtn::TEditBtn(QWidget* AParent) : QLineEdit(AParent)
{
    // The trailing icon is the edit's button; a click on it and F2 both run OnButton through
    // Guarded.
    Button = addAction(ImageListIcon(4), QLineEdit::TrailingPosition);
    connect(Button, &QAction::triggered, this, [this] {
        if (OnButton)
            Guarded(OnButton, this);
    });
}

void TEditBtn::keyPressEvent(QKeyEvent* AEvent)
{
    // F2 without modifiers is consumed even when the button is hidden or has no handler.
    if (AEvent->key() == Qt::Key_F2 && AEvent->modifiers() == Qt::NoModifier) {
        if (Button->isVisible() && OnButton)
            Guarded(OnButton, this);
        return;
    }
    QLineEdit::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------- TDateEditBox

TDateEditBox::TDateEditBox(QWidget* AParent)
    : QWidget(AParent), Tick(new QCheckBox(this)), Edit(new TDateEdit(this))
{
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(Tick);
    box->addWidget(Edit, 1);
    Edit->setCalendarPopup(true);
    Edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // Today's date is shown until a value is written; the unticked box keeps it from counting as a
    // value.
    Edit->setDate(QDate::currentDate());
    // Focus given to the box goes on to the date edit.
    setFocusProxy(Edit);
    // Ticking and unticking each report a change themselves.
    connect(Tick, &QCheckBox::toggled, this, [this] {
        if (OnChange)
            OnChange();
    });
    connect(Edit, &QDateEdit::dateChanged, this, [this] {
        // choosing a date ticks the box; the tick reports the change then
        if (!Tick->isChecked())
            Tick->setChecked(true);
        else if (OnChange)
            OnChange();
    });
}

Variant TDateEditBox::Value() const
{
    // An unticked box means Null, whatever date the edit shows.
    return Tick->isChecked() ? Variant(Edit->date()) : Variant::Null();
}

void TDateEditBox::SetValue(const Variant& AValue)
{
    // Null or empty only unticks the box, leaving the date shown; toggled reports the change if
    // the box was ticked.
    if (AValue.IsNullOrEmpty()) {
        Tick->setChecked(false);
        return;
    }
    // The date is set with the edit's signals blocked, so exactly one OnChange follows: directly
    // when the box is already ticked, or through toggled when it becomes ticked.
    const QSignalBlocker block(Edit);
    Edit->setDate(AValue.AsDate());
    if (Tick->isChecked()) {
        if (OnChange)
            OnChange();
    } else {
        Tick->setChecked(true);
    }
}

// ---------------------------------------------------------------- TWinCtrlTree

TWinCtrlTree::TWinCtrlTree(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree) : CtrlTree(ACtrlTree)
{
    Q_UNUSED(AOwner);
    CreateControl(AParent);
}

TWinCtrlTree::~TWinCtrlTree()
{
    // the control may outlive its wrapper: no call may come back here
    delete FLeaveFilter.data();
}

QString TWinCtrlTree::KindCapt() const
{
    return DB->CtrlTreeTypeToCapt(CtrlTree->CtrlTreeType());
}

void TWinCtrlTree::CreateControl(QWidget* AParent)
{
    const TCtrlType kind = CtrlTree->CtrlTreeType();
    auto place = [&](QWidget* AWidget) {
        // Edits take the layout's position and width, and the widget's hinted height, at least 21
        // pixels.
        AWidget->move(CtrlTree->CLeft(), CtrlTree->CTop());
        AWidget->resize(CtrlTree->CWidth(), std::max(AWidget->sizeHint().height(), 21));
    };
    switch (kind) {
    case ctRoot:
        // The root uses the parent panel as its control and returns before any showing or
        // labelling.
        WinControl = AParent;
        return;
    case ctPageControl: {
        auto* pc = new QTabWidget(AParent);
        // A page control takes the whole layout rectangle, its height included.
        pc->setGeometry(CtrlTree->CLeft(), CtrlTree->CTop(), CtrlTree->CWidth(), CtrlTree->CHeight());
        WinControl = pc;
        break;
    }
    case ctTabSheet: {
        // A sheet is made without a parent and then added as a tab; outside a page control it is
        // put on the parent directly.
        auto* page = new QWidget;
        if (auto* pc = qobject_cast<QTabWidget*>(AParent))
            pc->addTab(page, CtrlTree->Capt());
        else
            page->setParent(AParent);
        WinControl = page;
        break;
    }
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184: {
        // Number kinds use TNumEdit, which groups digits when not focused.
        auto* e = kind == ctEditStr ? new QLineEdit(AParent) : new TNumEdit(FldTypeOfKind(kind), AParent);
        place(e);
        // Only fixed-point kinds get the separator key filter and right alignment; ctEditInt gets
        // neither.
        if (IsNumKind(kind)) {
            e->installEventFilter(new TNumKeyFilter(e));
            e->setAlignment(Qt::AlignRight);
        }
        if (kind != ctEditStr) {
            e->setValidator(new TNumValidator(FldTypeOfKind(kind), e));
            // The leave filter is kept in FLeaveFilter so the destructor can remove it; leaving
            // the control reports a text that is not a number.
            FLeaveFilter = new TLeaveFilter(e, [this, e] { Guarded([this] { TellNotNumber(); }, e); });
            e->installEventFilter(FLeaveFilter);
        } else if (const TFld* f = CtrlTree->Fld(); f && f->FldType() == ftString && f->Size() > 0) {
            // the column holds no more: what does not fit is not taken
            e->setMaxLength(f->Size());
        }
        QObject::connect(e, &QLineEdit::textChanged, e, [this, e] {
            // A changed text may be reported again once the control is left.
            FToldText.clear();
            // a number still being typed ("-", "12,") waits for the control to be left
            if (!IsNumberText(EditText(e), FldTypeOfKind(CtrlTree->CtrlTreeType())))
                return;
            // Only a text that converts to the field type reaches the attribute item.
            Guarded([this] { OnWinControlChange(); }, e);
        });
        WinControl = e;
        break;
    }
    case ctEditObj:
    case ctFormula:
    case ctObjTempl: {
        auto* e = new TEditBtn(AParent);
        place(e);
        // Only the value-template kind accepts typing; the other two change through code and the
        // button.
        e->setReadOnly(kind != ctObjTempl);
        QObject::connect(e, &QLineEdit::textChanged, e, [this, e] { Guarded([this] { OnWinControlChange(); }, e); });
        WinControl = e;
        break;
    }
    case ctDateEdit: {
        auto* d = new TDateEditBox(AParent);
        place(d);
        d->Tick->setChecked(false);
        d->OnChange = [this, d] { Guarded([this] { OnWinControlChange(); }, d); };
        WinControl = d;
        break;
    }
    case ctCheckBx: {
        auto* c = new QCheckBox(AParent);
        c->move(CtrlTree->CLeft(), CtrlTree->CTop());
        // A new box starts undecided, which GetValue reads as Null.
        c->setTristate(true);
        c->setCheckState(Qt::PartiallyChecked);
        WinControl = c;
        // FitCheckBox works on WinControl, so it must already be set.
        FitCheckBox();
        QObject::connect(c, &QCheckBox::clicked, c, [this, c] {
            // once chosen, a box returns to "undecided" only where that is allowed
            if (!FAllowGrayed)
                c->setTristate(false);
            Guarded([this] { OnWinControlChange(); }, c);
        });
        break;
    }
    case ctLabel:
        break;
    case ctButtn: {
        auto* b = new QPushButton(CtrlTree->Capt(), AParent);
        b->setGeometry(CtrlTree->CLeft(), CtrlTree->CTop(), CtrlTree->CWidth(), 21);
        WinControl = b;
        break;
    }
    default:
        // An unknown kind raises before any label is made.
        RaisePosFmt(QStringLiteral("TWinCtrlTree.Create: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    }
    // ctLabel leaves WinControl empty, so only its label is shown.
    if (WinControl)
        WinControl->show();
    if (CtrlTree->HasLabel()) {
        // A field's caption takes precedence over the node's.
        auto* l = new QLabel(CtrlTree->Fld() ? CtrlTree->Fld()->Capt() : CtrlTree->Capt(), AParent);
        l->move(CtrlTree->LLeft(), CtrlTree->LTop());
        l->adjustSize();
        l->show();
        LabelControl = l;
        if (WinControl)
            l->setBuddy(WinControl);
    }
}

void TWinCtrlTree::FitCheckBox()
{
    auto* c = qobject_cast<QCheckBox*>(WinControl.data());
    if (!c)
        return;
    c->setText(Caption());
    QStyleOptionButton opt;
    opt.initFrom(c);
    // The width is the caption's text advance plus the indicator and its spacing, plus 4 pixels.
    const int mark = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, c)
                   + c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, c);
    c->resize(c->fontMetrics().horizontalAdvance(c->text()) + mark + 4, std::max(21, c->sizeHint().height()));
}

QString TWinCtrlTree::Caption() const
{
    return CtrlTree->Fld() ? CtrlTree->Fld()->Capt() : CtrlTree->Capt();
}

void TWinCtrlTree::SetCaption(const QString& AValue)
{
    // Only a node without a field keeps the new caption in the layout.
    if (!CtrlTree->Fld())
        CtrlTree->SetCapt(AValue);
    switch (CtrlTree->CtrlTreeType()) {
    case ctTabSheet:
        // A sheet's caption is its tab text in the parent page control.
        if (auto* pc = qobject_cast<QTabWidget*>(ParentWinCtrlTree ? ParentWinCtrlTree->WinControl.data() : nullptr))
            pc->setTabText(pc->indexOf(WinControl), AValue);
        break;
    case ctCheckBx: FitCheckBox(); break;
    case ctLabel:
        if (LabelControl) {
            LabelControl->setText(AValue);
            LabelControl->adjustSize();
        }
        break;
    case ctButtn:
        if (auto* b = qobject_cast<QPushButton*>(WinControl.data()))
            b->setText(AValue);
        break;
    default: break;
    }
}

Variant TWinCtrlTree::GetValue() const
{
    const TCtrlType kind = CtrlTree->CtrlTreeType();
    switch (kind) {
    case ctRoot:
    case ctPageControl:
    case ctTabSheet:
        // Container nodes carry no value.
        return Variant::Null();
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        // A text that does not convert raises to the caller.
        return DB->StrToVarByFldType(EditText(WinControl.data()), FldTypeOfKind(kind));
    case ctDateEdit:
        return qobject_cast<TDateEditBox*>(WinControl.data())->Value();
    case ctCheckBx: {
        const Qt::CheckState s = qobject_cast<QCheckBox*>(WinControl.data())->checkState();
        // Undecided reads as Null; otherwise the value is true or false.
        return s == Qt::PartiallyChecked ? Variant::Null() : Variant(s == Qt::Checked);
    }
    default:
        RaisePosFmt(QStringLiteral("TWinCtrlTree.GetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    }
}

void TWinCtrlTree::WriteValue(const Variant& AValue)
{
    const TCtrlType kind = CtrlTree->CtrlTreeType();
    switch (kind) {
    case ctRoot:
    case ctPageControl:
    case ctTabSheet:
        return;
    case ctEditStr:
        qobject_cast<QLineEdit*>(WinControl.data())->setText(DB->VarToStrByFldType(AValue, ftString));
        return;
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        // SetPlainText is used so that the value is regrouped when shown without focus.
        qobject_cast<TNumEdit*>(WinControl.data())->SetPlainText(DB->VarToStrByFldType(AValue, FldTypeOfKind(kind)));
        return;
    case ctDateEdit:
        qobject_cast<TDateEditBox*>(WinControl.data())->SetValue(AValue);
        return;
    case ctCheckBx: {
        auto* c = qobject_cast<QCheckBox*>(WinControl.data());
        // Null always turns on the undecided state so it can be shown; a real value keeps that
        // state only when grayed is allowed.
        if (AValue.IsNullOrEmpty()) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setTristate(FAllowGrayed);
            c->setCheckState(AValue.AsBoolean() ? Qt::Checked : Qt::Unchecked);
        }
        // setCheckState does not emit clicked, the signal wired to the item, so the change is
        // passed on here.
        OnWinControlChange();
        return;
    }
    default:
        RaisePosFmt(QStringLiteral("TWinCtrlTree.SetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    }
}

void TWinCtrlTree::SetReadOnly(bool AValue)
{
    switch (CtrlTree->CtrlTreeType()) {
    case ctPageControl:
    case ctTabSheet:
        break;
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctObjTempl: {
        // ctObjTempl is a TEditBtn too, so its button hides along with read-only.
        auto* e = qobject_cast<QLineEdit*>(WinControl.data());
        e->setReadOnly(AValue);
        SetGrey(e, AValue);
        if (auto* b = EditBtn())
            b->Button->setVisible(!AValue);
        break;
    }
    case ctEditObj:
    case ctFormula: {
        // These edits are read-only from the start; only the grey and the button change.
        TEditBtn* e = EditBtn();
        SetGrey(e, AValue);
        e->Button->setVisible(!AValue);
        break;
    }
    case ctDateEdit:
    case ctCheckBx:
        // Dates and check boxes have no read-only mode, so they are disabled instead.
        WinControl->setEnabled(!AValue);
        SetGrey(WinControl, AValue);
        break;
    case ctLabel:
        if (LabelControl)
            LabelControl->setEnabled(!AValue);
        break;
    case ctButtn:
        WinControl->setEnabled(!AValue);
        break;
    default:
        RaisePosFmt(QStringLiteral("TWinCtrlTree.SetReadOnly: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    }
    // FReadOnly is recorded only for accepted kinds; an unknown kind raises first.
    FReadOnly = AValue;
}

bool TWinCtrlTree::Modified() const
{
    // With an attribute item the flag lives on the item, so the wrapper and the item agree.
    return AtrItem ? AtrItem->Modified : FModified;
}

void TWinCtrlTree::SetModified(bool AValue)
{
    if (AtrItem)
        AtrItem->Modified = AValue;
    else
        FModified = AValue;
}

bool TWinCtrlTree::ShowButton() const
{
    TEditBtn* e = EditBtn();
    return e && e->Button->isVisible();
}

void TWinCtrlTree::SetShowButton(bool AValue)
{
    if (TEditBtn* e = EditBtn())
        e->Button->setVisible(AValue);
}

void TWinCtrlTree::SetAllowGrayed(bool AValue)
{
    FAllowGrayed = AValue;
    if (auto* c = qobject_cast<QCheckBox*>(WinControl.data()))
        c->setTristate(AValue || c->checkState() == Qt::PartiallyChecked);
}

void TWinCtrlTree::OnWinControlChange()
{
    // Without an attribute item, the wrapper only notes that it was modified.
    if (!AtrItem) {
        FModified = true;
        return;
    }
    // ChangeType guards against re-entry: any call that arrives while this wrapper is changing the
    // item returns at once.
    if (AtrItem->ChangeType != TChangeType::ctNone)
        return;
    AtrItem->ChangeType = TChangeType::ctWinCtrlTree;
    try {
        AtrItem->SetValue(GetValue());
    } catch (...) {
        // The guard is reset before rethrowing, so a failed conversion does not block later
        // changes.
        AtrItem->ChangeType = TChangeType::ctNone;
        throw;
    }
    AtrItem->ChangeType = TChangeType::ctNone;
    if (OnChange)
        OnChange();
}

QString TWinCtrlTree::NotNumberText() const
{
    const TCtrlType kind = CtrlTree->CtrlTreeType();
    // ctEditInt is tested separately because IsNumKind covers only the fixed-point kinds.
    if (kind != ctEditInt && !IsNumKind(kind))
        return QString();
    auto* e = qobject_cast<QLineEdit*>(WinControl.data());
    if (!e || IsNumberText(EditText(e), FldTypeOfKind(kind)))
        return QString();
    return Format(kind == ctEditInt ? QStringLiteral("В поле \"%s\" должно быть целое число, а введено \"%s\".")
                                    : QStringLiteral("В поле \"%s\" должно быть число, а введено \"%s\"."),
                  {Caption(), EditText(e)});
}

void TWinCtrlTree::TellNotNumber()
{
    // a card closed meanwhile, or a text told of already, is not told of again
    if (FReadOnly || !WinControl || !WinControl->isVisible())
        return;
    const QString msg = NotNumberText();
    const QString text = EditText(WinControl.data());
    if (msg.isEmpty() || text == FToldText)
        return;
    // The text is remembered so the same text is not reported twice; a new edit clears it.
    FToldText = text;
    ShowErrorMsg(msg, WinControl);
}

void TWinCtrlTree::CheckValue()
{
    const QString msg = NotNumberText();
    if (msg.isEmpty())
        return;
    // The text is recorded as told, so leaving the control after the post shows the message does
    // not report it again.
    FToldText = EditText(WinControl.data());
    SetFocus();
    // With an item, Post catches ECheckFldException and shows the message at this control; without
    // one, a plain positioned error is raised.
    if (AtrItem)
        throw ECheckFldException(msg, AtrItem);
    RaisePos(msg, WinControl);
}

void TWinCtrlTree::AtrItemChange(TAtrItem* AAtrItem)
{
    // The item's value is written into the control; for number edits this goes through
    // SetPlainText.
    WriteValue(AAtrItem->Value());
}

void TWinCtrlTree::SetFocus()
{
    // bring every tab sheet on the way to the front, the innermost first
    for (TWinCtrlTree* w = ParentWinCtrlTree; w; w = w->ParentWinCtrlTree)
        if (w->CtrlTree->CtrlTreeType() == ctTabSheet && w->ParentWinCtrlTree)
            if (auto* pc = qobject_cast<QTabWidget*>(w->ParentWinCtrlTree->WinControl.data()))
                pc->setCurrentWidget(w->WinControl);
    if (WinControl)
        WinControl->setFocus();
}

// ---------------------------------------------------------------- TWinCtrlTreeObj

TWinCtrlTreeObj::TWinCtrlTreeObj(QObject* AOwner, QWidget* AParent, TCtrlTree* ACtrlTree)
    : TWinCtrlTree(AOwner, AParent, ACtrlTree)
{
    // Only a stored field has an object in which to look up shown values.
    if (CtrlTree->Fld() && !CtrlTree->Fld()->Virt())
        Obj = CtrlTree->Fld()->FKObj();
    if (TEditBtn* e = EditBtn())
        e->OnButton = [this] { Pick(); };
}

Variant TWinCtrlTreeObj::GetValue() const
{
    if (CtrlTree->CtrlTreeType() != ctEditObj)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObj.GetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    // The value is the key kept in FKey, not the shown text.
    return FKey;
}

void TWinCtrlTreeObj::WriteValue(const Variant& AValue)
{
    if (CtrlTree->CtrlTreeType() != ctEditObj)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObj.SetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    // The shown text is looked up by key; a Null or empty key shows nothing.
    const QString text = AValue.IsNullOrEmpty() ? QString() : Obj->GetValueById(AValue.AsInteger());
    // An empty value becomes Null, and Null stays as it is.
    FKey = AValue.IsEmpty() ? Variant::Null() : AValue;
    TEditBtn* e = EditBtn();
    // An unchanged text would fire no textChanged, so the new key is passed on directly.
    if (e->text() == text)
        OnWinControlChange();
    else
        e->setText(text);
}

void TWinCtrlTreeObj::Pick()
{
    if (ReadOnly())
        return;
    // The picker opens on the field's object with PickerTblSId and this control's caption.
    TWinSelVal sel(nullptr, WinControl);
    sel.Init(Obj, PickerTblSId(), Caption());
    PreparePicker(&sel);
    // The picker starts on the current key, and only an accepted choice is written.
    sel.Value = FKey;
    if (sel.Execute())
        WriteValue(sel.Value);
}
