#include "core/format.h"
#include "exchange/sheetread.h"
#include "mainwintest.h"
#include "ui/data/gridexport.h"
#include "ui/data/windata.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

class GridExportTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        InstallGridExport();
        MainWindowTest::SetUp();
        Dir = TestDir() + QStringLiteral("/gridexport-") +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(Dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir));
    }
    void TearDown() override
    {
        ++ModalGeneration;
        TGridExportRun::ShowDelayMs = 300;
        MainWindowTest::TearDown();
        GridExport = nullptr;
    }
    QStringList Files() const { return QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // Writes to the database file before the program opens it.
    void Prepare(const QStringList& AStatements)
    {
        TDB db;
        InstallCatalog(db);
        db.Settings.Database = Path;
        db.Connect();
        for (const QString& s : AStatements)
            db.InTransaction([&] {
                auto q = db.CreateIBSQLC();
                q->ParamCheck = false;
                q->SetSQL(s);
                q->ExecQuery();
            });
        db.Disconnect();
    }

    // Many deals, for an export that takes a while.
    void AddDeals(int ACount)
    {
        Prepare({QStringLiteral("execute block as declare i integer = 0; declare c integer; declare r integer; declare u integer;"
                                " begin select min(CLIENT_ID) from CLIENT into :c;"
                                " select min(CURR_ID) from CURR into :r; select min(USR_ID) from USR into :u;"
                                " while (i < %1) do begin"
                                " insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID)"
                                " values (gen_id(DEAL_ID, 1), 'Т-' || :i, current_date, :c, :r, :u); i = i + 1; end end")
                     .arg(ACount)});
    }

    TWinTbl& OpenDeals()
    {
        DataItem(QStringLiteral("Сделки"))->trigger();
        return *DataWindow("DEAL")->WinData->WinTbl;
    }

    // "Экспорт…" on the grid's toolbar, the file dialog answered with AFile
    // (AFilter chosen first when given); the dialog's proposal is kept in Proposed.
    void ClickExport(TWinTbl& ATbl, const QString& AFile, const QString& AFilter = QString(), const char* AShot = nullptr)
    {
        WhenModal([=, this](QWidget* AW) {
            if (AShot)
                SaveShot(AW, AShot);
            auto* dlg = qobject_cast<QFileDialog*>(AW);
            if (!dlg) {
                ADD_FAILURE() << "no file dialog: " << AW->windowTitle().toStdString();
                return;
            }
            Proposed = dlg->selectedFiles().value(0);
            Filters = dlg->nameFilters();
            // the filter chosen as a person chooses it, in the dialog's list of file types
            if (!AFilter.isEmpty()) {
                auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_TRUE(types);
                while (types->currentText() != AFilter && types->currentIndex() + 1 < types->count())
                    QTest::keyClick(types, Qt::Key_Down);
                EXPECT_EQ(dlg->selectedNameFilter(), AFilter);
            }
            // the folder, then the name typed over the one proposed
            dlg->setDirectory(QFileInfo(AFile).absolutePath());
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->selectAll();
            Type(name, QFileInfo(AFile).fileName());
            // with the suffix of the chosen type when none was typed
            EXPECT_TRUE(dlg->selectedFiles().value(0).startsWith(AFile)) << dlg->selectedFiles().value(0).toStdString();
            static_cast<QDialog*>(dlg)->accept();
        });
        QToolButton* b = ToolButton(ATbl, btExport);
        ASSERT_TRUE(b && b->isEnabled());
        b->click();
    }

    // The text of the newest export's line in the status bar.
    QString StatusMessage() const
    {
        const QList<QLabel*> l = Main->statusBar()->findChildren<QLabel*>(QStringLiteral("ExportText"));
        return l.isEmpty() ? QString() : l.last()->text();
    }
    bool Exported() const { return StatusMessage().startsWith(QStringLiteral("Выгружено строк")); }

    // The sheet equals the grid: its shown columns in the order the user sees
    // them, every row in the grid's order, each value with its type.
    void ExpectSheetIsGrid(const QString& AFile, TWinTbl& ATbl, const char* ATable = "DEAL")
    {
        ATbl.GotoEnd();
        const std::vector<int> cols = ATbl.ShownColumns();
        const TSheetRead s = ReadXlsx(AFile);
        ASSERT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
        EXPECT_EQ(s.SheetName, DataWindow(ATable)->Form->windowTitle());
        EXPECT_EQ(s.FrozenRows, 1);
        ASSERT_EQ(s.Rows.size(), static_cast<size_t>(ATbl.Count()) + 1);
        ASSERT_EQ(s.Rows[0].size(), cols.size());
        const double digit = ATbl.vt->fontMetrics().horizontalAdvance(u'0');
        for (size_t k = 0; k < cols.size(); ++k) {
            EXPECT_EQ(s.Rows[0][k].Text, ATbl.Column(cols[k])->LongCapt);
            EXPECT_TRUE(s.Rows[0][k].Bold);
            // about as wide as in the grid
            ASSERT_LT(k, s.Widths.size());
            EXPECT_NEAR(s.Widths[k], ATbl.vt->horizontalHeader()->sectionSize(cols[k]) / digit, 1.0)
                << ATbl.Column(cols[k])->LongCapt.toStdString();
        }
        for (int r = 0; r < ATbl.Count(); ++r)
            for (size_t k = 0; k < cols.size(); ++k) {
                const TTblTree* col = ATbl.Column(cols[k]);
                const Variant v = ATbl.Rows[static_cast<size_t>(r)][static_cast<size_t>(col->ColNum)];
                const TSheetCell& cell = s.Rows[static_cast<size_t>(r) + 1][k];
                const TFldType type = col->Fld() ? col->Fld()->FldType() : ftNone;
                const std::string where = "row " + std::to_string(r + 2) + ", " + col->LongCapt.toStdString();
                if (v.IsNullOrEmpty())
                    EXPECT_TRUE(cell.Type.isEmpty()) << where;
                else if (type == ftDate)
                    EXPECT_TRUE(cell.IsDate() && cell.Date() == v.AsDate()) << where;
                else if (IsNumberType(type))
                    EXPECT_TRUE(cell.Type == QLatin1String("n") && cell.Number() == v.AsFloat()) << where;
                else
                    EXPECT_EQ(cell.Text, ATbl.CellText(r, cols[k])) << where;
            }
    }

    QString Dir;
    QString Proposed;
    QStringList Filters;
};

