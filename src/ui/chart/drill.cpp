#include "ui/chart/drill.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "ui/chart/chartwin.h"
#include "ui/data/mdidata.h"
#include "ui/data/wintbl.h"

#include <QMdiSubWindow>

void OpenGroupRows(TWinTbl* ASource, const TChartSpec& ASpec, const Variant& AGroup, const std::optional<Variant>& ASeries)
{
    TMDI* from = MDIOf(ASource);
    if (!from || !from->List)
        RaisePos(QStringLiteral("Окно данных, по строкам которого построена диаграмма, закрыто."));
    TObj* obj = ASource->Tbl->GetObj();
    const TChartSpec spec = ASpec;
    auto win = std::make_unique<TMDIData>(from->List->Owner, obj);
    win->Obj = obj;
    TWinTbl* tbl = win->WinData->WinTbl.get();
    tbl->OnFilterListLoad = [spec, AGroup, ASeries](TWinTbl* AWinTbl) {
        AWinTbl->FilterList->Add(GroupFilter(spec, AGroup, ASeries));
    };
    QString what = Format(QStringLiteral("%s: %s"), {spec.Group.Capt(), GroupValueText(spec.Group, AGroup)});
    if (ASeries && spec.Series)
        what += Format(QStringLiteral(", %s: %s"), {spec.Series->Capt(), GroupValueText(*spec.Series, *ASeries)});
    win->Form->setWindowTitle(Format(QStringLiteral("%s — %s"), {obj->Capt2(), what}));
    tbl->Reopen();
    if (!ASource->SearchText().isEmpty())
        tbl->SetSearchText(ASource->SearchText());
    from->List->Adopt(std::move(win));
}
