#include "exchange/sheetread.h"
#include "mainwintest.h"
#include "query/sql.h"
#include "ui/chart/drill.h"
#include "ui/chart/pivotview.h"

#include <QClipboard>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTableView>

#include <map>

namespace {

// The pivot table of a grid's rows on the program's main window, against plain
// group-by selects of the demo's deal products.
class PivotTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Start();
        LogInAs(QStringLiteral("velkor"), TestAdminPassword);
        Source = dynamic_cast<TMDIData*>(Main->MDIList->Show(mtData, O("DEALPROD")));
        ASSERT_NE(Source, nullptr);
    }
    void TearDown() override
    {
        View.reset();
        MainWindowTest::TearDown();
    }

    TFld* F(const char* ATable, const char* AField) const
    {
        return O(ATable)->FldList.GetFldByField(QString::fromLatin1(AField));
    }
    TWinTbl& Grid() const { return *Source->WinData->WinTbl; }

    // Deal products by client (through the deal) and, optionally, by the deal's month.
    TChartDef ClientDef(bool AMonths, int ATopN = 0) const
    {
        TChartDef def;
        def.Name = QStringLiteral("Продажи");
        def.Group.Path = {F("DEALPROD", "DEAL_ID")};
        def.Group.Fld = F("DEAL", "CLIENT_ID");
        if (AMonths)
            def.Series = TChartGroup{{F("DEALPROD", "DEAL_ID")}, F("DEAL", "DEAL_DATE"), TGroupKind::gkMonth};
        def.Measures = {TChartMeasure{TMeasureKind::mkSum, {}, F("DEALPROD", "DEALPROD_PAY")}, TChartMeasure{},
                         TChartMeasure{TMeasureKind::mkAvg, {}, F("DEALPROD", "DEALPROD_PRICE")}};
        def.TopN = ATopN;
        return def;
    }
    TChartDef MonthDef() const
    {
        TChartDef def;
        def.Group = TChartGroup{{F("DEALPROD", "DEAL_ID")}, F("DEAL", "DEAL_DATE"), TGroupKind::gkMonth};
        return def;
    }

    // The pivot of what the grid shows, as the pivot window computes it.
    TPivotView& Show(const TChartDef& ADef)
    {
        TSQL sql;
        Grid().BuildSelect(&sql);
        View = std::make_unique<TPivotView>();
        View->SetData(ADef, ComputeChart(sql, ADef));
        View->OnDrill = [this, ADef](const Variant& AGroup, const std::optional<Variant>& ASeries) {
            OpenGroupRows(&Grid(), ADef, AGroup, ASeries);
        };
        View->resize(900, 400);
        View->show();
        return *View;
    }

    // Sum of "К оплате", number of rows, and sum and number of prices per key of
    // the group-by expressions (none: all rows), by a plain select.
    struct TExpect {
        Variant Sum;
        qint64 Count = 0;
        double PriceSum = 0;
        qint64 PriceCount = 0;
    };
    std::map<QString, TExpect> Expected(const QStringList& AKeys) const
    {
        static const QStringList exprs{QStringLiteral("D.CLIENT_ID"),
                                       QStringLiteral("extract(year from D.DEAL_DATE) * 100 + extract(month from D.DEAL_DATE)")};
        QStringList cols;
        for (const QString& k : AKeys)
            cols << QStringLiteral("(%1)").arg(exprs[k == QLatin1String("month") ? 1 : 0]);
        auto q = DB->CreateIBSQLS();
        q->SetSQL(QStringList{
            QStringLiteral("select ") + (cols.isEmpty() ? QStringLiteral("''") : cols.join(QStringLiteral(" || '/' || "))) +
                QStringLiteral(", sum(P.DEALPROD_PAY), count(*), sum(P.DEALPROD_PRICE), count(P.DEALPROD_PRICE)"),
            QStringLiteral("from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID"),
            cols.isEmpty() ? QString() : QStringLiteral("group by 1")});
        std::map<QString, TExpect> r;
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r[q->Fields(0).AsString()] = {q->Fields(1).AsVariant(), q->Fields(2).AsVariant().AsInteger(),
                                          q->Fields(3).AsVariant().AsFloat(), q->Fields(4).AsVariant().AsInteger()};
        return r;
    }
    static QString MonthKey(const Variant& ADate)
    {
        return QString::number(ADate.AsDate().year() * 100 + ADate.AsDate().month());
    }

    // The windows opened on one group's rows.
    std::vector<TMDIData*> GroupWindows() const
    {
        std::vector<TMDIData*> r;
        for (TMDI* m : *Main->MDIList)
            if (m != Source && m->MDIType == mtNone)
                if (auto* d = dynamic_cast<TMDIData*>(m))
                    r.push_back(d);
        return r;
    }

    TMDIData* Source = nullptr;
    std::unique_ptr<TPivotView> View;
};