// The grid as the user left it (another order, a column moved, one hidden, a
// search) is what the file holds; the dialog proposes a file after the window
// and, with the CSV filter chosen, a name without extension becomes a CSV file.
TEST_F(GridExportTest, TheFileHoldsWhatTheGridShows)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    QHeaderView* h = deals.vt->horizontalHeader();
    int dateCol = -1, textCol = -1;
    for (int c = 0; c < deals.ColumnCount(); ++c) {
        const TFld* f = deals.Column(c)->Fld();
        if (f && f->FldType() == ftDate)
            dateCol = c;
        else if (f && f->FldType() == ftString && f->Field() != QLatin1String("DEAL_NUM") && textCol < 0)
            textCol = c;
    }
    ASSERT_GE(dateCol, 0);
    ASSERT_GE(textCol, 0);
    deals.vt->sortByColumn(dateCol, Qt::DescendingOrder);
    h->moveSection(h->visualIndex(dateCol), 0);
    h->resizeSection(dateCol, 160);
    int hidden = 0;
    while (hidden == dateCol || hidden == textCol)
        ++hidden;
    ASSERT_LT(hidden, deals.ColumnCount());
    h->hideSection(hidden);
    // a search by a word the first row shows narrows the rows
    const QString word = deals.CellText(0, textCol).section(u' ', -1).remove(u'»').remove(u'"');
    ASSERT_FALSE(word.isEmpty());
    deals.SetSearchText(word);
    deals.GotoEnd();
    const int shown = deals.Count();
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, Count("DEAL"));

    const QString xlsx = Dir + QStringLiteral("/сделки.xlsx");
    ClickExport(deals, xlsx, QString(), "export-dialog.png");
    ASSERT_TRUE(WaitFor([&] { return Exported(); }, 20000)) << StatusMessage().toStdString();
    EXPECT_EQ(QFileInfo(Proposed).fileName(), QStringLiteral("Сделки.xlsx"));
    EXPECT_EQ(Filters.size(), 2);
    EXPECT_TRUE(StatusMessage().contains(QLocale().toString(shown))) << StatusMessage().toStdString();
    ExpectSheetIsGrid(xlsx, deals);
    SaveShot(Main.get(), "export-done.png");

    // the CSV filter, a name without extension
    ClickExport(deals, Dir + QStringLiteral("/сделки-текст"), Filters.value(1));
    ASSERT_TRUE(WaitFor([&] { return Exported(); }, 20000)) << StatusMessage().toStdString();
    const TCsvRead csv = ReadCsv(Dir + QStringLiteral("/сделки-текст.csv"));
    ASSERT_TRUE(csv.Error.isEmpty()) << csv.Error.toStdString();
    EXPECT_TRUE(csv.Bom);
    ASSERT_EQ(csv.Rows.size(), static_cast<size_t>(shown) + 1);
    const std::vector<int> cols = deals.ShownColumns();
    for (int r = 0; r < shown; ++r)
        for (size_t k = 0; k < cols.size(); ++k)
            if (deals.Column(cols[k])->Fld() && deals.Column(cols[k])->Fld()->FldType() == ftString) {
                EXPECT_EQ(csv.Rows[static_cast<size_t>(r) + 1].at(k), deals.CellText(r, cols[k]));
            }
    EXPECT_EQ(Files().size(), 2) << Files().join(u' ').toStdString();
}

