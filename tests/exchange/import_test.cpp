/*
 * Tests the CSV reader and the import of CSV files into the demo company's objects, down to the
 * command-line tool. A raw file goes through ReadCsvBytes or ReadCsvFile into a TCsvTable, TImport
 * maps its columns to fields, and Run or ImportFile writes the rows. A refused file is expected to
 * raise EImportRefused, with one TImportError per wrong row, and to leave the row counts unchanged
 * with no transaction open. The fixture tests log in as the admin first and write every file to a
 * fresh numbered path, so cases in one test never reuse a file.
 */
#include "support/testdb.h"

#include "catalog/obj.h"
#include "exchange/csvread.h"
#include "exchange/import.h"
#include "record/atr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>

namespace {

// ---------------------------------------------------------------- the CSV reader

QByteArray Cp1251(const QString& AText)
{
    // Encodes the text as Windows-1251, so the reader has to detect a single-byte encoding rather
    // than UTF-8; each Cyrillic letter takes one byte here instead of two.
    QStringEncoder enc("windows-1251");
    EXPECT_TRUE(enc.isValid());
    QByteArray b = enc.encode(AText);
    EXPECT_FALSE(enc.hasError());
    return b;
}

// Builds one table, then writes it with several separators, line ends and encodings, and checks
// that every form reads back to the same header, rows and row numbers.
TEST(CsvReadTest, SeparatorsEncodingsAndQuotes)
{
    // the same table in every form a spreadsheet saves it: the values must come out the same
    const QStringList header{QStringLiteral("Наименование"), QStringLiteral("Город")};
    const QList<QStringList> rows{{QStringLiteral("ООО «Ёлка; и, сосна»"), QStringLiteral("Москва")},
                                  {QStringLiteral("Кавычки \"внутри\""), QStringLiteral("Строка\nдве")},
                                  {QStringLiteral("Пусто в конце"), QString()}};
    // Serialises the header and rows with the given separator and line end, quoting values the way
    // a spreadsheet would.
    const auto text = [&](QChar ASep, const char* AEol) {
        const auto quote = [&](QString AValue) {
            // A comma is quoted even when it is not the separator, so the comma case and the
            // semicolon and tab cases carry the same quoted value "ООО «Ёлка; и, сосна»".
            if (AValue.contains(ASep) || AValue.contains(u'"') || AValue.contains(u'\n') || AValue.contains(u','))
                return u'"' + AValue.replace(u'"', QStringLiteral("\"\"")) + u'"';
            return AValue;
        };
        QString t = header.join(ASep) + QLatin1String(AEol);
        for (const QStringList& r : rows) {
            QStringList q;
            for (const QString& v : r)
                q.append(quote(v));
            t += q.join(ASep) + QLatin1String(AEol);
        }
        return t;
    };
    struct Case {
        const char* name;
        QChar sep;
        const char* eol;
        QByteArray (*bytes)(const QString&);
        const char* encoding;
    };
    // Each case pairs a separator and line end with a byte form; the expected Separator and
    // Encoding are what the reader must detect on its own.
    for (const Case& c : std::initializer_list<Case>{
             {"semicolon, UTF-8 with BOM", u';', "\r\n", [](const QString& T) { return "\xEF\xBB\xBF" + T.toUtf8(); }, "UTF-8"},
             {"comma, UTF-8", u',', "\n", [](const QString& T) { return T.toUtf8(); }, "UTF-8"},
             {"tab, Windows-1251", u'\t', "\r\n", [](const QString& T) { return Cp1251(T); }, "Windows-1251"},
             {"semicolon, Windows-1251", u';', "\n", [](const QString& T) { return Cp1251(T); }, "Windows-1251"},
         }) {
        SCOPED_TRACE(c.name);
        // The bytes are handed over without any hint of separator or encoding.
        const TCsvTable t = ReadCsvBytes(c.bytes(text(c.sep, c.eol)));
        EXPECT_EQ(t.Separator, c.sep);
        EXPECT_EQ(t.Encoding, QString::fromLatin1(c.encoding));
        EXPECT_EQ(t.Header, header);
        ASSERT_EQ(t.Rows.size(), rows.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // The last row ends with an empty value, so a reader that drops trailing empty values
            // still passes; the row is padded to the expected width before it is compared.
            QStringList got = t.Rows[r];
            while (got.size() < rows[r].size())
                got.append(QString());
            EXPECT_EQ(got, rows[r]) << r;
        }
        // the line each row starts on: the value with a line end takes two lines
        EXPECT_EQ(t.RowNos, (QList<int>{2, 3, 5}));
    }
}

// Each byte sequence must raise a message that contains the expected Russian fragment; the second
// RaisedMessage call only prints the actual message when the check fails.
TEST(CsvReadTest, BadFilesAreRefusedInRussian)
{
    struct Case {
        QByteArray bytes;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {QByteArray("A;B\n1;\"open\n2;3\n"), "В строке 2 файла открыта кавычка, но не закрыта."},
             {QByteArray("PK\x03\x04rest", 8), "таблица Excel"},
             {QByteArray("a\0b", 3), "не текстовый"},
             {QByteArray("\xEF\xBB\xBF\r\n\r\n"), "Файл пуст"},
         })
        EXPECT_TRUE(RaisedMessage([&] { ReadCsvBytes(c.bytes); }).contains(QString::fromUtf8(c.message)))
            << c.message << " / " << RaisedMessage([&] { ReadCsvBytes(c.bytes); }).toStdString();
    // A path with the .xlsx extension must be refused by ReadCsvFile with a message that CSV only
    // is read, and a path to a missing file with a message about the failed open.
    const QString xlsx = QDir(TestDir()).filePath(QStringLiteral("table.xlsx"));
    EXPECT_TRUE(RaisedMessage([&] { ReadCsvFile(xlsx); }).contains(QStringLiteral("только CSV")));
    EXPECT_TRUE(RaisedMessage([&] { ReadCsvFile(QDir(TestDir()).filePath(QStringLiteral("none.csv"))); })
                    .startsWith(QStringLiteral("Не удалось открыть файл")));
}

