/*
 * Loads the rows of a CSV table into new records of one object, all of them or none. The
 * constructor picks the fields a person could type on a new card and, for an object with groups,
 * puts rows into the root group. Loading a table maps its header columns to those fields, and
 * SetParent or SetGroupByName can choose another group. Run checks the mapping and converts every
 * cell first, collecting each wrong cell, then posts the good rows inside one transaction. If any
 * cell or record failed, it throws EImportRefused with all the errors from inside that
 * transaction. References are resolved through per-field lookups of the rows the user may see,
 * which are rebuilt on each Run.
 */
#include "exchange/import.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/dberror.h"
#include "core/stopsignals.h"
#include "query/sql.h"
#include "record/atr.h"
#include "record/recacc.h"
#include "tree/tree.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// How many wrong rows the message itself lists; the report window lists them all.
constexpr int ListedErrors = 10;

// Normalises a text before names are compared: whitespace runs collapse to one space, the ends are
// trimmed and the case is folded, so "  ООО  Ромашка" and "ооо ромашка" give the same key.
QString Key(const QString& AText)
{
    return AText.simplified().toCaseFolded();
}

// The field that names a row of AObj besides its value template: the one the
// catalogue marks as the name, else the template's own first text field, else
// its first required text field.
TFld* NameFld(TObj* AObj)
{
    // First choice: a text field whose identifier is exactly Name.
    for (TFld* f : AObj->FldList)
        if (f->SId() == QLatin1String("Name") && f->FldType() == ftString)
            return f;
    if (!AObj->TemplFldList.IsEmpty()) {
        TObjValue* v = AObj->TemplFldList[0];
        // The template's first value counts only when it is a text field of AObj itself, read
        // without a path through other objects.
        if (v->Fld() && v->Path.IsEmpty() && v->Fld()->Obj() == AObj && v->Fld()->FldType() == ftString)
            return v->Fld();
    }
    // Last resort: the first stored, required text field, in field list order.
    for (TFld* f : AObj->FldList)
        if (f->FldType() == ftString && f->NotNull() && !f->Virt())
            return f;
    return nullptr;
}

// Counts distinct rows, not errors, because one row can have several wrong cells; errors on rows
// 3, 3 and 7 give 2.
int RowCount(const std::vector<TImportError>& AErrors)
{
    QSet<int> rows;
    for (const TImportError& e : AErrors)
        rows.insert(e.Row);
    return int(rows.size());
}

// Compared with the template's field count before template texts are built, so each %s has a
// column to fill it.
int CountPlaceholders(const QString& ATempl)
{
    return int(ATempl.count(QLatin1String("%s")));
}

// The select column of AFld read through AJoin, or -1; the join matters because the same field can
// be read through several joins.
int ColumnOf(const TSQL& ASQL, TFld* AFld, const TJoin* AJoin)
{
    for (int i = 0; i < ASQL.SQLFldList.Count(); ++i)
        if (ASQL.SQLFldList[i]->Fld == AFld && ASQL.SQLFldList[i]->Join == AJoin)
            return i;
    return -1;
}

// Returns false and leaves AValue as it was for any text not in either list; the comparison
// ignores case and surrounding spaces.
bool ParseBool(const QString& AText, bool& AValue)
{
    static const QStringList yes{QStringLiteral("да"), QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("истина")};
    static const QStringList no{QStringLiteral("нет"), QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("ложь")};
    const QString t = AText.trimmed().toLower();
    if (yes.contains(t))
        AValue = true;
    else if (no.contains(t))
        AValue = false;
    else
        return false;
    return true;
}

