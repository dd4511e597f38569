#pragma once

#include "core/offthread.h"
#include "query/filter.h"
#include "query/sql.h"
#include "ui/data/keyedview.h"
#include "ui/data/toolbar.h"
#include "ui/shell/mdi.h"
#include "views/tbl.h"

#include <QAbstractTableModel>
#include <QBasicTimer>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class TWinTbl;
class TWinTreeGrp;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QVBoxLayout;

using TRow = std::vector<Variant>;

// What a grid needs of a record card; the card layer installs the factory.
class TWinCardIntf {
public:
    virtual ~TWinCardIntf() = default;
    virtual void SetRecId(int AId) = 0;
    virtual void InitDefaultValues(TObjLink* AObjLink, const Variant& AParentId) = 0;
    // QDialog::Accepted when closed with OK.
    virtual int ShowModalCard() = 0;
    // The filter card: each control that shows a field, in pre-order, with
    // whether it was changed and its value.
    virtual void ForEachFieldValue(const std::function<void(TFld*, bool AModified, const Variant&)>& AWork) = 0;
    // Shows the record without letting it, or its lines, be changed.
    virtual void SetViewOnly(bool AValue) = 0;
    std::function<void(int AId, bool ANew)> OnCardChange;
    // The card deleted its record (a new one stored for its lines, then given up).
    std::function<void(int AId)> OnCardDelete;
};
// Makes and initialises the card of a grid's object (placed over the grid).
using TCardFactory = std::function<std::unique_ptr<TWinCardIntf>(TWinTbl* AWinTbl, TObj* AObj, bool AAdd)>;
inline TCardFactory CreateWinCardForObj;
// Makes the filter card of a grid's object: nothing stored, nothing asked, "Очистить" added.
using TFilterCardFactory = std::function<std::unique_ptr<TWinCardIntf>(TWinTbl* AWinTbl, TObj* AObj)>;
inline TFilterCardFactory CreateFilterCardForObj;

// The rows of a grid: one entry per fetched row of the open select, fetched as
// the view needs them. The view asks it for every cell's text; it holds no copy.
class TTblModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTblModel(TWinTbl* AWinTbl, QObject* AParent);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    bool canFetchMore(const QModelIndex& AParent) const override;
    void fetchMore(const QModelIndex& AParent) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // The database sorts: the grid's select is run again with that order.
    void sort(int AColumn, Qt::SortOrder AOrder) override;

    // Rows fetched per request of the view: this many, or the rows that fill
    // the grid's viewport when more, so that one request fills a screen.
    int BatchSize = 32;
    // The most rows one request brings while the user scrolls on.
    int MaxBatch = 256;

private:
    friend class TWinTbl;
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsert(int AFirst, int ALast) { beginInsertRows(QModelIndex(), AFirst, ALast); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int ARow) { beginRemoveRows(QModelIndex(), ARow, ARow); }
    void EndRemove() { endRemoveRows(); }
    void RowChanged(int ARow) { Q_EMIT dataChanged(index(ARow, 0), index(ARow, columnCount() - 1)); }
    void ColumnsChanged() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

    TWinTbl* FWinTbl;
};

// The grid control: drags start only where the grid allows them. It asks the
// model for more rows while the last fetched row is within the viewport's height,
// wherever the grid is scrolled sideways: the item view's own check looks at the
// first column's cell only, which is off screen when the grid is scrolled right.
class TTblView : public TKeyedView<QTableView> {
    Q_OBJECT
public:
    explicit TTblView(QWidget* AParent);
    std::function<bool()> CanStartDrag;

protected:
    void startDrag(Qt::DropActions ASupportedActions) override;
    void updateGeometries() override;
    void timerEvent(QTimerEvent* AEvent) override;

private:
    void FillViewport();
    QBasicTimer FFillTimer;
};

using TTblEvent = std::function<void(TWinTbl*)>;

// Data in and out of every grid, installed by the layers that do them: each one
// installed adds its button to the grid's toolbar ("Экспорт…", "Импорт…",
// "Печать…") and the same item to the grid's context menu.
inline TTblEvent GridExport;
inline TTblEvent GridImport;
inline TTblEvent GridPrint;
// The "Диаграмма" menu of a data window, filled each time it opens by the layer
// that draws charts (new chart, the saved ones, the pivot table).
inline std::function<void(TWinTbl*, QMenu*)> FillChartMenu;

// The generic grid: a toolbar above the rows of one object, with the columns of
// a grid layout, restricted by access, stored filters, a user filter and a parent.
class TWinTbl : public QObject {
    Q_OBJECT
public:
    TWinTbl(QObject* AOwner, QWidget* AParent);
    ~TWinTbl() override;

