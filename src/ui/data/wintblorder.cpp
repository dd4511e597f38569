// The grid's order, search, busy state and status line.
#include "ui/data/wintbl.h"

#include "core/dberror.h"
#include "core/format.h"
#include "core/offthread.h"
#include "core/userprefs.h"
#include "ui/shell/msgdlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShortcut>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The search box: Esc clears it (and, when empty, gives the grid the focus back),
// Enter and Down go to the grid at once.
class TSearchEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // OnClear runs when Esc empties a box that had text; OnLeave runs on Esc in an empty box and
    // on Enter or Down. Either may be unset, and both run through Guarded.
    std::function<void()> OnClear;
    std::function<void()> OnLeave;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        // Any modifier other than the keypad one (Ctrl+Down, Shift+Enter) goes to the normal line
        // edit, so only bare keys and keypad Enter are taken below.
        if (AEvent->modifiers() & ~Qt::KeypadModifier) {
            QLineEdit::keyPressEvent(AEvent);
            return;
        }
        switch (AEvent->key()) {
        case Qt::Key_Escape:
            // Esc works in two steps: the first press clears the text and searches again, and a
            // second press on the empty box leaves it.
            if (!text().isEmpty()) {
                clear();
                Guarded(OnClear);
            } else {
                Guarded(OnLeave);
            }
            return;
        // These keys never reach QLineEdit, so it sees no Enter and no Down from the user.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            Guarded(OnLeave);
            return;
        default:
            QLineEdit::keyPressEvent(AEvent);
        }
    }
};

} // namespace

// While a select runs on the worker: the user's input waits, except Esc, which
// cancels the statement; closing a window waits too.
class TBusyFilter : public QObject {
public:
    // Installed on the application by WaitBusy only for the visible part of a wait; it keeps no
    // state of its own.
    explicit TBusyFilter(TWinTbl* AWinTbl) : FWinTbl(AWinTbl) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(AEvent);
            // Only the first Esc cancels, because FCancelled stays true until RunSelect starts the
            // next select. The status is refreshed before CancelOperation, so the line already
            // reads that the query is being cancelled.
            if (k->key() == Qt::Key_Escape && !FWinTbl->FCancelled) {
                FWinTbl->FCancelled = true;
                FWinTbl->RefreshStatus();
                DB->CancelOperation();
            }
            // A key press is eaten whether or not it cancelled, so no key reaches the grid or a
            // shortcut while busy.
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::Close:
            // The close is marked ignored as well as eaten, so a window asked to close stays open.
            if (AEvent->type() == QEvent::Close)
                AEvent->ignore();
            // Only events aimed at widgets or windows are eaten; any other event type, paint and
            // timers among them, reaches the default branch and passes, so the window still
            // repaints.
            return AWatched->isWidgetType() || AWatched->isWindowType();
        default:
            return QObject::eventFilter(AWatched, AEvent);
        }
    }

private:
    TWinTbl* FWinTbl;
};

// ---------------------------------------------------------------- order

void TTblModel::sort(int AColumn, Qt::SortOrder AOrder)
{
    // A click on a header goes through SortBy, which may refuse and put the indicator back.
    Guarded([&] { FWinTbl->SortBy(AColumn, AOrder); });
}

void TWinTbl::ApplyOrderAndSearch(TSQL* ASQL) const
{
    // The order has at most one entry. It is left empty when there is no sort column, the index is
    // out of range, or the column has no place in the select (ColNum below 0), and then the rows
    // come in the key's order.
    std::vector<TSQLOrder> order;
    // AddTbl has just placed the columns in the select
    if (FSortCol >= 0 && FSortCol < ColumnCount() && Column(FSortCol)->ColNum >= 0)
        order.push_back({Column(FSortCol)->ColNum, FSortDesc});
    ASQL->SetOrder(order);
    // The search text is passed even when empty.
    ASQL->SetSearch(FSearchText);
}

