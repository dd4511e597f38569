#include "core/format.h"

#include <QList>
#include <QLocale>

#include <stdexcept>

namespace {

QString FormatArg(const Variant& AArg, QChar AType, int APrec)
{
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
