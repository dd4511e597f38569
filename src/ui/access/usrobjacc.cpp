/*
 * Implements the access editor's panes: a list of the non-meta catalogue objects, and a tree that
 * edits one user's UOA record for the chosen object together with its per-group and per-user UGA
 * and UUA rows. SetUsrId and SetObj each save the pending edits, reset the nodes and then load the
 * new pair. Marks are shown only while both a user and an object are chosen. Clicks reach
 * vtChecked through the model's setData, or MenuChosen through the drop-down menus, and each edit
 * flags its node Modified. Save writes every flagged node in one transaction and puts the
 * in-memory ids back if it fails. TAccMarkStyle draws each mark from the kind the model reports
 * under CheckTypeRole.
 */
#include "ui/access/usrobjacc.h"

#include "catalog/obj.h"
#include "core/admin.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "core/ibsql.h"
#include "record/atr.h"
#include "ui/shell/msgdlg.h"

#include <QActionGroup>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Draws the marks of the editor's tree: radio buttons for levels, a drop-down
// arrow for the group and user nodes whose level is chosen from a menu.
class TAccMarkStyle : public QProxyStyle {
public:
    // Only item-view check indicators are redrawn, and their kind is read through CheckTypeRole.
    // Check boxes, and every other primitive, fall through to the base style at the end.
    void drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                       const QWidget* AWidget) const override
    {
        if (AElement == PE_IndicatorItemViewItemCheck)
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(AOption)) {
                const auto kind = TCheckType(item->index.data(TUsrObjAccModel::CheckTypeRole).toInt());
                if (kind == TCheckType::RadioButton) {
                    QStyleOptionButton radio;
                    // Only the base QStyleOption part (rect, state, palette) is copied into the
                    // button option.
                    radio.QStyleOption::operator=(*AOption);
                    // The view's check bits are replaced, so the radio reads on only when
                    // checkState is Qt::Checked.
                    radio.state &= ~(State_On | State_Off | State_NoChange);
                    radio.state |= item->checkState == Qt::Checked ? State_On : State_Off;
                    QProxyStyle::drawPrimitive(PE_IndicatorRadioButton, &radio, APainter, AWidget);
                    return;
                }
                if (kind == TCheckType::Button) {
                    QStyleOptionButton button;
                    button.QStyleOption::operator=(*AOption);
                    // The model reports buttons as Unchecked, so the tool panel is always drawn
                    // raised. The arrow is inset 3 px on each side; for example, a 16x16 rect
                    // gives a 10x10 arrow.
                    button.state &= ~(State_On | State_Off | State_NoChange | State_Sunken);
                    button.state |= State_Raised;
                    QProxyStyle::drawPrimitive(PE_PanelButtonTool, &button, APainter, AWidget);
                    QStyleOption arrow(*AOption);
                    arrow.rect = AOption->rect.adjusted(3, 3, -3, -3);
                    QProxyStyle::drawPrimitive(PE_IndicatorArrowDown, &arrow, APainter, AWidget);
                    return;
                }
            }
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
    }
};

// Returns a margin-less panel whose one child is the view made by ACreate, and hands that view
// back through AView. Deleting the panel deletes the view with it.
QWidget* NewPanel(QWidget* AParent, QWidget*& AView, QWidget* (*ACreate)(QWidget*))
{
    auto* panel = new QWidget(AParent);
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 0, 0, 0);
    AView = ACreate(panel);
    box->addWidget(AView);
    return panel;
}

} // namespace

// ---------------------------------------------------------------- TWinObjAcc

