/*
 * Builds the print document of a grid. It has a title, lines describing the group or parent
 * record, the filters, the current selection and the search, then the date, user and row count,
 * and finally a table of the shown columns. For a whole grid the rows come from running the grid's
 * own select again on a worker thread, so every row it selects is printed, not only those fetched,
 * and ValueText formats them the way the cells do. The card print uses GridTable on the rows
 * already in memory instead. FilterTreeText renders condition trees as readable text.
 */
#include "ui/print/printing.h"

#include "core/db.h"
#include "core/dberror.h"
#include "core/format.h"
#include "core/offthread.h"
#include "query/sql.h"
#include "ui/data/wintbl.h"
#include "ui/data/wintreegrp.h"
#include "ui/shell/msgdlg.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// A value as the grid's cell shows it (TWinTbl::CellText, for a row of a select of our own).
QString ValueText(const TTblTree* ANode, const Variant& AValue)
{
    if (AValue.IsNullOrEmpty())
        return QString();
    const TFld* f = ANode->Fld();
    if (f && f->FldType() == ftBoolean)
        return AValue.IsNumber() && AValue == Variant(1) ? QStringLiteral("да") : QString();
    if (f && IsNumberType(f->FldType()))
        return NumberText(AValue, f->FldType());
    return AValue.AsString();
}

QString FldPathCapt(const TFilterTree* ANode)
{
    QStringList parts;
    for (TFld* f : ANode->Path)
        parts << f->Capt();
    if (ANode->Fld())
        parts << ANode->Fld()->Capt();
    // The field path is joined by '>', so a two-step path ending in a field gives "A>B>C".
    return parts.join(u'>');
}

QString FilterValueText(const TFilterTree* ANode)
{
    const Variant v = ANode->Value();
    const TFld* f = ANode->Fld();
    if (v.IsNullOrEmpty())
        return QString();
    // A foreign key shows the referenced record's value rather than its id.
    if (f && f->FldType() == ftFK && f->FKObj() && v.IsNumber())
        return f->FKObj()->GetValueById(v.AsInteger());
    // Unlike a cell, a filter's false value is printed as "нет".
    if (f && f->FldType() == ftBoolean)
        return v == Variant(1) ? QStringLiteral("да") : QStringLiteral("нет");
    if (f && IsNumberType(f->FldType()))
        return NumberText(v, f->FldType());
    return v.AsString();
}

// A condition tree as a person reads it: "Клиент = ООО «Мастерок» и Примечание содержит «срочн»".
QString FilterTreeText(const TFilterTree* ANode, bool ANested)
{
    const TFilterTreeType type = ANode->FilterTreeType();
    if (type == fttAnd || type == fttOr) {
        QStringList parts;
        for (const TFilterTree* c : ANode->FilterTreeList) {
            const QString t = FilterTreeText(c, true);
            // Empty children are dropped; an and/or node left with nothing prints nothing.
            if (!t.isEmpty())
                parts << t;
        }
        if (parts.isEmpty())
            return QString();
        const QString text = parts.join(type == fttAnd ? QStringLiteral(" и ") : QStringLiteral(" или "));
        // Brackets are added only inside another node and only around two or more parts, as in "A
        // и (B или C)".
        const bool brackets = ANested && parts.size() > 1;
        const QString whole = brackets ? QStringLiteral("(%1)").arg(text) : text;
        return ANode->No() ? QStringLiteral("не ") + whole : whole;
    }
    const QString fld = FldPathCapt(ANode);
    const QString value = FilterValueText(ANode);
    const QString no = ANode->No() ? QStringLiteral("не ") : QString();
    switch (type) {
    // Equality is negated with ≠; the other conditions put "не " in front of the operator, as in
    // "Сумма не > 100".
    case fttEqual: return ANode->No() ? QStringLiteral("%1 ≠ %2").arg(fld, value) : QStringLiteral("%1 = %2").arg(fld, value);
    case fttGreater: return QStringLiteral("%1 %2> %3").arg(fld, no, value);
    case fttLess: return QStringLiteral("%1 %2< %3").arg(fld, no, value);
    case fttEmpty: return QStringLiteral("%1 %2пусто").arg(fld, no);
    case fttContaining: return QStringLiteral("%1 %2содержит «%3»").arg(fld, no, value);
    // Ranges and lists print only the field and the kind of condition, without their values.
    case fttBetween: return QStringLiteral("%1 %2в пределах").arg(fld, no);
    case fttIn: return QStringLiteral("%1 %2из списка").arg(fld, no);
    case fttExist: return QStringLiteral("%1есть %2").arg(no, fld);
    default: return fld;
    }
}

