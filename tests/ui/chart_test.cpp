/*
 * Tests the chart and pivot windows opened from a data grid's "Диаграмма" menu: what the menu
 * lists, the values each chart kind draws, hover text and drill-down clicks, charts saved per user
 * across logins, picture export, the pivot table's layout, and a chart that outlives its grid. The
 * fixture starts the main window, logs in, opens a grid through the data menu and waits until it
 * is open and idle. Charts are opened by triggering menu actions, and the newest TChartWin in the
 * MDI list is taken as the new window. Expected numbers come from GroupBy, which runs plain SQL
 * and keys each result by the string forms of its group and series values, so Key must turn chart
 * data into the same strings.
 */
#include "mainwintest.h"
#include "core/format.h"
#include "ui/chart/chartpanel.h"
#include "ui/chart/chartwin.h"
#include "ui/chart/pivotview.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QListWidget>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTableWidget>

#include <cmath>
#include <map>

namespace {

// Main-window fixture with chart support; every test first calls StartAs and then opens a grid
// with Grid.
class ChartWinTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Charts are installed only after the base set-up has run.
        InstallCharts();
    }
    void TearDown() override
    {
        // Before the base tear-down, the shared ModalGeneration counter is advanced and the global
        // FillChartMenu hook is cleared, so the next test does not inherit this test's modal
        // handlers or chart menu filler.
        ++ModalGeneration;
        FillChartMenu = nullptr;
        MainWindowTest::TearDown();
    }
    void StartAs(const QString& ALogin, const QString& APassword)
    {
        // Start must come before LogInAs, since logging in needs the running main window.
        Start();
        LogInAs(ALogin, APassword);
    }
    TWinTbl& Grid(const char* ATable, const QString& AMenu)
    {
        // Opens the object's grid through its data menu item and hands it back only after WaitFor
        // sees it open and not busy, so callers read rows that have finished loading.
        QAction* item = DataItem(AMenu);
        EXPECT_NE(item, nullptr) << AMenu.toStdString();
        item->trigger();
        TMDIData* w = DataWindow(ATable);
        EXPECT_NE(w, nullptr) << ATable;
        TWinTbl& tbl = *w->WinData->WinTbl;
        EXPECT_TRUE(WaitFor([&] { return tbl.IsOpen() && !tbl.Busy(); }));
        return tbl;
    }
    // The "Диаграмма" menu as it is when the user opens it.
    static QStringList MenuTexts(TWinTbl& ATbl)
    {
        // Emitting aboutToShow makes the menu rebuild its items the way a real opening does;
        // without it the actions could be stale.
        Q_EMIT ATbl.ChartMenu->aboutToShow();
        QStringList r;
        // Separators are reported as "-", so a whole menu compares as one string list.
        for (QAction* a : ATbl.ChartMenu->actions())
            r << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return r;
    }
    static QAction* MenuItem(TWinTbl& ATbl, const QString& AText)
    {
        // Rebuilds the menu, then returns the first action whose text matches exactly, or nullptr
        // when none does.
        Q_EMIT ATbl.ChartMenu->aboutToShow();
        for (QAction* a : ATbl.ChartMenu->actions())
            if (a->text() == AText)
                return a;
        return nullptr;
    }
    std::vector<TChartWin*> ChartWindows() const
    {
        std::vector<TChartWin*> r;
        // Chart windows in MDI list order; other MDI windows are skipped.
        for (TMDI* m : *Main->MDIList)
            if (auto* c = dynamic_cast<TChartWin*>(m))
                r.push_back(c);
        return r;
    }
    // Opens a chart window from the grid's menu item.
    TChartWin* OpenFromMenu(TWinTbl& ATbl, const QString& AItem)
    {
        // The count is taken before the trigger, so the check below proves that exactly one chart
        // window was added. The new window is assumed to be the last in the MDI list.
        const size_t before = ChartWindows().size();
        QAction* a = MenuItem(ATbl, AItem);
        EXPECT_NE(a, nullptr) << AItem.toStdString();
        if (!a)
            return nullptr;
        a->trigger();
        const std::vector<TChartWin*> wins = ChartWindows();
        EXPECT_EQ(wins.size(), before + 1);
        return wins.empty() ? nullptr : wins.back();
    }
    static void Choose(QComboBox* ACombo, const QString& AText)
    {
        // ASSERT_GE inside a void helper only leaves the helper: when the text is missing, the
        // combo keeps its old value and the test carries on with the failure recorded.
        const int i = ACombo->findText(AText);
        ASSERT_GE(i, 0) << AText.toStdString();
        ACombo->setCurrentIndex(i);
    }
    // Group key (and series key) → value, from a plain group by of the test's own.
    std::map<std::pair<QString, QString>, Variant> GroupBy(const QString& ASelect) const
    {
        std::map<std::pair<QString, QString>, Variant> r;
        auto q = DB->CreateIBSQLS();
        q->SetSQL(ASelect);
        q->ExecQuery();
        while (!q->Eof()) {
            // A three-column query gives a (group, series) key with its value in column 2; a
            // two-column query gives (group, "") with its value in column 1. For example, the row
            // (7, 120.5) from "select CLIENT_ID, sum(...)" becomes key {"7", ""} → 120.5.
            const bool two = q->FieldCount() == 3;
            r[{q->Fields(0).AsVariant().AsString(), two ? q->Fields(1).AsVariant().AsString() : QString()}] =
                q->Fields(two ? 2 : 1).AsVariant();
            q->Next();
        }
        return r;
    }
    // The string form of a chart's group or series value, so it can match the keys GroupBy builds.
    static QString Key(const Variant& AValue) { return AValue.AsString(); }
};

