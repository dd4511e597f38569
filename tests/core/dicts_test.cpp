/*
 * Checks the dictionaries a TDB keeps for its built-in enumerations. Each dictionary is backed by
 * a table whose rows give a value's code in <Table>_ID and are matched to the built-in values by
 * the identifier in <Table>_SID. Dict wraps one dictionary's TDB members into a TDictCase that
 * works in ordinals, and Dicts lists one case per table, so most DictTest tests run the same
 * checks over all six. The checks cover codes and texts read from rows, messages for absent
 * values, loads failing on unknown identifiers, null codes without a connection, reading once per
 * TDB object and filter types without rows; TypedTextTest converts text and values by field type
 * under the Russian locale.
 */
#include "support/testdb.h"

#include <QLocale>

#include <climits>
#include <functional>
#include <optional>

namespace {

// The message of the ExceptionPos the work raised.
QString PosErrorOf(const std::function<void()>& AWork)
{
    // Runs the work and returns the message of the ExceptionPos it raised; any other
    // std::exception comes back behind a marker and no exception as "<no error>", so a wrong or
    // missing exception fails a string comparison instead of ending the test.
    try {
        AWork();
    } catch (const ExceptionPos& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("<not an ExceptionPos> ") + ExceptionMessage(e);
    }
    return QStringLiteral("<no error>");
}


// One dictionary seen through the ordinal of its values: 0 is the "none" value,
// 1…n the built-in values in order, whose identifiers are SIds.
struct TDictCase {
    // Name of the dictionary's table; the tests' SQL also builds the key columns from it, as
    // <Table>_ID for the code and <Table>_SID for the identifier.
    QString Table;
    QString TextColumn;                 // the column the text is read from; empty: no text is read
    // SIds[v - 1] is the identifier of ordinal v, so SIds.size() is the ordinal of the last
    // built-in value.
    QStringList SIds;
    // Ordinal of the value with the given code, which may be an int or its text; a null code gives
    // 0.
    std::function<int(TDB&, const Variant&)> CodeTo;
    // Code of the value of the given ordinal; ordinal 0 gives a null code.
    std::function<Variant(TDB&, int)> ToCode;
    std::function<QString(TDB&, int)> ToText;
    std::function<void(TDB&, int)> DropEntry;   // takes a value's entry out of the built-in list
    QString UnknownSIdMsg;              // for the identifier "Bogus"; empty: such rows are skipped
    // The same text with "5000" replaced by another code is expected for any other absent code, as
    // the unknown-identifier test does with 99.
    QString CodeMsg;                    // for the code 5000
    // Raised by ToCode, as TextMsg is by ToText, for a value whose entry DropEntry took out;
    // TextMsg is also raised for ordinal 0 when NoneText is none.
    QString ToCodeMsg;
    QString TextMsg;
    std::optional<QString> NoneText;    // none: the "none" value has no text either
};

// Builds a TDictCase from one dictionary's TDB member pointers: each lambda captures them by value
// and casts between E and int, so the case keeps no trace of the enum type and all dictionaries
// fit in one list; for DropEntry, AList names the TDictTable whose Items are filtered by value.
template <class E>
TDictCase Dict(const char* ATable, const char* ATextColumn, const QStringList& ASIds, TDictTable<E> TDB::*AList,
               E (TDB::*ACodeTo)(const Variant&), Variant (TDB::*AToCode)(E), QString (TDB::*AToText)(E),
               const char* AUnknownSIdMsg, const char* ACodeMsg, const char* AToCodeMsg, const char* ATextMsg,
               const char* ANoneText)
{
    // A null ANoneText gives no none text, while an empty one gives the empty text: FKRULE passes
    // nullptr and so expects ToText(0) to raise TextMsg, ACC passes "" and expects "" for its none
    // value.
    return {QString::fromUtf8(ATable),
            QString::fromUtf8(ATextColumn),
            ASIds,
            [=](TDB& D, const Variant& C) { return int((D.*ACodeTo)(C)); },
            [=](TDB& D, int V) { return (D.*AToCode)(E(V)); },
            [=](TDB& D, int V) { return (D.*AToText)(E(V)); },
            [=](TDB& D, int V) { (D.*AList).Items.removeIf([&](const TDictRec<E>& r) { return r.Value == E(V); }); },
            QString::fromUtf8(AUnknownSIdMsg),
            QString::fromUtf8(ACodeMsg),
            QString::fromUtf8(AToCodeMsg),
            QString::fromUtf8(ATextMsg),
            ANoneText ? std::optional<QString>(QString::fromUtf8(ANoneText)) : std::nullopt};
}

const QList<TDictCase>& Dicts()
{
    // Built once, on the first call, and kept for the process. FLTRTRTP is the one case with
    // neither a text column nor an unknown-identifier message: no text is read from its table and
    // a row with an unknown identifier is skipped instead of failing the load; its ToCodeMsg and
    // TextMsg both name CodeToFilterTreeType.
    static const QList<TDictCase> List = {
        Dict("FLDTYPE", "FLDTYPE_CAPT",
             {"PK", "String", "FK", "Integ", "Boolean", "Num182", "Num183", "Num184", "Date", "Formula", "ObjTempl"},
             &TDB::FldTypeTable, &TDB::CodeToFldType, &TDB::FldTypeToCode, &TDB::FldTypeToCapt,
             "Тип поля с идентификатором \"Bogus\" не известен системе.",
             "TDB.CodeToFldType: Тип поля с кодом \"5000\" не найден.",
             "TDB.FldTypeToCode: Тип поля не найден.",
             "TDB.FldTypeToCapt: Тип поля не найден.",
             "не указано"),
        Dict("FKRULE", "FKRULE_SQL",
             {"NoAction", "Cascade", "SetNull"},
             &TDB::FKRuleTable, &TDB::CodeToFKRule, &TDB::FKRuleToCode, &TDB::FKRuleToSQL,
             "Правило связи с идентификатором \"Bogus\" неизвестно системе.",
             "TDB.CodeToFKRule: Правило связи с кодом \"5000\" не найдено.",
             "TDB.FKRuleToCode: Правило удаления не указано.",
             "TDB.FKRuleToSQL: Правило удаления не указано.",
             nullptr),
        Dict("FRMLFUNC", "FRMLFUNC_CAPT",
             {"Add", "Ded", "Mul", "Div", "Rate", "CurD", "CurU", "ParId"},
             &TDB::FormulaFuncTable, &TDB::CodeToFormulaFunc, &TDB::FormulaFuncToCode, &TDB::FormulaFuncToCapt,
             "Функция формулы с идентификатором \"Bogus\" не известна системе",
             "TDB.CodeToFormulaFunc: Функция формулы с кодом \"5000\" не найдена.",
             "TDB.FormulaFuncToCode: Функция формулы не найдена.",
             "TDB.FormulaFuncToCapt: Функция формулы не найдена.",
             "не указано"),
        Dict("FLTRTRTP", "",
             {"And", "Or", "Equal", "Greater", "Less", "Empty", "Containing", "Between", "In", "Exist"},
             &TDB::FilterTreeTypeTable, &TDB::CodeToFilterTreeType, &TDB::FilterTreeTypeToCode,
             &TDB::FilterTreeTypeToCapt,
             "",
             "TDB.CodeToFilterTreeType: Тип узла фильтра с кодом \"5000\" не найден.",
             "TDB.CodeToFilterTreeType: Тип узла фильтра не найден.",
             "TDB.CodeToFilterTreeType: Тип узла фильтра не найден.",
             "не указано"),
        Dict("CTRLTRTP", "CTRLTRTP_CAPT",
             {"Root", "PageControl", "TabSheet", "EditStr", "EditInt", "EditNum182", "EditNum183", "EditNum184",
              "EditObj", "DateEdit", "CheckBox", "Formula", "ObjTempl", "Label", "Button"},
             &TDB::CtrlTypeTable, &TDB::CodeToCtrlTreeType, &TDB::CtrlTreeTypeToCode, &TDB::CtrlTreeTypeToCapt,
             "TDB.CtrlTypeTableLoad: Тип контрола с идентификатором \"Bogus\" неизвестен системе.",
             "TDB.CodeToCtrlTreeType: Тип контрола с кодом \"5000\" не найден.",
             "TDB.CtrlTreeTypeToCode: Тип контрола не найден.",
             "TDB.CtrlTreeTypeToCapt: Тип контрола не найден.",
             "не указано"),
        Dict("ACC", "ACC_NAME",
             {"NoAccess", "AsGroup", "ReadTable", "ReadCard", "Edit", "Full", "Detail"},
             &TDB::AccTable, &TDB::CodeToAcc, &TDB::AccToCode, &TDB::AccToName,
             "TDB.AccTableLoad: Доступ с идентификатором \"Bogus\" неизвестен системе.",
             "TDB.CodeToAcc: Доступ с кодом \"5000\" не найден.",
             "TDB.AccToCode: Доступ не найден.",
             "TDB.AccToCode: Доступ не найден.",
             ""),
    };
    return List;
}

using DictTest = DbTest;

// The Russian locale writes numbers with a decimal comma, which the typed-text tests expect.
const QLocale Russian(QLocale::Russian, QLocale::Russia);

// Makes the Russian locale the default around each test; TearDown sets it again because some tests
// switch to the C locale midway and would otherwise leave it for the tests that follow.
class TypedTextTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        QLocale::setDefault(Russian);
    }
    void TearDown() override
    {
        QLocale::setDefault(Russian);
        DbTest::TearDown();
    }
};