// ---------------------------------------------------------------- import into the demo company

class ImportTest : public DemoTest {
protected:
    // Every import test runs as the admin login, so access limits only come in where a test logs
    // in as another user.
    void SetUp() override
    {
        DemoTest::SetUp();
        Login(QStringLiteral("velkor"), TestAdminPassword);
    }

    // Resolves the catalog object by its table name, for example "CLIENT", through the object list
    // of the current database.
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    // Counts the rows of a table through a fresh select, used before and after an import to prove
    // that nothing was written.
    int Count(const char* ATable) { return SelectValue(*Db, QStringLiteral("select count(*) from %1").arg(QLatin1String(ATable))).AsInteger(); }
    Variant Value(const QString& ASelect) { return SelectValue(*Db, ASelect); }

    // Writes the bytes to a new file and returns its path; the QFile is closed when the function
    // returns, so the data is on disk before the import opens it.
    QString File(const QByteArray& ABytes)
    {
        // The counter makes each call's path unique, for example import-1.csv, then import-2.csv.
        const QString path = QDir(TestDir()).filePath(QStringLiteral("import-%1.csv").arg(++FFiles));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
        return path;
    }
    QString File(const char* AText) { return File(QByteArray(AText)); }

    // The errors of a refused import, after checking that nothing of it was written.
    std::vector<TImportError> Refused(const char* ATable, const QString& AFile, TObjLink* ALink = nullptr,
                                      const Variant& AParent = Variant::Null())
    {
        // The count is taken before the import, so a refused file that still wrote a row fails the
        // check in the catch.
        const int before = Count(ATable);
        try {
            // A refusal has to arrive as EImportRefused; any other exception propagates and fails
            // the test.
            ImportFile(O(ATable), AFile, ALink, AParent);
        } catch (const EImportRefused& e) {
            EXPECT_EQ(Count(ATable), before) << "a refused file wrote rows";
            EXPECT_FALSE(Db->InTransaction());
            return e.Errors;
        }
        // Reaching this line means ImportFile returned normally, so the file was accepted when it
        // should have been refused.
        ADD_FAILURE() << "the file was not refused";
        return {};
    }

