#include "ui/chart/drill.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "query/filter.h"
#include "ui/data/mdidata.h"
#include "ui/data/wintbl.h"
#include "ui/shell/mainform.h"
#include "ui/shell/msgdlg.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSignalBlocker>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<TFilterTree> CopyTree(const TFilterTree& ANode)
{
    auto node = std::make_unique<TFilterTree>();
    node->CopyDataFrom(ANode);
    node->SetFld(ANode.Fld());
    node->SetObjLink(ANode.ObjLink());
    node->JoinIndex = ANode.JoinIndex;
    for (TFld* f : ANode.Path)
        node->Path.Add(f);
    for (const TFilterTree* c : ANode.FilterTreeList)
        node->FilterTreeList.Add(CopyTree(*c));
    return node;
}

std::unique_ptr<TFilter> CopyFilter(const TFilter& AFilter)
{
    auto filter = std::make_unique<TFilter>();
    filter->CopyDataFrom(AFilter);
    if (AFilter.RootFilterTree)
        filter->RootFilterTree = CopyTree(*AFilter.RootFilterTree);
    return filter;
}

// The data window the grid is on, if any.
TMDI* MDIOf(QObject* AObject)
{
    for (QObject* o = AObject; o; o = o->parent())
        if (auto* m = qobject_cast<TMDI*>(o))
            return m;
    return nullptr;
}

// What the source grid narrows its rows by, beyond what the new window's
// layout brings by itself; copied, as the grid may close first.
struct TDrillConditions {
    std::vector<std::unique_ptr<TFilter>> Filters;
    TChartDef Def;
    Variant Group;
    std::optional<Variant> Series;
};

} // namespace

void OpenGroupRows(TWinTbl* ASource, const TChartDef& ADef, const Variant& AGroup, const std::optional<Variant>& ASeries)
{
    if (!ASource || !ASource->Tbl)
        RaisePos(QStringLiteral("Таблица, по которой построена диаграмма, закрыта: записи группы показать нельзя."));
    TObj* obj = ASource->Tbl->GetObj();
    TMDI* sourceMDI = MDIOf(ASource);
    TMDIList* list = sourceMDI ? sourceMDI->List : nullptr;
    if (!list)
        if (auto* main = qobject_cast<TMainForm*>(MainForm))
            list = main->MDIList.get();
    if (!list)
        RaisePos(QStringLiteral("Окно записей группы открыть негде: главное окно не найдено."));

    auto conditions = std::make_shared<TDrillConditions>();
    conditions->Def = ADef;
    conditions->Group = AGroup;
    conditions->Series = ASeries;
    // a grid within a card shows the lines of one record
    if (ASource->Tbl->ObjLink() && !ASource->WinTreeGrp() && ASource->ParentFilter &&
        ASource->ParentFilter->RootFilterTree)
        conditions->Filters.push_back(CopyFilter(*ASource->ParentFilter));
    const Variant treeGroup = ASource->WinTreeGrp() ? ASource->WinTreeGrp()->RecId() : Variant::Null();
    std::unique_ptr<TFilterTree> userFilter =
        ASource->Filter && ASource->Filter->RootFilterTree ? CopyTree(*ASource->Filter->RootFilterTree) : nullptr;
    const QString search = ASource->SearchText();

    // the field's own caption: the value says the period ("июль 2026")
    QString title = Format(QStringLiteral("%s — %s: %s"),
                           {obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2(), ADef.Group.Fld->Capt(),
                            GroupValueText(ADef.Group, AGroup)});
    if (ADef.Series && ASeries)
        title += Format(QStringLiteral(", %s: %s"), {ADef.Series->Fld->Capt(), GroupValueText(*ADef.Series, *ASeries)});

    const int sourceTblId = ASource->Tbl->Id();
    std::vector<std::unique_ptr<TFilter>> storedOfSource;
    for (const TFilter* f : *ASource->FilterList)
        storedOfSource.push_back(CopyFilter(*f));

    auto open = [&](TWinData* AData) {
        TWinTbl* tbl = AData->WinTbl.get();
        // another layout than the grid's brings other stored filters: the grid's apply too
        if (tbl->Tbl->Id() != sourceTblId)
            for (auto& f : storedOfSource)
                conditions->Filters.push_back(std::move(f));
        // the stored filters are read anew at every opening: the group's condition joins them each time
        tbl->OnFilterListLoad = [conditions](TWinTbl* ATbl) {
            for (const auto& f : conditions->Filters)
                ATbl->FilterList->Add(CopyFilter(*f));
            ATbl->FilterList->Add(GroupFilter(conditions->Def, conditions->Group, conditions->Series));
        };
        if (userFilter)
            tbl->Filter->RootFilterTree = std::move(userFilter);
        if (!search.isEmpty()) {
            tbl->SetSearchText(search);
            if (tbl->SearchBox) {
                const QSignalBlocker block(tbl->SearchBox);
                tbl->SearchBox->setText(tbl->SearchText());
            }
        }
        if (AData->WinTreeGrp && !treeGroup.IsNull()) {
            if (!AData->WinTreeGrp->SetFocusRecId(treeGroup) || !tbl->IsOpen())
                tbl->Open();
            AData->WinTreeGrp->SetReadOnly(!obj->Meta() && !obj->CurrentAcc()->Tree());
        } else {
            AData->Open();
        }
    };
    auto window = std::make_unique<TMDIData>(list->Owner, obj, open);
    window->Form->setWindowTitle(title);
    // its own kind: the object's data window stays the one its menu item opens
    window->MDIType = mtNone;
    window->Obj = obj;
    list->Adopt(std::move(window));
}
