/*
 * Turns the bytes of a CSV file into a header and rows. ReadCsvFile refuses spreadsheet file
 * names, and ReadCsvBytes refuses binary bytes. The bytes are then decoded as UTF-8, or else as
 * Windows-1251. The separator is guessed by splitting a sample with each candidate, and the whole
 * text is split once more with the one chosen. A single quote-aware splitter does both jobs: for
 * guessing it stops early and stays silent, and for parsing it reads everything and raises on an
 * open quote.
 */
#include "exchange/csvread.h"

#include "core/exceptionpos.h"
#include "core/format.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

// The mark is dropped before decoding so that it does not become the first character of the first
// header. Stateless decoding of the whole buffer lets hasError report any invalid sequence at
// once, and one bad byte anywhere sends the entire text to Windows-1251.
QString DecodeCsvBytes(const QByteArray& ABytes, QString* AEncoding)
{
    QByteArray bytes = ABytes;
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (AEncoding)
            *AEncoding = QStringLiteral("UTF-8");
        return text;
    }
    // a byte that is no UTF-8 sequence: the file was saved in the Russian code page
    QStringDecoder cp1251("windows-1251");
    // Raises when the codec is not available rather than returning the text undecoded.
    if (!cp1251.isValid())
        RaisePos(QStringLiteral("Кодировка Windows-1251 недоступна: сохраните файл в UTF-8."));
    text = cp1251.decode(ABytes);
    if (AEncoding)
        *AEncoding = QStringLiteral("Windows-1251");
    return text;
}

namespace {

// Splits records one by one; AMax limits how many (-1: all).
QList<QStringList> Split(const QString& AText, QChar ASep, int AMax, QList<int>* ARecordNos, bool ARaise)
{
    // One scan, character by character, in which quoted is the only mode. Fields close at a
    // separator, and records close at a line end outside quotes.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;       // inside quotes
    bool wasQuoted = false;    // the field began with a quote
    bool any = false;          // the record holds something (a separator, a character)
    int line = 1;              // the line of the file at i
    int recordLine = 1;
    const qsizetype n = AText.size();
    // Closes the current record with its last field. The record is kept only if it holds
    // something: a blank line yields nothing, while a line of a lone separator or a lone "" is
    // kept, with recordLine as its number.
    auto endRecord = [&] {
        record.append(field);
        field.clear();
        if (any || record.size() > 1 || !record.first().isEmpty()) {
            records.append(record);
            if (ARecordNos)
                ARecordNos->append(recordLine);
        }
        record.clear();
        any = false;
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // The limit is checked before each character. With AMax 20 the scan stops right after the
        // twentieth record closes, and the rest of the text is never read.
        if (AMax >= 0 && records.size() >= AMax)
            return records;
        const QChar c = AText[i];
        if (quoted) {
            // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
            if (c == u'"') {
                if (i + 1 < n && AText[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
                // a line end inside quotes belongs to the value, but the file's lines go on
                if (c == u'\n')
                    ++line;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; anywhere else it is an ordinary
        // character. After a closing quote, wasQuoted keeps a further quote from reopening.
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            any = true;
        } else if (c == ASep) {
            record.append(field);
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end; a lone CR or a lone LF is one line end too.
            if (c == u'\r' && i + 1 < n && AText[i + 1] == u'\n')
                ++i;
            endRecord();
            ++line;
            recordLine = line;
            continue;
        } else {
            field += c;
            any = true;
        }
    }
    // With ARaise off, as in separator guessing over a cut sample, the records closed so far are
    // returned and the open field is dropped.
    if (quoted) {
        if (ARaise)
            RaisePosFmt(QStringLiteral("В строке %d файла открыта кавычка, но не закрыта."), {recordLine});
        return records;
    }
    // The last record, which has no line end after it.
    if (!field.isEmpty() || !record.isEmpty() || any)
        endRecord();
    return records;
}

} // namespace

QList<QStringList> ParseCsv(const QString& AText, QChar ASeparator, QList<int>* ARecordNos)
{
    // Cleared first so that its entries line up index for index with the records returned.
    if (ARecordNos)
        ARecordNos->clear();
    return Split(AText, ASeparator, -1, ARecordNos, true);
}

QChar DetectCsvSeparator(const QString& AText)
{
    // Candidates are tried in this order, and only a strictly larger count replaces the choice, so
    // on a tie ';' wins. Example: with a;b,c over 1;2,3, ';' gives 2 columns for both records and
    // so does ',', so ';' is kept.
    const QChar candidates[] = {u';', u'\t', u','};
    QChar best = u';';
    int bestColumns = 1;
    // without one that splits every record alike, the header decides: the rows
    // that do not fit it are then refused one by one
    QChar byHeader = u';';
    int headerColumns = 1;
    for (QChar sep : candidates) {
        // Only the first 64 KiB and at most 20 records are split, and a quote cut off by the
        // sample's end does not raise.
        const QList<QStringList> first = Split(AText.left(64 * 1024), sep, 20, nullptr, false);
        if (first.isEmpty())
            continue;
        const int columns = int(first.first().size());
        bool same = true;
        // the last record read may be cut short by the sample's end
        for (qsizetype k = 1; k + 1 < first.size(); ++k)
            same = same && first[k].size() == columns;
        if (same && columns > bestColumns) {
            best = sep;
            bestColumns = columns;
        }
        if (columns > headerColumns) {
            byHeader = sep;
            headerColumns = columns;
        }
    }
    // A bestColumns above 1 means some candidate split every full record of the sample alike into
    // two or more columns.
    return bestColumns > 1 ? best : byHeader;
}

TCsvTable ReadCsvBytes(const QByteArray& ABytes)
{
    // Refuses bytes that begin with either of these two signatures and reports them as an Excel
    // table.
    if (ABytes.startsWith("PK\x03\x04") || ABytes.startsWith("\xD0\xCF\x11\xE0"))
        RaisePos(QStringLiteral("Файл — таблица Excel, а загружается только CSV: сохраните таблицу в формате CSV."));
    // Any NUL byte refuses the whole file as not text.
    if (ABytes.contains('\0'))
        RaisePos(QStringLiteral("Файл не текстовый: загружается только CSV."));
    TCsvTable t;
    const QString text = DecodeCsvBytes(ABytes, &t.Encoding);
    t.Separator = DetectCsvSeparator(text);
    QList<int> nos;
    QList<QStringList> records = Split(text, t.Separator, -1, &nos, true);
    if (records.isEmpty())
        RaisePos(QStringLiteral("Файл пуст: в нём нет строки заголовков."));
    t.Header = records.takeFirst();
    // The header's line number goes with the header, which keeps RowNos aligned index for index
    // with Rows.
    nos.removeFirst();
    // Only the captions are trimmed; cell values keep their spaces.
    for (QString& h : t.Header)
        h = h.trimmed();
    t.Rows = std::move(records);
    t.RowNos = std::move(nos);
    return t;
}

TCsvTable ReadCsvFile(const QString& AFileName)
{
    // The name is checked before opening, so an .xlsx name is refused even when the file does not
    // exist.
    const QString suffix = QFileInfo(AFileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls"))
        RaisePos(QStringLiteral("Файлы Excel не загружаются, только CSV: сохраните таблицу в формате CSV (разделители — запятые, точки с запятой или табуляция)."));
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        RaisePosFmt(QStringLiteral("Не удалось открыть файл \"%s\": %s"), {AFileName, f.errorString()});
    return ReadCsvBytes(f.readAll());
}
