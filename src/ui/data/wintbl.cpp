/*
 * Shows the rows of one object's table layout in a Qt table view and runs the toolbar actions on
 * them. TWinTbl keeps the fetched rows in Rows, with a check flag for each row in FChecked, and
 * TTblModel answers the view from both. Rows come from an open select cursor in batches, which
 * TTblView asks for whenever the last loaded row still lies inside the viewport. The Init methods
 * load the layout and build the columns; Open builds the statements and reads the first row; Close
 * clears everything. Cards report back through CardChange, which rereads one record, and column
 * widths and order are saved per layout.
 */
#include "ui/data/wintbl.h"

#include "core/dberror.h"
#include "core/format.h"
#include "core/userprefs.h"
#include "record/atr.h"
#include "record/recacc.h"
#include "ui/data/wintreegrp.h"
#include "ui/shell/msgdlg.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

const QString RowMime = QStringLiteral("application/x-quorvix-row");

// Sets the starting width for each field type before saved widths are applied; types not listed,
// and columns with no field (ftNone), get 150.
int ColumnWidth(TFldType AType, const QFontMetrics& AMetrics)
{
    switch (AType) {
    case ftPK:
    case ftInt:
    case ftBoolean: return 50;
    case ftNum182:
    case ftNum183:
    case ftNum184: return 100;
    case ftDate: {
        // wide enough for a whole date in the font the grid really has
        const QString sample = QLocale().toString(QDate(2000, 12, 28), QLocale::ShortFormat);
        return std::max(70, AMetrics.horizontalAdvance(sample) + 12);
    }
    default: return 150;
    }
}

// A filter with a single equality node; its field and value are set later, as done for PKFilter
// and ParentFilter.
std::unique_ptr<TFilter> OneNodeFilter()
{
    auto f = std::make_unique<TFilter>();
    f->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    return f;
}

} // namespace

// ---------------------------------------------------------------- TTblModel

TTblModel::TTblModel(TWinTbl* AWinTbl, QObject* AParent) : QAbstractTableModel(AParent), FWinTbl(AWinTbl)
{
}

int TTblModel::rowCount(const QModelIndex& AParent) const
{
    // The table is flat: only the invisible root has children.
    return AParent.isValid() ? 0 : FWinTbl->Count();
}

int TTblModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : FWinTbl->ColumnCount();
}

QVariant TTblModel::data(const QModelIndex& AIndex, int ARole) const
{
    // Rows beyond those loaded read as empty.
    if (!AIndex.isValid() || AIndex.row() >= FWinTbl->Count())
        return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return FWinTbl->CellText(AIndex.row(), AIndex.column());
    case Qt::EditRole:
        return FWinTbl->CellEditText(AIndex.row(), AIndex.column());
    case Qt::CheckStateRole:
        // Only column 0 carries check boxes, and only after SetCheckSupport(true); FChecked holds
        // one flag per row.
        if (FWinTbl->FCheckSupport && AIndex.column() == 0)
            return FWinTbl->FChecked[static_cast<size_t>(AIndex.row())] ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        return FWinTbl->ColumnAlignment(AIndex.column());
    case Qt::BackgroundRole:
        // Editable columns get a fixed tinted background.
        if (FWinTbl->Column(AIndex.column())->Editable)
            return QColor(223, 223, 255);
        return QVariant();
    default:
        return QVariant();
    }
}

bool TTblModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
    if (!AIndex.isValid())
        return false;
    // Check toggles go straight to FChecked and always succeed; other changes are accepted only in
    // EditRole.
    if (ARole == Qt::CheckStateRole && FWinTbl->FCheckSupport && AIndex.column() == 0) {
        FWinTbl->SetCheckedByIndex(AIndex.row(), AValue.toInt() == Qt::Checked);
        return true;
    }
    if (ARole != Qt::EditRole)
        return false;
    // Guarded's result is returned as the edit's success.
    return Guarded([&] { FWinTbl->SetCellText(AIndex.row(), AIndex.column(), AValue.toString()); });
}

QVariant TTblModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // Headers show the long caption; sections beyond the column list get nothing.
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection < FWinTbl->ColumnCount())
        return FWinTbl->Column(ASection)->LongCapt;
    // a number column's caption stands over its numbers
    if (AOrientation == Qt::Horizontal && ARole == Qt::TextAlignmentRole && ASection < FWinTbl->ColumnCount())
        return FWinTbl->ColumnAlignment(ASection);
    return QVariant();
}

