// Charts saved per user and object: their definitions as JSON text naming
// fields by their codes, so that a renamed field keeps its charts.

#include "chart/chart.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/exceptionpos.h"
#include "sysdesc/chartupgrade.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each name stands at its enumerator's ordinal: the writers index these arrays by
// static_cast<int>(Kind) and the readers cast the found index back, so the order must follow the
// enums' declarations, and a new enumerator needs its name added here.
const char* const GroupKindNames[] = {"value", "day", "week", "month", "quarter", "year"};
const char* const MeasureKindNames[] = {"count", "sum", "avg", "min", "max"};
const char* const ChartKindNames[] = {"bars", "stacked", "lines", "pie"};

// Finds AName by exact comparison and returns its position, or -1 when it is absent; every caller
// turns -1 into RaiseBadChart. Example: "quarter" gives 4, which casts to gkQuarter.
template <size_t N>
int IndexOf(const char* const (&ANames)[N], const QString& AName)
{
    for (size_t i = 0; i < N; ++i)
        if (AName == QLatin1String(ANames[i]))
            return static_cast<int>(i);
    return -1;
}

// Each field is written by its Id(), in path order, so that FldOf can look it up again in the
// catalogue when the text is read.
QJsonArray PathToJson(const std::vector<TFld*>& APath)
{
    QJsonArray a;
    for (const TFld* f : APath)
        a.append(f->Id());
    return a;
}

// The one refusal for any stored text that cannot be read back or no longer fits the catalogue;
// the user is told to build the chart anew.
[[noreturn]] void RaiseBadChart()
{
    RaisePos(QStringLiteral("Сохранённая диаграмма ссылается на поля, которых больше нет, или записана неверно: "
                            "постройте её заново."));
}

// A value that is not a JSON number (absent, a string) is refused before the lookup, and an
// ExceptionPos from the lookup becomes the chart's message; RaiseBadChart never returns, so
// neither path falls off the end.
TFld* FldOf(const QJsonValue& AId)
{
    if (!AId.isDouble())
        RaiseBadChart();
    try {
        return DB->ObjList->GetFldById(AId.toInt());
    } catch (const ExceptionPos&) {
        RaiseBadChart();
    }
}

// A missing or non-array value reads as an empty array, that is, an empty path: the object's own
// field.
std::vector<TFld*> PathFromJson(const QJsonValue& AValue)
{
    std::vector<TFld*> path;
    for (const QJsonValue& v : AValue.toArray())
        path.push_back(FldOf(v));
    return path;
}

QJsonObject GroupToJson(const TChartGroup& AGroup)
{
    return QJsonObject{{QStringLiteral("path"), PathToJson(AGroup.Path)},
                       {QStringLiteral("fld"), AGroup.Fld ? AGroup.Fld->Id() : 0},
                       {QStringLiteral("kind"), QLatin1String(GroupKindNames[static_cast<int>(AGroup.Kind)])}};
}

// An unknown kind name raises instead of falling back to gkValue.
TChartGroup GroupFromJson(const QJsonObject& AJson)
{
    TChartGroup g;
    g.Path = PathFromJson(AJson.value(QStringLiteral("path")));
    g.Fld = FldOf(AJson.value(QStringLiteral("fld")));
    const int kind = IndexOf(GroupKindNames, AJson.value(QStringLiteral("kind")).toString());
    if (kind < 0)
        RaiseBadChart();
    g.Kind = static_cast<TGroupKind>(kind);
    return g;
}

// The fields of a path lead from AObj, each to the object the one before refers
// to, and end at AFld's object: what a chart built in the window always has.
bool LeadsFrom(const TObj* AObj, const std::vector<TFld*>& APath, const TFld* AFld)
{
    // `at` starts at AObj and each step moves it to the object the field refers to. Example: on an
    // orders object the path [Client], a reference to clients, requires AFld to be a field of
    // clients.
    const TObj* at = AObj;
    for (const TFld* f : APath) {
        if (f->Obj() != at || f->FldType() != ftFK || !f->FKObj())
            return false;
        at = f->FKObj();
    }
    // A null AFld fails, so a group or measure checked here always needs its field.
    return AFld && AFld->Obj() == at;
}

} // namespace