QVariant TObjListModel::data(const QModelIndex& AIndex, int ARole) const
{
    // Only display and tooltip roles show the caption. The row is within Objs because indexes come
    // from this model's own rowCount.
    if (!AIndex.isValid() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    return Objs[size_t(AIndex.row())]->Capt();
}

TWinObjAcc::TWinObjAcc(QWidget* AParent) : FModel(std::make_unique<TObjListModel>())
{
    QWidget* view = nullptr;
    Panel = NewPanel(AParent, view, [](QWidget* AP) -> QWidget* { return new QListView(AP); });
    vt = static_cast<QListView*>(view);
    vt->setModel(FModel.get());
    // With vt as the context object, the connection ends when the view is destroyed. Errors raised
    // by the handler or by OnChange go to Guarded.
    QObject::connect(vt->selectionModel(), &QItemSelectionModel::currentChanged, vt, [this](const QModelIndex& ACurrent) {
        Guarded([&] {
            FObj = ACurrent.isValid() ? FModel->Objs[size_t(ACurrent.row())] : nullptr;
            if (OnChange)
                OnChange(this);
        });
    });
}

TWinObjAcc::~TWinObjAcc()
{
    delete Panel.data();
}

void TWinObjAcc::Init()
{
    FModel->Reset([&] {
        FModel->Objs.clear();
        // Meta objects are skipped. The rows keep DB->ObjList's order.
        for (TObj* o : *DB->ObjList)
            if (!o->Meta())
                FModel->Objs.push_back(o);
    });
}

// Linear search. An object that is not listed, such as a meta object, gives an invalid index.
QModelIndex TWinObjAcc::IndexOf(const TObj* AObj) const
{
    for (size_t i = 0; i < FModel->Objs.size(); ++i)
        if (FModel->Objs[i] == AObj)
            return FModel->index(int(i));
    return {};
}

// ---------------------------------------------------------------- TUsrObjAccModel

int TNodeClass::Row() const
{
    // The root reports row 0. The result is -1 only if the node is missing from its parent's
    // children.
    if (!Parent)
        return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i)
        if (Parent->Children[i].get() == this)
            return int(i);
    return -1;
}

QModelIndex TUsrObjAccModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    // An invalid parent stands for the owner's invisible Root, so the top-level rows are Root's
    // children.
    const TNodeClass* p = AParent.isValid() ? NodeOf(AParent) : &FOwner->Root;
    if (AColumn != 0 || ARow < 0 || ARow >= int(p->Children.size()))
        return {};
    return createIndex(ARow, 0, p->Children[size_t(ARow)].get());
}

QModelIndex TUsrObjAccModel::parent(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return {};
    // IndexOf maps Root to an invalid index, so top-level nodes report no parent.
    return IndexOf(NodeOf(AIndex)->Parent);
}

int TUsrObjAccModel::rowCount(const QModelIndex& AParent) const
{
    const TNodeClass* p = AParent.isValid() ? NodeOf(AParent) : &FOwner->Root;
    return int(p->Children.size());
}

QModelIndex TUsrObjAccModel::IndexOf(TNodeClass* ANode) const
{
    if (!ANode || ANode == &FOwner->Root)
        return {};
    return createIndex(ANode->Row(), 0, ANode);
}

QVariant TUsrObjAccModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    const TNodeClass* n = NodeOf(AIndex);
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Field nodes show their field caption. Group and user nodes add ": level" only when they
        // hold a level of their own; for example, a user set to aEdit reads "caption: name of
        // aEdit". Radio nodes show just the level name.
        if (n->ObjFld)
            return n->Capt;
        if (n->NodeType == ntGrpUsr) {
            if (n->Acc == aNoAcc || n->Acc == aAsGroup)
                return n->GrpUsrNode->Capt;
            return Format(QStringLiteral("%s: %s"), {n->GrpUsrNode->Capt, DB->AccToName(n->Acc)});
        }
        return DB->AccToName(n->Acc);
    case Qt::CheckStateRole:
        if (!FOwner->ShowsMark(n))
            return {};
        switch (n->CheckType) {
        case TCheckType::CheckBox:
            return n->ObjFld->Value.AsBoolean() ? Qt::Checked : Qt::Unchecked;
        case TCheckType::RadioButton:
            // A radio is checked when its parent field's code maps to its level. For example,
            // NOOWNACC_ID holding the code of aEdit checks NoOwnEditNode only.
            return DB->CodeToAcc(n->Parent->ObjFld->Value) == n->Acc ? Qt::Checked : Qt::Unchecked;
        case TCheckType::Button:
            // Buttons stay Unchecked, so every click on one sends Checked to setData and opens the
            // menu again.
            return Qt::Unchecked;
        case TCheckType::None:
            return {};
        }
        return {};
    case CheckTypeRole:
        return int(n->CheckType);
    default:
        return {};
    }
}