// A date value for the ftDate case of TypesWithoutTextForm.
const QDate Day(2024, 2, 28);

} // namespace

TEST_F(DictTest, CodesAndTextsComeFromTheDatabase)
{
    // Codes in reverse and texts naming the identifier: nothing may follow from the built-in order.
    for (const TDictCase& d : Dicts()) {
        // Codes are reversed in place, so a row with code 9 gets 991; all tables are changed in
        // this first loop before any conversion is asked for in the second.
        ExecSQL(*Db, QStringLiteral("update %1 set %1_ID = 1000 - %1_ID").arg(d.Table));
        // Only dictionaries that read a text get it rewritten, to "Текст " followed by the
        // identifier.
        if (!d.TextColumn.isEmpty())
            ExecSQL(*Db, QStringLiteral("update %1 set %2 = 'Текст ' || %1_SID").arg(d.Table, d.TextColumn));
    }
    for (const TDictCase& d : Dicts()) {
        SCOPED_TRACE(d.Table.toStdString());
        for (int v = 1; v <= d.SIds.size(); ++v) {
            const QString sid = d.SIds[v - 1];
            SCOPED_TRACE(sid.toStdString());
            // The expected code is read back from the identifier's row, so the check holds
            // whatever the reversed codes are.
            const Variant want = SelectValue(*Db, QStringLiteral("select %1_ID from %1 where %1_SID = '%2'").arg(d.Table, sid));
            ASSERT_FALSE(want.IsNull()) << "no row";
            const Variant code = d.ToCode(*Db, v);
            EXPECT_EQ(code, want);
            EXPECT_EQ(code.Kind(), Variant::vkInt);
            EXPECT_EQ(d.CodeTo(*Db, code), v);
            EXPECT_EQ(d.CodeTo(*Db, Variant(code.AsString())), v);   // a code given as text
            // A dictionary without a text column gives the default QString for each value.
            EXPECT_EQ(d.ToText(*Db, v), d.TextColumn.isEmpty() ? QString() : QStringLiteral("Текст ") + sid);
        }
        // Ordinal 0, the none value, maps to and from a null code in every dictionary; its text is
        // checked only where the case defines one.
        EXPECT_EQ(d.CodeTo(*Db, Variant::Null()), 0);
        EXPECT_TRUE(d.ToCode(*Db, 0).IsNull());
        if (d.NoneText) {
            EXPECT_EQ(d.ToText(*Db, 0), *d.NoneText);
        }
    }
}

