/*
 * Exercises the deal windows end to end through the main window, against a real database. The
 * fixture installs the deal detail windows, picks one of velkor's deals with at least three
 * product lines, and overwrites its amounts with values each test chooses. It then opens that
 * deal's card from "Сделки" and runs the test's work inside it. Every modal window is handled by
 * an OnModal callback registered before the click that opens it, so the callbacks nest in the
 * order the windows appear. Each test calls Start and LogInAs before PrepareDeal or InDealCard,
 * and checks the database rows, triggers and grids once the cards have closed.
 */
#include "mainwintest.h"
#include "ui/deals/deals.h"

#include <QAbstractItemView>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Amounts of one product line as SQL literal text, put unquoted into the update of DEALPROD_PAY,
// DEALPROD_PAID, DEALPROD_SHIP and DEALPROD_SHPD, so "null" stores NULL and "1500" stores 1500.
struct TProdVals {
    const char* Pay;
    const char* Paid;
    const char* Ship;
    const char* Shpd;
};

// The program with the deal windows, on a deal of velkor's whose products are set up by the test.
class DealsTest : public MainWindowTest {
protected:
    // The deal windows are installed after the base setup, so every test in the fixture runs with
    // them.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDealWindows();
    }
    void TearDown() override
    {
        // Clears the detail table factories registered under the three deal SIDs before the base
        // teardown.
        for (const char* sid : {"DealProd", "DealPaym", "DealShip"})
            DetTblFactory(QString::fromLatin1(sid)) = nullptr;
        MainWindowTest::TearDown();
    }

    // Logged in as velkor: a deal with just these products, nothing paid or
    // shipped through rows; the products' amounts as given. Their keys in order.
    std::vector<int> PrepareDeal(const std::vector<TProdVals>& AProds)
    {
        // Takes the lowest DEAL_ID among velkor's deals that have three or more product lines, so
        // up to three TProdVals fit on its existing lines; the other helpers read this Deal.
        Deal = Value("select first 1 dp.DEAL_ID from DEALPROD dp join DEAL d on d.DEAL_ID = dp.DEAL_ID"
                     " join USR u on u.USR_ID = d.USR_ID where u.USR_LOGIN = 'velkor'"
                     " group by dp.DEAL_ID having count(*) >= 3 order by 1").AsInteger();
        // Subquery text giving the deal's product keys, reused in the deletes and in the key query
        // below.
        const QString prods = QStringLiteral("select DEALPROD_ID from DEALPROD where DEAL_ID = %1").arg(Deal);
        // Product-level payment and shipment rows are deleted first, then the deal-level rows,
        // leaving the deal with no payments or shipments at all.
        for (const char* t : {"PRODPAYM", "PRODSHIP"})
            ExecSQL(*DB, QStringLiteral("delete from %1 where DEALPROD_ID in (%2)").arg(QLatin1String(t), prods));
        for (const char* t : {"DEALPAYM", "DEALSHIP"})
            ExecSQL(*DB, QStringLiteral("delete from %1 where DEAL_ID = %2").arg(QLatin1String(t)).arg(Deal));
        std::vector<int> keys;
        auto q = DB->CreateIBSQLS();
        q->SetSQL(prods + QStringLiteral(" order by 1"));
        // Keys are read in ascending order, so AProds[i] always lands on the i-th lowest
        // DEALPROD_ID.
        for (q->ExecQuery(); !q->Eof(); q->Next())
            keys.push_back(q->Fields(0).AsInteger());
        // A deal with fewer lines than values fails here, but the test goes on: the loop below
        // then fills only the lines that exist.
        EXPECT_GE(keys.size(), AProds.size());
        // Surplus lines are deleted from the highest key down; with four lines and two values, the
        // two highest keys go and the two lowest stay.
        while (keys.size() > AProds.size()) {
            ExecSQL(*DB, QStringLiteral("delete from DEALPROD where DEALPROD_ID = %1").arg(keys.back()));
            keys.pop_back();
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            const TProdVals& p = AProds[i];
            // Each value is pasted in as written, so a TProdVals literal must be valid SQL.
            ExecSQL(*DB, QStringLiteral("update DEALPROD set DEALPROD_PAY = %1, DEALPROD_PAID = %2, DEALPROD_SHIP = %3,"
                                        " DEALPROD_SHPD = %4 where DEALPROD_ID = %5")
                             .arg(QLatin1String(p.Pay), QLatin1String(p.Paid), QLatin1String(p.Ship), QLatin1String(p.Shpd))
                             .arg(keys[i]));
        }
        // The returned keys are in the same order as AProds, and the tests index them that way.
        return keys;
    }

    // Opens the deal's card from "Сделки" and works in it.
    void InDealCard(const std::function<void(QWidget*)>& AWork)
    {
        // Opens the deals window and focuses the prepared deal. The card's handler is registered
        // before EditClick, which opens the card.
        DataItem(QStringLiteral("Сделки"))->trigger();
        TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
        deals.SetFocusRecId(Deal);
        // If the deal is not in the grid, the fatal assertion returns from here and no card is
        // opened.
        ASSERT_EQ(deals.FocusedRecId(), Variant(Deal));
        OnModal(O("DEAL")->Capt(), [=](QWidget* ACard) {
            AWork(ACard);
            // Closes the card if the work left it open, so EditClick returns.
            if (ACard->isVisible())
                ACard->close();
        });
        deals.EditClick();
    }
    // Finds the card's first tab widget, makes the tab with the given caption current and returns
    // its page; on no match it records a failure and returns null.
    static QWidget* Page(QWidget* ACard, const QString& ACapt)
    {
        auto* pages = ACard->findChild<QTabWidget*>();
        for (int i = 0; pages && i < pages->count(); ++i)
            if (pages->tabText(i) == ACapt) {
                pages->setCurrentIndex(i);
                return pages->widget(i);
            }
        ADD_FAILURE() << "no page " << ACapt.toStdString();
        return nullptr;
    }
    // Null when no tool button on the widget has the exact text; some tests rely on that to prove
    // a button is absent.
    static QToolButton* Tool(QWidget* AW, const QString& AText)
    {
        for (QToolButton* b : AW->findChildren<QToolButton*>())
            if (b->text() == AText)
                return b;
        return nullptr;
    }
    // Matches horizontal header captions exactly; on no match it records a failure and returns 0,
    // so callers keep going on the first column.
    static int Col(QAbstractItemModel* AModel, const QString& AHeader)
    {
        for (int c = 0; c < AModel->columnCount(); ++c)
            if (AModel->headerData(c, Qt::Horizontal).toString() == AHeader)
                return c;
        ADD_FAILURE() << "no column " << AHeader.toStdString();
        return 0;
    }
    // One entry per row, taken from column 0's check state; only Qt::Checked counts as true.
    static std::vector<bool> Checks(QAbstractItemModel* AModel)
    {
        std::vector<bool> r;
        for (int i = 0; i < AModel->rowCount(); ++i)
            r.push_back(AModel->index(i, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return r;
    }
    // Fetches everything first, because a lazily filled model reports only the rows already
    // fetched.
    static QStringList Column(QAbstractItemModel* AModel, const QString& AHeader)
    {
        QStringList r;
        while (AModel->canFetchMore({}))
            AModel->fetchMore({});
        const int c = Col(AModel, AHeader);
        for (int i = 0; i < AModel->rowCount(); ++i)
            r.append(AModel->index(i, c).data().toString());
        return r;
    }
    // Presses OK on a card that must refuse: the error's text; the card stays open.
    static QString Refusal(QWidget* ACard)
    {
        // Stays empty if OK raises no "Ошибка" box; the expectations on the text then fail.
        QString text;
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            text = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        EXPECT_TRUE(ACard->isVisible()) << "the card stays open";
        return text;
    }
    // Presses OK on a card and answers its question, if one comes, with AButton: the question's text.
    static QString Answer(QWidget* ACard, const QString& AButton)
    {
        // the timer outlives the click when no question comes: it then does nothing
        auto asked = std::make_shared<std::optional<QString>>();
        // The three calls run in this order: the timer is started before the click, because the
        // click does not return while the question is open; over is set once it has returned.
        auto over = std::make_shared<bool>(false);
        AnswerQuestion(AButton, asked, over);
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        *over = true;
        // Empty when no "Подтверждение" box appeared during the click.
        return asked->value_or(QString());
    }
    static void AnswerQuestion(const QString& AButton, std::shared_ptr<std::optional<QString>> AAsked,
                               std::shared_ptr<bool> AOver)
    {
        // Polls every 10 ms until the question box appears or over is set. Each step stops once
        // over is true, or answers an active modal QMessageBox titled "Подтверждение" with AButton
        // after storing its text. Otherwise it schedules itself again, so a question that shows up
        // late is still answered.
        QTimer::singleShot(10, [=] {
            if (*AOver)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (box->windowTitle() == QStringLiteral("Подтверждение")) {
                    *AAsked = box->text();
                    ButtonOf(box, AButton)->click();
                    return;
                }
            AnswerQuestion(AButton, AAsked, AOver);
        });
    }
    // Returns the database's own text of the value, so tests compare it with plain literals such
    // as "30" or "45".
    QString Paid(int AProd) const
    {
        return Value(QStringLiteral("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(AProd)).AsString();
    }
    int PaymRows() const
    {
        return Value(QStringLiteral("select count(*) from DEALPAYM where DEAL_ID = %1").arg(Deal)).AsInteger();
    }
    // Counts PRODPAYM rows of every deal, so tests compare it with a count taken before the
    // action, not with zero.
    int ProdPaymRows() const { return Count(QStringLiteral("PRODPAYM")); }
    // Another workstation's payment of the deal with one product line, on its open unit of work.
    void PayLine(TDB& ADb, int AProd, const char* ASum) const { PayDealLine(ADb, Deal, AProd, ASum); }

    // Key of the deal under test; 0 until PrepareDeal or a test sets it.
    int Deal = 0;
};

// Checks that a payment is split over the checked products in proportion to what each still has to
// pay, and that the last checked product takes the rounding rest so the shares add up exactly.
TEST_F(DealsTest, APaymentIsSplitOverTheCheckedProductsToTheCent)
{
    struct Case {
        std::vector<TProdVals> Prods;
        const char* Sum;
        std::vector<const char*> Shares;
        const char* Question;   // asked before the payment is taken, answered yes
    };
    // Worked cases. First: rests 30 and 60 (90 in all), sum 100; 100·30/90 = 33.33 and the last
    // takes 100 − 33.33 = 66.67. The sum is over 90, so the question is asked. Second: three rests
    // of 10, sum 10 gives 3.33, 3.33, and 10 − 6.66 = 3.34. Third: rests 30 and 60, sum 9 gives
    // exactly 3 and 6.
    const Case cases[] = {
        {{{"30", "0", "1", "0"}, {"60", "0", "1", "0"}}, "100", {"33.33", "66.67"},
         "Сумма платежа больше остатка к оплате (90,00). Сохранить?"},
        {{{"10", "0", "1", "0"}, {"10", "0", "1", "0"}, {"10", "0", "1", "0"}}, "10", {"3.33", "3.33", "3.34"}, nullptr},
        // what was paid before counts: 20 of 50 leaves 30, against 60
        {{{"50", "20", "1", "0"}, {"60", "0", "1", "0"}}, "9", {"3", "6"}, nullptr},
    };
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    for (const Case& c : cases) {
        // Each case prepares the same deal again, which also deletes the previous case's payment
        // rows.
        const std::vector<int> prods = PrepareDeal(c.Prods);
        // What was paid before is kept, so the trigger's addition can be checked line by line.
        std::vector<QString> paidBefore;
        for (int p : prods)
            paidBefore.push_back(Paid(p));
        QStringList gridPaid;
        InDealCard([&](QWidget* ACard) {
            QWidget* payments = Page(ACard, O("DEALPAYM")->Capt2());
            // The payment card's handler is registered before the payments page's "Добавить" opens
            // the card.
            OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
                auto* grid = APay->findChild<TTblView*>();
                ASSERT_NE(grid, nullptr);
                EXPECT_EQ(grid->model()->rowCount(), int(prods.size()));
                // Products with something left to pay start checked; here that is every product.
                EXPECT_EQ(Checks(grid->model()), std::vector<bool>(prods.size(), true)) << "nothing was paid in full";
                QToolButton* add = Tool(APay, QStringLiteral("Добавить"));
                EXPECT_TRUE(!add || !add->isVisible()) << "the products' own buttons are gone";
                Type(ByLabel<QLineEdit>(APay, QStringLiteral("Сумма")), QString::fromLatin1(c.Sum));
                // Answers "&Да" to the overpayment question if it comes, so the payment is taken
                // in every case.
                const QString asked = Answer(APay, QStringLiteral("&Да"));
                EXPECT_EQ(asked, c.Question ? QString::fromUtf8(c.Question) : QString()) << c.Sum;
                EXPECT_FALSE(APay->isVisible());
            });
            Tool(payments, QStringLiteral("Добавить"))->click();
            // the products page was read again: it shows what the triggers summed
            QWidget* products = Page(ACard, O("DEALPROD")->Capt2());
            // Read while the card is still open, from the products page the card reloaded after
            // the payment was saved.
            gridPaid = Column(products->findChild<TTblView*>()->model(), O("DEALPROD")->FldList.GetFldByField("DEALPROD_PAID")->Capt());
        });
        // Exactly one payment row, because PrepareDeal removed the deal's earlier ones.
        ASSERT_EQ(PaymRows(), 1) << c.Sum;
        const int paym = Value(QStringLiteral("select DEALPAYM_ID from DEALPAYM where DEAL_ID = %1").arg(Deal)).AsInteger();
        EXPECT_EQ(Value(QStringLiteral("select DEALPAYM_SUM from DEALPAYM where DEALPAYM_ID = %1").arg(paym)),
                  Variant::Fixed(QString::fromLatin1(c.Sum).toDouble()));
        // Summed in scaled integers, so the exact-sum check has no floating-point error.
        Variant total = Variant::FromScaled(0);
        for (size_t i = 0; i < prods.size(); ++i) {
            const Variant share = Value(QStringLiteral("select PRODPAYM_SUM from PRODPAYM where DEALPAYM_ID = %1 and DEALPROD_ID = %2")
                                            .arg(paym).arg(prods[i]));
            EXPECT_EQ(share, Variant::Fixed(QString::fromLatin1(c.Shares[i]).toDouble())) << c.Sum << " product " << i;
            EXPECT_EQ(Value(QStringLiteral("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(prods[i])).AsScaled(),
                      Variant(paidBefore[i]).AsScaled() + share.AsScaled()) << "summed by the trigger";
            total = Variant::FromScaled(total.AsScaled() + share.AsScaled());
            ASSERT_LT(i, size_t(gridPaid.size()));
            // The grid shows locale-formatted text, for example a decimal comma, so it is parsed
            // with QLocale before it is compared with the stored value.
            EXPECT_EQ(QLocale().toDouble(gridPaid[int(i)]), Variant(Paid(prods[i])).AsFloat()) << "the grid shows it";
        }
        EXPECT_EQ(total, Variant::Fixed(QString::fromLatin1(c.Sum).toDouble())) << "the shares add up exactly";
    }
}

// Another workstation pays the same products while the payment card is open.
// While its unit is open, OK is refused with the lock-conflict message, nothing
// is written and the typed sum stays; the retry after its commit splits what is
// left. A rest that shrank below the sum meanwhile is refused, the products are
// read again, and the next OK asks about the overpayment against the new rest.
TEST_F(DealsTest, APaymentBesideAnotherWorkstationsPaymentSplitsWhatIsLeft)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // Rests 30 and 60, 90 in all; the other workstation pays the first product in full while this
    // card is open.
    const std::vector<int> prods = PrepareDeal({{"30", "0", "1", "0"}, {"60", "0", "1", "0"}});
    // A second connection, playing the other workstation with its own transactions.
    std::unique_ptr<TDB> other = OtherWorkstation(*DB);
    const QString paidCapt = O("DEALPROD")->FldList.GetFldByField("DEALPROD_PAID")->Capt();
    // Global PRODPAYM count, compared after the refused OK to prove nothing was written.
    const int linesBefore = ProdPaymRows();
    InDealCard([&](QWidget* ACard) {
        QWidget* payments = Page(ACard, O("DEALPAYM")->Capt2());
        OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
            QLineEdit* sum = ByLabel<QLineEdit>(APay, QStringLiteral("Сумма"));
            Type(sum, QStringLiteral("45"));
            // The other transaction stays open across OK, so this card's write meets its
            // uncommitted rows and is refused.
            other->StartTransaction();
            PayLine(*other, prods[0], "30");
            const QString locked = Refusal(APay);
            EXPECT_TRUE(locked.contains(O("DEALPROD")->Capt())) << locked.toStdString();
            EXPECT_EQ(PaymRows(), 0) << "nothing of this card's payment stays";
            EXPECT_EQ(ProdPaymRows(), linesBefore);
            EXPECT_EQ(QLocale().toDouble(sum->text()), 45.0) << "the typed sum stays";
            // After the commit the rests are 0 and 60, so all 45 goes to the second product, and
            // 45 ≤ 60 raises no question.
            other->CommitTransaction();
            EXPECT_EQ(Answer(APay, QStringLiteral("&Да")), QString()) << "45 of the 60 left: nothing to ask";
            EXPECT_FALSE(APay->isVisible());
        });
        Tool(payments, QStringLiteral("Добавить"))->click();
        EXPECT_EQ(Paid(prods[0]), QStringLiteral("30")) << "the first product was not paid twice";
        EXPECT_EQ(Paid(prods[1]), QStringLiteral("45"));

        // 15 left on the second product; the other pays 10 of them after the card opened
        OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
            // The first product is paid in full now, so only the second starts checked.
            QAbstractItemModel* m = APay->findChild<TTblView*>()->model();
            EXPECT_EQ(Checks(m), (std::vector<bool>{false, true}));
            Type(ByLabel<QLineEdit>(APay, QStringLiteral("Сумма")), QStringLiteral("15"));
            // InTransaction commits the other's 10 before OK; the card still counts 15 left while
            // only 5 remain.
            other->InTransaction([&] { PayLine(*other, prods[1], "10"); });
            EXPECT_EQ(Refusal(APay),
                      QStringLiteral("Остаток к оплате отмеченных продуктов изменился: другой пользователь внёс по ним "
                                     "платёж. Теперь осталось 5,00. Проверьте сумму и сохраните платёж снова."));
            // Reread value: 45 + 10 = 55 paid on the second product.
            EXPECT_EQ(QLocale().toDouble(Column(m, paidCapt).value(1)), 55.0) << "the products were read again";
            EXPECT_EQ(Checks(m), (std::vector<bool>{false, true})) << "with the same checks";
            // A screenshot is saved only when the QUORVIX_SHOTS directory is set.
            const QString shots = qEnvironmentVariable("QUORVIX_SHOTS");
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                EXPECT_TRUE(APay->grab().save(shots + QStringLiteral("/payment-read-again.png")));
            }
            // The retry compares the 15 with the new rest of 5, so the question comes; "&Да" saves
            // it, and 45 + 10 + 15 = 70.
            EXPECT_EQ(Answer(APay, QStringLiteral("&Да")), QStringLiteral("Сумма платежа больше остатка к оплате (5,00). Сохранить?"));
            EXPECT_FALSE(APay->isVisible());
        });
        Tool(payments, QStringLiteral("Добавить"))->click();
    });
    EXPECT_EQ(Paid(prods[1]), QStringLiteral("70"));
    // Four payments: the other's 30 and 10, and this card's 45 and 15.
    EXPECT_EQ(PaymRows(), 4);
    EXPECT_EQ(Value(QStringLiteral("select sum(PRODPAYM_SUM) from PRODPAYM where DEALPROD_ID = %1").arg(prods[1])),
              Variant::Fixed(70));
    // Closes the second connection at the end.
    other->Disconnect();
}