Qt::ItemFlags TUsrObjAccModel::flags(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // Items are always selectable, enabled unless NotApplicable, and checkable only while they
    // show a mark.
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    // what the object has no use for is greyed, so that a caption without a mark reads as not applicable
    if (!FOwner->NotApplicable(NodeOf(AIndex)))
        f |= Qt::ItemIsEnabled;
    if (FOwner->ShowsMark(NodeOf(AIndex)))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TUsrObjAccModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
    // done is set only when vtChecked returns normally, so a failed edit reports false to the
    // view.
    if (!AIndex.isValid() || ARole != Qt::CheckStateRole || !FOwner->ShowsMark(NodeOf(AIndex)))
        return false;
    bool done = false;
    Guarded([&] {
        FOwner->vtChecked(NodeOf(AIndex), Qt::CheckState(AValue.toInt()) == Qt::Checked);
        done = true;
    });
    return done;
}

// Each call signals the range of ANode's children, not ANode itself, then recurses. Refresh(&Root)
// therefore re-reads the whole tree.
void TUsrObjAccModel::Refresh(TNodeClass* ANode)
{
    if (!ANode->Children.empty())
        Q_EMIT dataChanged(IndexOf(ANode->Children.front().get()), IndexOf(ANode->Children.back().get()));
    for (auto& c : ANode->Children)
        Refresh(c.get());
}

// ---------------------------------------------------------------- TWinUsrObjAcc

TWinUsrObjAcc::TWinUsrObjAcc(QWidget* AParent)
    : IBSQLS(DB->CreateIBSQLS()), IBSQLC(DB->CreateIBSQLC()), UOA(std::make_unique<TUOA>()),
      FModel(std::make_unique<TUsrObjAccModel>(this))
{
    QWidget* view = nullptr;
    Panel = NewPanel(AParent, view, [](QWidget* AP) -> QWidget* { return new QTreeView(AP); });
    vt = static_cast<QTreeView*>(view);
    auto* style = new TAccMarkStyle;
    style->setParent(Panel);   // outlives the view that draws with it
    vt->setStyle(style);
    vt->setHeaderHidden(true);
    vt->setModel(FModel.get());
    pmGrp = CreateMenu({aNoAcc, aReadTable, aReadCard, aEdit, aFull});
    pmUsr = CreateMenu({aAsGroup, aReadTable, aReadCard, aEdit, aFull});
    UOA->InitData();
}

TWinUsrObjAcc::~TWinUsrObjAcc()
{
    delete Panel.data();
}

QMenu* TWinUsrObjAcc::CreateMenu(const std::vector<TAcc>& ALevels)
{
    auto* menu = new QMenu(vt);
    // one level at a time: the items read as a choice
    auto* group = new QActionGroup(menu);
    for (TAcc acc : ALevels) {
        QAction* a = menu->addAction(DB->AccToName(acc));
        const Variant code = DB->AccToCode(acc);
        a->setData(code.AsInteger());
        a->setCheckable(true);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, vt, [this, code] { Guarded([&] { MenuChosen(code); }); });
    }
    return menu;
}

