/*
 * Ties the program's built-in enumerations to the codes and captions stored in the database's
 * system dictionaries, and converts field text to and from values by field type. Each TDictTable
 * starts with identifiers and values only. The first lookup on a table runs LoadDict, and later
 * lookups stay in memory. A table's None value stands for a null code. Decimal field values are
 * parsed and printed in exact fixed-point form.
 */
#include "core/db.h"

#include <QLocale>

#include <cmath>
#include <limits>

// The table name also gives the _ID and _SID column names that LoadDict reads. The %s and %d in
// the messages take the unknown identifier or code.
const TDictInfo FldTypeDictInfo = {
    "FLDTYPE", "FLDTYPE_CAPT",
    "Тип поля с идентификатором \"%s\" не известен системе.",
    "TDB.CodeToFldType: Тип поля с кодом \"%d\" не найден.",
    "TDB.FldTypeToCode: Тип поля не найден.",
    "TDB.FldTypeToCapt: Тип поля не найден."};

const TDictInfo FKRuleDictInfo = {
    "FKRULE", "FKRULE_SQL",
    "Правило связи с идентификатором \"%s\" неизвестно системе.",
    "TDB.CodeToFKRule: Правило связи с кодом \"%d\" не найдено.",
    "TDB.FKRuleToCode: Правило удаления не указано.",
    "TDB.FKRuleToSQL: Правило удаления не указано."};

const TDictInfo FormulaFuncDictInfo = {
    "FRMLFUNC", "FRMLFUNC_CAPT",
    "Функция формулы с идентификатором \"%s\" не известна системе",
    "TDB.CodeToFormulaFunc: Функция формулы с кодом \"%d\" не найдена.",
    "TDB.FormulaFuncToCode: Функция формулы не найдена.",
    "TDB.FormulaFuncToCapt: Функция формулы не найдена."};

// Filter-node types have no caption, and rows the program does not know are skipped.
const TDictInfo FilterTreeTypeDictInfo = {
    "FLTRTRTP", nullptr,
    nullptr,
    "TDB.CodeToFilterTreeType: Тип узла фильтра с кодом \"%d\" не найден.",
    "TDB.CodeToFilterTreeType: Тип узла фильтра не найден.",
    "TDB.CodeToFilterTreeType: Тип узла фильтра не найден."};

const TDictInfo CtrlTypeDictInfo = {
    "CTRLTRTP", "CTRLTRTP_CAPT",
    "TDB.CtrlTypeTableLoad: Тип контрола с идентификатором \"%s\" неизвестен системе.",
    "TDB.CodeToCtrlTreeType: Тип контрола с кодом \"%d\" не найден.",
    "TDB.CtrlTreeTypeToCode: Тип контрола не найден.",
    "TDB.CtrlTreeTypeToCapt: Тип контрола не найден."};

const TDictInfo AccDictInfo = {
    "ACC", "ACC_NAME",
    "TDB.AccTableLoad: Доступ с идентификатором \"%s\" неизвестен системе.",
    "TDB.CodeToAcc: Доступ с кодом \"%d\" не найден.",
    "TDB.AccToCode: Доступ не найден.",
    "TDB.AccToCode: Доступ не найден."};

// Matches each row's _SID to a built-in identifier by linear search and copies the row's _ID, plus
// the caption when a text column is set. Entries without a row keep code 0 and an empty caption.
// An unknown identifier raises, or is skipped when UnknownSIdMsg is nullptr. A raise leaves Loaded
// false, so the next lookup reads the table again.
template <class E>
void TDB::LoadDict(TDictTable<E>& ATable)
{
    const QString table = QString::fromLatin1(ATable.Info.Table);
    const QString idField = table + QStringLiteral("_ID");
    const QString sidField = table + QStringLiteral("_SID");
    auto q = CreateIBSQLS();
    q->SetSQL(QStringLiteral("select * from ") + table);
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const QString sid = q->FieldByName(sidField).AsString();
        TDictRec<E>* entry = nullptr;
        for (TDictRec<E>& r : ATable.Items)
            if (r.SId == sid) {
                entry = &r;
                break;
            }
        if (!entry) {
            if (!ATable.Info.UnknownSIdMsg)
                continue;
            RaisePosFmt(QString::fromUtf8(ATable.Info.UnknownSIdMsg), {sid});
        }
        entry->Id = q->FieldByName(idField).AsInteger();
        if (ATable.Info.TextColumn)
            entry->Capt = q->FieldByName(QString::fromLatin1(ATable.Info.TextColumn)).AsString();
    }
    ATable.Loaded = true;
}

// A null code gives None without loading the table. Otherwise the first entry whose Id equals the
// code as a Variant wins, and no match raises CodeMsg with the code.
template <class E>
E TDB::CodeToValue(TDictTable<E>& ATable, const Variant& ACode)
{
    if (ACode.IsNull())
        return ATable.None;
    if (!ATable.Loaded)
        LoadDict(ATable);
    for (const TDictRec<E>& r : ATable.Items)
        if (Variant(r.Id) == ACode)
            return r.Value;
    RaisePosFmt(QString::fromUtf8(ATable.Info.CodeMsg), {ACode.AsInteger()});
}