// Every cell, the totals row and the totals column equal plain group-by
// selects; the average's total is that of all rows, not of the cells.
TEST_F(PivotTest, CellsAndTotalsEqualPlainGroupBySelects)
{
    TPivotView& view = Show(ClientDef(true));
    const TPivotModel& m = *view.Model();
    const TChartData& data = m.ChartData();
    const int measures = 3;
    const int series = static_cast<int>(data.SeriesValues.size());
    ASSERT_GT(data.Groups.size(), 2u);
    ASSERT_GT(series, 1);
    ASSERT_EQ(m.rowCount(), static_cast<int>(data.Groups.size()) + 1);
    ASSERT_EQ(m.columnCount(), 1 + (series + 1) * measures);
    EXPECT_EQ(m.Caption(0), QStringLiteral("Сделка → Клиент"));

    const auto cells = Expected({QStringLiteral("client"), QStringLiteral("month")});
    const auto rows = Expected({QStringLiteral("client")});
    const auto cols = Expected({QStringLiteral("month")});
    const auto all = Expected({});
    int checked = 0;
    for (int r = 0; r < m.rowCount(); ++r)
        for (int c = 1; c < m.columnCount(); ++c) {
            const int s = (c - 1) / measures, k = (c - 1) % measures;
            const bool totalRow = r == m.rowCount() - 1, totalCol = s == series;
            EXPECT_EQ(m.IsTotalRow(r), totalRow);
            EXPECT_EQ(m.IsTotalColumn(c), totalCol);
            EXPECT_TRUE(m.Caption(c).startsWith(totalCol ? QStringLiteral("Итого") : data.SeriesTexts[s]))
                << m.Caption(c).toStdString();
            EXPECT_TRUE(m.Caption(c).endsWith(data.MeasureCapts[k])) << m.Caption(c).toStdString();
            const QString client = totalRow ? QString() : data.Groups[size_t(r)].AsString();
            const QString month = totalCol ? QString() : MonthKey(data.SeriesValues[size_t(s)]);
            const auto& source = totalRow && totalCol ? all : totalRow ? cols : totalCol ? rows : cells;
            const QString key = totalRow && totalCol ? QString() : totalRow ? month : totalCol ? client : client + u'/' + month;
            const Variant v = m.Value(r, c);
            const auto it = source.find(key);
            const std::string where = QStringLiteral("row %1 column %2 (%3)").arg(r).arg(c).arg(m.Caption(c)).toStdString();
            if (it == source.end()) {
                EXPECT_TRUE(v.IsNullOrEmpty()) << where;
                EXPECT_TRUE(m.Text(r, c).isEmpty()) << where;
                continue;
            }
            const TExpect& e = it->second;
            switch (k) {
            case 0: EXPECT_EQ(v, e.Sum) << where; break;
            case 1: EXPECT_EQ(v.AsInteger(), e.Count) << where; break;
            case 2: EXPECT_NEAR(v.AsFloat(), e.PriceSum / double(e.PriceCount), 1e-9) << where; break;
            }
            ++checked;
        }
    EXPECT_GE(checked, static_cast<int>(rows.size() + cols.size()) * measures);

    // the data can tell the two averages apart, so the check above would see the wrong one
    const int last = m.rowCount() - 1, avgTotal = m.columnCount() - 1;
    double cellMean = 0;
    for (int r = 0; r < last; ++r)
        cellMean += m.Value(r, avgTotal).AsFloat() / last;
    EXPECT_GT(std::abs(cellMean - m.Value(last, avgTotal).AsFloat()), 0.01);

    // shown as the grid shows numbers: counts whole, money and averages with kopecks, to the right
    const QChar point = QLocale().decimalPoint().at(0);
    EXPECT_FALSE(m.Text(last, avgTotal - 1).contains(point));
    EXPECT_EQ(m.Text(last, avgTotal).section(point, 1).size(), 2);
    EXPECT_EQ(m.Text(last, avgTotal - 2).section(point, 1).size(), 2);
    EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString(), data.GroupTexts[0]);
    EXPECT_EQ(m.data(m.index(last, 0), Qt::DisplayRole).toString(), QStringLiteral("Итого"));
    SaveShot(&view, "pivot-client-month.png");
}

