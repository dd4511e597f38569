/*
 * A UI test that measures how many database statements opening a deal's card costs. The fixture
 * counts executed and prepared statements around one opening, recording each prepared text. It
 * also collects the card's line-edit texts to show that the card was really filled. The test opens
 * the same deal twice and then a second deal. It expects only the first opening to prepare
 * anything, and later openings to execute fewer statements.
 */
#include "mainwintest.h"
#include "ui/deals/deals.h"

#include <iostream>

namespace {

// What opening a deal's card from "Сделки" costs in statements: through a
// server each executed one is a round trip and each prepared one another.
class CardStatementsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDealWindows();
    }
    void TearDown() override
    {
        // DB or its ibdb may be null, so the prepare hook is cleared only when both exist.
        if (DB && DB->ibdb)
            DB->ibdb->OnPrepare = nullptr;
        for (const char* sid : {"DealProd", "DealPaym", "DealShip"})
            DetTblFactory(QString::fromLatin1(sid)) = nullptr;
        MainWindowTest::TearDown();
    }

    struct TCost {
        qint64 Execs = 0;
        qint64 Prepares = 0;
        QStringList Prepared;
        QString Caption;
    };

    // Opens the deal's card and closes it unchanged.
    TCost OpenDealCard(int ADeal)
    {
        TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
        deals.SetFocusRecId(ADeal);
        EXPECT_EQ(deals.FocusedRecId(), Variant(ADeal));
        TCost cost;
        // Prepared texts are kept so that a failing assertion can print exactly what was prepared
        // again.
        DB->ibdb->OnPrepare = [&cost](const QString& AText) { cost.Prepared << AText; };
        // The cost is the counter's difference across one opening: 40 before and 55 after gives
        // 15.
        const qint64 execs = DB->ibdb->ExecCount();
        const qint64 prepares = DB->ibdb->PrepareCount();
        // The handler is registered before EditClick, which opens the card modally.
        OnModal(O("DEAL")->Capt(), [&cost](QWidget* ACard) {
            // the card shows the deal's own values: it was really built and read
            for (QLineEdit* e : ACard->findChildren<QLineEdit*>())
                cost.Caption += e->text() + u'|';
            ACard->close();
        });
        deals.EditClick();
        cost.Execs = DB->ibdb->ExecCount() - execs;
        cost.Prepares = DB->ibdb->PrepareCount() - prepares;
        // The hook captures cost by reference, so it must be cleared before cost goes out of
        // scope.
        DB->ibdb->OnPrepare = nullptr;
        return cost;
    }
};

TEST_F(CardStatementsTest, ASecondOpeningOfADealCardPreparesNothingAndReadsNoLayout)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Сделки"))->trigger();
    const QString mine = QStringLiteral("select DEAL_ID from DEAL where USR_ID = %1 order by DEAL_ID")
                             .arg(Value(QStringLiteral("select USR_ID from USR where USR_LOGIN = 'velkor'")).AsInteger());
    // A std::set orders the keys, so first and other are the user's two smallest deal ids.
    const std::set<int> deals = SelectKeys(*DB, mine);
    ASSERT_GE(deals.size(), 2u);
    const int first = *deals.begin();
    const int other = *std::next(deals.begin());

    const TCost opening1 = OpenDealCard(first);
    const TCost opening2 = OpenDealCard(first);
    const TCost opening3 = OpenDealCard(other);
    std::cout << "deal card: first opening " << opening1.Execs << " statements, " << opening1.Prepares
              << " prepared; second " << opening2.Execs << ", " << opening2.Prepares << "; another deal "
              << opening3.Execs << ", " << opening3.Prepares << std::endl;
    ASSERT_FALSE(opening1.Caption.isEmpty());
    EXPECT_EQ(opening2.Caption, opening1.Caption);
    EXPECT_NE(opening3.Caption, opening1.Caption);
    EXPECT_GT(opening1.Prepares, 0);
    EXPECT_EQ(opening2.Prepares, 0) << opening2.Prepared.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_EQ(opening3.Prepares, 0) << opening3.Prepared.join(QStringLiteral("\n----\n")).toStdString();
    // the layouts (card, detail book, the detail grids) are not read again
    EXPECT_LT(opening2.Execs, opening1.Execs);
    // An equal count for a different deal means the second opening's statements are only the
    // per-deal reads.
    EXPECT_EQ(opening3.Execs, opening2.Execs);
}

} // namespace