TEST_F(DealsTest, MarkingUnpaidProductsAndClearingTheMarks)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // a catalogue may leave what was paid empty: a product never paid is then unpaid
    ExecSQL(*DB, "alter table DEALPROD alter DEALPROD_PAID drop not null");
    // Line states: 20 of 50 paid is open, 50 of 50 is paid in full, and a NULL paid amount counts
    // as unpaid; hence the checks true, false, true.
    PrepareDeal({{"50", "20", "1", "0"}, {"50", "50", "1", "0"}, {"50", "null", "1", "0"}});
    InDealCard([&](QWidget* ACard) {
        OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
            QAbstractItemModel* m = APay->findChild<TTblView*>()->model();
            EXPECT_EQ(Checks(m), (std::vector<bool>{true, false, true}));
            Tool(APay, QStringLiteral("Снять все отметки"))->click();
            EXPECT_EQ(Checks(m), (std::vector<bool>{false, false, false}));
            Type(ByLabel<QLineEdit>(APay, QStringLiteral("Сумма")), QStringLiteral("5"));
            // The sum is valid, so the refusal can only come from there being no checked product.
            EXPECT_EQ(Refusal(APay), QStringLiteral("Не отмечен ни один продукт."));
            Tool(APay, QStringLiteral("Отметить неоплаченные"))->click();
            EXPECT_EQ(Checks(m), (std::vector<bool>{true, false, true}));
            // Closed without OK: the card writes no payment.
            APay->close();
        });
        Tool(Page(ACard, O("DEALPAYM")->Capt2()), QStringLiteral("Добавить"))->click();
    });
    EXPECT_EQ(PaymRows(), 0);
}

