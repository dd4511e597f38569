/*
 * Turns code-level table descriptions into the rows of the program's catalogue: objects, fields,
 * links, formulas, value templates, grids, filters, cards and detail books. CreateCatalogue (new
 * database, system tables) and DescribeTables (added tables) first validate the whole description
 * with CheckDescription. They then drive one TCatalogueWriter through phases, each in its own unit
 * of work. The writer keeps the keys it draws in hashes keyed by "TABLE" or "TABLE.COLUMN", so
 * later phases can refer to rows written earlier. Every tree (formula, grid columns, filter, card
 * controls) is stored with nested-set left/right bounds. The functions after the second namespace
 * edit the default grids and cards of objects the configurator creates.
 */
#include "sysdesc/catalogue.h"

#include "core/admin.h"
#include "core/db.h"
#include "sysdesc/rowwriter.h"
#include "sysdesc/schemadesc.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using schema::TColumnDesc;
using schema::TFormulaDesc;
using schema::TTableDesc;

// Generated cards follow the card designer's grid: rows 22 pixels apart,
// horizontal steps of 8, labels on the left of one aligned column of controls.
constexpr int CardMargin   = 8;
// Vertical distance between the tops of consecutive card rows.
constexpr int RowStep      = 22;
// One pixel less than RowStep, so stacked controls do not touch.
constexpr int CtrlHeight   = 21;
constexpr int LabelHeight  = 16;
constexpr int LabelShift   = 3;     // a label sits level with the text of its edit
constexpr int CharWidth    = 8;     // average character of the card font (Cyrillic, 9 pt)
// The control column never starts left of this, however short the labels are.
constexpr int MinCtrlLeft  = 96;
// Smallest width of a generated card without detail pages.
constexpr int MinCardWidth = 240;
// Detail area height used when a table gives no DetHeight of its own.
constexpr int DetailHeight = 200;
// Smallest width of a card that has detail pages.
constexpr int MinDetailWidth = 640;

// Table and column names are plain identifiers, read as Latin-1; captions and other texts go
// through Text as UTF-8.
QString Name(const char* AName)
{
    return QString::fromLatin1(AName);
}

// A null pointer becomes an SQL null, not an empty string, so optional texts stay null in the
// catalogue.
Variant Text(const char* AText)
{
    return AText ? Variant(QString::fromUtf8(AText)) : Variant::Null();
}

// Flags are stored as 0 or 1, never null.
Variant Flag(bool AValue)
{
    return Variant(AValue ? 1 : 0);
}

// "TABLE.COLUMN": the key of FLD and DEP rows in the writer's hashes, of grids as "TABLE.SID", and
// of link identifiers as "REFTABLE.SID".
QString Key(const QString& ATable, const QString& AColumn)
{
    return ATable + QLatin1Char('.') + AColumn;
}

// Rounds up to a multiple of 8, the card grid step: 97 → 104, 96 → 96.
int RoundUp8(int AValue)
{
    return (AValue + 7) / 8 * 8;
}

// A virtual column has no database column behind it, so it can be neither a path step nor a grid
// column.
bool IsVirt(const TColumnDesc& AColumn)
{
    return AColumn.Flags & schema::cfVirt;
}

// A reference column that is a real column: it forms a link.
bool IsLink(const TColumnDesc& AColumn)
{
    return AColumn.Type == ftFK && !IsVirt(AColumn);
}

bool IsNumber(TFldType AType)
{
    // The types a summing (aggregate) field may have.
    return AType == ftInt || AType == ftNum182 || AType == ftNum183 || AType == ftNum184;
}

// Raises, naming both table and column, when the description lacks the column.
const TColumnDesc& ColumnDesc(const TTableDesc& ATable, const QString& AColumn)
{
    if (const TColumnDesc* c = schema::FindColumn(ATable, AColumn))
        return *c;
    RaisePosFmt(QStringLiteral("CreateCatalogue: У таблицы \"%s\" не описана колонка \"%s\"."),
                {Name(ATable.Name), AColumn});
}

// The key is the first column of every table (checked before anything is written).
const TColumnDesc& KeyColumn(const TTableDesc& ATable)
{
    // Callers must know Columns is not empty. CheckDescription tests that before any other use.
    return ATable.Columns.first();
}

// The tables being described, and the system tables they may refer to.
class TTableSet {
public:
    // Keeps only a reference, so the list passed in must outlive the set and every writer using
    // it.
    explicit TTableSet(const QList<TTableDesc>& ATables) : Tables(ATables) {}

    // The described tables are searched first, then the system tables, so business tables can
    // refer to system ones. A name found in neither raises.
    const TTableDesc& Table(const QString& ATable) const
    {
        if (const TTableDesc* t = schema::FindTable(Tables, ATable))
            return *t;
        if (const TTableDesc* t = schema::FindTable(ATable))
            return *t;
        RaisePosFmt(QStringLiteral("CreateCatalogue: Таблица \"%s\" не описана."), {ATable});
    }

    // One step of a path: a column and the table it belongs to.
    struct TStep {
        const TTableDesc* Table;
        const TColumnDesc* Column;
    };

    // "A.B.C" from ATable: every step before the last is a link, leading to the
    // table of the next step.
    QList<TStep> Path(const TTableDesc& ATable, const QString& APath) const
    {
        // One step per dotted name, each paired with the table that name was looked up in.
        QList<TStep> steps;
        const TTableDesc* table = &ATable;
        const QStringList names = APath.split(QLatin1Char('.'));
        for (qsizetype i = 0; i < names.size(); ++i) {
            const TColumnDesc& c = ColumnDesc(*table, names[i]);
            const bool last = i == names.size() - 1;
            // A virtual column is never allowed on a path, and every step but the last must be a
            // real link. A path like "FLDTYPE_ID.FLDTYPE_CAPT" therefore needs FLDTYPE_ID to be a
            // link.
            if (IsVirt(c) || (!last && !IsLink(c)))
                RaisePosFmt(QStringLiteral("CreateCatalogue: Путь \"%s\" от таблицы \"%s\" задан неверно."),
                            {APath, Name(ATable.Name)});
            steps.append({table, &c});
            if (!last)
                table = &Table(Name(c.RefTable));
        }
        return steps;
    }

    // The column that names a row where it is referenced from a grid: the first
    // field of its value template, else its key.
    QString DisplayColumn(const TTableDesc& ATable) const
    {
        // The first template field may itself be a dotted path. Grids append it to the reference
        // column's name.
        return ATable.TemplFlds.isEmpty() ? Name(KeyColumn(ATable).Name) : Name(ATable.TemplFlds.first());
    }

    // A reference into the list given to the constructor.
    const QList<TTableDesc>& Tables;
};

// Validates one formula node and, recursively, its arguments, raising on the first malformed node.
// It checks only the shape, not the types of the values.
void CheckFormula(const TTableSet& ASet, const TTableDesc& ATable, const TColumnDesc& AColumn,
                  const TFormulaDesc& ANode)
{
    // Only ffNone nodes are leaves. Every other function takes its inputs from Args.
    const bool leaf = ANode.Func == ffNone;
    const size_t args = ANode.Args.size();
    bool ok = true;
    switch (ANode.Func) {
    // A leaf has no arguments and exactly one of Path and Const; the != between the two null tests
    // is an exclusive or.
    case ffNone:  ok = args == 0 && (ANode.Path != nullptr) != (ANode.Const != nullptr); break;
    case ffAdd:
    case ffDed:
    case ffMul:
    // The arithmetic functions accept one or more arguments; ffRate exactly two; the three context
    // functions none.
    case ffDiv:   ok = args >= 1; break;
    case ffRate:  ok = args == 2; break;
    case ffCurD:
    case ffCurU:
    case ffParId: ok = args == 0; break;
    }
    // An inner node may not also carry a path or a constant.
    if (!ok || (!leaf && (ANode.Path || ANode.Const)))
        RaisePosFmt(QStringLiteral("CreateCatalogue: Формула поля \"%s\" таблицы \"%s\" описана неверно."),
                    {Name(AColumn.Name), Name(ATable.Name)});
    if (ANode.Path)
        ASet.Path(ATable, Name(ANode.Path));
    for (const TFormulaDesc& a : ANode.Args)
        CheckFormula(ASet, ATable, AColumn, a);
}