Qt::ItemFlags TTblModel::flags(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FWinTbl->FCheckSupport && AIndex.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    if (FWinTbl->Column(AIndex.column())->Editable)
        f |= Qt::ItemIsEditable;
    // Rows can be dragged only after SetDragFrom(true), which SetWinTreeGrp calls.
    if (FWinTbl->FDragFrom)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

bool TTblModel::canFetchMore(const QModelIndex& AParent) const
{
    // Qt asks this as the view scrolls; CanFetch is false while the grid is closed, busy or at the
    // cursor's end.
    return !AParent.isValid() && FWinTbl->CanFetch();
}

void TTblModel::fetchMore(const QModelIndex& AParent)
{
    if (!AParent.isValid())
        Guarded([&] {
            // the first request fills the screen; while the user scrolls on, each
            // request brings as many rows as are there already, up to MaxBatch
            const int grow = std::min(MaxBatch, FWinTbl->Count());
            // With 400 rows loaded and MaxBatch above 400, the next request is for 400 rows,
            // unless BatchSize or a screenful is larger.
            FWinTbl->FetchRows(std::max({BatchSize, FWinTbl->RowsPerScreen(), grow}));
        });
}

QStringList TTblModel::mimeTypes() const
{
    return {RowMime};
}

// Only the first index's row is carried, as its key in text; the view selects single rows.
QMimeData* TTblModel::mimeData(const QModelIndexList& AIndexes) const
{
    if (AIndexes.isEmpty())
        return nullptr;
    auto* m = new QMimeData;
    const Variant key = FWinTbl->RowValue(AIndexes.first().row(), FWinTbl->SelectSQL->PKSQLFldIndex);
    m->setData(RowMime, key.AsString().toUtf8());
    return m;
}

// ---------------------------------------------------------------- TTblView

TTblView::TTblView(QWidget* AParent) : TKeyedView<QTableView>(AParent)
{
}

void TTblView::startDrag(Qt::DropActions ASupportedActions)
{
    bool can = false;
    // CanStartDrag, when set, can veto the drag; the drag goes ahead only when the guarded call
    // returns true.
    Guarded([&] { can = !CanStartDrag || CanStartDrag(); });
    if (can)
        QTableView::startDrag(ASupportedActions);
}

// A zero-interval timer merges many geometry updates into a single FillViewport call once control
// returns to the event loop.
void TTblView::updateGeometries()
{
    QTableView::updateGeometries();
    // after the rows or the size changed; once the view has settled
    FFillTimer.start(0, this);
}

void TTblView::timerEvent(QTimerEvent* AEvent)
{
    // Other timers belong to QTableView and are passed on to it.
    if (AEvent->timerId() != FFillTimer.timerId()) {
        QTableView::timerEvent(AEvent);
        return;
    }
    FFillTimer.stop();
    FillViewport();
}

// Keeps asking for rows while the loaded ones leave space below them. Each insertion changes the
// geometry, which restarts the timer, until the last row starts below the visible height or the
// cursor ends.
void TTblView::FillViewport()
{
    QAbstractItemModel* m = model();
    if (!m || !m->canFetchMore(rootIndex()))
        return;
    // rows only: how far the grid is scrolled sideways does not matter
    const int last = m->rowCount(rootIndex()) - 1;
    // An empty model (last is -1) always fetches. rowViewportPosition gives the row's top edge, so
    // a last row starting above the bottom edge means empty space may remain.
    if (last < 0 || rowViewportPosition(last) < viewport()->height())
        m->fetchMore(rootIndex());
}

// ---------------------------------------------------------------- TWinTbl

TWinTbl::TWinTbl(QObject* AOwner, QWidget* AParent)
    : QObject(AOwner),
      Tbl(std::make_unique<TTbl>()),
      SelectSQL(std::make_unique<TSQL>()),
      RefreshSQL(std::make_unique<TSQL>()),
      DeleteSQL(std::make_unique<TSQL>()),
      IBSQLSelect(DB->CreateIBSQLS()),
      IBSQLRefresh(DB->CreateIBSQLS()),
      IBSQLDelete(DB->CreateIBSQLC()),
      PKFilter(OneNodeFilter()),
      ParentFilter(OneNodeFilter()),
      Filter(std::make_unique<TFilter>()),
      FilterList(std::make_unique<TOwnFilterList>())
{
    FPanel = new QWidget(AParent);
    auto* box = new QVBoxLayout(FPanel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (auto* parentBox = qobject_cast<QBoxLayout*>(AParent ? AParent->layout() : nullptr))
        parentBox->addWidget(FPanel);

    // Buttons are added in a fixed order; AddChartMenu places the chart button after whichever
    // button was added just before it.
    WinToolBar = std::make_unique<TWinToolBar>(FPanel);
    WinToolBar->AddBtn(btAdd, QStringLiteral("Добавить"), [this] { AddClick(); });
    WinToolBar->AddBtn(btEdit, QStringLiteral("Изменить"), [this] { EditClick(); });
    WinToolBar->AddBtn(btDel, QStringLiteral("Удалить"), [this] { DelClick(); });
    WinToolBar->AddBtn(btReopen, QStringLiteral("Обновить"), [this] { Reopen(); });
    WinToolBar->AddBtn(btFilter, QStringLiteral("Фильтр"), [this] { FilterClick(); });
    // The close button always exists but is shown only in DevMode.
    WinToolBar->AddBtn(btClose, QStringLiteral("Закрыть"), [this] { CloseClick(); })->SetVisible(DevMode);
    std::vector<QAction*> menuActions;
    // Export, import and print get a button only when their handler is set. Each such button's
    // action also goes into the grid's context menu.
    const auto addExchange = [&](const TTblEvent& AEvent, TBtnType AType, const QString& ACapt) {
        if (!AEvent)
            return;
        TWinToolBtn* b = WinToolBar->AddBtn(AType, ACapt, [this, AEvent] { AEvent(this); });
        menuActions.push_back(b->Btn);
    };
    addExchange(GridExport, btExport, QStringLiteral("Экспорт…"));
    addExchange(GridImport, btImport, QStringLiteral("Импорт…"));
    addExchange(GridPrint, btPrint, QStringLiteral("Печать…"));

    vt = new TTblView(FPanel);
    box->addWidget(vt);
    // The model reads this object's Rows, FChecked and columns directly.
    Model = new TTblModel(this, FPanel);
    vt->setModel(Model);
    vt->setShowGrid(true);
    vt->setSelectionBehavior(QAbstractItemView::SelectRows);
    vt->setSelectionMode(QAbstractItemView::SingleSelection);
    vt->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::AnyKeyPressed);
    vt->setWordWrap(false);
    // no order chosen until the user clicks a header (or one is restored)
    vt->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    vt->setSortingEnabled(true);
    vt->setDragDropMode(QAbstractItemView::DragOnly);
    vt->setDragEnabled(false);
    vt->verticalHeader()->hide();
    vt->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font's height plus 6 pixels; RowsPerScreen divides the
    // viewport height by this size.
    vt->verticalHeader()->setDefaultSectionSize(vt->fontMetrics().height() + 6);
    vt->horizontalHeader()->setHighlightSections(true);
    vt->horizontalHeader()->setSectionsClickable(true);
    vt->horizontalHeader()->setStretchLastSection(false);
    vt->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetupHeaderMemory();
    // the grid's context menu: what goes in and out of it
    for (QAction* a : menuActions)
        vt->addAction(a);
    if (!menuActions.empty())
        vt->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A row may be dragged only when the grid is writable and the user may edit that row.
    vt->CanStartDrag = [this] { return !FReadOnly && RowCanAcc(FocusedIndex(), aEdit); };
    vt->OnKeyDown = [this](QKeyEvent* AEvent) { KeyDown(AEvent); };
    // Each change of current row goes through DoChangeFocus, which refreshes the toolbar and fires
    // OnChangeFocus.
    connect(vt->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Guarded([this] { DoChangeFocus(); }); });
    connect(vt, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        Guarded([&] {
            // A double click on empty space does nothing unless OnDblClick is set, in which case
            // the handler runs anyway.
            if (AIndex.isValid() || OnDblClick)
                OpenFocused();
        });
    });
    vt->setFocus();
    RefreshToolBar();
}