void TWinUsrObjAcc::Init(TGrpUsrNode* ARootGrpUsrNode)
{
    // The tree is built once; later calls return here.
    if (!Root.Children.empty())
        return;
    // Captions come from the UOA catalogue object's fields, while the values are bound to the
    // editor's UOA record fields through FldByField.
    TObj* uoaObj = DB->ObjList->GetObjByTable(QStringLiteral("UOA"));
    auto add = [](TNodeClass* AParent, TCheckType AType, TAcc AAcc) {
        auto n = std::make_unique<TNodeClass>();
        n->CheckType = AType;
        n->Acc = AAcc;
        n->Parent = AParent;
        AParent->Children.push_back(std::move(n));
        return AParent->Children.back().get();
    };
    auto field = [&](TCheckType AType, const char* AField) {
        TNodeClass* n = add(&Root, AType, aNone);
        const QString f = QString::fromLatin1(AField);
        n->ObjFld = &UOA->FldByField(f);
        n->Capt = uoaObj->GetFldByField(f)->Capt();
        return n;
    };
    // Building inside Reset keeps attached views consistent. The order of the calls below is the
    // row order.
    FModel->Reset([&] {
        AddNode = field(TCheckType::CheckBox, "UOA_ADD");
        NoOwnNode = field(TCheckType::None, "NOOWNACC_ID");
        NoOwnNoAccNode = add(NoOwnNode, TCheckType::RadioButton, aNoAcc);
        NoOwnReadTableNode = add(NoOwnNode, TCheckType::RadioButton, aReadTable);
        NoOwnReadCardNode = add(NoOwnNode, TCheckType::RadioButton, aReadCard);
        NoOwnEditNode = add(NoOwnNode, TCheckType::RadioButton, aEdit);
        NoOwnFullNode = add(NoOwnNode, TCheckType::RadioButton, aFull);
        OwnNode = field(TCheckType::None, "OWNACC_ID");
        OwnNoAccNode = add(OwnNode, TCheckType::RadioButton, aNoAcc);
        OwnReadTableNode = add(OwnNode, TCheckType::RadioButton, aReadTable);
        OwnReadCardNode = add(OwnNode, TCheckType::RadioButton, aReadCard);
        OwnEditNode = add(OwnNode, TCheckType::RadioButton, aEdit);
        OwnFullNode = add(OwnNode, TCheckType::RadioButton, aFull);
        OwnDetailNode = add(OwnNode, TCheckType::RadioButton, aDetail);
        std::function<void(TNodeClass*, TGrpUsrNode*)> mirror = [&](TNodeClass* AParent, TGrpUsrNode* AGrpUsr) {
            // Groups start at aNoAcc and users at aAsGroup; Reset restores the same defaults.
            TNodeClass* n = add(AParent, TCheckType::Button, AGrpUsr->NodeType == guntGrp ? aNoAcc : aAsGroup);
            n->NodeType = ntGrpUsr;
            n->GrpUsrNode = AGrpUsr;
            for (TGrpUsrNode* c : *AGrpUsr)
                mirror(n, c);
        };
        if (ARootGrpUsrNode) {
            mirror(OwnDetailNode, ARootGrpUsrNode);
            // The mirror of the root group is the detail node's first and only child.
            FRootGrpUsrNode = OwnDetailNode->Children.front().get();
        }
        TreeNode = field(TCheckType::CheckBox, "UOA_TREE");
    });
    // These indexes exist only after the model reset above has ended.
    vt->expand(IndexOf(NoOwnNode));
    vt->expand(IndexOf(OwnNode));
    // the owners' levels are what a detailed level is about: keep them in sight
    vt->expand(IndexOf(OwnDetailNode));
    if (FRootGrpUsrNode)
        vt->expand(IndexOf(FRootGrpUsrNode));
    // With no user or object chosen yet, this turns the marks off.
    ShowMarks();
}

// Preorder walk that visits every node except Root.
void TWinUsrObjAcc::ForEachNode(const std::function<void(TNodeClass*)>& AWork)
{
    std::function<void(TNodeClass*)> walk = [&](TNodeClass* ANode) {
        for (auto& c : ANode->Children) {
            AWork(c.get());
            walk(c.get());
        }
    };
    walk(&Root);
}

