#include "mainwintest.h"
#include "core/format.h"
#include "core/numberwords.h"
#include "ui/deals/deals.h"
#include "ui/print/printing.h"

#include <QComboBox>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

namespace {

// The title of the last preview a test looked at.
QString LastPreviewTitle;

// Text of a PDF as poppler reads it (one page, or all), no-break spaces as plain ones.
QString PdfText(const QString& AFile, int APage = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (APage > 0)
        args << QStringLiteral("-f") << QString::number(APage) << QStringLiteral("-l") << QString::number(APage);
    args << AFile << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0x00A0), u' ');
}

int PdfPages(const QString& AFile)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {AFile});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString Plain(QString AText)
{
    return AText.replace(QChar(0x00A0), u' ');
}

// A PDF of the test run; kept beside the window pictures when they are asked for.
QString PdfFile(const char* AName)
{
    return QDir(TestDir()).filePath(QString::fromLatin1(AName));
}

void KeepPdf(const QString& AFile)
{
    const QString dir = qEnvironmentVariable("QUORVIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    const QString to = QDir(dir).filePath(QFileInfo(AFile).fileName());
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(AFile, to));
}

class PrintTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDealWindows();
        InstallPrinting();
    }
    void TearDown() override
    {
        ++ModalGeneration;
        for (const char* sid : {"DealProd", "DealPaym", "DealShip"})
            DetTblFactory(QString::fromLatin1(sid)) = nullptr;
        GridPrint = nullptr;
        CardPrints.clear();
        MainWindowTest::TearDown();
    }
    void StartAs(const QString& ALogin, const QString& APassword)
    {
        Start();
        LogInAs(ALogin, APassword);
    }
    TWinTbl& Grid(const char* ATable, const QString& AMenu)
    {
        DataItem(AMenu)->trigger();
        TMDIData* w = DataWindow(ATable);
        EXPECT_NE(w, nullptr) << ATable;
        TWinTbl& tbl = *w->WinData->WinTbl;
        EXPECT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy(); }));
        return tbl;
    }
    // Products named "Тест-0001"… so that every row of the printout is one line.
    void AddProducts(int ACount)
    {
        ExecSQL(*DB, QStringLiteral("insert into PROD (PROD_ID, PROD_NAME, PROD_UNIT, PROD_PRICE)\r\n"
                                    "with recursive R (N) as (select 1 from rdb$database union all"
                                    " select N + 1 from R where N < %1)\r\n"
                                    "select gen_id(PROD_ID, 1), 'Тест-' || lpad(N, 4, '0'), 'шт', N from R")
                         .arg(ACount));
    }
    QStringList Shown(TWinTbl& ATbl)
    {
        ATbl.GotoEnd();
        QStringList r;
        for (int i = 0; i < ATbl.Count(); ++i) {
            QStringList row;
            for (int c : ATbl.ShownColumns())
                row << ATbl.CellText(i, c);
            r << row.join(u'|');
        }
        return r;
    }
    static QStringList Printed(const TPrintTable& ATable)
    {
        QStringList r;
        for (const QStringList& row : ATable.Rows)
            r << row.join(u'|');
        return r;
    }
    // A deal in that currency with as many products at least, the first ones of which get these
    // sums (to pay and paid in roubles), the others deleted.
    int DealWith(const QString& ACurr, const std::vector<std::array<const char*, 3>>& ALines)
    {
        const int deal = Value(QStringLiteral("select first 1 D.DEAL_ID from DEAL D join CURR C on C.CURR_ID = D.CURR_ID"
                                              " where C.CURR_CAPT = '%1' and (select count(*) from DEALPROD P"
                                              " where P.DEAL_ID = D.DEAL_ID) >= %2 order by 1")
                                 .arg(ACurr)
                                 .arg(ALines.size()))
                             .AsInteger();
        EXPECT_GT(deal, 0);
        const QString prods = QStringLiteral("select DEALPROD_ID from DEALPROD where DEAL_ID = %1").arg(deal);
        for (const char* t : {"PRODPAYM", "PRODSHIP"})
            ExecSQL(*DB, QStringLiteral("delete from %1 where DEALPROD_ID in (%2)").arg(QLatin1String(t), prods));
        const std::vector<int> keys = [&] {
            std::set<int> k = SelectKeys(*DB, prods);
            return std::vector<int>(k.begin(), k.end());
        }();
        for (size_t i = 0; i < keys.size(); ++i)
            if (i < ALines.size())
                ExecSQL(*DB, QStringLiteral("update DEALPROD set DEALPROD_SUM = %1, DEALPROD_PAY = %2, DEALPROD_PAID = %3"
                                            " where DEALPROD_ID = %4")
                                 .arg(QLatin1String(ALines[i][0]), QLatin1String(ALines[i][1]), QLatin1String(ALines[i][2]))
                                 .arg(keys[i]));
            else
                ExecSQL(*DB, QStringLiteral("delete from DEALPROD where DEALPROD_ID = %1").arg(keys[i]));
        return deal;
    }
};

