/*
 * Implements the formula editor dialog. TFormulaModel shows a TFormula's node tree to a QTreeView,
 * using each node as its index's internal pointer and finding parents by searching down from the
 * root. TWinFormula rebuilds its context menu for the focused node on each request and adds or
 * removes nodes through the model's Insert and Delete, so the view stays in step. On OK it checks
 * the tree's shape and numbers the nodes as a nested set. The model only points at the Formula the
 * editor owns, and reads expansion from the view because a node's text depends on it.
 */
#include "ui/config/winformula.h"

#include "ui/card/wincard.h"
#include "ui/config/wintreeobj.h"
#include "ui/data/toolbar.h"
#include "ui/data/windata.h"
#include "ui/shell/msgdlg.h"

#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

bool IsArith(TFormulaFunc AFunc)
{
    // These four functions take any number of operands here; Check later demands at least two.
    return AFunc == ffAdd || AFunc == ffDed || AFunc == ffMul || AFunc == ffDiv;
}

// Whether the editor lets a node get one more operand; none stands for an empty tree.
bool CanAddTo(const TFormula& AFormula, const TFormulaTree* ANode)
{
    // With nothing focused, only an empty formula accepts a node, which becomes the root. An
    // ffRate node with one child can take another; with two it cannot. Functions other than
    // arithmetic and ffRate take none.
    if (!ANode)
        return !AFormula.FormulaTreeRoot;
    const TFormulaFunc f = ANode->Func();
    return IsArith(f) || (f == ffRate && ANode->FormulaTreeList.Count() < 2);
}

TFormulaTree* FindParent(TFormulaTree* ATree, const TFormulaTree* ANode)
{
    // This is a depth-first search, and ATree itself is never matched. It returns none when ANode
    // is not below ATree.
    for (TFormulaTree* c : ATree->FormulaTreeList) {
        if (c == ANode)
            return ATree;
        if (TFormulaTree* p = FindParent(c, ANode))
            return p;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- TFormulaModel

QModelIndex TFormulaModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    // There is a single column. The root is the only top-level row, at row 0.
    if (AColumn != 0 || ARow < 0)
        return {};
    if (!AParent.isValid())
        return FFormula->FormulaTreeRoot && ARow == 0 ? createIndex(0, 0, FFormula->FormulaTreeRoot.get()) : QModelIndex();
    TFormulaTree* p = NodeOf(AParent);
    // A row past the child count gives an invalid index.
    return ARow < p->FormulaTreeList.Count() ? createIndex(ARow, 0, p->FormulaTreeList[ARow]) : QModelIndex();
}

QModelIndex TFormulaModel::parent(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return {};
    // The parent is found by a search from the root; the root has no parent, so its parent index
    // is invalid.
    return IndexOf(ParentOf(NodeOf(AIndex)));
}

int TFormulaModel::rowCount(const QModelIndex& AParent) const
{
    if (!AParent.isValid())
        return FFormula->FormulaTreeRoot ? 1 : 0;
    return NodeOf(AParent)->FormulaTreeList.Count();
}

QVariant TFormulaModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    // An expanded node gets its short text, and a collapsed one, or any node when no view is set,
    // gets its full text.
    const bool expanded = View && View->isExpanded(AIndex);
    try {
        return NodeOf(AIndex)->Text(!expanded);
    } catch (const std::exception& e) {
        // a node the text cannot be made of shows why
        return ExceptionMessage(e);
    }
}

QModelIndex TFormulaModel::IndexOf(const TFormulaTree* ANode) const
{
    if (!ANode)
        return {};
    // The root is always row 0. Any other node's row is its position in its parent's list. A node
    // not in the tree gets an invalid index.
    if (ANode == FFormula->FormulaTreeRoot.get())
        return createIndex(0, 0, const_cast<TFormulaTree*>(ANode));
    TFormulaTree* p = ParentOf(ANode);
    return p ? createIndex(p->FormulaTreeList.IndexOf(ANode), 0, const_cast<TFormulaTree*>(ANode)) : QModelIndex();
}

TFormulaTree* TFormulaModel::ParentOf(const TFormulaTree* ANode) const
{
    TFormulaTree* root = FFormula->FormulaTreeRoot.get();
    return root && ANode != root ? FindParent(root, ANode) : nullptr;
}

void TFormulaModel::Insert(TFormulaTree* AParent, const std::function<void()>& AWork)
{
    // The row is read before AWork appends. For example, a parent with two children gets the new
    // row 2, and the root goes in at row 0 under the invalid index.
    const int row = AParent ? AParent->FormulaTreeList.Count() : 0;
    beginInsertRows(IndexOf(AParent), row, row);
    AWork();
    endInsertRows();
}

void TFormulaModel::Delete(TFormulaTree* ANode, const std::function<void()>& AWork)
{
    // The index is taken before AWork removes the node, since afterwards IndexOf could no longer
    // find it.
    const QModelIndex i = IndexOf(ANode);
    beginRemoveRows(i.parent(), i.row(), i.row());
    AWork();
    endRemoveRows();
}