// What the menu offers: a new chart, the user's saved charts of the object, the pivot table.
TEST_F(ChartWinTest, TheMenuListsTheUsersSavedCharts)
{
    // Logs in as velkor with the admin test password.
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    // The menu with no saved charts: new chart, two separators, pivot table.
    const QStringList empty{QStringLiteral("Новая диаграмма…"), QStringLiteral("-"), QStringLiteral("-"),
                            QStringLiteral("Сводная таблица…")};
    // Taken before anything is saved, so the count check below can show the menu is rebuilt each
    // time it opens.
    const QStringList before = MenuTexts(deals);
    TChartDef def = TChartDefPanel::DefaultChartDef(O("DEAL"));
    // Saved in reverse alphabetical order. The expected list takes the names in the order
    // SavedChartNames returns them, so the menu must follow that order rather than the order of
    // saving.
    for (const char* name : {"Б: по клиентам", "А: по клиентам"}) {
        def.Name = QString::fromUtf8(name);
        SaveChart(*DB, O("DEAL"), def);
    }
    const QStringList names = SavedChartNames(*DB, O("DEAL"));
    ASSERT_TRUE(names.contains(QStringLiteral("А: по клиентам")) && names.contains(QStringLiteral("Б: по клиентам")));
    QStringList want{QStringLiteral("Новая диаграмма…"), QStringLiteral("-")};
    want << names << QStringLiteral("-") << QStringLiteral("Сводная таблица…");
    EXPECT_EQ(MenuTexts(deals), want);
    // the charts were added while the window was open: the menu is made as it opens
    EXPECT_EQ(before.size() + 2, want.size());
    // Earlier tests may have left saved charts, so the first menu may hold more than the empty
    // layout but never less.
    EXPECT_TRUE(before.size() == empty.size() || before.size() > empty.size());
    // a saved one opens as it was saved
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("А: по клиентам"));
    ASSERT_NE(w, nullptr);
    // The opened chart must equal the saved definition under the name it was opened by.
    def.Name = QStringLiteral("А: по клиентам");
    EXPECT_EQ(w->Def(), def);
    EXPECT_EQ(w->Panel->Def(), def);
    EXPECT_EQ(w->Form->windowTitle(), QStringLiteral("Диаграмма: Сделки — А: по клиентам"));
    SaveShot(Main.get(), "main-with-chart.png");
}

