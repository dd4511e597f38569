/*
 * Checks the Russian number-to-words functions against fixed tables of expected texts.
 * NumberInWords spells a signed 64-bit number, with masculine or feminine forms for the last
 * group. The noun-form table from RoubleWords picks the One, Few or Many form for a count.
 * AmountInWords combines both for a sum given in hundredths of a currency unit. Each test loops
 * over an initializer list of cases and names the failing input in its message.
 */
#include "core/numberwords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The expected texts are UTF-8 literals, so each is turned into a QString before it is compared
// with the QString the functions return.
QString U(const char* AText)
{
    return QString::fromUtf8(AText);
}

TEST(NumberWords, GendersPluralFormsAndScales)
{
    struct Case { qint64 number; bool feminine; const char* want; };
    // The feminine flag changes only the last group: 21000001 ends in один for false and одна for
    // true. The thousands group is spelled feminine whatever the flag (1000 is одна тысяча, 21000
    // is двадцать одна тысяча), and millions stay masculine (2000000 with true is still два
    // миллиона).
    for (const Case& c : std::initializer_list<Case>{
             {0, false, "ноль"},
             {1, false, "один"},
             {1, true, "одна"},
             {2, false, "два"},
             {2, true, "две"},
             {5, false, "пять"},
             {10, false, "десять"},
             {11, false, "одиннадцать"},
             {12, true, "двенадцать"},
             {14, false, "четырнадцать"},
             {19, false, "девятнадцать"},
             {20, false, "двадцать"},
             {21, true, "двадцать одна"},
             {40, false, "сорок"},
             {99, false, "девяносто девять"},
             {100, false, "сто"},
             {101, false, "сто один"},
             {111, false, "сто одиннадцать"},
             {212, false, "двести двенадцать"},
             {999, false, "девятьсот девяносто девять"},
             {1000, false, "одна тысяча"},
             {1001, false, "одна тысяча один"},
             {2000, false, "две тысячи"},
             {4000, false, "четыре тысячи"},
             {5000, false, "пять тысяч"},
             {11000, false, "одиннадцать тысяч"},
             {21000, false, "двадцать одна тысяча"},
             {22000, false, "двадцать две тысячи"},
             {112000, false, "сто двенадцать тысяч"},
             {1000000, false, "один миллион"},
             {2000000, true, "два миллиона"},
             {5000000, false, "пять миллионов"},
             {21000001, false, "двадцать один миллион один"},
             {21000001, true, "двадцать один миллион одна"},
             {1002003004, false, "один миллиард два миллиона три тысячи четыре"},
             {-5, false, "минус пять"},
             // the ends of the range, the lowest one without a positive counterpart
             {std::numeric_limits<qint64>::max(), false,
              "девять квинтиллионов двести двадцать три квадриллиона триста семьдесят два триллиона тридцать шесть"
              " миллиардов восемьсот пятьдесят четыре миллиона семьсот семьдесят пять тысяч восемьсот семь"},
             {std::numeric_limits<qint64>::min(), false,
              "минус девять квинтиллионов двести двадцать три квадриллиона триста семьдесят два триллиона тридцать"
              " шесть миллиардов восемьсот пятьдесят четыре миллиона семьсот семьдесят пять тысяч восемьсот восемь"},
         })
        EXPECT_EQ(NumberInWords(c.number, c.feminine), U(c.want)) << c.number << (c.feminine ? " f" : " m");
}

TEST(NumberWords, NounFormAfterANumber)
{
    const TNounForms& rub = RoubleWords().Unit;
    // Pointers to members of rub let each case name which of the three stored forms it expects
    // without repeating the word itself.
    struct Case { qint64 number; const QString* want; };
    // The form follows the last two digits. A number ending in 1 takes One except after 11 (21 and
    // 101 give One, 111 gives Many). Endings 2 to 4 take Few except 12 to 14. Everything else, 0
    // and 1000 included, takes Many. -1 giving One shows the sign is ignored.
    for (const Case& c : std::initializer_list<Case>{{0, &rub.Many}, {1, &rub.One}, {2, &rub.Few}, {4, &rub.Few},
                                                     {5, &rub.Many}, {11, &rub.Many}, {12, &rub.Many}, {14, &rub.Many},
                                                     {21, &rub.One}, {22, &rub.Few}, {101, &rub.One}, {111, &rub.Many},
                                                     {112, &rub.Many}, {1000, &rub.Many}, {-1, &rub.One}})
        EXPECT_EQ(rub.For(c.number), *c.want) << c.number;
}

TEST(NumberWords, AmountsInRoublesAndOtherCurrencies)
{
    struct Case { qint64 hundredths; const char* currency; const char* want; };
    // The whole part is spelled with a capital first letter and followed by the two-digit
    // remainder: 12345 splits into 123 and 45, giving Сто двадцать три рубля 45 копеек. The
    // currency name matches regardless of case (рубль at 200). A negative sum keeps Минус even
    // when the whole part is zero (-50). A currency with no word table, Юань here, falls back to
    // the name in brackets and the remainder over 100.
    for (const Case& c : std::initializer_list<Case>{
             {0, "Рубль", "Ноль рублей 00 копеек"},
             {1, "Рубль", "Ноль рублей 01 копейка"},
             {100, "Рубль", "Один рубль 00 копеек"},
             {200, "рубль", "Два рубля 00 копеек"},
             {500, "Рубль", "Пять рублей 00 копеек"},
             {1102, "Рубль", "Одиннадцать рублей 02 копейки"},
             {1221, "Рубль", "Двенадцать рублей 21 копейка"},
             {1311, "Рубль", "Тринадцать рублей 11 копеек"},
             {1400, "Рубль", "Четырнадцать рублей 00 копеек"},
             {2100, "Рубль", "Двадцать один рубль 00 копеек"},
             {10100, "Рубль", "Сто один рубль 00 копеек"},
             {12345, "Рубль", "Сто двадцать три рубля 45 копеек"},
             {100000, "Рубль", "Одна тысяча рублей 00 копеек"},
             {200001, "Рубль", "Две тысячи рублей 01 копейка"},
             {500099, "Рубль", "Пять тысяч рублей 99 копеек"},
             {100000000, "Рубль", "Один миллион рублей 00 копеек"},
             {2100000100, "Рубль", "Двадцать один миллион один рубль 00 копеек"},
             {-12345, "Рубль", "Минус сто двадцать три рубля 45 копеек"},
             {-50, "Рубль", "Минус ноль рублей 50 копеек"},
             {2101, "Доллар США", "Двадцать один доллар США 01 цент"},
             {300022, "Доллар США", "Три тысячи долларов США 22 цента"},
             {200005, "Евро", "Две тысячи евро 05 евроцентов"},
             {12345, "Юань", "Сто двадцать три (Юань) 45/100"},
         })
        EXPECT_EQ(AmountInWords(c.hundredths, U(c.currency)), U(c.want)) << c.hundredths << ' ' << c.currency;
}

} // namespace