void TWinUsrObjAcc::ForEachGrpUsrNode(const std::function<void(TNodeClass*)>& AWork)
{
    ForEachNode([&](TNodeClass* ANode) {
        if (ANode->NodeType == ntGrpUsr)
            AWork(ANode);
    });
}

TNodeClass* TWinUsrObjAcc::NodeOfGrpUsr(const TGrpUsrNode* AGrpUsrNode) const
{
    TNodeClass* found = nullptr;
    // const_cast only to reuse the non-const walker; the search changes nothing.
    const_cast<TWinUsrObjAcc*>(this)->ForEachGrpUsrNode([&](TNodeClass* ANode) {
        if (!found && ANode->GrpUsrNode == AGrpUsrNode)
            found = ANode;
    });
    return found;
}

bool TWinUsrObjAcc::Modified() const
{
    bool m = false;
    const_cast<TWinUsrObjAcc*>(this)->ForEachNode([&](TNodeClass* ANode) { m = m || ANode->Modified; });
    return m;
}

void TWinUsrObjAcc::SetModified(bool AValue)
{
    ForEachNode([&](TNodeClass* ANode) { ANode->Modified = AValue; });
}

void TWinUsrObjAcc::SetCheckSupport(bool AValue)
{
    // Check states and flags depend on FCheckSupport, so the whole tree is re-read.
    FCheckSupport = AValue;
    FModel->Refresh(&Root);
}

bool TWinUsrObjAcc::ShowsMark(const TNodeClass* ANode) const
{
    // Nodes at or under OwnNode, the group and user buttons included, show marks only when the
    // object has an access field. The tree check box shows only when the object has a tree.
    if (!FCheckSupport || !FObj || ANode->CheckType == TCheckType::None)
        return false;
    if (ANode == TreeNode)
        return FObj->HasTree();
    for (const TNodeClass* p = ANode; p; p = p->Parent)
        if (p == OwnNode)
            return FObj->GetAccFld() != nullptr;
    return true;
}

bool TWinUsrObjAcc::NotApplicable(const TNodeClass* ANode) const
{
    // With no user or object, nothing is greyed. Only the tree node and the OwnNode subtree can be
    // greyed.
    if (!FCheckSupport || !FObj)
        return false;
    if (ANode == TreeNode)
        return !FObj->HasTree();
    for (const TNodeClass* p = ANode; p; p = p->Parent)
        if (p == OwnNode)
            return !FObj->GetAccFld();
    return false;
}

void TWinUsrObjAcc::SetUsrId(const Variant& AValue)
{
    // Save runs while the old pair is still set, so pending edits go to the old user. If it
    // throws, the steps after it do not run and the old pair stays.
    Save();
    Reset();
    FUsrId = AValue;
    Load();
}

void TWinUsrObjAcc::SetObj(TObj* AValue)
{
    Save();
    Reset();
    FObj = AValue;
    Load();
}

void TWinUsrObjAcc::Reset()
{
    // Group and user nodes lose their levels and row keys, so nothing from the previous pair
    // carries over.
    UOA->InitData();
    ForEachNode([&](TNodeClass* ANode) {
        ANode->Modified = false;
        if (ANode->NodeType == ntGrpUsr) {
            ANode->Acc = ANode->GrpUsrNode->NodeType == guntGrp ? aNoAcc : aAsGroup;
            ANode->RecId = Variant::Null();
        }
    });
}