// Every kind draws the groups and values the database gives for a plain group by
// over the same rows; the numbers are written as the grid writes them.
TEST_F(ChartWinTest, EachKindDrawsTheValuesOfAPlainGroupBy)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    // Deal products give several rows per deal, so grouping by the deal's client really sums.
    TWinTbl& prods = Grid("DEALPROD", QStringLiteral("Продукты сделки"));
    TChartWin* w = OpenFromMenu(prods, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    TChartDefPanel* p = w->Panel;
    Choose(p->cbGroup, QStringLiteral("Сделка → Клиент"));
    Choose(p->cbMeasure, QStringLiteral("Сумма"));
    Choose(p->cbMeasureFld, QStringLiteral("К оплате"));
    // A top N of 0 is used so that the group count can be asserted equal to the full group-by
    // below.
    p->seTopN->setValue(0);
    // Expected sums by client alone, and by client and the deal's responsible user for the kinds
    // that draw series.
    const auto want = GroupBy(QStringLiteral("select D.CLIENT_ID, sum(P.DEALPROD_PAY) from DEALPROD P"
                                             " join DEAL D on D.DEAL_ID = P.DEAL_ID group by 1"));
    const auto want2 = GroupBy(QStringLiteral("select D.CLIENT_ID, D.USR_ID, sum(P.DEALPROD_PAY) from DEALPROD P"
                                              " join DEAL D on D.DEAL_ID = P.DEAL_ID group by 1, 2"));
    // At least two groups, so a wrong grouping cannot pass by chance.
    ASSERT_GT(want.size(), 1u);

    // Chart kind as the combo shows it, whether it is drawn with series, and the screenshot file.
    struct Case {
        const char* kind;
        bool series;
        const char* shot;
    };
    for (const Case& c : std::initializer_list<Case>{{"Столбцы", false, "chart-bars.png"},
                                                     {"Столбцы с накоплением", true, "chart-stacked.png"},
                                                     {"Линии", true, "chart-lines.png"},
                                                     {"Круговая", false, "chart-pie.png"}}) {
        SCOPED_TRACE(c.kind);
        // Kinds without series get "(нет)"; this must be chosen before the kind so each case
        // starts from the right series setting.
        Choose(p->cbSeries, c.series ? QStringLiteral("Сделка → Ответственный") : QStringLiteral("(нет)"));
        Choose(p->cbKind, QString::fromUtf8(c.kind));
        const TChartData& data = w->Data();
        // The definition's kind is the combo index cast to TChartKind; the stacked kind is index
        // 1, which is checked below.
        EXPECT_EQ(w->Def().Kind, static_cast<TChartKind>(p->cbKind->currentIndex()));
        ASSERT_EQ(data.Groups.size(), want.size());
        QChart* chart = w->View->chart();
        ASSERT_FALSE(chart->series().isEmpty());
        EXPECT_TRUE(chart->legend()->isVisible());
        // the value every group shows, by its key and its series' key
        std::map<std::pair<QString, QString>, double> shown;
        // Each pie slice carries its group index in the "group" property; its label is the group
        // text, ": ", and the group total in ftNum182.
        if (auto* pie = qobject_cast<QPieSeries*>(chart->series().front())) {
            for (QPieSlice* s : pie->slices()) {
                const int g = s->property("group").toInt();
                EXPECT_EQ(s->label(), data.GroupTexts[g] + QStringLiteral(": ") + NumberText(data.GroupTotal(g)[0], ftNum182));
                shown[{Key(data.Groups[size_t(g)]), QString()}] = s->value();
            }
        } else if (auto* bars = qobject_cast<QAbstractBarSeries*>(chart->series().front())) {
            EXPECT_EQ(bool(qobject_cast<QStackedBarSeries*>(bars)), p->cbKind->currentIndex() == 1);
            auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).front());
            ASSERT_NE(axis, nullptr);
            // every group in its place, its name whole or shortened
            ASSERT_EQ(axis->categories().size(), data.GroupTexts.size());
            for (int g = 0; g < data.GroupTexts.size(); ++g) {
                const QString cat = axis->categories()[g];
                // A long category may be cut short: it then ends in U+2026 (…) and what is left
                // before it must start the full group text.
                EXPECT_TRUE(cat == data.GroupTexts[g] || (cat.endsWith(QChar(0x2026)) && data.GroupTexts[g].startsWith(cat.chopped(1))))
                    << cat.toStdString();
            }
            EXPECT_EQ(axis->titleText(), QStringLiteral("Сделка → Клиент"));
            ASSERT_EQ(bars->barSets().size(), qsizetype(data.SeriesValues.size()));
            for (int s = 0; s < bars->barSets().size(); ++s)
                for (int g = 0; g < bars->barSets()[s]->count(); ++g)
                    if (data.Cell(g, s))
                        shown[{Key(data.Groups[size_t(g)]), c.series ? Key(data.SeriesValues[size_t(s)]) : QString()}] =
                            bars->barSets()[s]->at(g);
        } else {
            // Lines draw one QLineSeries per series value, with x as the group index; qRound turns
            // x back into that index.
            ASSERT_EQ(chart->series().size(), qsizetype(data.SeriesValues.size()));
            for (int s = 0; s < chart->series().size(); ++s)
                for (const QPointF& pt : qobject_cast<QLineSeries*>(chart->series()[s])->points())
                    if (data.Cell(qRound(pt.x()), s))
                        shown[{Key(data.Groups[size_t(qRound(pt.x()))]), Key(data.SeriesValues[size_t(s)])}] = pt.y();
        }
        // hovering the first bar, point or slice shows its group and value as the grid writes it
        w->HoverText.clear();
        // The expected hover text starts from the first group; a pie uses the group of its first
        // slice, which need not be group 0.
        QString hovered = data.GroupTexts[0];
        if (auto* pie = qobject_cast<QPieSeries*>(chart->series().front())) {
            QPieSlice* first = pie->slices().front();
            hovered = data.GroupTexts[first->property("group").toInt()] + QStringLiteral(": ") +
                      NumberText(data.GroupTotal(first->property("group").toInt())[0], ftNum182);
            Q_EMIT first->hovered(true);
            EXPECT_TRUE(first->isExploded());
        } else {
            if (c.series)
                hovered += QStringLiteral(", ") + data.SeriesTexts[0];
            const TChartCell* cell = data.Cell(0, 0);
            // An empty first cell is shown as an em dash instead of a number.
            hovered += QStringLiteral(": ") + (cell ? NumberText(cell->Values[0], ftNum182) : QStringLiteral("—"));
            if (auto* bars = qobject_cast<QAbstractBarSeries*>(chart->series().front()))
                Q_EMIT bars->barSets().front()->hovered(true, 0);
            else
                Q_EMIT qobject_cast<QLineSeries*>(chart->series().front())->hovered(QPointF(0, 0), true);
        }
        EXPECT_EQ(w->HoverText, hovered);
        const auto& expect = c.series ? want2 : want;
        // The sizes must match, so a missing or extra group fails even when every shared value
        // agrees.
        ASSERT_EQ(shown.size(), expect.size());
        for (const auto& [key, value] : expect)
            EXPECT_NEAR(shown[key], value.AsFloat(), 0.005) << key.first.toStdString() << " " << key.second.toStdString();
        // the value axis writes its numbers as the grid does
        if (chart->axes(Qt::Vertical).size() == 1)
            for (const QString& l : qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical).front())->categoriesLabels()) {
                bool ok = false;
                // Each value-axis label is read back as a number, rounded, and written again as
                // ftInt; the label must come out the same, so the axis shows whole numbers written
                // the grid's way.
                const double v = QLocale().toDouble(UngroupedNumber(l), &ok);
                EXPECT_TRUE(ok) << l.toStdString();
                EXPECT_EQ(l, NumberText(Variant(static_cast<qint64>(std::llround(v))), ftInt)) << l.toStdString();
            }
        SaveShot(w->Form, c.shot);
        // a change of the catalogue closes the window when it touches what the chart shows
        EXPECT_TRUE(w->RefersTo({O("DEAL")}));
        EXPECT_TRUE(w->RefersTo({O("CLIENT")}));
        EXPECT_EQ(w->RefersTo({O("USR")}), c.series);
        EXPECT_FALSE(w->RefersTo({O("PROD")}));
    }
}

