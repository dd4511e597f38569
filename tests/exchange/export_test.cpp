/*
 * Tests the export of a user's grid to XLSX and CSV by reading each written file back. SelectRows
 * runs the export's own prepared select on a separate cursor to get the expected rows, and
 * ExpectXlsx and ExpectCsv compare the file cell by cell according to each column's field type.
 * Further tests cover the ends of the spreadsheet calendar, quoting of awkward texts, the rows a
 * restricted user may see, the user's chosen sort order, and stopped, failed or refused exports
 * that must leave no file. ExportToolTest runs the separate command-line tool against the same
 * database, passing the path and password through the environment.
 */
#include "catalog/obj.h"
#include "core/db.h"
#include "core/userprefs.h"
#include "exchange/export.h"
#include "exchange/sheetread.h"
#include "support/testdb.h"
#include "views/tbl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <map>

namespace {

using TRows = std::vector<std::vector<Variant>>;

// The number of decimals each numeric field type must be written with; every other type, ftInt
// included, expects none. Example: ftNum183 gives 3.
int Decimals(TFldType AType)
{
    switch (AType) {
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return 0;
    }
}

// Digits after the decimal point of a number format or a written number.
int DecimalsOf(const QString& AText, QChar APoint)
{
    const qsizetype at = AText.indexOf(APoint);
    // Counts the characters after the first point. Example: "0.000" with '.' has the point at 1 of
    // 5 characters, giving 5 - 1 - 1 = 3. A text without the point gives 0.
    return at < 0 ? 0 : static_cast<int>(AText.size() - at - 1);
}

class ExportTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        // Logged in as administrator, so no row of the demo data is hidden from the export.
        Login(QStringLiteral("velkor"), TestAdminPassword);
        // Each test gets its own folder named after it. The folder is emptied first, so files left
        // by an earlier run never count in the file checks.
        Dir = TestDir() + QStringLiteral("/export-") +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(Dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir));
    }
    QString File(const QString& AName) const { return Dir + u'/' + AName; }
    // Every file in the folder, hidden ones too.
    QStringList Files() const { return QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }

    // The rows of the export's select, fetched apart from it: the values by column.
    TRows SelectRows(TGridExport& AGrid)
    {
        std::unique_ptr<TIBSQL> q = Db->CreateIBSQLS();
        // Prepare sets up the same select the export runs. Each value is read by the column's
        // ColNum, so a row's values line up with Columns() in order.
        AGrid.Prepare(q.get());
        TCursorGuard guard(q.get());
        q->ExecQuery();
        TRows rows;
        for (; !q->Eof(); q->Next()) {
            std::vector<Variant> row;
            for (const TExportColumn& c : AGrid.Columns())
                row.push_back(q->Fields(c.ColNum).AsVariant());
            rows.push_back(row);
        }
        return rows;
    }

    // The sheet holds the header and the rows, each value as its field's type is written.
    void ExpectXlsx(const QString& AFile, const std::vector<TExportColumn>& ACols, const TRows& ARows,
                    const QString& ASheetName)
    {
        const TSheetRead s = ReadXlsx(AFile);
        ASSERT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
        EXPECT_EQ(s.SheetName, ASheetName);
        // The header row must be frozen in the sheet.
        EXPECT_EQ(s.FrozenRows, 1);
        // One extra row for the header.
        ASSERT_EQ(s.Rows.size(), ARows.size() + 1);
        ASSERT_EQ(s.Rows[0].size(), ACols.size());
        for (size_t c = 0; c < ACols.size(); ++c) {
            EXPECT_EQ(s.Rows[0][c].Text, ACols[c].Capt);
            EXPECT_TRUE(s.Rows[0][c].Bold) << ACols[c].Capt.toStdString();
            ASSERT_LT(c, s.Widths.size());
            EXPECT_GT(s.Widths[c], 0);
        }
        for (size_t r = 0; r < ARows.size(); ++r)
            for (size_t c = 0; c < ACols.size(); ++c) {
                const TSheetCell& cell = s.Rows[r + 1][c];
                const Variant& v = ARows[r][c];
                const TFldType type = ACols[c].FldType;
                // Data row r is sheet row r + 2, because the sheet counts rows from 1 and row 1 is
                // the header.
                const std::string where = "row " + std::to_string(r + 2) + ", " + ACols[c].Capt.toStdString();
                // A null or empty value must give a cell with no type at all, not an empty string
                // or a zero.
                if (v.IsNullOrEmpty()) {
                    EXPECT_TRUE(cell.Type.isEmpty()) << where;
                } else if (type == ftBoolean) {
                    EXPECT_EQ(cell.Text, v.AsInteger() ? QStringLiteral("да") : QStringLiteral("нет")) << where;
                } else if (type == ftDate) {
                    EXPECT_TRUE(cell.IsDate()) << where << " " << cell.NumFmt.toStdString();
                    EXPECT_EQ(cell.Date(), v.AsDate()) << where;
                } else if (type == ftInt || type == ftNum182 || type == ftNum183 || type == ftNum184) {
                    EXPECT_EQ(cell.Type, QStringLiteral("n")) << where;
                    EXPECT_DOUBLE_EQ(cell.Number(), v.AsFloat()) << where;
                    // The cell's number format must carry the field type's decimals. Example:
                    // ftNum182 needs a format with two digits after the point, and ftInt one with
                    // no point.
                    EXPECT_EQ(DecimalsOf(cell.NumFmt, u'.'), Decimals(type)) << where << " " << cell.NumFmt.toStdString();
                } else if (type == ftString) {
                    // Strings must stay text even when they look like numbers.
                    EXPECT_NE(cell.Type, QStringLiteral("n")) << where;
                    EXPECT_EQ(cell.Text, v.AsString()) << where;
                } else {
                    EXPECT_EQ(cell.Text, v.AsString()) << where;
                }
            }
    }

    // The same in CSV: text of the Russian locale, decimal comma, dates as dd.mm.yyyy.
    void ExpectCsv(const QString& AFile, const std::vector<TExportColumn>& ACols, const TRows& ARows)
    {
        const TCsvRead s = ReadCsv(AFile);
        ASSERT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
        // The CSV must start with a byte order mark and end its lines with CR LF.
        EXPECT_TRUE(s.Bom);
        EXPECT_TRUE(s.CrLf);
        ASSERT_EQ(s.Rows.size(), ARows.size() + 1);
        for (size_t c = 0; c < ACols.size(); ++c)
            EXPECT_EQ(s.Rows[0].at(c), ACols[c].Capt);
        for (size_t r = 0; r < ARows.size(); ++r) {
            ASSERT_EQ(s.Rows[r + 1].size(), ACols.size()) << "row " << r + 2;
            for (size_t c = 0; c < ACols.size(); ++c) {
                const QString& text = s.Rows[r + 1][c];
                const Variant& v = ARows[r][c];
                const TFldType type = ACols[c].FldType;
                const std::string where = "row " + std::to_string(r + 2) + ", " + ACols[c].Capt.toStdString();
                if (v.IsNullOrEmpty()) {
                    EXPECT_TRUE(text.isEmpty()) << where;
                } else if (type == ftBoolean) {
                    EXPECT_EQ(text, v.AsInteger() ? QStringLiteral("да") : QStringLiteral("нет")) << where;
                } else if (type == ftDate) {
                    EXPECT_EQ(QDate::fromString(text, QStringLiteral("dd.MM.yyyy")), v.AsDate()) << where;
                } else if (type == ftInt || type == ftNum182 || type == ftNum183 || type == ftNum184) {
                    // Numbers use a decimal comma. The point is swapped back only to compare the
                    // value. Example: "12,50" for ftNum182 has 2 decimals and reads as 12.5.
                    EXPECT_FALSE(text.contains(u'.')) << where;
                    EXPECT_DOUBLE_EQ(QString(text).replace(u',', u'.').toDouble(), v.AsFloat()) << where;
                    EXPECT_EQ(DecimalsOf(text, u','), Decimals(type)) << where << " " << text.toStdString();
                } else {
                    EXPECT_EQ(text, v.AsString()) << where;
                }
            }
        }
    }

    QString Dir;
};