TWinTbl::~TWinTbl()
{
    // A column change still waiting on the timer is written now, so it is not lost.
    if (FHeaderSave && FHeaderSave->isActive())
        Guarded([this] { SaveHeader(); });
    // the widgets go first: nothing may ask this grid for rows while it dies
    delete FPanel.data();
}

// ---------------------------------------------------------------- layout

void TWinTbl::InitById(int AId)
{
    Tbl->LoadById(AId, true);
    DoLayoutLoaded();
}

void TWinTbl::InitBySId(TObj* AObj, TObjLink* AObjLink, const QString& ATblSId)
{
    Tbl->LoadBySId(AObj, AObjLink, ATblSId, true);
    DoLayoutLoaded();
}

bool TWinTbl::RefersTo(const TObjSet& AObjs) const
{
    // Reports whether this grid depends on any object in AObjs. It checks the grid's own object,
    // its link's parent object or child field, any column's field, and any filter node's field,
    // path fields or link parent, in both the stored filters and the user filter.
    const auto hit = [&](const TFld* AFld) { return AFld && AObjs.count(AFld->Obj()); };
    if (AObjs.count(Tbl->GetObj()))
        return true;
    if (TObjLink* l = Tbl->ObjLink(); l && (AObjs.count(l->ParentObj()) || hit(l->ChildFld())))
        return true;
    bool found = false;
    std::function<void(const TTblTree*)> column = [&](const TTblTree* ANode) {
        found = found || hit(ANode->Fld());
        for (const TTblTree* c : ANode->TblTreeList)
            column(c);
    };
    if (Tbl->TblTree)
        column(Tbl->TblTree.get());
    std::function<void(const TFilterTree*)> node = [&](const TFilterTree* ANode) {
        found = found || hit(ANode->Fld()) || (ANode->ObjLink() && AObjs.count(ANode->ObjLink()->ParentObj()));
        for (const TFld* f : ANode->Path)
            found = found || hit(f);
        for (const TFilterTree* c : ANode->FilterTreeList)
            node(c);
    };
    for (const TFilter* f : *FilterList)
        if (f->RootFilterTree)
            node(f->RootFilterTree.get());
    if (Filter->RootFilterTree)
        node(Filter->RootFilterTree.get());
    return found;
}

bool TWinTbl::InitByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise)
{
    const bool found = Tbl->LoadByUser(AObj, AObjLink, AUserId, ARaise);
    if (found)
        DoLayoutLoaded();
    return found;
}

void TWinTbl::DoLayoutLoaded()
{
    // Key and parent filters are pointed at their fields here, so later only their values need
    // setting.
    PKFilter->RootFilterTree->SetFld(Tbl->GetObj()->PKFld);
    if (Tbl->ObjLink())
        ParentFilter->RootFilterTree->SetFld(Tbl->ObjLink()->ChildFld());
    // The columns are built first, because RestoreHeader and the saved order refer to them.
    BuildColumns();
    RestoreOrder();
    RefreshToolBar();
}

void TWinTbl::BuildColumns()
{
    // The reset surrounds the column change, so the view drops every index into the old column
    // list.
    Model->BeginReset();
    FCols.clear();
    // Only leaves of the layout tree become columns, in depth-first order; inner nodes only nest
    // them.
    std::function<void(TTblTree*)> walk = [&](TTblTree* ANode) {
        if (ANode->TblTreeList.IsEmpty()) {
            // a stored layout may still name the password digest: it is never shown
            if (!ANode->Fld() || !ANode->Fld()->Secret())
                FCols.push_back(ANode);
            return;
        }
        for (TTblTree* c : ANode->TblTreeList)
            walk(c);
    };
    if (Tbl->TblTree)
        walk(Tbl->TblTree.get());
    Model->EndReset();
    // Default widths are set after the reset; RestoreHeader then overrides them with the saved
    // ones.
    for (int i = 0; i < ColumnCount(); ++i)
        vt->setColumnWidth(i, ColumnWidth(Column(i)->Fld() ? Column(i)->Fld()->FldType() : ftNone, vt->fontMetrics()));
    RestoreHeader();
}

// ---------------------------------------------------------------- the user's columns

void TWinTbl::SetupHeaderMemory()
{
    QHeaderView* h = vt->horizontalHeader();
    h->setSectionsMovable(true);
    // A single-shot timer, restarted on each change.
    FHeaderSave = new QTimer(this);
    FHeaderSave->setSingleShot(true);
    // a border dragged reports every pixel: the file is written once it rests
    FHeaderSave->setInterval(400);
    connect(FHeaderSave, &QTimer::timeout, this, [this] { Guarded([this] { SaveHeader(); }); });
    const auto changed = [this] {
        // Changes made by RestoreHeader itself are not saved back.
        if (!FRestoringHeader)
            FHeaderSave->start();
    };
    connect(h, &QHeaderView::sectionResized, this, changed);
    connect(h, &QHeaderView::sectionMoved, this, changed);
}

QString TWinTbl::HeaderPrefKey() const
{
    // One key per layout id, for example tbl/42/columns for layout 42.
    return QStringLiteral("tbl/%1/columns").arg(Tbl->Id());
}

void TWinTbl::SaveHeader()
{
    FHeaderSave->stop();
    // Layouts without a positive id, and grids with no columns, are not saved.
    if (Tbl->Id() <= 0 || ColumnCount() == 0)
        return;
    // by the layout's nodes, not by position: a column the designer adds or
    // takes away later leaves the others as the user set them
    QStringList cols;
    const QHeaderView* h = vt->horizontalHeader();
    // The walk goes by visual position, so the list is in the order the user sees. Each entry
    // holds a node id and a width, for example 17:120.
    for (int v = 0; v < h->count(); ++v) {
        const int i = h->logicalIndex(v);
        if (i >= 0 && i < ColumnCount())
            cols << QStringLiteral("%1:%2").arg(Column(i)->Id()).arg(h->sectionSize(i));
    }
    SetUserPref(HeaderPrefKey(), cols);
}