void TWinUsrObjAcc::Load()
{
    // Loads only when both are set. A Null UOA id after loading means there is no record for the
    // pair, and no detail rows are read.
    if (!FUsrId.IsNull() && FObj) {
        UOA->Load(FUsrId.AsInteger(), FObj->Id());
        if (!UOA->Id().IsNull()) {
            struct TDetail {
                const char* Table;
                const char* Key;
                const char* Owner;
                TGrpUsrNodeType Type;
                const char* Missing;
            };
            const TDetail details[] = {
                {"UGA", "UGA_ID", "USRGRP_ID", guntGrp,
                 "TWinUsrObjAcc.Load: Уровень доступа для группы (запись UGA с кодом \"%d\") указывает на группу с кодом "
                 "\"%d\", которой нет в дереве пользователей и групп."},
                {"UUA", "UUA_ID", "USR_ID", guntUsr,
                 "TWinUsrObjAcc.Load: Уровень доступа для пользователя (запись UUA с кодом \"%d\") указывает на "
                 "пользователя с кодом \"%d\", которого нет в дереве пользователей и групп."},
            };
            for (const TDetail& d : details) {
                // The table name comes from the fixed list above; the UOA id is bound as a
                // parameter.
                IBSQLS->SetSQL(QStringLiteral("select * from %1 where UOA_ID = :UOA_ID").arg(QLatin1String(d.Table)));
                IBSQLS->ParamByName(QStringLiteral("UOA_ID")).SetValue(UOA->Id());
                TCursorGuard guard(IBSQLS.get());
                for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
                    const Variant owner = IBSQLS->FieldByName(QString::fromLatin1(d.Owner)).AsVariant();
                    const Variant key = IBSQLS->FieldByName(QString::fromLatin1(d.Key)).AsVariant();
                    TNodeClass* found = nullptr;
                    // The first mirrored node of the row's type with the same id takes the row.
                    ForEachGrpUsrNode([&](TNodeClass* ANode) {
                        if (!found && ANode->GrpUsrNode->NodeType == d.Type && ANode->GrpUsrNode->Id == owner)
                            found = ANode;
                    });
                    // A row whose owner has no node in the mirror goes to RaisePosFmt with the
                    // row's key and owner id.
                    if (!found)
                        RaisePosFmt(QString::fromUtf8(d.Missing), {key, owner});
                    // Modified stays false, so the loaded levels are not written back.
                    found->Acc = DB->CodeToAcc(IBSQLS->FieldByName(QStringLiteral("ACC_ID")).AsVariant());
                    found->RecId = key;
                }
            }
        }
    }
    ShowMarks();
}

void TWinUsrObjAcc::ShowMarks()
{
    // Marks are on only when both a user and an object are chosen.
    SetCheckSupport(!FUsrId.IsNull() && FObj);
    vt->viewport()->update();
}

void TWinUsrObjAcc::vtChecked(TNodeClass* ANode, bool AChecked)
{
    switch (ANode->CheckType) {
    case TCheckType::RadioButton:
        // a selected radio button is not cleared by a click on it
        if (!AChecked)
            return;
        // For example, choosing OwnEditNode writes AccToCode(aEdit) into the OWNACC_ID field.
        // Refreshing the parent's children repaints the sibling radios.
        ANode->Parent->ObjFld->Value = DB->AccToCode(ANode->Acc);
        ANode->Parent->Modified = true;
        FModel->Refresh(ANode->Parent);
        return;
    case TCheckType::Button: {
        // The level is applied later by MenuChosen, to the node remembered here.
        CheckedButtonNode = ANode;
        QMenu* menu = ANode->GrpUsrNode->NodeType == guntGrp ? pmGrp.data() : pmUsr.data();
        // the level in force is ticked
        const Variant current = DB->AccToCode(ANode->Acc);
        for (QAction* a : menu->actions())
            a->setChecked(Variant(a->data().toInt()) == current);
        const QRect r = vt->visualRect(IndexOf(ANode));
        // The menu opens under the clicked row's bottom-left corner.
        menu->popup(vt->viewport()->mapToGlobal(r.bottomLeft()));
        return;
    }
    case TCheckType::CheckBox:
        ANode->ObjFld->Value = Variant(AChecked);
        ANode->Modified = true;
        // A check box is a top-level node, so the refresh starts at Root.
        FModel->Refresh(&Root);
        return;
    case TCheckType::None:
        break;
    }
    RaisePos(QStringLiteral("TWinUsrObjAcc.vtChecked: Неизвестный check-элемент."));
}