// The description is code, but a slip in it would only show when the program
// loads the catalogue, so it is checked here first.
void CheckDescription(const TTableSet& ASet)
{
    QSet<QString> linkSIds;     // "REFTABLE.SID", among the system links too
    // Raises when two links to the same parent table share an SId; links to different parents may
    // reuse one.
    auto addLinkSIds = [&](const QList<TTableDesc>& ATables) {
        for (const TTableDesc& t : ATables)
            for (const TColumnDesc& c : t.Columns)
                if (IsLink(c) && c.Link.SId) {
                    const QString sid = Key(Name(c.RefTable), QString::fromUtf8(c.Link.SId));
                    if (linkSIds.contains(sid))
                        RaisePosFmt(QStringLiteral("CreateCatalogue: Идентификатор связи \"%s\" повторяется."), {sid});
                    linkSIds.insert(sid);
                }
    };
    addLinkSIds(ASet.Tables);
    // When the described tables are the system tables themselves, adding them again would report
    // every system link as a duplicate.
    if (&ASet.Tables != &schema::SystemTables())
        addLinkSIds(schema::SystemTables());

    for (const TTableDesc& t : ASet.Tables) {
        const QString table = Name(t.Name);
        // A business table may not reuse a system table's name, since Table would then find two
        // descriptions.
        if (&ASet.Tables != &schema::SystemTables() && schema::FindTable(table))
            RaisePosFmt(QStringLiteral("CreateCatalogue: Таблица \"%s\" уже описана среди системных."), {table});
        // For a table ORD, the first column must be ORD_ID of type ftPK; KeyColumn and the grid
        // and card code rely on this.
        if (t.Columns.isEmpty() || KeyColumn(t).Type != ftPK || Name(KeyColumn(t).Name) != table + QStringLiteral("_ID"))
            RaisePosFmt(QStringLiteral("CreateCatalogue: Первой колонкой таблицы \"%s\" должен быть ключ %s_ID."),
                        {table, table});
        QSet<QString> names;
        for (const TColumnDesc& c : t.Columns) {
            const QString column = Name(c.Name);
            if (names.contains(column))
                RaisePosFmt(QStringLiteral("CreateCatalogue: Колонка \"%s\" таблицы \"%s\" описана дважды."), {column, table});
            names.insert(column);
            // Any other ftPK column is rejected, so the key is unique.
            if (c.Type == ftPK && &c != &KeyColumn(t))
                RaisePosFmt(QStringLiteral("CreateCatalogue: У таблицы \"%s\" второй ключ \"%s\"."), {table, column});
            // RefTable must be set exactly for ftFK columns.
            if ((c.Type == ftFK) != (c.RefTable != nullptr))
                RaisePosFmt(QStringLiteral("CreateCatalogue: Ссылка колонки \"%s\" таблицы \"%s\" описана неверно."),
                            {column, table});
            if (c.Type == ftFK)
                ASet.Table(Name(c.RefTable));
            // A real link must carry an SId, and nothing else may.
            if (IsLink(c) != (c.Link.SId != nullptr))
                RaisePosFmt(QStringLiteral("CreateCatalogue: Связь колонки \"%s\" таблицы \"%s\" описана неверно."),
                            {column, table});
            if (c.Formula)
                CheckFormula(ASet, t, c, *c.Formula);
            if (c.Agr.Table) {
                // the configurator offers only the links to this table and child fields of the same type
                const TTableDesc& child = ASet.Table(Name(c.Agr.Table));
                const TColumnDesc& link = ColumnDesc(child, Name(c.Agr.Link));
                const TColumnDesc& summed = ColumnDesc(child, Name(c.Agr.Summed));
                // The summing field must be numeric and real, without a formula. Its link must
                // point at this table, the summed column must match its type and be real, and the
                // child table must be one of the tables being described.
                if (!IsNumber(c.Type) || IsVirt(c) || c.Formula || !IsLink(link) || Name(link.RefTable) != table ||
                    summed.Type != c.Type || IsVirt(summed) || !schema::FindTable(ASet.Tables, Name(child.Name)))
                    RaisePosFmt(QStringLiteral("CreateCatalogue: Суммирующее поле \"%s\" таблицы \"%s\" описано неверно."),
                                {column, table});
            }
        }
        // The template holds one "%s" per template field. With no template, TemplFlds must be
        // empty.
        const qsizetype places = t.Templ ? QString::fromUtf8(t.Templ).count(QStringLiteral("%s")) : 0;
        if (places != t.TemplFlds.size())
            RaisePosFmt(QStringLiteral("CreateCatalogue: Шаблон таблицы \"%s\" не соответствует полям шаблона."), {table});
        // A template field must end on a plain column, not on a reference.
        for (const char* f : t.TemplFlds)
            if (ASet.Path(t, Name(f)).last().Column->Type == ftFK)
                RaisePosFmt(QStringLiteral("CreateCatalogue: Поле шаблона \"%s\" таблицы \"%s\" должно быть колонкой таблицы."),
                            {Name(f), table});
    }
}

// A node of a grid's column tree.
struct TColNode {
    // The tree node for one grid column: the column and the table it is read from. Lft and Rgt are
    // set by NumberTree.
    const TTableDesc* Table;
    const TColumnDesc* Column;
    std::vector<TColNode> Children;
    int Lft = 0;
    int Rgt = 0;
};

// Gives each node its nested-set bounds in one depth-first walk over a shared counter. A root with
// two leaves gets 1..6 and the leaves 2..3 and 4..5.
void NumberTree(TColNode& ANode, int& ACounter)
{
    ANode.Lft = ++ACounter;
    for (TColNode& c : ANode.Children)
        NumberTree(c, ACounter);
    ANode.Rgt = ++ACounter;
}

// A grid named by the program. Columns are paths: "FLDTYPE_ID.FLDTYPE_CAPT"
// shows the caption of the referenced field type.
struct TGridDef {
    const char* Table;          // the object whose rows the grid shows
    const char* LinkColumn;     // a link's grid: the link's child field in Table; nullptr for an object's grid
    const char* SId;
    const char* Capt;
    QStringList Columns;
};

// The configurator lists fields, links, layouts and detail books of the
// focused object (or link) in grids of the links to it, so that they get the
// link's parent filter; the aggregate pickers list whole objects under a filter.
const QList<TGridDef>& NamedGrids()
{
    // Built on first use and kept for the life of the program.
    static const QList<TGridDef> Grids = {
        {"OBJ", nullptr, "Obj", "Объекты", {"OBJ_CAPT", "OBJ_TABLE"}},
        {"FLD", "OBJ_ID", "Fld", "Поля объекта",
         {"FLD_CAPT", "FLD_FIELD", "FLDTYPE_ID.FLDTYPE_CAPT", "FLD_SIZE", "FLD_NOTNULL", "FLD_VIRT", "FLD_SYS"}},
        {"DEP", "OBJ_ID", "ChildLink", "Дочерние связи",
         {"DEP_CAPT", "FLD_ID.OBJ_ID.OBJ_CAPT", "FLD_ID.FLD_FIELD", "FKRULE_ID.FKRULE_SQL", "DEP_MAIN", "DEP_DET",
          "DEP_DELTR", "DEP_ACCMASTER", "DEP_SYS"}},
        {"DEP", "FLD_ID", "ParentLink", "Родительские связи",
         {"DEP_CAPT", "OBJ_ID.OBJ_CAPT", "FLD_ID.FLD_FIELD", "FKRULE_ID.FKRULE_SQL", "DEP_SYS"}},
        {"TBL", "OBJ_ID", "Tbl", "Таблицы объекта", {"TBL_CAPT", "TBL_SID", "TBL_DEFAULT", "TBL_DEV"}},
        {"TBL", "DEP_ID", "Tbl", "Таблицы связи", {"TBL_CAPT", "TBL_SID", "TBL_DEFAULT", "TBL_DEV"}},
        {"CARD", "OBJ_ID", "Card", "Карточки объекта", {"CARD_CAPT", "CARD_SID", "CARD_DEFAULT", "CARD_DEV"}},
        {"DETBOOK", "OBJ_ID", "DetBook", "Книги деталей объекта",
         {"DETBOOK_CAPT", "DETBOOK_SID", "DETBOOK_DEFAULT", "DETBOOK_DEV"}},
        {"DEP", nullptr, "AgrLink", "Связи для суммирования", {"DEP_CAPT", "FLD_ID.OBJ_ID.OBJ_CAPT", "FLD_ID.FLD_CAPT"}},
        {"FLD", nullptr, "AgrFld", "Поля для суммирования", {"FLD_CAPT", "FLD_FIELD", "FLDTYPE_ID.FLDTYPE_CAPT"}},
    };
    return Grids;
}

struct TFilterNodeDef {
    // The kind of node: an equality test or an And/Or joining its children.
    TFilterTreeType Type;
    const char* SId;            // the node whose value the program sets before the grid opens
    const char* Column;         // compared column of the grid's object; nullptr for And and Or
    std::vector<TFilterNodeDef> Children;
};

// A stored filter, always applied to one grid of an object.
struct TFilterDef {
    const char* Table;
    const char* GridSId;
    const char* SId;
    const char* Capt;
    TFilterNodeDef Root;
};