// A bar shows its value on hover; a click opens the data window on that group's
// rows, a month's as well as a client's; "Прочие" opens nothing.
TEST_F(ChartWinTest, HoverShowsTheValueAndAClickOpensTheGroupsRows)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    // A chart over deals; its first measure counts them, as the checks below show.
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* group;
        const char* period;
        // The group's value is put in with arg, so the date case uses it both as a string and as a
        // date literal.
        const char* where;   // the rows of the group, the group's value in %1
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Клиент", nullptr, "CLIENT_ID = %1"},
             {"Дата", "по месяцам", "DEAL_DATE >= '%1' and DEAL_DATE < dateadd(month, 1, date '%1')"}}) {
        SCOPED_TRACE(c.group);
        Choose(w->Panel->cbGroup, QString::fromUtf8(c.group));
        if (c.period)
            Choose(w->Panel->cbGroupKind, QString::fromUtf8(c.period));
        // Top 2 leaves the rest in a "Прочие" group, which is asserted next.
        w->Panel->seTopN->setValue(2);
        const TChartData data = w->Data();
        ASSERT_TRUE(data.HasOthers);
        SaveShot(w->Form, c.period ? "chart-months-others.png" : "chart-clients-others.png");
        auto* bars = qobject_cast<QAbstractBarSeries*>(w->View->chart()->series().front());
        ASSERT_NE(bars, nullptr);
        QBarSet* set = bars->barSets().front();
        Q_EMIT set->hovered(true, 0);
        // The measure is a count, so the hover value is written as ftInt.
        EXPECT_EQ(w->HoverText, data.GroupTexts[0] + QStringLiteral(": ") + NumberText(data.Cell(0, 0)->Values[0], ftInt));

        const size_t windows = Main->MDIList->Count();
        // The last group is "Прочие": clicking it must not add a window.
        Q_EMIT set->clicked(static_cast<int>(data.Groups.size()) - 1);   // "Прочие"
        EXPECT_EQ(static_cast<size_t>(Main->MDIList->Count()), windows);
        Q_EMIT set->clicked(0);
        ASSERT_EQ(static_cast<size_t>(Main->MDIList->Count()), windows + 1);
        // The drill-down window is taken as the last one in the MDI list.
        auto* opened = dynamic_cast<TMDIData*>((*Main->MDIList)[Main->MDIList->Count() - 1]);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->Form->windowTitle().contains(data.GroupTexts[0])) << opened->Form->windowTitle().toStdString();
        TWinTbl& rows = *opened->WinData->WinTbl;
        ASSERT_TRUE(WaitFor([&] { return rows.IsOpen() && !rows.Busy(); }));
        const std::vector<int> keys = GridKeys(rows);
        const std::set<int> want = SelectKeys(*DB, QStringLiteral("select DEAL_ID from DEAL where ") +
                                                        QString::fromLatin1(c.where).arg(data.Groups[0].AsString()));
        EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), want);
        EXPECT_EQ(keys.size(), want.size());
        // AsScaled holds the value times 10000, so 5 deals come back as 50000 and are divided back
        // to 5; the count must equal the rows the drill-down lists.
        EXPECT_EQ(static_cast<qint64>(want.size()), data.Cell(0, 0)->Values[0].AsScaled() / 10000);
        opened->Form->close();
        // The window is closed and the MDI list waited on, so the next case counts windows from
        // the same start.
        ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(Main->MDIList->Count()) == windows; }));
    }
}