void TWinTbl::SortBy(int ACol, Qt::SortOrder AOrder)
{
    // no column: the key's order
    const bool known = ACol >= 0 && ACol < ColumnCount();
    // Any index outside the columns, such as -1, means the key's order and is always ascending.
    const int col = known ? ACol : -1;
    const bool desc = known && AOrder == Qt::DescendingOrder;
    // The header has already moved its indicator, so a refused request (busy, or a grid whose
    // typed values a new select would lose) or an unchanged one only redraws the order in force.
    if (FBusy || !CanReselect() || (col == FSortCol && desc == FSortDesc)) {
        ShowSortIndicator();
        return;
    }
    const int oldCol = FSortCol;
    const bool oldDesc = FSortDesc;
    // The fields are set before Reselect and put back if it throws or is cancelled, so they always
    // describe the rows on screen.
    FSortCol = col;
    FSortDesc = desc;
    bool done = true;
    try {
        // A closed table runs nothing: the new order is kept and saved for the next open.
        if (FOpen)
            done = Reselect();
    } catch (...) {
        FSortCol = oldCol;
        FSortDesc = oldDesc;
        ShowSortIndicator();
        throw;
    }
    // False means the user cancelled; the old rows are still shown, so the old order returns and
    // nothing is saved.
    if (!done) {
        FSortCol = oldCol;
        FSortDesc = oldDesc;
    } else {
        SaveOrder();
    }
    ShowSortIndicator();
}

void TWinTbl::ShowSortIndicator()
{
    // only the picture: the header's signal would sort again
    QHeaderView* h = vt->horizontalHeader();
    const QSignalBlocker block(h);
    // With FSortCol -1 the header shows no indicator at all.
    h->setSortIndicator(FSortCol, SortOrder());
}

QString TWinTbl::PrefKey(const QString& AWhat) const
{
    // For a table whose Id() is 12 and AWhat "order", the key is "tbl/12/order".
    return QStringLiteral("tbl/%1/%2").arg(Tbl->Id()).arg(AWhat);
}

// The order is stored by the layout node of its column, which stays the same
// when a designer adds, removes or moves other columns.
void TWinTbl::SaveOrder() const
{
    // The key's order removes the preference instead of storing it. Otherwise the value is the
    // column's node id and a word, such as "57 desc".
    if (FSortCol < 0)
        RemoveUserPref(PrefKey(QStringLiteral("order")));
    else
        SetUserPref(PrefKey(QStringLiteral("order")),
                    QStringLiteral("%1 %2").arg(Column(FSortCol)->Id()).arg(FSortDesc ? "desc" : "asc"));
}

void TWinTbl::RestoreOrder()
{
    // It starts from the key's order, which stays when the value is not exactly two words, the id
    // is not a number, or no column has that id.
    FSortCol = -1;
    FSortDesc = false;
    const QStringList saved = UserPref(PrefKey(QStringLiteral("order"))).toString().split(u' ');
    if (saved.size() == 2) {
        bool ok = false;
        const int node = saved[0].toInt(&ok);
        for (int i = 0; ok && i < ColumnCount(); ++i)
            if (Column(i)->Id() == node) {
                FSortCol = i;
                // Any word other than "desc" reads as ascending. For example, "57 desc" with
                // column 3 having Id 57 gives FSortCol 3 and FSortDesc true.
                FSortDesc = saved[1] == QLatin1String("desc");
                break;
            }
    }
    ShowSortIndicator();
}

// ---------------------------------------------------------------- search

void TWinTbl::SetSearchText(const QString& AText)
{
    // Trimming makes " abc " equal "abc" and spaces alone equal no search, so typing a trailing
    // space starts no new select.
    const QString text = AText.trimmed();
    // The timer is stopped first, so a delayed search cannot fire again after an immediate one
    // from Esc or an emptied box.
    if (FSearchTimer)
        FSearchTimer->stop();
    if (FBusy || text == FSearchText)
        return;
    // A grid that cannot reselect refuses the search and puts the box back to the current text;
    // the blocker keeps textChanged from starting the timer again.
    if (!CanReselect()) {
        const QSignalBlocker block(SearchBox);
        if (SearchBox)
            SearchBox->setText(FSearchText);
        return;
    }
    const QString old = FSearchText;
    FSearchText = text;
    bool done = true;
    try {
        // A closed table keeps the text for when it opens, without selecting.
        if (FOpen)
            done = Reselect();
    } catch (...) {
        FSearchText = old;
        throw;
    }
    if (!done) {
        // the box shows what the rows were found by
        FSearchText = old;
        if (SearchBox) {
            const QSignalBlocker block(SearchBox);
            SearchBox->setText(old);
        }
    }
}