// The aggregate pickers: the links whose parent is the edited field's object,
// and the fields of the link's child object of the edited field's type.
const std::vector<TFilterDef>& NamedFilters()
{
    // Both filters match the Obj node on OBJ_ID. The field picker also matches Type on FLDTYPE_ID,
    // and the program fills both values before opening the grid.
    static const std::vector<TFilterDef> Filters = {
        {"DEP", "AgrLink", "AgrLink", "Связи объекта",
         {fttEqual, "Obj", "OBJ_ID", {}}},
        {"FLD", "AgrFld", "AgrFld", "Поля объекта по типу",
         {fttAnd, nullptr, nullptr, {{fttEqual, "Obj", "OBJ_ID", {}}, {fttEqual, "Type", "FLDTYPE_ID", {}}}}},
    };
    return Filters;
}

// A card named by the program, with its controls bound to these columns.
struct TCardDef {
    const char* Table;
    const char* SId;
    const char* Capt;
    QStringList Columns;
};

const QList<TCardDef>& NamedCards()
{
    // Cards the program opens by SId: the login card and the card for a formula's constant.
    static const QList<TCardDef> Cards = {
        {"USR", "Auth", "Вход в систему", {"USR_LOGIN", "USR_PAS"}},
        {"FRMLTREE", "Value", "Константа", {"FRMLTREE_VALUE"}},
    };
    return Cards;
}

// One control of a generated card.
struct TCtrlDef {
    const TColumnDesc* Column;  // bound field, or nullptr
    // Derived from the column's field type by CtrlTypeOf. A check box gets no separate label.
    TCtrlType Type;
    QString Capt;
    const char* SId;
    // Pixel width of the control, from CtrlWidth.
    int Width;
    bool RoAdd;
    bool RoEdt;
};


// A width estimate from the character count alone: 10 characters give 80 pixels.
int CaptWidth(const QString& ACapt)
{
    return int(ACapt.size()) * CharWidth;
}

// Wide enough for the value: a string by its size, a reference for a record's
// name, a check box for its own text.
int CtrlWidth(TFldType AType, int ASize, const QString& ACapt)
{
    switch (AType) {
    case ftString:
    case ftObjTempl: return std::clamp(ASize * CharWidth, 80, 400);
    case ftFK:
    case ftFormula:  return 240;
    case ftNum182:
    case ftNum183:
    case ftNum184:   return 120;
    case ftDate:     return 128;   // the tick box, a whole date and the calendar button
    case ftBoolean:  return CaptWidth(ACapt) + 24;
    default:         return 80;
    }
}

int CtrlWidth(const TColumnDesc& AColumn)
{
    return CtrlWidth(AColumn.Type, AColumn.Size, QString::fromUtf8(AColumn.Capt));
}

// Field controls carry no SId; they are found through FLD_ID.
TCtrlDef FieldCtrl(const TColumnDesc& AColumn)
{
    return {&AColumn, CtrlTypeOf(AColumn.Type), QString::fromUtf8(AColumn.Capt), nullptr, CtrlWidth(AColumn),
            bool(AColumn.Flags & schema::cfRoAdd), bool(AColumn.Flags & schema::cfRoEdt)};
}

// Writes the catalogue's rows for a set of tables, one part per unit of work;
// keeps the keys it drew so that later parts can refer to earlier rows, and
// finds the rows of tables described before (the system tables a business
// table refers to) in the database.
class TCatalogueWriter {
public:
    TCatalogueWriter(TDB& ADB, const TTableSet& ASet) : FDB(ADB), FSet(ASet) {}

    void ReadDescribed();
    void WriteObjects();
    void WriteLinks();
    void WriteFormulas();
    void WriteTemplates();
    void WriteGrids();
    void WriteNamedGrids();
    void WriteFilters();
    void WriteCards();
    void WriteNamedCards();
    void WriteDetBooks();

private:
    // Each catalogue table's keys come from the generator named after its key column: "FLD" draws
    // from FLD_ID.
    int NewId(const char* ATable) { return FDB.GetGenId(Name(ATable) + QStringLiteral("_ID")); }
    // Raises when the key was neither written nor read. This catches a reference to a row from a
    // phase that has not run yet.
    int Id(const QHash<QString, int>& AIds, const QString& AKey, const char* AWhat) const;
    int ObjId(const TTableDesc& ATable) const { return Id(FObjIds, Name(ATable.Name), "OBJ"); }
    int FldId(const TTableDesc& ATable, const TColumnDesc& AColumn) const
    {
        return Id(FFldIds, Key(Name(ATable.Name), Name(AColumn.Name)), "FLD");
    }
    int DepId(const TTableDesc& ATable, const TColumnDesc& AColumn) const
    {
        return Id(FDepIds, Key(Name(ATable.Name), Name(AColumn.Name)), "DEP");
    }
    // The links shown on detail pages of ATable's cards.
    QList<TTableSet::TStep> DetailLinks(const TTableDesc& ATable) const;

    void WriteFormulaNode(TRowWriter& AWriter, const TTableDesc& ATable, int AFldId, const TFormulaDesc& ANode,
                          int ALft);
    int WriteGrid(TRowWriter& AWriter, const TTableDesc& AObj, const TColumnDesc* ALinkColumn, const char* ASId,
                  const char* ACapt, bool ADefault, const QStringList& AColumns);
    void AddColumnPath(TColNode& ARoot, const QString& APath);
    void WriteColNode(TRowWriter& AWriter, int ATblId, const TColNode& ANode);
    QStringList DefaultGridColumns(const TTableDesc& ATable, const TColumnDesc* AExcept) const;

    void WriteFilterNode(TRowWriter& AWriter, int AFltrId, const TTableDesc& ATable, const TFilterNodeDef& ANode,
                         int ALft);

    void WriteCard(TRowWriter& AWriter, const TTableDesc* AObj, const char* ASId, const QString& ACapt,
                   bool ADefault, const QList<TCtrlDef>& ACtrls);

    TDB& FDB;
    const TTableSet& FSet;
    QHash<QString, int> FObjIds;    // table → OBJ_ID
    QHash<QString, int> FFldIds;    // "TABLE.COLUMN" → FLD_ID
    QHash<QString, int> FDepIds;    // child field "TABLE.COLUMN" → DEP_ID
    QHash<QString, int> FTblIds;    // object grid "TABLE.SID" → TBL_ID
};

// AWhat names the catalogue table in the error message only.
int TCatalogueWriter::Id(const QHash<QString, int>& AIds, const QString& AKey, const char* AWhat) const
{
    const auto it = AIds.constFind(AKey);
    if (it == AIds.constEnd())
        RaisePosFmt(QStringLiteral("CreateCatalogue: Строка %s для \"%s\" не найдена."), {Name(AWhat), AKey});
    return it.value();
}

// Loads the OBJ and FLD keys of everything already in the database. This lets added tables refer
// to system tables' objects and fields. Links, grids and other rows are not loaded.
void TCatalogueWriter::ReadDescribed()
{
    auto q = FDB.CreateIBSQLS();
    q->SetSQL(QStringLiteral("select OBJ_TABLE, OBJ_ID from OBJ"));
    {
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            FObjIds.insert(q->Fields(0).AsString(), q->Fields(1).AsInteger());
    }
    q->SetSQL(QStringList{QStringLiteral("select O.OBJ_TABLE, F.FLD_FIELD, F.FLD_ID"), QStringLiteral("from FLD F"),
                          QStringLiteral("join OBJ O on O.OBJ_ID = F.OBJ_ID")});
    TCursorGuard guard(q.get());
    for (q->ExecQuery(); !q->Eof(); q->Next())
        FFldIds.insert(Key(q->Fields(0).AsString(), q->Fields(1).AsString()), q->Fields(2).AsInteger());
}

