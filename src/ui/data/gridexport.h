#pragma once

#include "exchange/export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;
class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TWinTbl;

// "Экспорт…" on every grid: a file chosen, then what the grid shows written to it.
void InstallGridExport();

// One export of a grid, run on an attachment of its own in the background, so
// that the windows stay usable meanwhile: the rows of the grid's select (its
// group, filters, search, order and the user's access, in one snapshot) and its
// shown columns in the order the user sees them, the header row their captions.
// A progress bar with "Отмена" stands in the main window's status bar (or under
// the grid without one) while it runs, then its outcome for a while. It deletes
// itself when done.
class TGridExportRun : public QObject {
public:
    // Raises when the file's format is unknown or the select cannot be prepared.
    TGridExportRun(TWinTbl* AWinTbl, const QString& AFileName);
    ~TGridExportRun() override;

    // Stops the export; the file is not written.
    void Cancel();
    QWidget* ProgressWidget() const { return FWidget; }

    // Called once on this thread when it ends: the rows written, -1 when cancelled
    // or failed (the failure was shown).
    std::function<void(qint64 ARows)> OnFinished;
    // The outcome, which the progress line shows for DoneShownMs once it ended.
    QString DoneText() const { return FDoneText; }

    // How long an export runs before its progress bar shows.
    static inline int ShowDelayMs = 300;
    static inline int DoneShownMs = 30000;

private:
    void Run();
    void ShowProgress();
    void Finish();

    QString FFileName;
    std::vector<TExportColumn> FCols;
    QString FSheetName;
    std::unique_ptr<TIBDatabase> FDb;
    std::unique_ptr<TIBTransaction> FTra;
    std::unique_ptr<TIBSQL> FCount;
    std::unique_ptr<TIBSQL> FQuery;
    std::thread FThread;
    std::atomic<qint64> FDone{0};
    std::atomic<qint64> FTotal{-1};
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FEnded{false};
    qint64 FResult = -1;
    std::exception_ptr FFailure;
    QString FDoneText;

    QPointer<QWidget> FWidget;
    QLabel* FLabel = nullptr;
    QProgressBar* FBar = nullptr;
    QPushButton* FCancelBtn = nullptr;
    QTimer* FTimer = nullptr;
    int FTicks = 0;
};

// Starts the export of what the grid shows to AFileName (XLSX or CSV by its
// extension), replacing the file when it is there.
TGridExportRun* StartGridExport(TWinTbl* AWinTbl, const QString& AFileName);
// Asks where to export what a window titled ATitle shows (XLSX or CSV, named
// after it, in the folder of the last export); empty when the user cancelled.
QString AskExportFile(QWidget* AParent, const QString& ATitle);
// "Экспорт…": asks for the file (named after the window), then starts the export.
void ExportGridClick(TWinTbl* AWinTbl);
// The window title a grid's export names its sheet and file after.
QString GridWindowTitle(TWinTbl* AWinTbl);