    // Number of files written so far by this fixture instance; gtest builds a new fixture for each
    // test, so it starts from zero in every test.
    int FFiles = 0;
};

// In each file exactly one row is wrong, and the single error must give its file line, the field's
// caption (empty for a row-level error) and the reason.
TEST_F(ImportTest, OneBadRowRefusesTheWholeFileAndNamesIt)
{
    // good rows around one bad one: the bad one is named, no row is written
    struct Case {
        const char* table;
        const char* text;
        int row;
        const char* fld;
        const char* reason;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"PROD", "Наименование;Цена\nГвоздь;1,50\nШуруп;полтора\nДюбель;2\n", 3, "Цена", "\"полтора\" не является числом."},
             {"PROD", "Наименование;Цена\nГвоздь;1\n;2\n", 3, "Наименование", "не указано значение"},
             {"CLIENT", "Наименование;ИНН\nА;770000000001\nБ;7700000000012345\n", 3, "ИНН", "помещается не более 12 символов, а в файле 16."},
             {"DEAL", "Номер;Клиент;Валюта;Дата\nД-1;ООО «СМУ-17»;Рубль;01.02.2024\nД-2;ООО «СМУ-17»;Рубль;31.02.2024\n", 3, "Дата", "не является датой"},
             {"DEAL", "Номер;Клиент;Валюта\nД-1;ООО «СМУ-17»;Рубль\n\nД-2;ООО «Нет такого»;Рубль\n", 4, "Клиент", "запись \"ООО «Нет такого»\" объекта \"Клиент\" не найдена."},
             {"DEAL", "Номер;Клиент;Валюта\nД-1;ООО «СМУ-17»;Рубль\nД-2;ООО «СМУ-17»;Тугрик\n", 3, "Валюта", "не найдена"},
             // a comma inside a value that was not quoted: the values would slide into other fields
             {"CLIENT", "Наименование,Город\nООО «А»,Уфа\nООО «Б»,Уфа\nООО «В, Г»,Уфа\n", 4, "",
              "значений в строке 3, а столбцов в заголовке 2: проверьте разделители и кавычки."},
             {"CLIENT", "Наименование,Город\nООО «В, Г»,Уфа\nООО «А»,Уфа\n", 2, "", "значений в строке 3"},
         }) {
        // The refusal check also proves that the good rows before and after the bad one were not
        // written.
        SCOPED_TRACE(c.text);
        const std::vector<TImportError> errors = Refused(c.table, File(c.text));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Row, c.row);
        EXPECT_EQ(errors[0].Fld, QString::fromUtf8(c.fld));
        EXPECT_TRUE(errors[0].Reason.contains(QString::fromUtf8(c.reason))) << errors[0].Reason.toStdString();
    }
}