// The table copied as tab-separated text: a header line, a line per row, every
// number readable back as the value the cell holds.
TEST_F(PivotTest, CopyGivesTheWholeTableAsTabSeparatedText)
{
    for (const bool months : {false, true}) {
        TPivotView& view = Show(ClientDef(months, 4));
        const TPivotModel& m = *view.Model();
        const QString text = view.TabText();
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), m.rowCount() + 1);
        // without a second grouping no totals column repeats the measures
        EXPECT_EQ(m.columnCount(), months ? 1 + (int(m.ChartData().SeriesValues.size()) + 1) * 3 : 4);
        for (int r = -1; r < m.rowCount(); ++r) {
            const QStringList cells = lines[r + 1].split(u'\t');
            ASSERT_EQ(cells.size(), m.columnCount()) << lines[r + 1].toStdString();
            for (int c = 0; c < m.columnCount(); ++c) {
                if (r < 0) {
                    EXPECT_EQ(cells[c], m.Caption(c));
                    continue;
                }
                if (c == 0) {
                    EXPECT_EQ(cells[c], m.Text(r, 0));
                    continue;
                }
                const Variant v = m.Value(r, c);
                if (v.IsNullOrEmpty()) {
                    EXPECT_TRUE(cells[c].isEmpty());
                    continue;
                }
                bool ok = false;
                const double read = QLocale().toDouble(cells[c], &ok);
                EXPECT_TRUE(ok) << cells[c].toStdString();
                // averages are shown to the kopeck, sums and counts as they are
                EXPECT_NEAR(read, v.AsFloat(), (c - 1) % 3 == 2 ? 0.005 : 1e-9) << cells[c].toStdString();
            }
        }
        if (!months)
            SaveShot(&view, "pivot-clients-top4.png");
        else {
            view.View()->scrollTo(m.index(m.rowCount() - 1, m.columnCount() - 1));
            SaveShot(&view, "pivot-client-month-totals.png");
        }
        EXPECT_EQ(lines[m.rowCount() - 1].section(u'\t', 0, 0), QStringLiteral("Прочие"));
        EXPECT_EQ(lines.last().section(u'\t', 0, 0), QStringLiteral("Итого"));

        // Ctrl+C on the table puts the same text on the clipboard
        QApplication::clipboard()->clear();
        view.View()->setFocus();
        view.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return view.View()->hasFocus(); }));
        QTest::keyClick(view.View(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), text);
    }
}