// The user's grid of each object, written to both formats and read back: the
// same rows in the same order, numbers as numbers with their field's decimals,
// dates as dates, logical values as words, the header bold and frozen.
TEST_F(ExportTest, UserGridReadsBackWithItsTypes)
{
    // Seven objects in two formats each: the folder must hold exactly 14 files at the end.
    for (const char* table : {"DEAL", "DEALPROD", "CLIENT", "PROD", "CURR", "CURRATE", "DEALPAYM"}) {
        SCOPED_TRACE(table);
        TGridExport grid(O(table));
        const TRows rows = SelectRows(grid);
        ASSERT_FALSE(rows.empty());
        for (const char* ext : {"xlsx", "csv"}) {
            const QString file = File(QStringLiteral("%1.%2").arg(QLatin1String(table), QLatin1String(ext)));
            // Export returns the number of data rows written, which must match the rows fetched
            // apart from it.
            EXPECT_EQ(grid.Export(file), static_cast<qint64>(rows.size()));
            if (QLatin1String(ext) == QLatin1String("xlsx"))
                ExpectXlsx(file, grid.Columns(), rows, O(table)->Capt2());
            else
                ExpectCsv(file, grid.Columns(), rows);
        }
    }
    // nothing beside the files themselves: no part file, no temporary rows
    EXPECT_EQ(Files().size(), 14) << Files().join(u' ').toStdString();
}