TEST_F(ImportTest, EveryWrongRowIsListedWithItsLine)
{
    const std::vector<TImportError> errors =
        Refused("PROD", File("Наименование;Цена\n\"Две\nстроки\";x\nГвоздь;1\nШуруп;y\n"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Row, 2);
    EXPECT_EQ(errors[1].Row, 5);   // the value with a line end took lines 2 and 3
}

// Each separator in each encoding imports the same two client names, one with a comma and doubled
// quotes inside, and each name is found exactly once afterwards.
TEST_F(ImportTest, SeparatorsAndEncodingsGiveTheSameRows)
{
    const QString names[] = {QStringLiteral("ООО «Ёлка»"), QStringLiteral("ИП Щукин, \"Ъ\"")};
    // Every name is quoted, with inner quotes doubled, so the comma in the second name never
    // splits it even when the comma is the separator.
    const auto table = [&](QChar ASep) {
        QString t = QStringLiteral("Наименование%1Город\n").arg(ASep);
        for (const QString& n : names)
            t += u'"' + QString(n).replace(u'"', QStringLiteral("\"\"")) + u'"' + ASep + QStringLiteral("Тверь\n");
        return t;
    };
    struct Case {
        QChar sep;
        bool cp1251;
    };
    for (const Case& c : std::initializer_list<Case>{{u';', false}, {u',', false}, {u'\t', false},
                                                     {u';', true}, {u',', true}, {u'\t', true}}) {
        SCOPED_TRACE(QString(c.sep).toStdString() + (c.cp1251 ? " 1251" : " UTF-8"));
        // Clears the clients of the previous case, so every case must add exactly its own two
        // rows.
        ExecSQL(*Db, QStringLiteral("delete from CLIENT where CLIENT_CITY = 'Тверь'"));
        const QString t = table(c.sep);
        // ImportFile returns the number of rows written, which is 2 here.
        EXPECT_EQ(ImportFile(O("CLIENT"), File(c.cp1251 ? Cp1251(t) : t.toUtf8())), 2);
        for (const QString& n : names)
            EXPECT_EQ(Value(QStringLiteral("select count(*) from CLIENT where CLIENT_CITY = 'Тверь' and CLIENT_NAME = '%1'")
                                .arg(QString(n).replace(u'\'', QStringLiteral("''")))),
                      Variant(1)) << n.toStdString();
    }
}

// SetTable maps the columns on its own. A caption is matched after trimming spaces and ignoring
// case, and the field name is only matched for a column that no caption has claimed.
TEST_F(ImportTest, ColumnsMapByCaptionThenByNameAndRowsGoIntoTheGroup)
{
    // TImport is built from the catalog object alone; SetTable, SetGroupByName and Run are then
    // called on it in this order.
    TImport import(O("CLIENT"));
    import.SetTable(ReadCsvBytes("  наименование ;CLIENT_CITY;Примечание;Город\nООО «Новый»;Омск;что-то;Томск\n"));
    // Mapping has one entry per file column, nullptr for a column that is not loaded.
    ASSERT_EQ(import.Mapping.size(), 4u);
    EXPECT_EQ(import.Mapping[0], O("CLIENT")->GetFldByField(QStringLiteral("CLIENT_NAME")));
    // the caption "Город" is taken first; the name of the field only by a column left over
    EXPECT_EQ(import.Mapping[1], nullptr);
    EXPECT_EQ(import.Mapping[2], nullptr);
    EXPECT_EQ(import.Mapping[3], O("CLIENT")->GetFldByField(QStringLiteral("CLIENT_CITY")));
    // the group field is chosen as the group, never from a column
    for (TFld* f : import.Flds())
        EXPECT_NE(f->Field(), QStringLiteral("CLIENTGRP_ID"));
    import.SetGroupByName(QStringLiteral("дилеры урала"));
    // Run returns the count of rows written; the group is found by name ignoring case and stored
    // with its own spelling.
    EXPECT_EQ(import.Run(), 1);
    EXPECT_EQ(Value(QStringLiteral("select g.CLIENTGRP_NAME || '/' || c.CLIENT_CITY from CLIENT c join CLIENTGRP g"
                                   " on g.CLIENTGRP_ID = c.CLIENTGRP_ID where c.CLIENT_NAME = 'ООО «Новый»'")),
              Variant(QStringLiteral("Дилеры Урала/Томск")));

    // without a group the rows go to the root, where the grid of every client shows them
    EXPECT_EQ(ImportFile(O("CLIENT"), File("Наименование\nООО «Корневой»\n")), 1);
    // Without a group the row is expected in the group whose CLIENTGRP_LFT is 1, which the test's
    // comment calls the root.
    EXPECT_EQ(Value(QStringLiteral("select g.CLIENTGRP_LFT from CLIENT c join CLIENTGRP g on g.CLIENTGRP_ID = c.CLIENTGRP_ID"
                                   " where c.CLIENT_NAME = 'ООО «Корневой»'")),
              Variant(1));
    // An unknown group name, or any group name for an object without groups, raises a message
    // rather than falling back to the root.
    TImport other(O("CLIENT"));
    EXPECT_EQ(RaisedMessage([&] { other.SetGroupByName(QStringLiteral("Нет такой")); }),
              QStringLiteral("Группа \"Нет такой\" объекта \"Клиент\" не найдена."));
    TImport prod(O("PROD"));
    EXPECT_EQ(RaisedMessage([&] { prod.SetGroupByName(QStringLiteral("Дилеры")); }),
              QStringLiteral("У объекта \"Продукт\" нет групп."));
}

// A reference value is looked up by the referenced object's name, ignoring case, or by its value
// template "name, city"; a name that two records share is an error.
TEST_F(ImportTest, ReferencesAreFoundByTemplateOrName)
{
    // "ООО «Невастрой»" by its name, "…, Санкт-Петербург" by the client's value template;
    // a name two clients share names neither
    ExecSQL(*Db, QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY, CLIENTGRP_ID)"
                                " values (gen_id(CLIENT_ID, 1), 'ООО «Двойник»', 'Омск', 1)"));
    ExecSQL(*Db, QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY, CLIENTGRP_ID)"
                                " values (gen_id(CLIENT_ID, 1), 'ООО «Двойник»', 'Тула', 1)"));
    // Two clients now share the name, so looking it up by name alone is ambiguous and the only row
    // is refused.
    const std::vector<TImportError> errors = Refused("DEAL", File("Номер;Клиент;Валюта\nИ-1;ООО «Двойник»;Рубль\n"));
    ASSERT_EQ(errors.size(), 1u);
    // The reason names how many records matched, here 2.
    EXPECT_TRUE(errors[0].Reason.contains(QStringLiteral("несколько (2)"))) << errors[0].Reason.toStdString();

    // the reference columns headed as a grid heads them
    EXPECT_EQ(ImportFile(O("DEAL"), File("Номер;Клиент > Наименование;Валюта>Наименование;Дата\n"
                                         "И-1;ооо «невастрой»;Рубль;05.03.2024\n"
                                         "И-2;ООО «Невастрой», Санкт-Петербург;Доллар США;2024-03-06\n"
                                         "И-3;ООО «Двойник», Тула;Евро;\n")),
              3);
    // Reads back the client name, city and currency caption of a deal, to show which records the
    // references resolved to.
    const auto clientOf = [&](const char* ANum) {
        return Value(QStringLiteral("select c.CLIENT_NAME || ', ' || c.CLIENT_CITY || ', ' || cu.CURR_CAPT from DEAL d"
                                    " join CLIENT c on c.CLIENT_ID = d.CLIENT_ID join CURR cu on cu.CURR_ID = d.CURR_ID"
                                    " where d.DEAL_NUM = '%1'").arg(QString::fromUtf8(ANum))).AsString();
    };
    // Both the lowercase name and the full template "name, city" resolve to the same client.
    EXPECT_EQ(clientOf("И-1"), QStringLiteral("ООО «Невастрой», Санкт-Петербург, Рубль"));
    EXPECT_EQ(clientOf("И-2"), QStringLiteral("ООО «Невастрой», Санкт-Петербург, Доллар США"));
    EXPECT_EQ(clientOf("И-3"), QStringLiteral("ООО «Двойник», Тула, Евро"));
    // the dates as given, the one left empty as a new card has it: today; the owner is the user
    EXPECT_EQ(Value(QStringLiteral("select DEAL_DATE from DEAL where DEAL_NUM = 'И-2'")), Variant(QDate(2024, 3, 6)));
    // The date column accepts dd.mm.yyyy and ISO yyyy-mm-dd, and an empty cell takes today's date.
    EXPECT_EQ(Value(QStringLiteral("select DEAL_DATE from DEAL where DEAL_NUM = 'И-3'")), Variant(QDate::currentDate()));
    EXPECT_EQ(Value(QStringLiteral("select count(distinct USR_ID) from DEAL where DEAL_NUM starting with 'И-'")), Variant(1));
    EXPECT_EQ(Value(QStringLiteral("select max(USR_ID) from DEAL where DEAL_NUM starting with 'И-'")), Variant(Db->CurrentUserId));
}