// Writes one OBJ row per table, then one FLD row per column in described order. Each key is
// recorded as it is drawn, for every later phase.
void TCatalogueWriter::WriteObjects()
{
    TRowWriter w(FDB);
    for (const TTableDesc& t : FSet.Tables) {
        const QString table = Name(t.Name);
        const int objId = NewId("OBJ");
        FObjIds.insert(table, objId);
        w.Insert(QStringLiteral("OBJ"), {
            {QStringLiteral("OBJ_ID"), objId},
            {QStringLiteral("OBJ_TABLE"), table},
            {QStringLiteral("OBJ_CAPT"), Text(t.Capt)},
            {QStringLiteral("OBJ_CAPT2"), Text(t.Capt2)},
            {QStringLiteral("OBJ_META"), Flag(t.Flags & schema::tfMeta)},
            {QStringLiteral("OBJ_REF"), Flag(t.Flags & schema::tfRef)},
            {QStringLiteral("OBJ_SYS"), Flag(t.Flags & schema::tfSys)},
            {QStringLiteral("OBJ_TEMPL"), Text(t.Templ)},
            {QStringLiteral("OBJ_HASTREE"), Flag(t.Flags & schema::tfHasTree)},
            {QStringLiteral("OBJ_TREE"), Flag(t.Flags & schema::tfTree)},
        });
        for (const TColumnDesc& c : t.Columns) {
            const int fldId = NewId("FLD");
            FFldIds.insert(Key(table, Name(c.Name)), fldId);
            w.Insert(QStringLiteral("FLD"), {
                {QStringLiteral("FLD_ID"), fldId},
                {QStringLiteral("OBJ_ID"), objId},
                {QStringLiteral("FLD_FIELD"), Name(c.Name)},
                {QStringLiteral("FLDTYPE_ID"), FDB.FldTypeToCode(c.Type)},
                {QStringLiteral("FLD_SIZE"), c.Size},
                {QStringLiteral("FLD_NOTNULL"), Flag(c.Flags & schema::cfNotNull)},
                {QStringLiteral("FLD_CAPT"), Text(c.Capt)},
                {QStringLiteral("FLD_SID"), Text(c.SId)},
                {QStringLiteral("FLD_VIRT"), Flag(c.Flags & schema::cfVirt)},
                {QStringLiteral("FLD_SYS"), Flag(c.Flags & schema::cfSys)},
                {QStringLiteral("FLD_META"), Flag(c.Flags & schema::cfMeta)},
                {QStringLiteral("FLD_HASFRML"), Flag(c.Formula.has_value())},
                {QStringLiteral("FLD_DEF0"), Flag(c.Flags & schema::cfDef0)},
                {QStringLiteral("FLD_ROADDACC"), Flag(c.Flags & schema::cfRoAdd)},
                {QStringLiteral("FLD_ROEDTACC"), Flag(c.Flags & schema::cfRoEdt)},
                {QStringLiteral("FLD_ACC"), Flag(c.Flags & schema::cfAcc)},
                // summing fields name their link once the links exist
                {QStringLiteral("DEP_ID_AGR"), Variant::Null()},
                {QStringLiteral("FLD_ID_AGR"), Variant::Null()},
            });
        }
    }
}

// Every non-virtual reference column is the child field of exactly one link.
// As the configurator stores them, a link is a system link when its field is a
// system field.
void TCatalogueWriter::WriteLinks()
{
    TRowWriter w(FDB);
    for (const TTableDesc& t : FSet.Tables)
        for (const TColumnDesc& c : t.Columns) {
            if (!IsLink(c))
                continue;
            // The parent is the referenced table, whose OBJ key may come from ReadDescribed.
            const TTableDesc& parent = FSet.Table(Name(c.RefTable));
            const int depId = NewId("DEP");
            FDepIds.insert(Key(Name(t.Name), Name(c.Name)), depId);
            const unsigned f = c.Link.Flags;
            w.Insert(QStringLiteral("DEP"), {
                {QStringLiteral("DEP_ID"), depId},
                {QStringLiteral("OBJ_ID"), ObjId(parent)},
                {QStringLiteral("FLD_ID"), FldId(t, c)},
                {QStringLiteral("DEP_CAPT"), Text(c.Link.Capt ? c.Link.Capt : t.Capt2)},
                {QStringLiteral("DEP_SID"), Text(c.Link.SId)},
                {QStringLiteral("DEP_MAIN"), Flag(f & schema::lfMain)},
                {QStringLiteral("DEP_DET"), Flag(f & schema::lfDet)},
                {QStringLiteral("DEP_SYS"), Flag(c.Flags & schema::cfSys)},
                {QStringLiteral("FKRULE_ID"), FDB.FKRuleToCode(c.Link.Rule())},
                {QStringLiteral("DEP_DELTR"), Flag(f & schema::lfDelTr)},
                {QStringLiteral("DEP_ACCMASTER"), Flag(f & schema::lfAccMaster)},
            });
        }
    // A second pass, because a summing field names a link and a field of its child table, which
    // may come later in the description. It runs after every DEP row of this set exists, through
    // one prepared update reused for each summing field.
    auto q = FDB.CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("update FLD"),
                          QStringLiteral("set DEP_ID_AGR = :DEP_ID_AGR, FLD_ID_AGR = :FLD_ID_AGR"),
                          QStringLiteral("where FLD_ID = :FLD_ID")});
    for (const TTableDesc& t : FSet.Tables)
        for (const TColumnDesc& c : t.Columns) {
            // Only columns that describe an aggregate are updated; the rest keep the nulls written
            // by WriteObjects.
            if (!c.Agr.Table)
                continue;
            const TTableDesc& child = FSet.Table(Name(c.Agr.Table));
            const TColumnDesc& link = ColumnDesc(child, Name(c.Agr.Link));
            const TColumnDesc& summed = ColumnDesc(child, Name(c.Agr.Summed));
            q->ParamByName(QStringLiteral("DEP_ID_AGR")).SetAsInteger(DepId(child, link));
            q->ParamByName(QStringLiteral("FLD_ID_AGR")).SetAsInteger(FldId(child, summed));
            q->ParamByName(QStringLiteral("FLD_ID")).SetAsInteger(FldId(t, c));
            q->ExecQuery();
        }
}

// The node plus all its descendants. The nested-set width of a subtree is twice this.
int FormulaNodeCount(const TFormulaDesc& ANode)
{
    int n = 1;
    for (const TFormulaDesc& a : ANode.Args)
        n += FormulaNodeCount(a);
    return n;
}

// A node with its left bound ALft, then its arguments; a leaf that reads a
// column of a referenced row lists the reference columns leading there.
void TCatalogueWriter::WriteFormulaNode(TRowWriter& AWriter, const TTableDesc& ATable, int AFldId,
                                        const TFormulaDesc& ANode, int ALft)
{
    QList<TTableSet::TStep> path;
    if (ANode.Path)
        path = FSet.Path(ATable, Name(ANode.Path));
    const int nodeId = NewId("FRMLTREE");
    AWriter.Insert(QStringLiteral("FRMLTREE"), {
        {QStringLiteral("FRMLTREE_ID"), nodeId},
        {QStringLiteral("FLD_ID"), AFldId},
        {QStringLiteral("FRMLTREE_LFT"), ALft},
        {QStringLiteral("FRMLTREE_RGT"), ALft + 2 * FormulaNodeCount(ANode) - 1},
        {QStringLiteral("FRMLFUNC_ID"), ANode.Func == ffNone ? Variant::Null() : FDB.FormulaFuncToCode(ANode.Func)},
        {QStringLiteral("FLD_ID_VALUE"), path.isEmpty() ? Variant::Null()
                                                        : Variant(FldId(*path.last().Table, *path.last().Column))},
        {QStringLiteral("FRMLTREE_VALUE"), Text(ANode.Const)},
        {QStringLiteral("FRMLTREE_HASPATH"), Flag(path.size() > 1)},
    });
    // One FRMLTRPT row for each reference step, every step except the last.
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        AWriter.Insert(QStringLiteral("FRMLTRPT"), {
            {QStringLiteral("FRMLTRPT_ID"), NewId("FRMLTRPT")},
            {QStringLiteral("FRMLTREE_ID"), nodeId},
            {QStringLiteral("FLD_ID"), FldId(*path[i].Table, *path[i].Column)},
        });
    // The first argument starts just inside this node. Each following argument starts after its
    // predecessor's whole subtree.
    int lft = ALft + 1;
    for (const TFormulaDesc& a : ANode.Args) {
        WriteFormulaNode(AWriter, ATable, AFldId, a, lft);
        lft += 2 * FormulaNodeCount(a);
    }
}

void TCatalogueWriter::WriteFormulas()
{
    TRowWriter w(FDB);
    for (const TTableDesc& t : FSet.Tables)
        for (const TColumnDesc& c : t.Columns)
            if (c.Formula)
                WriteFormulaNode(w, t, FldId(t, c), *c.Formula, 1);
}

