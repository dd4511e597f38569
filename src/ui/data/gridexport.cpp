/*
 * Writes what a grid shows to an XLSX or CSV file on a background thread while the windows stay
 * usable. ExportGridClick asks for a file through AskExportFile, then StartGridExport creates a
 * TGridExportRun. Its constructor copies the grid's select and shown columns, opens an attachment
 * and a read snapshot of its own, builds a progress line, and starts Run on a thread. Run counts
 * the rows and then writes them through ExportRows, publishing progress in atomics that a
 * GUI-thread timer shows; Cancel sets a flag and interrupts the attachment. Run then queues
 * Finish, which joins, closes the attachment, shows the outcome, calls OnFinished and deletes the
 * object.
 */
#include "ui/data/gridexport.h"

#include "core/db.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "core/ibsql.h"
#include "query/sql.h"
#include "ui/data/wintbl.h"
#include "ui/shell/msgdlg.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A file name made of a window title: no folder, no hidden file, nothing a file
// system refuses.
QString FileBaseName(const QString& ATitle)
{
    QString name;
    // Example: "Счета 1/2" becomes "Счета 1_2".
    for (const QChar c : ATitle)
        name += QStringLiteral("/\\:*?\"<>|").contains(c) || !c.isPrint() ? u'_' : c;
    name = name.trimmed();
    // Leading dots are stripped, so "..Итоги" becomes "Итоги"; a title with nothing left falls
    // back to "Экспорт".
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("Экспорт") : name;
}

// The folder of the last export in this session.
QString LastExportDir;

} // namespace

QString GridWindowTitle(TWinTbl* AWinTbl)
{
    // The nearest titled MDI subwindow wins. The walk stops at the first top-level window, which
    // counts only when it has a title and is not the main window.
    for (QWidget* w = AWinTbl->Panel(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w); sub && !sub->windowTitle().isEmpty())
            return sub->windowTitle();
        if (w->isWindow()) {
            if (!w->windowTitle().isEmpty() && !qobject_cast<QMainWindow*>(w))
                return w->windowTitle();
            break;
        }
    }
    TObj* obj = AWinTbl->Tbl->GetObj();
    return obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2();
}

TGridExportRun::TGridExportRun(TWinTbl* AWinTbl, const QString& AFileName) : FFileName(AFileName)
{
    // Called for its check alone, so an unknown extension fails before any attachment opens.
    ExportFormatOf(AFileName);
    if (!DB || !DB->ibdb || !DB->ibdb->Connected())
        RaisePos(QStringLiteral("Нет подключения к базе данных."));
    FSheetName = GridWindowTitle(AWinTbl);
    auto sql = std::make_unique<TSQL>();
    AWinTbl->BuildSelect(sql.get());
    // widths in characters of the sheet's font, about the widths of the grid's digits
    const double digit = std::max(1, AWinTbl->vt->fontMetrics().horizontalAdvance(u'0'));
    for (const int c : AWinTbl->ShownColumns()) {
        const TTblTree* n = AWinTbl->Column(c);
        FCols.push_back({n->LongCapt, n->Fld() ? n->Fld()->FldType() : ftNone, n->ColNum,
                         AWinTbl->vt->horizontalHeader()->sectionSize(c) / digit});
    }
    if (FCols.empty())
        RaisePos(QStringLiteral("В таблице нет видимых колонок для выгрузки."));

    // A separate attachment with the same database and parameters, so the thread never shares the
    // main connection's statements.
    FDb = std::make_unique<TIBDatabase>();
    FDb->DatabaseName = DB->ibdb->DatabaseName;
    FDb->Params = DB->ibdb->Params;
    FDb->SetStatementCacheOn(false);
    FDb->Helper = true;
    FDb->Open();
    FTra = std::make_unique<TIBTransaction>(FDb.get());
    // one snapshot: the count the bar shows and the rows written are the same rows
    FTra->Params = {QStringLiteral("read"), QStringLiteral("concurrency"), QStringLiteral("nowait")};
    FTra->StartTransaction();
    FCount = std::make_unique<TIBSQL>(FDb.get(), FTra.get());
    FCount->SetSQL(sql->GetCountSQL({}));
    sql->SetParams(FCount.get());
    FQuery = std::make_unique<TIBSQL>(FDb.get(), FTra.get());
    FQuery->SetSQL(sql->GetSelectSQL());
    sql->SetParams(FQuery.get());

    QWidget* panel = AWinTbl->Panel();
    // a grid in a window of its own (a card's lines) shows it there: a modal card
    // keeps the main window's status bar out of reach
    auto* main = qobject_cast<QMainWindow*>(panel->window());
    // With this parent, Qt deletes the run along with the window, and the destructor then cancels
    // and joins the thread.
    setParent(main ? static_cast<QObject*>(main) : panel);
    QWidget* place = main ? static_cast<QWidget*>(main->statusBar()) : panel;
    // the line a finished export left gives way to this one
    for (QWidget* old : place->findChildren<QWidget*>(QStringLiteral("ExportProgress"), Qt::FindDirectChildrenOnly))
        if (old->property("exportDone").toBool())
            delete old;
    auto* w = new QWidget(place);
    FWidget = w;
    w->setObjectName(QStringLiteral("ExportProgress"));
    auto* box = new QHBoxLayout(w);
    box->setContentsMargins(4, 0, 4, 0);
    FLabel = new QLabel(w);
    FLabel->setObjectName(QStringLiteral("ExportText"));
    FBar = new QProgressBar(w);
    FBar->setRange(0, 0);
    FBar->setMaximumWidth(200);
    FBar->setMaximumHeight(16);
    FCancelBtn = new QPushButton(QStringLiteral("Отмена"), w);
    FCancelBtn->setObjectName(QStringLiteral("ExportCancel"));
    box->addWidget(FLabel);
    box->addWidget(FBar);
    box->addWidget(FCancelBtn);
    connect(FCancelBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Cancel(); }); });
    if (main)
        main->statusBar()->addPermanentWidget(w);
    else if (auto* l = qobject_cast<QVBoxLayout*>(panel->layout()))
        l->addWidget(w);
    // The line stays hidden until ShowDelayMs has passed, so short exports show nothing.
    w->hide();

    FTimer = new QTimer(this);
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, [this] { Guarded([this] { ShowProgress(); }); });
    FTimer->start();
    // The thread starts last, once every member it reads is set.
    FThread = std::thread([this] { Run(); });
}

