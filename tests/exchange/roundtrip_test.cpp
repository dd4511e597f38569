#include "support/testdb.h"

#include "catalog/obj.h"
#include "exchange/export.h"
#include "exchange/import.h"

#include <QDir>

namespace {

// What a firm does on its first day: lists exported from one database are
// loaded into another, and the rows arrive as they left.
class RoundTripTest : public DemoTest {
protected:
    void SetUp() override
    {
        DemoTest::SetUp();
        Login(QStringLiteral("velkor"), TestAdminPassword);
        Dir = TestDir() + QStringLiteral("/roundtrip-") +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(Dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir));
    }
    // The connection moves to a new copy of the demo company.
    void UseFreshCopy()
    {
        DbTest::TearDown();
        DemoTest::SetUp();
        Login(QStringLiteral("velkor"), TestAdminPassword);
    }
    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    QString Export(const char* ATable, const QString& AExt)
    {
        const QString file = Dir + u'/' + QString::fromLatin1(ATable) + AExt;
        TGridExport grid(O(ATable));
        grid.Export(file);
        return file;
    }
    // The rows of ASelect whose key (its first column) is above AFrom, the rest of
    // their columns as text, in key order.
    QStringList Rows(const QString& ASelect, int AFrom)
    {
        QStringList rows;
        auto q = Db->CreateIBSQLS();
        q->SetSQL(ASelect);
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            if (q->Fields(0).AsInteger() <= AFrom)
                continue;
            QStringList cells;
            for (int i = 1; i < q->FieldCount(); ++i)
                cells.append(q->Fields(i).AsString());
            rows.append(cells.join(u'|'));
        }
        return rows;
    }
    QString Dir;
};

TEST_F(RoundTripTest, AnExportedListLoadsIntoAFreshCopyAsTheSameRows)
{
    struct TList {
        const char* Table;
        QString Select;   // the key first, then what must arrive unchanged
    };
    const std::vector<TList> lists{
        {"PROD", QStringLiteral("select PROD_ID, PROD_NAME, PROD_UNIT, PROD_PRICE from PROD order by PROD_ID")},
        // the deals go before the clients: afterwards every client's name is there twice
        {"DEAL", QStringLiteral("select D.DEAL_ID, D.DEAL_NUM, D.DEAL_DATE, C.CLIENT_NAME, R.CURR_CAPT, D.DEAL_NOTE "
                                "from DEAL D join CLIENT C on C.CLIENT_ID = D.CLIENT_ID join CURR R on R.CURR_ID = D.CURR_ID "
                                "order by D.DEAL_ID")},
        {"CLIENT", QStringLiteral("select CLIENT_ID, CLIENT_NAME, CLIENT_CITY, CLIENT_PHONE, CLIENT_INN from CLIENT order by CLIENT_ID")},
    };
    // texts a file has to carry with care: the separator, quotes, a line break, a decimal comma
    ExecSQL(*Db, QStringLiteral("insert into PROD (PROD_ID, PROD_NAME, PROD_UNIT, PROD_PRICE) "
                                "select max(PROD_ID) + 1, 'Клей \"Момент\"; 0,5 л', 'шт', 1234.56 from PROD"));
    ExecSQL(*Db, QStringLiteral("insert into PROD (PROD_ID, PROD_NAME, PROD_UNIT, PROD_PRICE) "
                                "select max(PROD_ID) + 1, 'Лента' || ascii_char(10) || 'малярная', 'рул', 0.01 from PROD"));
    ExecSQL(*Db, QStringLiteral("update DEAL set DEAL_NOTE = 'Срочно; \"на завтра\"' where DEAL_ID = (select min(DEAL_ID) from DEAL)"));
    std::vector<QStringList> sent;
    std::vector<QString> files;
    for (const TList& l : lists) {
        sent.push_back(Rows(l.Select, 0));
        ASSERT_GT(sent.back().size(), 2) << l.Table;
        files.push_back(Export(l.Table, QStringLiteral(".csv")));
    }

    ASSERT_TRUE(sent[0].join(u'\n').contains(QStringLiteral("Лента\nмалярная")));

    UseFreshCopy();
    for (size_t i = 0; i < lists.size(); ++i) {
        const TList& l = lists[i];
        const int before = SelectValue(*Db, QStringLiteral("select max(%1_ID) from %1").arg(QString::fromLatin1(l.Table))).AsInteger();
        EXPECT_EQ(ImportFile(O(l.Table), files[i]), sent[i].size()) << l.Table;
        EXPECT_EQ(Rows(l.Select, before), sent[i]) << l.Table;
    }
}

} // namespace
