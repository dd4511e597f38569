/*
 * Checks NumberText, which shows a value of a field type with no-break spaces between groups of
 * three digits and the type's decimals. Also checks UngroupedNumber, which takes those spaces out
 * again so that a shown number parses with the locale. G writes the expected texts with "_" for
 * the no-break space.
 */
#include "core/format.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

QString G(const char* AText)
{
    // "_" stands for the no-break space between thousands
    return QString::fromUtf8(AText).replace(u'_', QChar(0x00A0));
}

TEST(NumberText, FieldDecimalsAndThousandsApart)
{
    struct Case { Variant value; TFldType type; QString want; };
    // ftNum182 always shows two decimals, 18,50, and 0,00 for -0.004; ftNum183 and ftNum184 round
    // but drop trailing zeros, giving 2,5 and 1_000; ftInt is grouped, ftPK not; null gives the
    // empty text and a string passes unchanged.
    for (const Case& c : std::initializer_list<Case>{
             {Variant::Fixed(18.5), ftNum182, G("18,50")},
             {Variant::Fixed(11056.5), ftNum182, G("11_056,50")},
             {Variant::Fixed(1234567.891), ftNum182, G("1_234_567,89")},
             {Variant::Fixed(-11056.5), ftNum182, G("-11_056,50")},
             {Variant::Fixed(-0.004), ftNum182, G("0,00")},
             {Variant::Fixed(0.005), ftNum182, G("0,01")},
             {Variant(100), ftNum182, G("100,00")},
             {Variant(2.5), ftNum183, G("2,5")},
             {Variant::Fixed(6), ftNum183, G("6")},
             {Variant::Fixed(1234.0005), ftNum183, G("1_234,001")},
             {Variant::Fixed(92.1234), ftNum184, G("92,1234")},
             {Variant::Fixed(1000), ftNum184, G("1_000")},
             {Variant(12.34567), ftNum184, G("12,3457")},
             {Variant(999), ftInt, G("999")},
             {Variant(1000), ftInt, G("1_000")},
             {Variant(-1234567), ftInt, G("-1_234_567")},
             {Variant(123456), ftPK, G("123456")},
             {Variant::Null(), ftNum182, QString()},
             {Variant(QStringLiteral("abc")), ftString, QStringLiteral("abc")},
         })
        EXPECT_EQ(NumberText(c.value, c.type), c.want) << c.want.toStdString() << " type " << c.type;
}

TEST(NumberText, ShownNumbersReadBack)
{
    struct Case { QString shown; QString want; };
    // Both the no-break space and the plain space go when they stand between digits.
    for (const Case& c : std::initializer_list<Case>{
             {G("11_056,50"), QStringLiteral("11056,50")},
             {QStringLiteral("11 056,50"), QStringLiteral("11056,50")},
             {G("-1_234_567,8901"), QStringLiteral("-1234567,8901")},
             {QStringLiteral("1 2 3"), QStringLiteral("123")},
             {QStringLiteral(" 12 "), QStringLiteral(" 12 ")},      // only spaces between digits go
             {QStringLiteral("12 ,5"), QStringLiteral("12 ,5")},
         })
        EXPECT_EQ(UngroupedNumber(c.shown), c.want) << c.shown.toStdString();
    // what a grid shows of a number reads back as that number
    for (const Variant& v : {Variant::Fixed(11056.5), Variant::Fixed(-1234567.89), Variant::Fixed(0.5)})
        EXPECT_EQ(QLocale().toDouble(UngroupedNumber(NumberText(v, ftNum182))), v.AsFloat());
}

} // namespace
