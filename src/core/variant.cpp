/*
 * Variant holds one kind of value in FData: empty, null, int, fixed-point scaled by FixedScale
 * (four decimals), double, string, bool or date. The As* methods coerce between kinds, parsing
 * text and rounding halves away from zero, and raise EVariantError when they cannot. Comparison
 * and arithmetic promote operands: ints stay ints while they fit, fixed-point stays exact in
 * 128-bit intermediates, and doubles win over both. Dates count as serial days from SerialBase.
 */
#include "core/variant.h"

#include <QLocale>

#include <cmath>
#include <limits>

EVariantError::EVariantError(const QString& AMsg) : std::runtime_error(AMsg.toStdString()) {}

double RoundHalfAway(double AValue, int ADigits)
{
    if (!std::isfinite(AValue))
        return AValue;
    const long double p = std::pow(10.0L, ADigits);
    const long double x = std::fabs(static_cast<long double>(AValue) * p);
    // x is the magnitude scaled to whole units, and r rounds it with halves going up; the sign is
    // restored at the end.
    long double r = std::floor(x + 0.5L);
    // Just below a half: it counts as the half when it prints (15 significant digits)
    // as one. Only digits that print may decide, so noise in a large amount never
    // pushes it up.
    if (r <= x && x >= 0.25L) {
        // k is how many digits after the point remain at 15 significant digits, e.g. 2 for x near
        // 1e12. For x at or above 1e14, k is below 1 and nothing is adjusted.
        const int k = 14 - static_cast<int>(std::floor(std::log10(x)));   // printed digits after the point
        if (k >= 1) {
            qint64 unit = 1;
            for (int i = 0; i < k; ++i)
                unit *= 10;
            // Example: 1.005 to two digits gives x ≈ 100.4999999999999, so r = 100. With k = 12
            // the rounded x*unit ends in 500000000000, which is unit/2, so r becomes 101 and the
            // result is 1.01.
            if (std::llround(x * unit) % unit == unit / 2)
                r += 1;
        }
    }
    return std::copysign(static_cast<double>(r) / static_cast<double>(p), AValue);
}

qint64 RoundScaled(qint64 AScaled, int ADigits)
{
    // The scaled value already holds four decimals, so four or more digits leave it unchanged.
    if (ADigits >= 4)
        return AScaled;
    qint64 unit = 1;
    for (int i = ADigits; i < 4; ++i)
        unit *= 10;
    // wide, so that amounts at the edge of the range neither wrap nor change sign
    const __int128 m = AScaled < 0 ? -static_cast<__int128>(AScaled) : static_cast<__int128>(AScaled);
    // Example: 123456 (12.3456) to two digits: unit 100, (123456 + 50) / 100 * 100 = 123500, i.e.
    // 12.35.
    const __int128 r = (m + unit / 2) / unit * unit;
    if (r > std::numeric_limits<qint64>::max())
        throw EVariantError(QStringLiteral("Число %1 не помещается в денежный формат.").arg(ScaledToStr(AScaled)));
    return static_cast<qint64>(AScaled < 0 ? -r : r);
}

namespace {

QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc;
}

// A number typed by a person or stored as text: the user's locale first, then the C form.
bool ParseNumber(const QString& AText, double& AValue)
{
    const QString t = AText.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    AValue = QLocale().toDouble(t, &ok);
    if (!ok)
        AValue = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(AValue);
}

bool ParseInteger(const QString& AText, qint64& AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toLongLong(&ok);
    return ok;
}

bool FitsInt(qint64 AValue)
{
    return AValue >= std::numeric_limits<int>::min() && AValue <= std::numeric_limits<int>::max();
}

const QDate SerialBase(1899, 12, 30);

} // namespace

QString FloatToStr(double AValue)
{
    return NumberLocale().toString(AValue, 'g', 15);
}

