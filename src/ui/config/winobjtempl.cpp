/*
 * Implements the value template editor dialog. TObjTemplModel shows TemplFldList as a flat list,
 * one row per element. TWinObjTempl adds elements through the field picker and deletes the focused
 * one after a question, wrapping each change in a full model reset. The caller fills Obj and
 * TemplFldList before Execute and reads TemplFldList back after an accepted run.
 */
#include "ui/config/winobjtempl.h"

#include "ui/config/wintreeobj.h"
#include "ui/data/toolbar.h"
#include "ui/shell/msgdlg.h"

#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

QString ObjValueText(const TObjValue* AObjValue)
{
    QString s;
    for (TFld* f : AObjValue->Path)
        s += f->Capt() + QStringLiteral(">");
    // For example, the path Customer, City with the field Name gives "Customer>City>Name". With no
    // field, the text ends with ">".
    return AObjValue->Fld() ? s + AObjValue->Fld()->Capt() : s;
}

QVariant TObjTemplModel::data(const QModelIndex& AIndex, int ARole) const
{
    // Rows past the list's end return nothing.
    if (!AIndex.isValid() || AIndex.row() >= FList->Count() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    return ObjValueText((*FList)[AIndex.row()]);
}

TWinObjTempl::TWinObjTempl(QObject* AOwner, QWidget* AParentPosition, const QString& ACaption)
    : FParentPosition(AParentPosition), FModel(std::make_unique<TObjTemplModel>(&TemplFldList))
{
    Q_UNUSED(AOwner);
    Form = new TDialogForm(AParentPosition ? AParentPosition->window() : nullptr);
    Form->setWindowTitle(ACaption);
    Form->resize(300, 300);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(Form);
    WinToolBar->AddBtn(btAdd, QStringLiteral("Добавить"), [this] { AddClick(); });
    WinToolBar->AddBtn(btAdd, QStringLiteral("Удалить"), [this] { DelClick(); });
    vt = new QTreeView(Form);
    vt->setHeaderHidden(true);
    vt->setRootIsDecorated(false);
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setModel(FModel.get());
    box->addWidget(vt, 1);
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    // With no handlers, OK and Cancel only close the dialog.
    WinBotBtns->AddOkCancel(nullptr, nullptr);
}

TWinObjTempl::~TWinObjTempl()
{
    WinBotBtns.reset();
    WinToolBar.reset();
    delete Form;
}

bool TWinObjTempl::Execute()
{
    // The reset makes the view pick up the list the caller filled.
    FModel->Reset([] {});
    PlaceFormAtControl(FParentPosition, Form);
    return Form->exec() == QDialog::Accepted;
}

TObjValue* TWinObjTempl::FocusedObjValue() const
{
    const QModelIndexList sel = vt->selectionModel()->selectedIndexes();
    // A row number is the element's position in the list.
    return sel.isEmpty() ? nullptr : TemplFldList[sel.first().row()];
}

void TWinObjTempl::AddClick()
{
    TWinSelFld sel(nullptr, vt);
    sel.Init(Obj);
    if (!sel.Execute())
        return;
    auto v = std::make_unique<TObjValue>();
    v->SetFld(sel.Fld);
    v->SetObj(Obj);
    v->SetHasPath(!sel.Path.IsEmpty());
    v->Path.Assign(sel.Path);
    // The new element's row is its old count, and it is selected after the reset.
    const int row = TemplFldList.Count();
    FModel->Reset([&] { TemplFldList.Add(std::move(v)); });
    vt->setCurrentIndex(FModel->index(row));
}

void TWinObjTempl::DelClick()
{
    TObjValue* v = FocusedObjValue();
    if (!v)
        return;
    if (!AskYesNo(QStringLiteral("Удалить поле?"), vt))
        return;
    // The focused element is removed under a full reset rather than a row removal.
    FModel->Reset([&] { TemplFldList.Remove(v); });
}