// The columns that don't fit go to the following pages with the same rows, or
// are narrowed to the page: every row of the select is printed once, the header
// row and "Страница N из M" on every page.
TEST_F(PrintTest, AGridPrintsEveryRowOnPagesAcrossOrNarrowedToThePage)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    AddProducts(200);
    TWinTbl& tbl = Grid("PROD", QStringLiteral("Продукты (Спр.)"));
    // the test's rows only: each is one line, however narrow its columns get
    tbl.SetSearchText(QStringLiteral("Тест-"));
    ASSERT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy() && tbl.SearchText() == QStringLiteral("Тест-"); }));
    const std::vector<int> cols = tbl.ShownColumns();
    ASSERT_GE(cols.size(), 3u);
    // on an A4 page (183 mm, about 690 pixels of the screen) the first column
    // fits beside one other, never beside two
    tbl.vt->setColumnWidth(cols[0], 150);
    for (size_t i = 1; i < cols.size(); ++i)
        tbl.vt->setColumnWidth(cols[i], 500);
    // the grid itself has fetched only a screenful
    ASSERT_LT(tbl.Count(), 200);

    std::unique_ptr<TPrintDoc> doc = GridPrintDoc(&tbl);
    doc->Wide = TWideTable::wtScale;
    const QString scaledPdf = PdfFile("grid-scaled.pdf");
    const int scaled = PrintToPdf(*doc, scaledPdf);
    doc->Wide = TWideTable::wtNextPage;
    const QString acrossPdf = PdfFile("grid-across.pdf");
    const int across = PrintToPdf(*doc, acrossPdf);
    KeepPdf(scaledPdf);
    KeepPdf(acrossPdf);

    EXPECT_GE(scaled, 2);
    EXPECT_EQ(PdfPages(scaledPdf), scaled);
    EXPECT_EQ(PdfPages(acrossPdf), across);
    // each page across: the first column and one more
    EXPECT_EQ(across, scaled * int(cols.size() - 1));

    const QString first = tbl.Column(cols[0])->LongCapt;
    const QString last = tbl.Column(cols.back())->LongCapt;
    int names = 0;
    for (int p = 1; p <= scaled; ++p) {
        const QString text = PdfText(scaledPdf, p);
        EXPECT_TRUE(text.contains(QStringLiteral("Страница %1 из %2").arg(p).arg(scaled))) << p;
        // the header row on every page (the narrow first column's caption may wrap)
        EXPECT_TRUE(text.contains(tbl.Column(cols[1])->LongCapt) && text.contains(last)) << p;
        names += int(text.count(QRegularExpression(QStringLiteral("Тест-\\d{4}"))));
    }
    EXPECT_EQ(names, 200);
    // across: the rows of page 1 go on on page 2 with the next column, the first one repeated
    const QString p1 = PdfText(acrossPdf, 1);
    const QString p2 = PdfText(acrossPdf, 2);
    const QString second = tbl.Column(cols[1])->LongCapt;
    const QString third = tbl.Column(cols[2])->LongCapt;
    EXPECT_TRUE(p1.contains(first) && p1.contains(second) && !p1.contains(third));
    EXPECT_TRUE(p2.contains(first) && p2.contains(third) && !p2.contains(second));
    EXPECT_TRUE(p2.contains(QStringLiteral("Тест-0001")));
    EXPECT_TRUE(p1.contains(GridTitle(&tbl)));
    EXPECT_TRUE(p1.contains(QStringLiteral("Поиск: «Тест-»")));
    EXPECT_TRUE(p1.contains(QStringLiteral("Пользователь: %1").arg(DB->CurrentUserName)));
}

