#pragma once

#include <QDate>
#include <QString>

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <variant>

// Failures of the value type itself: reading a null or unset value as a number,
// a text that is no number, overflow, division by zero.
class EVariantError : public std::runtime_error {
public:
    explicit EVariantError(const QString& AMsg);
    QString Message() const { return QString::fromUtf8(what()); }
};

// Rounding used throughout the program: to ADigits digits after the point,
// halves away from zero. A double that prints as an exact half (2.345 is held
// as 2.34499…) counts as that half.
double RoundHalfAway(double AValue, int ADigits);
// The same on a fixed-point value held in ten-thousandths; exact. Raises
// EVariantError where rounding up would leave the fixed-point range.
qint64 RoundScaled(qint64 AScaled, int ADigits);

// The value of every column: unset, null, 32-bit integer, fixed-point with four
// decimals (held exactly, scaled by 10 000), floating point, text, logical, date.
class Variant {
public:
    enum TKind { vkEmpty, vkNull, vkInt, vkFixed, vkFloat, vkString, vkBool, vkDate };
    static constexpr qint64 FixedScale = 10000;

    Variant() = default;
    Variant(int AValue) : FData(AValue) {}
    Variant(qint64 AValue);                       // integer when it fits 32 bits, else floating
    Variant(double AValue) : FData(AValue) {}
    Variant(bool AValue) : FData(AValue) {}
    Variant(const QString& AValue) : FData(AValue) {}
    Variant(const char* AValue) : FData(QString::fromUtf8(AValue)) {}
    Variant(const QDate& AValue) : FData(AValue) {}

    static Variant Null();
    static Variant FromScaled(qint64 AScaled);     // fixed-point from ten-thousandths
    static Variant Fixed(double AValue);          // fixed-point, rounded to four decimals

    TKind Kind() const { return TKind(FData.index()); }
    bool IsEmpty() const { return Kind() == vkEmpty; }
    bool IsNull() const { return Kind() == vkNull; }
    bool IsNumber() const;                        // integer, fixed-point or floating
    // Null or unset: no value to show or to store.
    bool IsNullOrEmpty() const { return Kind() <= vkNull; }

    int     AsInteger() const;
    double  AsFloat() const;
    qint64  AsScaled() const;                     // as fixed-point, in ten-thousandths
    bool    AsBoolean() const;
    QDate   AsDate() const;
    QString AsString() const;                     // null and unset give the empty text

    // Raw access for callers that already checked the kind.
    int RawInt() const { return std::get<int>(FData); }
    qint64 RawScaled() const { return std::get<TFixed>(FData).Scaled; }

    // Equality as values compare: numbers by value whatever their kind, a number
    // and a numeric text by value, null equal only to null.
    bool operator==(const Variant& AOther) const;
    // Ordering; unordered where the kinds cannot be compared (null, unset, text with number…).
    std::partial_ordering operator<=>(const Variant& AOther) const;

    // Arithmetic for formulas. Null in, null out; integer results that leave
    // 32 bits become floating; division is always floating; date ± days,
    // date − date in days; text + text concatenates.
    friend Variant operator+(const Variant& A, const Variant& B);
    friend Variant operator-(const Variant& A, const Variant& B);
    friend Variant operator*(const Variant& A, const Variant& B);
    friend Variant operator/(const Variant& A, const Variant& B);
    Variant operator-() const;

    // Text of a kind, for messages ("Integer", "String", …).
    static QString KindName(TKind AKind);

private:
    struct TNull { bool operator==(const TNull&) const = default; };
    struct TFixed { qint64 Scaled; bool operator==(const TFixed&) const = default; };
    std::variant<std::monostate, TNull, int, TFixed, double, QString, bool, QDate> FData;

    [[noreturn]] void ConvError(const char* ATo) const;
    void CheckValue() const;
};

// Number text in the user's locale: shortest form, no exponent, no group separators.
QString FloatToStr(double AValue);
QString ScaledToStr(qint64 AScaled);
// Days between 30.12.1899 and a date, the classic desktop date serial.
int DateToSerial(const QDate& ADate);
QDate SerialToDate(qint64 ASerial);
