/*
 * Formats text for messages and numbers for display. Format expands printf-like %-specifiers from
 * a list of Variants; each specifier takes the next argument unless an explicit index resets the
 * position. NumberText prints a number by field type with non-breaking-space grouping and the
 * locale's decimal point. UngroupedNumber strips such grouping from entered text again.
 */
#include "core/format.h"

#include <QList>
#include <QLocale>

#include <cmath>
#include <stdexcept>

namespace {

QString FormatArg(const Variant& AArg, QChar AType, int APrec)
{
    // Specifier letters are case-insensitive. d and g give empty text for a null or empty
    // argument, and x prints upper-case unsigned 32-bit hex, so -1 gives FFFFFFFF. f and n default
    // to two decimals, with group separators only for n.
    switch (AType.toLower().unicode()) {
    case 's':
        return AArg.AsString();
    case 'd':
        return AArg.IsNullOrEmpty() ? QString() : QString::number(AArg.AsInteger());
    case 'x':
        return QString::number(static_cast<uint>(AArg.AsInteger()), 16).toUpper();
    case 'g':
        return AArg.IsNullOrEmpty() ? QString() : FloatToStr(AArg.AsFloat());
    case 'f': {
        QLocale loc;
        loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
        return loc.toString(AArg.AsFloat(), 'f', APrec < 0 ? 2 : APrec);
    }
    case 'n': {
        return QLocale().toString(AArg.AsFloat(), 'f', APrec < 0 ? 2 : APrec);
    }
    }
    throw std::invalid_argument("Format: unknown specifier");
}

} // namespace

QString Format(const QString& AFmt, const QList<Variant>& AArgs)
{
    QString out;
    out.reserve(AFmt.size() + 32);
    qsizetype next = 0;
    const qsizetype n = AFmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AFmt[i];
        // A lone % at the end of the format is copied as is.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (AFmt[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // %0:s — an explicit argument index; the following specifiers continue after it
        qsizetype k = j;
        while (k < n && AFmt[k].isDigit())
            ++k;
        // An index counts only when its digits end in a colon: "%-5s|%2:d" with ("ab", 1, 7) gives
        // "ab   |7".
        if (k < n && k > j && AFmt[k] == u':') {
            next = AFmt.mid(j, k - j).toInt();
            j = k + 1;
        }
        bool left = false;
        if (j < n && AFmt[j] == u'-') {
            left = true;
            ++j;
        }
        int width = 0;
        while (j < n && AFmt[j].isDigit())
            width = width * 10 + AFmt[j++].digitValue();
        int prec = -1;
        if (j < n && AFmt[j] == u'.') {
            prec = 0;
            ++j;
            while (j < n && AFmt[j].isDigit())
                prec = prec * 10 + AFmt[j++].digitValue();
        }
        if (j >= n || !QStringLiteral("sdxgfnSDXGFN").contains(AFmt[j]) || next >= AArgs.size()) {
            // Not a specifier this helper knows, or no argument left: keep the text as written.
            out += c;
            continue;
        }
        // The width pads with spaces, on the right when '-' was given, and never cuts a longer
        // value.
        QString arg = FormatArg(AArgs[next++], AFmt[j], prec);
        if (arg.size() < width)
            arg = left ? arg.leftJustified(width) : arg.rightJustified(width);
        out += arg;
        i = j;
    }
    return out;
}

QString Format(const QString& AFmt, std::initializer_list<Variant> AArgs)
{
    return Format(AFmt, QList<Variant>(AArgs));
}

namespace {

constexpr QChar GroupSep(0x00A0);

int Decimals(TFldType AFldType)
{
    switch (AFldType) {
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return 0;
    }
}

QString Grouped(QString ADigits)
{
    // Inserts a non-breaking space every three digits from the right: "1234567" gets one before
    // index 4, then before index 1, giving "1 234 567".
    for (qsizetype i = ADigits.size() - 3; i > 0; i -= 3)
        ADigits.insert(i, GroupSep);
    return ADigits;
}

} // namespace

bool IsNumberType(TFldType AFldType)
{
    return AFldType == ftInt || AFldType == ftNum182 || AFldType == ftNum183 || AFldType == ftNum184;
}

QString NumberText(const Variant& AValue, TFldType AFldType)
{
    if (AValue.IsNullOrEmpty())
        return QString();
    if (AFldType == ftPK || !IsNumberType(AFldType) || !AValue.IsNumber())
        return AValue.AsString();
    const int digits = Decimals(AFldType);
    qint64 scaled = 0;
    if (AValue.Kind() == Variant::vkFloat) {
        const double d = RoundHalfAway(AValue.AsFloat(), digits);
        // a computed value past the fixed-point range is still shown, ungrouped
        if (!std::isfinite(d) || std::fabs(d) * Variant::FixedScale >= 9.2e18)
            return QLocale().toString(d, 'f', digits);
        scaled = Variant::Fixed(d).RawScaled();
    } else {
        scaled = RoundScaled(AValue.AsScaled(), digits);
    }
    const bool neg = scaled < 0;
    // The magnitude is taken in unsigned arithmetic so the most negative qint64 does not overflow
    // when negated.
    const quint64 m = neg ? 0 - static_cast<quint64>(scaled) : static_cast<quint64>(scaled);
    QString s = Grouped(QString::number(m / Variant::FixedScale));
    if (digits > 0) {
        // The fraction is padded to four digits and cut to the type's count. ftNum183 12.5 gives
        // "500", then "5" once the zeros are stripped, so "12,5" in a comma locale; ftNum182
        // 1234.5 gives "1 234,50".
        QString frac = QString::number(m % Variant::FixedScale).rightJustified(4, u'0').left(digits);
        // money always has its kopecks; quantities and rates only the digits they have
        if (AFldType != ftNum182)
            while (frac.endsWith(u'0'))
                frac.chop(1);
        if (!frac.isEmpty())
            s += QLocale().decimalPoint() + frac;
    }
    return neg ? QStringLiteral("-") + s : s;
}

QString UngroupedNumber(const QString& AText)
{
    QString s = AText;
    // Scans from the end so each removal only shifts characters already checked. A plain,
    // non-breaking or narrow non-breaking space is removed only between two digits, so "1 234,5"
    // becomes "1234,5" and spaces at the ends stay.
    for (qsizetype i = s.size() - 2; i > 0; --i)
        if ((s[i] == u' ' || s[i] == GroupSep || s[i] == QChar(0x202F)) && s[i - 1].isDigit() && s[i + 1].isDigit())
            s.remove(i, 1);
    return s;
}