// Checks that a field with a default or a formula gets its value as it would when typed into a
// card: a missing price comes from the product, the sum is computed, and a payment's lines update
// the deal line's paid amount.
TEST_F(ImportTest, FormulasAndSumsComeOutAsTyped)
{
    // a deal of a product no other deal has, so that its line is named by the product alone
    ASSERT_EQ(ImportFile(O("PROD"), File("Наименование;Цена\nКраска особая;250\n")), 1);
    ASSERT_EQ(ImportFile(O("DEAL"), File("Номер;Клиент;Валюта;Дата\nФ-1;ООО «СМУ-17»;Рубль;01.03.2024\n")), 1);
    // Restarts the read transaction before the deal written by the import is read back.
    Db->RestartReadTransaction();
    const int deal = Value(QStringLiteral("select DEAL_ID from DEAL where DEAL_NUM = 'Ф-1'")).AsInteger();
    // Child rows are imported through the parent's link with the parent's key as the last
    // argument, here the deal's product lines.
    TObjLink* lines = O("DEAL")->ChildList.GetBySId(QStringLiteral("DealProd"));
    ASSERT_TRUE(lines);
    // the price follows the product unless given, whatever the order of the columns;
    // the sum is count × price
    ASSERT_EQ(ImportFile(O("DEALPROD"), File("Цена;Количество;Продукт\n"
                                             ";4;Краска особая\n"
                                             "1 000,10;2.5;Песок строительный\n"),
                         lines, Variant(deal)),
              2);
    const auto line = [&](const char* AProd) {
        return Value(QStringLiteral("select dp.DEALPROD_PRICE || '/' || dp.DEALPROD_SUM || '/' || dp.DEALPROD_PAY"
                                    " from DEALPROD dp join PROD p on p.PROD_ID = dp.PROD_ID"
                                    " where dp.DEAL_ID = %1 and p.PROD_NAME = '%2'").arg(deal).arg(QString::fromUtf8(AProd)))
            .AsString();
    };
    // The first line gives no price, so it takes the product's 250; 4 × 250 = 1000.00, and the pay
    // column equals the sum.
    EXPECT_EQ(line("Краска особая"), QStringLiteral("250.00/1000.00/1000.00"));
    // "1 000,10" is read with a thousands space and a decimal comma as 1000.10, and 2.5 × 1000.10
    // = 2500.25.
    EXPECT_EQ(line("Песок строительный"), QStringLiteral("1000.10/2500.25/2500.25"));

    // a payment's product lines: the product line's "paid" is summed by the database as typed ones are
    ExecSQL(*Db, QStringLiteral("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM)"
                                " values (gen_id(DEALPAYM_ID, 1), %1, '2024-03-02', 700)").arg(deal));
    const int paym = Value(QStringLiteral("select DEALPAYM_ID from DEALPAYM where DEAL_ID = %1").arg(deal)).AsInteger();
    // The payment's product lines are imported through the payment's child link, and each line
    // names its deal product by the product's name.
    TObjLink* paid = O("DEALPAYM")->ChildList.GetBySId(QStringLiteral("Paym-ProdPaym"));
    ASSERT_TRUE(paid);
    ASSERT_EQ(ImportFile(O("PRODPAYM"), File("Продукт сделки;Сумма\nКраска особая;300\nКраска особая;400\n"),
                         paid, Variant(paym)),
              2);
    // The two payment lines, 300 and 400, add up to 700 paid on the deal line.
    EXPECT_EQ(Value(QStringLiteral("select dp.DEALPROD_PAID from DEALPROD dp join PROD p on p.PROD_ID = dp.PROD_ID"
                                   " where p.PROD_NAME = 'Краска особая'")),
              Variant(700));
}

