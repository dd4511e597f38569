/*
 * Reads back exported files for the tests, apart from the code that writes them. ReadXlsx extracts
 * the parts of an XLSX file with the external unzip command and walks their XML in order: the
 * workbook for the first sheet's name, styles for number formats and bold fonts by style index,
 * shared strings, then sheet1.xml for frozen rows, column widths and cells. ReadCsv parses a UTF-8
 * CSV with ";" between fields and reports a byte order mark and whether line ends are CR LF. Each
 * returns a plain struct, with problems in Error rather than thrown.
 */
#pragma once

// Reads back what an export wrote, independently of the writer: an XLSX file as
// its zipped XML (unzip -p), a CSV file by RFC 4180.

#include <QDate>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

// One cell of the sheet; a cell missing from the XML stays default-built, with empty Type and
// Text.
struct TSheetCell {
    // "n" a number, "s" a shared string, "inlineStr", "str", "b"; empty for a cell not there
    QString Type;
    QString Text;        // the string, or the number as written
    QString NumFmt;      // the number format of its style
    bool Bold = false;
    double Number() const { return Text.toDouble(); }
    // A number counts as a date when its format holds both "yy" and "d", so "dd.mm.yyyy" is a date
    // and "0.00" is not.
    bool IsDate() const
    {
        const QString f = NumFmt.toLower();
        return Type == QLatin1String("n") && f.contains(QLatin1String("yy")) && f.contains(QLatin1String("d"));
    }
    // A date serial as the spreadsheet counts days: from 1 January 1900 as day 1,
    // with a 29 February 1900 that never was as day 60.
    QDate Date() const
    {
        // The serial is truncated to whole days, dropping the time. Serial 1 gives 1 January 1900
        // and serial 61 gives 1 March 1900.
        const auto n = static_cast<qint64>(Number());
        return n < 60 ? QDate(1899, 12, 31).addDays(n) : QDate(1899, 12, 30).addDays(n);
    }
};

// The result of ReadXlsx: Rows is indexed by row number minus one, Widths by column number minus
// one, and Error is set when sheet1.xml is missing or its XML is broken.
struct TSheetRead {
    QString SheetName;
    std::vector<std::vector<TSheetCell>> Rows;   // as many cells in each as the widest row
    std::vector<double> Widths;                  // by column, 0 when not set
    int FrozenRows = 0;
    QString Error;
};

// Returns one part of the archive as bytes through "unzip -p", or empty bytes when unzip exits
// non-zero; it waits at most 60 s.
inline QByteArray UnzipPart(const QString& AFile, const QString& APart)
{
    QProcess p;
    // Needs an unzip program on the PATH; if it cannot start, the exit code is not 0 and the part
    // comes back empty.
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), AFile, APart});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// Turns a cell reference into a zero-based column from its leading letters, assuming capitals:
// "C5" gives 3 − 1 = 2, and "AB12" gives 1 × 26 + 2 = 28, so 27.
inline int ColumnOfRef(const QString& ARef)
{
    int c = 0;
    for (const QChar ch : ARef) {
        if (!ch.isLetter())
            break;
        // Base 26 with no zero digit: A is 1 and Z is 26.
        c = c * 26 + (ch.unicode() - 'A' + 1);
    }
    return c - 1;
}