void TCatalogueWriter::WriteTemplates()
{
    TRowWriter w(FDB);
    for (const TTableDesc& t : FSet.Tables)
        for (const char* f : t.TemplFlds) {
            // Each template field becomes one OBJVALUE row in TemplFlds order, with one OBJVALPT
            // row per reference step, as in formula leaves.
            const QList<TTableSet::TStep> path = FSet.Path(t, Name(f));
            const int valueId = NewId("OBJVALUE");
            w.Insert(QStringLiteral("OBJVALUE"), {
                {QStringLiteral("OBJVALUE_ID"), valueId},
                {QStringLiteral("OBJ_ID"), ObjId(t)},
                {QStringLiteral("FLD_ID"), FldId(*path.last().Table, *path.last().Column)},
                {QStringLiteral("OBJVALUE_HASPATH"), Flag(path.size() > 1)},
            });
            for (qsizetype i = 0; i + 1 < path.size(); ++i)
                w.Insert(QStringLiteral("OBJVALPT"), {
                    {QStringLiteral("OBJVALPT_ID"), NewId("OBJVALPT")},
                    {QStringLiteral("OBJVALUE_ID"), valueId},
                    {QStringLiteral("FLD_ID"), FldId(*path[i].Table, *path[i].Column)},
                });
        }
}

// Scans only the described tables, so a child table outside the set never adds a detail page. The
// result keeps description order.
QList<TTableSet::TStep> TCatalogueWriter::DetailLinks(const TTableDesc& ATable) const
{
    QList<TTableSet::TStep> links;
    for (const TTableDesc& t : FSet.Tables)
        for (const TColumnDesc& c : t.Columns)
            if (IsLink(c) && (c.Link.Flags & schema::lfDet) && Name(c.RefTable) == Name(ATable.Name))
                links.append({&t, &c});
    return links;
}

// A path step before the last is a reference whose node gathers the columns
// shown from the referenced row; the last step is a plain column.
void TCatalogueWriter::AddColumnPath(TColNode& ARoot, const QString& APath)
{
    // Raises if the path ends on a link: a grid column must end on a plain column.
    const QList<TTableSet::TStep> steps = FSet.Path(*ARoot.Table, APath);
    if (IsLink(*steps.last().Column))
        RaisePosFmt(QStringLiteral("CreateCatalogue: Колонка таблицы \"%s\" задана неверно: \"%s\"."),
                    {Name(ARoot.Table->Name), APath});
    TColNode* node = &ARoot;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const TColumnDesc* c = steps[i].Column;
        const bool last = i == steps.size() - 1;
        // Looks for an existing node only among the children of the current node, so "A.X" and
        // "A.Y" share one node A with children X and Y.
        auto same = std::find_if(node->Children.begin(), node->Children.end(),
                                 [&](const TColNode& n) { return n.Column == c; });
        // The last step always adds a new node, even if the same column already appears there.
        if (!last && same != node->Children.end()) {
            node = &*same;
        } else {
            // The new node is taken by address right after push_back, so an earlier sibling
            // address that the push may move is never used.
            node->Children.push_back({steps[i].Table, c, {}});
            node = &node->Children.back();
        }
    }
}

// Writes the node before its children, recursing through the whole tree under one TBL_ID.
void TCatalogueWriter::WriteColNode(TRowWriter& AWriter, int ATblId, const TColNode& ANode)
{
    AWriter.Insert(QStringLiteral("TBLTREE"), {
        {QStringLiteral("TBLTREE_ID"), NewId("TBLTREE")},
        {QStringLiteral("TBL_ID"), ATblId},
        {QStringLiteral("FLD_ID"), FldId(*ANode.Table, *ANode.Column)},
        {QStringLiteral("TBLTREE_LFT"), ANode.Lft},
        {QStringLiteral("TBLTREE_RGT"), ANode.Rgt},
    });
    for (const TColNode& c : ANode.Children)
        WriteColNode(AWriter, ATblId, c);
}

// The grid of an object (ALinkColumn null) or of the link whose child field is
// ALinkColumn; its root column is the key of AObj.
int TCatalogueWriter::WriteGrid(TRowWriter& AWriter, const TTableDesc& AObj, const TColumnDesc* ALinkColumn,
                                const char* ASId, const char* ACapt, bool ADefault, const QStringList& AColumns)
{
    // The key of AObj is always the root at bounds 1..n, which AddFldToDefaultLayouts later finds
    // through LFT = 1.
    TColNode root{&AObj, &KeyColumn(AObj), {}};
    for (const QString& path : AColumns)
        AddColumnPath(root, path);
    int counter = 0;
    NumberTree(root, counter);

    const int tblId = NewId("TBL");
    AWriter.Insert(QStringLiteral("TBL"), {
        {QStringLiteral("TBL_ID"), tblId},
        {QStringLiteral("OBJ_ID"), ALinkColumn ? Variant::Null() : Variant(ObjId(AObj))},
        {QStringLiteral("DEP_ID"), ALinkColumn ? Variant(DepId(AObj, *ALinkColumn)) : Variant::Null()},
        {QStringLiteral("TBL_SID"), Text(ASId)},
        {QStringLiteral("TBL_CAPT"), Text(ACapt)},
        {QStringLiteral("TBL_DEFAULT"), Flag(ADefault)},
        {QStringLiteral("TBL_DEV"), Flag(false)},
    });
    WriteColNode(AWriter, tblId, root);
    return tblId;
}

// Every real, non-meta column; a reference shows the referenced row's name. A
// link's grid leaves out the link's own field: every row there holds the master.
QStringList TCatalogueWriter::DefaultGridColumns(const TTableDesc& ATable, const TColumnDesc* AExcept) const
{
    QStringList columns;
    for (const TColumnDesc& c : ATable.Columns) {
        // The key, virtual columns, and columns marked meta or no-grid are left out, and so is
        // AExcept.
        if (&c == AExcept || c.Type == ftPK || IsVirt(c) || (c.Flags & (schema::cfMeta | schema::cfNoGrid)))
            continue;
        if (IsLink(c))
            columns << Name(c.Name) + QLatin1Char('.') + FSet.DisplayColumn(FSet.Table(Name(c.RefTable)));
        else
            columns << Name(c.Name);
    }
    return columns;
}

void TCatalogueWriter::WriteGrids()
{
    TRowWriter w(FDB);
    for (const TTableDesc& t : FSet.Tables) {
        const int id = WriteGrid(w, t, nullptr, "Default", "Основная", true, DefaultGridColumns(t, nullptr));
        // Only object grids are recorded, under "TABLE.Default", for WriteFilters to find.
        FTblIds.insert(Key(Name(t.Name), QStringLiteral("Default")), id);
    }
    // a detail page shows the child rows through a grid of its link
    for (const TTableDesc& t : FSet.Tables)
        for (const TColumnDesc& c : t.Columns)
            if (IsLink(c) && (c.Link.Flags & schema::lfDet))
                WriteGrid(w, t, &c, "Default", "Основная", true, DefaultGridColumns(t, &c));
}

void TCatalogueWriter::WriteNamedGrids()
{
    TRowWriter w(FDB);
    for (const TGridDef& g : NamedGrids()) {
        const TTableDesc& t = FSet.Table(Name(g.Table));
        // A named grid either belongs to its object or to the link whose child field is
        // LinkColumn. That column must form a real link.
        const TColumnDesc* link = g.LinkColumn ? &ColumnDesc(t, Name(g.LinkColumn)) : nullptr;
        if (link && !IsLink(*link))
            RaisePosFmt(QStringLiteral("CreateCatalogue: Колонка \"%s\" таблицы \"%s\" не образует связь."),
                        {Name(g.LinkColumn), Name(g.Table)});
        // Named grids are never defaults. Only those of an object are recorded for filters.
        const int id = WriteGrid(w, t, link, g.SId, g.Capt, false, g.Columns);
        if (!link)
            FTblIds.insert(Key(Name(g.Table), Name(g.SId)), id);
    }
}

int NodeCount(const TFilterNodeDef& ANode)
{
    int n = 1;
    for (const TFilterNodeDef& c : ANode.Children)
        n += NodeCount(c);
    return n;
}

// Writes the node with its left bound ALft and then its subtree; nested-set
// bounds follow from the subtree sizes.
void TCatalogueWriter::WriteFilterNode(TRowWriter& AWriter, int AFltrId, const TTableDesc& ATable,
                                       const TFilterNodeDef& ANode, int ALft)
{
    AWriter.Insert(QStringLiteral("FLTRTREE"), {
        {QStringLiteral("FLTRTREE_ID"), NewId("FLTRTREE")},
        {QStringLiteral("FLTR_ID"), AFltrId},
        {QStringLiteral("FLTRTRTP_ID"), FDB.FilterTreeTypeToCode(ANode.Type)},
        {QStringLiteral("FLTRTREE_LFT"), ALft},
        {QStringLiteral("FLTRTREE_RGT"), ALft + 2 * NodeCount(ANode) - 1},
        {QStringLiteral("FLTRTREE_SID"), Text(ANode.SId)},
        {QStringLiteral("FLTRTREE_NOT"), Flag(false)},
        {QStringLiteral("FLTRTREE_VALUE"), Variant::Null()},
        {QStringLiteral("FLD_ID"), ANode.Column ? Variant(FldId(ATable, ColumnDesc(ATable, Name(ANode.Column))))
                                                : Variant::Null()},
        {QStringLiteral("DEP_ID"), Variant::Null()},
        {QStringLiteral("FLTRTREE_HASPATH"), Flag(false)},
    });
    int lft = ALft + 1;
    for (const TFilterNodeDef& c : ANode.Children) {
        WriteFilterNode(AWriter, AFltrId, ATable, c, lft);
        lft += 2 * NodeCount(c);
    }
}