void TWinTbl::AddSearchBox()
{
    // The box is added once; later calls do nothing.
    if (SearchBox)
        return;
    auto* edit = new TSearchEdit(WinToolBar->ToolBar);
    SearchBox = edit;
    edit->setObjectName(QStringLiteral("SearchBox"));
    edit->setPlaceholderText(QStringLiteral("Найти (Ctrl+F)"));
    edit->setToolTip(QStringLiteral("Строки, в текстовых колонках которых есть этот текст; Esc — очистить"));
    edit->setClearButtonEnabled(true);
    edit->setMaximumWidth(220);
    // The expanding spacer pushes the box to the right end of the toolbar.
    auto* spacer = new QWidget(WinToolBar->ToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    WinToolBar->ToolBar->addWidget(spacer);
    WinToolBar->ToolBar->addWidget(edit);
    // The single-shot timer is owned by the box and restarted on each change, so the search runs
    // SearchDelayMs after the last keystroke.
    FSearchTimer = new QTimer(edit);
    FSearchTimer->setSingleShot(true);
    FSearchTimer->setInterval(SearchDelayMs);
    connect(FSearchTimer, &QTimer::timeout, this, [this] { Guarded([this] { SetSearchText(SearchBox->text()); }); });
    // an emptied box (its clear button too) lists all rows at once
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& AText) {
        if (AText.isEmpty())
            Guarded([this] { SetSearchText(QString()); });
        else
            FSearchTimer->start(SearchDelayMs);
    });
    edit->OnClear = [this] { SetSearchText(QString()); };
    edit->OnLeave = [this] {
        // A search still waiting on the timer is run now, so the grid matches the typed text
        // before it gets the focus.
        if (FSearchTimer->isActive())
            SetSearchText(SearchBox->text());
        SetFocus();
    };
    // Ctrl+F works only while the focus is inside this grid's panel, so each open table reaches
    // its own box.
    auto* find = new QShortcut(QKeySequence::Find, FPanel);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        SearchBox->setFocus(Qt::ShortcutFocusReason);
        SearchBox->selectAll();
    });
}

// ---------------------------------------------------------------- running a select

bool TWinTbl::RunSelect(TIBSQL* AQuery, int ACount, std::vector<TRow>& ARows)
{
    // While FBusy is set, SortBy, SetSearchText and CountClick refuse and the status shows the
    // wait. TReset clears the busy flags on every way out: done, cancelled or failed. FCancelled
    // stays set, so the status can show that the query was cancelled.
    FBusy = true;
    FBusyShown = false;
    FCancelled = false;
    struct TReset {
        TWinTbl* T;
        ~TReset()
        {
            T->FBusy = false;
            T->FBusyShown = false;
        }
    } reset{this};
    try {
        RunOffThread(
            [&] {
                AQuery->ExecQuery();
                const int fields = AQuery->FieldCount();
                // At most ACount rows are fetched, each as a vector of field values: with ACount
                // 30 and a 100-row result, 30 rows come and the query stays open. An empty result
                // gives no rows.
                for (int n = 0; n < ACount && !AQuery->Eof(); ++n) {
                    TRow row(static_cast<size_t>(fields));
                    for (int i = 0; i < fields; ++i)
                        row[static_cast<size_t>(i)] = AQuery->Fields(i).AsVariant();
                    ARows.push_back(std::move(row));
                    AQuery->Next();
                }
            },
            [&](const std::function<bool()>& AFinished) { WaitBusy(AFinished); });
    } catch (...) {
        // Only a cancel is absorbed: the query is closed, the part-fetched rows are dropped, and
        // the caller gets false. Any other error goes on up.
        if (!IsCancelled(std::current_exception()))
            throw;
        AQuery->Close();
        ARows.clear();
        return false;
    }
    return true;
}