QString ScaledToStr(qint64 AScaled)
{
    const bool neg = AScaled < 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative qint64 is negated
    // without overflow.
    const quint64 m = neg ? 0 - static_cast<quint64>(AScaled) : static_cast<quint64>(AScaled);
    QString s = QString::number(m / Variant::FixedScale);
    quint64 frac = m % Variant::FixedScale;
    if (frac != 0) {
        // The fraction is padded to four digits and its trailing zeros are cut, e.g. 12.05 is
        // stored as 120500 with fraction 500, which becomes "0500" and then "05".
        QString f = QString::number(frac).rightJustified(4, u'0');
        while (f.endsWith(u'0'))
            f.chop(1);
        s += QLocale().decimalPoint() + f;
    }
    return neg ? QStringLiteral("-") + s : s;
}

int DateToSerial(const QDate& ADate)
{
    return static_cast<int>(SerialBase.daysTo(ADate));
}

QDate SerialToDate(qint64 ASerial)
{
    return SerialBase.addDays(ASerial);
}

// A value outside int, e.g. 3000000000, is stored as a double, so Kind() is vkFloat for it.
Variant::Variant(qint64 AValue)
{
    if (FitsInt(AValue))
        FData = static_cast<int>(AValue);
    else
        FData = static_cast<double>(AValue);
}

Variant Variant::Null()
{
    Variant v;
    v.FData = TNull{};
    return v;
}

Variant Variant::FromScaled(qint64 AScaled)
{
    Variant v;
    v.FData = TFixed{AScaled};
    return v;
}

Variant Variant::Fixed(double AValue)
{
    const double s = RoundHalfAway(AValue * FixedScale, 0);
    // The bound stays just below the qint64 range, so the cast that follows cannot overflow.
    if (!std::isfinite(s) || std::fabs(s) > 9.2e18)
        throw EVariantError(QStringLiteral("Число %1 не помещается в денежный формат.").arg(FloatToStr(AValue)));
    return FromScaled(static_cast<qint64>(s));
}

bool Variant::IsNumber() const
{
    const TKind k = Kind();
    return k == vkInt || k == vkFixed || k == vkFloat;
}

QString Variant::KindName(TKind AKind)
{
    switch (AKind) {
    case vkEmpty:  return QStringLiteral("Empty");
    case vkNull:   return QStringLiteral("Null");
    case vkInt:    return QStringLiteral("Integer");
    case vkFixed:  return QStringLiteral("Currency");
    case vkFloat:  return QStringLiteral("Double");
    case vkString: return QStringLiteral("String");
    case vkBool:   return QStringLiteral("Boolean");
    case vkDate:   return QStringLiteral("Date");
    }
    return QString();
}

void Variant::CheckValue() const
{
    if (Kind() == vkEmpty)
        throw EVariantError(QStringLiteral("Variant is empty"));
    if (Kind() == vkNull)
        throw EVariantError(QStringLiteral("Variant is null"));
}

void Variant::ConvError(const char* ATo) const
{
    if (Kind() == vkString)
        throw EVariantError(QStringLiteral("Не удалось преобразовать текст \"%1\" в %2.")
                                .arg(std::get<QString>(FData), QString::fromUtf8(ATo)));
    throw EVariantError(QStringLiteral("Не удалось преобразовать значение типа %1 в %2.")
                            .arg(KindName(Kind()), QString::fromUtf8(ATo)));
}

