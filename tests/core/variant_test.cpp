/*
 * Tests for the value type Variant and the helpers around it: half-away-from-zero rounding of
 * doubles and of scaled integers, kinds and construction, conversions between text, numbers,
 * booleans and dates under the default locale, equality and ordering across kinds, arithmetic with
 * its kind promotion, the printf-like Format, and ExceptionPos chaining with the debug-message
 * switch. The two fixtures set a Russian default locale, so decimal texts use a comma unless a
 * test switches to QLocale::c(). Failures are checked either by the thrown type EVariantError or
 * by the exact message text.
 */
#include "support/testdb.h"

#include <QLocale>
#include <QObject>

#include <climits>
#include <functional>
#include <iomanip>
#include <stdexcept>

namespace {


// Number and date texts follow the locale: Russian unless a test says otherwise.
class RussianLocaleTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    // Restoring the locale after each test undoes the switch to QLocale::c() that Conversions and
    // Specifiers make halfway through, so later tests still start with comma decimals.
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
};

class VariantTest : public RussianLocaleTest {};
class FormatTest : public RussianLocaleTest {};

// A leap-year date, so Day.addDays(1) is 29 February; its text form under the Russian locale is
// "28.02.2024".
const QDate Day(2024, 2, 28);

} // namespace

// The double cases require that values whose binary form lies just under a half, such as 2.345,
// 1.005 and even 0.49999999999999994, still round as halves; large amounts keep only the digits
// that print, so 5e12 + 0.004 to two places gives exactly 5e12.
TEST(VariantRounding, HalvesGoAwayFromZero)
{
    struct Case { double value; int digits; double want; };
    for (const Case& c : std::initializer_list<Case>{
             {2.346, 2, 2.35}, {-2.346, 2, -2.35},
             {2.345, 2, 2.35}, {-2.345, 2, -2.35},   // held as 2.34499…: still a half
             {1.005, 2, 1.01}, {0.285, 2, 0.29}, {0.7035 / 0.3, 2, 2.35}, {0.49999999999999994, 0, 1},
             {2.344, 2, 2.34}, {-2.344, 2, -2.34},
             {0.5, 0, 1}, {-0.5, 0, -1}, {0.49999, 0, 0}, {2.5, 0, 3},
             {1.23455, 4, 1.2346}, {1.2345, 3, 1.235}, {7, 2, 7},
             // large amounts: no more than the digits that print count
             {123456789012.345, 2, 123456789012.35}, {5e12 + 0.004, 2, 5e12},
             {1e14 + 0.4, 0, 1e14}, {12345678901234.56, 2, 12345678901234.56}})
        EXPECT_EQ(RoundHalfAway(c.value, c.digits), c.want)
            << std::setprecision(17) << c.value << " to " << c.digits;

    // Scaled values carry four implied decimals (FromScaled(125000) is 12.5); digits is how many
    // of them survive. So 23450 is 2.345 and to two digits becomes 2.35, i.e. 23500, and 25000 to
    // no digits is 2.5 rounded to 3, i.e. 30000. INT64_MIN to two digits ends in ...5808, which
    // rounds down in size to ...5800, the negated INT64_MAX / 100 * 100.
    struct ScaledCase { qint64 scaled; int digits; qint64 want; };
    for (const ScaledCase& c : std::initializer_list<ScaledCase>{
             {23460, 2, 23500}, {-23460, 2, -23500}, {23450, 2, 23500}, {-23450, 2, -23500},
             {23440, 2, 23400}, {12345, 3, 12350}, {25000, 0, 30000}, {24999, 0, 20000},
             {-25000, 0, -30000}, {12345, 4, 12345}, {0, 2, 0},
             // the edges of the range: no wrap, no change of sign
             {INT64_MAX, 2, INT64_MAX / 100 * 100}, {-INT64_MAX, 2, -(INT64_MAX / 100 * 100)},
             {INT64_MIN, 4, INT64_MIN}, {INT64_MIN, 2, -(INT64_MAX / 100 * 100)}})
        EXPECT_EQ(RoundScaled(c.scaled, c.digits), c.want) << c.scaled << " to " << c.digits;
    // rounding up past the range is refused, not wrapped
    EXPECT_TRUE(RaisedMessage([] { RoundScaled(INT64_MAX, 3); }).contains(QStringLiteral("не помещается")));
    // Rounding INT64_MIN to three digits would need ...5810, one step beyond the range, so this
    // too must be refused rather than wrapped.
    EXPECT_TRUE(RaisedMessage([] { RoundScaled(INT64_MIN, 3); }).contains(QStringLiteral("не помещается")));
}

