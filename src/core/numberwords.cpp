/*
 * Spells integers and money amounts out in Russian words. TNounForms::For picks the singular,
 * "few" or "many" form of a noun from a number's last two digits. NumberInWords splits the
 * magnitude into groups of three digits, spells each group with AddTriad in the grammatical gender
 * of its scale noun, and follows the group with that noun's form for it. AmountInWords splits
 * hundredths into whole units and two-digit cents and names both with a currency's nouns. The
 * overload taking a name falls back to a parenthesised name and "/100" when the currency is not
 * recognised.
 */
#include "core/numberwords.h"

#include <QStringList>

#include <array>

// Written here by hand: neither Qt nor any library packaged for the program
// spells numbers out in Russian with the genders and plural forms documents need.

const QString& TNounForms::For(qint64 ANumber) const
{
    // The last two digits decide first: 11–14 always take Many, so 112 gives Many even though it
    // ends in 2.
    const qint64 n = ANumber < 0 ? -ANumber : ANumber;
    const qint64 tens = n % 100;
    if (tens >= 11 && tens <= 14)
        return Many;
    // Otherwise the last digit decides: 21 gives One, 23 gives Few, 25 gives Many.
    switch (n % 10) {
    case 1: return One;
    case 2:
    case 3:
    case 4: return Few;
    default: return Many;
    }
}