TEST_F(DealsTest, EveryRefusalStopsThePaymentBeforeAnythingIsWritten)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // The first product is paid in full (40 of 40); the second has 30 left, so a sum of 25 is
    // within the rest and raises no question.
    const std::vector<int> prods = PrepareDeal({{"40", "40", "1", "0"}, {"30", "0", "1", "0"}});
    const int before = ProdPaymRows();
    InDealCard([&](QWidget* ACard) {
        OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
            auto* grid = APay->findChild<TTblView*>();
            QLineEdit* sum = ByLabel<QLineEdit>(APay, QStringLiteral("Сумма"));
            // Empty sum first, then zero; each refusal is a separate check, made in that order.
            sum->clear();
            EXPECT_EQ(Refusal(APay), QStringLiteral("Не указана сумма платежа."));
            Type(sum, QStringLiteral("0"));
            EXPECT_EQ(Refusal(APay), QStringLiteral("Сумма платежа не может быть равна нулю."));
            EXPECT_EQ(APay->focusWidget(), sum) << "the sum is where the person types next";
            // only the product paid in full checked: nothing to split by
            Tool(APay, QStringLiteral("Снять все отметки"))->click();
            // Checks the fully paid row alone through the model, so the checked products have 0
            // left to split over.
            grid->model()->setData(grid->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            sum->selectAll();
            Type(sum, QStringLiteral("25"));
            EXPECT_EQ(Refusal(APay), QStringLiteral("У отмеченных продуктов не осталось ничего к оплате: платёж не на что разделить."));
            EXPECT_EQ(PaymRows(), 0);
            EXPECT_EQ(ProdPaymRows(), before);

            // a failure inside the unit of work, at each of its statements in turn: nothing stays
            Tool(APay, QStringLiteral("Отметить неоплаченные"))->click();
            // Each pass makes the n-th statement of the save fail. The loop stops at the first n
            // the save runs to the end; any earlier n must show an error, keep the card open and
            // leave PRODPAYM and the paid amount untouched.
            for (int n = 1; n < 100; ++n) {
                DB->ibdb->FailStatementAt(n);
                QString error;
                OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
                    error = static_cast<QMessageBox*>(AE)->text();
                    AE->close();
                });
                ButtonOf(APay, QStringLiteral("ОК"))->click();
                if (PaymRows() == 1)
                    break;   // the unit ran out of statements before the n-th: saved
                EXPECT_FALSE(error.isEmpty()) << n;
                EXPECT_TRUE(APay->isVisible()) << n;
                EXPECT_EQ(ProdPaymRows(), before) << n;
                EXPECT_EQ(Paid(prods[1]), QStringLiteral("0")) << n;
            }
            // Failure injection is turned off with 0 before the card is closed.
            DB->ibdb->FailStatementAt(0);
            // a failure after the commit (reading the new row into the grid) leaves the saved card open
            if (APay->isVisible())
                APay->close();
        });
        Tool(Page(ACard, O("DEALPAYM")->Capt2()), QStringLiteral("Добавить"))->click();
    });
    // The same open card saved after the failing passes, without being reopened.
    ASSERT_EQ(PaymRows(), 1) << "the same card saved once the failures were over";
    EXPECT_EQ(ProdPaymRows(), before + 1);
    // 0 paid before plus the 25 split onto the only product with anything left.
    EXPECT_EQ(Value(QStringLiteral("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = %1").arg(prods[1])), Variant::Fixed(25));
}

