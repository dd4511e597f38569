/*
 * Writes rows of a table to an XLSX or CSV file. The rows come either from memory (ExportTable) or
 * from a running select (ExportRows). Both paths write into a hidden part file beside the target
 * through a TSheetWriter. The required call order is Header, then Row for each record, then
 * Finish. Only after that does the part file replace the target by rename; on any failure or
 * cancel it is removed instead. TGridExport builds the select of an object's grid, with its table
 * layout, filters, visible columns and saved sort order, and hands it to ExportRows.
 */
#include "exchange/export.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/dberror.h"
#include "core/exceptionpos.h"
#include "core/format.h"
#include "core/ibsql.h"
#include "core/userprefs.h"
#include "query/filter.h"
#include "query/sql.h"
#include "views/tbl.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>

// The suffix decides, ignoring case: "Report.XLSX" gives efXlsx. Any other name raises, so callers
// run this first to refuse a wrong name before doing any work.
TExportFormat ExportFormatOf(const QString& AFileName)
{
    const QString ext = QFileInfo(AFileName).suffix().toLower();
    if (ext == QLatin1String("xlsx"))
        return efXlsx;
    if (ext == QLatin1String("csv"))
        return efCsv;
    RaisePosFmt(QStringLiteral("Файл \"%s\": выгрузить можно в XLSX или CSV, имя файла должно кончаться на .xlsx или .csv."),
                {AFileName});
}

// The values go to worksheet_set_column as sheet column widths, which Header caps at 255.
double DefaultExportWidth(TFldType AFldType)
{
    // the grid's default widths in pixels of its font, about seven to a character
    switch (AFldType) {
    case ftPK:
    case ftInt:
    case ftBoolean: return 8;
    case ftNum182:
    case ftNum183:
    case ftNum184: return 14;
    case ftDate: return 11;
    default: return 21;
    }
}

// One column per node, in node order. A node without a field gets ftNone, so its column takes
// width 21 and its values are written as text. ColNum is the index used to read the row's value.
std::vector<TExportColumn> ExportColumnsOf(const std::vector<const TTblTree*>& ANodes)
{
    std::vector<TExportColumn> cols;
    cols.reserve(ANodes.size());
    for (const TTblTree* n : ANodes) {
        const TFldType type = n->Fld() ? n->Fld()->FldType() : ftNone;
        cols.push_back({n->LongCapt, type, n->ColNum, DefaultExportWidth(type)});
    }
    return cols;
}

QString ExportSheetName(const QString& ATitle)
{
    QString name;
    for (const QChar c : ATitle)
        if (!QStringLiteral("[]:*?/\\").contains(c) && c.isPrint())
            name += c;
    name = name.trimmed();
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    // 31 characters as the spreadsheet counts them: a surrogate pair is not split
    if (name.size() > 31)
        name.truncate(name.at(30).isHighSurrogate() ? 30 : 31);
    // Trailing quotes are stripped after the cut, because the cut can leave one at the end.
    while (name.endsWith(u'\''))
        name.chop(1);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Лист1") : name;
}