// None maps to a null code, so it needs no row of its own; a value absent from Items raises
// ToCodeMsg.
template <class E>
Variant TDB::ValueToCode(TDictTable<E>& ATable, E AValue)
{
    if (AValue == ATable.None)
        return Variant::Null();
    if (!ATable.Loaded)
        LoadDict(ATable);
    if (const TDictRec<E>* r = ATable.Find(AValue))
        return Variant(r->Id);
    RaisePos(QString::fromUtf8(ATable.Info.ToCodeMsg));
}

// ANoneText is returned for None only when it is not a null QString. With a null one, as
// FKRuleToSQL passes, None is looked up like any other value and raises TextMsg unless an entry
// holds it.
template <class E>
QString TDB::ValueToText(TDictTable<E>& ATable, E AValue, const QString& ANoneText)
{
    if (AValue == ATable.None && !ANoneText.isNull())
        return ANoneText;
    if (!ATable.Loaded)
        LoadDict(ATable);
    if (const TDictRec<E>* r = ATable.Find(AValue))
        return r->Capt;
    RaisePos(QString::fromUtf8(ATable.Info.TextMsg));
}

namespace {
// Caption given for None by the four …ToCapt functions.
const QString NotSet = QStringLiteral("не указано");
}

TFldType TDB::CodeToFldType(const Variant& ACode) { return CodeToValue(FldTypeTable, ACode); }
Variant TDB::FldTypeToCode(TFldType AFldType) { return ValueToCode(FldTypeTable, AFldType); }
QString TDB::FldTypeToCapt(TFldType AFldType) { return ValueToText(FldTypeTable, AFldType, NotSet); }

TFKRule TDB::CodeToFKRule(const Variant& ACode) { return CodeToValue(FKRuleTable, ACode); }
Variant TDB::FKRuleToCode(TFKRule AFKRule) { return ValueToCode(FKRuleTable, AFKRule); }
// No text for "none" here: a foreign key always needs a rule.
QString TDB::FKRuleToSQL(TFKRule AFKRule) { return ValueToText(FKRuleTable, AFKRule, QString()); }

TFormulaFunc TDB::CodeToFormulaFunc(const Variant& ACode) { return CodeToValue(FormulaFuncTable, ACode); }
Variant TDB::FormulaFuncToCode(TFormulaFunc AFormulaFunc) { return ValueToCode(FormulaFuncTable, AFormulaFunc); }
QString TDB::FormulaFuncToCapt(TFormulaFunc AFormulaFunc) { return ValueToText(FormulaFuncTable, AFormulaFunc, NotSet); }

TFilterTreeType TDB::CodeToFilterTreeType(const Variant& ACode) { return CodeToValue(FilterTreeTypeTable, ACode); }
Variant TDB::FilterTreeTypeToCode(TFilterTreeType AType) { return ValueToCode(FilterTreeTypeTable, AType); }
QString TDB::FilterTreeTypeToCapt(TFilterTreeType AType) { return ValueToText(FilterTreeTypeTable, AType, NotSet); }

TCtrlType TDB::CodeToCtrlTreeType(const Variant& ACode) { return CodeToValue(CtrlTypeTable, ACode); }
Variant TDB::CtrlTreeTypeToCode(TCtrlType ACtrlType) { return ValueToCode(CtrlTypeTable, ACtrlType); }
QString TDB::CtrlTreeTypeToCapt(TCtrlType ACtrlType) { return ValueToText(CtrlTypeTable, ACtrlType, NotSet); }

TAcc TDB::CodeToAcc(const Variant& ACode) { return CodeToValue(AccTable, ACode); }
Variant TDB::AccToCode(TAcc AAcc) { return ValueToCode(AccTable, AAcc); }
QString TDB::AccToName(TAcc AAcc) { return ValueToText(AccTable, AAcc, QLatin1String("")); }

