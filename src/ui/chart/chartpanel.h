#pragma once

#include "chart/chart.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QFormLayout;
class QListWidget;
class QPushButton;
class QSpinBox;

// What a chart or a pivot table shows, chosen by the user: the grouping (a field
// of the object or, through its references, of the rows it refers to; a date by
// its period), the measure, a second grouping, the kind, the order and how many
// groups are kept before "Прочие". In the pivot mode it takes several measures,
// calls the second grouping "Колонки" and has no kind.
class TChartDefPanel : public QWidget {
    Q_OBJECT
public:
    TChartDefPanel(TObj* AObj, bool APivot, QWidget* AParent);

    // Shows a chart's settings; a field the lists lack (a saved deeper path) is added to them.
    void SetDef(const TChartDef& ADef);
    // The settings as chosen; the name is the one last set.
    TChartDef Def() const;
    bool Pivot() const { return FPivot; }

    // Any choice changed (not while SetDef fills the controls).
    std::function<void()> OnChange;

    // The fields rows may be grouped by and those a measure may take, along
    // reference paths of up to two steps, in the order offered.
    static std::vector<TChartGroup> GroupCandidates(TObj* AObj);
    static std::vector<TChartGroup> NumberCandidates(TObj* AObj);
    // A first chart of the object: its first reference (else date) field, counted.
    static TChartDef DefaultChartDef(TObj* AObj);

    QComboBox* cbGroup = nullptr;
    QComboBox* cbGroupKind = nullptr;
    QComboBox* cbSeries = nullptr;
    QComboBox* cbSeriesKind = nullptr;
    QComboBox* cbMeasure = nullptr;
    QComboBox* cbMeasureFld = nullptr;
    QComboBox* cbMinusFld = nullptr;
    QComboBox* cbKind = nullptr;
    QComboBox* cbOrder = nullptr;
    QSpinBox* seTopN = nullptr;
    QListWidget* lbMeasures = nullptr;
    QPushButton* btAddMeasure = nullptr;
    QPushButton* btDelMeasure = nullptr;

private:
    int IndexOf(std::vector<TChartGroup>& AList, QComboBox* ACombo, const std::vector<TFld*>& APath, TFld* AFld);
    void FillMinus();
    void EnableControls();
    void Changed();
    TChartMeasure CurrentMeasure() const;

    TObj* FObj;
    bool FPivot;
    bool FFilling = false;
    QString FName;
    std::vector<TChartGroup> FGroups;
    std::vector<TChartGroup> FNumbers;
    std::vector<TFld*> FMinus;
    std::vector<TChartMeasure> FMeasures;   // the pivot mode's list
};