// Each part is read on its own, and a part that unzip cannot give is read as empty XML, which
// yields no names, styles or strings; only a missing sheet1.xml sets Error.
inline TSheetRead ReadXlsx(const QString& AFile)
{
    TSheetRead r;
    // the workbook: the first sheet's name
    {
        // Stops at the first sheet element, so only the first sheet's name is kept.
        QXmlStreamReader x(UnzipPart(AFile, QStringLiteral("xl/workbook.xml")));
        while (!x.atEnd() && r.SheetName.isEmpty()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("sheet"))
                r.SheetName = x.attributes().value(QStringLiteral("name")).toString();
        }
    }
    // styles: number formats and bold fonts by style index
    QMap<int, QString> formats{{0, QStringLiteral("General")}, {14, QStringLiteral("mm-dd-yy")}};
    // The formats map is seeded with built-in ids 0 and 14, which styles.xml does not list, so an
    // xf pointing at 14 still reads as a date. boldFonts has one entry per font and xfs one per
    // cell format, both in file order, so a cell's style index picks its xf and the xf's fontId
    // picks its font.
    std::vector<bool> boldFonts;
    std::vector<std::pair<int, int>> xfs;   // numFmtId, fontId
    {
        QXmlStreamReader x(UnzipPart(AFile, QStringLiteral("xl/styles.xml")));
        // The flags limit font and xf to the fonts and cellXfs lists, so xf entries of other lists
        // do not shift the indexes.
        bool inFonts = false, inXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                const auto n = x.name();
                if (n == QLatin1String("numFmt"))
                    formats[x.attributes().value(QStringLiteral("numFmtId")).toInt()] =
                        x.attributes().value(QStringLiteral("formatCode")).toString();
                else if (n == QLatin1String("fonts"))
                    inFonts = true;
                else if (n == QLatin1String("font") && inFonts)
                    boldFonts.push_back(false);
                else if (n == QLatin1String("b") && inFonts && !boldFonts.empty())
                    boldFonts.back() = true;
                else if (n == QLatin1String("cellXfs"))
                    inXfs = true;
                else if (n == QLatin1String("xf") && inXfs)
                    xfs.push_back({x.attributes().value(QStringLiteral("numFmtId")).toInt(),
                                   x.attributes().value(QStringLiteral("fontId")).toInt()});
            } else if (x.isEndElement()) {
                // Leaving a list ends its flag, so later font or xf elements are not counted.
                if (x.name() == QLatin1String("fonts"))
                    inFonts = false;
                else if (x.name() == QLatin1String("cellXfs"))
                    inXfs = false;
            }
        }
    }
    // Shared strings by index; an si with several t runs is joined into one string.
    std::vector<QString> shared;
    {
        QXmlStreamReader x(UnzipPart(AFile, QStringLiteral("xl/sharedStrings.xml")));
        while (!x.atEnd()) {
            x.readNext();
            // Each si starts a new string, and every following t is appended to it.
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                shared.push_back(QString());
            else if (x.isStartElement() && x.name() == QLatin1String("t") && !shared.empty())
                shared.back() += x.readElementText();
        }
    }
    // Only the first worksheet part is read, whatever SheetName says.
    const QByteArray sheet = UnzipPart(AFile, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (sheet.isEmpty()) {
        r.Error = QStringLiteral("no sheet1.xml");
        return r;
    }
    QXmlStreamReader x(sheet);
    // Points at the cell being filled, so the v or t elements that follow land in it; it stays on
    // that cell until the next c element.
    TSheetCell* cell = nullptr;
    size_t width = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        const auto n = x.name();
        const QXmlStreamAttributes a = x.attributes();
        // A frozen pane's ySplit gives the number of rows kept in view.
        if (n == QLatin1String("pane")) {
            if (a.value(QStringLiteral("state")) == QLatin1String("frozen"))
                r.FrozenRows = a.value(QStringLiteral("ySplit")).toInt();
        } else if (n == QLatin1String("col")) {
            // A col element can cover several columns; Widths grows to max and each column min to
            // max gets the width.
            const int min = a.value(QStringLiteral("min")).toInt(), max = a.value(QStringLiteral("max")).toInt();
            for (int c = min; c <= max; ++c) {
                if (r.Widths.size() < static_cast<size_t>(c))
                    r.Widths.resize(static_cast<size_t>(c), 0);
                r.Widths[static_cast<size_t>(c - 1)] = a.value(QStringLiteral("width")).toDouble();
            }
        } else if (n == QLatin1String("row")) {
            // Rows is sized up to the row's number, so earlier rows the XML skips stay empty and
            // the new row is the last one.
            const int row = a.value(QStringLiteral("r")).toInt();
            r.Rows.resize(static_cast<size_t>(row));
        } else if (n == QLatin1String("c")) {
            // The cell is placed at the column of its reference in the current last row, growing
            // the row as needed.
            const int col = ColumnOfRef(a.value(QStringLiteral("r")).toString());
            auto& row = r.Rows.back();
            if (row.size() <= static_cast<size_t>(col))
                row.resize(static_cast<size_t>(col) + 1);
            cell = &row[static_cast<size_t>(col)];
            width = std::max(width, row.size());
            // A cell without a t attribute is a number.
            cell->Type = a.hasAttribute(QStringLiteral("t")) ? a.value(QStringLiteral("t")).toString() : QStringLiteral("n");
            const int style = a.value(QStringLiteral("s")).toInt();
            // A missing s attribute reads as 0 and so takes the first xf; an index outside cellXfs
            // leaves NumFmt empty and Bold false.
            if (style >= 0 && static_cast<size_t>(style) < xfs.size()) {
                cell->NumFmt = formats.value(xfs[static_cast<size_t>(style)].first);
                const int font = xfs[static_cast<size_t>(style)].second;
                cell->Bold = font >= 0 && static_cast<size_t>(font) < boldFonts.size() && boldFonts[static_cast<size_t>(font)];
            }
        } else if ((n == QLatin1String("v") || n == QLatin1String("t")) && cell) {
            // For a shared string v holds an index into shared; for other types the text is
            // appended, which also collects the t of an inline string.
            const QString text = x.readElementText();
            if (cell->Type == QLatin1String("s") && n == QLatin1String("v"))
                cell->Text = shared.at(static_cast<size_t>(text.toInt()));
            else
                cell->Text += text;
        }
    }
    if (x.hasError())
        r.Error = x.errorString();
    // Every row is padded to the widest row, so all rows have the same number of cells.
    for (auto& row : r.Rows)
        row.resize(width);
    return r;
}