int Variant::AsInteger() const
{
    CheckValue();
    switch (Kind()) {
    case vkInt:
        return std::get<int>(FData);
    case vkBool:
        return std::get<bool>(FData) ? 1 : 0;
    case vkDate:
        return DateToSerial(std::get<QDate>(FData));
    // The text is first taken as an integer and then as any number rounded half away, so "2.5"
    // gives 3. Text beyond the int range after rounding raises.
    case vkString: {
        qint64 i = 0;
        if (ParseInteger(std::get<QString>(FData), i) && FitsInt(i))
            return static_cast<int>(i);
        double d = 0;
        if (ParseNumber(std::get<QString>(FData), d)) {
            d = RoundHalfAway(d, 0);
            if (std::fabs(d) <= std::numeric_limits<int>::max())
                return static_cast<int>(d);
        }
        ConvError("целое число");
    }
    default: {
        // Fixed-point is rounded to whole units in exact arithmetic before dividing, e.g. 2.5
        // (25000) becomes 30000 and then 3.
        const double d = Kind() == vkFixed ? static_cast<double>(RoundScaled(RawScaled(), 0) / FixedScale)
                                           : RoundHalfAway(std::get<double>(FData), 0);
        if (!std::isfinite(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
            throw EVariantError(QStringLiteral("Значение %1 не помещается в целое число.").arg(AsString()));
        return static_cast<int>(d);
    }
    }
}

double Variant::AsFloat() const
{
    CheckValue();
    switch (Kind()) {
    case vkInt:   return std::get<int>(FData);
    case vkFixed: return static_cast<double>(RawScaled()) / FixedScale;
    case vkFloat: return std::get<double>(FData);
    case vkBool:  return std::get<bool>(FData) ? 1 : 0;
    case vkDate:  return DateToSerial(std::get<QDate>(FData));
    default: {
        double d = 0;
        if (!ParseNumber(std::get<QString>(FData), d))
            ConvError("число");
        return d;
    }
    }
}

// Int and fixed-point are converted exactly, e.g. int 7 gives 70000; every other kind goes through
// AsFloat, whose checks raise for empty, null and unparsable text.
qint64 Variant::AsScaled() const
{
    if (Kind() == vkFixed)
        return RawScaled();
    if (Kind() == vkInt)
        return static_cast<qint64>(RawInt()) * FixedScale;
    return Fixed(AsFloat()).RawScaled();
}

bool Variant::AsBoolean() const
{
    CheckValue();
    switch (Kind()) {
    case vkBool:  return std::get<bool>(FData);
    case vkInt:   return std::get<int>(FData) != 0;
    case vkFixed: return RawScaled() != 0;
    case vkFloat: return std::get<double>(FData) != 0;
    case vkString: {
        const QString t = std::get<QString>(FData).trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        // Besides "true" and "false" in any case, text that parses as a number is true when it is
        // not zero.
        if (ParseNumber(t, d))
            return d != 0;
        ConvError("логическое значение");
    }
    default:
        ConvError("логическое значение");
    }
}

QDate Variant::AsDate() const
{
    CheckValue();
    switch (Kind()) {
    case vkDate:
        return std::get<QDate>(FData);
    case vkString: {
        const QString t = std::get<QString>(FData).trimmed();
        // The user's short date format is tried first, then ISO, then dd.MM.yyyy.
        QDate d = QLocale().toDate(t, QLocale::ShortFormat);
        if (!d.isValid())
            d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            ConvError("дату");
        return d;
    }
    case vkBool:
        ConvError("дату");
    default:
        // Numbers are serial days, and the fraction is cut downward: 1.75 is day 1, -0.5 is day
        // -1.
        return SerialToDate(static_cast<qint64>(std::floor(AsFloat())));
    }
}

QString Variant::AsString() const
{
    // Unlike the other As* methods, AsString does not raise for empty or null; both give an empty
    // string.
    switch (Kind()) {
    case vkEmpty:
    case vkNull:   return QString();
    case vkInt:    return QString::number(std::get<int>(FData));
    case vkFixed:  return ScaledToStr(RawScaled());
    case vkFloat:  return FloatToStr(std::get<double>(FData));
    case vkString: return std::get<QString>(FData);
    case vkBool:   return std::get<bool>(FData) ? QStringLiteral("True") : QStringLiteral("False");
    case vkDate:   return QLocale().toString(std::get<QDate>(FData), QLocale::ShortFormat);
    }
    return QString();
}

namespace {

// Both sides as numbers, when they can be: a logical value counts 0 or 1, a text must parse.
bool NumericPair(const Variant& A, const Variant& B)
{
    auto numeric = [](const Variant& V) {
        return V.IsNumber() || V.Kind() == Variant::vkBool;
    };
    return numeric(A) && numeric(B);
}

bool TextNumber(const Variant& V, double& AValue)
{
    return V.Kind() == Variant::vkString && ParseNumber(V.AsString(), AValue);
}

std::partial_ordering CompareNumbers(const Variant& A, const Variant& B)
{
    using K = Variant::TKind;
    // A bool counts as an int here, so the comparison stays exact unless a side is a double.
    const K ka = A.Kind() == Variant::vkBool ? Variant::vkInt : A.Kind();
    const K kb = B.Kind() == Variant::vkBool ? Variant::vkInt : B.Kind();
    if (ka != Variant::vkFloat && kb != Variant::vkFloat)
        return A.AsScaled() <=> B.AsScaled();
    return A.AsFloat() <=> B.AsFloat();
}

} // namespace

std::partial_ordering Variant::operator<=>(const Variant& AOther) const
{
    const TKind a = Kind(), b = AOther.Kind();
    // Empty and null equal only their own kind and are unordered against everything else. Null ==
    // 0 is therefore false, and so are Null < 0 and Null > 0.
    if (a <= vkNull || b <= vkNull)
        return a == b ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
    if (NumericPair(*this, AOther))
        return CompareNumbers(*this, AOther);
    // QString::compare without a case option orders by UTF-16 code units, case-sensitively.
    if (a == vkString && b == vkString)
        return std::get<QString>(FData).compare(std::get<QString>(AOther.FData)) <=> 0;
    if (a == vkDate && b == vkDate)
        return std::get<QDate>(FData).toJulianDay() <=> std::get<QDate>(AOther.FData).toJulianDay();
    double d = 0;
    // Text meets a number only when it parses, and then it is compared as a double. Any other mix,
    // such as a date with a number, is unordered, so == is false.
    if (a == vkString && AOther.IsNumber() && TextNumber(*this, d))
        return d <=> AOther.AsFloat();
    if (b == vkString && IsNumber() && TextNumber(AOther, d))
        return AsFloat() <=> d;
    return std::partial_ordering::unordered;
}

bool Variant::operator==(const Variant& AOther) const
{
    return (*this <=> AOther) == std::partial_ordering::equivalent;
}

namespace {

using K = Variant::TKind;

[[noreturn]] void OpError(const char* AOp, const Variant& A, const Variant& B)
{
    throw EVariantError(QStringLiteral("Операция \"%1\" невозможна для значений типов %2 и %3.")
                            .arg(QString::fromUtf8(AOp), Variant::KindName(A.Kind()), Variant::KindName(B.Kind())));
}

void CheckOperands(const Variant& A, const Variant& B)
{
    if (A.IsEmpty() || B.IsEmpty())
        throw EVariantError(QStringLiteral("Variant is empty"));
}

// A text operand of an arithmetic operation takes part as the number it holds.
Variant AsNumberOperand(const Variant& V, const char* AOp, const Variant& A, const Variant& B)
{
    // A bool takes part as int 0 or 1. Text becomes a double, so arithmetic with text always runs
    // in floating point.
    if (V.Kind() == Variant::vkBool)
        return Variant(V.AsBoolean() ? 1 : 0);
    if (V.Kind() != Variant::vkString)
        return V;
    double d = 0;
    if (!TextNumber(V, d))
        OpError(AOp, A, B);
    return Variant(d);
}

// A result that leaves its range changes kind instead of wrapping: int 2147483647 + 1 gives the
// double 2147483648.
Variant FromWide(__int128 AValue, bool AScaled)
{
    if (AScaled) {
        if (AValue >= std::numeric_limits<qint64>::min() && AValue <= std::numeric_limits<qint64>::max())
            return Variant::FromScaled(static_cast<qint64>(AValue));
        return Variant(static_cast<double>(AValue) / Variant::FixedScale);
    }
    if (AValue >= std::numeric_limits<int>::min() && AValue <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(AValue));
    return Variant(static_cast<double>(AValue));
}

// + − × on two numbers: integers stay integers while they fit, fixed-point stays exact,
// floating wins over both.
Variant Arith(char AOp, const Variant& A0, const Variant& B0)
{
    const char op[2] = {AOp, 0};
    const Variant A = AsNumberOperand(A0, op, A0, B0);
    const Variant B = AsNumberOperand(B0, op, A0, B0);
    if (A.Kind() == K::vkFloat || B.Kind() == K::vkFloat) {
        const double a = A.AsFloat(), b = B.AsFloat();
        return Variant(AOp == '+' ? a + b : AOp == '-' ? a - b : a * b);
    }
    // Two ints are combined in 128 bits and narrowed by FromWide. A mix of int and fixed-point
    // falls through to the scaled path below.
    if (A.Kind() == K::vkInt && B.Kind() == K::vkInt) {
        const __int128 a = A.RawInt(), b = B.RawInt();
        return FromWide(AOp == '+' ? a + b : AOp == '-' ? a - b : a * b, false);
    }
    const __int128 a = A.AsScaled(), b = B.AsScaled();
    if (AOp == '*') {
        // Both sides carry four decimals: the product carries eight; back to four, halves away from zero.
        const __int128 p = a * b;
        const __int128 m = p < 0 ? -p : p;
        // Example: 1.5 × 2.25 gives 15000 × 22500 = 337500000, and (337500000 + 5000) / 10000 =
        // 33750, i.e. 3.375.
        const __int128 r = (m + Variant::FixedScale / 2) / Variant::FixedScale;
        return FromWide(p < 0 ? -r : r, true);
    }
    return FromWide(AOp == '+' ? a + b : a - b, true);
}

QDate AddDays(const QDate& ADate, double ADays)
{
    // Whole days only, rounded downward: adding 1.9 moves one day, and adding -0.5 moves one day
    // back.
    return ADate.addDays(static_cast<qint64>(std::floor(ADays)));
}

} // namespace

Variant operator+(const Variant& A, const Variant& B)
{
    CheckOperands(A, B);
    if (A.IsNull() || B.IsNull())
        return Variant::Null();
    // Two strings concatenate. A string with a number goes to Arith, which parses the text.
    if (A.Kind() == K::vkString && B.Kind() == K::vkString)
        return Variant(A.AsString() + B.AsString());
    if (A.Kind() == K::vkDate && B.Kind() == K::vkDate)
        OpError("+", A, B);
    if (A.Kind() == K::vkDate)
        return Variant(AddDays(A.AsDate(), AsNumberOperand(B, "+", A, B).AsFloat()));
    if (B.Kind() == K::vkDate)
        return Variant(AddDays(B.AsDate(), AsNumberOperand(A, "+", A, B).AsFloat()));
    return Arith('+', A, B);
}

Variant operator-(const Variant& A, const Variant& B)
{
    CheckOperands(A, B);
    if (A.IsNull() || B.IsNull())
        return Variant::Null();
    // The difference of two dates is a day count, A minus B; a number minus a date raises below.
    if (A.Kind() == K::vkDate && B.Kind() == K::vkDate)
        return Variant(static_cast<qint64>(B.AsDate().daysTo(A.AsDate())));
    if (A.Kind() == K::vkDate)
        return Variant(AddDays(A.AsDate(), -AsNumberOperand(B, "-", A, B).AsFloat()));
    if (B.Kind() == K::vkDate)
        OpError("-", A, B);
    return Arith('-', A, B);
}

Variant operator*(const Variant& A, const Variant& B)
{
    CheckOperands(A, B);
    if (A.IsNull() || B.IsNull())
        return Variant::Null();
    if (A.Kind() == K::vkDate || B.Kind() == K::vkDate)
        OpError("*", A, B);
    return Arith('*', A, B);
}

Variant operator/(const Variant& A, const Variant& B)
{
    CheckOperands(A, B);
    if (A.IsNull() || B.IsNull())
        return Variant::Null();
    if (A.Kind() == K::vkDate || B.Kind() == K::vkDate)
        OpError("/", A, B);
    // Division always runs in floating point, so 4 / 2 gives a double, and a zero divisor, text
    // included, raises.
    const double b = AsNumberOperand(B, "/", A, B).AsFloat();
    if (b == 0)
        throw EVariantError(QStringLiteral("Деление на ноль."));
    return Variant(AsNumberOperand(A, "/", A, B).AsFloat() / b);
}

Variant Variant::operator-() const
{
    // Negation is 0 minus the value, so null stays null, empty raises and text is parsed as a
    // number.
    return Variant(0) - *this;
}
