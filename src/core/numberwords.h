#pragma once

#include <QString>

#include <optional>

// The three Russian forms of a counted noun: for 1 (рубль), for 2–4 (рубля), for 5 and 0 (рублей).
struct TNounForms {
    QString One;
    QString Few;
    QString Many;
    bool Feminine = false;
    // The form that goes after ANumber: 1, 21, 101 → One; 2–4, 22 → Few; 0, 5–20, 111–114 → Many.
    const QString& For(qint64 ANumber) const;
};

// A currency as amounts are written out in words: its unit and its hundredth.
struct TCurrencyWords {
    TNounForms Unit;
    TNounForms Cent;
};

// The words of a currency the invoice knows by its caption (рубль, доллар США,
// евро, any case); none for another one.
std::optional<TCurrencyWords> CurrencyWordsByName(const QString& ACapt);
// The rouble: "рубль/рубля/рублей", "копейка/копейки/копеек".
const TCurrencyWords& RoubleWords();

// A whole number in Russian words, lower case: "двадцать одна" for 21 feminine,
// "ноль" for 0, "минус пять" for -5.
QString NumberInWords(qint64 ANumber, bool AFeminine = false);

// An amount in hundredths (kopecks, cents) as Russian documents write it: the
// whole units in words with their noun, the hundredths as two digits with theirs,
// the first letter capital: "Сто двадцать три рубля 45 копеек", "Одна тысяча
// рублей 01 копейка". Without the currency's words the unit is the caption given,
// as is, and the hundredths "45/100": "Сто двадцать три (юань) 45/100".
QString AmountInWords(qint64 AHundredths, const TCurrencyWords& ACurrency);
QString AmountInWords(qint64 AHundredths, const QString& ACurrencyCapt);