void TCatalogueWriter::WriteFilters()
{
    TRowWriter w(FDB);
    // Needs FTblIds filled by WriteNamedGrids, so this always runs after it on the same writer.
    for (const TFilterDef& f : NamedFilters()) {
        const TTableDesc& t = FSet.Table(Name(f.Table));
        const QString grid = Key(Name(f.Table), Name(f.GridSId));
        if (!FTblIds.contains(grid))
            RaisePosFmt(QStringLiteral("CreateCatalogue: Для фильтра \"%s\" не найдена таблица \"%s\"."),
                        {Name(f.SId), grid});
        const int fltrId = NewId("FLTR");
        // bound to its grid only: an object's filter would restrict every grid of the object
        w.Insert(QStringLiteral("FLTR"), {
            {QStringLiteral("FLTR_ID"), fltrId},
            {QStringLiteral("TBL_ID"), FTblIds.value(grid)},
            {QStringLiteral("DEP_ID"), Variant::Null()},
            {QStringLiteral("OBJ_ID"), Variant::Null()},
            {QStringLiteral("FLTR_SID"), Text(f.SId)},
            {QStringLiteral("FLTR_CAPT"), Text(f.Capt)},
            {QStringLiteral("FLTR_ALWAYS"), Flag(true)},
            {QStringLiteral("FLTR_DEV"), Flag(false)},
        });
        WriteFilterNode(w, fltrId, t, f.Root, 1);
    }
}

// Labels in one column on the left, controls aligned right of the longest
// label, one row each.
void TCatalogueWriter::WriteCard(TRowWriter& AWriter, const TTableDesc* AObj, const char* ASId,
                                 const QString& ACapt, bool ADefault, const QList<TCtrlDef>& ACtrls)
{
    // Check boxes have no label, so they do not widen the label column.
    int labelWidth = 0;
    for (const TCtrlDef& c : ACtrls)
        if (c.Type != ctCheckBx)
            labelWidth = std::max(labelWidth, CaptWidth(c.Capt));
    // With a longest label of 12 characters, 8 + 96 + 8 = 112 is already a multiple of 8, and the
    // maximum with 96 gives a control column at 112.
    const int ctrlLeft = std::max(MinCtrlLeft, RoundUp8(CardMargin + labelWidth + CardMargin));
    int right = 0;
    for (const TCtrlDef& c : ACtrls)
        right = std::max(right, ctrlLeft + c.Width);
    // Only a card of an object that has detail links gets detail pages.
    const bool details = AObj && !DetailLinks(*AObj).isEmpty();
    // detail pages are grids of several columns
    const int width = std::max(details ? MinDetailWidth : MinCardWidth, RoundUp8(right + CardMargin));
    // One row per control plus a margin above and below: 3 controls give 16 + 66 = 82, and an
    // empty card still gets one row, 38.
    const int heightAtr = 2 * CardMargin + RowStep * std::max(1, int(ACtrls.size()));
    // A table's DetHeight overrides the default only when it is positive.
    const int heightDet = !details ? 0 : AObj->DetHeight > 0 ? AObj->DetHeight : DetailHeight;

    const int cardId = NewId("CARD");
    AWriter.Insert(QStringLiteral("CARD"), {
        {QStringLiteral("CARD_ID"), cardId},
        {QStringLiteral("OBJ_ID"), AObj ? Variant(ObjId(*AObj)) : Variant::Null()},
        {QStringLiteral("CARD_SID"), Text(ASId)},
        {QStringLiteral("CARD_CAPT"), ACapt},
        {QStringLiteral("CARD_DEFAULT"), Flag(ADefault)},
        {QStringLiteral("CARD_DEV"), Flag(false)},
        {QStringLiteral("CARD_WIDTH"), width},
        {QStringLiteral("CARD_HEIGHTATR"), heightAtr},
        {QStringLiteral("CARD_HEIGHTDET"), heightDet},
    });

    const Variant null = Variant::Null();
    // The root spans every control: with 2 controls it is 1..6, and the controls are 2..3 and
    // 4..5.
    AWriter.Insert(QStringLiteral("CTRLTREE"), {
        {QStringLiteral("CTRLTREE_ID"), NewId("CTRLTREE")},
        {QStringLiteral("CARD_ID"), cardId},
        {QStringLiteral("CTRLTRTP_ID"), FDB.CtrlTreeTypeToCode(ctRoot)},
        {QStringLiteral("FLD_ID"), null},
        {QStringLiteral("CTRLTREE_SID"), null},
        {QStringLiteral("CTRLTREE_CAPT"), null},
        {QStringLiteral("CTRLTREE_LFT"), 1},
        {QStringLiteral("CTRLTREE_RGT"), 2 * int(ACtrls.size()) + 2},
        {QStringLiteral("CTRLTREE_CLEFT"), null},
        {QStringLiteral("CTRLTREE_CTOP"), null},
        {QStringLiteral("CTRLTREE_CWIDTH"), null},
        {QStringLiteral("CTRLTREE_CHEIGHT"), null},
        {QStringLiteral("CTRLTREE_LLEFT"), null},
        {QStringLiteral("CTRLTREE_LTOP"), null},
        {QStringLiteral("CTRLTREE_LWIDTH"), null},
        {QStringLiteral("CTRLTREE_LHEIGHT"), null},
        {QStringLiteral("CTRLTREE_ROADD"), Flag(false)},
        {QStringLiteral("CTRLTREE_ROEDT"), Flag(false)},
    });
    for (int i = 0; i < ACtrls.size(); ++i) {
        const TCtrlDef& c = ACtrls[i];
        // Row i starts i row steps below the top margin.
        const int top = CardMargin + RowStep * i;
        // a check box carries its text itself
        const bool label = c.Type != ctCheckBx;
        AWriter.Insert(QStringLiteral("CTRLTREE"), {
            {QStringLiteral("CTRLTREE_ID"), NewId("CTRLTREE")},
            {QStringLiteral("CARD_ID"), cardId},
            {QStringLiteral("CTRLTRTP_ID"), FDB.CtrlTreeTypeToCode(c.Type)},
            {QStringLiteral("FLD_ID"), c.Column ? Variant(FldId(*AObj, *c.Column)) : null},
            {QStringLiteral("CTRLTREE_SID"), Text(c.SId)},
            {QStringLiteral("CTRLTREE_CAPT"), c.Capt},
            {QStringLiteral("CTRLTREE_LFT"), 2 * i + 2},
            {QStringLiteral("CTRLTREE_RGT"), 2 * i + 3},
            {QStringLiteral("CTRLTREE_CLEFT"), ctrlLeft},
            {QStringLiteral("CTRLTREE_CTOP"), top},
            {QStringLiteral("CTRLTREE_CWIDTH"), c.Width},
            {QStringLiteral("CTRLTREE_CHEIGHT"), CtrlHeight},
            {QStringLiteral("CTRLTREE_LLEFT"), label ? Variant(CardMargin) : null},
            {QStringLiteral("CTRLTREE_LTOP"), label ? Variant(top + LabelShift) : null},
            {QStringLiteral("CTRLTREE_LWIDTH"), label ? Variant(ctrlLeft - 2 * CardMargin) : null},
            {QStringLiteral("CTRLTREE_LHEIGHT"), label ? Variant(LabelHeight) : null},
            {QStringLiteral("CTRLTREE_ROADD"), Flag(c.RoAdd)},
            {QStringLiteral("CTRLTREE_ROEDT"), Flag(c.RoEdt)},
        });
    }
}


void TCatalogueWriter::WriteCards()
{
    TRowWriter w(FDB);
    // Virtual fields are what the field and link cards edit (referenced
    // object, delete rule, formula, child field), so they get controls too.
    for (const TTableDesc& t : FSet.Tables) {
        QList<TCtrlDef> ctrls;
        // The key never gets a control. A virtual column does even when marked meta; other meta
        // columns do not.
        for (const TColumnDesc& c : t.Columns)
            if (c.Type != ftPK && (IsVirt(c) || !(c.Flags & schema::cfMeta)))
                ctrls << FieldCtrl(c);
        WriteCard(w, &t, "Default", QString::fromUtf8(t.Capt), true, ctrls);
    }
}