TEST_F(VariantTest, Construction)
{
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_TRUE(Variant().IsNullOrEmpty());
    EXPECT_TRUE(Variant::Null().IsNullOrEmpty());
    EXPECT_FALSE(Variant(0).IsNullOrEmpty());
    EXPECT_FALSE(Variant(QString()).IsNullOrEmpty());

    // 64-bit integers stay integers while they fit 32 bits.
    EXPECT_EQ(Variant(qint64(INT_MAX)).Kind(), Variant::vkInt);
    // INT_MAX + 1 no longer fits 32 bits, so the value is held as a float instead; the same holds
    // below INT_MIN.
    EXPECT_EQ(Variant(qint64(INT_MAX) + 1).Kind(), Variant::vkFloat);
    EXPECT_EQ(Variant(qint64(INT_MIN) - 1).AsFloat(), -2147483649.0);

    // Fixed-point holds four decimals exactly; more are rounded halves away from zero.
    EXPECT_EQ(Variant::Fixed(0.1).RawScaled(), 1000);
    // The fifth decimal here is a half, so Fixed rounds away from zero in both signs, while
    // 2.00004 drops it.
    EXPECT_EQ(Variant::Fixed(2.00005).RawScaled(), 20001);
    EXPECT_EQ(Variant::Fixed(-2.00005).RawScaled(), -20001);
    EXPECT_EQ(Variant::Fixed(2.00004).RawScaled(), 20000);
    EXPECT_EQ(Variant::Fixed(123456789012.3456).RawScaled(), 1234567890123456);
    EXPECT_EQ(Variant::FromScaled(125000).Kind(), Variant::vkFixed);
    EXPECT_EQ(Variant::FromScaled(125000).AsFloat(), 12.5);
    // 1e300 times the four-decimal scale cannot fit a 64-bit integer, so Fixed must throw instead
    // of saturating.
    EXPECT_THROW(Variant::Fixed(1e300), EVariantError);
}

TEST_F(VariantTest, ConversionFailures)
{
    // Each case pairs a conversion call with the exact message it must raise; null and empty
    // values must give different messages.
    struct Case { std::function<void()> work; QString want; };
    const Variant null = Variant::Null(), empty;
    for (const Case& c : std::initializer_list<Case>{
             {[&] { null.AsInteger(); }, "Variant is null"},
             {[&] { null.AsFloat(); }, "Variant is null"},
             {[&] { null.AsBoolean(); }, "Variant is null"},
             {[&] { null.AsDate(); }, "Variant is null"},
             {[&] { empty.AsInteger(); }, "Variant is empty"},
             {[&] { empty.AsBoolean(); }, "Variant is empty"},
             {[&] { empty.AsFloat(); }, "Variant is empty"}})
        EXPECT_EQ(RaisedMessage(c.work), c.want);

    // A text that is no number: the message names the text.
    for (const auto& work : std::initializer_list<std::function<void()>>{
             [] { Variant("12 abc").AsInteger(); },
             [] { Variant("12 abc").AsFloat(); },
             [] { Variant("12 abc").AsBoolean(); },
             [] { Variant("12 abc").AsDate(); }}) {
        EXPECT_THROW(work(), EVariantError);
        // The work is called again for the message, so each call has to raise anew, and the
        // message must quote the offending text.
        EXPECT_TRUE(RaisedMessage(work).contains(QStringLiteral("\"12 abc\""))) << RaisedMessage(work).toStdString();
    }

    // 3e9 and its text form exceed INT_MAX, so AsInteger refuses them instead of truncating.
    EXPECT_THROW(Variant(3e9).AsInteger(), EVariantError);
    EXPECT_THROW(Variant("3000000000").AsInteger(), EVariantError);
    EXPECT_THROW(Variant(true).AsDate(), EVariantError);
    EXPECT_THROW(Variant(Day).AsBoolean(), EVariantError);
}