TEST_F(DictTest, Messages)
{
    for (const TDictCase& d : Dicts()) {
        SCOPED_TRACE(d.Table.toStdString());
        const int last = d.SIds.size();
        // 5000 is no code of any dictionary; given as an int or as text it raises the same
        // message.
        EXPECT_EQ(PosErrorOf([&] { d.CodeTo(*Db, 5000); }), d.CodeMsg);
        EXPECT_EQ(PosErrorOf([&] { d.CodeTo(*Db, Variant("5000")); }), d.CodeMsg);
        // Only a dictionary without a none text raises on the text of ordinal 0; here that is
        // FKRULE.
        if (!d.NoneText) {
            EXPECT_EQ(PosErrorOf([&] { d.ToText(*Db, 0); }), d.TextMsg);
        }
        // Takes the last value out of the loaded list without touching its row: the two calls
        // after fail for it, while ordinal 1 still has code 1, as in the tables as created, so the
        // list is not read again.
        d.DropEntry(*Db, last);
        EXPECT_EQ(PosErrorOf([&] { d.ToCode(*Db, last); }), d.ToCodeMsg);
        EXPECT_EQ(PosErrorOf([&] { d.ToText(*Db, last); }), d.TextMsg);
        EXPECT_EQ(d.ToCode(*Db, 1), 1);
    }
}

