#include "ui/card/winctrltree.h"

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

namespace {

bool IsNumKind(TCtrlType AType)
{
    return AType == ctEditNum182 || AType == ctEditNum183 || AType == ctEditNum184;
}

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
        const QString sep = QLocale().decimalPoint();
        if ((ke->text() == QLatin1String(",") || ke->text() == QLatin1String(".")) && ke->text() != sep) {
            QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), sep);
            QApplication::sendEvent(AObj, &replaced);
            return true;
        }
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------- TEditBtn

TEditBtn::TEditBtn(QWidget* AParent) : QLineEdit(AParent)
{
    Button = addAction(ImageListIcon(4), QLineEdit::TrailingPosition);
    connect(Button, &QAction::triggered, this, [this] {
        if (OnButton)
            Guarded(OnButton, this);
    });
}

void TEditBtn::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_F2 && AEvent->modifiers() == Qt::NoModifier) {
        if (Button->isVisible() && OnButton)
            Guarded(OnButton, this);
        return;
    }
    QLineEdit::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------- TDateEditBox

TDateEditBox::TDateEditBox(QWidget* AParent)
    : QWidget(AParent), Tick(new QCheckBox(this)), Edit(new QDateEdit(this))
{
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(Tick);
    box->addWidget(Edit, 1);
    Edit->setCalendarPopup(true);
    Edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    Edit->setDate(QDate::currentDate());
    setFocusProxy(Edit);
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
    return Tick->isChecked() ? Variant(Edit->date()) : Variant::Null();
}

void TDateEditBox::SetValue(const Variant& AValue)
{
    if (AValue.IsNullOrEmpty()) {
        Tick->setChecked(false);
        return;
    }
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

TWinCtrlTree::~TWinCtrlTree() = default;

QString TWinCtrlTree::KindCapt() const
{
    return DB->CtrlTreeTypeToCapt(CtrlTree->CtrlTreeType());
}

void TWinCtrlTree::CreateControl(QWidget* AParent)
{
    const TCtrlType kind = CtrlTree->CtrlTreeType();
    auto place = [&](QWidget* AWidget) {
        AWidget->move(CtrlTree->CLeft(), CtrlTree->CTop());
        AWidget->resize(CtrlTree->CWidth(), std::max(AWidget->sizeHint().height(), 21));
    };
    switch (kind) {
    case ctRoot:
        WinControl = AParent;
        return;
    case ctPageControl: {
        auto* pc = new QTabWidget(AParent);
        pc->setGeometry(CtrlTree->CLeft(), CtrlTree->CTop(), CtrlTree->CWidth(), CtrlTree->CHeight());
        WinControl = pc;
        break;
    }
    case ctTabSheet: {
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
        auto* e = new QLineEdit(AParent);
        place(e);
        if (IsNumKind(kind)) {
            e->installEventFilter(new TNumKeyFilter(e));
            e->setAlignment(Qt::AlignRight);
        }
        QObject::connect(e, &QLineEdit::textChanged, e, [this, e] { Guarded([this] { OnWinControlChange(); }, e); });
        WinControl = e;
        break;
    }
    case ctEditObj:
    case ctFormula:
    case ctObjTempl: {
        auto* e = new TEditBtn(AParent);
        place(e);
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
        c->setTristate(true);
        c->setCheckState(Qt::PartiallyChecked);
        WinControl = c;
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
        RaisePosFmt(QStringLiteral("TWinCtrlTree.Create: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    }
    if (WinControl)
        WinControl->show();
    if (CtrlTree->HasLabel()) {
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
    if (!CtrlTree->Fld())
        CtrlTree->SetCapt(AValue);
    switch (CtrlTree->CtrlTreeType()) {
    case ctTabSheet:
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
        return Variant::Null();
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        return DB->StrToVarByFldType(qobject_cast<QLineEdit*>(WinControl.data())->text(), FldTypeOfKind(kind));
    case ctDateEdit:
        return qobject_cast<TDateEditBox*>(WinControl.data())->Value();
    case ctCheckBx: {
        const Qt::CheckState s = qobject_cast<QCheckBox*>(WinControl.data())->checkState();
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
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        qobject_cast<QLineEdit*>(WinControl.data())->setText(DB->VarToStrByFldType(AValue, FldTypeOfKind(kind)));
        return;
    case ctDateEdit:
        qobject_cast<TDateEditBox*>(WinControl.data())->SetValue(AValue);
        return;
    case ctCheckBx: {
        auto* c = qobject_cast<QCheckBox*>(WinControl.data());
        if (AValue.IsNullOrEmpty()) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setTristate(FAllowGrayed);
            c->setCheckState(AValue.AsBoolean() ? Qt::Checked : Qt::Unchecked);
        }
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
        auto* e = qobject_cast<QLineEdit*>(WinControl.data());
        e->setReadOnly(AValue);
        SetGrey(e, AValue);
        if (auto* b = EditBtn())
            b->Button->setVisible(!AValue);
        break;
    }
    case ctEditObj:
    case ctFormula: {
        TEditBtn* e = EditBtn();
        SetGrey(e, AValue);
        e->Button->setVisible(!AValue);
        break;
    }
    case ctDateEdit:
    case ctCheckBx:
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
    FReadOnly = AValue;
}

bool TWinCtrlTree::Modified() const
{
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
    if (!AtrItem) {
        FModified = true;
        return;
    }
    if (AtrItem->ChangeType != TChangeType::ctNone)
        return;
    AtrItem->ChangeType = TChangeType::ctWinCtrlTree;
    try {
        AtrItem->SetValue(GetValue());
    } catch (...) {
        AtrItem->ChangeType = TChangeType::ctNone;
        throw;
    }
    AtrItem->ChangeType = TChangeType::ctNone;
    if (OnChange)
        OnChange();
}

void TWinCtrlTree::AtrItemChange(TAtrItem* AAtrItem)
{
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
    if (CtrlTree->Fld() && !CtrlTree->Fld()->Virt())
        Obj = CtrlTree->Fld()->FKObj();
    if (TEditBtn* e = EditBtn())
        e->OnButton = [this] { Pick(); };
}

Variant TWinCtrlTreeObj::GetValue() const
{
    if (CtrlTree->CtrlTreeType() != ctEditObj)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObj.GetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    return FKey;
}

void TWinCtrlTreeObj::WriteValue(const Variant& AValue)
{
    if (CtrlTree->CtrlTreeType() != ctEditObj)
        RaisePosFmt(QStringLiteral("TWinCtrlTreeObj.SetValue: Неизвестный тип контрола \"%s\"."), {KindCapt()});
    const QString text = AValue.IsNullOrEmpty() ? QString() : Obj->GetValueById(AValue.AsInteger());
    FKey = AValue.IsEmpty() ? Variant::Null() : AValue;
    TEditBtn* e = EditBtn();
    if (e->text() == text)
        OnWinControlChange();
    else
        e->setText(text);
}

void TWinCtrlTreeObj::Pick()
{
    if (ReadOnly())
        return;
    TWinSelVal sel(nullptr, WinControl);
    sel.Init(Obj, PickerTblSId(), Caption());
    PreparePicker(&sel);
    sel.Value = FKey;
    if (sel.Execute())
        WriteValue(sel.Value);
}