TEST_F(VariantTest, Conversions)
{
    struct IntCase { Variant value; int want; };
    // Texts are parsed with either a comma or a dot as separator and then rounded half away, so
    // "12,5" gives 13. Dates convert to a day serial counted from 30 December 1899, so 31 December
    // 1899 gives 1.
    for (const IntCase& c : std::initializer_list<IntCase>{
             {"42", 42}, {" -42 ", -42}, {"12,5", 13}, {"12.5", 13}, {2.5, 3}, {-2.5, -3}, {2.4999, 2},
             {Variant::FromScaled(25000), 3}, {Variant::FromScaled(-25000), -3},
             {Variant::FromScaled(24999), 2}, {true, 1}, {false, 0}, {QDate(1899, 12, 31), 1}})
        EXPECT_EQ(c.value.AsInteger(), c.want) << ::testing::PrintToString(c.value);

    struct FloatCase { Variant value; double want; };
    for (const FloatCase& c : std::initializer_list<FloatCase>{
             {"12,5", 12.5}, {"12.5", 12.5}, {" -0,25", -0.25}, {Variant::FromScaled(5), 0.0005},
             {7, 7}, {true, 1}, {QDate(2023, 3, 15), 45000}})
        EXPECT_EQ(c.value.AsFloat(), c.want) << ::testing::PrintToString(c.value);

    struct BoolCase { Variant value; bool want; };
    for (const BoolCase& c : std::initializer_list<BoolCase>{
             {"True", true}, {"false", false}, {"0", false}, {"2", true}, {0, false}, {-1, true},
             {Variant::FromScaled(1), true}, {0.0, false}})
        EXPECT_EQ(c.value.AsBoolean(), c.want) << ::testing::PrintToString(c.value);

    struct DateCase { Variant value; QDate want; };
    // A fractional serial such as 45000.75 still yields its whole day; serial 0 is the epoch day
    // itself.
    for (const DateCase& c : std::initializer_list<DateCase>{
             {"28.02.2024", Day}, {"2024-02-28", Day}, {Day, Day},
             {45000, QDate(2023, 3, 15)}, {45000.75, QDate(2023, 3, 15)}, {0, QDate(1899, 12, 30)}})
        EXPECT_EQ(c.value.AsDate(), c.want) << ::testing::PrintToString(c.value);
    EXPECT_EQ(DateToSerial(QDate(2023, 3, 15)), 45000);
    // Negative serials count back before the epoch: -1 is the day before 30 December 1899.
    EXPECT_EQ(SerialToDate(-1), QDate(1899, 12, 29));

    struct TextCase { Variant value; QString want; };
    // Null and empty both print as empty text; fixed values drop trailing zeros (30000 prints
    // "3"), and 0.1 + 0.2 must print "0,3", so floats are not shown at full binary precision.
    for (const TextCase& c : std::initializer_list<TextCase>{
             {Variant::Null(), ""}, {Variant(), ""}, {42, "42"}, {-1234567, "-1234567"},
             {Variant::FromScaled(125000), "12,5"}, {Variant::FromScaled(-5), "-0,0005"},
             {Variant::FromScaled(30000), "3"}, {12.5, "12,5"}, {1234567.25, "1234567,25"},
             {0.1 + 0.2, "0,3"}, {true, "True"}, {false, "False"}, {Day, "28.02.2024"}, {" x ", " x "}})
        EXPECT_EQ(c.value.AsString(), c.want) << ::testing::PrintToString(c.value);

    // Under the C locale the separator becomes a dot for both printing and parsing; TearDown
    // restores the Russian one.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Variant(12.5).AsString(), "12.5");
    EXPECT_EQ(Variant::FromScaled(-125000).AsString(), "-12.5");
    EXPECT_EQ(Variant("12.5").AsFloat(), 12.5);
}