TEST_F(DealsTest, AShipmentTakesTheQuantitiesStillToShip)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // The first product has 10 to ship and 4 shipped, so 6 remain; the second has 3 of 3 shipped,
    // so 0 remain.
    const std::vector<int> prods = PrepareDeal({{"1", "0", "10", "4"}, {"1", "0", "3", "3"}});
    const QString shpdCapt = O("DEALPROD")->FldList.GetFldByField("DEALPROD_SHPD")->Capt();
    InDealCard([&](QWidget* ACard) {
        OnModal(O("DEALSHIP")->Capt(), [&](QWidget* AShip) {
            auto* grid = AShip->findChild<TTblView*>();
            QAbstractItemModel* m = grid->model();
            // The shipment card presets each line's quantity to its rest: 6 and 0.
            EXPECT_EQ(Column(m, shpdCapt), (QStringList{QStringLiteral("6"), QStringLiteral("0")}));
            EXPECT_TRUE(m->flags(m->index(0, Col(m, shpdCapt))) & Qt::ItemIsEditable);
            Tool(AShip, QStringLiteral("Сбросить все в ноль"))->click();
            EXPECT_EQ(Column(m, shpdCapt), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
            // With every quantity at zero there is nothing to ship, so OK is refused.
            EXPECT_EQ(Refusal(AShip), QStringLiteral("Укажите количество для отгрузки."));
            Tool(AShip, QStringLiteral("Установить остатки"))->click();
            EXPECT_EQ(Column(m, shpdCapt), (QStringList{QStringLiteral("6"), QStringLiteral("0")}));
            // the person ships 5 of the 6: typed into the cell
            grid->setFocus();
            grid->setCurrentIndex(m->index(0, Col(m, shpdCapt)));
            QTest::keyClick(grid, Qt::Key_5);
            auto* editor = grid->viewport()->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr) << "typing opened the cell's editor";
            editor->selectAll();
            Type(editor, QStringLiteral("5"));
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();   // the view commits the editor's text from its queue
            EXPECT_EQ(Column(m, shpdCapt), (QStringList{QStringLiteral("5"), QStringLiteral("0")}));
            ButtonOf(AShip, QStringLiteral("ОК"))->click();
            EXPECT_FALSE(AShip->isVisible());
        });
        Tool(Page(ACard, O("DEALSHIP")->Capt2()), QStringLiteral("Добавить"))->click();
    });
    EXPECT_EQ(Value(QStringLiteral("select count(*) from DEALSHIP where DEAL_ID = %1").arg(Deal)), Variant(1));
    // A line shipped with quantity 0 gets no PRODSHIP row.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from PRODSHIP where DEALPROD_ID = %1").arg(prods[1])), Variant(0));
    EXPECT_EQ(Value(QStringLiteral("select PRODSHIP_CNT from PRODSHIP where DEALPROD_ID = %1").arg(prods[0])), Variant::Fixed(5));
    // 4 shipped before plus 5 now is 9.
    EXPECT_EQ(Value(QStringLiteral("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = %1").arg(prods[0])), Variant::Fixed(9));
}

