/*
 * Runs a CSV import into a grid's object as a modal window. ImportIntoGrid asks for a file, has
 * TImport read it and hands both to TWinImport; an accepted window reopens the grid and reports
 * the added count. Inside the window, ShowTable builds one field combo per file column from
 * TImport's Mapping. Every combo change goes through ShowPreview, which first writes the combos
 * back into that mapping with ReadMapping. LoadClick sets the target group and runs the import on
 * the GUI thread with a progress callback that pumps events and reads FCancelled. It accepts the
 * form only when the run returns normally.
 */
#include "ui/data/importwin.h"

#include "catalog/obj.h"
#include "exchange/import.h"
#include "tree/tree.h"
#include "ui/data/toolbar.h"
#include "ui/data/wintbl.h"
#include "ui/data/wintreegrp.h"
#include "ui/shell/msgdlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Any separator other than ';' and ',' is named as the tab.
QString SeparatorName(QChar ASep)
{
    if (ASep == u';')
        return QStringLiteral("точка с запятой");
    if (ASep == u',')
        return QStringLiteral("запятая");
    return QStringLiteral("табуляция");
}

// The file to load, from the file dialog; empty when the user cancelled.
QString AskFileName(QWidget* AParent, const QString& AStart)
{
    QFileDialog dlg(AParent, QStringLiteral("Файл для загрузки"), AStart,
                    QStringLiteral("Файлы CSV (*.csv *.txt);;Все файлы (*)"));
    // Only an existing file can be picked, so a name typed in the dialog never reaches LoadFile
    // unless the file is there.
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

// Each group by its path under the root ("Дилеры / Дилеры Урала"): two groups of
// the same name under different parents stay apart in the closed combo too.
void AddGroups(QComboBox* ABox, TTreeItem* AItem, const QString& APath)
{
    // The root shows its own caption, and its children start a fresh path without it. So root
    // "Все", child "Дилеры" and grandchild "Дилеры Урала" give the items "Все", "Дилеры" and
    // "Дилеры / Дилеры Урала". Each item carries the group's Id as data, which the constructor's
    // findData and LoadClick use.
    ABox->addItem(APath.isEmpty() ? AItem->Capt() : APath, AItem->Id());
    for (TTreeItem* c : AItem->TreeItemList)
        AddGroups(ABox, c, APath.isEmpty() ? c->Capt() : APath + QStringLiteral(" / ") + c->Capt());
}

// Nothing is shown when the user cancels the file dialog. A window closed without loading leaves
// the grid as it was; only an accepted one reopens it and reports win.Added.
void ImportIntoGrid(TWinTbl* AWinTbl)
{
    TObj* obj = AWinTbl->Tbl->GetObj();
    // the right first: a user who may not add rows is not sent looking for a file
    auto import = std::make_unique<TImport>(obj);
    const QString file = AskFileName(AWinTbl->Panel(), QString());
    if (file.isEmpty())
        return;
    import->LoadFile(file);
    // The window takes ownership of the loaded import. Its file field is filled here because the
    // first file was chosen before the window existed.
    TWinImport win(AWinTbl, std::move(import));
    win.FileEdit->setText(QDir::toNativeSeparators(file));
    if (!win.Execute())
        return;
    // Reopen runs before the message, so the new rows are already in the grid behind it.
    AWinTbl->Reopen();
    ShowMsgDlg(Format(QStringLiteral("Загружено строк: %d."), {win.Added}), TMsgDlgType::mtInformation, QMessageBox::Ok,
               AWinTbl->vt);
}

} // namespace

void InstallGridImport()
{
    // The hook wraps the whole import, the file dialog and file read included, in Guarded with the
    // grid's control vt.
    GridImport = [](TWinTbl* AWinTbl) { Guarded([&] { ImportIntoGrid(AWinTbl); }, AWinTbl->vt); };
}

