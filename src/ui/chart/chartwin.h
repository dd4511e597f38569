#pragma once

#include "chart/chart.h"
#include "ui/data/wintbl.h"
#include "ui/shell/mdi.h"

#include <QPointer>

class QChart;
class QChartView;
class QLabel;
class QPushButton;
class TChartDefPanel;
class TPivotView;

// A chart or a pivot table of a data window's rows, in a child window of its
// own: the settings on the left, the picture or the table on the right. It is
// computed over the grid's present select (its group, filters, search and the
// user's access) each time the settings change or "Обновить" is pressed. When
// the grid's window closes, the last data stay shown and nothing is computed
// again: the grid's filters went with it.
class TChartWin : public TMDI {
    Q_OBJECT
public:
    TChartWin(QMdiArea* AOwner, TWinTbl* ASource, const TChartDef& ADef, bool APivot);
    ~TChartWin() override;

    bool RefersTo(const TObjSet& AObjs) const override;

    // Computes again over the grid's present rows and draws.
    void Recompute();
    // Saves the chart under that name for the user; asks before replacing another.
    // False when the user kept the other one.
    bool SaveNamed(const QString& AName);
    // Forgets the saved chart shown here, after asking.
    void DeleteSaved();
    // Writes the chart as a picture: PNG or SVG by the file's extension.
    void SavePicture(const QString& AFile);
    // Opens the data window on the rows of a group (index into the data's
    // groups) and series (-1: every series).
    void DrillDown(int AGroup, int ASeries);

    const TChartDef& Def() const { return FDef; }
    const TChartData& Data() const { return FData; }
    bool Pivot() const { return FPivot; }
    TWinTbl* Source() const { return FSource; }

    TChartDefPanel* Panel = nullptr;
    QChartView* View = nullptr;
    TPivotView* PivotView = nullptr;
    QLabel* lbState = nullptr;
    QPushButton* btRefresh = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btPicture = nullptr;
    // The text the last hovered bar, point or slice showed.
    QString HoverText;

private:
    void Draw();
    void DrawBars(QChart* AChart);
    void DrawLines(QChart* AChart);
    void DrawPie(QChart* AChart);
    void AddValueAxis(QChart* AChart, double AMin, double AMax, Qt::Alignment AAlign);
    double CellValue(int AGroup, int ASeries, bool* AHas = nullptr) const;
    QString ValueText(const Variant& AValue) const;
    QString PointText(int AGroup, int ASeries, const Variant& AValue) const;
    void ShowHover(bool AState, const QString& AText);
    void UpdateTitle();
    void SaveClick();
    void PictureClick();

    QPointer<TWinTbl> FSource;
    TChartDef FDef;       // as the panel last gave it
    TChartDef FDataDef;   // what FData was computed for
    TChartData FData;
    bool FPivot;
    bool FComputed = false;
};

// The window (a TMDI) that holds the object, the grid stands in; nullptr when none.
TMDI* MDIOf(QObject* AObject);
// Opens a chart (or, APivot, a pivot table) of the grid's rows beside its window.
TChartWin* OpenChartWindow(TWinTbl* ASource, const TChartDef& ADef, bool APivot);

// "Диаграмма" on every data window: a new chart, the user's saved ones of the
// object, the pivot table.
void InstallCharts();