TEST_F(VariantTest, EqualityAndOrdering)
{
    const Variant null = Variant::Null(), empty;
    struct Case { Variant a, b; bool equal; };
    // A number compared with a numeric text converts the text, so 3 equals "3,0", but two texts
    // compare as text and case matters, so "3" differs from "3,0" and "a" from "A". Null equals
    // only null and empty only empty.
    for (const Case& c : std::initializer_list<Case>{
             {3, "3", true}, {"3", 3, true}, {3, "3,0", true}, {3, 3.0, true},
             {3, Variant::FromScaled(30000), true}, {Variant::FromScaled(1000), 0.1, true},
             {true, true, true}, {"a", "a", true}, {Day, Day, true},
             {null, null, true}, {empty, empty, true},
             {null, 0, false}, {0, null, false}, {null, "", false}, {empty, null, false}, {empty, 0, false},
             {"3", "3,0", false}, {"abc", 0, false}, {"a", "A", false}, {Day, Day.addDays(1), false},
             {1, 2, false}, {true, false, false}, {Variant::FromScaled(1), Variant::FromScaled(2), false}})
        EXPECT_EQ(c.a == c.b, c.equal) << ::testing::PrintToString(c.a) << " == " << ::testing::PrintToString(c.b);

    struct LessCase { Variant a, b; };
    // Mixed number and text pairs order numerically, so "10" < 11 and -1 < "2".
    for (const LessCase& c : std::initializer_list<LessCase>{
             {2, 2.5}, {Variant::FromScaled(1), 0.0002}, {Variant::FromScaled(-10000), 0}, {-1, "2"},
             {"10", 11}, {"a", "b"}, {Day, Day.addDays(1)}, {INT_MIN, INT_MAX}, {false, true}}) {
        EXPECT_TRUE(c.a < c.b) << ::testing::PrintToString(c.a) << " < " << ::testing::PrintToString(c.b);
        EXPECT_TRUE(c.b > c.a) << ::testing::PrintToString(c.b) << " > " << ::testing::PrintToString(c.a);
    }

    // Kinds that cannot be compared are neither less, greater nor equal.
    struct PairCase { Variant a, b; };
    // These pairs must give unordered from <=>, so every relational operator on them is false.
    for (const PairCase& c : std::initializer_list<PairCase>{
             {null, 1}, {1, null}, {empty, 1}, {"abc", 1}, {Day, 1}, {Day, "abc"}})
        EXPECT_EQ(c.a <=> c.b, std::partial_ordering::unordered)
            << ::testing::PrintToString(c.a) << " <=> " << ::testing::PrintToString(c.b);
}