// Builds the whole form at once: the file, format and optional group rows, the mapping and preview
// tables, the status line and the bottom buttons. ShowTable at the end fills it from the file that
// is already loaded.
TWinImport::TWinImport(TWinTbl* AWinTbl, std::unique_ptr<TImport> AImport)
    : FWinTbl(AWinTbl), FImport(std::move(AImport))
{
    TObj* obj = FImport->Obj();
    // The form's parent is the grid panel's top window, or none when there is no grid or panel.
    Form = new TDialogForm(AWinTbl && AWinTbl->Panel() ? AWinTbl->Panel()->window() : nullptr);
    Form->setWindowTitle(QStringLiteral("Импорт: %1").arg(obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2()));
    Form->resize(720, 560);
    auto* box = new QVBoxLayout(Form);
    box->setContentsMargins(0, 0, 0, 0);
    auto* top = new QWidget(Form);
    auto* form = new QFormLayout(top);
    auto* fileRow = new QHBoxLayout;
    FileEdit = new QLineEdit(top);
    FileEdit->setReadOnly(true);
    FileBtn = new QPushButton(QStringLiteral("Выбрать…"), top);
    // A failing ChooseFile goes to Guarded with FileEdit as its control.
    QObject::connect(FileBtn, &QPushButton::clicked, FileBtn, [this] { Guarded([this] { ChooseFile(); }, FileEdit); });
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(FileBtn);
    auto* fileLabel = new QLabel(QStringLiteral("Файл:"), top);
    fileLabel->setBuddy(FileEdit);
    form->addRow(fileLabel, fileRow);
    FormatLabel = new QLabel(top);
    form->addRow(QStringLiteral("Формат:"), FormatLabel);
    // Only an object with a tree gets the group combo. GroupBox stays null otherwise, which
    // SetRunning and LoadClick check.
    if (obj->HasTree()) {
        GroupBox = new QComboBox(top);
        TTree tree;
        // The groups come from the parent object of the object's tree link, loaded into a local
        // tree that lives only while the combo is filled.
        tree.Load(obj->GetObjTreeLink()->ParentObj());
        if (tree.RootTreeItem)
            AddGroups(GroupBox, tree.RootTreeItem.get(), QString());
        // the group the grid shows, else where the import puts rows by itself
        const Variant shown = AWinTbl && AWinTbl->WinTreeGrp() ? AWinTbl->WinTreeGrp()->RecId() : Variant::Null();
        const Variant id = shown.IsNullOrEmpty() ? FImport->ParentId() : shown;
        // A null id searches for an invalid QVariant. When nothing matches, the combo keeps the
        // first item Qt selected on the first addItem, which is the root. An empty combo stays at
        // -1, and LoadClick then skips SetParent.
        const int at = GroupBox->findData(id.IsNullOrEmpty() ? QVariant() : QVariant(id.AsInteger()));
        if (at >= 0)
            GroupBox->setCurrentIndex(at);
        auto* groupLabel = new QLabel(QStringLiteral("Группа:"), top);
        groupLabel->setBuddy(GroupBox);
        form->addRow(groupLabel, GroupBox);
    } else if (AWinTbl && AWinTbl->Tbl->ObjLink()) {
        // the lines of a record: they go under the record the grid belongs to
        FImport->SetParent(AWinTbl->Tbl->ObjLink(), AWinTbl->ParentId());
    }
    box->addWidget(top);

    auto* mapLabel = new QLabel(QStringLiteral("  Столбцы файла и поля, в которые они загружаются:"), Form);
    box->addWidget(mapLabel);
    MapTable = new QTableWidget(Form);
    MapTable->setColumnCount(2);
    MapTable->setHorizontalHeaderLabels({QStringLiteral("Столбец файла"), QStringLiteral("Поле")});
    MapTable->horizontalHeader()->setStretchLastSection(true);
    MapTable->verticalHeader()->hide();
    MapTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The stretch factors give the preview 3 parts of the spare height to the mapping table's 2.
    box->addWidget(MapTable, 2);
    auto* previewLabel = new QLabel(QStringLiteral("  Первые строки файла:"), Form);
    box->addWidget(previewLabel);
    Preview = new QTableWidget(Form);
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    box->addWidget(Preview, 3);

    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(8, 0, 8, 0);
    StatusLabel = new QLabel(Form);
    Progress = new QProgressBar(Form);
    // The bar shows only while a load runs; SetRunning toggles it.
    Progress->hide();
    progressRow->addWidget(StatusLabel, 1);
    progressRow->addWidget(Progress, 1);
    box->addLayout(progressRow);

    WinBotBtns = std::make_unique<TWinBotBtns>(Form);
    // The load button has no role, so its click never closes the form by itself; only LoadClick's
    // accept does. Cancel has the Cancel role, so it becomes the form's CancelButton, and Escape
    // also goes through CancelClick.
    FLoadBtn = WinBotBtns->AddButton(QStringLiteral("Загрузить"), [this] { LoadClick(); }, 1, baRight, btNone);
    FLoadBtn->setDefault(true);
    WinBotBtns->AddButton(QStringLiteral("Отмена"), [this] { CancelClick(); }, 0, baRight, btCancel);
    // closed through the frame while loading: the load stops at its next row
    QObject::connect(Form, &QDialog::rejected, Form, [this] { FCancelled = true; });
    ShowTable();
}