// Paying more than is left to pay on the checked products, or shipping more
// than is left to ship, is asked about; "Нет" keeps the card and writes nothing.
TEST_F(DealsTest, OverpaymentAndOvershipmentAreConfirmedFirst)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // Rest to pay is 10000 + (1500 − 150) = 11350, shown as "11 350,00" with a non-breaking space.
    // Rests to ship are 6 and 0.
    const std::vector<int> prods = PrepareDeal({{"10000", "0", "10", "4"}, {"1500", "150", "3", "3"}});
    const int paymBefore = ProdPaymRows();
    InDealCard([&](QWidget* ACard) {
        OnModal(O("DEALPAYM")->Capt(), [&](QWidget* APay) {
            Type(ByLabel<QLineEdit>(APay, QStringLiteral("Сумма")), QStringLiteral("1000000"));
            // "&Нет" leaves the card open with nothing written; the same OK answered "&Да" then
            // saves the million.
            EXPECT_EQ(Answer(APay, QStringLiteral("&Нет")),
                      QStringLiteral("Сумма платежа больше остатка к оплате (11\u00a0350,00). Сохранить?"));
            EXPECT_TRUE(APay->isVisible()) << "the card stays open";
            EXPECT_EQ(PaymRows(), 0);
            EXPECT_EQ(ProdPaymRows(), paymBefore);
            EXPECT_EQ(Answer(APay, QStringLiteral("&Да")),
                      QStringLiteral("Сумма платежа больше остатка к оплате (11\u00a0350,00). Сохранить?"));
            EXPECT_FALSE(APay->isVisible());
        });
        Tool(Page(ACard, O("DEALPAYM")->Capt2()), QStringLiteral("Добавить"))->click();

        const QString shpdCapt = O("DEALPROD")->FldList.GetFldByField("DEALPROD_SHPD")->Capt();
        OnModal(O("DEALSHIP")->Capt(), [&](QWidget* AShip) {
            auto* grid = AShip->findChild<TTblView*>();
            QAbstractItemModel* m = grid->model();
            const int col = Col(m, shpdCapt);
            // what remains exactly is not asked about; 12 of the 6 left is
            EXPECT_EQ(Column(m, shpdCapt), (QStringList{QStringLiteral("6"), QStringLiteral("0")}));
            // Set through the model, not typed: 12 against the rest of 6 is over.
            ASSERT_TRUE(m->setData(m->index(0, col), QStringLiteral("12"), Qt::EditRole));
            EXPECT_EQ(Answer(AShip, QStringLiteral("&Нет")),
                      QStringLiteral("Количество отгрузки больше остатка к отгрузке (6). Сохранить?"));
            EXPECT_TRUE(AShip->isVisible());
            EXPECT_EQ(Value(QStringLiteral("select count(*) from DEALSHIP where DEAL_ID = %1").arg(Deal)), Variant(0));
            // two products over: each named with its rest
            ASSERT_TRUE(m->setData(m->index(1, col), QStringLiteral("1"), Qt::EditRole));
            EXPECT_EQ(Answer(AShip, QStringLiteral("&Нет")),
                      QStringLiteral("Количество отгрузки больше остатка к отгрузке (строка 1: 6; строка 2: 0). Сохранить?"));
            // Back to one line over, the message returns to the single-rest form.
            EXPECT_TRUE(m->setData(m->index(1, col), QStringLiteral("0"), Qt::EditRole));
            EXPECT_EQ(Answer(AShip, QStringLiteral("&Да")),
                      QStringLiteral("Количество отгрузки больше остатка к отгрузке (6). Сохранить?"));
            EXPECT_FALSE(AShip->isVisible());
        });
        Tool(Page(ACard, O("DEALSHIP")->Capt2()), QStringLiteral("Добавить"))->click();
    });
    ASSERT_EQ(PaymRows(), 1);
    EXPECT_EQ(Value(QStringLiteral("select DEALPAYM_SUM from DEALPAYM where DEAL_ID = %1").arg(Deal)), Variant::Fixed(1000000));
    // The overpayment is split in full, so the product shares add up to the whole million.
    EXPECT_EQ(Value(QStringLiteral("select sum(PRODPAYM_SUM) from PRODPAYM where DEALPROD_ID in (%1, %2)").arg(prods[0]).arg(prods[1])),
              Variant::Fixed(1000000));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from DEALSHIP where DEAL_ID = %1").arg(Deal)), Variant(1));
    EXPECT_EQ(Value(QStringLiteral("select PRODSHIP_CNT from PRODSHIP where DEALPROD_ID = %1").arg(prods[0])), Variant::Fixed(12));
    // The second line was set back to 0, so it has no shipment row.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from PRODSHIP where DEALPROD_ID = %1").arg(prods[1])), Variant(0));
}