// Dates as the spreadsheet counts them, at the ends of its calendar too; one
// before it begins is written as text.
TEST_F(ExportTest, DatesAtTheEndsOfTheSpreadsheetCalendar)
{
    // One year before the spreadsheet calendar begins, its first day, the days on either side of
    // the leap day the spreadsheet counts in its first year, an ordinary day, and the last day a
    // date can hold.
    const std::vector<QDate> dates{QDate(1899, 5, 1), QDate(1900, 1, 1), QDate(1900, 2, 28), QDate(1900, 3, 1),
                                   QDate(2026, 12, 14), QDate(9999, 12, 31)};
    // The first six deals get one date each. Rows are matched back by DEAL_NUM, since the export's
    // row order need not follow the keys.
    const std::set<int> keys = SelectKeys(*Db, QStringLiteral("select first 6 DEAL_ID from DEAL order by DEAL_ID"));
    ASSERT_EQ(keys.size(), dates.size());
    std::map<QString, QDate> byNum;
    auto key = keys.begin();
    for (const QDate& d : dates) {
        ExecSQL(*Db, QStringLiteral("update DEAL set DEAL_DATE = '%1' where DEAL_ID = %2").arg(d.toString(Qt::ISODate)).arg(*key));
        byNum[SelectValue(*Db, QStringLiteral("select DEAL_NUM from DEAL where DEAL_ID = %1").arg(*key)).AsString()] = d;
        ++key;
    }
    TGridExport grid(O("DEAL"));
    size_t numCol = 0, dateCol = 0;
    // Columns are found by type and caption. With several date columns, the last one wins.
    for (size_t c = 0; c < grid.Columns().size(); ++c) {
        if (grid.Columns()[c].FldType == ftDate)
            dateCol = c;
        if (grid.Columns()[c].Capt == O("DEAL")->GetFldByField(QStringLiteral("DEAL_NUM"))->Capt())
            numCol = c;
    }
    const QString file = File(QStringLiteral("dates.xlsx"));
    ASSERT_GT(grid.Export(file), 0);
    size_t seen = 0;
    for (const auto& row : ReadXlsx(file).Rows) {
        // Rows whose number is not one of the six, including the header, are skipped.
        const auto it = byNum.find(row.at(numCol).Text);
        if (it == byNum.end())
            continue;
        ++seen;
        const TSheetCell& cell = row.at(dateCol);
        // A date before the calendar cannot be a serial number, so it must appear as dd.MM.yyyy
        // text.
        if (it->second.year() < 1900) {
            EXPECT_EQ(cell.Text, it->second.toString(QStringLiteral("dd.MM.yyyy")));
        } else {
            EXPECT_TRUE(cell.IsDate()) << it->second.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(cell.Date(), it->second);
        }
    }
    // Each of the six deals must be found exactly once.
    EXPECT_EQ(seen, dates.size());
}