TWinImport::~TWinImport()
{
    // The button list is dropped before the form, whose deletion also destroys the panel and the
    // buttons the list points to.
    WinBotBtns.reset();
    delete Form;
}

// The form is placed at the grid's control vt, or with no anchor when there is no grid. It is
// accepted only by a LoadClick whose run finished.
bool TWinImport::Execute()
{
    PlaceFormAtControl(FWinTbl ? FWinTbl->vt : nullptr, Form);
    return Form->exec() == QDialog::Accepted;
}

QComboBox* TWinImport::FieldBox(int AColumn) const
{
    // The combo is the widget in column 1 of the column's row; null when the row has none.
    return qobject_cast<QComboBox*>(MapTable->cellWidget(AColumn, 1));
}

// Rebuilds the mapping table for the current file: one row per header column, with a combo
// preselected from Mapping at the same column number. A null field, or one that is not among
// Flds(), falls back to item 0, "не загружать", whose data is empty.
void TWinImport::ShowTable()
{
    const TCsvTable& t = FImport->Table();
    // Example: a UTF-8 file with ';' and 250 rows reads "UTF-8, разделитель — точка с запятой;
    // строк: 250".
    FormatLabel->setText(QStringLiteral("%1, разделитель — %2; строк: %3")
                             .arg(t.Encoding, SeparatorName(t.Separator)).arg(t.Rows.size()));
    MapTable->setRowCount(int(t.Header.size()));
    for (int c = 0; c < int(t.Header.size()); ++c) {
        MapTable->setItem(c, 0, new QTableWidgetItem(t.Header[c]));
        auto* fields = new QComboBox(MapTable);
        fields->addItem(QStringLiteral("не загружать"));
        for (TFld* f : FImport->Flds())
            fields->addItem(f->Capt(), QVariant::fromValue(static_cast<void*>(f)));
        const int at = fields->findData(QVariant::fromValue(static_cast<void*>(FImport->Mapping[size_t(c)])));
        fields->setCurrentIndex(at >= 0 ? at : 0);
        // Each change rebuilds the whole preview, which first reads every combo back into Mapping.
        QObject::connect(fields, &QComboBox::currentIndexChanged, fields, [this] { Guarded([this] { ShowPreview(); }); });
        // setCellWidget hands the combo to the table, which deletes the one that was in that cell
        // before.
        MapTable->setCellWidget(c, 1, fields);
    }
    MapTable->resizeColumnToContents(0);
    ShowPreview();
}