// Rows that take long to read show how far the reading got; "Отмена" stops it
// in the engine: no preview, and the grid goes on as it was.
TEST_F(PrintTest, ReadingTheRowsForAPrintoutCanBeCancelled)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    ExecSQL(*DB, QStringLiteral("insert into PROD (PROD_ID, PROD_NAME, PROD_UNIT, PROD_PRICE)\r\n"
                                "with recursive R (N) as (select 1 from rdb$database union all"
                                " select N + 1 from R where N < 400)\r\n"
                                "select gen_id(PROD_ID, 1), 'Много-' || (A.N * 1000 + B.N), 'шт', 1 from R A, R B"));
    TWinTbl& tbl = Grid("PROD", QStringLiteral("Продукты (Спр.)"));
    PrintBusyDelayMs = 0;
    bool progress = false, preview = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && !progress) {
            progress = true;
            SaveShot(p, "print-reading-rows.png");
            if (QAbstractButton* cancel = ButtonOf(p, QStringLiteral("Отмена")))
                cancel->click();
        } else if (qobject_cast<QPrintPreviewDialog*>(w)) {
            preview = true;
            w->close();
        }
    });
    watch.start(20);
    ToolButton(tbl, btPrint)->click();
    watch.stop();
    PrintBusyDelayMs = 300;
    EXPECT_TRUE(progress);
    EXPECT_FALSE(preview);
    EXPECT_TRUE(tbl.IsOpen());
    const int fetched = tbl.Count();
    tbl.FetchRows(50);
    EXPECT_EQ(tbl.Count(), fetched + 50);
}