// The kinds of column a grid has are all there: otherwise the test above would prove less.
TEST_F(ExportTest, TheObjectsAboveHaveEveryKindOfColumn)
{
    std::set<TFldType> kinds;
    for (const char* table : {"DEAL", "DEALPROD", "CLIENT", "PROD", "CURR", "CURRATE", "DEALPAYM"}) {
        const TGridExport grid(O(table));
        for (const TExportColumn& c : grid.Columns())
            kinds.insert(c.FldType);
    }
    // ftInt is not required here. The other six kinds must each occur in at least one of the seven
    // grids.
    for (const TFldType t : {ftString, ftDate, ftBoolean, ftNum182, ftNum183, ftNum184})
        EXPECT_TRUE(kinds.count(t)) << t;
}

// What a text holds never breaks the file's lines or fields.
TEST_F(ExportTest, CsvQuotesSeparatorsQuotesAndLineBreaks)
{
    // Texts with the separator, with quotes, with CR LF, with a lone LF, one made only of quotes
    // and separators, and a plain one as a control.
    const QStringList names{QStringLiteral("Рога; копыта"), QStringLiteral("ООО \"Ромашка\""),
                            QStringLiteral("две\r\nстроки"), QStringLiteral("одна\nстрока"),
                            QStringLiteral("\"; \"\""), QStringLiteral("просто")};
    for (const QString& n : names) {
        std::unique_ptr<TIBSQL> q = Db->CreateIBSQLC();
        Db->InTransaction([&] {
            q->SetSQL(QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY) values (gen_id(CLIENT_ID, 1), :N, 'Тест')"));
            q->ParamByName(QStringLiteral("N")).SetValue(Variant(n));
            q->ExecQuery();
        });
    }
    TGridExport grid(O("CLIENT"));
    int nameCol = -1;
    for (size_t c = 0; c < grid.Columns().size(); ++c)
        if (grid.Columns()[c].Capt == O("CLIENT")->GetFldByField(QStringLiteral("CLIENT_NAME"))->Capt())
            nameCol = static_cast<int>(c);
    ASSERT_GE(nameCol, 0);
    const QString file = File(QStringLiteral("clients.csv"));
    ASSERT_GT(grid.Export(file), 0);
    const TCsvRead csv = ReadCsv(file);
    ASSERT_TRUE(csv.Error.isEmpty()) << csv.Error.toStdString();
    QStringList found;
    for (const auto& row : csv.Rows) {
        // Every row, the header included, must have exactly the grid's column count. A separator
        // or line break written without quoting would change that count.
        ASSERT_EQ(row.size(), grid.Columns().size()) << row.at(0).toStdString();
        if (names.contains(row[static_cast<size_t>(nameCol)]))
            found << row[static_cast<size_t>(nameCol)];
    }
    found.sort();
    QStringList want = names;
    want.sort();
    EXPECT_EQ(found, want);
    // and the same texts in the spreadsheet
    const QString xlsx = File(QStringLiteral("clients.xlsx"));
    ASSERT_GT(grid.Export(xlsx), 0);
    QStringList inSheet;
    // The sheet stores a line break inside a cell as LF, so CR LF is folded before the texts are
    // compared.
    const QStringList sheetNames = QStringList(names).replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const auto& row : ReadXlsx(xlsx).Rows)
        if (sheetNames.contains(row[static_cast<size_t>(nameCol)].Text))
            inSheet << row[static_cast<size_t>(nameCol)].Text;
    inSheet.sort();
    // a line break in a cell is LF there
    want.replaceInStrings(QStringLiteral("\r\n"), QStringLiteral("\n"));
    want.sort();
    EXPECT_EQ(inSheet, want);
}