// Every row of the select, the values of AFields (-1: none), fetched on a worker
// thread; a select that takes longer than a moment shows how far it got and
// may be cancelled there. False when cancelled.
bool FetchForPrint(TIBSQL* AQuery, const std::vector<int>& AFields, std::vector<std::vector<Variant>>& ARows,
                   QWidget* AParent)
{
    // The worker checks stop between rows; fetched is read by the progress timer on the other
    // side.
    std::atomic<bool> stop{false};
    std::atomic<int> fetched{0};
    try {
        RunOffThread(
            [&] {
                TCursorGuard guard(AQuery);
                for (AQuery->ExecQuery(); !AQuery->Eof() && !stop; AQuery->Next()) {
                    std::vector<Variant> row;
                    row.reserve(AFields.size());
                    for (int f : AFields)
                        row.push_back(f < 0 ? Variant::Null() : AQuery->Fields(f).AsVariant());
                    ARows.push_back(std::move(row));
                    ++fetched;
                }
            },
            [&](const std::function<bool()>& AFinished) {
                QElapsedTimer t;
                t.start();
                // Polls every millisecond for up to PrintBusyDelayMs, so a quick select shows no
                // dialog at all.
                while (!AFinished() && t.elapsed() < PrintBusyDelayMs)
                    QThread::msleep(1);
                if (AFinished())
                    return;
                QProgressDialog dlg(QStringLiteral("Чтение строк для печати…"), QStringLiteral("Отмена"), 0, 0, AParent);
                dlg.setWindowTitle(QStringLiteral("Печать"));
                dlg.setWindowModality(Qt::ApplicationModal);
                dlg.setMinimumDuration(0);
                QObject::connect(&dlg, &QProgressDialog::canceled, &dlg, [&] {
                    // Cancelling both stops the loop at the next row and asks the database to
                    // cancel the running select.
                    stop = true;
                    Guarded([] { DB->CancelOperation(); });
                });
                QTimer tick;
                QObject::connect(&tick, &QTimer::timeout, &dlg, [&] {
                    dlg.setLabelText(QStringLiteral("Чтение строк для печати… %1").arg(QLocale().toString(fetched.load())));
                });
                // The dialog's label is refreshed with the row count every 200 ms.
                tick.start(200);
                dlg.show();
                // the worker wakes this loop when it ends, the timer meanwhile
                while (!AFinished())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            });
    } catch (...) {
        // A cancelled operation becomes a plain false; any other error propagates.
        if (!IsCancelled(std::current_exception()))
            throw;
        return false;
    }
    // Cancelling also yields false when the worker had already read every row.
    return !stop;
}

QString NowText()
{
    return QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
}

} // namespace

QString GridTitle(TWinTbl* AWinTbl)
{
    TObj* obj = AWinTbl->Tbl->GetObj();
    // a card's page: its rows by their own name, the card's row in the filter
    if (AWinTbl->Tbl->ObjLink() && !AWinTbl->WinTreeGrp() && !obj->Capt2().isEmpty())
        return obj->Capt2();
    // the nearest window or sub-window title above the grid
    for (QWidget* w = AWinTbl->Panel(); w; w = w->parentWidget()) {
        if (!w->windowTitle().isEmpty())
            return w->windowTitle();
        // The walk stops at the first window, so titles from outside it are never used.
        if (w->isWindow())
            break;
    }
    return obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2();
}