void TWinTbl::WaitBusy(const std::function<bool()>& AFinished)
{
    // most selects are done before anyone could notice: no event loop for them
    QElapsedTimer t;
    t.start();
    // It polls every 1 ms for up to BusyDelayMs; a select done by then changes neither the cursor,
    // the input nor the status.
    while (!AFinished() && t.elapsed() < BusyDelayMs)
        QThread::msleep(1);
    if (AFinished())
        return;
    // The filter lives on the stack for the rest of the wait, and destroying it on return also
    // removes it from the application.
    TBusyFilter filter(this);
    qApp->installEventFilter(&filter);
    // TRestore puts the cursor back on every exit, an exception from the event loop included.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    FBusyShown = true;
    RefreshStatus();
    // the worker wakes this loop when it ends
    while (!AFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TWinTbl::CanReselect() const
{
    // typed values and check marks live in the fetched rows only: a new select would lose them
    if (FCheckSupport)
        return false;
    for (int i = 0; i < ColumnCount(); ++i)
        if (Column(i)->Editable)
            return false;
    return true;
}

bool TWinTbl::Reselect()
{
    // The new select and query are built beside the current ones, so a cancel or a failure leaves
    // IBSQLSelect, SelectSQL and Rows as they were.
    auto sql = std::make_unique<TSQL>();
    BuildSelect(sql.get());
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
    q->SetSQL(sql->GetSelectSQL());
    sql->SetParams(q.get());
    std::vector<TRow> first;
    // The first batch is one screen of rows and at least one, even when RowsPerScreen returns 0.
    if (!RunSelect(q.get(), std::max(1, RowsPerScreen()), first)) {
        RefreshStatus();
        return false;
    }
    // the new rows replace the old ones only now that they are there
    const Variant focused = FocusedRecId();
    const bool hadFocus = FocusedRow;
    IBSQLSelect->Close();
    IBSQLSelect = std::move(q);
    SelectSQL = std::move(sql);
    Model->BeginReset();
    Rows = std::move(first);
    // Check marks, card-added ids and the last find position belong to the old rows, so they are
    // reset to match the new row count.
    FChecked.assign(Rows.size(), false);
    FCardAddedIds.clear();
    FLastFindChecked = -1;
    FocusedRow = false;
    Model->EndReset();
    int at = -1;
    // The old focused record is looked for only in the first batch. When it lies further down or
    // was filtered out, the view goes to the top and, if a row had focus, OnChangeFocus is told.
    for (int i = 0; !focused.IsNull() && i < Count(); ++i)
        if (RowValue(i, SelectSQL->PKSQLFldIndex) == focused) {
            at = i;
            break;
        }
    if (at >= 0) {
        FocusRow(at);
    } else {
        vt->scrollToTop();
        RefreshToolBar();
        if (hadFocus && OnChangeFocus)
            OnChangeFocus();
    }
    RefreshStatus();
    return true;
}

// ---------------------------------------------------------------- status line and count

void TWinTbl::AddStatusLine()
{
    // The line is added once; later calls do nothing.
    if (StatusLabel)
        return;
    auto* line = new QWidget(FPanel);
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(4, 0, 4, 0);
    StatusLabel = new QLabel(line);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // a long line of totals never widens the window: what does not fit is in the tooltip
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    CountBtn = new QToolButton(line);
    CountBtn->setObjectName(QStringLiteral("CountBtn"));
    CountBtn->setText(QStringLiteral("Посчитать"));
    CountBtn->setToolTip(QStringLiteral("Число строк и суммы числовых колонок"));
    CountBtn->setAutoRaise(true);
    CountBtn->setFocusPolicy(Qt::NoFocus);
    box->addWidget(StatusLabel, 1);
    box->addWidget(CountBtn);
    // FPanel's layout must be a QVBoxLayout, as the cast does not check; the line goes below the
    // widgets already there.
    static_cast<QVBoxLayout*>(FPanel->layout())->addWidget(line);
    connect(CountBtn, &QToolButton::clicked, this, [this] { Guarded([this] { CountClick(); }); });
    // a count belongs to the select it was made of
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        // Destroying FCount drops a count still running for the old select.
        FCount.reset();
        FCounting = false;
        FCountText.clear();
        RefreshStatus();
    });
    // Rows added or removed change the number shown, so the line is rebuilt.
    connect(Model, &QAbstractItemModel::rowsInserted, this, [this] { RefreshStatus(); });
    connect(Model, &QAbstractItemModel::rowsRemoved, this, [this] { RefreshStatus(); });
    RefreshStatus();
}