// As a non-admin demo user: adding to an object she may not add to is refused outright; clients
// she may add are written; lines under a deal she may only read are refused row by row.
TEST_F(ImportTest, AUserAddsOnlyWhereSheMay)
{
    Login(QStringLiteral("ilyana"), TestDemoPassword);
    const int prods = Count("PROD");
    // A refusal for the whole object is a raised message, not a list of row errors, and the
    // product count stays the same.
    EXPECT_EQ(RaisedMessage([&] { ImportFile(O("PROD"), File("Наименование\nГвоздь\n")); }),
              QStringLiteral("У вас нет доступа добавлять записи объекта \"Продукт\"."));
    EXPECT_EQ(Count("PROD"), prods);
    // clients she keeps
    EXPECT_EQ(ImportFile(O("CLIENT"), File("Наименование\nООО «Ильянин»\n")), 1);
    // a line of velkor's deal, which she may only read, is refused row by row
    Db->RestartReadTransaction();
    const int deal = Value(QStringLiteral("select first 1 d.DEAL_ID from DEAL d join USR u on u.USR_ID = d.USR_ID"
                                          " where u.USR_LOGIN = 'velkor' order by 1")).AsInteger();
    const std::vector<TImportError> errors =
        Refused("DEALPROD", File("Продукт;Количество\nПесок строительный;1\n"),
                O("DEAL")->ChildList.GetBySId(QStringLiteral("DealProd")), Variant(deal));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Row, 2);
    EXPECT_EQ(errors[0].Reason, QStringLiteral("У вас нет доступа добавлять здесь записи."));
}