// A measure gets path and fld only when it has a field, so an mkCount measure is stored as its
// kind alone. Name is not written: it is kept as the row's CHART_NAME.
QString ChartDefToText(const TChartDef& ADef)
{
    QJsonArray measures;
    for (const TChartMeasure& m : ADef.Measures) {
        QJsonObject o{{QStringLiteral("kind"), QLatin1String(MeasureKindNames[static_cast<int>(m.Kind)])}};
        if (m.Fld) {
            o.insert(QStringLiteral("path"), PathToJson(m.Path));
            o.insert(QStringLiteral("fld"), m.Fld->Id());
        }
        if (m.MinusFld)
            o.insert(QStringLiteral("minus"), m.MinusFld->Id());
        measures.append(o);
    }
    QJsonObject o{{QStringLiteral("kind"), QLatin1String(ChartKindNames[static_cast<int>(ADef.Kind)])},
                  {QStringLiteral("group"), GroupToJson(ADef.Group)},
                  {QStringLiteral("measures"), measures},
                  {QStringLiteral("sortByMeasure"), ADef.SortByMeasure},
                  {QStringLiteral("topN"), ADef.TopN}};
    // The key is present only with a second grouping; ChartDefFromText tests for it with contains.
    if (ADef.Series)
        o.insert(QStringLiteral("series"), GroupToJson(*ADef.Series));
    // Compact JSON; the length of this text is what SaveChart limits.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The result's Name is left empty; LoadChart sets it from the row's name.
TChartDef ChartDefFromText(TObj* AObj, const QString& AText)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        RaiseBadChart();
    const QJsonObject o = doc.object();
    TChartDef def;
    const int kind = IndexOf(ChartKindNames, o.value(QStringLiteral("kind")).toString());
    if (kind < 0)
        RaiseBadChart();
    def.Kind = static_cast<TChartKind>(kind);
    def.Group = GroupFromJson(o.value(QStringLiteral("group")).toObject());
    if (o.contains(QStringLiteral("series")))
        def.Series = GroupFromJson(o.value(QStringLiteral("series")).toObject());
    // A missing "measures" array reads as no measures, which counts the rows.
    for (const QJsonValue& v : o.value(QStringLiteral("measures")).toArray()) {
        const QJsonObject mo = v.toObject();
        TChartMeasure m;
        const int mk = IndexOf(MeasureKindNames, mo.value(QStringLiteral("kind")).toString());
        if (mk < 0)
            RaiseBadChart();
        m.Kind = static_cast<TMeasureKind>(mk);
        // The presence of "fld" decides whether a path is read, as ChartDefToText writes them
        // together.
        if (mo.contains(QStringLiteral("fld"))) {
            m.Path = PathFromJson(mo.value(QStringLiteral("path")));
            m.Fld = FldOf(mo.value(QStringLiteral("fld")));
        }
        if (mo.contains(QStringLiteral("minus")))
            m.MinusFld = FldOf(mo.value(QStringLiteral("minus")));
        def.Measures.push_back(m);
    }
    def.SortByMeasure = o.value(QStringLiteral("sortByMeasure")).toBool();
    // A missing or negative topN becomes 0, meaning every group is shown.
    def.TopN = std::max(0, o.value(QStringLiteral("topN")).toInt());
    // the fields must still lead from this object: a text made for another one,
    // or changed by hand, would otherwise reach the database as a wrong select
    bool leads = LeadsFrom(AObj, def.Group.Path, def.Group.Fld)
                 && (!def.Series || LeadsFrom(AObj, def.Series->Path, def.Series->Fld));
    // MinusFld is accepted only together with Fld and only on Fld's own object; once leads is
    // false the rest is not evaluated.
    for (const TChartMeasure& m : def.Measures)
        leads = leads && (!m.Fld || LeadsFrom(AObj, m.Path, m.Fld)) && (!m.MinusFld || (m.Fld && m.MinusFld->Obj() == m.Fld->Obj()));
    if (!leads)
        RaiseBadChart();
    return def;
}

