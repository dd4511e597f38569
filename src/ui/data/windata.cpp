/*
 * Builds a data panel around a TWinTbl grid and, when the grid's object has a tree, puts a group
 * tree to the left of the grid in a splitter. It also wraps such a panel in a modal picker dialog.
 * TWinData's Init methods load the grid layout first and then call BuildTree, so the tree exists
 * before Open or SetFocusedTblRecId chooses a group. Once the tree is attached, the grid filters
 * its rows by the focused group and reopens whenever the tree's focus changes. TWinSelVal needs
 * Init to build its dialog before Execute shows it; pressing OK copies the focused key into Value.
 */
#include "ui/data/windata.h"

#include "ui/shell/msgdlg.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TWinData

TWinData::TWinData(QObject* AOwner, QWidget* AParent) : QObject(AOwner)
{
    FPanel = new QWidget(AParent);
    auto* box = new QHBoxLayout(FPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // The panel joins the parent's layout only when that layout is a box layout; otherwise the
    // caller must place it.
    if (auto* parentBox = qobject_cast<QBoxLayout*>(AParent ? AParent->layout() : nullptr))
        parentBox->addWidget(FPanel);
    // The grid is made inside FPanel's horizontal box; BuildTree later puts its panel into a
    // splitter beside the tree.
    WinTbl = std::make_unique<TWinTbl>(this, FPanel);
    WinTbl->AddSearchBox();
    WinTbl->AddStatusLine();
}

// Grid and tree go before FPanel, grid first. FPanel is a QPointer, so deleting it does nothing if
// a parent already destroyed it.
TWinData::~TWinData()
{
    WinTbl.reset();
    WinTreeGrp.reset();
    delete FPanel.data();
}

void TWinData::InitById(int AId)
{
    WinTbl->InitById(AId);
    BuildTree();
}

void TWinData::InitBySId(TObj* AObj, TObjLink* AObjLink, const QString& ATblSId)
{
    WinTbl->InitBySId(AObj, AObjLink, ATblSId);
    BuildTree();
}

// When the grid's loader finds nothing, no tree is built and false goes back to the caller; ARaise
// is passed on unchanged.
bool TWinData::InitByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise)
{
    const bool found = WinTbl->InitByUser(AObj, AObjLink, AUserId, ARaise);
    if (found)
        BuildTree();
    return found;
}

void TWinData::BuildTree()
{
    TObj* obj = WinTbl->Tbl->GetObj();
    // Returns when the object has no tree, and when a tree already exists, so a second Init call
    // builds no second tree or splitter.
    if (!obj->HasTree() || WinTreeGrp)
        return;
    // The groups are the records of the tree link's parent object; grid rows point to them through
    // the link's child field.
    TObj* grpObj = obj->GetObjTreeLink()->ParentObj();
    WinTreeGrp = std::make_unique<TWinTreeGrp>(this, FPanel);
    WinTreeGrp->Init(grpObj);
    // the right to change the groups is the grid object's, as the tree panel shows it
    WinTreeGrp->Tree->AccObj = obj;
    Splitter = new QSplitter(Qt::Horizontal, FPanel);
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(WinTreeGrp->Panel());
    Splitter->addWidget(WinTbl->Panel());
    // Only the grid side grows when the splitter is resized.
    Splitter->setStretchFactor(1, 1);
    // 200 pixels, or what the tree's three buttons need in the font at hand
    const int treeWidth = std::max(200, WinTreeGrp->WinToolBar->ToolBar->sizeHint().width());
    // The grid gets the rest of the panel's current width, but at least 200: an 800-pixel panel
    // with a 200-pixel tree gives the grid 600.
    Splitter->setSizes({treeWidth, std::max(FPanel->width() - treeWidth, 200)});
    FPanel->layout()->addWidget(Splitter);
    // Before a group is deleted, the grid's rows in it and in its subgroups are moved to group 1,
    // so none is left pointing at a deleted group.
    WinTreeGrp->OnBeforeDelete = [this](TTreeItem* AItem) { MoveGroupToRoot(AItem); };
    // This switches the grid's parent filter to the tree link's field and makes the grid reopen on
    // each change of tree focus.
    WinTbl->SetWinTreeGrp(WinTreeGrp.get());
}

void TWinData::Open()
{
    if (WinTreeGrp) {
        // choosing the root opens the grid
        if (!WinTreeGrp->SetFocusRecId(Variant(1)))
            WinTbl->Open();
        TObj* obj = WinTbl->Tbl->GetObj();
        // The tree can be edited for meta objects, or when the current access allows changing the
        // tree.
        WinTreeGrp->SetReadOnly(!obj->Meta() && !obj->CurrentAcc()->Tree());
    } else {
        WinTbl->Open();
    }
}