// What is printed is what the grid shows, in its order: its search, its filter,
// its chosen order, and the rights of the user who prints; the heading says which.
TEST_F(PrintTest, AGridPrintsItsRowsAsShownWithTheFilterInForce)
{
    StartAs(QStringLiteral("ilyana"), TestDemoPassword);
    struct Case {
        const char* table;
        const char* menu;
        const char* sortField;
        const char* filterField;
        const char* search;
        const char* wantLine;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"PROD", "Продукты (Спр.)", "PROD_PRICE", nullptr, "кирпич", "Поиск: «кирпич»"},
             {"PROD", "Продукты (Спр.)", "PROD_NAME", "PROD_UNIT", nullptr, "Отбор: Ед. изм. = шт"},
             {"DEAL", "Сделки", "DEAL_DATE", "CLIENT_ID", nullptr, "Отбор: Клиент = "},
         }) {
        SCOPED_TRACE(c.table);
        TWinTbl& tbl = Grid(c.table, QString::fromUtf8(c.menu));
        TObj* obj = O(c.table);
        for (int i = 0; i < tbl.ColumnCount(); ++i)
            if (tbl.Column(i)->Fld() == obj->GetFldByField(QString::fromLatin1(c.sortField)))
                tbl.SortBy(i, Qt::DescendingOrder);
        ASSERT_TRUE(WaitFor([&] { return !tbl.Busy(); }));
        if (c.search) {
            tbl.SetSearchText(QString::fromUtf8(c.search));
            ASSERT_TRUE(WaitFor([&] { return !tbl.Busy() && tbl.SearchText() == QString::fromUtf8(c.search); }));
            ASSERT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy(); }));
        }
        if (c.filterField) {
            TFld* f = obj->GetFldByField(QString::fromLatin1(c.filterField));
            const Variant v = f->FldType() == ftFK
                                  ? Value(QStringLiteral("select first 1 CLIENT_ID from DEAL group by CLIENT_ID"
                                                         " order by count(*) desc, 1"))
                                  : Variant(QStringLiteral("шт"));
            tbl.Filter->RootFilterTree = std::make_unique<TFilterTree>(fttAnd);
            tbl.Filter->RootFilterTree->AddSomeFilterTree(Variant(0), f, false, fttEqual, v);
            tbl.Reopen();
            ASSERT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy(); }));
        }
        const QStringList want = Shown(tbl);
        ASSERT_GE(want.size(), 2);
        const TPrintTable printed = GridTable(&tbl, true);
        EXPECT_EQ(Printed(printed), want);
        QStringList capts;
        for (int col : tbl.ShownColumns())
            capts << tbl.Column(col)->LongCapt;
        EXPECT_EQ(printed.Capts, capts);
        const QStringList filter = GridFilterText(&tbl);
        EXPECT_TRUE(filter.join(u'\n').contains(QString::fromUtf8(c.wantLine))) << filter.join(u'\n').toStdString();
        DataWindow(c.table)->Form->close();
        ASSERT_TRUE(WaitFor([&] { return DataWindow(c.table) == nullptr; }));
    }
    // the chosen group of a grid with a group tree
    TWinTbl& clients = Grid("CLIENT", QStringLiteral("Клиенты (Спр.)"));
    ASSERT_NE(clients.WinTreeGrp(), nullptr);
    const int grp = Value("select CLIENTGRP_ID from CLIENTGRP where CLIENTGRP_NAME = 'Дилеры Урала'").AsInteger();
    ASSERT_TRUE(clients.WinTreeGrp()->SetFocusRecId(Variant(grp)));
    ASSERT_TRUE(WaitFor([&] { return clients.IsOpen() && !clients.Busy() && clients.Count() > 0; }));
    EXPECT_EQ(Printed(GridTable(&clients, true)), Shown(clients));
    EXPECT_TRUE(GridFilterText(&clients).contains(QStringLiteral("Группа: Дилеры Урала")))
        << GridFilterText(&clients).join(u'\n').toStdString();
}

// "Печать…" and Ctrl+P open the preview; its toolbar switches a wide grid
// between pages across and one page narrowed.
TEST_F(PrintTest, ThePreviewOpensFromTheGridAndSwitchesWideTables)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& tbl = Grid("PROD", QStringLiteral("Продукты (Спр.)"));
    // a few rows: one page down, whichever way the page is turned
    tbl.SetSearchText(QStringLiteral("Кирпич"));
    ASSERT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy() && tbl.SearchText() == QStringLiteral("Кирпич"); }));
    const std::vector<int> cols = tbl.ShownColumns();
    for (int c : cols)
        tbl.vt->setColumnWidth(c, 400);
    int across = 0, narrowed = 0;
    WhenModal([&](QWidget* AW) {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(AW);
        auto* preview = AW->findChild<QPrintPreviewWidget*>();
        auto* wide = AW->findChild<QComboBox*>(QStringLiteral("wideTables"));
        if (dlg && preview && wide) {
            EXPECT_TRUE(WaitFor([&] { return preview->pageCount() > 0; }));
            EXPECT_EQ(wide->currentIndex(), 1);
            narrowed = preview->pageCount();
            SaveShot(AW, "print-preview-narrowed.png");
            wide->setCurrentIndex(0);
            across = preview->pageCount();
            SaveShot(AW, "print-preview-across.png");
            // a landscape page (270 mm, about 1000 pixels of the screen) holds two such columns
            preview->setLandscapeOrientation();
            EXPECT_EQ(preview->pageCount(), (int(cols.size()) + 1) / 2);
            SaveShot(AW, "print-preview-landscape.png");
        }
        AW->close();
    });
    ToolButton(tbl, btPrint)->click();
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(across, int(cols.size()));

    bool opened = false;
    WhenModal([&](QWidget* AW) {
        opened = qobject_cast<QPrintPreviewDialog*>(AW) != nullptr;
        AW->close();
    });
    tbl.vt->setFocus();
    QTest::keyClick(tbl.vt, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return opened; }));
}