namespace {

const std::array<const char*, 10> UnitsMasc = {"", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"};
const std::array<const char*, 10> UnitsFem = {"", "одна", "две", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"};
const std::array<const char*, 10> Teens = {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать",
                                           "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
const std::array<const char*, 10> Tens = {"", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят",
                                          "семьдесят", "восемьдесят", "девяносто"};
const std::array<const char*, 10> Hundreds = {"", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот",
                                              "семьсот", "восемьсот", "девятьсот"};

TNounForms Noun(const char* AOne, const char* AFew, const char* AMany, bool AFeminine)
{
    return {QString::fromUtf8(AOne), QString::fromUtf8(AFew), QString::fromUtf8(AMany), AFeminine};
}

// Thousands, millions, … up to what a qint64 holds.
const std::array<TNounForms, 7>& Scales()
{
    // Index i is the scale of the i-th group of three digits from the right. Index 0 is empty
    // because the lowest group has no scale word. The thousand is feminine, so its units are
    // spelled "одна" and "две".
    static const std::array<TNounForms, 7> s = {
        TNounForms{},
        Noun("тысяча", "тысячи", "тысяч", true),
        Noun("миллион", "миллиона", "миллионов", false),
        Noun("миллиард", "миллиарда", "миллиардов", false),
        Noun("триллион", "триллиона", "триллионов", false),
        Noun("квадриллион", "квадриллиона", "квадриллионов", false),
        Noun("квинтиллион", "квинтиллиона", "квинтиллионов", false),
    };
    return s;
}

// One group of three digits, 1–999.
void AddTriad(QStringList& AWords, int ATriad, bool AFeminine)
{
    // A hundreds digit of 0 adds no word.
    if (const int h = ATriad / 100)
        AWords << QString::fromUtf8(Hundreds[size_t(h)]);
    const int rest = ATriad % 100;
    // 10–19 are a single word with no separate units word after them.
    if (rest >= 10 && rest < 20) {
        AWords << QString::fromUtf8(Teens[size_t(rest - 10)]);
        return;
    }
    if (const int t = rest / 10)
        AWords << QString::fromUtf8(Tens[size_t(t)]);
    if (const int u = rest % 10)
        AWords << QString::fromUtf8((AFeminine ? UnitsFem : UnitsMasc)[size_t(u)]);
}

QString Capitalized(QString AText)
{
    if (!AText.isEmpty())
        AText[0] = AText[0].toUpper();
    return AText;
}

} // namespace

const TCurrencyWords& RoubleWords()
{
    static const TCurrencyWords w = {Noun("рубль", "рубля", "рублей", false), Noun("копейка", "копейки", "копеек", true)};
    return w;
}

std::optional<TCurrencyWords> CurrencyWordsByName(const QString& ACapt)
{
    // Trimmed and lower-cased, so case and extra spaces in the name make no difference.
    const QString c = ACapt.simplified().toLower();
    if (c == QStringLiteral("рубль") || c == QStringLiteral("российский рубль") || c == QStringLiteral("рубли")
        || c == QStringLiteral("руб.") || c == QStringLiteral("rub") || c == QStringLiteral("rur"))
        return RoubleWords();
    if (c == QStringLiteral("доллар сша") || c == QStringLiteral("доллар") || c == QStringLiteral("usd"))
        return TCurrencyWords{Noun("доллар США", "доллара США", "долларов США", false), Noun("цент", "цента", "центов", false)};
    if (c == QStringLiteral("евро") || c == QStringLiteral("eur"))
        return TCurrencyWords{Noun("евро", "евро", "евро", false), Noun("евроцент", "евроцента", "евроцентов", false)};
    return std::nullopt;
}

QString NumberInWords(qint64 ANumber, bool AFeminine)
{
    // Zero needs its own word: the loop below would produce none for it.
    if (ANumber == 0)
        return QStringLiteral("ноль");
    // the magnitude as unsigned: the lowest qint64 has no positive counterpart
    quint64 n = ANumber < 0 ? quint64(0) - quint64(ANumber) : quint64(ANumber);
    // Seven groups are enough, since the largest quint64 has 20 digits.
    std::array<int, 7> triads{};
    size_t count = 0;
    while (n > 0) {
        triads[count++] = int(n % 1000);
        n /= 1000;
    }
    QStringList words;
    if (ANumber < 0)
        words << QStringLiteral("минус");
    // Runs from the highest group down and skips groups of 000, so 1000005 gives "один миллион
    // пять".
    for (size_t i = count; i-- > 0;) {
        const int t = triads[i];
        if (t == 0)
            continue;
        const TNounForms& scale = Scales()[i];
        // The lowest group takes the caller's gender and higher groups take their scale noun's, so
        // 2000 gives "две тысячи".
        AddTriad(words, t, i == 0 ? AFeminine : scale.Feminine);
        if (i > 0)
            words << scale.For(t);
    }
    return words.join(u' ');
}

QString AmountInWords(qint64 AHundredths, const TCurrencyWords& ACurrency)
{
    // Division truncates toward zero: -150 gives whole -1 and cents 50, but -50 gives whole 0,
    // which is why the minus is added by hand below.
    const qint64 whole = AHundredths / 100;
    const qint64 cents = (AHundredths < 0 ? -AHundredths : AHundredths) % 100;
    QString units = NumberInWords(whole, ACurrency.Unit.Feminine);
    if (AHundredths < 0 && whole == 0)
        units = QStringLiteral("минус ") + units;
    // For example, 123456 in roubles gives whole 1234 and cents 56, and the result is "Одна тысяча
    // двести тридцать четыре рубля 56 копеек".
    return Capitalized(QStringLiteral("%1 %2 %3 %4")
                           .arg(units, ACurrency.Unit.For(whole))
                           .arg(cents, 2, 10, QLatin1Char('0'))
                           .arg(ACurrency.Cent.For(cents)));
}

QString AmountInWords(qint64 AHundredths, const QString& ACurrencyCapt)
{
    if (const std::optional<TCurrencyWords> w = CurrencyWordsByName(ACurrencyCapt))
        return AmountInWords(AHundredths, *w);
    // For an unknown currency the numerals are masculine and the name is kept as given: 1005 with
    // "франк" gives "Десять (франк) 05/100".
    const qint64 whole = AHundredths / 100;
    const qint64 cents = (AHundredths < 0 ? -AHundredths : AHundredths) % 100;
    QString units = NumberInWords(whole);
    if (AHundredths < 0 && whole == 0)
        units = QStringLiteral("минус ") + units;
    return Capitalized(QStringLiteral("%1 (%2) %3/100").arg(units, ACurrencyCapt.simplified()).arg(cents, 2, 10, QLatin1Char('0')));
}