// The result of ReadCsv: Rows holds one vector per line, quotes removed and doubled quotes undone.
struct TCsvRead {
    bool Bom = false;
    bool CrLf = true;        // every line ends with CR LF
    std::vector<std::vector<QString>> Rows;
    QString Error;
};

// RFC 4180 with ";" between fields.
inline TCsvRead ReadCsv(const QString& AFile)
{
    // CrLf starts true and turns false at the first line end that is not CR LF.
    TCsvRead r;
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly)) {
        r.Error = f.errorString();
        return r;
    }
    QByteArray bytes = f.readAll();
    // A UTF-8 byte order mark is recorded and removed, so it never becomes part of the first
    // field.
    r.Bom = bytes.startsWith("\xEF\xBB\xBF");
    if (r.Bom)
        bytes.remove(0, 3);
    // The whole file is decoded as UTF-8; other encodings are not detected.
    const QString s = QString::fromUtf8(bytes);
    std::vector<QString> row;
    QString field;
    bool quoted = false, wasQuoted = false;
    // One pass over the characters, with quoted marking the inside of a quoted field and wasQuoted
    // marking that the current field had one.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, any other quote closes the
            // field, and line ends and semicolons are kept as text.
            if (c == u'"' && i + 1 < s.size() && s[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            // A quote opens quoting only at the start of a field and only once per field;
            // elsewhere it is kept as text.
            quoted = wasQuoted = true;
        } else if (c == u';') {
            row.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' || c == u'\n') {
            // A bare LF, or a CR not followed by LF, clears CrLf; a CR LF pair counts as one line
            // end.
            if (c == u'\n' || i + 1 >= s.size() || s[i + 1] != u'\n')
                r.CrLf = false;
            // Skips the LF after a CR so that the pair ends one line, not two.
            if (c == u'\r')
                ++i;
            row.push_back(field);
            r.Rows.push_back(row);
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    // The file ended inside a quoted field.
    if (quoted)
        r.Error = QStringLiteral("an open quote at the end");
    // A last line without a line end is still kept as a row, and this is recorded in Error.
    if (!field.isEmpty() || !row.empty()) {
        row.push_back(field);
        r.Rows.push_back(row);
        r.Error += QStringLiteral("no line end after the last line");
    }
    return r;
}