namespace {

// Gives 2 for ftNum182, 3 for ftNum183 and 4 for any other type, so only the decimal types are
// meaningful here.
int FixedDigits(TFldType AFldType)
{
    return AFldType == ftNum182 ? 2 : AFldType == ftNum183 ? 3 : 4;
}

// A decimal 32-bit integer: leading blanks allowed, nothing after the digits.
bool TextToInt(const QString& AText, int& AValue)
{
    qsizetype i = 0;
    while (i < AText.size() && AText[i].isSpace())
        ++i;
    const QString t = AText.mid(i);
    // Leading blanks are dropped. An empty rest, trailing whitespace or an inner space fails, so "
    // 42" gives 42 while "42 " and "4 2" fail. toInt rejects the rest, including values past 32
    // bits.
    if (t.isEmpty() || t.back().isSpace() || t.contains(u' '))
        return false;
    bool ok = false;
    AValue = t.toInt(&ok, 10);
    return ok;
}

// A number with the locale's decimal separator, held exactly to four decimals
// (more digits are rounded halves away from zero).
bool TextToScaled(const QString& AText, qint64& AScaled)
{
    const QLocale loc;
    const QString t = AText.trimmed();
    const QString dp = loc.decimalPoint();
    qsizetype i = 0;
    bool neg = false;
    // Accepts '-', '+' or the locale's negative sign; any sign but '+' makes the value negative.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+' || t.mid(i, loc.negativeSign().size()) == loc.negativeSign())) {
        neg = t[i] != u'+';
        ++i;
    }
    __int128 whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i].isDigit(); ++i, ++digits) {
        whole = whole * 10 + t[i].digitValue();
        // Whole parts past 10^15 are refused, which keeps the scaled sum far inside 128 bits.
        if (whole > (__int128)1e15)
            return false;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    // The first four fractional digits are kept, the fifth decides a round-up by one unit, and
    // later ones are skipped. For example, "12,34567" with a comma separator gives 12 * FixedScale
    // + 3456 + 1.
    if (t.mid(i, dp.size()) == dp) {
        i += dp.size();
        for (; i < t.size() && t[i].isDigit(); ++i, ++digits) {
            if (fracDigits < 4) {
                frac = frac * 10 + t[i].digitValue();
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = t[i].digitValue() >= 5;
                ++fracDigits;
            }
        }
    }
    // Fractional digits count too, so ",5" parses, while "-" or "1,5x" fail.
    if (digits == 0 || i != t.size())
        return false;
    // "1,5" gives frac 5, padded here to 5000.
    for (; fracDigits < 4; ++fracDigits)
        frac *= 10;
    __int128 scaled = whole * Variant::FixedScale + frac + (roundUp ? 1 : 0);
    // Past the fixed-point range (with room for rounding): no number of these types.
    if (scaled > std::numeric_limits<qint64>::max() - Variant::FixedScale)
        return false;
    // The sign is applied after the round-up, so negative halves round away from zero as well.
    AScaled = static_cast<qint64>(neg ? -scaled : scaled);
    return true;
}

} // namespace

Variant TDB::StrToVarByFldType(const QString& AValue, TFldType AFldType)
{
    // Whitespace-only text is null for every field type, checked before the type.
    if (AValue.trimmed().isEmpty())
        return Variant::Null();
    switch (AFldType) {
    case ftString:
        // Text keeps its untrimmed form.
        return Variant(AValue);
    case ftInt: {
        int v = 0;
        if (!TextToInt(AValue, v))
            RaisePosFmt(QStringLiteral("\"%s\" не является целым числом."), {AValue});
        return Variant(v);
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Parsed to four decimals first, then passed through RoundScaled with the type's digit
        // count.
        qint64 scaled = 0;
        if (!TextToScaled(AValue, scaled))
            RaisePosFmt(QStringLiteral("\"%s\" не является числом."), {AValue});
        // held exactly: formulas over it stay decimal
        return Variant::FromScaled(RoundScaled(scaled, FixedDigits(AFldType)));
    }
    // Other field types raise, naming the type by its caption.
    default:
        RaisePosFmt(QStringLiteral("TDB.StrToVarByFldType: Для типа поля \"%s\" преобразование невозможно."),
                    {FldTypeToCapt(AFldType)});
    }
}

QString TDB::VarToStrByFldType(const Variant& AValue, TFldType AFldType)
{
    // Null prints as a null QString, the reverse of the blank-to-null rule of StrToVarByFldType.
    if (AValue.IsNull())
        return QString();
    switch (AFldType) {
    case ftString:
    case ftInt:
        return AValue.AsString();
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        const int n = FixedDigits(AFldType);
        // Fixed and integer values stay scaled throughout, so no binary rounding enters; other
        // kinds go through double.
        if (AValue.Kind() == Variant::vkFixed || AValue.Kind() == Variant::vkInt)
            return ScaledToStr(RoundScaled(AValue.AsScaled(), n));
        const double d = RoundHalfAway(AValue.AsFloat(), n);
        // a computed value past the fixed-point range is still shown (the save refuses it)
        if (!std::isfinite(d) || std::fabs(d) * Variant::FixedScale >= 9.2e18) {
            // Past the range the double is printed with n decimals, and trailing zeros and the
            // point are stripped. n is at least 2, so a point is always present and integer zeros
            // are never chopped: 1e16 gives "10000000000000000.00", then "10000000000000000".
            QString t = QString::number(d, 'f', n);
            while (t.endsWith(u'0'))
                t.chop(1);
            if (t.endsWith(u'.'))
                t.chop(1);
            // No group separators are added here, only the locale's decimal point.
            return t.replace(u'.', QLocale().decimalPoint());
        }
        // In range, the rounded double goes back to fixed-point and prints like a stored value.
        return ScaledToStr(Variant::Fixed(d).RawScaled());
    }
    default:
        RaisePosFmt(QStringLiteral("TDB.VarToStrByFldType: Для типа поля \"%s\" преобразование невозможно."),
                    {FldTypeToCapt(AFldType)});
    }
}