// ilyana's chart counts the deals her grid lists, narrowed as the grid is.
TEST_F(ChartWinTest, AChartCountsTheRowsOfItsGrid)
{
    // ilyana sees fewer deals than the table holds, so the chart must count her grid's rows, not
    // the whole table.
    StartAs(QStringLiteral("ilyana"), TestDemoPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    const qint64 all = Value(QStringLiteral("select count(*) from DEAL")).AsScaled() / 10000;
    const qint64 hers = static_cast<qint64>(GridKeys(deals).size());
    ASSERT_GT(hers, 0);
    ASSERT_LE(hers, all);
    EXPECT_EQ(w->Data().Total()[0].AsScaled() / 10000, hers);
    // the grid's search narrows the chart as it narrows the rows
    const QString client = deals.CellText(0, deals.ShownColumns().front());
    deals.SetSearchText(client);
    ASSERT_TRUE(WaitFor([&] { return !deals.Busy(); }));
    // The chart is not narrowed on its own; "Обновить" makes it read the grid again.
    ButtonOf(w->Form, QStringLiteral("Обновить"))->click();
    EXPECT_EQ(w->Data().Total()[0].AsScaled() / 10000, static_cast<qint64>(GridKeys(deals).size()));
}

// A chart saved under a name comes back after a new login, for that user only;
// a name in use is replaced only when the user agrees; "Удалить" forgets it.
TEST_F(ChartWinTest, ASavedChartComesBackAfterANewLogin)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    Choose(w->Panel->cbGroup, QStringLiteral("Дата"));
    Choose(w->Panel->cbGroupKind, QStringLiteral("по кварталам"));
    Choose(w->Panel->cbSeries, QStringLiteral("Клиент"));
    Choose(w->Panel->cbKind, QStringLiteral("Линии"));
    Choose(w->Panel->cbOrder, QStringLiteral("по показателю"));
    w->Panel->seTopN->setValue(3);
    // The handler is set up before the click; it answers the name prompt that the save button
    // opens.
    WhenModal([](QWidget* AW) {
        auto* dlg = qobject_cast<QInputDialog*>(AW);
        ASSERT_NE(dlg, nullptr);
        dlg->setTextValue(QStringLiteral("Сделки по кварталам"));
        dlg->accept();
    });
    w->btSave->click();
    const TChartDef saved = w->Def();
    const QStringList groups = w->Data().GroupTexts;
    // the fields by their codes: a new login loads the catalogue anew
    const QString savedText = ChartDefToText(saved);
    EXPECT_EQ(saved.Name, QStringLiteral("Сделки по кварталам"));
    EXPECT_EQ(w->Form->windowTitle(), QStringLiteral("Диаграмма: Сделки — Сделки по кварталам"));

    // another chart under the same name: kept when the user says no
    TChartWin* other = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(other, nullptr);
    // "Нет" to replacing the name makes SaveNamed return false; a blank name raises instead, and
    // the stored chart is unchanged either way.
    WhenModal([](QWidget* AW) { qobject_cast<QMessageBox*>(AW)->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(other->SaveNamed(QStringLiteral("Сделки по кварталам")));
    EXPECT_THROW(other->SaveNamed(QStringLiteral("  ")), ExceptionPos);
    EXPECT_EQ(LoadChart(*DB, O("DEAL"), saved.Name), saved);

    // a new login: the windows are gone, the chart is there
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(ChartWindows().empty());
    TWinTbl& again = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* back = OpenFromMenu(again, saved.Name);
    ASSERT_NE(back, nullptr);
    // the catalogue was loaded anew: the same fields, as the saved text names them
    EXPECT_EQ(ChartDefToText(back->Def()), savedText);
    EXPECT_EQ(ChartDefToText(back->Panel->Def()), savedText);
    EXPECT_EQ(back->Panel->cbGroupKind->currentText(), QStringLiteral("по кварталам"));
    EXPECT_EQ(back->Data().GroupTexts, groups);

    // not ilyana's
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    TWinTbl& hers = Grid("DEAL", QStringLiteral("Сделки"));
    // Saved charts belong to their user: ilyana's menu does not list velkor's chart.
    EXPECT_FALSE(MenuTexts(hers).contains(saved.Name));

    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& mine = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* last = OpenFromMenu(mine, saved.Name);
    ASSERT_NE(last, nullptr);
    // "Да" confirms the delete; afterwards the name is gone from storage and from the menu, and
    // the delete button is disabled.
    WhenModal([](QWidget* AW) { qobject_cast<QMessageBox*>(AW)->button(QMessageBox::Yes)->click(); });
    last->btDelete->click();
    EXPECT_FALSE(SavedChartNames(*DB, O("DEAL")).contains(saved.Name));
    EXPECT_FALSE(MenuTexts(mine).contains(saved.Name));
    EXPECT_FALSE(last->btDelete->isEnabled());
}

// The picture is written as PNG or SVG by the file's extension; another one is refused and writes nothing.
TEST_F(ChartWinTest, APictureIsWrittenAsPngOrSvg)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    const QString dir = TestDir();
    const QString png = QDir(dir).filePath(QStringLiteral("диаграмма.png"));
    const QString svg = QDir(dir).filePath(QStringLiteral("диаграмма.svg"));
    const QString bad = QDir(dir).filePath(QStringLiteral("диаграмма.gif"));
    // Files left by an earlier run are removed, so every existence check below sees only this
    // run's output.
    for (const QString& f : {png, svg, bad})
        QFile::remove(f);
    w->SavePicture(png);
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The PNG has the chart view's size.
    EXPECT_EQ(image.size(), w->View->size());
    // not one colour: the chart is on it
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(1, 1));
    w->SavePicture(svg);
    // When QUORVIX_SHOTS_DIR is set, both pictures are copied there as picture.png and
    // picture.svg.
    if (const QString shots = qEnvironmentVariable("QUORVIX_SHOTS_DIR"); !shots.isEmpty())
        for (const QString& file : {png, svg}) {
            const QString to = QDir(shots).filePath(QStringLiteral("picture.") + QFileInfo(file).suffix());
            QFile::remove(to);
            QFile::copy(file, to);
        }
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<svg")));
    // the texts stay texts: the measure names the axis
    EXPECT_TRUE(text.contains(QStringLiteral(">") + w->Data().MeasureCapts.front() + QStringLiteral("</text>")));
    // refused in Russian, nothing left behind: another kind of file, a folder that is not there
    const QString nowhere = QDir(dir).filePath(QStringLiteral("нет такой папки/диаграмма.png"));
    // Both a wrong extension and a missing folder must raise ExceptionPos naming the file and
    // leave no file behind.
    for (const QString& file : {bad, nowhere}) {
        try {
            w->SavePicture(file);
            ADD_FAILURE() << "written: " << file.toStdString();
        } catch (const ExceptionPos& e) {
            EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
        }
        EXPECT_FALSE(QFile::exists(file));
    }
}

