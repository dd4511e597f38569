/*
 * Drives the grid's import command end to end on the demo data. A Shown panel puts the clients'
 * data window in a plain window, with the import hook installed for as long as the panel lives.
 * ImportWindowTest writes the file into a new folder, then answers the file dialog and the import
 * window through handlers queued before the toolbar click. The four tests cover these cases:
 * mapping a column and loading into the focused group, a file whose bad rows are reported with
 * nothing written, cancelling a long load, and a user who may not add and gets only a message.
 * Each outcome is checked on the widgets and by selects against the database.
 */
#include "exchange/import.h"
#include "ui/data/importwin.h"
#include "ui/data/windata.h"
#include "ui/data/wintreegrp.h"
#include "uitest.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringEncoder>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The clients' data panel in a window, as the data window shows it, with "Импорт…".
struct Shown {
    QWidget Window;
    std::unique_ptr<TWinData> Data;
    explicit Shown(TObj* AObj)
    {
        // The destructor sets GridImport back to null, so the hook stays set only while this panel
        // exists.
        InstallGridImport();
        Window.resize(900, 420);
        // The layout is parented to Window and so becomes its layout; with zero margins the panel
        // fills the 900×420 window.
        new QVBoxLayout(&Window);
        Window.layout()->setContentsMargins(0, 0, 0, 0);
        Data = std::make_unique<TWinData>(nullptr, &Window);
        Data->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
        Data->Open();
        Window.show();
        // Once the window is shown, processEvents lets queued events run before the test touches
        // the grid.
        QApplication::processEvents();
    }
    ~Shown() { GridImport = nullptr; }
    TWinTbl& Tbl() { return *Data->WinTbl; }
};

// Runs AAnswer on the next message box, from a timer.
void OnMessageBox(const std::function<void(QMessageBox*)>& AAnswer, int ATries = 500)
{
    // Polls every 10 ms, up to ATries times (500 by default, so about 5 s), for a QMessageBox that
    // is the active modal widget. If ModalGeneration has changed since the poll was queued, the
    // poll is dropped without a failure.
    QTimer::singleShot(10, [AAnswer, ATries, gen = ModalGeneration] {
        if (gen != ModalGeneration)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            AAnswer(box);
            return;
        }
        // Each retry queues a new single-shot timer with one try fewer; when the count reaches
        // zero the test fails with a message instead of polling forever.
        if (ATries > 0)
            OnMessageBox(AAnswer, ATries - 1);
        else
            ADD_FAILURE() << "no message box came up";
    });
}