TEST_F(VariantTest, Arithmetic)
{
    const Variant null = Variant::Null();
    struct Case { Variant a; char op; Variant b; Variant want; Variant::TKind kind; };
    // Integer results that leave 32 bits become floats, division always yields a float even for 4
    // / 2, fixed with an integer stays fixed, and fixed with a float becomes float. Fixed times
    // fixed is rounded back to four decimals: 1.2345 × 1.0001 = 1.23462345 gives 12346. An integer
    // plus a numeric text gives a float; two texts concatenate; date plus or minus days stays a
    // date, and date minus date gives whole days. Any null operand makes the result null, even for
    // division by zero.
    for (const Case& c : std::initializer_list<Case>{
             {2, '+', 3, 5, Variant::vkInt},
             {INT_MAX, '+', 1, 2147483648.0, Variant::vkFloat},
             {INT_MIN, '-', 1, -2147483649.0, Variant::vkFloat},
             {65536, '*', 65536, 4294967296.0, Variant::vkFloat},
             {-6, '*', 7, -42, Variant::vkInt},
             {7, '/', 2, 3.5, Variant::vkFloat},
             {4, '/', 2, 2, Variant::vkFloat},
             {Variant::FromScaled(1000), '+', Variant::FromScaled(2000), Variant::FromScaled(3000), Variant::vkFixed},
             {Variant::FromScaled(5000), '+', 1, Variant::FromScaled(15000), Variant::vkFixed},
             {1, '-', Variant::FromScaled(5000), Variant::FromScaled(5000), Variant::vkFixed},
             {Variant::FromScaled(12345), '*', Variant::FromScaled(10001), Variant::FromScaled(12346), Variant::vkFixed},
             {Variant::FromScaled(-12345), '*', Variant::FromScaled(10001), Variant::FromScaled(-12346), Variant::vkFixed},
             {Variant::FromScaled(5000), '+', 0.25, 0.75, Variant::vkFloat},
             {2, '+', "3", 5, Variant::vkFloat},
             {"ab", '+', "cd", "abcd", Variant::vkString},
             {Day, '+', 3, Day.addDays(3), Variant::vkDate},
             {3, '+', Day, Day.addDays(3), Variant::vkDate},
             {Day, '-', 3, Day.addDays(-3), Variant::vkDate},
             {Day.addDays(10), '-', Day, 10, Variant::vkInt},
             {Day, '-', Day.addDays(1), -1, Variant::vkInt},
             {null, '+', 1, null, Variant::vkNull},
             {1, '*', null, null, Variant::vkNull},
             {null, '/', 0, null, Variant::vkNull},
             {Day, '-', null, null, Variant::vkNull},
             {"ab", '+', null, null, Variant::vkNull}}) {
        // The op character selects which of the four operators is applied, so one table covers all
        // of them.
        const Variant got = c.op == '+' ? c.a + c.b : c.op == '-' ? c.a - c.b : c.op == '*' ? c.a * c.b : c.a / c.b;
        const std::string what = ::testing::PrintToString(c.a) + ' ' + c.op + ' ' + ::testing::PrintToString(c.b);
        EXPECT_EQ(got, c.want) << what;
        EXPECT_EQ(got.Kind(), c.kind) << what;
    }
    EXPECT_EQ(-Variant(5), Variant(-5));
    // Negating INT_MIN gives 2147483648, which does not fit 32 bits, so the result is a float.
    EXPECT_EQ((-Variant(INT_MIN)).Kind(), Variant::vkFloat);
    EXPECT_EQ(-Variant(INT_MIN), 2147483648.0);
    EXPECT_TRUE((-null).IsNull());

    // Unlike null, an empty operand does not propagate; it raises.
    EXPECT_EQ(RaisedMessage([] { Variant() + Variant(1); }), "Variant is empty");
    EXPECT_EQ(RaisedMessage([] { Variant(1) / Variant(0); }), "Деление на ноль.");
    // A fixed zero divisor must be caught as well as an integer one.
    EXPECT_EQ(RaisedMessage([] { Variant(1) / Variant(Variant::FromScaled(0)); }), "Деление на ноль.");
    // Kinds with no meaning together are refused: date + date, number − date, date × number and
    // text + number.
    EXPECT_THROW(Variant(Day) + Variant(Day), EVariantError);
    EXPECT_THROW(Variant(2) - Variant(Day), EVariantError);
    EXPECT_THROW(Variant(Day) * Variant(2), EVariantError);
    EXPECT_THROW(Variant("ab") + Variant(1), EVariantError);
}

TEST_F(FormatTest, Specifiers)
{
    struct Case { const char* fmt; QList<Variant> args; QString want; };
    // "%1:s" picks an argument by index, and a following plain "%s" continues after the last index
    // used, so "%1:s-%0:s-%s" gives b-a-b. Widths pad right-aligned, or left with "-"; "%f"
    // without precision shows two decimals; "%x" prints uppercase hex; a text argument is accepted
    // by "%d".
    for (const Case& c : std::initializer_list<Case>{
             {"Тип поля с кодом \"%d\" не найден.", {7}, "Тип поля с кодом \"7\" не найден."},
             {"%s и %s", {"раз", "два"}, "раз и два"},
             {"%s", {Variant::FromScaled(125000)}, "12,5"},
             {"%d", {"12"}, "12"},
             {"100%%", {}, "100%"},
             {"%1:s-%0:s-%s", {"a", "b"}, "b-a-b"},
             {"[%5d][%-5s]", {42, "ab"}, "[   42][ab   ]"},
             {"%.2f|%f|%g", {2.5, 3, 12.5}, "2,50|3,00|12,5"},
             {"%x", {255}, "FF"},
             // a specifier without an argument stays as written
             {"%s и %s", {"раз"}, "раз и %s"}})
        EXPECT_EQ(Format(QString::fromUtf8(c.fmt), c.args), c.want) << c.fmt;

    // Under the C locale "%f" and "%g" must print a dot.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Format(QStringLiteral("%.2f %g"), {2.5, 12.5}), "2.50 12.5");
}