void TCatalogueWriter::WriteNamedCards()
{
    TRowWriter w(FDB);
    for (const TCardDef& d : NamedCards()) {
        const TTableDesc& t = FSet.Table(Name(d.Table));
        QList<TCtrlDef> ctrls;
        for (const QString& column : d.Columns)
            ctrls << FieldCtrl(ColumnDesc(t, column));
        // Named cards are never defaults and take their columns in the listed order.
        WriteCard(w, &t, d.SId, QString::fromUtf8(d.Capt), false, ctrls);
    }
    // the one-line text prompt: a card of no object with one free edit
    WriteCard(w, nullptr, "EditStr", QStringLiteral("Ввод строки"), false,
              {{nullptr, ctEditStr, QStringLiteral("Наименование"), "Name", 240, false, false}});
}

// A detail page for each link marked so, in the order the links are described.
void TCatalogueWriter::WriteDetBooks()
{
    TRowWriter w(FDB);
    for (const TTableDesc& parent : FSet.Tables) {
        const QList<TTableSet::TStep> links = DetailLinks(parent);
        if (links.isEmpty())
            continue;
        // One default book per parent object, holding a DETDEP row for each of its detail links.
        const int bookId = NewId("DETBOOK");
        w.Insert(QStringLiteral("DETBOOK"), {
            {QStringLiteral("DETBOOK_ID"), bookId},
            {QStringLiteral("OBJ_ID"), ObjId(parent)},
            {QStringLiteral("DETBOOK_SID"), Text("Default")},
            {QStringLiteral("DETBOOK_CAPT"), Text("Основная")},
            {QStringLiteral("DETBOOK_DEFAULT"), Flag(true)},
            {QStringLiteral("DETBOOK_DEV"), Flag(false)},
        });
        for (const TTableSet::TStep& l : links)
            w.Insert(QStringLiteral("DETDEP"), {
                {QStringLiteral("DETDEP_ID"), NewId("DETDEP")},
                {QStringLiteral("DETBOOK_ID"), bookId},
                {QStringLiteral("DEP_ID"), DepId(*l.Table, *l.Column)},
            });
    }
}

// The rows every described table gets: objects, fields, links, formulas,
// templates, default grids, cards and detail books.
void WriteDescriptions(TDB& ADB, TCatalogueWriter& AWriter)
{
    // Each phase refers only to keys drawn by the phases before it. Links need the OBJ and FLD
    // keys, grids of links need the DEP keys, and detail books need the links.
    ADB.InTransaction([&] { AWriter.WriteObjects(); });
    ADB.InTransaction([&] {
        AWriter.WriteLinks();
        AWriter.WriteFormulas();
    });
    ADB.InTransaction([&] { AWriter.WriteTemplates(); });
    ADB.InTransaction([&] { AWriter.WriteGrids(); });
    ADB.InTransaction([&] { AWriter.WriteCards(); });
    ADB.InTransaction([&] { AWriter.WriteDetBooks(); });
}

} // namespace

TCtrlType CtrlTypeOf(TFldType AType)
{
    // The key maps to an integer edit like ftInt. ftNone falls through to the error.
    switch (AType) {
    case ftPK:
    case ftInt:      return ctEditInt;
    case ftString:   return ctEditStr;
    case ftFK:       return ctEditObj;
    case ftBoolean:  return ctCheckBx;
    case ftNum182:   return ctEditNum182;
    case ftNum183:   return ctEditNum183;
    case ftNum184:   return ctEditNum184;
    case ftDate:     return ctDateEdit;
    case ftFormula:  return ctFormula;
    case ftObjTempl: return ctObjTempl;
    case ftNone:     break;
    }
    RaisePos(QStringLiteral("CtrlTypeOf: Для поля без типа контрол не определён."));
}

// Builds the catalogue of a new database from the system tables. Only here are the named grids,
// filters and cards written, since these all belong to system objects.
void CreateCatalogue(TDB& ADB)
{
    const TTableSet set(schema::SystemTables());
    CheckDescription(set);
    TCatalogueWriter w(ADB, set);
    WriteDescriptions(ADB, w);
    ADB.InTransaction([&] {
        w.WriteNamedGrids();
        w.WriteFilters();
    });
    ADB.InTransaction([&] { w.WriteNamedCards(); });
}

// ReadDescribed runs first, so references from the added tables to system tables resolve to the
// rows already stored.
void DescribeTables(TDB& ADB, const QList<schema::TTableDesc>& ATables)
{
    const TTableSet set(ATables);
    CheckDescription(set);
    TCatalogueWriter w(ADB, set);
    w.ReadDescribed();
    WriteDescriptions(ADB, w);
}

// ---------------------------------------------------------------- what the configurator adds

namespace {

// Flattens every column of every row into one list. Callers read it in groups of their query's
// column count: 3 for grids, 7 for cards, 2 for the read-only flags. The query must have an :ID
// parameter.
QList<int> Ints(TDB& ADB, const QString& ASelect, int AParam)
{
    auto q = ADB.CreateIBSQLC();
    q->SetSQL(ASelect);
    q->ParamByName(QStringLiteral("ID")).SetAsInteger(AParam);
    TCursorGuard guard(q.get());
    QList<int> r;
    for (q->ExecQuery(); !q->Eof(); q->Next())
        for (int i = 0; i < q->FieldCount(); ++i)
            r.append(q->Fields(i).AsInteger());
    return r;
}

// The check is repeated before each statement, not once per call of the public function.
void Exec(TDB& ADB, const QString& AText, const TValues& AParams)
{
    // catalogue rows are changed by an administrator only
    CheckMayAdminister(ADB);
    ExecStatement(ADB, {AText}, AParams);
}

} // namespace

// The smallest layout for an object the configurator has just made. It gets a default grid holding
// only the key column (bounds 1..2), and a default card with an empty root control and one row of
// height. The creator gets an access record with full access to own and others' rows, adding and
// tree rights.
void DescribeNewObject(TDB& ADB, int AObjId, int AKeyFldId, const QString& ACapt, int ACreatorId)
{
    TRowWriter w(ADB);
    const int tblId = ADB.GetGenId(QStringLiteral("TBL_ID"));
    w.Insert(QStringLiteral("TBL"), {
        {QStringLiteral("TBL_ID"), tblId},
        {QStringLiteral("OBJ_ID"), AObjId},
        {QStringLiteral("TBL_SID"), Text("Default")},
        {QStringLiteral("TBL_CAPT"), Text("Основная")},
        {QStringLiteral("TBL_DEFAULT"), Flag(true)},
        {QStringLiteral("TBL_DEV"), Flag(false)},
    });
    w.Insert(QStringLiteral("TBLTREE"), {
        {QStringLiteral("TBLTREE_ID"), ADB.GetGenId(QStringLiteral("TBLTREE_ID"))},
        {QStringLiteral("TBL_ID"), tblId},
        {QStringLiteral("FLD_ID"), AKeyFldId},
        {QStringLiteral("TBLTREE_LFT"), 1},
        {QStringLiteral("TBLTREE_RGT"), 2},
    });
    const int cardId = ADB.GetGenId(QStringLiteral("CARD_ID"));
    w.Insert(QStringLiteral("CARD"), {
        {QStringLiteral("CARD_ID"), cardId},
        {QStringLiteral("OBJ_ID"), AObjId},
        {QStringLiteral("CARD_SID"), Text("Default")},
        {QStringLiteral("CARD_CAPT"), ACapt},
        {QStringLiteral("CARD_DEFAULT"), Flag(true)},
        {QStringLiteral("CARD_DEV"), Flag(false)},
        {QStringLiteral("CARD_WIDTH"), MinCardWidth},
        {QStringLiteral("CARD_HEIGHTATR"), 2 * CardMargin + RowStep},
        {QStringLiteral("CARD_HEIGHTDET"), 0},
    });
    w.Insert(QStringLiteral("CTRLTREE"), {
        {QStringLiteral("CTRLTREE_ID"), ADB.GetGenId(QStringLiteral("CTRLTREE_ID"))},
        {QStringLiteral("CARD_ID"), cardId},
        {QStringLiteral("CTRLTRTP_ID"), ADB.CtrlTreeTypeToCode(ctRoot)},
        {QStringLiteral("CTRLTREE_LFT"), 1},
        {QStringLiteral("CTRLTREE_RGT"), 2},
        {QStringLiteral("CTRLTREE_ROADD"), Flag(false)},
        {QStringLiteral("CTRLTREE_ROEDT"), Flag(false)},
    });
    w.Insert(QStringLiteral("UOA"), {
        {QStringLiteral("UOA_ID"), ADB.GetGenId(QStringLiteral("UOA_ID"))},
        {QStringLiteral("USR_ID"), ACreatorId},
        {QStringLiteral("OBJ_ID"), AObjId},
        {QStringLiteral("NOOWNACC_ID"), ADB.AccToCode(aFull)},
        {QStringLiteral("OWNACC_ID"), ADB.AccToCode(aFull)},
        {QStringLiteral("UOA_ADD"), Flag(true)},
        {QStringLiteral("UOA_TREE"), Flag(true)},
    });
}