// A card prints its fields as it shows them and each detail page as a table of
// all its rows; a password is never printed.
TEST_F(PrintTest, ACardPrintsItsFieldsAndItsDetailRows)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    const int deal = Value("select first 1 D.DEAL_ID from DEAL D where (select count(*) from DEALPAYM P"
                           " where P.DEAL_ID = D.DEAL_ID) >= 1 and (select count(*) from DEALPROD P"
                           " where P.DEAL_ID = D.DEAL_ID) >= 2 order by 1").AsInteger();
    ASSERT_GT(deal, 0);
    std::unique_ptr<TWinCardIntf> intf = CreateWinCardForObj(&deals, O("DEAL"), false);
    auto* card = dynamic_cast<TWinCard*>(intf.get());
    ASSERT_NE(card, nullptr);
    card->SetRecId(deal);
    card->Form->show();
    EXPECT_NE(ButtonOf(card->Form, QStringLiteral("Печать…")), nullptr);
    EXPECT_NE(ButtonOf(card->Form, QStringLiteral("Печать счёта…")), nullptr);
    SaveShot(card->Form, "print-deal-card.png");

    std::unique_ptr<TPrintDoc> doc = CardPrintDoc(card);
    const QString pdf = PdfFile("deal-card.pdf");
    const int pages = PrintToPdf(*doc, pdf);
    KeepPdf(pdf);
    EXPECT_EQ(PdfPages(pdf), pages);
    const QString text = PdfText(pdf);
    // each value beside its caption, on the first page
    const QString page1 = PdfText(pdf, 1);
    for (const auto& [capt, value] : std::initializer_list<std::pair<const char*, QString>>{
             {"Номер", Value(QStringLiteral("select DEAL_NUM from DEAL where DEAL_ID = %1").arg(deal)).AsString()},
             {"Ответственный", DB->CurrentUserName}})
        EXPECT_TRUE(page1.contains(QRegularExpression(QStringLiteral("%1 +%2").arg(QString::fromUtf8(capt),
                                                                                  QRegularExpression::escape(value)))))
            << capt << "\n" << page1.toStdString();
    EXPECT_TRUE(text.contains(O("CLIENT")->GetValueById(
        Value(QStringLiteral("select CLIENT_ID from DEAL where DEAL_ID = %1").arg(deal)).AsInteger())));
    for (const char* page : {"Продукты сделки", "Платежи", "Отгрузки"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(page))) << page;
    auto q = DB->CreateIBSQLS();
    q->SetSQL(QStringLiteral("select R.PROD_NAME, P.DEALPROD_SUM from DEALPROD P join PROD R on R.PROD_ID = P.PROD_ID"
                             " where P.DEAL_ID = %1").arg(deal));
    int lines = 0;
    for (q->ExecQuery(); !q->Eof(); q->Next(), ++lines) {
        // a name may wrap in its narrow column: its first word at least
        EXPECT_TRUE(text.contains(q->Fields(0).AsString().section(u' ', 0, 0))) << q->Fields(0).AsString().toStdString();
        EXPECT_TRUE(text.contains(Plain(NumberText(q->Fields(1).AsVariant(), ftNum182))));
    }
    q->Close();
    EXPECT_GE(lines, 2);
    q->SetSQL(QStringLiteral("select DEALPAYM_NOTE from DEALPAYM where DEAL_ID = %1").arg(deal));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        EXPECT_TRUE(text.contains(q->Fields(0).AsString())) << q->Fields(0).AsString().toStdString();
    q->Close();
    intf.reset();

    // the user card: no invoice offered, and the password field left out
    TWinTbl& prods = Grid("PROD", QStringLiteral("Продукты (Спр.)"));
    std::unique_ptr<TWinCardIntf> usr = CreateWinCardForObj(&prods, O("USR"), false);
    auto* usrCard = dynamic_cast<TWinCard*>(usr.get());
    ASSERT_NE(usrCard, nullptr);
    usrCard->SetRecId(DB->CurrentUserId);
    usrCard->Form->show();
    EXPECT_EQ(ButtonOf(usrCard->Form, QStringLiteral("Печать счёта…")), nullptr);
    const QString usrPdf = PdfFile("user-card.pdf");
    PrintToPdf(*CardPrintDoc(usrCard), usrPdf);
    const QString usrText = PdfText(usrPdf);
    EXPECT_TRUE(usrText.contains(QStringLiteral("velkor")));
    EXPECT_FALSE(usrText.contains(QStringLiteral("pbkdf2")));
    EXPECT_FALSE(usrText.contains(O("USR")->GetFldByField(QStringLiteral("USR_PAS"))->Capt()));
}