    void InitById(int AId);
    void InitBySId(TObj* AObj, TObjLink* AObjLink, const QString& ATblSId);
    bool InitByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise);

    void Open();
    void Close();
    bool IsOpen() const { return FOpen; }
    void GotoEnd();
    void Reopen();

    Variant FocusedRecId() const;
    int FocusedIndex() const;
    int Count() const { return static_cast<int>(Rows.size()); }
    void SetFocus();
    void SetFocusRecId(int AId);

    Variant ParentId() const;
    void SetParentId(const Variant& AValue) { WriteParentId(AValue); }

    void SetCheckSupport(bool AValue);
    bool CheckSupport() const { return FCheckSupport; }
    Variant GetFirstChecked();
    Variant GetNextChecked();
    bool GetCheckedByIndex(int AIndex) const;
    void SetCheckedByIndex(int AIndex, bool AValue);

    bool EditableColumn(TFld* AFld, bool AEditable);
    bool ColExist(TFld* AFld) const;
    Variant GetDataByIndexFld(int AIndex, TFld* AFld) const;
    void SetDataByIndexFld(int AIndex, TFld* AFld, const Variant& AValue);
    void EnableAddBtn();

    TWinTreeGrp* WinTreeGrp() const { return FWinTreeGrp; }
    void SetWinTreeGrp(TWinTreeGrp* AValue);
    bool DragFrom() const { return FDragFrom; }
    void SetDragFrom(bool AValue);
    // No row added, changed or deleted here: the lines of a record the user may not change.
    void SetReadOnly(bool AValue);
    bool ReadOnly() const { return FReadOnly; }

    // The text a cell shows: numbers with their field's decimals, thousands apart.
    QString CellText(int ARow, int ACol) const;
    // The text an editor of the cell starts with: a number without its groups.
    QString CellEditText(int ARow, int ACol) const;
    // Numbers to the right, their captions with them; the rest to the left.
    QVariant ColumnAlignment(int ACol) const;
    // Stores typed text, converted for the column's field, in the row only.
    void SetCellText(int ARow, int ACol, const QString& AText);
    TTblTree* Column(int ACol) const { return FCols[static_cast<size_t>(ACol)]; }
    int ColumnCount() const { return static_cast<int>(FCols.size()); }

    // Record actions.
    void AddClick();
    void EditClick();
    void DelClick();
    void CloseClick();
    void FilterClick();
    void CardChange(int AId, bool ANew);
    // Enter and a double click: the picker's choice (OnDblClick), else the focused
    // row's card, to be changed or, where the row may not be changed, read.
    void OpenFocused();
    void MoveToGroup(int AGrpId);

    // Whether the grid's layout, link, columns or filters point into AObjs.
    bool RefersTo(const TObjSet& AObjs) const;

    // What the grid shows, for the export and the printout: the columns in the
    // order the user sees them, hidden ones left out (indexes for Column), and a
    // new select of its rows with its group, filters, search, order and the
    // user's access (run it on a statement of your own: the grid's stays open).
    std::vector<int> ShownColumns() const;
    void BuildSelect(TSQL* ASQL);

    QWidget* Panel() const { return FPanel; }
    TTblView* vt = nullptr;
    TTblModel* Model = nullptr;
    std::unique_ptr<TWinToolBar> WinToolBar;
    std::unique_ptr<TTbl> Tbl;
    std::unique_ptr<TSQL> SelectSQL;
    std::unique_ptr<TSQL> RefreshSQL;
    std::unique_ptr<TSQL> DeleteSQL;
    std::unique_ptr<TIBSQL> IBSQLSelect;
    std::unique_ptr<TIBSQL> IBSQLRefresh;
    std::unique_ptr<TIBSQL> IBSQLDelete;
    std::unique_ptr<TFilter> PKFilter;
    std::unique_ptr<TFilter> ParentFilter;
    std::unique_ptr<TFilter> Filter;
    std::unique_ptr<TOwnFilterList> FilterList;
    std::unique_ptr<TWinCardIntf> FilterWinCard;
    std::vector<TRow> Rows;
    bool FocusedRow = false;
    bool Deleting = false;

    TTblEvent OnChangeData;
    TNotifyEvent OnAddClick;
    TNotifyEvent OnChangeFocus;
    // Replaces the edit action of a double click.
    TNotifyEvent OnDblClick;
    // Called by Open once the stored filters are loaded, before the select runs:
    // a picker gives the filters' nodes their values here.
    TTblEvent OnFilterListLoad;

    // Fetches one more row; false at the end.
    bool FetchRow();
    void FetchRows(int ACount);
    bool CanFetch() const;
    // Rows the viewport shows at its present height, the last one in part.
    int RowsPerScreen() const;
    void RefreshToolBar();

    // The order of the rows: a column of the grid (-1: none chosen, the object's
    // key) and its direction. The database sorts; rows are still fetched as the
    // user scrolls. Kept per user and layout. A cancelled or failed select leaves
    // the grid as it was.
    void SortBy(int ACol, Qt::SortOrder AOrder);
    int SortColumn() const { return FSortCol; }
    Qt::SortOrder SortOrder() const { return FSortDesc ? Qt::DescendingOrder : Qt::AscendingOrder; }
    // Narrows the rows to those whose shown text columns contain AText (any case),
    // on top of the group, the filters and the access.
    void SetSearchText(const QString& AText);
    QString SearchText() const { return FSearchText; }
    // The search box on the toolbar (Ctrl+F, Esc clears it) and the status line
    // under the grid with its count: the browsing windows add them.
    void AddSearchBox();
    void AddStatusLine();
    // The toolbar button "Диаграмма" with its menu, the same menu in the grid's
    // context menu; the data windows add it when FillChartMenu is installed.
    void AddChartMenu();
    QMenu* ChartMenu = nullptr;
    QLineEdit* SearchBox = nullptr;
    QLabel* StatusLabel = nullptr;
    QToolButton* CountBtn = nullptr;
    // Counts the rows of the select and sums its number columns in the background;
    // while that runs, cancels it.
    void CountClick();
    bool Counting() const { return FCounting; }
    // A select is running; BusyShown once the window has shown it (Esc cancels then).
    bool Busy() const { return FBusy; }
    bool BusyShown() const { return FBusyShown; }
    // How long a select may run before the window shows that it is busy.
    static inline int BusyDelayMs = 300;
    // The user's search text waits this long for the next key.
    static inline int SearchDelayMs = 300;