// A double click or Enter on a group's cell opens a data window on exactly the
// rows of that group among the grid's rows (its search kept); totals and
// "Прочие" open nothing.
TEST_F(PivotTest, DrillDownListsExactlyTheGroupsRows)
{
    // the grid narrowed by a search: the group's window keeps it
    // the first row's product: sold to several clients
    QString text;
    for (int c = 0; c < Grid().ColumnCount() && text.isEmpty(); ++c)
        if (Grid().Column(c)->Fld() && Grid().Column(c)->Fld()->Obj() == O("PROD"))
            text = Grid().CellText(0, c);
    ASSERT_FALSE(text.isEmpty());
    Grid().SetSearchText(text);
    const std::vector<int> shown = GridKeys(Grid());
    ASSERT_LT(shown.size(), static_cast<size_t>(Count(QStringLiteral("DEALPROD"))));
    ASSERT_FALSE(shown.empty());
    const std::set<int> shownSet(shown.begin(), shown.end());

    struct Case {
        const char* name;
        bool months;      // by client and month, else by month alone
        bool enter;       // Enter, else a double click
        int row, col;     // -1: the last row
        const char* where; // the plain condition; %1 the group, %2 the series
    };
    const Case cases[] = {
        {"client", true, false, 0, 0, "D.CLIENT_ID = %1"},
        {"client and month", true, true, 0, 1, "D.CLIENT_ID = %1 and extract(year from D.DEAL_DATE) * 100 + extract(month from D.DEAL_DATE) = %2"},
        {"client and month, another", true, false, 1, 1, "D.CLIENT_ID = %1 and extract(year from D.DEAL_DATE) * 100 + extract(month from D.DEAL_DATE) = %2"},
        {"month", false, true, 0, 1, "extract(year from D.DEAL_DATE) * 100 + extract(month from D.DEAL_DATE) = %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TChartDef def = c.months ? ClientDef(true) : MonthDef();
        TPivotView& view = Show(def);
        QTableView* grid = view.View();
        // a cell of a series where the group has rows
        int col = c.col;
        const int step = static_cast<int>(view.Model()->ChartData().Kinds.size());
        while (col > 0 && view.Model()->Value(c.row, col).IsNullOrEmpty())
            col += step;
        ASSERT_FALSE(view.Model()->IsTotalColumn(col));
        const QModelIndex cell = view.Model()->index(c.row, col);
        Variant group;
        std::optional<Variant> series;
        ASSERT_TRUE(view.Model()->CellGroup(c.row, col, group, series));
        const size_t before = GroupWindows().size();
        grid->setCurrentIndex(cell);
        if (c.enter) {
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            // a double click's first press is a click
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        }
        ASSERT_EQ(GroupWindows().size(), before + 1);
        TMDIData* w = GroupWindows().back();

        const QString groupKey = c.months ? group.AsString() : MonthKey(group);
        const QString seriesKey = series ? MonthKey(*series) : QString();
        std::set<int> want;
        for (int id : SelectKeys(*DB, QStringLiteral("select P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID where ") +
                                          QString::fromLatin1(c.where).replace(QStringLiteral("%1"), groupKey).replace(QStringLiteral("%2"), seriesKey)))
            if (shownSet.count(id))
                want.insert(id);
        ASSERT_FALSE(want.empty());
        const std::vector<int> got = GridKeys(*w->WinData->WinTbl);
        EXPECT_EQ(std::set<int>(got.begin(), got.end()), want);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(w->WinData->WinTbl->SearchBox->text(), Grid().SearchText());
        const QString title = w->Form->windowTitle();
        EXPECT_TRUE(title.startsWith(O("DEALPROD")->Capt2() + QStringLiteral(" — "))) << title.toStdString();
        EXPECT_TRUE(title.contains(GroupValueText(def.Group, group))) << title.toStdString();
        if (series)
            EXPECT_TRUE(title.contains(GroupValueText(*def.Series, *series))) << title.toStdString();
        if (c.row == 1)
            SaveShot(Main.get(), "pivot-drill-window.png");

        // the group's condition stays when the window is opened again
        w->WinData->WinTbl->Reopen();
        const std::vector<int> again = GridKeys(*w->WinData->WinTbl);
        EXPECT_EQ(std::set<int>(again.begin(), again.end()), want);
    }

    // nothing for the totals row, a totals column or "Прочие"
    TPivotView& view = Show(ClientDef(true, 2));
    const TPivotModel& m = *view.Model();
    ASSERT_TRUE(m.IsOthersRow(m.rowCount() - 2));
    const size_t before = GroupWindows().size();
    for (const auto& [r, col] : std::initializer_list<std::pair<int, int>>{
             {m.rowCount() - 1, 1}, {m.rowCount() - 2, 1}, {m.rowCount() - 2, 0}, {0, m.columnCount() - 1}}) {
        Variant group;
        std::optional<Variant> series;
        EXPECT_FALSE(m.CellGroup(r, col, group, series)) << r << " " << col;
        const QModelIndex cell = m.index(r, col);
        QTest::mouseClick(view.View()->viewport(), Qt::LeftButton, {}, view.View()->visualRect(cell).center());
        QTest::mouseDClick(view.View()->viewport(), Qt::LeftButton, {}, view.View()->visualRect(cell).center());
    }
    EXPECT_EQ(GroupWindows().size(), before);
}

// From a grid of an object sorted into groups: the window of a group's rows
// shows the group of the tree the grid showed, and only its rows.
TEST_F(PivotTest, DrillDownKeepsTheTreesGroup)
{
    auto* clients = dynamic_cast<TMDIData*>(Main->MDIList->Show(mtData, O("CLIENT")));
    ASSERT_TRUE(clients && clients->WinData->WinTreeGrp);
    // the group with the most clients, not the root
    const Variant grp = Value(QStringLiteral(
        "select first 1 C.CLIENTGRP_ID from CLIENT C join CLIENTGRP G on G.CLIENTGRP_ID = C.CLIENTGRP_ID "
        "where G.CLIENTGRP_LFT > 1 group by C.CLIENTGRP_ID order by count(*) desc"));
    ASSERT_FALSE(grp.IsNull());
    ASSERT_TRUE(clients->WinData->WinTreeGrp->SetFocusRecId(grp));
    TWinTbl& source = *clients->WinData->WinTbl;

    TChartDef def;
    def.Group.Fld = O("CLIENT")->FldList.GetFldByField(QStringLiteral("CLIENT_CITY"));
    TSQL sql;
    source.BuildSelect(&sql);
    const TChartData data = ComputeChart(sql, def);
    ASSERT_FALSE(data.Groups.empty());
    const Variant city = data.Groups.front();

    std::set<int> want;
    auto q = DB->CreateIBSQLS();
    q->SetSQL(QStringLiteral("select CLIENT_ID, CLIENT_CITY, CLIENTGRP_ID from CLIENT"));
    {
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            if (q->Fields(2).AsVariant() == grp && q->Fields(1).AsVariant() == city)
                want.insert(q->Fields(0).AsInteger());
    }
    ASSERT_FALSE(want.empty());
    // the condition picks fewer than the group's clients, the group fewer than all
    ASSERT_LT(want.size(), GridKeys(source).size());
    ASSERT_LT(GridKeys(source).size(), static_cast<size_t>(Count(QStringLiteral("CLIENT"))));

    OpenGroupRows(&source, def, city, std::nullopt);
    ASSERT_EQ(GroupWindows().size(), 1u);
    TMDIData* w = GroupWindows().front();
    EXPECT_EQ(w->WinData->WinTreeGrp->RecId(), grp);
    const std::vector<int> got = GridKeys(*w->WinData->WinTbl);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), want);
    EXPECT_EQ(w->Form->windowTitle(), QStringLiteral("%1 — Город: %2").arg(O("CLIENT")->Capt2(), city.AsString()));

    // the grid's window stays the one the data menu opens
    EXPECT_EQ(Main->MDIList->Show(mtData, O("CLIENT")), clients);
}