// On the deal card as a person uses it: "Печать счёта…" previews the stored
// deal's invoice and is refused while the card holds unsaved changes;
// "Печать…" previews the card.
TEST_F(PrintTest, TheDealCardsButtonsPreviewTheInvoiceAndTheCard)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    const int deal = Value("select min(DEAL_ID) from DEAL").AsInteger();
    deals.SetFocusRecId(deal);
    ASSERT_EQ(deals.FocusedRecId(), Variant(deal));
    // the page count of the preview the next click opens, 0 when none opened
    auto previewPages = [](QWidget* ACard, const QString& AButton, const char* AShot) {
        auto pages = std::make_shared<int>(0);
        WhenModal([pages, AShot](QWidget* AW) {
            EXPECT_TRUE(AW->windowTitle().startsWith(QStringLiteral("Печать: "))) << AW->windowTitle().toStdString();
            LastPreviewTitle = AW->windowTitle();
            if (auto* preview = AW->findChild<QPrintPreviewWidget*>()) {
                EXPECT_TRUE(WaitFor([&] { return preview->pageCount() > 0; }));
                *pages = preview->pageCount();
                SaveShot(AW, AShot);
            }
            AW->close();
        });
        // the card's own button at its bottom, not the one on its page's toolbar
        QPushButton* button = nullptr;
        for (QPushButton* b : ACard->findChildren<QPushButton*>())
            if (b->text() == AButton)
                button = b;
        EXPECT_NE(button, nullptr) << AButton.toStdString();
        if (button)
            button->click();
        return *pages;
    };
    bool done = false;
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        SaveShot(ACard, "print-deal-card-buttons.png");
        const QString num = Value(QStringLiteral("select DEAL_NUM from DEAL where DEAL_ID = %1").arg(deal)).AsString();
        EXPECT_EQ(previewPages(ACard, QStringLiteral("Печать счёта…"), "print-invoice-preview.png"), 1);
        EXPECT_EQ(LastPreviewTitle, QStringLiteral("Печать: Счёт № %1").arg(num));
        EXPECT_GE(previewPages(ACard, QStringLiteral("Печать…"), "print-card-preview.png"), 1);
        EXPECT_TRUE(LastPreviewTitle.startsWith(QStringLiteral("Печать: %1: № %2").arg(O("DEAL")->Capt(), num)))
            << LastPreviewTitle.toStdString();

        auto* note = ByLabel<QLineEdit>(ACard, O("DEAL")->GetFldByField(QStringLiteral("DEAL_NOTE"))->Capt());
        EXPECT_NE(note, nullptr);
        if (note)
            Type(note, QStringLiteral(" — изменено"));
        QString refusal;
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            refusal = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ButtonOf(ACard, QStringLiteral("Печать счёта…"))->click();
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Сделка изменена: сохраните изменения"))) << refusal.toStdString();
        EXPECT_TRUE(ACard->isVisible());
        ACard->close();
        done = true;
    });
    deals.EditClick();
    EXPECT_TRUE(WaitFor([&] { return done; }));
}