QStringList GridFilterText(TWinTbl* AWinTbl)
{
    QStringList lines;
    TObj* obj = AWinTbl->Tbl->GetObj();
    if (TWinTreeGrp* grp = AWinTbl->WinTreeGrp()) {
        const Variant id = grp->RecId();
        TObjLink* link = obj->GetObjTreeLink();
        // A grouped grid with no group selected prints "без группы".
        if (id.IsNullOrEmpty())
            lines << QStringLiteral("Группа: без группы");
        else if (link && link->ParentObj())
            lines << QStringLiteral("Группа: %1").arg(link->ParentObj()->GetValueById(id.AsInteger()));
    } else if (TObjLink* link = AWinTbl->Tbl->ObjLink()) {
        const Variant parent = AWinTbl->ParentId();
        if (!parent.IsNullOrEmpty() && link->ParentObj())
            lines << QStringLiteral("%1: %2").arg(link->ParentObj()->Capt(), link->ParentObj()->GetValueById(parent.AsInteger()));
    }
    for (TFilter* f : *AWinTbl->FilterList) {
        // A named filter prints its caption; one without a caption prints its condition tree.
        QString text = f->Capt();
        if (text.isEmpty() && f->RootFilterTree)
            text = FilterTreeText(f->RootFilterTree.get(), false);
        if (!text.isEmpty())
            lines << QStringLiteral("Фильтр: %1").arg(text);
    }
    // The grid's own current condition is printed separately as "Отбор".
    if (AWinTbl->Filter->RootFilterTree) {
        const QString text = FilterTreeText(AWinTbl->Filter->RootFilterTree.get(), false);
        if (!text.isEmpty())
            lines << QStringLiteral("Отбор: %1").arg(text);
    }
    if (!AWinTbl->SearchText().isEmpty())
        lines << QStringLiteral("Поиск: «%1»").arg(AWinTbl->SearchText());
    return lines;
}

TPrintTable GridTable(TWinTbl* AWinTbl, bool AFromSelect)
{
    TPrintTable table;
    const std::vector<int> cols = AWinTbl->ShownColumns();
    for (int c : cols) {
        const TTblTree* node = AWinTbl->Column(c);
        const TFld* f = node->Fld();
        // Columns follow the shown order and take their widths from the view; numeric fields are
        // marked as such.
        table.AddColumn(node->LongCapt, AWinTbl->vt->columnWidth(c), f && IsNumberType(f->FldType()));
    }
    if (!AFromSelect) {
        // Without a select, every row is fetched first so that Count covers them all.
        AWinTbl->GotoEnd();
        for (int r = 0; r < AWinTbl->Count(); ++r) {
            QStringList row;
            for (int c : cols)
                row << AWinTbl->CellText(r, c);
            table.Rows.push_back(std::move(row));
        }
        return table;
    }
    TSQL sql;
    // This is the grid's own select and parameters, so the printout has the same rows as the grid.
    AWinTbl->BuildSelect(&sql);
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
    q->SetSQL(sql.GetSelectSQL());
    sql.SetParams(q.get());
    std::vector<int> fields;
    for (int c : cols)
        fields.push_back(AWinTbl->Column(c)->ColNum);
    std::vector<std::vector<Variant>> values;
    if (!FetchForPrint(q.get(), fields, values, AWinTbl->vt))
        Abort();
    for (const std::vector<Variant>& v : values) {
        QStringList row;
        for (size_t i = 0; i < cols.size(); ++i)
            row << ValueText(AWinTbl->Column(cols[i]), v[i]);
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::unique_ptr<TPrintDoc> GridPrintDoc(TWinTbl* AWinTbl)
{
    auto doc = std::make_unique<TPrintDoc>();
    // The table is built first, so a cancelled fetch aborts before anything else is done, and the
    // row count comes from it.
    TPrintTable table = GridTable(AWinTbl, true);
    const QString title = GridTitle(AWinTbl);
    const QString when = NowText();
    doc->Title = title;
    doc->Footer = QStringLiteral("%1 · %2 · %3").arg(title, when, DB->CurrentUserName);
    doc->AddText(title, 14, true);
    for (const QString& line : GridFilterText(AWinTbl))
        doc->AddText(line, 9, false, 1);
    doc->AddText(QStringLiteral("Дата: %1    Пользователь: %2    Строк: %3")
                     .arg(when, DB->CurrentUserName, QLocale().toString(qlonglong(table.Rows.size()))),
                 9, false, 1);
    doc->AddText(QString(), 4);
    doc->AddTable(std::move(table));
    return doc;
}