// A date as Russian users write it (dd.mm.yyyy) or as files exchange it
// (yyyy-mm-dd); a time after it is ignored.
QDate ParseDate(const QString& AText)
{
    // Keeps only the part before the first space or T, so a date followed by a time parses as the
    // date alone.
    const QString t = AText.trimmed().section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
    // The formats are tried in this order, so four-digit years are read before the two-digit form.
    for (const QString& f : {QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-M-d"), QStringLiteral("d.M.yy")}) {
        QDate d = QDate::fromString(t, f);
        if (d.isValid()) {
            // Qt reads a two-digit year into the 1900s; years before 1950 are moved a century on,
            // so 30 becomes 2030 while 75 stays 1975.
            if (f == QLatin1String("d.M.yy") && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return QDate();
}

} // namespace

// A negative AMax lists every error. Otherwise at most AMax errors are listed and an ellipsis line
// marks the rest. An error without a field is reported for the whole row.
QString ImportErrorsText(const std::vector<TImportError>& AErrors, int AMax)
{
    QStringList lines;
    for (size_t i = 0; i < AErrors.size() && (AMax < 0 || i < size_t(AMax)); ++i) {
        const TImportError& e = AErrors[i];
        lines.append(e.Fld.isEmpty() ? Format(QStringLiteral("Строка %d: %s"), {e.Row, e.Reason})
                                     : Format(QStringLiteral("Строка %d, поле \"%s\": %s"), {e.Row, e.Fld, e.Reason}));
    }
    if (AMax >= 0 && AErrors.size() > size_t(AMax))
        lines.append(QStringLiteral("…"));
    return lines.join(QStringLiteral("\r\n"));
}

// The message counts distinct wrong rows and lists the first ListedErrors errors; Errors keeps
// them all for the report window.
EImportRefused::EImportRefused(std::vector<TImportError> AErrors)
    : ExceptionPos(Format(QStringLiteral("Файл не загружен, ничего не записано: строк с ошибками — %d."),
                          {RowCount(AErrors)}) + QStringLiteral("\r\n") + ImportErrorsText(AErrors, ListedErrors)),
      Errors(std::move(AErrors))
{
}

// The rows of a referenced object the user may see, by the texts that name them.
struct TImport::TRef {
    // Key of a name or template text, mapped to the ids of the rows it names; more than one id
    // means the text is ambiguous.
    QHash<QString, QList<int>> Ids;
};

// Refuses catalogue and tree objects, objects CheckAdminObj rejects, and users without the right
// to add rows, before any field is collected.
TImport::TImport(TObj* AObj) : FObj(AObj)
{
    if (AObj->Meta() || AObj->Tree())
        RaisePosFmt(QStringLiteral("Записи объекта \"%s\" из файла не загружаются."), {AObj->Capt()});
    CheckAdminObj(AObj);
    if (!AObj->CurrentAcc()->AddNew())
        RaisePosFmt(QStringLiteral("У вас нет доступа добавлять записи объекта \"%s\"."), {AObj->Capt()});
    // The group link is excluded from the mapped fields because the group comes from SetParent,
    // not from a column.
    TFld* treeFld = AObj->HasTree() ? AObj->GetObjTreeLink()->ChildFld() : nullptr;
    for (TFld* f : AObj->FldList) {
        // Only these types have a conversion in CellValue; fields of any other type are never
        // offered for mapping.
        switch (f->FldType()) {
        case ftString:
        case ftFK:
        case ftInt:
        case ftBoolean:
        case ftNum182:
        case ftNum183:
        case ftNum184:
        case ftDate:
            break;
        default:
            continue;
        }
        // what a new card lets a person type: not the key, the group, sums kept by
        // triggers, read-only fields or the password digest
        if (f->Virt() || f->Meta() || f->AgrObjLink() || f->RoAddAcc() || f->Secret() || f == treeFld)
            continue;
        // A reference without a target object has no rows to look names up in.
        if (f->FldType() == ftFK && !f->FKObj())
            continue;
        FFlds.push_back(f);
    }
    if (AObj->HasTree()) {
        TTree tree;
        tree.Load(AObj->GetObjTreeLink()->ParentObj());
        if (tree.RootTreeItem)
            SetParent(AObj->GetObjTreeLink(), Variant(tree.RootTreeItem->Id()));
    }
}

TImport::~TImport()
{
    // FRefs owns its TRef objects through raw pointers, so they are deleted here and in Run.
    qDeleteAll(FRefs);
}

void TImport::LoadFile(const QString& AFileName)
{
    // Reading a new file replaces the table and redoes the automatic mapping.
    SetTable(ReadCsvFile(AFileName));
}

void TImport::SetTable(TCsvTable ATable)
{
    FTable = std::move(ATable);
    AutoMap();
}

void TImport::AutoMap()
{
    // Mapping holds one entry per header column, with null meaning the column is not loaded. The
    // three passes go from strongest match to weakest. A column matched in an earlier pass is not
    // matched again, and each field is taken by at most one column.
    Mapping.assign(FTable.Header.size(), nullptr);
    const auto match = [&](const std::function<bool(const QString&, TFld*)>& ASame) {
        for (qsizetype c = 0; c < FTable.Header.size(); ++c) {
            if (Mapping[c])
                continue;
            for (TFld* f : FFlds)
                if (ASame(FTable.Header[c].trimmed(), f) && std::find(Mapping.begin(), Mapping.end(), f) == Mapping.end()) {
                    Mapping[c] = f;
                    break;
                }
        }
    };
    match([](const QString& AHead, TFld* AFld) { return AHead.compare(AFld->Capt().trimmed(), Qt::CaseInsensitive) == 0; });
    match([](const QString& AHead, TFld* AFld) { return AHead.compare(AFld->Field(), Qt::CaseInsensitive) == 0; });
    // a grid's column of a referenced row's name, as an export heads it: "Клиент>Наименование"
    match([](const QString& AHead, TFld* AFld) {
        const QStringList path = AHead.split(u'>');
        if (path.size() != 2 || AFld->FldType() != ftFK)
            return false;
        const TFld* name = NameFld(AFld->FKObj());
        return name && path[0].trimmed().compare(AFld->Capt().trimmed(), Qt::CaseInsensitive) == 0 &&
               path[1].trimmed().compare(name->Capt().trimmed(), Qt::CaseInsensitive) == 0;
    });
}

void TImport::SetParent(TObjLink* ALink, const Variant& AParentId)
{
    // An empty or null id clears the link, so rows get no group from SetParent.
    FLink = AParentId.IsNullOrEmpty() ? nullptr : ALink;
    FParentId = FLink ? AParentId : Variant::Null();
}

void TImport::SetGroupByName(const QString& AName)
{
    if (!FObj->HasTree())
        RaisePosFmt(QStringLiteral("У объекта \"%s\" нет групп."), {FObj->Capt()});
    TObjLink* link = FObj->GetObjTreeLink();
    TTree tree;
    tree.Load(link->ParentObj());
    QList<TTreeItem*> found;
    // Walks the whole tree, the root included, collecting every group whose name has the same key
    // as AName.
    std::function<void(TTreeItem*)> walk = [&](TTreeItem* AItem) {
        if (Key(AItem->Capt()) == Key(AName))
            found.append(AItem);
        for (TTreeItem* c : AItem->TreeItemList)
            walk(c);
    };
    if (tree.RootTreeItem)
        walk(tree.RootTreeItem.get());
    if (found.isEmpty())
        RaisePosFmt(QStringLiteral("Группа \"%s\" объекта \"%s\" не найдена."), {AName, FObj->Capt()});
    // An ambiguous group name is refused rather than resolved to one of the groups.
    if (found.size() > 1)
        RaisePosFmt(QStringLiteral("Групп с названием \"%s\" у объекта \"%s\" несколько."), {AName, FObj->Capt()});
    SetParent(link, Variant(found.first()->Id()));
}

TImport::TRef& TImport::RefOf(TFld* AFld)
{
    if (TRef* r = FRefs.value(AFld))
        return *r;
    auto ref = std::make_unique<TRef>();
    TObj* target = AFld->FKObj();
    TSQL sql;
    // With access applied, a name that only a hidden row carries is reported as not found instead
    // of being linked.
    sql.NoAcc = false;   // only rows the user may see can be named
    sql.SetObj(target);
    sql.AddFld(target->PKFld);
    // The main join of the select; the key and name columns are looked up on it.
    const TJoin* base = sql.JoinList.First();
    const int pkCol = ColumnOf(sql, target->PKFld, base);
    TFld* nameFld = NameFld(target);
    int nameCol = -1;
    if (nameFld) {
        sql.AddFld(nameFld);
        nameCol = ColumnOf(sql, nameFld, base);
    }
    const QString templ = target->Templ();
    QList<int> templCols;
    // Template texts are built only when the number of %s equals the number of template fields;
    // otherwise rows are known by their name field alone.
    if (!templ.isEmpty() && !target->TemplFldList.IsEmpty() && CountPlaceholders(templ) == target->TemplFldList.Count())
        for (TObjValue* v : target->TemplFldList) {
            // AddFldPath returns the join the value is read through, which ColumnOf needs to find
            // its column.
            const TJoin* join = sql.AddFldPath(v->Fld(), v->Path, true, false);
            templCols.append(ColumnOf(sql, v->Fld(), join));
        }
    auto q = DB->CreateIBSQLS();
    const QString text = sql.GetSelectSQL();
    q->SetSQL(text);
    ShowDebMsgFmt(QStringLiteral("Запрос записей объекта \"%s\" для ссылок из файла\r\r%s"), {target->Capt(), text});
    sql.SetParams(q.get());
    TCursorGuard guard(q.get());
    q->ExecQuery();
    for (; !q->Eof(); q->Next()) {
        const int id = q->Fields(pkCol).AsInteger();
        QStringList names;
        if (nameCol >= 0)
            names.append(q->Fields(nameCol).AsString());
        if (!templCols.isEmpty()) {
            QString value;
            qsizetype from = 0;
            int element = 0;
            // Replaces each %s in turn with the next template column's text. For "%s (%s)" with
            // values A and B, the value is "A (B)".
            for (qsizetype at = templ.indexOf(QLatin1String("%s")); at >= 0; at = templ.indexOf(QLatin1String("%s"), from)) {
                value += QStringView(templ).mid(from, at - from);
                value += q->Fields(templCols[element++]).AsString();
                from = at + 2;
            }
            value += QStringView(templ).mid(from);
            names.append(value);
        }
        // The keys are deduplicated so that a row whose name and template text agree is not listed
        // twice under one key and then taken as ambiguous.
        QList<QString> keys;
        for (const QString& n : names)
            if (const QString k = Key(n); !k.isEmpty() && !keys.contains(k))
                keys.append(k);
        for (const QString& k : keys)
            ref->Ids[k].append(id);
    }
    TRef* r = ref.release();
    FRefs.insert(AFld, r);
    return *r;
}

// The value a cell gives a field; raises the reason when the text does not fit.
Variant TImport::CellValue(TFld* AFld, const QString& AText)
{
    // A blank cell gives Null, and Run leaves Null values unset, so the field keeps its default.
    const QString t = AText.trimmed();
    if (t.isEmpty())
        return Variant::Null();
    switch (AFld->FldType()) {
    case ftString:
        // The size check and the stored value both use the untrimmed text, so spaces inside the
        // cell count.
        if (!TextFits(AFld, AText))
            RaisePosFmt(QStringLiteral("помещается не более %d символов, а в файле %d."), {AFld->Size(), int(AText.size())});
        return Variant(AText);
    case ftInt: {
        return DB->StrToVarByFldType(UngroupedNumber(t), ftInt);
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // a number as Russian users write it (1 234,56) or as files exchange it (1234.56)
        QString n = UngroupedNumber(t);
        // The other separator is turned into the locale's own. With a comma locale, "1234.56"
        // becomes "1234,56" before conversion.
        const QString dp = QLocale().decimalPoint();
        n.replace(dp == QLatin1String(",") ? u'.' : u',', dp.front());
        try {
            return DB->StrToVarByFldType(n, AFld->FldType());
        } catch (const ExceptionPos&) {
            RaisePosFmt(QStringLiteral("\"%s\" не является числом."), {t});
        }
    }
    case ftBoolean: {
        bool b = false;
        if (!ParseBool(t, b))
            RaisePosFmt(QStringLiteral("\"%s\" — не логическое значение: допустимо \"да\" или \"нет\"."), {t});
        return Variant(b);
    }
    case ftDate: {
        const QDate d = ParseDate(t);
        if (!d.isValid())
            RaisePosFmt(QStringLiteral("\"%s\" не является датой: допустимо ДД.ММ.ГГГГ или ГГГГ-ММ-ДД."), {t});
        return Variant(d);
    }
    case ftFK: {
        // Lookup uses the same Key normalisation as RefOf, so case and extra spaces in the cell do
        // not matter.
        const QList<int> ids = RefOf(AFld).Ids.value(Key(t));
        if (ids.isEmpty())
            RaisePosFmt(QStringLiteral("запись \"%s\" объекта \"%s\" не найдена."), {t, AFld->FKObj()->Capt()});
        if (ids.size() > 1)
            RaisePosFmt(QStringLiteral("записей \"%s\" у объекта \"%s\" несколько (%d): не понять, какая нужна."),
                        {t, AFld->FKObj()->Capt(), int(ids.size())});
        return Variant(ids.first());
    }
    default:
        RaisePosFmt(QStringLiteral("поле этого типа из файла не загружается."), {});
    }
}

int TImport::Run(const TImportProgress& AProgress)
{
    // the columns loaded, each into its own field
    std::vector<int> cols;
    for (size_t c = 0; c < Mapping.size(); ++c) {
        if (!Mapping[c])
            continue;
        // A field chosen for two columns is refused, and the message names both headers.
        for (size_t k = 0; k < c; ++k)
            if (Mapping[k] == Mapping[c])
                RaisePosFmt(QStringLiteral("Поле \"%s\" выбрано для двух столбцов файла: \"%s\" и \"%s\"."),
                            {Mapping[c]->Capt(), FTable.Header.value(qsizetype(k)), FTable.Header.value(qsizetype(c))});
        // Mapping can hold any field, so fields outside the constructor's list are refused here.
        if (std::find(FFlds.begin(), FFlds.end(), Mapping[c]) == FFlds.end())
            RaisePosFmt(QStringLiteral("В поле \"%s\" из файла не загружается."), {Mapping[c]->Capt()});
        cols.push_back(int(c));
    }
    if (cols.empty())
        RaisePos(QStringLiteral("Ни один столбец файла не сопоставлен с полем: загружать нечего."));
    if (FTable.Rows.isEmpty())
        RaisePos(QStringLiteral("В файле нет строк, только заголовки."));

    const int total = int(FTable.Rows.size());
    int done = 0;
    // Each row is stepped twice, once when checked and once when written, hence the total of 2 *
    // total. A stop signal or a false from AProgress raises, and during the write pass this is
    // inside the transaction.
    const auto step = [&] {
        ++done;
        if (StopSignal() != 0 || (AProgress && !AProgress(done, 2 * total)))
            RaisePos(QStringLiteral("Загрузка отменена, ничего не записано."));
    };

    // the rows a reference may name, read once per run: others may have added some since the last
    qDeleteAll(FRefs);
    FRefs.clear();
    for (int c : cols)
        if (Mapping[c]->FldType() == ftFK)
            RefOf(Mapping[c]);

    // Every cell first: types, sizes and references, each wrong cell reported.
    std::vector<TImportError> errors;
    // Indexed by row and then by position in cols, not by file column.
    std::vector<std::vector<Variant>> values(FTable.Rows.size());
    std::vector<bool> rowOk(FTable.Rows.size(), true);
    for (qsizetype r = 0; r < FTable.Rows.size(); ++r) {
        const QStringList& row = FTable.Rows[r];
        values[r].resize(cols.size());
        // more values than headings: a separator inside a value that was not quoted,
        // which would shift the values into the wrong fields
        qsizetype filled = row.size();
        // Empty trailing values beyond the header are ignored: a row "a;b;;" under two headings
        // counts as 2 values.
        while (filled > FTable.Header.size() && row[filled - 1].trimmed().isEmpty())
            --filled;
        if (filled > FTable.Header.size()) {
            errors.push_back({FTable.RowNos.value(r), QString(),
                              Format(QStringLiteral("значений в строке %d, а столбцов в заголовке %d: "
                                                    "проверьте разделители и кавычки."),
                                     {int(filled), int(FTable.Header.size())})});
            rowOk[r] = false;
            step();
            continue;
        }
        for (size_t k = 0; k < cols.size(); ++k) {
            TFld* f = Mapping[cols[k]];
            try {
                // A row shorter than the header gives an empty text for the missing cells, which
                // converts to Null.
                values[r][k] = CellValue(f, row.value(cols[k]));
            } catch (const ExceptionPos& e) {
                errors.push_back({FTable.RowNos.value(r), f->Capt(), e.Message()});
                rowOk[r] = false;
            }
        }
        step();
    }

    // Values are set as a person fills a card: a field before the fields whose
    // formulas read it, so that a value given for a computed field stays.
    std::vector<size_t> order(cols.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;

    int added = 0;
    DB->InTransaction([&] {
        TAtr atr;
        bool ordered = false;
        for (qsizetype r = 0; r < FTable.Rows.size(); ++r) {
            // Skipped rows are still stepped, so the progress reaches 2 * total.
            step();
            if (!rowOk[r])
                continue;
            const int rowNo = FTable.RowNos.value(r);
            try {
                atr.SetObj(FObj);
                atr.SetDefaultValues(FLink, FParentId);
                // The order is computed after the first SetObj, when the record's formula links
                // are present, and is reused for every row.
                if (!ordered) {
                    // depth of each field in the chains of formulas, from the fields read
                    QHash<const TFld*, int> depth;
                    // The relaxation is repeated atr.Count() times so that depth spreads along
                    // whole chains. If C's formula reads B and B's reads A, then A gets 0, B gets
                    // 1 and C gets 2, and A is set first.
                    for (int pass = 0; pass < atr.Count(); ++pass)
                        for (TAtrItem* i : atr)
                            for (TAtrItem* d : i->FormulaAtrItemList)
                                depth[d->Fld] = std::max(depth.value(d->Fld), depth.value(i->Fld) + 1);
                    // A stable sort keeps the file's column order among fields of equal depth.
                    std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
                        return depth.value(Mapping[cols[A]]) < depth.value(Mapping[cols[B]]);
                    });
                    ordered = true;
                }
                for (size_t k : order)
                    if (!values[r][k].IsNull())
                        atr.GetByFld(Mapping[cols[k]])->SetValue(values[r][k]);
                atr.Post();
                ++added;
            } catch (const EDbUnusable&) {
                throw;
            } catch (const ECatalogStale&) {
                throw;
            } catch (const ECheckFldException& e) {
                errors.push_back({rowNo, e.AtrItem ? e.AtrItem->Fld->Capt() : QString(), e.Message()});
            } catch (const ExceptionPos& e) {
                errors.push_back({rowNo, QString(), e.Message()});
            } catch (const EIBError& e) {
                errors.push_back({rowNo, QString(), ExceptionText(e)});
            } catch (const EVariantError& e) {
                errors.push_back({rowNo, QString(), e.Message()});
            }
        }
        // Check errors were collected before post errors, so sorting by row merges them. Throwing
        // here leaves the transaction callback even when some rows were posted.
        if (!errors.empty()) {
            std::stable_sort(errors.begin(), errors.end(),
                             [](const TImportError& A, const TImportError& B) { return A.Row < B.Row; });
            throw EImportRefused(std::move(errors));
        }
    });
    return added;
}

// An explicit ALink replaces the constructor's default group before the file is read.
int ImportFile(TObj* AObj, const QString& AFileName, TObjLink* ALink, const Variant& AParentId,
               const TImportProgress& AProgress)
{
    TImport import(AObj);
    if (ALink)
        import.SetParent(ALink, AParentId);
    import.LoadFile(AFileName);
    return import.Run(AProgress);
}