// "Экспорт…" writes the table, totals and "Прочие" included, through the
// spreadsheet export: XLSX with numbers as numbers, CSV with decimal commas.
TEST_F(PivotTest, ExportWritesTheTableAsXlsxAndCsv)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TPivotView& view = Show(ClientDef(true, 4));
    view.Title = QStringLiteral("Продажи по клиентам");
    const TPivotModel& m = *view.Model();
    ASSERT_TRUE(m.IsOthersRow(m.rowCount() - 2));
    for (const char* name : {"pivot.xlsx", "pivot.csv"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QString::fromLatin1(name));
        // the file chosen in the dialog, as a person chooses it
        WhenModal([&](QWidget* AW) {
            auto* dlg = qobject_cast<QFileDialog*>(AW);
            ASSERT_TRUE(dlg);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Экспорт: Продажи по клиентам"));
            dlg->setDirectory(dir.path());
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(edit);
            edit->selectAll();
            Type(edit, QString::fromLatin1(name));
            static_cast<QDialog*>(dlg)->accept();
        });
        view.ExportAction->trigger();
        ASSERT_TRUE(QFileInfo::exists(file));
        // a file that cannot be written is reported, and none is left
        const QString bad = dir.filePath(QStringLiteral("нет такой папки/") + QString::fromLatin1(name));
        EXPECT_ANY_THROW(view.ExportTo(bad));
        EXPECT_FALSE(QFileInfo::exists(bad));

        const bool xlsx = file.endsWith(QLatin1String(".xlsx"));
        const TSheetRead sheet = xlsx ? ReadXlsx(file) : TSheetRead{};
        const TCsvRead csv = xlsx ? TCsvRead{} : ReadCsv(file);
        ASSERT_TRUE(sheet.Error.isEmpty() && csv.Error.isEmpty()) << sheet.Error.toStdString() << csv.Error.toStdString();
        const size_t lines = xlsx ? sheet.Rows.size() : csv.Rows.size();
        ASSERT_EQ(lines, static_cast<size_t>(m.rowCount() + 1));
        if (xlsx)
            EXPECT_EQ(sheet.SheetName, view.Title);
        for (int r = -1; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c) {
                const std::string where = QStringLiteral("row %1 column %2").arg(r).arg(c).toStdString();
                const size_t row = static_cast<size_t>(r + 1), col = static_cast<size_t>(c);
                const QString text = xlsx ? sheet.Rows[row][col].Text : csv.Rows[row].at(col);
                if (r < 0 || c == 0) {
                    EXPECT_EQ(text, r < 0 ? m.Caption(c) : m.Text(r, 0)) << where;
                    if (xlsx && r < 0)
                        EXPECT_TRUE(sheet.Rows[row][col].Bold) << where;
                    continue;
                }
                const Variant v = m.Value(r, c);
                if (v.IsNullOrEmpty()) {
                    EXPECT_TRUE(text.isEmpty()) << where;
                    continue;
                }
                const bool avg = (c - 1) % 3 == 2;
                if (xlsx) {
                    EXPECT_EQ(sheet.Rows[row][col].Type, QStringLiteral("n")) << where;
                    EXPECT_NEAR(sheet.Rows[row][col].Number(), v.AsFloat(), 1e-9) << where;
                    EXPECT_EQ(sheet.Rows[row][col].NumFmt, (c - 1) % 3 == 1 ? QStringLiteral("#,##0") : QStringLiteral("#,##0.00")) << where;
                } else {
                    bool ok = false;
                    const double read = QString(text).replace(u',', u'.').toDouble(&ok);
                    EXPECT_TRUE(ok) << text.toStdString();
                    EXPECT_NEAR(read, v.AsFloat(), avg ? 0.005 : 1e-9) << where;
                }
            }
    }
}

} // namespace