// A new deal is stored when its first product is added; "Отмена" then asks
// whether it stays, and "Да" deletes it with its products.
TEST_F(DealsTest, CancellingANewDealStoredForItsProductsAsksWhetherItStays)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Сделки"))->trigger();
    TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
    struct Case {
        const char* Num;
        const char* Answer;
        bool Kept;
    };
    // The same flow twice: "&Нет" keeps the deal stored for its product, and "&Да" deletes it.
    for (const Case& c : {Case{"Н-201", "&Нет", true}, Case{"Н-202", "&Да", false}}) {
        const int dealsBefore = Count("DEAL");
        const int prodsBefore = Count("DEALPROD");
        QString asked;
        OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
            Type(ByLabel<QLineEdit>(ACard, QStringLiteral("Номер")), QString::fromUtf8(c.Num));
            // Each picker's handler is registered before its edit button opens it.
            OnModal(QStringLiteral("Клиент"), PickFirst);
            ByLabel<TEditBtn>(ACard, QStringLiteral("Клиент"))->Button->trigger();
            OnModal(QStringLiteral("Валюта"), PickFirst);
            ByLabel<TEditBtn>(ACard, QStringLiteral("Валюта"))->Button->trigger();
            OnModal(O("DEALPROD")->Capt(), [](QWidget* AProd) {
                OnModal(QStringLiteral("Продукт"), PickFirst);
                ByLabel<TEditBtn>(AProd, QStringLiteral("Продукт"))->Button->trigger();
                Type(ByLabel<QLineEdit>(AProd, QStringLiteral("Количество")), QStringLiteral("2"));
                ButtonOf(AProd, QStringLiteral("ОК"))->click();
            });
            // Adding the first product line stores the new deal, so the line has a deal to belong
            // to.
            Tool(Page(ACard, O("DEALPROD")->Capt2()), QStringLiteral("Добавить"))->click();
            EXPECT_EQ(Count("DEAL"), dealsBefore + 1) << "stored for its product";
            // The question's handler is registered before "Отмена" raises it.
            OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
                asked = static_cast<QMessageBox*>(AQ)->text();
                ButtonOf(AQ, QString::fromUtf8(c.Answer))->click();
            });
            ButtonOf(ACard, QStringLiteral("Отмена"))->click();
            EXPECT_FALSE(ACard->isVisible()) << c.Num;
        });
        // The deals grid's add button opens the new deal card; all the card work runs in the
        // handler above.
        ToolButton(deals, btAdd)->click();
        EXPECT_EQ(asked, QStringLiteral("Запись уже сохранена для её строк. Удалить её?")) << c.Num;
        const Variant found = Value(QStringLiteral("select DEAL_ID from DEAL where DEAL_NUM = '%1'").arg(QString::fromUtf8(c.Num)));
        // NULL when the deal was deleted, which the "&Да" case expects.
        const int deal = found.IsNull() ? 0 : found.AsInteger();
        const std::vector<int> keys = GridKeys(deals);
        if (c.Kept) {
            EXPECT_EQ(Count("DEAL"), dealsBefore + 1);
            EXPECT_EQ(Count("DEALPROD"), prodsBefore + 1);
            EXPECT_EQ(std::count(keys.begin(), keys.end(), deal), 1) << "the grid shows the kept deal";
        } else {
            EXPECT_EQ(deal, 0);
            EXPECT_EQ(Count("DEAL"), dealsBefore);
            EXPECT_EQ(Count("DEALPROD"), prodsBefore) << "its products went with it";
            // The grid lost the deleted deal's row, leaving as many rows as deals before.
            EXPECT_EQ(int(keys.size()), dealsBefore) << "and its row left the grid";
        }
    }
    // a deal confirmed with "ОК" is not asked about
    const int dealsBefore = Count("DEAL");
    // The product card is closed without OK, and the deal is then confirmed with "ОК"; no
    // "Подтверждение" handler is set for this card.
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        Type(ByLabel<QLineEdit>(ACard, QStringLiteral("Номер")), QStringLiteral("Н-203"));
        OnModal(QStringLiteral("Клиент"), PickFirst);
        ByLabel<TEditBtn>(ACard, QStringLiteral("Клиент"))->Button->trigger();
        OnModal(QStringLiteral("Валюта"), PickFirst);
        ByLabel<TEditBtn>(ACard, QStringLiteral("Валюта"))->Button->trigger();
        OnModal(O("DEALPROD")->Capt(), [](QWidget* AProd) { AProd->close(); });
        Tool(Page(ACard, O("DEALPROD")->Capt2()), QStringLiteral("Добавить"))->click();
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        EXPECT_FALSE(ACard->isVisible());
    });
    ToolButton(deals, btAdd)->click();
    EXPECT_EQ(Count("DEAL"), dealsBefore + 1);
}