// ilyana sees her own deals and those of the root group's users; a manager of
// her group keeps his from her, and from her export.
TEST_F(ExportTest, AsIlyanaOnlyTheRowsSheMaySee)
{
    // A new user is added to the restricted user's group, and every third deal (keys 3, 6, 9 and
    // so on) is given to him.
    const int grp = SelectValue(*Db, QStringLiteral("select USRGRP_ID from USR where USR_LOGIN = 'ilyana'")).AsInteger();
    const int gleb = Db->GetGenId(QStringLiteral("USR_ID"));
    ExecSQL(*Db, QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID) values (%1, 'gleb', '-', 'Глеб', %2)")
                     .arg(gleb)
                     .arg(grp));
    ExecSQL(*Db, QStringLiteral("update DEAL set USR_ID = %1 where mod(DEAL_ID, 3) = 0").arg(gleb));
    const std::set<int> all = SelectKeys(*Db, QStringLiteral("select DEAL_ID from DEAL"));
    std::set<QString> visible;
    {
        std::unique_ptr<TIBSQL> q = Db->CreateIBSQLS();
        // The expected set is every deal number not owned by the new user. Numbers are used
        // because the export shows numbers, not keys.
        q->SetSQL(QStringLiteral("select DEAL_NUM from DEAL where USR_ID <> %1").arg(gleb));
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            visible.insert(q->Fields(0).AsString());
    }
    // The filter must hide some deals and leave some visible, or the comparison below would prove
    // nothing.
    ASSERT_LT(visible.size(), all.size());
    ASSERT_FALSE(visible.empty());

    Login(QStringLiteral("ilyana"), TestDemoPassword);
    TGridExport grid(O("DEAL"));
    int numCol = -1;
    for (size_t c = 0; c < grid.Columns().size(); ++c)
        if (grid.Columns()[c].Capt == O("DEAL")->GetFldByField(QStringLiteral("DEAL_NUM"))->Capt())
            numCol = static_cast<int>(c);
    ASSERT_GE(numCol, 0);
    for (const char* name : {"deals.csv", "deals.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = File(QString::fromLatin1(name));
        EXPECT_EQ(grid.Export(file), static_cast<qint64>(visible.size()));
        std::set<QString> got;
        if (file.endsWith(QLatin1String(".csv"))) {
            const TCsvRead csv = ReadCsv(file);
            // Row 0 is the header, so reading starts at 1.
            for (size_t r = 1; r < csv.Rows.size(); ++r)
                got.insert(csv.Rows[r].at(static_cast<size_t>(numCol)));
        } else {
            const TSheetRead s = ReadXlsx(file);
            for (size_t r = 1; r < s.Rows.size(); ++r)
                got.insert(s.Rows[r].at(static_cast<size_t>(numCol)).Text);
        }
        EXPECT_EQ(got, visible);
    }
}

// The order the user chose in the grid is the order of the export without a
// window; no choice: the key's order.
TEST_F(ExportTest, KeepsTheOrderTheUserChoseInTheGrid)
{
    TObj* prod = O("PROD");
    TTbl tbl;
    // Loads the user's table layout for PROD. The recursive walk finds the node of PROD_PRICE so
    // its id and caption can be used.
    ASSERT_TRUE(tbl.LoadByUser(prod, nullptr, Db->CurrentUserId, true));
    const TTblTree* price = nullptr;
    std::function<void(const TTblTree*)> find = [&](const TTblTree* ANode) {
        if (ANode->Fld() && ANode->Fld()->Field() == QLatin1String("PROD_PRICE"))
            price = ANode;
        for (const TTblTree* c : ANode->TblTreeList)
            find(c);
    };
    find(tbl.TblTree.get());
    ASSERT_TRUE(price);
    const auto prices = [&] {
        TGridExport grid(prod);
        size_t col = 0;
        // The price column is found by the node's LongCapt. If no column matches, col ends at the
        // size and row.at throws.
        while (col < grid.Columns().size() && grid.Columns()[col].Capt != price->LongCapt)
            ++col;
        std::vector<double> r;
        for (const auto& row : SelectRows(grid))
            r.push_back(row.at(col).AsFloat());
        return r;
    };
    // The sort is stored as the user preference tbl/<layout id>/order, with the value "<node id>
    // desc".
    SetUserPref(QStringLiteral("tbl/%1/order").arg(tbl.Id()), QStringLiteral("%1 desc").arg(price->Id()));
    std::vector<double> got = prices();
    ASSERT_GT(got.size(), 2u);
    // Walking the list backwards and finding it ascending means it is sorted descending.
    EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
    SetUserPref(QStringLiteral("tbl/%1/order").arg(tbl.Id()), QStringLiteral("%1 asc").arg(price->Id()));
    got = prices();
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    // The preference is removed so later tests see the default order.
    RemoveUserPref(QStringLiteral("tbl/%1/order").arg(tbl.Id()));
}