// Another attachment runs the export: access follows the user there too. A
// manager of ilyana's group keeps his deals from her grid and from its file.
TEST_F(GridExportTest, AsIlyanaTheFileHoldsHerRowsOnly)
{
    Prepare({QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID)"
                            " select gen_id(USR_ID, 1), 'gleb', '-', 'Глеб', USRGRP_ID from USR where USR_LOGIN = 'ilyana'"),
             QStringLiteral("update DEAL set USR_ID = (select USR_ID from USR where USR_LOGIN = 'gleb') where mod(DEAL_ID, 3) = 0")});
    Start();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    TWinTbl& deals = OpenDeals();
    deals.GotoEnd();
    ASSERT_EQ(deals.Count(), Value(QStringLiteral("select count(*) from DEAL where mod(DEAL_ID, 3) <> 0")).AsInteger());
    const QString xlsx = Dir + QStringLiteral("/её.xlsx");
    ClickExport(deals, xlsx);
    ASSERT_TRUE(WaitFor([&] { return Exported(); }, 20000)) << StatusMessage().toStdString();
    ExpectSheetIsGrid(xlsx, deals);
}

// A long export shows its progress in the status bar while the windows stay
// usable; "Отмена" stops it and leaves no file.
TEST_F(GridExportTest, CancelLeavesNoFile)
{
    AddDeals(150000);
    TGridExportRun::ShowDelayMs = 0;
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    const QString file = Dir + QStringLiteral("/много.xlsx");
    ClickExport(deals, file);
    QWidget* progress = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        progress = Main->findChild<QWidget*>(QStringLiteral("ExportProgress"));
        return progress && progress->isVisible() && progress->findChild<QProgressBar*>()->value() > 0;
    }, 20000));
    const QString label = progress->findChild<QLabel*>()->text();
    EXPECT_TRUE(label.contains(QStringLiteral("много.xlsx")) && label.contains(QStringLiteral(" из "))) << label.toStdString();
    // the grid's own connection is free meanwhile
    deals.Reopen();
    EXPECT_TRUE(deals.IsOpen());
    EXPECT_GT(deals.Count(), 0);
    SaveShot(Main.get(), "export-progress.png");
    auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("ExportCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return StatusMessage().startsWith(QStringLiteral("Экспорт отменён")); }, 20000))
        << StatusMessage().toStdString();
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(Main->statusBar()->findChildren<QWidget*>(QStringLiteral("ExportProgress")).size(), 1);
    EXPECT_TRUE(Files().isEmpty()) << Files().join(u' ').toStdString();
    SaveShot(Main.get(), "export-cancelled.png");
}

// A name the export cannot write is refused in Russian, and nothing starts.
TEST_F(GridExportTest, RefusesAnotherExtension)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    QString said;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AW) {
        said = qobject_cast<QMessageBox*>(AW)->text();
        SaveShot(AW, "export-refused.png");
        qobject_cast<QMessageBox*>(AW)->accept();
    });
    ClickExport(deals, Dir + QStringLiteral("/сделки.ods"));
    ASSERT_TRUE(WaitFor([&] { return !said.isEmpty(); }, 5000));
    EXPECT_TRUE(said.contains(QStringLiteral("XLSX или CSV"))) << said.toStdString();
    EXPECT_TRUE(Files().isEmpty());
}