TEST_F(DealsTest, APaymentCardNeedsTheToPayColumn)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    // Three product lines, so the payment card has something to list.
    PrepareDeal({{"30", "0", "1", "0"}, {"60", "0", "1", "0"}, {"10", "0", "1", "0"}});
    // every grid layout of the deal's products shows the quantity where it showed what is to pay
    ExecSQL(*DB, "update TBLTREE set FLD_ID = (select FLD_ID from FLD where FLD_FIELD = 'DEALPROD_CNT')"
                 " where FLD_ID = (select FLD_ID from FLD where FLD_FIELD = 'DEALPROD_PAY')"
                 " and TBL_ID in (select TBL_ID from TBL where DEP_ID = (select DEP_ID from DEP where DEP_SID = 'DealProd'))");
    QString error;
    InDealCard([&](QWidget* ACard) {
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        Tool(Page(ACard, O("DEALPAYM")->Capt2()), QStringLiteral("Добавить"))->click();
        // The error stops the payment card from opening, so the deal card is still the active
        // modal window.
        EXPECT_EQ(QApplication::activeModalWidget(), ACard) << "no payment card opened";
    });
    // The message names the DEALPROD object and the caption of its DEALPROD_PAY field.
    EXPECT_EQ(error, QStringLiteral("Для таблицы объекта \"%1\" не включен столбец \"%2\".")
                         .arg(O("DEALPROD")->Capt(), O("DEALPROD")->FldList.GetFldByField("DEALPROD_PAY")->Capt()));
    EXPECT_EQ(PaymRows(), 0);
}

} // namespace