// ---------------------------------------------------------------- TWinFormula

TWinFormula::TWinFormula(QObject* AOwner, QWidget* AParentPosition, const QString& ACaption)
    : Formula(std::make_unique<TFormula>()), FParentPosition(AParentPosition)
{
    Q_UNUSED(AOwner);
    FModel = std::make_unique<TFormulaModel>(Formula.get());
    // The dialog is parented to the window of the position control, or to nothing.
    Form = new TDialogForm(AParentPosition ? AParentPosition->window() : nullptr);
    Form->setWindowTitle(ACaption);
    Form->resize(300, 300);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    Panel = new QWidget(Form);
    auto* panelBox = new QVBoxLayout(Panel);
    panelBox->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Panel, 1);
    vt = new QTreeView(Panel);
    vt->setHeaderHidden(true);
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setModel(FModel.get());
    vt->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model reads expansion states through this pointer.
    FModel->View = vt;
    panelBox->addWidget(vt);
    PM = new QMenu(vt);
    // Expanding or collapsing changes a node's text without any data change from the model, so the
    // viewport is repainted by hand.
    auto repaint = [this] { vt->viewport()->update(); };
    QObject::connect(vt, &QTreeView::expanded, vt, repaint);
    QObject::connect(vt, &QTreeView::collapsed, vt, repaint);
    QObject::connect(vt, &QWidget::customContextMenuRequested, vt, [this](const QPoint& APos) {
        Guarded([&] {
            // The menu is rebuilt on each request so its items match the node focused at that
            // moment.
            RebuildPM();
            if (!PM->isEmpty())
                PM->popup(vt->viewport()->mapToGlobal(APos));
        });
    });
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    WinBotBtns->AddOkCancel([this] { OkClick(); }, [this] { CancelClick(); });
}

TWinFormula::~TWinFormula()
{
    // The buttons were made on the form and are freed before it.
    WinBotBtns.reset();
    delete Form;   // the view goes before the model and the formula it shows
    FModel.reset();
}

bool TWinFormula::Execute()
{
    // The empty reset makes the view re-read a Formula that the caller may have filled before
    // Execute. Expanding all then gives every node its short text.
    FModel->Reset([] {});
    vt->expandAll();
    PlaceFormAtControl(FParentPosition, Form);
    return Form->exec() == QDialog::Accepted;
}

TFormulaTree* TWinFormula::FocusedFormulaTree() const
{
    const QModelIndexList sel = vt->selectionModel()->selectedIndexes();
    // With single selection this is the one highlighted node, or none.
    return sel.isEmpty() ? nullptr : TFormulaModel::NodeOf(sel.first());
}

void TWinFormula::RebuildPM()
{
    // the submenus are the menu's children: clear() alone would keep them
    for (QAction* a : PM->actions())
        delete a->menu();
    PM->clear();
    TFormulaTree* node = FocusedFormulaTree();
    // The Add submenu appears only where CanAddTo allows an operand. Its captions are the FRMLTREE
    // field captions followed by "...".
    if (CanAddTo(*Formula, node)) {
        TObj* tree = DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE"));
        auto capt = [tree](const char* AField) {
            return tree->GetFldByField(QString::fromLatin1(AField))->Capt() + QStringLiteral("...");
        };
        QMenu* add = PM->addMenu(QStringLiteral("Добавить"));
        QObject::connect(add->addAction(capt("FRMLFUNC_ID")), &QAction::triggered, vt, [this] { Guarded([&] { AddFunc(); }); });
        QObject::connect(add->addAction(capt("FLD_ID_VALUE")), &QAction::triggered, vt, [this] { Guarded([&] { AddFldValue(); }); });
        QObject::connect(add->addAction(capt("FRMLTREE_VALUE")), &QAction::triggered, vt, [this] { Guarded([&] { AddConst(); }); });
    }
    // Delete is offered only for a focused node.
    if (node)
        QObject::connect(PM->addAction(QStringLiteral("Удалить")), &QAction::triggered, vt, [this] { Guarded([&] { Del(); }); });
}

void TWinFormula::AddNode(std::unique_ptr<TFormulaTree> ANode)
{
    TFormulaTree* parent = FocusedFormulaTree();
    // The focused node is checked again here, so adding to a node that cannot take an operand
    // raises.
    if (!CanAddTo(*Formula, parent))
        RaisePos(QStringLiteral("TWinFormula.AddNode: К этому узлу формулы нельзя добавить параметр."), vt);
    FModel->Insert(parent, [&] {
        if (parent)
            parent->FormulaTreeList.Add(std::move(ANode));
        else
            Formula->FormulaTreeRoot = std::move(ANode);
    });
    // A first child expands its parent, so the parent shows its short text and the new node is
    // visible.
    if (parent && parent->FormulaTreeList.Count() == 1)
        vt->expand(FModel->IndexOf(parent));
    // A parent's text depends on its children, which the row insert does not report as a data
    // change.
    vt->viewport()->update();
    Modified = true;
}