TEST_F(ImportTest, WhatCannotBeImportedIsRefusedBeforeAnyRow)
{
    // Building a TImport for an object that cannot be imported raises at once, before any file is
    // read.
    EXPECT_EQ(RaisedMessage([&] { TImport i(O("CLIENTGRP")); }),
              QStringLiteral("Записи объекта \"Группа клиентов\" из файла не загружаются."));
    TImport import(O("PROD"));
    import.SetTable(ReadCsvBytes("Артикул;Штрихкод\n1;2\n"));
    // All file columns are left unmapped, so Run refuses before looking at any row.
    EXPECT_EQ(RaisedMessage([&] { import.Run(); }),
              QStringLiteral("Ни один столбец файла не сопоставлен с полем: загружать нечего."));
    import.SetTable(ReadCsvBytes("Наименование;Название\nА;Б\n"));
    import.Mapping[1] = import.Mapping[0];
    // The mapping is edited by hand after SetTable so that two columns point to the same field,
    // and Run names the field and both column captions.
    EXPECT_EQ(RaisedMessage([&] { import.Run(); }),
              QStringLiteral("Поле \"Наименование\" выбрано для двух столбцов файла: \"Наименование\" и \"Название\"."));
    import.SetTable(ReadCsvBytes("Наименование\n"));
    // A file with a header and no rows is refused as well.
    EXPECT_EQ(RaisedMessage([&] { import.Run(); }), QStringLiteral("В файле нет строк, только заголовки."));
}

// A cancel from the progress callback must roll back rows already posted, and the same TImport
// must then run to the end.
TEST_F(ImportTest, AStoppedImportWritesNothing)
{
    const int before = Count("PROD");
    QByteArray text("Наименование;Цена\n");
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("Товар %1;%1\n").arg(i).toUtf8();
    // LoadFile reads the file into the import; Run then takes an optional callback that gets rows
    // done and the total and returns whether to go on.
    TImport import(O("PROD"));
    import.LoadFile(File(text));
    // stopped in the second pass, after rows were posted in the unit of work
    EXPECT_EQ(RaisedMessage([&] { import.Run([](int ADone, int ATotal) { return ADone < ATotal * 3 / 4; }); }),
              QStringLiteral("Загрузка отменена, ничего не записано."));
    // After the cancel no transaction is left open and the product count is back to where it
    // started.
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(Count("PROD"), before);
    // A second Run on the same object, without a callback, writes all 50 rows.
    EXPECT_EQ(import.Run(), 50);
    EXPECT_EQ(Count("PROD"), before + 50);
}

// ---------------------------------------------------------------- the command-line tool

