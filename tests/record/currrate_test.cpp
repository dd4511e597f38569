#include "support/testdb.h"

#include "record/currrate.h"

#include <QStringList>

namespace {

// Currency 1 is the base (once marked); currency 2 has rates on the 1st and the 10th of March.
class CurrRateTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        FSavedOn = DebMsgOn;
        FSavedHandler = DebMsgHandler;
        ExecSQL(*Db, "insert into CURR (CURR_ID, CURR_BASE, CURR_CAPT) values (1, 0, 'Рубль')");
        ExecSQL(*Db, "insert into CURR (CURR_ID, CURR_BASE, CURR_CAPT) values (2, 0, 'Доллар')");
        ExecSQL(*Db, "insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (1, 2, '2024-03-01', 90.5)");
        ExecSQL(*Db, "insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values (2, 2, '2024-03-10', 92.1234)");
    }
    void TearDown() override
    {
        DebMsgOn = FSavedOn;
        DebMsgHandler = FSavedHandler;
        DbTest::TearDown();
    }
    void MarkBase() { ExecSQL(*Db, "update CURR set CURR_BASE = 1 where CURR_ID = 1"); }
    // Every read of a rate shows one debug message.
    void CountReads()
    {
        DebMsgOn = true;
        DebMsgHandler = [this](const QString& AMsg) { Reads << AMsg; };
    }

    QStringList Reads;

private:
    bool FSavedOn = false;
    TDebMsgHandler FSavedHandler;
};

TEST_F(CurrRateTest, BaseCurrencyAndTheLatestRateOnOrBeforeTheDate)
{
    MarkBase();
    TCurrRateTable t;
    // the base currency has no rates at all, yet its rate is 1 on any day
    const Variant base = t.GetRate(1, QDate(2000, 1, 1));
    EXPECT_EQ(base.Kind(), Variant::vkInt);
    EXPECT_EQ(base, Variant(1));
    EXPECT_EQ(t.BaseValuteCode, Variant(1));

    struct Case { QDate date; qint64 want; };
    for (const Case& c : {Case{QDate(2024, 3, 1), 905000}, {QDate(2024, 3, 5), 905000},
                          {QDate(2024, 3, 10), 921234}, {QDate(2024, 12, 31), 921234}}) {
        const Variant rate = t.GetRate(2, c.date);
        EXPECT_EQ(rate.Kind(), Variant::vkFixed) << c.date.toString().toStdString();
        EXPECT_EQ(rate, Variant::FromScaled(c.want)) << c.date.toString().toStdString();
    }
    const int remembered = t.Count();
    EXPECT_EQ(RaisedText([&] { t.GetRate(2, QDate(2024, 2, 29)); }),
              QStringLiteral("Курс не найден для валюты с кодом \"2\" на дату \"29.02.2024\"."));
    EXPECT_EQ(t.Count(), remembered);
    // the statement was closed on the failure: the table still answers
    EXPECT_EQ(t.GetRate(2, QDate(2024, 3, 2)), Variant::FromScaled(905000));
}

TEST_F(CurrRateTest, NoBaseCurrencyFailsUntilOneIsMarked)
{
    TCurrRateTable t;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(RaisedText([&] { t.GetRate(2, QDate(2024, 3, 5)); }),
                  QStringLiteral("Невозможно получить курс, т.к. не указана базовая валюта."));
    EXPECT_TRUE(t.BaseValuteCode.IsNull());
    MarkBase();
    EXPECT_EQ(t.GetRate(2, QDate(2024, 3, 5)), Variant::FromScaled(905000));
    EXPECT_EQ(t.GetRate(1, QDate(2024, 3, 5)), Variant(1));
}

TEST_F(CurrRateTest, EachCurrencyAndDateIsReadOnce)
{
    MarkBase();
    CountReads();
    TCurrRateTable t;
    EXPECT_EQ(t.GetRate(2, QDate(2024, 3, 5)), Variant::FromScaled(905000));
    EXPECT_EQ(t.GetRate(2, QDate(2024, 3, 5)), Variant::FromScaled(905000));
    ASSERT_EQ(Reads.size(), 1);
    EXPECT_EQ(Reads[0], QStringLiteral("Запрошен курс для валюты с кодом \"2\" на дату \"05.03.2024\". Он равен \"90,5\""));
    // entries are keyed by the day asked for, not by the day of the rate found
    EXPECT_EQ(t.GetRate(2, QDate(2024, 3, 6)), Variant::FromScaled(905000));
    EXPECT_EQ(Reads.size(), 2);
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t[1]->Date, QDate(2024, 3, 6));
    // the base currency is never read as a rate
    t.GetRate(1, QDate(2024, 3, 6));
    EXPECT_EQ(Reads.size(), 2);
    EXPECT_EQ(t.Count(), 2);
}

TEST_F(CurrRateTest, NullArgumentsGiveNullWithoutTheDatabase)
{
    // with no base currency marked, any read would fail
    TCurrRateTable t;
    struct Case { Variant curr; Variant date; };
    for (const Case& c : {Case{Variant::Null(), QDate(2024, 3, 5)}, {2, Variant::Null()}, {Variant::Null(), Variant::Null()}})
        EXPECT_TRUE(t.GetRate(c.curr, c.date).IsNull());
    EXPECT_TRUE(t.BaseValuteCode.IsNull());
}

} // namespace