// Removes the rows DescribeNewObject wrote for the object. Tree rows go before their grids and
// cards, since they are found through them.
void DeleteNewObjectRows(TDB& ADB, int AObjId)
{
    const TValues id{{QStringLiteral("ID"), AObjId}};
    Exec(ADB, QStringLiteral("delete from TBLTREE where TBL_ID in (select TBL_ID from TBL where OBJ_ID = :ID)"), id);
    Exec(ADB, QStringLiteral("delete from TBL where OBJ_ID = :ID"), id);
    Exec(ADB, QStringLiteral("delete from CTRLTREE where CARD_ID in (select CARD_ID from CARD where OBJ_ID = :ID)"), id);
    Exec(ADB, QStringLiteral("delete from CARD where OBJ_ID = :ID"), id);
    Exec(ADB, QStringLiteral("delete from UOA where OBJ_ID = :ID"), id);
}

void AddFldToDefaultLayouts(TDB& ADB, const TNewFldDesc& AFld)
{
    // The key and untyped fields are never added to layouts.
    if (AFld.Type == ftPK || AFld.Type == ftNone)
        return;
    TRowWriter w(ADB);
    // a last column of every default grid of the object; a virtual field has no column to read
    const QList<int> grids =
        AFld.Virt ? QList<int>()
                  : Ints(ADB, QStringLiteral("select T.TBL_ID, R.TBLTREE_ID, R.TBLTREE_RGT from TBL T"
                                             " join TBLTREE R on R.TBL_ID = T.TBL_ID and R.TBLTREE_LFT = 1"
                                             " where T.OBJ_ID = :ID and T.TBL_DEFAULT = 1"),
                         AFld.ObjId);
    // The new column goes last under the root, taking the root's old right bound r as its left. A
    // root of 1..6 gives a column of 6..7 and a root of 1..8. With a display column: 6..9, a
    // display of 7..8 and a root of 1..10.
    for (qsizetype i = 0; i + 2 < grids.size(); i += 3) {
        const int tblId = grids[i], root = grids[i + 1], r = grids[i + 2];
        // Only a reference with a known display field gets a child node naming the referenced row.
        const bool shown = AFld.Type == ftFK && AFld.DisplayFldId > 0;
        w.Insert(QStringLiteral("TBLTREE"), {
            {QStringLiteral("TBLTREE_ID"), ADB.GetGenId(QStringLiteral("TBLTREE_ID"))},
            {QStringLiteral("TBL_ID"), tblId},
            {QStringLiteral("FLD_ID"), AFld.FldId},
            {QStringLiteral("TBLTREE_LFT"), r},
            {QStringLiteral("TBLTREE_RGT"), shown ? r + 3 : r + 1},
        });
        if (shown)
            w.Insert(QStringLiteral("TBLTREE"), {
                {QStringLiteral("TBLTREE_ID"), ADB.GetGenId(QStringLiteral("TBLTREE_ID"))},
                {QStringLiteral("TBL_ID"), tblId},
                {QStringLiteral("FLD_ID"), AFld.DisplayFldId},
                {QStringLiteral("TBLTREE_LFT"), r + 1},
                {QStringLiteral("TBLTREE_RGT"), r + 2},
            });
        Exec(ADB, QStringLiteral("update TBLTREE set TBLTREE_RGT = :RGT where TBLTREE_ID = :ID"),
             {{QStringLiteral("RGT"), shown ? r + 4 : r + 2}, {QStringLiteral("ID"), root}});
    }

    // a control under the others on every default card, in their column
    const QList<int> cards = Ints(ADB, QStringLiteral("select C.CARD_ID, R.CTRLTREE_ID, R.CTRLTREE_RGT, C.CARD_WIDTH,"
                                                      " C.CARD_HEIGHTATR,"
                                                      " (select coalesce(max(X.CTRLTREE_CTOP), -1) from CTRLTREE X"
                                                      "  where X.CARD_ID = C.CARD_ID and X.CTRLTREE_LFT > 1),"
                                                      " (select coalesce(min(X.CTRLTREE_CLEFT), 0) from CTRLTREE X"
                                                      "  where X.CARD_ID = C.CARD_ID and X.CTRLTREE_LLEFT is not null)"
                                                      " from CARD C"
                                                      " join CTRLTREE R on R.CARD_ID = C.CARD_ID and R.CTRLTREE_LFT = 1"
                                                      " where C.OBJ_ID = :ID and C.CARD_DEFAULT = 1"),
                                  AFld.ObjId);
    const TCtrlType type = CtrlTypeOf(AFld.Type);
    const bool label = type != ctCheckBx;
    const int width = CtrlWidth(AFld.Type, AFld.Size, AFld.Capt);
    // the field's own defaults for new controls: a sum kept by triggers is not typed over
    const QList<int> ro = Ints(ADB, QStringLiteral("select coalesce(FLD_ROADDACC, 0), coalesce(FLD_ROEDTACC, 0)"
                                                   " from FLD where FLD_ID = :ID"),
                               AFld.FldId);
    // A missing FLD row leaves the list empty, and both flags fall back to false.
    const bool roAdd = ro.size() == 2 && ro[0] != 0;
    const bool roEdt = ro.size() == 2 && ro[1] != 0;
    for (qsizetype i = 0; i + 6 < cards.size(); i += 7) {
        const int cardId = cards[i], root = cards[i + 1], r = cards[i + 2];
        // Placed one row below the lowest existing control: a last top of 52 gives 74. An empty
        // card starts at the margin.
        const int top = cards[i + 5] < 0 ? CardMargin : cards[i + 5] + RowStep;
        // Joins the card's existing control column when it has labelled controls. Otherwise the
        // column is computed from this field's caption alone, as WriteCard would.
        const int ctrlLeft = cards[i + 6] > 0 ? cards[i + 6]
                                              : std::max(MinCtrlLeft, RoundUp8(CardMargin + CaptWidth(AFld.Capt) + CardMargin));
        const Variant null = Variant::Null();
        w.Insert(QStringLiteral("CTRLTREE"), {
            {QStringLiteral("CTRLTREE_ID"), ADB.GetGenId(QStringLiteral("CTRLTREE_ID"))},
            {QStringLiteral("CARD_ID"), cardId},
            {QStringLiteral("CTRLTRTP_ID"), ADB.CtrlTreeTypeToCode(type)},
            {QStringLiteral("FLD_ID"), AFld.FldId},
            {QStringLiteral("CTRLTREE_CAPT"), AFld.Capt},
            {QStringLiteral("CTRLTREE_LFT"), r},
            {QStringLiteral("CTRLTREE_RGT"), r + 1},
            {QStringLiteral("CTRLTREE_CLEFT"), ctrlLeft},
            {QStringLiteral("CTRLTREE_CTOP"), top},
            {QStringLiteral("CTRLTREE_CWIDTH"), width},
            {QStringLiteral("CTRLTREE_CHEIGHT"), CtrlHeight},
            {QStringLiteral("CTRLTREE_LLEFT"), label ? Variant(CardMargin) : null},
            {QStringLiteral("CTRLTREE_LTOP"), label ? Variant(top + LabelShift) : null},
            {QStringLiteral("CTRLTREE_LWIDTH"), label ? Variant(ctrlLeft - 2 * CardMargin) : null},
            {QStringLiteral("CTRLTREE_LHEIGHT"), label ? Variant(LabelHeight) : null},
            {QStringLiteral("CTRLTREE_ROADD"), Flag(roAdd)},
            {QStringLiteral("CTRLTREE_ROEDT"), Flag(roEdt)},
        });
        // The root grows by the one new control, which took bounds r..r+1.
        Exec(ADB, QStringLiteral("update CTRLTREE set CTRLTREE_RGT = :RGT where CTRLTREE_ID = :ID"),
             {{QStringLiteral("RGT"), r + 2}, {QStringLiteral("ID"), root}});
        // Width and height only grow, to fit the new control's right edge and its row plus a
        // margin.
        Exec(ADB, QStringLiteral("update CARD set CARD_WIDTH = :W, CARD_HEIGHTATR = :H where CARD_ID = :ID"),
             {{QStringLiteral("W"), std::max(cards[i + 3], RoundUp8(ctrlLeft + width + CardMargin))},
              {QStringLiteral("H"), std::max(cards[i + 4], top + RowStep + CardMargin)},
              {QStringLiteral("ID"), cardId}});
    }
}