void TWinUsrObjAcc::MenuChosen(const Variant& ACode)
{
    // A menu choice made before any button was clicked is ignored.
    if (!CheckedButtonNode)
        return;
    CheckedButtonNode->Acc = DB->CodeToAcc(ACode);
    CheckedButtonNode->Modified = true;
    const QModelIndex i = IndexOf(CheckedButtonNode);
    Q_EMIT FModel->dataChanged(i, i);
}

void TWinUsrObjAcc::Save()
{
    // Nothing is written without a user, an object and at least one modified node.
    if (FUsrId.IsNull() || !FObj || !Modified())
        return;
    TAtr uga;
    uga.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("UGA")));
    TAtr uua;
    uua.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("UUA")));
    // what the unit of work changes in memory, put back when it fails
    const Variant uoaId = UOA->Id();
    std::vector<std::pair<TNodeClass*, Variant>> recIds;
    // Snapshot of every group and user node's row key, taken before the transaction.
    ForEachGrpUsrNode([&](TNodeClass* ANode) { recIds.emplace_back(ANode, ANode->RecId); });
    try {
        DB->InTransaction([&] {
            // the rights of users are given by an administrator only; the rows
            // below are deleted by hand, so the check cannot be left to the posts
            CheckMayAdminister(*DB);
            UOA->Save();
            ForEachGrpUsrNode([&](TNodeClass* ANode) {
                if (!ANode->Modified)
                    return;
                const bool grp = ANode->GrpUsrNode->NodeType == guntGrp;
                TAtr& atr = grp ? uga : uua;
                // For groups aNoAcc, and for users aAsGroup, means no row. An existing row with no
                // level is deleted; an existing row with a level has its ACC_ID updated; a level
                // without a row inserts one and keeps its new key; no row and no level writes
                // nothing.
                const bool noLevel = ANode->Acc == aNoAcc || ANode->Acc == aAsGroup;
                if (!ANode->RecId.IsNull() && noLevel) {
                    const QString key = atr.Obj()->PKFld->Field();
                    // The table and key names come from the catalogue object; the record key is
                    // bound as a parameter.
                    IBSQLC->SetSQL(Format(QStringLiteral("delete from %s where %s = :%s"), {atr.Obj()->Table(), key, key}));
                    IBSQLC->ParamByName(key).SetValue(ANode->RecId);
                    TCursorGuard guard(IBSQLC.get());
                    IBSQLC->ExecQuery();
                    ANode->RecId = Variant::Null();
                } else if (!ANode->RecId.IsNull()) {
                    atr.SetRecId(ANode->RecId.AsInteger());
                    atr.GetByField(QStringLiteral("ACC_ID"))->SetValue(DB->AccToCode(ANode->Acc));
                    atr.Post();
                } else if (!noLevel) {
                    atr.SetDefaultValues();
                    atr.GetByField(grp ? QStringLiteral("USRGRP_ID") : QStringLiteral("USR_ID"))->SetValue(ANode->GrpUsrNode->Id);
                    atr.GetByField(QStringLiteral("UOA_ID"))->SetValue(UOA->Id());
                    atr.GetByField(QStringLiteral("ACC_ID"))->SetValue(DB->AccToCode(ANode->Acc));
                    atr.Post();
                    ANode->RecId = Variant(atr.RecId());
                }
            });
        });
    } catch (...) {
        UOA->FldByField(QStringLiteral("UOA_ID")).Value = uoaId;
        for (auto& [node, recId] : recIds)
            node->RecId = recId;
        // Modified flags are left set, so a later Save writes the same changes again.
        throw;
    }
    // Flags are cleared only after the transaction has succeeded.
    SetModified(false);
}