void TWinTbl::RestoreHeader()
{
    FRestoringHeader = true;
    QHeaderView* h = vt->horizontalHeader();
    int place = 0;
    if (Tbl->Id() > 0)
        for (const QString& c : UserPref(HeaderPrefKey()).toStringList()) {
            const qsizetype colon = c.indexOf(u':');
            bool idOk = false, widthOk = false;
            const int id = c.left(colon).toInt(&idOk);
            const int width = c.mid(colon + 1).toInt(&widthOk);
            // An entry without a colon, or with a part that is not a number, is skipped: 17:abc
            // fails widthOk.
            if (colon < 0 || !idOk || !widthOk)
                continue;
            for (int i = 0; i < ColumnCount(); ++i)
                if (Column(i)->Id() == id) {
                    // never so narrow that the column cannot be found and widened again
                    vt->setColumnWidth(i, std::max(width, h->minimumSectionSize()));
                    h->moveSection(h->visualIndex(i), place++);
                    break;
                }
        }
    FRestoringHeader = false;
    // Any save still pending from before the restore is dropped, so the restored layout is not
    // written back at once.
    FHeaderSave->stop();
}

// ---------------------------------------------------------------- open and close

void TWinTbl::Open()
{
    TObj* obj = Tbl->GetObj();
    // The object's access is read before any statement is built.
    obj->ReadAcc();

    // Refresh and delete filter on PKFilter alone; ReadRecord sets its value before each refresh.
    RefreshSQL->SetObj(obj);
    RefreshSQL->AddTbl(Tbl.get());
    RefreshSQL->AddFilter(PKFilter.get());
    IBSQLRefresh->SetSQL(RefreshSQL->GetSelectSQL());

    DeleteSQL->SetObj(obj);
    DeleteSQL->AddFilter(PKFilter.get());
    IBSQLDelete->SetSQL(DeleteSQL->GetDeleteSQL());

    // Stored filters are reloaded on every Open; OnFilterListLoad may change them before the
    // select is built.
    FilterList->Load(Tbl.get());
    if (OnFilterListLoad)
        OnFilterListLoad(this);

    BuildSelect(SelectSQL.get());
    IBSQLSelect->SetSQL(SelectSQL->GetSelectSQL());

    ShowDebMsgFmt(QStringLiteral("Запрос ВЫБОРКИ для таблицы объекта \"%s\"\r\r%s\r\r"
                                 "Запрос РЕФРЕША записи для объекта \"%s\"\r\r%s\r\r"
                                 "Запрос УДАЛЕНИЯ записи для объекта \"%s\"\r\r%s"),
                  {obj->Capt(), IBSQLSelect->Text(), obj->Capt(), IBSQLRefresh->Text(), obj->Capt(),
                   IBSQLDelete->Text()});

    // Parameters are bound after the text is set, so the filters' current values are used.
    SelectSQL->SetParams(IBSQLSelect.get());
    std::vector<TRow> first;
    // Only one row is read here; the model asks for more through fetchMore as the view needs them.
    if (!RunSelect(IBSQLSelect.get(), 1, first)) {
        // cancelled: the grid stays closed; a chosen order that took that long is
        // dropped, so that "Обновить" lists the rows in the key's order at once
        if (FSortCol >= 0) {
            FSortCol = -1;
            FSortDesc = false;
            SaveOrder();
            ShowSortIndicator();
        }
        RefreshToolBar();
        if (TWinToolBtn* b = WinToolBar->GetByBtnType(btReopen))
            b->SetEnabled(true);
        RefreshStatus();
        return;
    }
    // FOpen is set even when the result is empty.
    FOpen = true;
    if (!first.empty()) {
        Model->BeginInsert(0, static_cast<int>(first.size()) - 1);
        for (TRow& r : first)
            Rows.push_back(std::move(r));
        // FChecked grows with Rows, so both stay the same length.
        FChecked.resize(Rows.size(), false);
        Model->EndInsert();
    }
    RefreshToolBar();
    RefreshStatus();
}

void TWinTbl::BuildSelect(TSQL* ASQL)
{
    ASQL->SetObj(Tbl->GetObj());
    ASQL->AddTbl(Tbl.get());
    if (FWinTreeGrp) {
        const Variant grp = FWinTreeGrp->RecId();
        // With a tree attached, the parent filter matches the focused group, or switches to
        // fttEmpty when the tree has no focused record.
        ParentFilter->RootFilterTree->SetFilterTreeType(grp.IsNull() ? fttEmpty : fttEqual);
        ParentFilter->RootFilterTree->SetValue(grp);
        ASQL->AddFilter(ParentFilter.get());
    } else if (Tbl->ObjLink()) {
        // Linked detail grids filter on the parent id set through WriteParentId.
        ASQL->AddFilter(ParentFilter.get());
    }
    for (TFilter* f : *FilterList)
        ASQL->AddFilter(f);
    if (Filter->RootFilterTree)
        ASQL->AddFilter(Filter.get());
    ApplyOrderAndSearch(ASQL);
}

void TWinTbl::Close()
{
    IBSQLSelect->Close();
    FOpen = false;
    // Focus is noted first, so OnChangeFocus fires only when a focused row goes away.
    const bool hadFocus = FocusedRow;
    Model->BeginReset();
    Rows.clear();
    FChecked.clear();
    // The ids of rows added through cards are forgotten; the next select reads those rows
    // normally.
    FCardAddedIds.clear();
    FLastFindChecked = -1;
    FocusedRow = false;
    Model->EndReset();
    RefreshToolBar();
    if (hadFocus && OnChangeFocus)
        OnChangeFocus();
}

void TWinTbl::Reopen()
{
    Close();
    Open();
}

bool TWinTbl::CanFetch() const
{
    // while a select runs on the worker, the attachment is its
    return FOpen && !FBusy && !IBSQLSelect->Eof();
}

// Copies the current cursor row and moves on. It returns false for a row the grid already shows
// because a card inserted it.
bool TWinTbl::TakeCursorRow(TRow& ARow)
{
    const int fields = IBSQLSelect->FieldCount();
    ARow.assign(static_cast<size_t>(fields), Variant::Null());
    for (int i = 0; i < fields; ++i)
        ARow[static_cast<size_t>(i)] = IBSQLSelect->Fields(i).AsVariant();
    IBSQLSelect->Next();
    // the cursor sees rows committed after it opened: one a card added here is shown already
    if (FCardAddedIds.empty() || SelectSQL->PKSQLFldIndex < 0)
        return true;
    const Variant& key = ARow[static_cast<size_t>(SelectSQL->PKSQLFldIndex)];
    // Rows with an empty key are always kept.
    return key.IsNullOrEmpty() || !FCardAddedIds.count(key.AsInteger());
}