protected:
    // Virtual operations of the grid.
    virtual void DoDelete();
    virtual void DoChangeFocus();
    virtual void DoLayoutLoaded();
    virtual bool DoConfirmDelete();
    virtual std::unique_ptr<TWinCardIntf> DoCreateCard(bool AAdd);
    virtual void DoAfterDelete();
    virtual void WriteParentId(const Variant& AValue);

    // Column widths and order as the user left them, kept per user and layout.
    void SaveHeader();

private:
    void BuildColumns();
    void SetupHeaderMemory();
    void RestoreHeader();
    QString HeaderPrefKey() const;
    QTimer* FHeaderSave = nullptr;
    bool FRestoringHeader = false;
    TRow ReadRecord(const Variant& AId);
    // Reads the cursor's row into ARow and moves on; false for a row a card added here already.
    bool TakeCursorRow(TRow& ARow);
    void RemoveFocusedRow();
    void FocusRow(int AIndex);
    bool RowCanAcc(int AIndex, TAcc AAcc) const;
    Variant RowValue(int AIndex, int ACol) const;
    int SelectColumnOf(TFld* AFld) const;
    void KeyDown(QKeyEvent* AEvent);

    void ApplyOrderAndSearch(TSQL* ASQL) const;
    // Runs AQuery and fetches up to ACount rows on a worker thread while this
    // thread shows that the window is busy; false when the user cancelled it.
    bool RunSelect(TIBSQL* AQuery, int ACount, std::vector<TRow>& ARows);
    void WaitBusy(const std::function<bool()>& AFinished);
    // Runs the select again with the present order and search; the rows shown
    // stay until the new ones are there. False when cancelled.
    bool Reselect();
    // Whether the rows may be selected anew while open: not while they hold what
    // the user typed or checked.
    bool CanReselect() const;
    QString PrefKey(const QString& AWhat) const;
    void RestoreOrder();
    void SaveOrder() const;
    void ShowSortIndicator();
    void RefreshStatus();
    void CountDone(const std::vector<Variant>& ARow, const std::vector<int>& ACols);

    int FSortCol = -1;
    bool FSortDesc = false;
    QString FSearchText;
    bool FBusy = false;
    bool FBusyShown = false;
    bool FCancelled = false;
    bool FCounting = false;
    int FCountGen = 0;
    QString FCountText;
    std::unique_ptr<TBackgroundSelect> FCount;
    QTimer* FSearchTimer = nullptr;
    friend class TBusyFilter;

    QPointer<QWidget> FPanel;
    std::vector<TTblTree*> FCols;
    bool FOpen = false;
    bool FCheckSupport = false;
    bool FDragFrom = false;
    bool FReadOnly = false;
    std::vector<bool> FChecked;
    // Keys of the rows a card added to the fetched ones since the select opened.
    std::set<int> FCardAddedIds;
    int FLastFindChecked = -1;
    TWinTreeGrp* FWinTreeGrp = nullptr;
    friend class TTblModel;
};