class ImportWindowTest : public UiDemoTest {
protected:
    QString File(const QByteArray& ABytes)
    {
        // a folder of its own: the file dialog opens where the last one was left, and
        // there selects a file only once it has read the folder
        const QString dir = QDir(TestDir()).filePath(QStringLiteral("window-%1").arg(++FFiles));
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(QStringLiteral("clients.csv"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
        return path;
    }
    // "Импорт…" on the grid, the file chosen in the file dialog; AWindow then gets the import window.
    void Import(Shown& AShown, const QString& AFile, const std::function<void(QWidget*)>& AWindow)
    {
        // Both modal handlers are queued before the click, because the click opens the file dialog
        // and then the import window while the test waits inside that call; the file dialog is
        // matched by its title and answered first.
        OnModal(QStringLiteral("Файл для загрузки"), [=](QWidget* AW) {
            auto* dlg = qobject_cast<QFileDialog*>(AW);
            ASSERT_TRUE(dlg);
            // typed into the name box, as a person may: the dialog reads its folder in the background
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(AFile);
            // The typed path must already count as the selection before the dialog is closed as
            // accepted.
            EXPECT_EQ(dlg->selectedFiles(), QStringList{AFile});
            static_cast<QDialog*>(dlg)->done(QDialog::Accepted);
        });
        OnModal(QStringLiteral("Импорт: Клиенты"), AWindow);
        TWinToolBtn* b = AShown.Tbl().WinToolBar->GetByBtnType(btImport);
        // The import button must exist and be enabled; otherwise the test stops without clicking.
        ASSERT_TRUE(b && b->Enabled());
        b->Button()->click();
    }
    static QComboBox* FieldBox(QWidget* AW, const QString& AColumn)
    {
        // The first QTableWidget in the window is the mapping table: column 0 holds a column name
        // from the file, column 1 a combo box of fields. The result is null when there is no table
        // or no row matches.
        auto* map = AW->findChildren<QTableWidget*>().value(0);
        for (int r = 0; map && r < map->rowCount(); ++r)
            if (map->item(r, 0)->text() == AColumn)
                return qobject_cast<QComboBox*>(map->cellWidget(r, 1));
        return nullptr;
    }
    static inline int FFiles = 0;   // over the run: every file in a folder not used before
};

// A three-column file goes into the group focused in the tree. The group combo starts at that
// group's path, the unmatched column is mapped by hand and the phone column is set to not load, so
// two rows land with a null phone.
TEST_F(ImportWindowTest, TheUserMapsAColumnAndTheRowsGoIntoTheChosenGroup)
{
    LoginVelkor();
    Shown shown(O("CLIENT"));
    // Takes the first key the query returns; the group must exist in the demo data.
    const int group = Keys(QStringLiteral("select CLIENTGRP_ID from CLIENTGRP where CLIENTGRP_NAME = 'Дилеры Урала'"))
                          .begin().operator*();
    // The group focused here is the one the import window is expected to preselect.
    ASSERT_TRUE(shown.Data->WinTreeGrp->SetFocusRecId(Variant(group)));
    QApplication::processEvents();
    const QString file = File(QStringLiteral("Клиент;Город;Телефон\nООО «Окно»;Уфа;+7 (347) 1\nООО «Дверь»;Уфа;+7 (347) 2\n")
                                  .toUtf8());
    bool seen = false, told = false;
    Import(shown, file, [&](QWidget* AW) {
        seen = true;
        auto* groups = ByLabel<QComboBox>(AW, QStringLiteral("Группа:"));
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->currentText(), QStringLiteral("Дилеры / Дилеры Урала"));
        EXPECT_EQ(groups->itemText(0), QStringLiteral("Все клиенты"));
        QComboBox* client = FieldBox(AW, QStringLiteral("Клиент"));
        QComboBox* city = FieldBox(AW, QStringLiteral("Город"));
        QComboBox* phone = FieldBox(AW, QStringLiteral("Телефон"));
        ASSERT_TRUE(client && city && phone);
        // "Клиент" is no field's caption: not loaded until the user says where it goes
        EXPECT_EQ(client->currentText(), QStringLiteral("не загружать"));
        EXPECT_EQ(city->currentText(), QStringLiteral("Город"));
        SaveShot(AW, "import-window-found.png");
        client->setCurrentIndex(client->findText(QStringLiteral("Наименование")));
        // Index 0 of the field list is expected to be the do-not-load choice; the select after the
        // load checks that CLIENT_PHONE stayed null.
        phone->setCurrentIndex(0);
        // The second table is the preview: one row per data line, with a header that joins the
        // file column and its field by an arrow.
        auto* preview = AW->findChildren<QTableWidget*>().value(1);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->rowCount(), 2);
        EXPECT_EQ(preview->horizontalHeaderItem(0)->text(), QStringLiteral("Клиент → Наименование"));
        SaveShot(AW, "import-window-mapped.png");
        // Queued before the load button is pressed, so the result message is answered when it
        // comes up.
        OnMessageBox([&](QMessageBox* box) {
            told = true;
            EXPECT_EQ(box->text(), QStringLiteral("Загружено строк: 2."));
            SaveShot(box, "import-done.png");
            box->accept();
        });
        ButtonOf(AW, QStringLiteral("Загрузить"))->click();
    });
    // Waits up to 10 s for the import window handler and the result message handler to have run.
    ASSERT_TRUE(WaitFor([&] { return seen && told; }, 10000));
    EXPECT_EQ(Keys(QStringLiteral("select count(*) from CLIENT where CLIENT_CITY = 'Уфа' and CLIENTGRP_ID = %1"
                                  " and CLIENT_PHONE is null and CLIENT_NAME in ('ООО «Окно»', 'ООО «Дверь»')")
                       .arg(group)),
              std::set<int>{2});
    // the grid was read again: it shows the group with its new rows
    QStringList names;
    // GotoEnd comes before the scan of Count and cells, as in GridKeys, so the scan covers the
    // grid to its last row.
    shown.Tbl().GotoEnd();
    for (int r = 0; r < shown.Tbl().Count(); ++r)
        for (int c = 0; c < shown.Tbl().ColumnCount(); ++c)
            names.append(shown.Tbl().CellText(r, c));
    EXPECT_TRUE(names.contains(QStringLiteral("ООО «Окно»")) && names.contains(QStringLiteral("ООО «Дверь»")));
    SaveShot(&shown.Window, "import-grid-after.png");
}

