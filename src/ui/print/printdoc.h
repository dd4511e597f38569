#pragma once

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

class QPainter;
class QPrinter;

// What a table wider than the page does: its columns that don't fit go on to
// the following pages, the rows repeated there, or all of it is narrowed to
// the page width.
enum class TWideTable { wtNextPage, wtScale };

// A table to print: a header row (repeated on every page), rows of text, each
// column's width in the grid's pixels (the printout keeps their proportions).
struct TPrintTable {
    QStringList Capts;
    std::vector<double> Widths;
    std::vector<bool> Right;            // numbers stand to the right
    std::vector<QStringList> Rows;
    bool Header = true;
    bool Lines = true;                  // cell borders; without them, caption: value lists
    std::vector<bool> BoldCol;          // columns in bold (the captions of a list)
    bool FitWidth = false;              // a form or a list: always narrowed to the page, never continued
    int FontSize = 8;                   // points

    void AddColumn(const QString& ACapt, double AWidth, bool ARight = false);
};

// A paragraph: wrapped to the page width.
struct TPrintText {
    QString Text;
    int FontSize = 9;
    bool Bold = false;
    bool Right = false;
    double SpaceBeforeMm = 0;
};

// A line across the page, under a heading or above the signatures.
struct TPrintRule {
    double SpaceBeforeMm = 1;
};

// A printed document: paragraphs and tables one after another, laid out on the
// printer's pages as they come, a footer on every page with the page number
// "Страница N из M". Drawn with a painter on the printer itself, so the page
// breaks are its own and the preview shows exactly what is printed.
class TPrintDoc {
public:
    using TBlock = std::variant<TPrintText, TPrintTable, TPrintRule>;

    void AddText(const QString& AText, int AFontSize = 9, bool ABold = false, double ASpaceBeforeMm = 0,
                 bool ARight = false);
    void AddTable(TPrintTable ATable) { Blocks.emplace_back(std::move(ATable)); }
    void AddRule(double ASpaceBeforeMm = 1) { Blocks.emplace_back(TPrintRule{ASpaceBeforeMm}); }

    // Lays the document out on the printer and draws it; the number of pages.
    int Print(QPrinter* APrinter) const;
    // The pages the document takes on that printer, drawing nothing.
    int PageCount(QPrinter* APrinter) const;

    std::vector<TBlock> Blocks;
    TWideTable Wide = TWideTable::wtScale;
    // On the left of every page's footer: what the document is, when, by whom.
    QString Footer;
    // The title of the document: the name the printer (and a PDF of it) is given.
    QString Title;

private:
    int Render(QPrinter* APrinter, QPainter* APainter, int ATotal) const;
};

// Writes the document to a PDF file, A4 upright, without asking anything;
// the number of pages. Raises when the file cannot be written.
int PrintToPdf(const TPrintDoc& ADoc, const QString& AFile);
