/*
 * Lays a TPrintDoc out on a printer's pages and draws it. TRenderer walks the blocks in order with
 * a vertical cursor FY and starts a new page, drawing the footer first, whenever a block would
 * cross FBottom, the page height less an 8 mm footer band. Print runs the same walk twice: first
 * without a painter to count the pages, then with one, passing that count so each footer can show
 * the total. Tables are measured in full first, split into bands of columns that fit across the
 * page, and then into runs of rows per page.
 */
#include "ui/print/printdoc.h"

#include "core/exceptionpos.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

// The four per-column vectors grow together, so index i of each describes column i; BoldCol starts
// false for every new column.
void TPrintTable::AddColumn(const QString& ACapt, double AWidth, bool ARight)
{
    Capts << ACapt;
    Widths.push_back(AWidth);
    Right.push_back(ARight);
    BoldCol.push_back(false);
}

void TPrintDoc::AddText(const QString& AText, int AFontSize, bool ABold, double ASpaceBeforeMm, bool ARight)
{
    TPrintText t;
    t.Text = AText;
    t.FontSize = AFontSize;
    t.Bold = ABold;
    t.SpaceBeforeMm = ASpaceBeforeMm;
    t.Right = ARight;
    Blocks.emplace_back(std::move(t));
}

namespace {

// The grid's widths are screen pixels of about 96 to the inch.
constexpr double ScreenDpi = 96.0;

// One pass over the document: with a painter it draws, without one it only
// counts the pages, by the same steps, so that "из M" is known before page 1.
class TRenderer {
public:
    TRenderer(QPrinter* APrinter, QPainter* APainter, const TPrintDoc& ADoc, int ATotal)
        : FPrinter(APrinter), FPainter(APainter), FDoc(ADoc), FTotal(ATotal)
    {
        // Everything is measured in printer device pixels at FRes dots per inch, with y = 0 at the
        // top of the printable rectangle inside the margins.
        FRes = APrinter->resolution();
        const QRect r = APrinter->pageLayout().paintRectPixels(FRes);
        FWidth = r.width();
        FFooterHeight = Mm(8);
        FBottom = r.height() - FFooterHeight;
        FPageHeight = r.height();
    }

    int Run()
    {
        for (const TPrintDoc::TBlock& b : FDoc.Blocks) {
            if (const auto* t = std::get_if<TPrintText>(&b))
                Text(*t);
            else if (const auto* tbl = std::get_if<TPrintTable>(&b))
                Table(*tbl);
            else if (const auto* rule = std::get_if<TPrintRule>(&b))
                Rule(*rule);
        }
        // Draws the last page's footer; earlier pages get theirs from NewPage. FPage starts at 1
        // and rises by one with each NewPage, so it ends as the page count.
        Footer();
        return FPage;
    }

private:
    // Uses 25.4 mm to the inch: at 1200 dpi, Mm(8) is 8 × 1200 / 25.4, about 378 device pixels.
    double Mm(double AMm) const { return AMm * FRes / 25.4; }

    static QFont Font(int ASize, bool ABold)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(ASize);
        f.setBold(ABold);
        return f;
    }

    // Lays a paragraph out in AWidth, breaking lines between words and, where a
    // word is wider than the column, inside it (no text is cut off); draws it at
    // ARect's top left when drawing. Its height.
    double Paragraph(const QString& AText, const QFont& AFont, const QRectF& ARect, int AFlags, bool ADraw)
    {
        QString text = AText;
        // QTextLayout breaks lines at QChar::LineSeparator rather than at '\n', so this keeps
        // explicit breaks such as those in the bank table's cells.
        text.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(text, AFont, FPrinter);
        QTextOption option((AFlags & Qt::AlignRight) ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        double h = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is at least 1 pixel, so a cell narrower than its padding still gets laid
            // out.
            line.setLineWidth(std::max(ARect.width(), 1.0));
            line.setPosition(QPointF(0, h));
            h += line.height();
        }
        layout.endLayout();
        // An empty paragraph still takes one line of its font, so AddText(QString(), 4) works as a
        // vertical spacer.
        if (text.isEmpty())
            h = QFontMetricsF(AFont, FPrinter).height();
        if (ADraw && FPainter)
            layout.draw(FPainter, ARect.topLeft());
        return h;
    }
    double TextHeight(const QString& AText, const QFont& AFont, double AWidth, int AFlags)
    {
        return Paragraph(AText, AFont, QRectF(0, 0, AWidth, 0), AFlags, false);
    }
    void DrawText(const QRectF& ARect, const QString& AText, const QFont& AFont, int AFlags)
    {
        Paragraph(AText, AFont, ARect, AFlags, true);
    }

    void NewPage()
    {
        Footer();
        // The counting pass has no painter, so it never calls newPage and only advances the count;
        // this keeps both passes in step.
        if (FPainter && !FPrinter->newPage())
            RaisePos(QStringLiteral("Не удалось начать следующую страницу печати."));
        ++FPage;
        FY = 0;
    }