// Appends exactly one new row, skipping those already added by cards; returns false once the
// cursor is spent.
bool TWinTbl::FetchRow()
{
    TRow row;
    while (CanFetch()) {
        if (!TakeCursorRow(row))
            continue;
        const int n = Count();
        Model->BeginInsert(n, n);
        Rows.push_back(std::move(row));
        FChecked.push_back(false);
        Model->EndInsert();
        return true;
    }
    return false;
}

void TWinTbl::FetchRows(int ACount)
{
    if (!CanFetch())
        return;
    const int first = Count();
    std::vector<TRow> batch;
    // Skipped rows do not count toward ACount, so a batch may read more cursor rows than it
    // returns.
    while (static_cast<int>(batch.size()) < ACount && !IBSQLSelect->Eof()) {
        TRow row;
        if (TakeCursorRow(row))
            batch.push_back(std::move(row));
    }
    // When every row was skipped or none were left, no insert is announced.
    if (batch.empty())
        return;
    Model->BeginInsert(first, first + static_cast<int>(batch.size()) - 1);
    for (TRow& r : batch)
        Rows.push_back(std::move(r));
    FChecked.resize(Rows.size(), false);
    Model->EndInsert();
}

int TWinTbl::RowsPerScreen() const
{
    const int row = vt->verticalHeader()->defaultSectionSize();
    // The rows that fit, plus one partial row: a 300-pixel viewport with 24-pixel rows gives 13.
    return row > 0 ? vt->viewport()->height() / row + 1 : 0;
}

void TWinTbl::GotoEnd()
{
    // Reads the whole result in chunks of up to 4096 rows.
    while (CanFetch())
        FetchRows(4096);
}

// ---------------------------------------------------------------- focus

int TWinTbl::FocusedIndex() const
{
    // FocusedRow stays false during a removal and when there is no current index.
    if (!FocusedRow)
        return -1;
    const QModelIndex i = vt->currentIndex();
    return i.isValid() ? i.row() : -1;
}

Variant TWinTbl::RowValue(int AIndex, int ACol) const
{
    // An out-of-range row or column, such as a negative select index, yields null.
    if (AIndex < 0 || AIndex >= Count() || ACol < 0)
        return Variant::Null();
    const TRow& r = Rows[static_cast<size_t>(AIndex)];
    return ACol < static_cast<int>(r.size()) ? r[static_cast<size_t>(ACol)] : Variant::Null();
}

Variant TWinTbl::FocusedRecId() const
{
    if (!FocusedRow)
        return Variant::Null();
    return RowValue(FocusedIndex(), SelectSQL->PKSQLFldIndex);
}

void TWinTbl::SetFocus()
{
    if (vt->isVisible() && vt->isEnabled())
        vt->setFocus();
}

void TWinTbl::FocusRow(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        vt->selectionModel()->clearCurrentIndex();
        vt->clearSelection();
        return;
    }
    const QModelIndex i = Model->index(AIndex, 0);
    vt->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vt->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void TWinTbl::SetFocusRecId(int AId)
{
    if (Rows.empty())
        return;
    const Variant id(AId);
    // Only the first 100 rows are searched, fetching one at a time past those loaded; a record
    // further down is not focused.
    for (int i = 0; i < 100; ++i) {
        if (i >= Count() && !FetchRow())
            return;
        if (RowValue(i, SelectSQL->PKSQLFldIndex) == id) {
            FocusRow(i);
            return;
        }
    }
}

void TWinTbl::DoChangeFocus()
{
    // The current-row change caused by RemoveFocusedRow's own removal does not count as a focused
    // row.
    FocusedRow = !Deleting && vt->currentIndex().isValid();
    RefreshToolBar();
    if (OnChangeFocus)
        OnChangeFocus();
}

void TWinTbl::RefreshToolBar()
{
    const bool open = FOpen;
    // A focused row with a null key counts as no row.
    const bool row = FocusedRow && !FocusedRecId().IsNull();
    // the levels are ordered: who may not change a row may not delete it either
    const bool mayEdit = row && !FReadOnly && RowCanAcc(FocusedIndex(), aEdit);
    const bool mayDelete = mayEdit && RowCanAcc(FocusedIndex(), aFull);
    for (TWinToolBtn* b : *WinToolBar) {
        switch (b->BtnType) {
        case btAdd: b->SetEnabled(open && !FReadOnly); break;
        case btReopen:
        case btFilter:
        case btExport:
        case btPrint:
        case btChart:
        case btClose: b->SetEnabled(open); break;
        case btImport: b->SetEnabled(open && !FReadOnly); break;
        // a row the user may not change or delete says so before the click: the
        // row's owner decides, as it does where the row is written
        case btEdit: b->SetEnabled(mayEdit); break;
        case btDel: b->SetEnabled(mayDelete); break;
        default: break;
        }
    }
}

void TWinTbl::EnableAddBtn()
{
    // This enables add whether or not the grid is open, unlike RefreshToolBar.
    if (TWinToolBtn* b = WinToolBar->GetByBtnType(btAdd))
        b->SetEnabled(!FReadOnly);
}

void TWinTbl::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    RefreshToolBar();
}

// ---------------------------------------------------------------- parent, checks, cells

Variant TWinTbl::ParentId() const
{
    return ParentFilter->RootFilterTree->Value();
}

void TWinTbl::WriteParentId(const Variant& AValue)
{
    ParentFilter->RootFilterTree->SetValue(AValue);
}

void TWinTbl::SetCheckSupport(bool AValue)
{
    FCheckSupport = AValue;
    // An empty reset makes the view ask again for flags and check states.
    Model->BeginReset();
    Model->EndReset();
}

Variant TWinTbl::GetFirstChecked()
{
    // Starts the walk over again. GetNextChecked continues after the last row it returned, and
    // once past the end it keeps returning null.
    FLastFindChecked = -1;
    return GetNextChecked();
}

Variant TWinTbl::GetNextChecked()
{
    for (int i = FLastFindChecked + 1; i < Count(); ++i)
        if (FChecked[static_cast<size_t>(i)]) {
            FLastFindChecked = i;
            return RowValue(i, SelectSQL->PKSQLFldIndex);
        }
    FLastFindChecked = Count();
    return Variant::Null();
}

bool TWinTbl::GetCheckedByIndex(int AIndex) const
{
    // at() throws for an index outside FChecked.
    return FChecked.at(static_cast<size_t>(AIndex));
}