// Returns an empty list, not an error, where the database has no chart table; only the current
// user's charts of AObj are listed, sorted by name, on the read transaction.
QStringList SavedChartNames(TDB& ADB, TObj* AObj)
{
    QStringList names;
    if (!HasChartTable(ADB))
        return names;
    auto q = ADB.CreateIBSQLS();
    q->SetSQL(QStringLiteral("select CHART_NAME from QUORVIX$CHART where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID order by CHART_NAME"));
    TCursorGuard guard(q.get());
    q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
    q->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(AObj->Id());
    for (q->ExecQuery(); !q->Eof(); q->Next())
        names.append(q->Fields(0).AsString());
    return names;
}

void SaveChart(TDB& ADB, TObj* AObj, const TChartDef& ADef)
{
    // The name is trimmed before it is checked and stored, so " Sales " and "Sales" name the same
    // chart.
    const QString name = ADef.Name.trimmed();
    if (name.isEmpty())
        RaisePos(QStringLiteral("Укажите название диаграммы."));
    if (name.size() > 100)
        RaisePos(QStringLiteral("Название диаграммы не может быть длиннее 100 символов."));
    const QString text = ChartDefToText(ADef);
    // Every check runs before the unit of work starts, so a refused chart writes nothing.
    if (text.size() > 4000)
        RaisePos(QStringLiteral("Диаграмма слишком сложна, чтобы её сохранить."));
    if (!HasChartTable(ADB))
        RaisePos(QStringLiteral("В этой базе данных диаграммы не сохраняются."));
    // "update or insert … matching" on user, object and name replaces the row of an existing chart
    // of that name rather than adding a second one.
    ADB.InTransaction([&] {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringList{
            QStringLiteral("update or insert into QUORVIX$CHART (USR_ID, OBJ_ID, CHART_NAME, CHART_DEF)"),
            QStringLiteral("values (:USR_ID, :OBJ_ID, :CHART_NAME, :CHART_DEF)"),
            QStringLiteral("matching (USR_ID, OBJ_ID, CHART_NAME)")});
        q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
        q->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(AObj->Id());
        q->ParamByName(QStringLiteral("CHART_NAME")).SetAsString(name);
        q->ParamByName(QStringLiteral("CHART_DEF")).SetAsString(text);
        q->ExecQuery();
        q->Close();
    });
}

TChartDef LoadChart(TDB& ADB, TObj* AObj, const QString& AName)
{
    QString text;
    {
        auto q = ADB.CreateIBSQLS();
        // AName is compared as given, not trimmed, so it must equal the stored trimmed name; no
        // row raises the "not found" message.
        q->SetSQL(QStringLiteral("select CHART_DEF from QUORVIX$CHART where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID and CHART_NAME = :CHART_NAME"));
        TCursorGuard guard(q.get());
        q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
        q->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(AObj->Id());
        q->ParamByName(QStringLiteral("CHART_NAME")).SetAsString(AName);
        q->ExecQuery();
        if (q->Eof())
            RaisePosFmt(QStringLiteral("Диаграмма \"%s\" не найдена."), {AName});
        text = q->Fields(0).AsString();
    }
    // The text is checked against AObj here, so a row whose fields no longer lead from the object
    // raises instead of loading.
    TChartDef def = ChartDefFromText(AObj, text);
    def.Name = AName;
    return def;
}

void DeleteChart(TDB& ADB, TObj* AObj, const QString& AName)
{
    // Removes the current user's chart of that name for AObj, in a unit of work of its own.
    ADB.InTransaction([&] {
        auto q = ADB.CreateIBSQLC();
        q->SetSQL(QStringLiteral("delete from QUORVIX$CHART where USR_ID = :USR_ID and OBJ_ID = :OBJ_ID and CHART_NAME = :CHART_NAME"));
        q->ParamByName(QStringLiteral("USR_ID")).SetAsInteger(ADB.CurrentUserId);
        q->ParamByName(QStringLiteral("OBJ_ID")).SetAsInteger(AObj->Id());
        q->ParamByName(QStringLiteral("CHART_NAME")).SetAsString(AName);
        q->ExecQuery();
        q->Close();
    });
}