// A stopped export leaves no file, and a file that was there stays as it was;
// so does a failure.
TEST_F(ExportTest, CancelledOrFailedExportLeavesNoFile)
{
    TGridExport grid(O("DEALPROD"));
    for (const char* name : {"new.xlsx", "new.csv"}) {
        SCOPED_TRACE(name);
        qint64 seen = -1;
        // The callback gets the running row count and stops the export by returning false. It
        // returns true up to 9 and false at 10, so Export returns -1 and the last count seen is
        // 10.
        EXPECT_EQ(grid.Export(File(QString::fromLatin1(name)), [&](qint64 ARows) {
            seen = ARows;
            return ARows < 10;
        }), -1);
        EXPECT_EQ(seen, 10);
        // Neither the target file nor any part file may remain.
        EXPECT_TRUE(Files().isEmpty()) << Files().join(u' ').toStdString();
    }
    for (const char* name : {"old.xlsx", "old.csv"}) {
        SCOPED_TRACE(name);
        QFile old(File(QString::fromLatin1(name)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The content of an existing file must survive a stopped export untouched.
        old.write("было");
        old.close();
        EXPECT_EQ(grid.Export(old.fileName(), [](qint64 ARows) { return ARows < 5; }), -1);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("было"));
        old.close();
        // an exception from inside the rows goes the same way
        EXPECT_FALSE(RaisedText([&] {
                         grid.Export(old.fileName(), [](qint64 ARows) -> bool {
                             if (ARows == 3)
                                 throw std::runtime_error("broken");
                             return true;
                         });
                     }).isEmpty());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("было"));
        old.close();
        // The file is removed so the folder can be checked as empty at the end.
        EXPECT_TRUE(old.remove());
    }
    EXPECT_TRUE(Files().isEmpty()) << Files().join(u' ').toStdString();
}

// Refusals in Russian, nothing written.
TEST_F(ExportTest, RefusesWhatItCannotWrite)
{
    TGridExport grid(O("PROD"));
    struct Case { QString file; const char* says; };
    // A wrong extension, no extension, a missing folder, and the export folder itself given as the
    // file.
    for (const Case& c : std::initializer_list<Case>{
             {File(QStringLiteral("prod.txt")), "XLSX или CSV"},
             {File(QStringLiteral("prod")), "XLSX или CSV"},
             {File(QStringLiteral("нет такой папки/prod.xlsx")), "Не удалось создать файл"},
             {Dir, "XLSX или CSV"}}) {
        const QString text = RaisedText([&] { grid.Export(c.file); });
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << c.file.toStdString() << ": " << text.toStdString();
    }
    // A folder whose name looks like a CSV file: the refusal must name it.
    QDir().mkpath(File(QStringLiteral("папка.csv")));
    EXPECT_TRUE(RaisedText([&] { grid.Export(File(QStringLiteral("папка.csv"))); }).contains(QStringLiteral("папка")));
    // None of the refusals may leave a file behind.
    EXPECT_EQ(Files().size(), 0) << Files().join(u' ').toStdString();
}