// The invoice: the firm's details, the client, the products, the total, paid and
// to pay, and the total in words; without the firm's row, without its details.
TEST_F(PrintTest, TheInvoiceHasTheDetailsTheTotalsAndTheTotalInWords)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    // the company's details are kept in a data window of their own
    TWinTbl& firm = Grid("FIRM", QStringLiteral("Наша фирма"));
    firm.GotoEnd();
    EXPECT_EQ(firm.Count(), 1);
    struct Case {
        const char* name;
        const char* curr;
        std::vector<std::array<const char*, 3>> lines;   // sum, to pay, paid
        bool firm;
        std::vector<const char*> want;
        std::vector<const char*> wantNot;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"invoice-rub.pdf", "Рубль", {{"1234.50", "1234.50", "1000"}, {"10.01", "10.01", "0"}}, true,
              {"Итого, руб.: 1 244,51", "Оплачено, руб.: 1 000,00", "К оплате, руб.: 244,51",
               "Одна тысяча двести сорок четыре рубля 51 копейка", "Всего наименований 2",
               "ООО «Стройкомплект-Центр»", "ИНН 7708123450", "КПП 770801001", "Банк получателя",
               "40702810900000012345", "Корнеев А. В."},
              {"по курсу"}},
             {"invoice-usd.pdf", "Доллар США", {{"21.01", "1900", "0"}}, true,
              {"Итого, Доллар США: 21,01", "Итого в рублях по курсу на дату сделки: 1 900,00",
               "К оплате, руб.: 1 900,00", "Двадцать один доллар США 01 цент",
               "К оплате в рублях: Одна тысяча девятьсот рублей 00 копеек"},
              {}},
             {"invoice-nofirm.pdf", "Рубль", {{"2", "2", "2"}, {"3", "3", "0"}}, false,
              {"Итого, руб.: 5,00", "К оплате, руб.: 3,00", "Пять рублей 00 копеек", "Покупатель:"},
              {"Поставщик", "Банк получателя", "Стройкомплект"}},
         }) {
        SCOPED_TRACE(c.name);
        if (!c.firm)
            ExecSQL(*DB, QStringLiteral("delete from FIRM"));
        const int deal = DealWith(QString::fromUtf8(c.curr), c.lines);
        const QString pdf = PdfFile(c.name);
        EXPECT_EQ(PrintToPdf(*InvoicePrintDoc(deal), pdf), 1);
        KeepPdf(pdf);
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("Счёт на оплату № %1").arg(
            Value(QStringLiteral("select DEAL_NUM from DEAL where DEAL_ID = %1").arg(deal)).AsString())));
        EXPECT_TRUE(text.contains(Value(QStringLiteral("select C.CLIENT_NAME from DEAL D join CLIENT C on"
                                                       " C.CLIENT_ID = D.CLIENT_ID where D.DEAL_ID = %1").arg(deal))
                                      .AsString()));
        auto q = DB->CreateIBSQLS();
        q->SetSQL(QStringLiteral("select R.PROD_NAME from DEALPROD P join PROD R on R.PROD_ID = P.PROD_ID"
                                 " where P.DEAL_ID = %1").arg(deal));
        for (q->ExecQuery(); !q->Eof(); q->Next())
            EXPECT_TRUE(text.contains(q->Fields(0).AsString().left(20))) << q->Fields(0).AsString().toStdString();
        q->Close();
        for (const char* w : c.want)
            EXPECT_TRUE(text.contains(QString::fromUtf8(w))) << w << "\n" << text.toStdString();
        for (const char* w : c.wantNot)
            EXPECT_FALSE(text.contains(QString::fromUtf8(w))) << w;
    }
    // a deal deleted meanwhile is refused in Russian, nothing printed
    EXPECT_THROW(InvoicePrintDoc(-1), ExceptionPos);
    // a PDF that cannot be written is a failure, not a printout of no pages
    const QString nowhere = QDir(TestDir()).filePath(QStringLiteral("no-such-folder/invoice.pdf"));
    try {
        PrintToPdf(*InvoicePrintDoc(Value("select min(DEAL_ID) from DEAL").AsInteger()), nowhere);
        ADD_FAILURE() << "no failure reported";
    } catch (const ExceptionPos& e) {
        EXPECT_TRUE(e.Message().contains(nowhere)) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(nowhere));
}

} // namespace