void TWinTbl::RefreshStatus()
{
    if (!StatusLabel)
        return;
    // The button starts or cancels a count; it is enabled only while open and not busy, which
    // keeps cancel reachable during a count.
    CountBtn->setText(FCounting ? QStringLiteral("Отменить подсчёт") : QStringLiteral("Посчитать"));
    CountBtn->setEnabled(FOpen && !FBusy);
    const QLocale l;
    QString text;
    // The first case that holds wins: busy, then closed (the cancel note or nothing), then the row
    // count. Where the locale groups by spaces, 1234 rows with more to fetch reads "Строк: 1 234,
    // есть ещё".
    if (FBusy)
        text = FCancelled ? QStringLiteral("Отмена запроса…") : QStringLiteral("Выполняется запрос… Esc — отменить");
    else if (!FOpen)
        text = FCancelled ? QStringLiteral("Запрос отменён. F5 — открыть снова") : QString();
    else if (CanFetch())
        text = QStringLiteral("Строк: %1, есть ещё").arg(l.toString(Count()));
    else
        text = QStringLiteral("Строк: %1").arg(l.toString(Count()));
    // The count part is shown only with an open, idle grid.
    if (!FBusy && FOpen) {
        if (FCounting)
            text += QStringLiteral(" · Подсчёт…");
        else if (!FCountText.isEmpty())
            text += QStringLiteral(" · ") + FCountText;
    }
    StatusLabel->setText(text);
    StatusLabel->setToolTip(text);
}

void TWinTbl::CountClick()
{
    if (FCounting) {
        // stopped for the user at once: a result already on its way is dropped too
        FCount->Cancel();
        // Raising FCountGen makes both callbacks of the stopped count find an old gen and return,
        // so a result already on its way is not shown.
        ++FCountGen;
        FCounting = false;
        RefreshStatus();
        return;
    }
    if (!FOpen || FBusy)
        return;
    std::vector<int> sums;
    std::vector<int> cols;
    // sums holds select column numbers and cols the grid columns, in the same order, so CountDone
    // pairs result value i+1 with cols[i].
    for (int i = 0; i < ColumnCount(); ++i) {
        const TFld* f = Column(i)->Fld();
        if (f && IsNumberType(f->FldType()) && Column(i)->ColNum >= 0) {
            sums.push_back(Column(i)->ColNum);
            cols.push_back(i);
        }
    }
    FCount.reset();
    TSQL* sql = SelectSQL.get();
    // The count reuses the parameters of the select the rows came from.
    FCount = std::make_unique<TBackgroundSelect>(sql->GetCountSQL(sums), [sql](TIBSQL* AQuery) { sql->SetParams(AQuery); });
    FCounting = true;
    FCountText.clear();
    RefreshStatus();
    // Each callback keeps the gen of its own start and acts only if no later start or cancel has
    // raised FCountGen.
    const int gen = ++FCountGen;
    FCount->Start(
        [this, cols, gen](std::vector<Variant> ARow) {
            if (gen == FCountGen)
                Guarded([&] { CountDone(ARow, cols); });
        },
        [this, gen](const QString& AMessage, bool ACancelled) {
            if (gen != FCountGen)
                return;
            FCounting = false;
            RefreshStatus();
            // A cancel ends quietly; any other failure shows its message over the grid.
            if (!ACancelled)
                ShowErrorMsg(QStringLiteral("Не удалось посчитать строки.\n%1").arg(AMessage), vt);
        });
}

void TWinTbl::CountDone(const std::vector<Variant>& ARow, const std::vector<int>& ACols)
{
    FCounting = false;
    const QLocale l;
    QStringList parts;
    // The first value is the row count; an empty result row reads as 0.
    parts << QStringLiteral("Всего строк: %1").arg(ARow.empty() ? QStringLiteral("0") : l.toString(ARow[0].AsInteger()));
    // The bound i + 1 < ARow.size() stops at the shorter list. With cols {2, 5} and ARow {120,
    // 3400.5, null}, the text is the total of 120, then column 2's caption with 3400.5, then
    // column 5's caption with 0, since a null sum shows as 0.
    for (size_t i = 0; i < ACols.size() && i + 1 < ARow.size(); ++i) {
        const TTblTree* c = Column(ACols[i]);
        const Variant& v = ARow[i + 1];
        const QString sum = NumberText(v.IsNullOrEmpty() ? Variant(0) : v, c->Fld()->FldType());
        parts << QStringLiteral("%1: %2").arg(c->LongCapt, sum);
    }
    FCountText = parts.join(QStringLiteral(" · "));
    RefreshStatus();
}