void TWinFormula::AddFunc()
{
    TObj* funcObj = DB->ObjList->GetObjByTable(QStringLiteral("FRMLFUNC"));
    TWinSelVal sel(nullptr, vt);
    sel.Init(funcObj, QString(), QString());
    // A cancelled or empty selection adds nothing.
    if (!sel.Execute() || sel.Value.IsNullOrEmpty())
        return;
    auto node = std::make_unique<TFormulaTree>();
    node->SetFunc(DB->CodeToFormulaFunc(sel.Value));
    AddNode(std::move(node));
}

void TWinFormula::AddFldValue()
{
    TWinSelFld sel(nullptr, vt);
    sel.Init(Obj);
    if (!sel.Execute())
        return;
    auto node = std::make_unique<TFormulaTree>();
    node->SetFldValue(sel.Fld);
    node->Path.Assign(sel.Path);
    // HasPath is set only when the picker returned references leading to the field.
    node->SetHasPath(!sel.Path.IsEmpty());
    AddNode(std::move(node));
}

void TWinFormula::AddConst()
{
    // NoPost keeps the card from storing anything; only the entered FRMLTREE_VALUE is taken after
    // it is accepted.
    TWinCard card(nullptr, vt, DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE")), nullptr);
    card.NoPost = true;
    card.InitBySId(QStringLiteral("Value"));
    card.InitDefaultValues(nullptr, Variant::Null());
    if (card.ShowModalCard() != QDialog::Accepted)
        return;
    auto node = std::make_unique<TFormulaTree>();
    node->SetValue(card.WinAtr->Atr->GetByField(QStringLiteral("FRMLTREE_VALUE"))->Value());
    AddNode(std::move(node));
}

void TWinFormula::Del()
{
    TFormulaTree* node = FocusedFormulaTree();
    if (!node)
        return;
    // The parent is found before the removal. Deleting the root clears the whole formula, and a
    // node's subtree goes with it.
    TFormulaTree* parent = FModel->ParentOf(node);
    FModel->Delete(node, [&] {
        if (parent)
            parent->FormulaTreeList.Remove(node);
        else
            Formula->Clear();
    });
    vt->viewport()->update();
    Modified = true;
}

void TWinFormula::Refuse(TFormulaTree* ANode, const QString& AFmt, const QString& AArg)
{
    // The offending node is shown, selected and focused before the raise; this never returns.
    const QModelIndex i = FModel->IndexOf(ANode);
    vt->scrollTo(i);
    vt->setCurrentIndex(i);
    vt->setFocus();
    RaisePosFmt(AFmt, {AArg}, Form);
}

void TWinFormula::Check(TFormulaTree* ANode, bool AIsRoot)
{
    const TFormulaFunc f = ANode->Func();
    if (f == ffNone) {
        // A leaf is only refused when its field is a summing field.
        if (ANode->FldValue() && ANode->FldValue()->AgrObjLink())
            Refuse(ANode, QStringLiteral("Поле \"%s\" нельзя использовать в формуле - оно суммирующее."),
                   ANode->FldValue()->Capt());
        return;
    }
    const int n = ANode->FormulaTreeList.Count();
    // For example, ffAdd with one operand is refused, and so is ffRate with three. The children
    // are checked in order, so the first failing node in pre-order is the one shown.
    if (IsArith(f) && n < 2)
        Refuse(ANode, QStringLiteral("У функции \"%s\" должно быть 2 параметра или больше."), DB->FormulaFuncToCapt(f));
    if (f == ffRate && n != 2)
        Refuse(ANode, QStringLiteral("У функции \"%s\" должно быть 2 параметра."), DB->FormulaFuncToCapt(f));
    if (f == ffParId && !AIsRoot)
        Refuse(ANode, QStringLiteral("Функция \"%s\" может быть только корневым элементом дерева формулы."),
               DB->FormulaFuncToCapt(f));
    for (TFormulaTree* c : ANode->FormulaTreeList)
        Check(c, false);
}

void TWinFormula::Number(TFormulaTree* ANode, int& ACounter)
{
    // Lft is set on entry and Rgt after all descendants. For example, a root with two leaves gets
    // 1 and 6, and the leaves get 2,3 and 4,5.
    ANode->SetLft(++ACounter);
    for (TFormulaTree* c : ANode->FormulaTreeList)
        Number(c, ACounter);
    ANode->SetRgt(++ACounter);
}

void TWinFormula::OkClick()
{
    TFormulaTree* root = Formula->FormulaTreeRoot.get();
    // An empty formula passes without checks. A Check failure raises before numbering, so Lft and
    // Rgt are only written on a tree that passed.
    if (!root)
        return;
    Check(root, true);
    int counter = 0;
    Number(root, counter);
}

void TWinFormula::CancelClick()
{
    // The question is asked only when the tree changed since construction; declining calls Abort.
    if (Modified && !AskYesNo(QStringLiteral("Отменить изменения?"), Form))
        Abort();
}
