#pragma once

#include "core/variant.h"

#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWidget;
class TDialogForm;
class TImport;
class TWinBotBtn;
class TWinBotBtns;
class TWinTbl;
struct TImportError;

// Installs "Импорт…" on every grid made after this call: the rows of a CSV file
// added to the grid's object (into its chosen group, under its master row).
void InstallGridImport();

// The import window of a grid: the file with the encoding and separator found in
// it, the field each column goes into (the user may change it), a preview of the
// first rows, the group the rows go into, and the load with its progress and
// cancel. A refused file shows the report of its wrong rows and writes nothing.
class TWinImport {
public:
    TWinImport(TWinTbl* AWinTbl, std::unique_ptr<TImport> AImport);
    ~TWinImport();

    // True when rows were added; then Added says how many.
    bool Execute();
    int Added = 0;

    TDialogForm* Form = nullptr;
    QLineEdit* FileEdit = nullptr;
    QPushButton* FileBtn = nullptr;
    QLabel* FormatLabel = nullptr;
    QComboBox* GroupBox = nullptr;
    QTableWidget* MapTable = nullptr;     // a row per column of the file: its field
    QTableWidget* Preview = nullptr;      // the first rows as they will be read
    QProgressBar* Progress = nullptr;
    QLabel* StatusLabel = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;

    // The preview shows this many rows of the file.
    static constexpr int PreviewRows = 10;

    void ChooseFile();
    void LoadClick();
    void CancelClick();
    // The combo of a column's field (its first item is "не загружать").
    QComboBox* FieldBox(int AColumn) const;

private:
    void ShowTable();
    void ShowPreview();
    void ReadMapping();
    void SetRunning(bool AValue);
    void ShowReport(const std::vector<TImportError>& AErrors);

    TWinTbl* FWinTbl;
    std::unique_ptr<TImport> FImport;
    TWinBotBtn* FLoadBtn = nullptr;
    bool FRunning = false;
    bool FCancelled = false;
};

// The window that lists the refused rows of a file: line, field, reason.
void ShowImportReport(const std::vector<TImportError>& AErrors, QWidget* AParent);