// Rereads the mapping, then redraws the preview from scratch. The headers name each column's
// target field, at most PreviewRows rows are shown, and the row headers come from RowNos.
void TWinImport::ShowPreview()
{
    ReadMapping();
    const TCsvTable& t = FImport->Table();
    // clear drops the old items and header labels, since the column count and names change with
    // the file and the mapping.
    Preview->clear();
    Preview->setColumnCount(int(t.Header.size()));
    QStringList heads;
    for (int c = 0; c < int(t.Header.size()); ++c) {
        TFld* f = FImport->Mapping[size_t(c)];
        heads.append(f ? QStringLiteral("%1 → %2").arg(t.Header[c], f->Capt()) : QStringLiteral("%1 (не загружается)").arg(t.Header[c]));
    }
    Preview->setHorizontalHeaderLabels(heads);
    // With 4 rows in the file, 4 are shown; with 250 rows, only the first 10.
    const int rows = int(std::min<qsizetype>(t.Rows.size(), PreviewRows));
    Preview->setRowCount(rows);
    QStringList numbers;
    for (int r = 0; r < rows; ++r) {
        // RowNos.value gives 0 for a row without a number instead of reading past the list.
        numbers.append(QString::number(t.RowNos.value(r)));
        for (int c = 0; c < int(t.Header.size()); ++c) {
            // value(c) gives an empty cell for a row shorter than the header.
            auto* item = new QTableWidgetItem(t.Rows[r].value(c));
            // Columns that are not loaded are drawn in the disabled text colour.
            if (!FImport->Mapping[size_t(c)])
                item->setForeground(Preview->palette().color(QPalette::Disabled, QPalette::Text));
            Preview->setItem(r, c, item);
        }
    }
    Preview->setVerticalHeaderLabels(numbers);
    Preview->resizeColumnsToContents();
}

// Writes every combo back into Mapping by row index. Item 0 has no data, so its value<void*>() is
// null and marks the column as not loaded. A row without a combo keeps its mapping.
void TWinImport::ReadMapping()
{
    for (int c = 0; c < MapTable->rowCount(); ++c)
        if (QComboBox* b = FieldBox(c))
            FImport->Mapping[size_t(c)] = static_cast<TFld*>(b->currentData().value<void*>());
}

void TWinImport::ChooseFile()
{
    // the rows being loaded are the file's: another one waits for the end
    if (FRunning)
        return;
    // The dialog starts in the folder of the file shown now.
    const QString file = AskFileName(Form, QFileInfo(FileEdit->text()).absolutePath());
    if (file.isEmpty())
        return;
    // The new file replaces the table. The status of an earlier load is cleared, and ShowTable
    // rebuilds the mapping and preview for the new columns.
    FImport->LoadFile(file);
    FileEdit->setText(QDir::toNativeSeparators(file));
    StatusLabel->clear();
    ShowTable();
}

// Locks every input that would change what the running load reads (load, file, mapping, group),
// while Cancel stays enabled. On false it leaves StatusLabel to the caller, which sets the
// outcome.
void TWinImport::SetRunning(bool AValue)
{
    FRunning = AValue;
    FLoadBtn->setEnabled(!AValue);
    FileBtn->setEnabled(!AValue);
    MapTable->setEnabled(!AValue);
    if (GroupBox)
        GroupBox->setEnabled(!AValue);
    Progress->setVisible(AValue);
    if (AValue) {
        // A 0..0 range makes Qt show a busy bar until the callback sets the real total.
        Progress->setRange(0, 0);
        StatusLabel->setText(QStringLiteral("Загрузка…"));
    }
}