// The lines of a card are a grid too: their export holds the card's rows, its
// progress and outcome under that grid, where a modal card lets the user reach them.
TEST_F(GridExportTest, ACardsLinesExportUnderTheirGrid)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    const int deal = Value(QStringLiteral("select first 1 DEAL_ID from DEAL d"
                                          " where (select count(*) from DEALPROD p where p.DEAL_ID = d.DEAL_ID) > 1")).AsInteger();
    const int lines = Value(QStringLiteral("select count(*) from DEALPROD where DEAL_ID = %1").arg(deal)).AsInteger();
    ASSERT_GT(lines, 1);
    deals.SetFocusRecId(deal);
    const QString file = Dir + QStringLiteral("/строки.csv");
    bool done = false;
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        QToolButton* exportBtn = nullptr;
        for (QToolButton* b : ACard->findChildren<QToolButton*>())
            if (b->text() == QStringLiteral("Экспорт…") && b->isVisible()) {
                exportBtn = b;
                break;
            }
        ASSERT_TRUE(exportBtn) << "no export on the card's lines";
        WhenModal([&](QWidget* AW) {
            auto* dlg = qobject_cast<QFileDialog*>(AW);
            ASSERT_TRUE(dlg);
            dlg->setDirectory(Dir);
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->selectAll();
            Type(name, QFileInfo(file).fileName());
            static_cast<QDialog*>(dlg)->accept();
        });
        exportBtn->click();
        QLabel* text = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            const QList<QLabel*> l = ACard->findChildren<QLabel*>(QStringLiteral("ExportText"));
            text = l.isEmpty() ? nullptr : l.last();
            return text && text->text().startsWith(QStringLiteral("Выгружено строк"));
        }, 20000));
        EXPECT_TRUE(Main->statusBar()->findChildren<QWidget*>(QStringLiteral("ExportProgress")).isEmpty());
        SaveShot(ACard, "export-card-lines.png");
        done = true;
        ACard->close();
    });
    deals.EditClick();
    ASSERT_TRUE(done);
    const TCsvRead csv = ReadCsv(file);
    ASSERT_TRUE(csv.Error.isEmpty()) << csv.Error.toStdString();
    EXPECT_EQ(csv.Rows.size(), static_cast<size_t>(lines) + 1);
}

// The program closed while an export runs: the export stops, nothing is left.
TEST_F(GridExportTest, ClosingTheProgramStopsTheExport)
{
    AddDeals(150000);
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    ClickExport(deals, Dir + QStringLiteral("/много.csv"));
    ASSERT_TRUE(WaitFor([&] { return StatusMessage().contains(QStringLiteral(" из ")); }, 20000)) << StatusMessage().toStdString();
    Main.reset();
    EXPECT_TRUE(Files().isEmpty()) << Files().join(u' ').toStdString();
}

// Through a Firebird server the export's own connection logs in as the
// program's does, and the file holds the grid.
TEST_F(GridExportTest, ThroughTheServer)
{
    const QString path = NewServerDemoPath();
    if (path.isEmpty())
        GTEST_SKIP() << "QUORVIX_TEST_SERVER is not set";
    Path = path;
    qputenv("QUORVIX_DATABASE", Path.toUtf8());
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = OpenDeals();
    const QString xlsx = Dir + QStringLiteral("/сервер.xlsx");
    ClickExport(deals, xlsx);
    ASSERT_TRUE(WaitFor([&] { return Exported(); }, 20000)) << StatusMessage().toStdString();
    ExpectSheetIsGrid(xlsx, deals);
}

// The group chosen in the tree and the user's filter narrow the file as they narrow the grid.
TEST_F(GridExportTest, TheFileHoldsTheGroupAndTheFilter)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Клиенты (Спр.)"))->trigger();
    TMDIData* w = DataWindow("CLIENT");
    ASSERT_TRUE(w);
    TWinTbl& t = *w->WinData->WinTbl;
    TTreeGrpView* tree = w->Form->findChild<TTreeGrpView*>();
    ASSERT_TRUE(tree);
    tree->expandAll();
    for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i)) {
        tree->setCurrentIndex(i);
        t.GotoEnd();
        if (i.parent().isValid() && t.Count() > 1)
            break;
    }
    ASSERT_GT(t.Count(), 1);
    const int inGroup = t.Count();
    ASSERT_LT(inGroup, Count("CLIENT"));
    const QString xlsx = Dir + QStringLiteral("/группа.xlsx");
    ClickExport(t, xlsx);
    ASSERT_TRUE(WaitFor([&] { return Exported(); }, 20000)) << StatusMessage().toStdString();
    ExpectSheetIsGrid(xlsx, t, "CLIENT");

    // the user's filter: the name of the group's first client
    int name = -1;
    for (int c = 0; c < t.ColumnCount(); ++c)
        if (t.Column(c)->Fld() && t.Column(c)->Fld()->Field() == QLatin1String("CLIENT_NAME"))
            name = c;
    ASSERT_GE(name, 0);
    t.Filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
    t.Filter->RootFilterTree->AddSomeFilterTree(Variant(0), t.Column(name)->Fld(), false, fttContaining,
                                               Variant(t.CellText(0, name)));
    t.Reopen();
    t.GotoEnd();
    ASSERT_GE(t.Count(), 1);
    ASSERT_LT(t.Count(), inGroup);
    const QString filtered = Dir + QStringLiteral("/фильтр.xlsx");
    ClickExport(t, filtered);
    ASSERT_TRUE(WaitFor([&] { return Exported() && StatusMessage().contains(QStringLiteral("фильтр")); }, 20000))
        << StatusMessage().toStdString();
    ExpectSheetIsGrid(filtered, t, "CLIENT");
}

} // namespace