TGridExportRun::~TGridExportRun()
{
    // The thread uses the attachment and the statements, so they are freed only after it has
    // stopped.
    Cancel();
    if (FThread.joinable())
        FThread.join();
    try {
        FQuery.reset();
        FCount.reset();
        FTra.reset();
        if (FDb)
            FDb->Close();
    } catch (...) {
        // only read; the attachment's end rolls it back
    }
    delete FWidget.data();
}

void TGridExportRun::Cancel()
{
    // The exchange lets only the first caller through, and nothing happens once Run has ended.
    if (FEnded.load() || FCancelled.exchange(true))
        return;
    // Interrupts the statement the thread is running; the error this raises in Run is recognised
    // as a cancellation.
    if (FDb)
        FDb->CancelOperation();
    // the line may be gone before this object: the main window's status bar goes first
    if (FWidget) {
        FLabel->setText(QStringLiteral("Отмена экспорта…"));
        FCancelBtn->setEnabled(false);
    }
}

void TGridExportRun::Run()
{
    try {
        TIBDatabase::TBusy busy(FDb.get());
        if (!FCancelled.load()) {
            {
                TCursorGuard guard(FCount.get());
                FCount->ExecQuery();
                // A count with no row gives 0; the value is read as a float, then truncated.
                FTotal.store(FCount->Eof() ? 0 : static_cast<qint64>(FCount->Fields(0).AsVariant().AsFloat()));
            }
            // ExportRows reports the rows written so far and stops when the callback returns
            // false. Relaxed order is enough for a progress number and a flag.
            FResult = ExportRows(FQuery.get(), FCols, FFileName, FSheetName, [this](qint64 ARows) {
                FDone.store(ARows, std::memory_order_relaxed);
                return !FCancelled.load(std::memory_order_relaxed);
            });
        }
    } catch (const EIBError& e) {
        if (!IsCancelled(e))
            FFailure = std::current_exception();
        FResult = -1;
    } catch (...) {
        FFailure = std::current_exception();
        FResult = -1;
    }
    // A cancel that came after ExportRows returned still makes the result -1.
    if (FCancelled.load())
        FResult = -1;
    // Set before Finish is queued, so a Cancel from now on does nothing.
    FEnded.store(true);
    QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
}