// Raised outside any handler, the exception keeps the given parent and has no inner one, so its
// full text is just its message, and what() gives the same text in UTF-8.
TEST(ExceptionPosTest, RaisedOutsideHandlerStandsAlone)
{
    QObject control;
    try {
        RaisePos(QStringLiteral("Нужно выделить поле."), &control);
        FAIL() << "no exception";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), "Нужно выделить поле.");
        EXPECT_EQ(QString::fromUtf8(e.what()), "Нужно выделить поле.");
        EXPECT_EQ(e.Parent, &control);
        EXPECT_FALSE(e.Inner);
        EXPECT_EQ(ExceptionText(e), "Нужно выделить поле.");
    }
    // CreateFmt only builds the exception, formatting with Format's rules, without throwing it.
    EXPECT_EQ(ExceptionPos::CreateFmt(QStringLiteral("Поле \"%s\" с кодом %d."), {"Имя", 5}).Message(),
              "Поле \"Имя\" с кодом 5.");
}

// RaisePos inside a catch block chains the exception being handled, so ExceptionText lists the
// messages from outermost to innermost, separated by CRLF, ending with the what() of the
// std::runtime_error.
TEST(ExceptionPosTest, RaisedInHandlerChainsHandledOne)
{
    try {
        try {
            try {
                throw std::runtime_error("lock conflict");
            } catch (...) {
                RaisePos(QStringLiteral("Функция формулы не найдена."));
            }
        } catch (...) {
            RaisePosFmt(QStringLiteral("Объект \"%s\": Загрузка шаблона."), {"Клиенты"});
        }
        FAIL() << "no exception";
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.Message(), "Объект \"Клиенты\": Загрузка шаблона.");
        // No parent was passed, so Parent stays null.
        EXPECT_TRUE(e.Parent.isNull());
        EXPECT_EQ(ExceptionText(e),
                  "Объект \"Клиенты\": Загрузка шаблона.\r\nФункция формулы не найдена.\r\nlock conflict");
        // The text is the same whether read from the caught reference or from the current
        // exception_ptr.
        EXPECT_EQ(ExceptionText(std::current_exception()), ExceptionText(e));
    }

    // A thrown value that is no std::exception still appears in the chain, as a fixed innermost
    // line.
    try {
        try {
            throw 42;
        } catch (...) {
            RaisePos(QStringLiteral("Сбой."));
        }
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(ExceptionText(e), "Сбой.\r\nНеизвестная ошибка.");
    }
    // An empty exception_ptr gives empty text, and ExceptionMessage of a plain std::exception is
    // its what().
    EXPECT_EQ(ExceptionText(std::exception_ptr()), "");
    EXPECT_EQ(ExceptionMessage(std::runtime_error("plain")), "plain");
}

// The first ShowDebMsgFmt runs while DebMsgOn is still false, so only the two later messages may
// reach the handler. Both globals are reset before the check, so a failing expectation does not
// leave the handler pointing at this test's local list.
TEST(ExceptionPosTest, DebugMessagesOnlyWhenSwitchedOn)
{
    QStringList shown;
    DebMsgHandler = [&](const QString& AMsg) { shown << AMsg; };
    ShowDebMsgFmt(QStringLiteral("Запрос для объекта \"%s\"\r\r%s"), {"Клиенты", "select 1"});
    DebMsgOn = true;
    ShowDebMsgFmt(QStringLiteral("Запрос для объекта \"%s\"\r\r%s"), {"Клиенты", "select 1"});
    ShowDebMsg(QStringLiteral("готово"));
    DebMsgOn = false;
    DebMsgHandler = nullptr;
    EXPECT_EQ(shown, QStringList({"Запрос для объекта \"Клиенты\"\r\rselect 1", "готово"}));
}