void TWinTbl::SetCheckedByIndex(int AIndex, bool AValue)
{
    FChecked.at(static_cast<size_t>(AIndex)) = AValue;
    Model->RowChanged(AIndex);
}

bool TWinTbl::EditableColumn(TFld* AFld, bool AEditable)
{
    // Marks the first column showing AFld and repaints that column's loaded rows; returns false
    // when no column shows it.
    for (int i = 0; i < ColumnCount(); ++i)
        if (Column(i)->Fld() == AFld) {
            Column(i)->Editable = AEditable;
            if (Count() > 0)
                Q_EMIT Model->dataChanged(Model->index(0, i), Model->index(Count() - 1, i));
            vt->viewport()->update();
            return true;
        }
    return false;
}

bool TWinTbl::ColExist(TFld* AFld) const
{
    // Searches every node of the layout, inner ones too, unlike the leaf-only column list.
    std::function<bool(const TTblTree*)> has = [&](const TTblTree* ANode) {
        if (ANode->Fld() == AFld)
            return true;
        for (const TTblTree* c : ANode->TblTreeList)
            if (has(c))
                return true;
        return false;
    };
    return Tbl->TblTree && has(Tbl->TblTree.get());
}

int TWinTbl::SelectColumnOf(TFld* AFld) const
{
    // The position in the select's field list, which is also the index into each row.
    for (int i = 0; i < SelectSQL->SQLFldList.Count(); ++i)
        if (SelectSQL->SQLFldList[i]->Fld == AFld)
            return i;
    return -1;
}