namespace {

// The file being written: a unique name beside the target, removed unless it
// became the target.
class TPartFile {
public:
    // The absolute path puts the part file in the target's own folder, so the final rename stays
    // within one directory.
    explicit TPartFile(const QString& ATarget) : FTarget(QFileInfo(ATarget).absoluteFilePath())
    {
        const QFileInfo info(FTarget);
        if (info.isDir())
            RaisePosFmt(QStringLiteral("\"%s\" — это папка, а не файл."), {ATarget});
        // The template yields a hidden name such as .out.csv.XXXXXX.part, with the X's replaced by
        // unique characters.
        QTemporaryFile tmp(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
        // The file must outlive tmp: the writers reopen it by path, and the destructor below does
        // the removing.
        tmp.setAutoRemove(false);
        if (!tmp.open())
            RaisePosFmt(QStringLiteral("Не удалось создать файл в папке \"%s\": %s"),
                        {QDir::toNativeSeparators(info.absolutePath()), tmp.errorString()});
        FPath = tmp.fileName();
        // a temporary file is the owner's alone; the export is an ordinary file, or keeps the rights of the one it replaces
        tmp.setPermissions(info.exists() ? info.permissions()
                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Closed here; the writer opens the path again itself.
        tmp.close();
    }
    ~TPartFile()
    {
        // Reached without Commit when a writer throws or an export is cancelled, so no partial
        // file is left behind.
        if (!FCommitted)
            QFile::remove(FPath);
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    const QString& Path() const { return FPath; }
    // The written file takes the target's name at once, replacing what was there.
    void Commit()
    {
        // FCommitted is set only after a successful rename, so a failed rename still leaves the
        // part file for the destructor to remove.
        if (std::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(FTarget).constData()) != 0)
            RaisePosFmt(QStringLiteral("Не удалось записать файл \"%s\": %s"),
                        {QDir::toNativeSeparators(FTarget), qt_error_string(errno)});
        FCommitted = true;
    }

private:
    QString FTarget;
    QString FPath;
    bool FCommitted = false;
};

// A row's value at a column number: of a fetched row of a select, or of a table in memory.
using TRowValue = std::function<Variant(int AColNum)>;

// Call Header once, then Row for each record, then Finish. A Row call reads each column's value
// through the callback, by its ColNum.
class TSheetWriter {
public:
    virtual ~TSheetWriter() = default;
    virtual void Header(const std::vector<TExportColumn>& ACols) = 0;
    virtual void Row(const std::vector<TExportColumn>& ACols, const TRowValue& AValue) = 0;
    // Everything written and the file closed.
    virtual void Finish() = 0;
};

// Numbers are true when non-zero, so 0.0 gives "нет". Any other kind goes through AsBoolean.
bool IsTrue(const Variant& AValue)
{
    return AValue.IsNumber() ? AValue.AsFloat() != 0 : AValue.AsBoolean();
}

// The digits after the point for a numeric field type; 0 for every other type, ftInt included.
int Decimals(TFldType AType)
{
    switch (AType) {
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return 0;
    }
}

// ---------------------------------------------------------------- XLSX

// The largest row number of a sheet, counted from 0.
constexpr qint64 XlsxLastRow = LXW_ROW_MAX - 1;
// the characters a cell holds
constexpr int XlsxMaxText = 32767;

class TXlsxSheet : public TSheetWriter {
public:
    // FTmpDir is a member because opt.tmpdir points into its bytes, and the workbook uses them
    // until it is closed.
    TXlsxSheet(const QString& APath, const QString& ASheetName, const QString& ATarget)
        : FPath(QFile::encodeName(APath)), FTmpDir(QFile::encodeName(QFileInfo(APath).absolutePath())),
          FTarget(ATarget)
    {
        lxw_workbook_options opt{};
        // rows go to a file as they come, whatever their number
        opt.constant_memory = LXW_TRUE;
        // The library's own temporary files go to the part file's folder, not to the system one.
        opt.tmpdir = FTmpDir.data();
        FBook = workbook_new_opt(FPath.constData(), &opt);
        if (!FBook)
            RaisePosFmt(QStringLiteral("Не удалось начать файл XLSX \"%s\"."), {ATarget});
        FSheet = workbook_add_worksheet(FBook, ASheetName.toUtf8().constData());
        if (!FSheet)
            FSheet = workbook_add_worksheet(FBook, nullptr);
        if (!FSheet)
            RaisePosFmt(QStringLiteral("Не удалось начать лист файла XLSX \"%s\"."), {ATarget});
        FBold = workbook_add_format(FBook);
        format_set_bold(FBold);
        FDate = workbook_add_format(FBook);
        format_set_num_format(FDate, "dd.mm.yyyy");
        // One format per number type, kept in FNumber by type. Types not listed keep a null entry
        // and are written with the default format.
        for (const auto& [type, text] : std::initializer_list<std::pair<TFldType, const char*>>{
                 {ftInt, "#,##0"}, {ftNum182, "#,##0.00"}, {ftNum183, "#,##0.000"}, {ftNum184, "#,##0.0000"},
                 {ftPK, "0"}, {ftFK, "0"}}) {
            lxw_format* f = workbook_add_format(FBook);
            format_set_num_format(f, text);
            FNumber[type] = f;
        }
    }
    ~TXlsxSheet() override
    {
        // FBook is null once Finish has run. Otherwise the workbook is freed without being closed,
        // so nothing is written to FPath.
        if (FBook)
            lxw_workbook_free(FBook);
    }

    void Header(const std::vector<TExportColumn>& ACols) override
    {
        // widths go before the rows in a sheet written row by row
        for (size_t c = 0; c < ACols.size(); ++c) {
            // A width of 0 or less falls back to the type's default.
            const double w = ACols[c].Width > 0 ? ACols[c].Width : DefaultExportWidth(ACols[c].FldType);
            Check(worksheet_set_column(FSheet, Col(c), Col(c), std::min(w, 255.0), nullptr));
        }
        // Freezes the first row so the header stays in view while scrolling.
        worksheet_freeze_panes(FSheet, 1, 0);
        for (size_t c = 0; c < ACols.size(); ++c)
            Text(0, Col(c), ACols[c].Capt, FBold);
        FRow = 1;
    }

    void Row(const std::vector<TExportColumn>& ACols, const TRowValue& AValue) override
    {
        // FRow is 64-bit, so this check happens before the narrowing cast below can wrap.
        if (FRow > XlsxLastRow)
            RaisePosFmt(QStringLiteral("На лист XLSX помещается не больше %s строк: выгрузите эти строки в CSV."),
                        {NumberText(Variant(XlsxLastRow), ftInt)});
        const auto row = static_cast<lxw_row_t>(FRow);
        for (size_t c = 0; c < ACols.size(); ++c) {
            const TExportColumn& col = ACols[c];
            const Variant v = AValue(col.ColNum);
            // Null and unset values leave the cell blank rather than writing an empty text.
            if (v.IsNullOrEmpty())
                continue;
            if (col.FldType == ftBoolean) {
                Text(row, Col(c), IsTrue(v) ? QStringLiteral("да") : QStringLiteral("нет"), nullptr);
            } else if (col.FldType == ftDate && v.Kind() == Variant::vkDate) {
                const QDate d = v.AsDate();
                // Only years 1900 to 9999 go in as dates; the others are written as dd.MM.yyyy
                // text.
                if (d.year() >= 1900 && d.year() <= 9999) {
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                    Check(worksheet_write_datetime(FSheet, row, Col(c), &dt, FDate));
                } else {
                    // a spreadsheet counts days from 1900 on
                    Text(row, Col(c), d.toString(QStringLiteral("dd.MM.yyyy")), nullptr);
                }
            } else if (v.IsNumber() && (IsNumberType(col.FldType) || col.FldType == ftPK || col.FldType == ftFK)) {
                Check(worksheet_write_number(FSheet, row, Col(c), v.AsFloat(), FNumber[col.FldType]));
            } else {
                // a line break in a cell is LF; a CR would not survive the XML
                Text(row, Col(c), v.AsString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")), nullptr);
            }
        }
        ++FRow;
    }

    void Finish() override
    {
        // The pointer is taken and nulled before closing, so the destructor cannot free the
        // workbook a second time after an error.
        lxw_workbook* book = FBook;
        // closed and freed whatever it returns
        FBook = nullptr;
        const lxw_error e = workbook_close(book);
        if (e != LXW_NO_ERROR)
            RaisePosFmt(QStringLiteral("Не удалось записать файл XLSX \"%s\": %s"),
                        {FTarget, QString::fromUtf8(lxw_strerror(e))});
    }

private:
    static lxw_col_t Col(size_t AIndex) { return static_cast<lxw_col_t>(AIndex); }

    void Text(lxw_row_t ARow, lxw_col_t ACol, QString AText, lxw_format* AFormat)
    {
        // a cell holds no more; the rest of a longer text is lost to the sheet
        if (AText.size() > XlsxMaxText)
            AText.truncate(AText.at(XlsxMaxText - 1).isHighSurrogate() ? XlsxMaxText - 1 : XlsxMaxText);
        Check(worksheet_write_string(FSheet, ARow, ACol, AText.toUtf8().constData(), AFormat));
    }

    void Check(lxw_error AError) const
    {
        if (AError != LXW_NO_ERROR)
            RaisePosFmt(QStringLiteral("Не удалось записать файл XLSX \"%s\": %s"),
                        {FTarget, QString::fromUtf8(lxw_strerror(AError))});
    }

    QByteArray FPath;
    QByteArray FTmpDir;
    QString FTarget;
    lxw_workbook* FBook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    lxw_format* FBold = nullptr;
    lxw_format* FDate = nullptr;
    // Indexed by TFldType, so the array must reach the largest type value, ftObjTempl.
    lxw_format* FNumber[ftObjTempl + 1] = {};
    // The next row to write. Header sets it to 1.
    qint64 FRow = 0;
};

// ---------------------------------------------------------------- CSV

// A number with its field's decimals and a decimal comma, no groups: what a
// spreadsheet of the Russian locale reads as a number.
QString CsvNumber(const Variant& AValue, TFldType AType)
{
    // Floating values are rounded by QString::number to the field's digits, so 2.5 in ftNum182
    // gives 2,50.
    const int digits = Decimals(AType);
    QString s;
    if (AValue.Kind() == Variant::vkFloat) {
        s = QString::number(AValue.AsFloat(), 'f', digits);
    } else {
        // Other numbers go through ten-thousandths. Example: -12345 with 2 digits gives m 12345,
        // integer part 1, fraction "2345" cut to "23", and the result -1,23. The magnitude is
        // taken unsigned, so even the lowest qint64 negates.
        const qint64 scaled = AValue.AsScaled();
        const quint64 m = scaled < 0 ? 0 - static_cast<quint64>(scaled) : static_cast<quint64>(scaled);
        s = QString::number(m / Variant::FixedScale);
        if (digits > 0)
            s += u'.' + QString::number(m % Variant::FixedScale).rightJustified(4, u'0').left(digits);
        if (scaled < 0)
            s.prepend(u'-');
    }
    // No group separators are written, so the decimal point is the only dot that gets replaced.
    return s.replace(u'.', u',');
}

class TCsvSheet : public TSheetWriter {
public:
    // Truncate empties the part file, which was created beside the target.
    TCsvSheet(const QString& APath, const QString& ATarget) : FFile(APath), FTarget(ATarget)
    {
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            RaisePosFmt(QStringLiteral("Не удалось записать файл CSV \"%s\": %s"), {ATarget, FFile.errorString()});
        // the byte-order mark tells spreadsheet programs the text is UTF-8
        FBuf = QByteArray("\xEF\xBB\xBF");
    }

    void Header(const std::vector<TExportColumn>& ACols) override
    {
        for (size_t c = 0; c < ACols.size(); ++c)
            Field(c, ACols[c].Capt);
        EndLine();
    }

    void Row(const std::vector<TExportColumn>& ACols, const TRowValue& AValue) override
    {
        for (size_t c = 0; c < ACols.size(); ++c) {
            const TExportColumn& col = ACols[c];
            const Variant v = AValue(col.ColNum);
            QString text;
            if (v.IsNullOrEmpty())
                text.clear();
            else if (col.FldType == ftBoolean)
                text = IsTrue(v) ? QStringLiteral("да") : QStringLiteral("нет");
            else if (col.FldType == ftDate && v.Kind() == Variant::vkDate)
                text = v.AsDate().toString(QStringLiteral("dd.MM.yyyy"));
            else if (v.IsNumber() && IsNumberType(col.FldType))
                text = CsvNumber(v, col.FldType);
            else
                text = v.AsString();
            Field(c, text);
        }
        EndLine();
    }

    void Finish() override
    {
        Flush();
        if (!FFile.flush())
            Failed();
        FFile.close();
        if (FFile.error() != QFileDevice::NoError)
            Failed();
    }

private:
    // RFC 4180: a field with the separator, a quote or a line break is quoted, its quotes doubled
    void Field(size_t AIndex, const QString& AText)
    {
        if (AIndex > 0)
            FBuf += ';';
        bool quote = false;
        for (const QChar c : AText)
            if (c == u';' || c == u'"' || c == u'\r' || c == u'\n') {
                quote = true;
                break;
            }
        if (!quote) {
            FBuf += AText.toUtf8();
            return;
        }
        QString q = AText;
        q.replace(u'"', QStringLiteral("\"\""));
        FBuf += '"';
        FBuf += q.toUtf8();
        FBuf += '"';
    }

    void EndLine()
    {
        FBuf += "\r\n";
        // The buffer is written out once it reaches 64 KiB, keeping memory flat however many rows
        // come.
        if (FBuf.size() >= 1 << 16)
            Flush();
    }

    void Flush()
    {
        // A short write counts as failure, reported with the file's error text.
        if (!FBuf.isEmpty() && FFile.write(FBuf) != FBuf.size())
            Failed();
        FBuf.clear();
    }

    [[noreturn]] void Failed()
    {
        // Both the buffer flush and the final close lead here, so every write error raises with
        // the target's name.
        RaisePosFmt(QStringLiteral("Не удалось записать файл CSV \"%s\": %s"), {FTarget, FFile.errorString()});
    }

    QFile FFile;
    QString FTarget;
    QByteArray FBuf;
};

// APath is the part file that gets written; ATarget only names the file in messages. CSV ignores
// the sheet name.
std::unique_ptr<TSheetWriter> NewSheetWriter(TExportFormat AFormat, const QString& APath, const QString& ATarget,
                                             const QString& ASheetName)
{
    if (AFormat == efXlsx)
        return std::make_unique<TXlsxSheet>(APath, ExportSheetName(ASheetName), ATarget);
    return std::make_unique<TCsvSheet>(APath, ATarget);
}

} // namespace

qint64 ExportTable(const std::vector<std::vector<Variant>>& ARows, const std::vector<TExportColumn>& ACols,
                   const QString& AFileName, const QString& ASheetName)
{
    // The name is checked before the part file is created, so a wrong name leaves no file behind.
    const TExportFormat format = ExportFormatOf(AFileName);
    if (ACols.empty())
        RaisePos(QStringLiteral("В таблице нет колонок для выгрузки."));
    TPartFile part(AFileName);
    std::unique_ptr<TSheetWriter> writer = NewSheetWriter(format, part.Path(), AFileName, ASheetName);
    writer->Header(ACols);
    for (const std::vector<Variant>& row : ARows)
        writer->Row(ACols, [&row](int AColNum) {
            // A column number outside the row gives null, which leaves a blank cell.
            return AColNum >= 0 && static_cast<size_t>(AColNum) < row.size() ? row[static_cast<size_t>(AColNum)]
                                                                              : Variant::Null();
        });
    writer->Finish();
    // The writer is released before the rename so that its file is closed. Commit comes last, once
    // the file is complete.
    writer.reset();
    part.Commit();
    // Returns the number of data rows, not counting the header.
    return static_cast<qint64>(ARows.size());
}

qint64 ExportRows(TIBSQL* AQuery, const std::vector<TExportColumn>& ACols, const QString& AFileName,
                  const QString& ASheetName, const TExportProgress& AProgress)
{
    const TExportFormat format = ExportFormatOf(AFileName);
    if (ACols.empty())
        RaisePos(QStringLiteral("В таблице нет колонок для выгрузки."));
    // the writer goes before the file it writes
    TPartFile part(AFileName);
    std::unique_ptr<TSheetWriter> writer = NewSheetWriter(format, part.Path(), AFileName, ASheetName);
    writer->Header(ACols);
    // Reads from the query's current row, which the loop below moves along.
    const TRowValue value = [AQuery](int AColNum) { return AQuery->Fields(AColNum).AsVariant(); };
    qint64 rows = 0;
    try {
        TCursorGuard guard(AQuery);
        AQuery->ExecQuery();
        for (; !AQuery->Eof(); AQuery->Next()) {
            // Called before each row with the number written so far. A false answer returns -1
            // without Commit, so the part file is removed.
            if (AProgress && !AProgress(rows))
                return -1;
            writer->Row(ACols, value);
            ++rows;
        }
    } catch (const EIBError& e) {
        // A cancelled statement returns -1 just like a false progress answer. Any other engine
        // error is raised again.
        if (IsCancelled(e))
            return -1;
        RaiseEngineError();
    }
    // A last call with the total row count, which can still cancel before anything is written.
    if (AProgress && !AProgress(rows))
        return -1;
    writer->Finish();
    writer.reset();
    part.Commit();
    return rows;
}

// ---------------------------------------------------------------- TGridExport

struct TGridExport::TFilters {
    TOwnFilterList List;
};

TGridExport::TGridExport(TObj* AObj)
    : FObj(AObj), FTbl(std::make_unique<TTbl>()), FSQL(std::make_unique<TSQL>()),
      FFilters(std::make_unique<TFilters>())
{
    // The layout is loaded for the current user. Access, the table and its filters then go into
    // the select in this order.
    FTbl->LoadByUser(AObj, nullptr, DB->CurrentUserId, true);
    AObj->ReadAcc();
    FSQL->SetObj(AObj);
    FSQL->AddTbl(FTbl.get());
    FFilters->List.Load(FTbl.get());
    for (TFilter* f : FFilters->List)
        FSQL->AddFilter(f);
    // the grid's columns: the layout's leaves, the password digest never among them
    std::vector<const TTblTree*> nodes;
    std::function<void(const TTblTree*)> walk = [&](const TTblTree* ANode) {
        // Only leaves become columns. Group nodes are descended into, and fields marked Secret are
        // skipped.
        if (ANode->TblTreeList.IsEmpty()) {
            if (!ANode->Fld() || !ANode->Fld()->Secret())
                nodes.push_back(ANode);
            return;
        }
        for (const TTblTree* c : ANode->TblTreeList)
            walk(c);
    };
    if (FTbl->TblTree)
        walk(FTbl->TblTree.get());
    FCols = ExportColumnsOf(nodes);
    // the order the user chose in the grid, kept as the program keeps it
    std::vector<TSQLOrder> order;
    // The preference holds a node id and a direction, e.g. "17 desc" sorts descending by node 17's
    // column. Any other shape leaves ok false and the order empty.
    const QStringList saved = UserPref(QStringLiteral("tbl/%1/order").arg(FTbl->Id())).toString().split(u' ');
    bool ok = false;
    const int node = saved.size() == 2 ? saved[0].toInt(&ok) : 0;
    for (const TTblTree* n : nodes)
        if (ok && n->Id() == node && n->ColNum >= 0)
            order.push_back({n->ColNum, saved[1] == QLatin1String("desc")});
    FSQL->SetOrder(order);
}

TGridExport::~TGridExport() = default;

void TGridExport::Prepare(TIBSQL* AQuery)
{
    // The SQL text is set first, and then SetParams fills in its parameters.
    AQuery->SetSQL(FSQL->GetSelectSQL());
    FSQL->SetParams(AQuery);
}

QString TGridExport::Title() const
{
    // Capt2 is used when it is not empty, and Capt otherwise.
    return FObj->Capt2().isEmpty() ? FObj->Capt() : FObj->Capt2();
}

qint64 TGridExport::Export(const QString& AFileName, const TExportProgress& AProgress)
{
    // Only checks the name, so that a wrong one raises before a query is created. The result is
    // discarded.
    ExportFormatOf(AFileName);
    std::unique_ptr<TIBSQL> q = DB->CreateIBSQLS();
    // The query belongs to q and is freed when Export returns, whether it finishes, is cancelled
    // or raises.
    Prepare(q.get());
    return ExportRows(q.get(), FCols, AFileName, Title(), AProgress);
}