TEST_F(DictTest, UnknownIdentifierFailsTheLoadUntilTheRowIsFixed)
{
    for (const TDictCase& d : Dicts()) {
        SCOPED_TRACE(d.Table.toStdString());
        // The insert fills a text column; for FLTRTRTP, whose case names none, it uses
        // FLTRTRTP_CAPT.
        const QString text = d.TextColumn.isEmpty() ? d.Table + QStringLiteral("_CAPT") : d.TextColumn;
        ExecSQL(*Db, QStringLiteral("insert into %1 (%1_ID, %1_SID, %2) values (99, 'Bogus', 'x')").arg(d.Table, text));
        // No message: the Bogus row is skipped, the load succeeds, and its code 99 is as absent as
        // 5000, with the same message naming 99.
        if (d.UnknownSIdMsg.isEmpty()) {
            EXPECT_EQ(d.CodeTo(*Db, 1), 1);
            EXPECT_EQ(PosErrorOf([&] { d.CodeTo(*Db, 99); }), QString(d.CodeMsg).replace(QStringLiteral("5000"), QStringLiteral("99")));
            continue;
        }
        EXPECT_EQ(PosErrorOf([&] { d.CodeTo(*Db, 1); }), d.UnknownSIdMsg);
        // Still unloaded: every conversion reads the table again.
        EXPECT_EQ(PosErrorOf([&] { d.ToCode(*Db, 1); }), d.UnknownSIdMsg);
        // Once the row is gone the next conversion loads the table, and the last ordinal's code
        // equals that ordinal, as in the tables as created.
        ExecSQL(*Db, QStringLiteral("delete from %1 where %1_ID = 99").arg(d.Table));
        EXPECT_EQ(d.CodeTo(*Db, 1), 1);
        EXPECT_EQ(d.ToCode(*Db, int(d.SIds.size())), int(d.SIds.size()));
    }
}

TEST_F(DictTest, IdentifiersCompareExactly)
{
    // Identifiers compare with case: once 'PK' becomes 'pk' the load fails on 'pk', even for a
    // conversion of another value.
    ExecSQL(*Db, QStringLiteral("update FLDTYPE set FLDTYPE_SID = 'pk' where FLDTYPE_SID = 'PK'"));
    EXPECT_EQ(PosErrorOf([&] { Db->FldTypeToCapt(ftString); }),
              "Тип поля с идентификатором \"pk\" не известен системе.");
}

TEST_F(DictTest, NullCodesNeedNoDatabase)
{
    // Without a connection, null codes and ordinal 0 still convert, so these cases answer without
    // reading the table; the none texts come out too, "" for ACC.
    Db->Disconnect();
    for (const TDictCase& d : Dicts()) {
        SCOPED_TRACE(d.Table.toStdString());
        EXPECT_EQ(d.CodeTo(*Db, Variant::Null()), 0);
        EXPECT_TRUE(d.ToCode(*Db, 0).IsNull());
    }
    EXPECT_EQ(Db->FldTypeToCapt(ftNone), "не указано");
    EXPECT_EQ(Db->AccToName(aNone), "");
}

TEST_F(DictTest, ReadOncePerConnectionObject)
{
    // The first conversion reads FLDTYPE; this object does not see the changed caption and code
    // afterwards, even after Clear and Disconnect.
    EXPECT_EQ(Db->FldTypeToCapt(ftDate), "Дата");
    ExecSQL(*Db, QStringLiteral("update FLDTYPE set FLDTYPE_CAPT = 'Календарь', FLDTYPE_ID = 90 where FLDTYPE_SID = 'Date'"));
    EXPECT_EQ(Db->FldTypeToCapt(ftDate), "Дата");
    Db->Clear();
    Db->Disconnect();
    // 9 is Date's code as created, Date being the ninth identifier in the list.
    EXPECT_EQ(Db->FldTypeToCode(ftDate), 9);
    EXPECT_EQ(Db->CodeToFldType(9), ftDate);

    // A new TDB on the same database file reads the table again and sees the changed row.
    TDB fresh;
    fresh.Settings.Database = Path;
    fresh.Connect();
    EXPECT_EQ(fresh.FldTypeToCapt(ftDate), "Календарь");
    EXPECT_EQ(fresh.FldTypeToCode(ftDate), 90);
}