void TWinImport::LoadClick()
{
    if (FRunning)
        return;
    ReadMapping();
    // The group is read at load time, so the last choice in the combo counts; without a tree, the
    // parent set in the constructor stays.
    if (GroupBox && GroupBox->currentIndex() >= 0)
        FImport->SetParent(FImport->Obj()->GetObjTreeLink(), Variant(GroupBox->currentData().toInt()));
    // FCancelled is reset so that a cancel from an earlier run does not stop this one.
    FCancelled = false;
    SetRunning(true);
    QElapsedTimer shown;
    shown.start();
    // The rows go on this thread, the window stays live between them: "Отмена" is
    // taken while the load runs and stops it before the next row.
    const TImportProgress progress = [&](int ADone, int ATotal) {
        // Redraws at most every 50 ms and always at the last row: 10000 rows finishing in 2 s give
        // about 40 updates, not 10000. processEvents is what lets Cancel, Escape and the frame's
        // close reach FCancelled.
        if (shown.elapsed() >= 50 || ADone == ATotal) {
            Progress->setRange(0, ATotal);
            Progress->setValue(ADone);
            QCoreApplication::processEvents();
            shown.restart();
        }
        // Returning false asks Run to stop before its next row.
        return !FCancelled;
    };
    try {
        // Run returns the count of added rows, which ImportIntoGrid reads from Added.
        Added = FImport->Run(progress);
    } catch (const EImportRefused& e) {
        SetRunning(false);
        // The status names the error count, then the report lists each refused row.
        StatusLabel->setText(Format(QStringLiteral("Файл не загружен: ошибок — %d, ничего не записано."),
                                    {int(e.Errors.size())}));
        ShowReport(e.Errors);
        Abort();
    } catch (...) {
        SetRunning(false);
        if (FCancelled) {
            StatusLabel->setText(QStringLiteral("Загрузка отменена, ничего не записано."));
            Abort();
        }
        // Any other failure clears the status and is rethrown to the button's Guarded.
        StatusLabel->clear();
        throw;
    }
    SetRunning(false);
    // Only here does the form close with Accepted.
    Form->accept();
}

// Outside a load this does nothing, and the button's Cancel role then rejects the form. During a
// load it sets the flag that the progress callback hands back to Run.
void TWinImport::CancelClick()
{
    // while loading, "Отмена" stops the load and keeps the window
    if (FRunning) {
        FCancelled = true;
        Abort();
    }
}

void TWinImport::ShowReport(const std::vector<TImportError>& AErrors)
{
    ShowImportReport(AErrors, Form);
}

// Shows the refused rows in a modal three-column table with a single close button, placed at
// AParent.
void ShowImportReport(const std::vector<TImportError>& AErrors, QWidget* AParent)
{
    TDialogForm form(AParent);
    form.setWindowTitle(QStringLiteral("Файл не загружен"));
    form.resize(640, 360);
    auto* box = new QVBoxLayout(&form);
    box->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(
        Format(QStringLiteral("Ничего не записано: в файле есть ошибки (%d). Исправьте эти строки и загрузите файл снова."),
               {int(AErrors.size())}),
        &form);
    label->setWordWrap(true);
    label->setContentsMargins(8, 8, 8, 4);
    box->addWidget(label);
    auto* table = new QTableWidget(int(AErrors.size()), 3, &form);
    table->setObjectName(QStringLiteral("ImportReport"));
    table->setHorizontalHeaderLabels({QStringLiteral("Строка"), QStringLiteral("Поле"), QStringLiteral("Причина")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    for (int r = 0; r < int(AErrors.size()); ++r) {
        // The row number is right-aligned, as numbers are.
        auto* row = new QTableWidgetItem(QString::number(AErrors[size_t(r)].Row));
        row->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 0, row);
        table->setItem(r, 1, new QTableWidgetItem(AErrors[size_t(r)].Fld));
        table->setItem(r, 2, new QTableWidgetItem(AErrors[size_t(r)].Reason));
    }
    // the reason wraps in the width left to it: the row grows, nothing is cut off
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    box->addWidget(table, 1);
    TWinBotBtns btns(&form);
    // Close has no handler: its Cancel role rejects the form, and as the form's CancelButton it
    // also takes Escape.
    btns.AddButton(QStringLiteral("Закрыть"), nullptr, 0, baRight, btCancel);
    PlaceFormAtControl(AParent, &form);
    form.exec();
}