// The pivot table: clients as rows, years as columns, two measures, with totals.
TEST_F(ChartWinTest, ThePivotWindowShowsRowsByColumns)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& prods = Grid("DEALPROD", QStringLiteral("Продукты сделки"));
    TChartWin* w = OpenFromMenu(prods, QStringLiteral("Сводная таблица…"));
    ASSERT_NE(w, nullptr);
    // The pivot item opens the same window class in pivot mode, titled "Сводная таблица" and with
    // no chart-kind combo.
    ASSERT_TRUE(w->Pivot());
    EXPECT_EQ(w->Form->windowTitle(), QStringLiteral("Сводная таблица: Продукты сделки"));
    TChartDefPanel* p = w->Panel;
    EXPECT_EQ(p->cbKind, nullptr);
    p->seTopN->setValue(0);
    // the first measure offered goes; two of the user's own come
    ASSERT_EQ(p->lbMeasures->count(), 1);
    p->lbMeasures->setCurrentRow(0);
    p->btDelMeasure->click();
    EXPECT_EQ(p->lbMeasures->count(), 0);
    Choose(p->cbGroup, QStringLiteral("Сделка → Клиент"));
    Choose(p->cbSeries, QStringLiteral("Сделка → Дата"));
    Choose(p->cbSeriesKind, QStringLiteral("по годам"));
    Choose(p->cbMeasure, QStringLiteral("Сумма"));
    Choose(p->cbMeasureFld, QStringLiteral("К оплате"));
    p->btAddMeasure->click();
    Choose(p->cbMeasure, QStringLiteral("Количество"));
    p->btAddMeasure->click();
    ASSERT_EQ(w->Def().Measures.size(), 2u);
    const TChartData& data = w->Data();
    // Expected sums and counts keyed by client and year; a pair that is missing means no rows for
    // that client in that year.
    const auto sums = GroupBy(QStringLiteral("select D.CLIENT_ID, extract(year from D.DEAL_DATE), sum(P.DEALPROD_PAY)"
                                             " from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID group by 1, 2"));
    const auto counts = GroupBy(QStringLiteral("select D.CLIENT_ID, extract(year from D.DEAL_DATE), count(*)"
                                               " from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID group by 1, 2"));
    const TPivotModel& t = *w->PivotView->Model();
    const int series = static_cast<int>(data.SeriesValues.size());
    // the group column, series × two measures, the two totals
    ASSERT_EQ(t.rowCount(), static_cast<int>(data.Groups.size()) + 1);
    ASSERT_EQ(t.columnCount(), 1 + series * 2 + 2);
    size_t cells = 0;
    for (int g = 0; g < static_cast<int>(data.Groups.size()); ++g) {
        EXPECT_EQ(t.Text(g, 0), data.GroupTexts[g]);
        for (int s = 0; s < series; ++s) {
            // The series value is a date, and its year must match the year from extract in the
            // SQL.
            const std::pair<QString, QString> key{Key(data.Groups[size_t(g)]), QString::number(data.SeriesValues[size_t(s)].AsDate().year())};
            if (!sums.count(key)) {
                // A client with no rows in a year shows an empty cell, not zero.
                EXPECT_TRUE(t.Text(g, 1 + s * 2).isEmpty());
                continue;
            }
            ++cells;
            EXPECT_EQ(t.Text(g, 1 + s * 2), NumberText(sums.at(key), ftNum182));
            EXPECT_EQ(t.Text(g, 2 + s * 2), NumberText(counts.at(key), ftInt));
        }
    }
    // Every group-by pair was found in the table exactly once.
    EXPECT_EQ(cells, sums.size());
    // The bottom-right cell is the grand total of the count measure, so it equals the row count of
    // DEALPROD.
    EXPECT_EQ(t.Text(t.rowCount() - 1, t.columnCount() - 1),
              NumberText(Value(QStringLiteral("select count(*) from DEALPROD")), ftInt));
    SaveShot(w->Form, "pivot.png");
}