Variant TWinTbl::GetDataByIndexFld(int AIndex, TFld* AFld) const
{
    const int col = SelectColumnOf(AFld);
    if (col < 0)
        RaisePosFmt(QStringLiteral("GetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                    {Tbl->GetObj()->Capt(), AFld->Capt()}, vt);
    return Rows.at(static_cast<size_t>(AIndex))[static_cast<size_t>(col)];
}

void TWinTbl::SetDataByIndexFld(int AIndex, TFld* AFld, const Variant& AValue)
{
    const int col = SelectColumnOf(AFld);
    if (col < 0)
        RaisePosFmt(QStringLiteral("SetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                    {Tbl->GetObj()->Capt(), AFld->Capt()}, vt);
    Rows.at(static_cast<size_t>(AIndex))[static_cast<size_t>(col)] = AValue;
    Model->RowChanged(AIndex);
}

void TWinTbl::AddChartMenu()
{
    // The chart button is added at most once, and only when FillChartMenu is set.
    if (ChartMenu || !FillChartMenu)
        return;
    TWinToolBtn* b = WinToolBar->AddBtn(btChart, QStringLiteral("Диаграмма"), {});
    ChartMenu = new QMenu(FPanel);
    // the saved charts change while the window is open: the menu is made when it opens
    connect(ChartMenu, &QMenu::aboutToShow, this, [this] {
        Guarded([this] {
            ChartMenu->clear();
            FillChartMenu(this, ChartMenu);
        });
    });
    b->Btn->setMenu(ChartMenu);
    // beside the other buttons, before the search box
    QToolBar* bar = WinToolBar->ToolBar;
    const QList<QAction*> actions = bar->actions();
    // The chart button is moved to sit right after the button added before it. With actions [A, B,
    // box, Chart] and B that button, Chart moves before box; when it already follows B, nothing
    // moves.
    const qsizetype prev = WinToolBar->Count() >= 2 ? actions.indexOf((*WinToolBar)[WinToolBar->Count() - 2]->Btn) : -1;
    if (prev >= 0 && prev + 1 < actions.size() && actions[prev + 1] != b->Btn) {
        bar->removeAction(b->Btn);
        bar->insertAction(actions[prev + 1], b->Btn);
    }
    if (QToolButton* tb = b->Button()) {
        // InstantPopup makes a click open the menu directly, since the button has no handler of
        // its own.
        tb->setPopupMode(QToolButton::InstantPopup);
        tb->setFocusPolicy(Qt::NoFocus);
    }
    // The same menu also appears in the grid's context menu.
    vt->addAction(ChartMenu->menuAction());
    ChartMenu->menuAction()->setText(QStringLiteral("Диаграмма"));
    vt->setContextMenuPolicy(Qt::ActionsContextMenu);
    RefreshToolBar();
}

std::vector<int> TWinTbl::ShownColumns() const
{
    // Logical column indexes in on-screen order, leaving out hidden sections.
    std::vector<int> cols;
    const QHeaderView* h = vt->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (logical >= 0 && logical < ColumnCount() && !h->isSectionHidden(logical))
            cols.push_back(logical);
    }
    return cols;
}

QString TWinTbl::CellText(int ARow, int ACol) const
{
    const TTblTree* node = Column(ACol);
    const Variant v = RowValue(ARow, node->ColNum);
    // Null or empty shows blank; booleans show да only for the number 1, and blank otherwise.
    if (v.IsNullOrEmpty())
        return QString();
    if (node->Fld() && node->Fld()->FldType() == ftBoolean)
        return v.IsNumber() && v == Variant(1) ? QStringLiteral("да") : QString();
    if (node->Fld() && IsNumberType(node->Fld()->FldType()))
        return NumberText(v, node->Fld()->FldType());
    return v.AsString();
}

QString TWinTbl::CellEditText(int ARow, int ACol) const
{
    const TTblTree* node = Column(ACol);
    if (!node->Fld() || !IsNumberType(node->Fld()->FldType()))
        return CellText(ARow, ACol);
    // the plain number: the editor reads back what it shows
    return DB->VarToStrByFldType(RowValue(ARow, node->ColNum), node->Fld()->FldType());
}

QVariant TWinTbl::ColumnAlignment(int ACol) const
{
    const TFld* fld = Column(ACol)->Fld();
    if (fld && IsNumberType(fld->FldType()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignLeft | Qt::AlignVCenter);
}

void TWinTbl::SetCellText(int ARow, int ACol, const QString& AText)
{
    TTblTree* node = Column(ACol);
    if (!node->Editable)
        return;
    const TFldType type = node->Fld()->FldType();
    // Numbers are passed through UngroupedNumber before parsing; other types are parsed as typed.
    const Variant v = DB->StrToVarByFldType(IsNumberType(type) ? UngroupedNumber(AText) : AText, type);
    // Only the row in memory changes; nothing is written to the database here.
    Rows.at(static_cast<size_t>(ARow))[static_cast<size_t>(node->ColNum)] = v;
    Model->RowChanged(ARow);
}

// ---------------------------------------------------------------- record actions

bool TWinTbl::RowCanAcc(int AIndex, TAcc AAcc) const
{
    TObj* obj = Tbl->GetObj();
    // Meta objects pass every row check, even when no row is focused.
    if (obj->Meta())
        return true;
    if (AIndex < 0)
        return false;
    // The row's owner, group-access and user-access values decide first.
    if (!obj->CanAcc(RowValue(AIndex, SelectSQL->OwnSQLFldIndex), RowValue(AIndex, SelectSQL->GrpAccSQLFldIndex),
                     RowValue(AIndex, SelectSQL->UsrAccSQLFldIndex), AAcc))
        return false;
    // a row that takes its access from master rows: they decide too
    if (obj->AccMasterLinks().isEmpty())
        return true;
    const Variant id = RowValue(AIndex, SelectSQL->PKSQLFldIndex);
    // Once the object's own check has passed, a row without a key is allowed.
    return id.IsNullOrEmpty() || CanAccRec(obj, id, AAcc);
}

void TWinTbl::KeyDown(QKeyEvent* AEvent)
{
    auto act = [&](TBtnType AType, const std::function<void()>& AWork) {
        TWinToolBtn* b = WinToolBar->GetByBtnType(AType);
        if (b && b->Enabled() && b->Visible())
            Guarded(AWork);
        // The key is taken even when the button is disabled or hidden.
        AEvent->accept();
    };
    if (AEvent->matches(QKeySequence::Print) && GridPrint) {
        act(btPrint, [this] { GridPrint(this); });
        return;
    }
    // Print may carry modifiers; other shortcuts allow none except the keypad flag, so Ctrl+Delete
    // is left to the view.
    if (AEvent->modifiers() & ~Qt::KeypadModifier)
        return;
    switch (AEvent->key()) {
    case Qt::Key_Insert: act(btAdd, [this] { AddClick(); }); break;
    case Qt::Key_F2: act(btEdit, [this] { if (FocusedRow) EditClick(); }); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter opens something only when there is a handler or a focused row with a key;
        // otherwise it goes on to the view.
        if (OnDblClick || (FocusedRow && !FocusedRecId().IsNull())) {
            Guarded([this] { OpenFocused(); });
            AEvent->accept();
        }
        break;
    case Qt::Key_Delete: act(btDel, [this] { DelClick(); }); break;
    case Qt::Key_F5: act(btReopen, [this] { Reopen(); }); break;
    case Qt::Key_F3: act(btFilter, [this] { FilterClick(); }); break;
    default: break;
    }
}

std::unique_ptr<TWinCardIntf> TWinTbl::DoCreateCard(bool AAdd)
{
    if (!CreateWinCardForObj)
        RaisePos(QStringLiteral("TWinTbl.CreateWinCard: Карточки записей недоступны."), vt);
    return CreateWinCardForObj(this, Tbl->GetObj(), AAdd);
}

void TWinTbl::AddClick()
{
    TObj* obj = Tbl->GetObj();
    // Raises when the grid is read-only, or when a non-meta object's access forbids adding.
    if (FReadOnly || (!obj->Meta() && !obj->CurrentAcc()->AddNew()))
        RaisePos(QStringLiteral("У вас нет доступа добавлять здесь записи."), vt);
    if (OnAddClick)
        OnAddClick();
    std::unique_ptr<TWinCardIntf> card = DoCreateCard(true);
    // New records get the focused group, the link's parent id, or no default value.
    if (FWinTreeGrp) {
        const Variant grp = FWinTreeGrp->RecId();
        card->InitDefaultValues(grp.IsNull() ? nullptr : obj->GetObjTreeLink(), grp);
    } else if (Tbl->ObjLink()) {
        card->InitDefaultValues(Tbl->ObjLink(), ParentId());
    } else {
        card->InitDefaultValues(nullptr, Variant::Null());
    }
    card->OnCardChange = [this](int AId, bool ANew) { CardChange(AId, ANew); };
    // A card that deletes its record removes the grid's row only if that row is still focused.
    card->OnCardDelete = [this](int AId) {
        if (FocusedRecId() == Variant(AId))
            RemoveFocusedRow();
        if (OnChangeData)
            OnChangeData(this);
    };
    // OnChangeData fires again on OK, after whatever CardChange already did while the card was
    // open.
    if (card->ShowModalCard() == QDialog::Accepted && OnChangeData)
        OnChangeData(this);
}

void TWinTbl::EditClick()
{
    const int index = FocusedIndex();
    if (index < 0)
        return;
    // Editing needs only the right to read the card; FReadOnly then opens the card view-only.
    if (!RowCanAcc(index, aReadCard))
        RaisePos(QStringLiteral("У вас нет доступа видеть карточку этой записи."), vt);
    std::unique_ptr<TWinCardIntf> card = DoCreateCard(false);
    card->SetRecId(FocusedRecId().AsInteger());
    if (FReadOnly)
        card->SetViewOnly(true);
    card->OnCardChange = [this](int AId, bool ANew) { CardChange(AId, ANew); };
    if (card->ShowModalCard() == QDialog::Accepted && OnChangeData)
        OnChangeData(this);
}

void TWinTbl::OpenFocused()
{
    if (OnDblClick) {
        OnDblClick();
        return;
    }
    // a grid that never opens cards (its "Изменить" always off) opens none this way either
    const TWinToolBtn* edit = WinToolBar->GetByBtnType(btEdit);
    if (!edit || edit->AlwaysDisable || !edit->Visible() || !FocusedRow || FocusedRecId().IsNull())
        return;
    // "Изменить" may be off for this row: the card then opens to be read
    EditClick();
}

// Rereads one record with the refresh statement. If the refresh finds no record, the result is an
// all-null row of the right width.
TRow TWinTbl::ReadRecord(const Variant& AId)
{
    PKFilter->RootFilterTree->SetValue(AId);
    RefreshSQL->SetParams(IBSQLRefresh.get());
    TCursorGuard guard(IBSQLRefresh.get());
    IBSQLRefresh->ExecQuery();
    TRow row(static_cast<size_t>(IBSQLRefresh->FieldCount()), Variant::Null());
    if (!IBSQLRefresh->Eof())
        for (int i = 0; i < IBSQLRefresh->FieldCount(); ++i)
            row[static_cast<size_t>(i)] = IBSQLRefresh->Fields(i).AsVariant();
    return row;
}

void TWinTbl::CardChange(int AId, bool ANew)
{
    if (ANew) {
        // A new record goes in at the focused row's place, or at the top when none is focused. It
        // is remembered so that the cursor does not show it twice.
        const int at = std::max(FocusedIndex(), 0);
        TRow row = ReadRecord(Variant(AId));
        FCardAddedIds.insert(AId);
        Model->BeginInsert(at, at);
        Rows.insert(Rows.begin() + at, std::move(row));
        FChecked.insert(FChecked.begin() + at, false);
        Model->EndInsert();
        FocusRow(at);
    } else {
        const int index = FocusedIndex();
        if (index < 0)
            RaisePos(QStringLiteral("TWinTbl.CardChange: Запись не выделена."), vt);
        // An edited record replaces the focused row with its stored state.
        Rows[static_cast<size_t>(index)] = ReadRecord(Variant(AId));
        Model->RowChanged(index);
    }
    // the row as stored now (its owner too) decides what may be done with it
    RefreshToolBar();
    vt->viewport()->update();
}

bool TWinTbl::DoConfirmDelete()
{
    return AskYesNo(QStringLiteral("Удалить запись?"), vt);
}

void TWinTbl::DoDelete()
{
    // the right is checked again where the row is deleted, against the row as stored
    DeleteRec(Tbl->GetObj(), FocusedRecId());
}

void TWinTbl::DoAfterDelete()
{
}

void TWinTbl::DelClick()
{
    const int index = FocusedIndex();
    // A missing focus, or a focused row without a key, is ignored without a message.
    if (index < 0 || FocusedRecId().IsNull())
        return;
    if (FReadOnly || !RowCanAcc(index, aFull))
        RaisePos(QStringLiteral("У вас нет доступа удалить эту запись."), vt);
    if (!DoConfirmDelete())
        return;
    try {
        // Any failure is passed to RaiseEngineError with the object's caption, plus the record's
        // text for a lock conflict.
        DB->InTransaction([&] { DoDelete(); });
    } catch (...) {
        TEngineErrorNames names{Tbl->GetObj()->Capt()};
        EIBError engine(QString(), {});
        if (FindEngineError(std::current_exception(), engine)
            && EngineErrorKind(engine) == TEngineErrorKind::eekLockConflict)
            names.Rec = RecTextOf(Tbl->GetObj(), FocusedRecId());
        RaiseEngineError(names);
    }
    DoAfterDelete();
    RemoveFocusedRow();
    if (OnChangeData)
        OnChangeData(this);
}

void TWinTbl::RemoveFocusedRow()
{
    const int index = FocusedIndex();
    if (index < 0)
        return;
    int next = index + 1 < Count() ? index : index - 1;   // the row after it moves up into its place
    // Deleting keeps the removal's own current-row change from counting as focus; DoChangeFocus
    // afterwards sets the true state.
    Deleting = true;
    Model->BeginRemove(index);
    Rows.erase(Rows.begin() + index);
    FChecked.erase(FChecked.begin() + index);
    Model->EndRemove();
    Deleting = false;
    // With five rows, removing index 2 focuses index 2, which now holds the old fourth row.
    // Removing index 4 focuses 3, and removing the only row gives -1, which clears the focus.
    FocusRow(next);
    DoChangeFocus();
}

void TWinTbl::CloseClick()
{
    Close();
}

void TWinTbl::FilterClick()
{
    // The filter card is made once and kept, so it still holds the values entered last time.
    if (!FilterWinCard) {
        if (!CreateFilterCardForObj)
            RaisePos(QStringLiteral("TWinTbl.btFilterClick: Карточки записей недоступны."), vt);
        FilterWinCard = CreateFilterCardForObj(this, Tbl->GetObj());
    }
    if (FilterWinCard->ShowModalCard() != QDialog::Accepted)
        return;
    Filter->Clear();
    // Builds an AND with one node per modified, non-empty field: equality for keys, numbers,
    // booleans and dates, and containment for strings.
    Filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    bool any = false;
    FilterWinCard->ForEachFieldValue([&](TFld* AFld, bool AModified, const Variant& AValue) {
        if (!AModified || AValue.IsNullOrEmpty())
            return;
        TFilterTreeType type;
        switch (AFld->FldType()) {
        case ftPK:
        case ftFK:
        case ftInt:
        case ftBoolean:
        case ftNum182:
        case ftNum183:
        case ftNum184:
        case ftDate: type = fttEqual; break;
        case ftString:
        case ftObjTempl: type = fttContaining; break;
        default: RaisePos(QStringLiteral("TWinTbl.btFilterClick: Неизвестный тип поля."));
        }
        Filter->RootFilterTree->AddSomeFilterTree(Variant(0), AFld, false, type, AValue);
        any = true;
    });
    // With no usable value, the filter is cleared entirely rather than left as an empty AND.
    if (!any)
        Filter->Clear();
    Reopen();
}

void TWinTbl::MoveToGroup(int AGrpId)
{
    // Dropping a row onto the group already shown does nothing.
    if (!FWinTreeGrp || FWinTreeGrp->RecId() == Variant(AGrpId))
        return;
    const Variant id = FocusedRecId();
    if (id.IsNull())
        return;
    // the tree checks the right to change the hierarchy, the post the right to change the row
    FWinTreeGrp->Tree->MoveRec(Tbl->GetObj(), id.AsInteger(), AGrpId);
    // The row leaves this grid, since it no longer belongs to the group shown.
    RemoveFocusedRow();
}

void TWinTbl::SetDragFrom(bool AValue)
{
    FDragFrom = AValue;
    vt->setDragEnabled(AValue);
}

void TWinTbl::SetWinTreeGrp(TWinTreeGrp* AValue)
{
    FWinTreeGrp = AValue;
    // From here on the parent filter uses the tree link's field, replacing any link field set by
    // DoLayoutLoaded.
    ParentFilter->RootFilterTree->SetFld(Tbl->GetObj()->GetObjTreeLink()->ChildFld());
    AValue->DragSource = vt;
    SetDragFrom(true);
    // Each focus change in the tree rereads the grid for the new group.
    AValue->OnChangeFocus = [this] { Reopen(); };
    AValue->OnDragDrop = [this](int AGrpId) { MoveToGroup(AGrpId); };
}