    void Footer()
    {
        if (!FPainter)
            return;
        const QFont f = Font(7, false);
        const double top = FPageHeight - FFooterHeight + Mm(3);
        FPainter->setPen(QPen(Qt::black, Mm(0.15)));
        FPainter->drawLine(QPointF(0, top), QPointF(FWidth, top));
        const QString page = QStringLiteral("Страница %1 из %2").arg(FPage).arg(FTotal);
        const QRectF box(0, top + Mm(1), FWidth, FFooterHeight - Mm(4));
        FPainter->setFont(f);
        // The page number's width is measured first and the footer text is elided to the room left
        // of it, so the two never overlap.
        const double pageWidth = QFontMetricsF(f, FPrinter).horizontalAdvance(page) + Mm(2);
        FPainter->drawText(QRectF(box.left(), box.top(), FWidth - pageWidth, box.height()),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           QFontMetricsF(f, FPrinter).elidedText(FDoc.Footer, Qt::ElideRight, FWidth - pageWidth));
        FPainter->drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, page);
    }

    void Text(const TPrintText& AText)
    {
        FY += Mm(AText.SpaceBeforeMm);
        const QFont f = Font(AText.FontSize, AText.Bold);
        const int flags = AText.Right ? Qt::AlignRight : Qt::AlignLeft;
        // The height is capped at FBottom, so a paragraph taller than a page advances the cursor
        // by at most one page body.
        const double h = std::min(TextHeight(AText.Text, f, FWidth, flags), FBottom);
        // The FY > 0 check prevents a break at the top of a page, which would only leave that page
        // empty.
        if (FY + h > FBottom && FY > 0)
            NewPage();
        DrawText(QRectF(0, FY, FWidth, h), AText.Text, f, flags);
        FY += h;
    }

    void Rule(const TPrintRule& ARule)
    {
        FY += Mm(ARule.SpaceBeforeMm);
        if (FY > FBottom)
            NewPage();
        if (FPainter) {
            FPainter->setPen(QPen(Qt::black, Mm(0.3)));
            FPainter->drawLine(QPointF(0, FY), QPointF(FWidth, FY));
        }
        FY += Mm(1);
    }

    void Table(const TPrintTable& ATable)
    {
        const size_t n = static_cast<size_t>(ATable.Capts.size());
        if (n == 0)
            return;
        const double pad = Mm(1);
        std::vector<double> w(n);
        for (size_t i = 0; i < n; ++i)
            w[i] = std::max((i < ATable.Widths.size() ? ATable.Widths[i] : 64.0) * FRes / ScreenDpi, Mm(6));
        const double total = std::accumulate(w.begin(), w.end(), 0.0);
        // Scaling keeps the proportions: with columns totalling 12000 on a page 9000 wide, each
        // width is multiplied by 0.75.
        if ((FDoc.Wide == TWideTable::wtScale || ATable.FitWidth) && total > FWidth)
            for (double& x : w)
                x *= FWidth / total;
        // Even when columns continue on later pages, no single column is wider than the page.
        for (double& x : w)
            x = std::min(x, FWidth);
        // the columns of each page across: as many as fit, at least one; the
        // first column (the row's name, as a rule) starts every page that
        // continues a row to the right where it fits beside the next one
        std::vector<std::vector<size_t>> bands;
        for (size_t first = 0; first < n;) {
            std::vector<size_t> band;
            double used = 0;
            // Example with widths 100, 300, 300 on a page 500 wide: the first band holds columns 0
            // and 1, which use 400. Column 2 starts the next band, and since 100 + 300 ≤ 500,
            // column 0 is repeated there, giving {0, 2}. The 0.5 allows for rounding.
            if (first > 0 && w[0] + w[first] <= FWidth + 0.5) {
                band.push_back(0);
                used = w[0];
            }
            size_t next = first;
            // The do-while always takes at least one column, so a column as wide as the page still
            // gets a band of its own.
            do
                used += w[next], band.push_back(next++);
            while (next < n && used + w[next] <= FWidth + 0.5);
            bands.push_back(std::move(band));
            first = next;
        }
        const QFont font = Font(ATable.FontSize, false);
        const QFont bold = Font(ATable.FontSize, true);
        auto flagsOf = [&](size_t ACol) { return (ACol < ATable.Right.size() && ATable.Right[ACol]) ? Qt::AlignRight : Qt::AlignLeft; };
        auto fontOf = [&](size_t ACol) { return ACol < ATable.BoldCol.size() && ATable.BoldCol[ACol] ? bold : font; };
        // a row is as high as its tallest cell on any of the pages across, so the
        // pages that continue it to the right hold the same rows
        const double maxRow = (FBottom - Mm(20)) / 2;
        double headH = 0;
        if (ATable.Header)
            for (size_t c = 0; c < n; ++c)
                headH = std::max(headH, TextHeight(ATable.Capts[qsizetype(c)], bold, w[c] - 2 * pad, flagsOf(c)) + 2 * pad);
        std::vector<double> rowH(ATable.Rows.size());
        for (size_t r = 0; r < ATable.Rows.size(); ++r) {
            double h = 0;
            for (size_t c = 0; c < n; ++c) {
                const QString cell = c < size_t(ATable.Rows[r].size()) ? ATable.Rows[r][qsizetype(c)] : QString();
                h = std::max(h, TextHeight(cell, fontOf(c), w[c] - 2 * pad, flagsOf(c)));
            }
            rowH[r] = std::min(h + 2 * pad, maxRow);
        }

        auto drawCell = [&](double AX, double AY, double AW, double AH, const QString& AText, const QFont& AFont,
                            int AFlags, bool AHead) {
            if (!FPainter)
                return;
            const QRectF cell(AX, AY, AW, AH);
            if (AHead)
                FPainter->fillRect(cell, QColor(235, 235, 235));
            if (ATable.Lines) {
                FPainter->setPen(QPen(Qt::black, Mm(0.15)));
                FPainter->drawRect(cell);
            }
            FPainter->setPen(Qt::black);
            FPainter->save();
            // save and restore limit the clip to this cell, so the next cell is drawn unclipped.
            FPainter->setClipRect(cell);
            DrawText(cell.adjusted(pad, pad, -pad, -pad), AText, AFont, AFlags | Qt::AlignTop);
            FPainter->restore();
        };
        auto drawBand = [&](const std::vector<size_t>& ABand, double AY, size_t AFrom, size_t ATo) {
            double x = 0;
            if (ATable.Header) {
                for (size_t c : ABand) {
                    drawCell(x, AY, w[c], headH, ATable.Capts[qsizetype(c)], bold, flagsOf(c), true);
                    x += w[c];
                }
                AY += headH;
            }
            for (size_t r = AFrom; r < ATo; ++r) {
                x = 0;
                for (size_t c : ABand) {
                    const QString cell = c < size_t(ATable.Rows[r].size()) ? ATable.Rows[r][qsizetype(c)] : QString();
                    drawCell(x, AY, w[c], rowH[r], cell, fontOf(c), flagsOf(c), false);
                    x += w[c];
                }
                AY += rowH[r];
            }
        };

        size_t r = 0;
        const size_t rows = ATable.Rows.size();
        // A do-while, so a table without rows still prints its header once.
        do {
            // the header and at least one row on the page, or a new page
            if (FY > 0 && FY + headH + (r < rows ? rowH[r] : 0) > FBottom)
                NewPage();
            const double top = FY;
            double used = 0;
            size_t end = r;
            // The end == r test takes the first row unconditionally, so a row taller than the
            // remaining room is still placed and the loop always advances.
            while (end < rows && (end == r || top + headH + used + rowH[end] <= FBottom))
                used += rowH[end++];
            for (size_t b = 0; b < bands.size(); ++b) {
                if (b > 0)
                    NewPage();
                // Every band draws the same rows, from r up to end; bands after the first go on
                // new pages and start at the top.
                drawBand(bands[b], b == 0 ? top : 0, r, end);
            }
            // With several bands, the last one was drawn from the top of its page, so the cursor
            // continues below it there.
            FY = (bands.size() > 1 ? 0 : top) + headH + used;
            r = end;
            if (r < rows)
                NewPage();
        } while (r < rows);
        // Leaves a 2 mm gap after each table.
        FY += Mm(2);
    }

    QPrinter* FPrinter;
    QPainter* FPainter;
    const TPrintDoc& FDoc;
    int FTotal;
    int FRes = 72;
    double FWidth = 0;
    double FBottom = 0;
    double FPageHeight = 0;
    double FFooterHeight = 0;
    double FY = 0;
    int FPage = 1;
};

} // namespace

int TPrintDoc::Render(QPrinter* APrinter, QPainter* APainter, int ATotal) const
{
    return TRenderer(APrinter, APainter, *this, ATotal).Run();
}

int TPrintDoc::PageCount(QPrinter* APrinter) const
{
    // The counting pass: without a painter nothing is drawn, so ATotal is never shown.
    return Render(APrinter, nullptr, 0);
}

int TPrintDoc::Print(QPrinter* APrinter) const
{
    // The total is needed before page 1 is drawn, because every footer shows it.
    const int total = PageCount(APrinter);
    APrinter->setDocName(Title);
    QPainter painter;
    if (!painter.begin(APrinter))
        RaisePosFmt(QStringLiteral("Не удалось начать печать документа \"%s\"."), {Title});
    Render(APrinter, &painter, total);
    painter.end();
    return total;
}

int PrintToPdf(const TPrintDoc& ADoc, const QString& AFile)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(AFile);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
    try {
        // Any exception from printing is replaced by one that names the file.
        return ADoc.Print(&printer);
    } catch (...) {
        RaisePosFmt(QStringLiteral("Не удалось записать файл \"%s\"."), {AFile});
    }
}