TEST(ImportToolTest, ExitsZeroOnlyWhenEveryRowIsWritten)
{
    // Runs the command-line tool against a new copy of the demo database; exit code 0 only when
    // every row is written, 1 with the reason on stderr otherwise.
    const QString db = NewDemoDbPath();
    const QString dir = QDir(TestDir()).filePath(QStringLiteral("tool"));
    QDir().mkpath(dir);
    const auto file = [&](const char* AName, const QByteArray& ABytes) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(AName));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
        return path;
    };
    // A comma-separated file with CR LF line ends, two clients from Уфа.
    const QString good = file("good.csv", "Наименование,Город\r\nООО «Скрипт»,Уфа\r\nООО «Крон»,Уфа\r\n");
    const QString bad = file("bad.csv", "Наименование;ИНН\nООО «А»;1\n;2\nООО «Б»;1234567890123\n");
    const QString xlsx = file("table.xlsx", QByteArray("PK\x03\x04", 4));
    struct Case {
        QStringList args;
        const char* password;
        int exitCode;
        const char* out;   // the start of stdout, or of stderr when the tool refuses
        int clients;       // clients of Уфа in "Дилеры Урала" afterwards
    };
    const QString velkor = TestAdminPassword;
    // The cases share the database, so the clients counted after each case include earlier runs;
    // only the last case writes, and the object is given as a table name, a caption or a lowercase
    // table name.
    for (const Case& c : std::initializer_list<Case>{
             {{QStringLiteral("CLIENT"), bad}, "velkor", 1,
              "quorvix-data: Файл не загружен, ничего не записано. Ошибки:\n"
              "Строка 3, поле \"Наименование\": Невозможно добавить запись для объекта \"Клиент\", т.к. для поля \"Наименование\" не указано значение.\n"
              "Строка 4, поле \"ИНН\": помещается не более 12 символов, а в файле 13.\n", 0},
             {{QStringLiteral("Клиенты"), good, QStringLiteral("--group"), QStringLiteral("Нет такой")}, "velkor", 1,
              "quorvix-data: Группа \"Нет такой\" объекта \"Клиент\" не найдена.\n", 0},
             {{QStringLiteral("CLIENT"), xlsx}, "velkor", 1, "quorvix-data: Файлы Excel не загружаются", 0},
             {{QStringLiteral("PROD"), good}, "ilyana", 1,
              "quorvix-data: У вас нет доступа добавлять записи объекта \"Продукт\".\n", 0},
             {{QStringLiteral("client"), good, QStringLiteral("--group"), QStringLiteral("дилеры урала")}, "velkor", 0,
              "Загружено строк: 2 (объект \"Клиент\").\n", 2},
         }) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVIX_DATABASE"), db);
        // The password is taken from the environment and the login from --user, so the right
        // password goes with each case's login.
        env.insert(QStringLiteral("QUORVIX_PASSWORD"),
                   QLatin1String(c.password) == QLatin1String("velkor") ? velkor : TestDemoPassword);
        p.setProcessEnvironment(env);
        // The tool is expected next to the test binary, and it takes the command "import", the
        // object, the file, optional --group, then --user.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvix-data"),
                QStringList{QStringLiteral("import")} + c.args +
                    QStringList{QStringLiteral("--user"), QString::fromLatin1(c.password)});
        // A run that takes longer than 60 s fails the test instead of hanging it.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // Success is checked on stdout and a refusal on stderr; only the start of the text is
        // compared.
        const QString out = QString::fromUtf8(c.exitCode == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
        EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.out))) << out.toStdString();
        // A separate connection checks the database after the tool has exited.
        TDB check;
        check.Settings.Database = db;
        check.Connect();
        EXPECT_EQ(SelectValue(check, QStringLiteral("select count(*) from CLIENT c join CLIENTGRP g on g.CLIENTGRP_ID = c.CLIENTGRP_ID"
                                                    " where c.CLIENT_CITY = 'Уфа' and g.CLIENTGRP_NAME = 'Дилеры Урала'")),
                  Variant(c.clients));
        // Whatever the case, no client of the refused bad file may be in the database.
        EXPECT_EQ(SelectValue(check, QStringLiteral("select count(*) from CLIENT where CLIENT_NAME in ('ООО «А»', 'ООО «Б»')")),
                  Variant(0));
        check.Disconnect();
    }
}

} // namespace