void TWinData::SetFocusedTblRecId(const Variant& AValue)
{
    // A null key means there is no record to show. The root group is chosen, or the grid is opened
    // plain when there is no tree or the root cannot be focused.
    if (AValue.IsNull()) {
        if (!WinTreeGrp || !WinTreeGrp->SetFocusRecId(Variant(1)))
            WinTbl->Open();
        return;
    }
    if (WinTreeGrp) {
        TObj* obj = WinTbl->Tbl->GetObj();
        TFld* grpFld = obj->GetObjTreeLink()->ChildFld();
        // A one-row select on the key finds the record's group, so the tree can be placed on it
        // before the row is sought.
        std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
        q->SetSQL(QStringList{Format(QStringLiteral("select %s"), {grpFld->Field()}),
                              Format(QStringLiteral("from %s"), {obj->Table()}),
                              Format(QStringLiteral("where %s = :%s"), {obj->PKFld->Field(), obj->PKFld->Field()})});
        q->ParamByName(obj->PKFld->Field()).SetValue(AValue);
        Variant grp = Variant::Null();
        {
            TCursorGuard guard(q.get());
            q->ExecQuery();
            // A missing record leaves grp null, and the tree is then asked to focus a null id.
            if (!q->Eof())
                grp = q->Fields(0).AsVariant();
        }
        // If the tree cannot focus that group, or focusing it left the grid closed, the grid is
        // opened here. It is closed first when open, so the rows are read fresh.
        if (!WinTreeGrp->SetFocusRecId(grp) || !WinTbl->IsOpen()) {
            if (WinTbl->IsOpen())
                WinTbl->Close();
            WinTbl->Open();
        }
    } else {
        WinTbl->Open();
    }
    // Afterwards the row is sought among the grid's first 100 rows, fetching more as needed.
    WinTbl->SetFocusRecId(AValue.AsInteger());
}

void TWinData::SetOnTblDblClick(const TNotifyEvent& AValue)
{
    WinTbl->OnDblClick = AValue;
}

void TWinData::MoveGroupToRoot(TTreeItem* AItem)
{
    TObj* obj = WinTbl->Tbl->GetObj();
    TFld* grpFld = obj->GetObjTreeLink()->ChildFld();
    TObj* grpObj = WinTreeGrp->Tree->Obj();
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLC();
    // Moves the grid object's rows whose group lies in the item's Lft..Rgt range. For an item
    // spanning 4..9, rows in groups with Lft at least 4 and Rgt at most 9 get group 1.
    q->SetSQL(QStringList{
        Format(QStringLiteral("update %s T0"), {obj->Table()}),
        Format(QStringLiteral("set T0.%s = :ROOT"), {grpFld->Field()}),
        Format(QStringLiteral("where T0.%s in ("), {grpFld->Field()}),
        Format(QStringLiteral("  select T1.%s"), {grpObj->PKFld->Field()}),
        Format(QStringLiteral("  from %s T1"), {grpObj->Table()}),
        Format(QStringLiteral("  where T1.%s >= :LFT and T1.%s <= :RGT)"),
               {grpObj->GetFldBySId(QStringLiteral("Lft"))->Field(), grpObj->GetFldBySId(QStringLiteral("Rgt"))->Field()}),
    });
    q->ParamByName(QStringLiteral("ROOT")).SetAsInteger(1);
    q->ParamByName(QStringLiteral("LFT")).SetAsInteger(AItem->Lft());
    q->ParamByName(QStringLiteral("RGT")).SetAsInteger(AItem->Rgt());
    q->ExecQuery();
}

// ---------------------------------------------------------------- TWinSelVal

TWinSelVal::TWinSelVal(QObject* AOwner, QWidget* AParentPosition)
    : QObject(AOwner), FParentPosition(AParentPosition)
{
}

// The buttons and the data panel are released before the dialog they were built in.
TWinSelVal::~TWinSelVal()
{
    WinBotBtns.reset();
    WinData.reset();
    delete Form;
}

void TWinSelVal::Init(TObj* AObj, const QString& ATblSId, const QString& AFormCapt)
{
    FObj = AObj;
    Form = new TDialogForm(FParentPosition ? FParentPosition->window() : nullptr);
    Form->setWindowTitle(AFormCapt.isEmpty() ? AObj->Capt() : AFormCapt);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinData = std::make_unique<TWinData>(this, Form);
    // An explicit layout identifier wins; otherwise the current user's layout for the object is
    // loaded with ARaise set.
    if (!ATblSId.isEmpty())
        WinData->InitBySId(AObj, nullptr, ATblSId);
    else
        WinData->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
    // The dialog is wider when a group tree was built, to leave room for it beside the grid.
    Form->resize(WinData->WinTreeGrp ? 500 : 300, 300);
    // For meta objects outside DevMode, add, edit and delete are turned off and marked
    // AlwaysDisable, which OpenFocused also checks before opening a card.
    if (AObj->Meta() && !DevMode)
        for (TBtnType t : {btAdd, btEdit, btDel})
            if (TWinToolBtn* b = WinData->WinTbl->WinToolBar->GetByBtnType(t)) {
                b->SetEnabled(false);
                b->AlwaysDisable = true;
            }
    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    // OK stores the focused key in Value; Cancel leaves Value as it was.
    WinBotBtns->AddOkCancel([this] { Value = WinData->FocusedTblRecId(); }, nullptr);
    // A double click in the grid acts as a click on OK.
    WinData->SetOnTblDblClick([this] { WinBotBtns->GetButton(btOk)->click(); });
}

bool TWinSelVal::Execute()
{
    // Whatever Value holds before Execute picks the record first shown; null shows the root group
    // or the plain grid.
    WinData->SetFocusedTblRecId(Value);
    PlaceFormAtControl(FParentPosition, Form);
    return Form->exec() == QDialog::Accepted;
}