TEST(ExportSheetName, WhatTheSpreadsheetAllows)
{
    struct Case { const char* title; const char* want; };
    // Forbidden characters are removed, surrounding apostrophes dropped, an empty result becomes a
    // default name, and a long title is cut to at most 31 characters.
    for (const Case& c : std::initializer_list<Case>{
             {"Сделки", "Сделки"},
             {"Продажи [2026]: итог/план?*\\", "Продажи 2026 итогплан"},
             {"'Клиенты'", "Клиенты"},
             {"", "Лист1"},
             {"[]:*?/\\", "Лист1"},
             {"Очень длинное название окна со сделками клиентов", "Очень длинное название окна со"}}) {
        const QString got = ExportSheetName(QString::fromUtf8(c.title));
        EXPECT_EQ(got, QString::fromUtf8(c.want)) << c.title;
        EXPECT_LE(got.size(), 31);
    }
}

// ---------------------------------------------------------------- quorvix-data export

struct ToolRun {
    // Stays -1 until the process has run.
    int code = -1;
    bool crashed = false;
    QString err;
};

class ExportToolTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // the tool opens the file the program would: this one, given to it alone
        DbPath = Db->Settings.Database;
        Db->Disconnect();
    }
    ToolRun Run(const QStringList& AArgs, const QString& APassword, const std::function<void(QProcess&)>& AWhile = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The database path and password reach the tool only through its environment.
        env.insert(QStringLiteral("QUORVIX_DATABASE"), DbPath);
        env.insert(QStringLiteral("QUORVIX_PASSWORD"), APassword);
        p.setProcessEnvironment(env);
        // Standard input is the null device, so any read from it gets end of file at once.
        p.setStandardInputFile(QProcess::nullDevice());
        // The tool is expected in the same folder as the test program.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvix-data"), AArgs);
        EXPECT_TRUE(p.waitForStarted());
        // AWhile runs while the process is still going, for example to send it a signal.
        if (AWhile)
            AWhile(p);
        // Each run is allowed up to two minutes.
        EXPECT_TRUE(p.waitForFinished(120000));
        // crashed is true when the process ended abnormally, which is how an ending by signal is
        // reported.
        return {p.exitCode(), p.exitStatus() == QProcess::CrashExit, QString::fromUtf8(p.readAllStandardError())};
    }
    QString DbPath;
};

TEST_F(ExportToolTest, WritesTheUserGridOrSaysWhyNot)
{
    const QString ok = File(QStringLiteral("сделки.xlsx"));
    // The object is given by table name. The sheet is still named after its caption.
    const ToolRun done = Run({QStringLiteral("export"), QStringLiteral("DEAL"), ok, QStringLiteral("--user"), QStringLiteral("velkor")},
                             TestAdminPassword);
    EXPECT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_EQ(ReadXlsx(ok).SheetName, QStringLiteral("Сделки"));
    // by caption, as CSV
    const QString csv = File(QStringLiteral("продукты.csv"));
    // Here the object is named by its caption, in lower case, and written as CSV.
    EXPECT_EQ(Run({QStringLiteral("export"), QStringLiteral("продукты"), csv, QStringLiteral("--user"), QStringLiteral("ilyana")},
                  TestDemoPassword).code, 0);
    const TCsvRead read = ReadCsv(csv);
    EXPECT_TRUE(read.Bom);
    EXPECT_GT(read.Rows.size(), 1u);

    struct Case { QString object; QString file; QString user; QString password; const char* says; };
    const QString velkor = QStringLiteral("velkor"), ilyana = QStringLiteral("ilyana");
    // Each failure must end with exit code 1, print the expected message to standard error, and
    // create no file.
    for (const Case& c : std::initializer_list<Case>{
             {QStringLiteral("DEAL"), File(QStringLiteral("a.xlsx")), velkor, QStringLiteral("не тот"), "Неправильный логин или пароль"},
             {QStringLiteral("NOSUCH"), File(QStringLiteral("b.xlsx")), velkor, TestAdminPassword, "не найден"},
             {QStringLiteral("DEAL"), File(QStringLiteral("c.ods")), velkor, TestAdminPassword, "XLSX или CSV"},
             // the catalogue is not hers to read: the program shows it to administrators only
             {QStringLiteral("OBJ"), File(QStringLiteral("d.csv")), ilyana, TestDemoPassword, "только администратор"}}) {
        const ToolRun r = Run({QStringLiteral("export"), c.object, c.file, QStringLiteral("--user"), c.user}, c.password);
        EXPECT_EQ(r.code, 1) << c.object.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(c.file));
    }
    // Only the two successful exports may be in the folder.
    EXPECT_EQ(Files().size(), 2) << Files().join(u' ').toStdString();
}