namespace {

// Velkor's deal in ilyana's card: read-only, and so are its pages. Nothing on
// them may be added or deleted, a product line opens read-only, and nothing is
// written. Her own deal's pages stay open to her.
TEST_F(DealsTest, TheLinesOfADealSheMayOnlyReadAreReadOnly)
{
    // Lowest deal of the given owner that has at least one payment and one shipment.
    const QString withLines = QStringLiteral(
        "select first 1 d.DEAL_ID from DEAL d join USR u on u.USR_ID = d.USR_ID where u.USR_LOGIN = '%1'"
        " and exists (select 1 from DEALPAYM p where p.DEAL_ID = d.DEAL_ID)"
        " and exists (select 1 from DEALSHIP s where s.DEAL_ID = d.DEAL_ID) order by d.DEAL_ID");
    Start();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    // The three detail pages, in the order products, payments, shipments; the first is reused as
    // the products page.
    const QStringList pages{O("DEALPROD")->Capt2(), O("DEALPAYM")->Capt2(), O("DEALSHIP")->Capt2()};
    for (const char* owner : {"velkor", "ilyana"}) {
        SCOPED_TRACE(owner);
        // Only ilyana's own deal may be changed; velkor's is read-only to her.
        const bool mine = QLatin1String(owner) == QLatin1String("ilyana");
        Deal = Value(withLines.arg(QLatin1String(owner))).AsInteger();
        ASSERT_GT(Deal, 0);
        const int prod = Value(QStringLiteral("select first 1 DEALPROD_ID from DEALPROD where DEAL_ID = %1 order by 1")
                                   .arg(Deal)).AsInteger();
        const Variant price = Value(QStringLiteral("select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = %1").arg(prod));
        // Row total of the three line tables, compared after the card to prove nothing was added
        // or deleted.
        const int lines = Count("DEALPROD") + Count("DEALPAYM") + Count("DEALSHIP");
        bool checked = false;
        InDealCard([&](QWidget* ACard) {
            for (const QString& capt : pages) {
                QWidget* page = Page(ACard, capt);
                ASSERT_TRUE(page);
                // a line chosen, as a person clicks one
                auto* view = page->findChild<QAbstractItemView*>();
                ASSERT_TRUE(view && view->model()->rowCount() > 0) << capt.toStdString();
                // A current line is set, so the tool states reflect a chosen row, as after a
                // click.
                view->setCurrentIndex(view->model()->index(0, 0));
                EXPECT_EQ(Tool(page, QStringLiteral("Добавить"))->isEnabled(), mine) << capt.toStdString();
                EXPECT_EQ(Tool(page, QStringLiteral("Удалить"))->isEnabled(), mine) << capt.toStdString();
                // a line she may not change: "Изменить" is off before the click; Enter opens it to be read
                EXPECT_EQ(Tool(page, QStringLiteral("Изменить"))->isEnabled(), mine) << capt.toStdString();
            }
            QWidget* prods = Page(ACard, pages[0]);
            const QString shots = qEnvironmentVariable("QUORVIX_SHOTS");
            if (!mine && !shots.isEmpty()) {
                QDir().mkpath(shots);
                EXPECT_TRUE(ACard->grab().save(shots + QStringLiteral("/read-only-deal.png")));
            }
            // the product line's card: its price as typed, or not at all
            OnModal(O("DEALPROD")->Capt(), [&](QWidget* AProd) {
                // A read-only line shows the price either as a read-only field or as a disabled
                // one; either counts.
                auto* edit = ByLabel<QLineEdit>(AProd, QStringLiteral("Цена"));
                ASSERT_TRUE(edit);
                EXPECT_EQ(edit->isReadOnly() || !edit->isEnabled(), !mine);
                if (!mine && !shots.isEmpty()) {
                    EXPECT_TRUE(AProd->grab().save(shots + QStringLiteral("/read-only-deal-line.png")));
                }
                checked = true;
                AProd->close();
            });
            auto* prodView = prods->findChild<TTblView*>();
            prodView->setCurrentIndex(prodView->model()->index(0, 0));
            prodView->setFocus();
            // Enter on the product grid opens the line's card even where "Изменить" is off.
            QTest::keyClick(prodView, Qt::Key_Return);
        });
        // True only if the product line's card actually opened.
        EXPECT_TRUE(checked);
        // The price is unchanged whether the deal was hers or not.
        EXPECT_EQ(Value(QStringLiteral("select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = %1").arg(prod)), price);
        EXPECT_EQ(Count("DEALPROD") + Count("DEALPAYM") + Count("DEALSHIP"), lines);
    }
}

} // namespace