TEST_F(ImportWindowTest, AWrongFileShowsItsRowsAndWritesNothing)
{
    LoginVelkor();
    Shown shown(O("CLIENT"));
    const int before = *Keys(QStringLiteral("select count(*) from CLIENT")).begin();
    // Windows-1251 with tabs, as a Russian spreadsheet saves "text with tabs"
    QStringEncoder cp1251("windows-1251");
    const QByteArray bytes = cp1251.encode(QStringLiteral("Наименование\tИНН\nООО «Верно»\t7700000001\n"
                                                          "\t7700000002\nООО «Длинный ИНН»\t77000000030000\n"));
    bool seen = false, reported = false;
    Import(shown, File(bytes), [&](QWidget* AW) {
        seen = true;
        bool found = false;
        for (QLabel* l : AW->findChildren<QLabel*>())
            found = found || l->text() == QStringLiteral("Windows-1251, разделитель — табуляция; строк: 3");
        EXPECT_TRUE(found);
        OnModal(QStringLiteral("Файл не загружен"), [&](QWidget* AReport) {
            reported = true;
            auto* table = AReport->findChild<QTableWidget*>(QStringLiteral("ImportReport"));
            ASSERT_TRUE(table);
            ASSERT_EQ(table->rowCount(), 2);
            EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("3"));
            EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Наименование"));
            EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("4"));
            EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("ИНН"));
            EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("помещается не более 12 символов, а в файле 14."));
            SaveShot(AReport, "import-report.png");
            ButtonOf(AReport, QStringLiteral("Закрыть"))->click();
            // the import window stays, for the file to be chosen again
            QTimer::singleShot(50, [AW] {
                SaveShot(AW, "import-window-refused.png");
                ButtonOf(AW, QStringLiteral("Отмена"))->click();
            });
        });
        ButtonOf(AW, QStringLiteral("Загрузить"))->click();
    });
    // Also checks that no modal widget is left, which shows the import window was closed and not
    // just the report.
    ASSERT_TRUE(WaitFor([&] { return seen && reported && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(*Keys(QStringLiteral("select count(*) from CLIENT")).begin(), before);
}

// A 20 000-row file loads long enough for the cancel poll to catch the progress bar. After cancel
// the window stays open and says nothing was written, and both the row count and the transaction
// state are as they were before.
TEST_F(ImportWindowTest, CancelStopsTheLoadAndKeepsTheWindow)
{
    LoginVelkor();
    Shown shown(O("CLIENT"));
    const int before = *Keys(QStringLiteral("select count(*) from CLIENT")).begin();
    QByteArray text("Наименование;Город\n");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("ООО «Отменённый %1»;Уфа\n").arg(i).toUtf8();
    bool seen = false, stopped = false;
    Import(shown, File(text), [&](QWidget* AW) {
        seen = true;
        auto* progress = AW->findChild<QProgressBar*>();
        ASSERT_TRUE(progress);
        // "Отмена" once the load shows its progress
        auto cancelWhenRunning = std::make_shared<std::function<void()>>();
        *cancelWhenRunning = [AW, progress, again = std::weak_ptr(cancelWhenRunning)] {
            if (!progress->isVisible()) {
                if (auto f = again.lock())
                    QTimer::singleShot(5, *f);
                return;
            }
            // nothing else is started while the rows go in
            EXPECT_FALSE(ButtonOf(AW, QStringLiteral("Выбрать…"))->isEnabled());
            EXPECT_FALSE(ButtonOf(AW, QStringLiteral("Загрузить"))->isEnabled());
            SaveShot(AW, "import-window-running.png");
            ButtonOf(AW, QStringLiteral("Отмена"))->click();
        };
        // Queued before the click, because the click returns only after the load ends; this timer
        // fires inside that load.
        QTimer::singleShot(0, *cancelWhenRunning);
        ButtonOf(AW, QStringLiteral("Загрузить"))->click();
        // back from the load: the window is still there, saying what happened
        bool told = false;
        // By the time the click returns, the load has ended, so the label and the hidden progress
        // bar can be checked at once.
        for (QLabel* l : AW->findChildren<QLabel*>())
            told = told || l->text() == QStringLiteral("Загрузка отменена, ничего не записано.");
        EXPECT_TRUE(told);
        EXPECT_TRUE(AW->isVisible());
        EXPECT_FALSE(progress->isVisible());
        stopped = true;
        SaveShot(AW, "import-window-cancelled.png");
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    ASSERT_TRUE(WaitFor([&] { return seen && stopped && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_EQ(*Keys(QStringLiteral("select count(*) from CLIENT")).begin(), before);
    // The cancelled load must leave no transaction open.
    EXPECT_FALSE(Db->InTransaction());
}

// A user without the right to add products presses import and gets a message instead of a file
// dialog; only that message is answered.
TEST_F(ImportWindowTest, NoFileIsAskedForWhereTheUserMayNotAdd)
{
    LoginIlyana();
    Shown shown(O("PROD"));
    bool told = false;
    OnMessageBox([&](QMessageBox* box) {
        told = true;
        EXPECT_EQ(box->text(), QStringLiteral("У вас нет доступа добавлять записи объекта \"Продукт\"."));
        box->accept();
    });
    shown.Tbl().WinToolBar->GetByBtnType(btImport)->Button()->click();
    ASSERT_TRUE(WaitFor([&] { return told; }, 5000));
}

} // namespace