// Stopped by a signal while it writes, the tool leaves no file, neither the
// target nor the one being written, and ends as the signal would have it end.
TEST_F(ExportToolTest, StoppedBySignalLeavesNoFile)
{
    {
        // A separate connection adds 200000 deals in one execute block, so the export runs long
        // enough to be signalled while writing.
        TDB db;
        InstallCatalog(db);
        db.Settings.Database = DbPath;
        db.Connect();
        db.InTransaction([&] {
            auto q = db.CreateIBSQLC();
            // ParamCheck is off so that the block's own :c, :r and :u variables are not taken as
            // query parameters.
            q->ParamCheck = false;
            q->SetSQL(QStringLiteral(
                "execute block as declare i integer = 0; declare c integer; declare r integer; declare u integer;"
                " begin select min(CLIENT_ID) from CLIENT into :c; select min(CURR_ID) from CURR into :r;"
                " select min(USR_ID) from USR into :u;"
                " while (i < 200000) do begin"
                " insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID)"
                " values (gen_id(DEAL_ID, 1), 'С-' || :i, current_date, :c, :r, :u); i = i + 1; end end"));
            q->ExecQuery();
        });
        db.Disconnect();
    }
    struct Case { int signal; const char* file; };
    // SIGTERM and SIGINT while writing CSV, and SIGTERM while writing XLSX.
    for (const Case& c : {Case{SIGTERM, "deals.csv"}, Case{SIGINT, "deals.csv"}, Case{SIGTERM, "deals.xlsx"}}) {
        SCOPED_TRACE(c.file);
        const QString file = File(QString::fromLatin1(c.file));
        const ToolRun r = Run({QStringLiteral("export"), QStringLiteral("DEAL"), file, QStringLiteral("--user"), QStringLiteral("velkor")},
                              TestAdminPassword, [&](QProcess& AP) {
            // once rows are being written: the part file there, and a CSV one growing
            QDeadlineTimer deadline(60000);
            const auto writing = [&] {
                // Writing counts as started when a part file exceeds 100000 bytes, or, for XLSX,
                // as soon as any part file exists.
                for (const QFileInfo& f : QDir(Dir).entryInfoList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden))
                    if (f.size() > 100000 || (f.suffix() == QLatin1String("part") && file.endsWith(QLatin1String(".xlsx"))))
                        return true;
                return false;
            };
            // Polls every 5 ms until writing starts, the process ends, or a minute passes.
            while (!writing() && AP.state() == QProcess::Running && !deadline.hasExpired())
                AP.waitForFinished(5);
            // a sheet's rows go to its file only at the end: give it some rows first
            if (file.endsWith(QLatin1String(".xlsx")))
                AP.waitForFinished(300);
            // If the export has already finished, a signal would prove nothing, so the test stops
            // here.
            ASSERT_EQ(AP.state(), QProcess::Running) << "the export ended before the signal";
            ::kill(static_cast<pid_t>(AP.processId()), c.signal);
        });
        // The tool must end as the signal ends it, not with an exit code of its own, and leave the
        // folder empty.
        EXPECT_TRUE(r.crashed) << r.code << " " << r.err.toStdString();
        EXPECT_TRUE(Files().isEmpty()) << Files().join(u' ').toStdString();
    }
}

} // namespace