// The grid's window closed: the chart keeps what it shows and says so.
TEST_F(ChartWinTest, AChartOutlivesItsGridWithTheLastData)
{
    StartAs(QStringLiteral("velkor"), TestAdminPassword);
    TWinTbl& deals = Grid("DEAL", QStringLiteral("Сделки"));
    TChartWin* w = OpenFromMenu(deals, QStringLiteral("Новая диаграмма…"));
    ASSERT_NE(w, nullptr);
    // A copy is kept, so the comparison below cannot read data the closing grid has changed.
    const TChartData before = w->Data();
    const int groups = static_cast<int>(before.Groups.size());
    DataWindow("DEAL")->Form->close();
    // After the grid's window closes, the chart's Source becomes null while the chart window stays
    // open.
    ASSERT_TRUE(WaitFor([&] { return DataWindow("DEAL") == nullptr && w->Source() == nullptr; }));
    ASSERT_FALSE(ChartWindows().empty());
    // With no grid left, the panel and the refresh button are disabled, but the last groups are
    // still drawn.
    EXPECT_FALSE(w->Panel->isEnabled());
    EXPECT_FALSE(w->btRefresh->isEnabled());
    EXPECT_EQ(static_cast<int>(w->Data().Groups.size()), groups);
    EXPECT_EQ(qobject_cast<QAbstractBarSeries*>(w->View->chart()->series().front())->barSets().front()->count(), groups);
    // Recomputing or drilling down without a grid raises ExceptionPos instead of acting.
    EXPECT_THROW(w->Recompute(), ExceptionPos);
    EXPECT_THROW(w->DrillDown(0, 0), ExceptionPos);
}

} // namespace