void TGridExportRun::ShowProgress()
{
    if (!FWidget || FEnded.load())
        return;
    // FTicks counts ticks only while the line is hidden: at a 100 ms interval and ShowDelayMs 300,
    // it shows on the third tick.
    if (FWidget->isHidden() && ++FTicks * FTimer->interval() >= ShowDelayMs)
        FWidget->show();
    // After a cancel the label keeps "Отмена экспорта…".
    if (FCancelled.load())
        return;
    const QLocale l;
    const qint64 done = FDone.load();
    const qint64 total = FTotal.load();
    const QString file = QFileInfo(FFileName).fileName();
    // FTotal stays -1 until the count query has finished.
    if (total < 0) {
        FLabel->setText(QStringLiteral("Экспорт в %1: запрос…").arg(file));
        return;
    }
    // the bar counts in thousandths: its range is an int, the rows need not be
    FBar->setRange(0, 1000);
    // Example: 2500 of 10000 rows gives 250; min caps the value at 1000, and a total of 0 gives 0.
    FBar->setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 0);
    FLabel->setText(QStringLiteral("Экспорт в %1: %2 из %3 строк").arg(file, l.toString(done), l.toString(total)));
}

void TGridExportRun::Finish()
{
    if (FThread.joinable())
        FThread.join();
    FTimer->stop();
    try {
        FQuery.reset();
        FCount.reset();
        // Ending the read snapshot; errors here are ignored, because nothing was written.
        if (FTra && FTra->InTransaction())
            FTra->Commit();
        FTra.reset();
        FDb->Close();
    } catch (...) {
    }
    const QString shown = QDir::toNativeSeparators(QFileInfo(FFileName).absoluteFilePath());
    if (FFailure)
        FDoneText = QStringLiteral("Экспорт не выполнен: файл не записан.");
    else if (FResult < 0)
        FDoneText = QStringLiteral("Экспорт отменён: файл не записан.");
    else
        FDoneText = QStringLiteral("Выгружено строк: %1 — %2").arg(QLocale().toString(FResult), shown);
    // the line stays a while with the outcome, then goes
    if (QWidget* w = FWidget) {
        // Once FWidget is cleared, Cancel, ShowProgress and the destructor leave the line alone.
        // It deletes itself after DoneShownMs, or earlier, through exportDone, when the next
        // export starts there.
        FWidget = nullptr;
        FBar->hide();
        FCancelBtn->hide();
        FLabel->setText(FDoneText);
        FLabel->setToolTip(FDoneText);
        w->setProperty("exportDone", true);
        w->show();
        QTimer::singleShot(DoneShownMs, w, [w] { w->deleteLater(); });
    }
    if (FFailure)
        AppException(nullptr, FFailure);
    if (OnFinished)
        OnFinished(FResult);
    // The destructor that follows finds FEnded set, so its Cancel does nothing.
    deleteLater();
}

TGridExportRun* StartGridExport(TWinTbl* AWinTbl, const QString& AFileName)
{
    // The run deletes itself when done, so the caller need not free it.
    return new TGridExportRun(AWinTbl, AFileName);
}

QString AskExportFile(QWidget* AParent, const QString& ATitle)
{
    if (LastExportDir.isEmpty()) {
        // The first export of the session starts in Documents, or in the home folder when
        // Documents is missing.
        LastExportDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(LastExportDir).isDir())
            LastExportDir = QDir::homePath();
    }
    QFileDialog dlg(AParent, QStringLiteral("Экспорт: %1").arg(ATitle),
                    QDir(LastExportDir).filePath(FileBaseName(ATitle) + QStringLiteral(".xlsx")));
    dlg.setObjectName(QStringLiteral("ExportDialog"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog without its translations installed speaks English
    dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dlg.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    const QString xlsx = QStringLiteral("Книга Excel (*.xlsx)");
    const QString csv = QStringLiteral("Текст CSV, разделитель «;» (*.csv)");
    dlg.setNameFilters({xlsx, csv});
    dlg.setDefaultSuffix(QStringLiteral("xlsx"));
    // The default suffix follows the chosen filter, so a name typed without an extension gets the
    // matching one.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, csv](const QString& AFilter) {
        dlg.setDefaultSuffix(AFilter == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    // the name as accepted: the dialog may still be reading its folder afterwards
    QString file;
    QObject::connect(&dlg, &QFileDialog::fileSelected, &dlg, [&file](const QString& AFile) { file = AFile; });
    // An empty name is treated like a cancel.
    if (dlg.exec() != QDialog::Accepted || file.isEmpty())
        return QString();
    LastExportDir = QFileInfo(file).absolutePath();
    return file;
}

void ExportGridClick(TWinTbl* AWinTbl)
{
    // A grid that is not open exports nothing.
    if (!AWinTbl->IsOpen())
        return;
    const QString file = AskExportFile(AWinTbl->Panel(), GridWindowTitle(AWinTbl));
    if (!file.isEmpty())
        StartGridExport(AWinTbl, file);
}

void InstallGridExport()
{
    // the toolbar's action runs it guarded
    GridExport = [](TWinTbl* AWinTbl) { ExportGridClick(AWinTbl); };
}