TEST_F(DictTest, FilterTypesWithoutRowKeepCodeZero)
{
    // With these rows gone, both values have code 0 as an int, not null.
    ExecSQL(*Db, QStringLiteral("delete from FLTRTRTP where FLTRTRTP_SID in ('In', 'Exist')"));
    EXPECT_EQ(Db->FilterTreeTypeToCode(fttExist), 0);
    EXPECT_EQ(Db->FilterTreeTypeToCode(fttExist).Kind(), Variant::vkInt);
    EXPECT_EQ(Db->FilterTreeTypeToCode(fttIn), 0);
    // code 0 finds the first entry without a row
    EXPECT_EQ(Db->CodeToFilterTreeType(0), fttIn);
    EXPECT_EQ(Db->CodeToFilterTreeType(8), fttBetween);
}

TEST_F(TypedTextTest, StrToVarByFldType)
{
    const Variant null = Variant::Null();
    struct Case { const char* text; TFldType type; Variant want; };
    // Checks the kind as well as the value, so an int 12 would not pass for Fixed(12.0). In the
    // cases below, blank text gives null for every type, ftString included, while other text keeps
    // its spaces; an int may have leading but not trailing spaces; amounts round half away from
    // zero, 2,345 to 2.35 and -2,345 to -2.35; the scaled value is the amount times 10000, so
    // 229999999997699,9951 rounds to 229999999997700,00 and gives 2299999999977000000.
    auto check = [&](std::initializer_list<Case> ACases) {
        for (const Case& c : ACases) {
            const Variant got = Db->StrToVarByFldType(QString::fromUtf8(c.text), c.type);
            EXPECT_EQ(got, c.want) << '"' << c.text << "\" as " << c.type;
            EXPECT_EQ(got.Kind(), c.want.Kind()) << '"' << c.text << "\" as " << c.type;
        }
    };
    // amounts are held exactly, in fixed point
    check({{"", ftDate, null}, {" \t ", ftDate, null}, {"   ", ftString, null}, {" ", ftInt, null},
           {"", ftNum182, null}, {"  ", ftBoolean, null}, {" ", ftNone, null},
           {" a b ", ftString, " a b "}, {"2,346", ftString, "2,346"},
           {"42", ftInt, 42}, {"  -7", ftInt, -7}, {"2147483647", ftInt, INT_MAX},
           {"2,346", ftNum182, Variant::Fixed(2.35)}, {"-2,346", ftNum182, Variant::Fixed(-2.35)},
           {"2,345", ftNum182, Variant::Fixed(2.35)}, {"-2,345", ftNum182, Variant::Fixed(-2.35)},
           {"2,344", ftNum182, Variant::Fixed(2.34)}, {"1,0005", ftNum183, Variant::Fixed(1.001)},
           {"-1,0005", ftNum183, Variant::Fixed(-1.001)}, {"1,23456", ftNum184, Variant::Fixed(1.2346)},
           {"12", ftNum182, Variant::Fixed(12.0)},
           {"12345678901234,56", ftNum182, Variant::FromScaled(123456789012345600)},
           {"229999999997699,9951", ftNum182, Variant::FromScaled(2299999999977000000)}});

    // Not numbers of the type: the message names the text.
    for (const char* text : {"12 ", "1,5", "abc", "2147483648", "1 2"})
        EXPECT_TRUE(RaisedMessage([&] { Db->StrToVarByFldType(QString::fromUtf8(text), ftInt); })
                        .contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(text))))
            << text;
    // Under the Russian locale a dot is no decimal sign, and 999999999999999 is beyond what an
    // ftNum182 value takes.
    for (const char* text : {"2.346", "2,3,4", "abc", "-", "999999999999999"})
        EXPECT_TRUE(RaisedMessage([&] { Db->StrToVarByFldType(QString::fromUtf8(text), ftNum182); })
                        .contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(text))))
            << text;

    // In the C locale the dot is the decimal sign and the comma is refused; 0.00005 still rounds
    // up to 0.0001 at four decimals.
    QLocale::setDefault(QLocale::c());
    check({{"2.346", ftNum182, Variant::Fixed(2.35)}, {"-2.346", ftNum182, Variant::Fixed(-2.35)},
           {"0.00005", ftNum184, Variant::Fixed(0.0001)}});
    EXPECT_TRUE(RaisedMessage([&] { Db->StrToVarByFldType(QStringLiteral("2,346"), ftNum182); }).contains("\"2,346\""));
}

TEST_F(TypedTextTest, VarToStrByFldType)
{
    const Variant null = Variant::Null();
    struct Case { Variant value; TFldType type; QString want; };
    // Values round to the type's decimals half away from zero and lose trailing zeros, with no
    // thousands separators; a value that rounds to zero shows as 0 without sign, as -0.004 does at
    // two decimals, and text such as "12,5" passes through.
    for (const Case& c : std::initializer_list<Case>{
             {null, ftBoolean, ""}, {null, ftDate, ""}, {null, ftNum182, ""}, {null, ftString, ""},
             {" a ", ftString, " a "}, {42, ftInt, "42"}, {-1234567, ftInt, "-1234567"},
             {12.50, ftNum182, "12,5"}, {3, ftNum182, "3"}, {3, ftNum184, "3"},
             {2.345, ftNum182, "2,35"}, {-2.345, ftNum182, "-2,35"}, {2.344, ftNum182, "2,34"},
             {Variant::FromScaled(23450), ftNum182, "2,35"}, {Variant::FromScaled(-23450), ftNum182, "-2,35"},
             {1.23456, ftNum184, "1,2346"}, {1.2345, ftNum183, "1,235"}, {0.0001, ftNum184, "0,0001"},
             {0.00004, ftNum184, "0"}, {-0.004, ftNum182, "0"}, {1234567.5, ftNum182, "1234567,5"},
             {12345678901234.56, ftNum182, "12345678901234,56"}, {"12,5", ftNum182, "12,5"},
             // exact at the edge of the range; a computed value past it is shown all the same
             {Variant::FromScaled(2299999999977000000), ftNum182, "229999999997700"},
             {2.07e16, ftNum182, "20700000000000000"}, {-2.5e16, ftNum184, "-25000000000000000"}})
        EXPECT_EQ(Db->VarToStrByFldType(c.value, c.type), c.want) << ::testing::PrintToString(c.value) << " as " << c.type;

    // The C locale gives the same digits with a dot.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Db->VarToStrByFldType(12.50, ftNum182), "12.5");
    EXPECT_EQ(Db->VarToStrByFldType(Variant::FromScaled(-23450), ftNum182), "-2.35");
    EXPECT_EQ(Db->VarToStrByFldType(3, ftNum183), "3");
}

TEST_F(TypedTextTest, TypesWithoutTextForm)
{
    // The type is named by its caption in the database.
    ExecSQL(*Db, QStringLiteral("update FLDTYPE set FLDTYPE_CAPT = 'Календарная дата' where FLDTYPE_SID = 'Date'"));
    struct Case { TFldType type; Variant value; QString capt; };
    // Each type here has no text form: both directions raise and name the type by its caption,
    // which for Date is the one just written to FLDTYPE.
    for (const Case& c : std::initializer_list<Case>{
             {ftDate, Day, "Календарная дата"}, {ftBoolean, true, "Логическое"}, {ftPK, 1, "Первичный ключ"},
             {ftFK, 1, "Ссылка"}, {ftFormula, 1, "Формула"}, {ftObjTempl, "x", "Шаблон"}, {ftNone, 1, "не указано"}}) {
        EXPECT_EQ(PosErrorOf([&] { Db->StrToVarByFldType(c.value.AsString(), c.type); }),
                  QStringLiteral("TDB.StrToVarByFldType: Для типа поля \"%1\" преобразование невозможно.").arg(c.capt));
        EXPECT_EQ(PosErrorOf([&] { Db->VarToStrByFldType(c.value, c.type); }),
                  QStringLiteral("TDB.VarToStrByFldType: Для типа поля \"%1\" преобразование невозможно.").arg(c.capt));
    }
}
