/*
 * Runs the main window as a person would, through its menus, login card, data windows and record
 * cards, each test on a new demo database. Every dialog is answered by a handler queued with
 * OnModal before the action that opens it, since that action does not return while the dialog is
 * up. Handlers can queue the next handler from inside themselves, which is how chains of wrong
 * passwords and nested pickers are driven. Results are checked both on the widgets and by selects
 * against the database. The tests cover login retries and cancel, focus on the login card, the
 * home page fallback, the data menu, a deal's full life, per-user rights, a column added at login
 * and a refused second copy.
 */
#include "mainwintest.h"
#include "ui/shell/msgdlg.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// One wrong password and then the right one, on a second login card. After that, cancel logs out,
// and three wrong tries end the login with no connection.
TEST_F(MainWindowTest, LoginTakesThreeTriesAndShowsTheDataMenu)
{
    Start();
    // Before any login, the data and setup menus are hidden and the status bar is empty.
    EXPECT_FALSE(Main->miData->menuAction()->isVisible());
    EXPECT_FALSE(Main->miSetup->menuAction()->isVisible());
    EXPECT_EQ(Main->StatusText(), QString());

    QString shownLogin, error;
    int cards = 0;
    // The handlers are nested: the card queues the error handler before sending the wrong
    // password, and the error handler queues the second card before it closes, so each handler is
    // waiting when its dialog opens.
    OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW) {
        ++cards;
        shownLogin = ByLabel<QLineEdit>(AW, QStringLiteral("Логин"))->text();
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            AE->close();
            OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW2) {
                ++cards;
                EnterPassword(AW2, QStringLiteral("velkor"), TestAdminPassword);
            });
        });
        EnterPassword(AW, QStringLiteral("velkor"), QStringLiteral("не тот"));
    });
    // The login card comes up on its own after show, from the form's timer, so the test only
    // waits, up to 8 s, for Inited.
    ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 8000));
    EXPECT_EQ(shownLogin, QStringLiteral("velkor"));
    EXPECT_EQ(error, QStringLiteral("Неправильный логин или пароль."));
    // Two cards: the first got the wrong password, the second the right one.
    EXPECT_EQ(cards, 2);
    EXPECT_TRUE(Main->miData->menuAction()->isVisible());
    EXPECT_TRUE(Main->miSetup->menuAction()->isVisible());
    EXPECT_EQ(DB->CurrentUserId, Value("select USR_ID from USR where USR_LOGIN = 'velkor'").AsInteger());
    EXPECT_EQ(Main->StatusText(), QStringLiteral("Пользователь: ") + DB->CurrentUserName);

    // cancel: logged out and disconnected
    OnModal(QStringLiteral("Вход в систему"), [](QWidget* AW) { ButtonOf(AW, QStringLiteral("Отмена"))->click(); });
    // Cancel on the login card leaves the program logged out and disconnected, with the data menu
    // hidden again.
    Main->miLogin->trigger();
    EXPECT_FALSE(Main->Inited());
    EXPECT_FALSE(DB->Connected());
    EXPECT_FALSE(Main->miData->menuAction()->isVisible());

    // three wrong tries end the same way
    int tries = 0;
    // The std::function is captured by reference so the handler can queue itself again. It does so
    // only while tries < 3, so the third error closes with no card waiting.
    std::function<void(QWidget*)> wrong = [&](QWidget* AW) {
        ++tries;
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            AE->close();
            if (tries < 3)
                OnModal(QStringLiteral("Вход в систему"), wrong);
        });
        EnterPassword(AW, QStringLiteral("velkor"), QStringLiteral("x"));
    };
    OnModal(QStringLiteral("Вход в систему"), wrong);
    Main->miLogin->trigger();
    // No wait is used here: the checks expect trigger to return only after all three tries are
    // over.
    EXPECT_EQ(tries, 3);
    EXPECT_FALSE(Main->Inited());
    EXPECT_FALSE(DB->Connected());
}

// The login card opens with the login filled in: the password has the focus,
// and the login has it where there is none to show.
TEST_F(MainWindowTest, LoginCardFocusesThePasswordWhenTheLoginIsKnown)
{
    Start();
    QWidget* focused = nullptr;
    QLineEdit* pas = nullptr;
    OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW) {
        pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
        focused = AW->focusWidget();
        Type(pas, TestAdminPassword);   // typed where the focus is, as a person would
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    // Polls up to 800 × 10 ms, that is 8 s, for the login to finish.
    for (int i = 0; i < 800 && !Main->Inited(); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(Main->Inited());
    ASSERT_NE(pas, nullptr);
    // The password field held the focus when the card appeared, before anything was typed.
    EXPECT_EQ(focused, pas);

    TObj* usr = DB->ObjList->GetObjByTable(QStringLiteral("USR"));
    // A second card is made directly for the USR object. ShowModalCard blocks until the card
    // closes, so its handler is queued first.
    std::unique_ptr<TLoginCardIntf> card = CreateLoginCard(Main.get(), usr);
    QWidget* focusedEmpty = nullptr;
    QLineEdit* login = nullptr;
    OnModal(QStringLiteral("Вход в систему"), [&](QWidget* AW) {
        login = ByLabel<QLineEdit>(AW, QStringLiteral("Логин"));
        focusedEmpty = AW->focusWidget();
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    card->ShowModalCard();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(focusedEmpty, login);
}

// Where no browser can be started, "Домашняя страница" says so and shows the
// address as text that can be selected and copied.
TEST_F(MainWindowTest, HomePageWithoutABrowserShowsTheAddress)
{
    Start();
    Main->tmr->stop();   // no login card: the menu works before anyone logs in
    QString text;
    Qt::TextInteractionFlags flags;
    bool asked = false;
    OnModal(QStringLiteral("Домашняя страница"), [&](QWidget* AW) {
        auto* box = static_cast<QMessageBox*>(AW);
        asked = true;
        text = box->text();
        flags = box->textInteractionFlags();
        box->button(QMessageBox::Ok)->click();
    }, 50);
    Main->miHomePage->trigger();
    // If no message came, the platform opened the address itself, so the test is skipped rather
    // than failed.
    if (!asked)
        GTEST_SKIP() << "this platform opened the address; the refusal cannot be shown here";
    EXPECT_EQ(text, QStringLiteral("Не удалось открыть браузер. Откройте в браузере адрес:\n\n") + HomePageUrl());
    EXPECT_TRUE(flags & Qt::TextSelectableByMouse);
    EXPECT_TRUE(flags & Qt::TextSelectableByKeyboard);
}

// The data menu lists each non-meta object by Capt2, in object list order, with " (Спр.)" after
// reference objects; developer mode adds the meta objects.
TEST_F(MainWindowTest, DataMenuListsObjectsAndReusesWindows)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    QStringList want;
    for (TObj* o : *DB->ObjList)
        if (!o->Meta())
            want.append(o->Capt2() + (o->Ref() ? QStringLiteral(" (Спр.)") : QString()));
    QStringList have;
    for (QAction* a : Main->miData->actions())
        have.append(a->text());
    EXPECT_EQ(have, want);
    EXPECT_TRUE(have.contains(QStringLiteral("Клиенты (Спр.)")));

    // Turning developer mode on shows one item per object; turning it off again returns the
    // filtered list.
    Main->miDevMode->trigger();
    EXPECT_TRUE(DevMode);
    EXPECT_EQ(Main->miData->actions().size(), DB->ObjList->Count()) << "meta objects in developer mode";
    Main->miDevMode->trigger();
    EXPECT_EQ(Main->miData->actions().size(), want.size());

    // Choosing a window that is already open brings it to the front instead of opening another:
    // three triggers leave two windows.
    DataItem(QStringLiteral("Сделки"))->trigger();
    DataItem(QStringLiteral("Клиенты (Спр.)"))->trigger();
    DataItem(QStringLiteral("Сделки"))->trigger();
    EXPECT_EQ(Main->MDIList->Count(), 2);
    EXPECT_EQ(Main->MdiArea->activeSubWindow(), DataWindow("DEAL")->Form.data()) << "brought to the front";
    EXPECT_EQ(DataWindow("DEAL")->Form->windowTitle(), O("DEAL")->Capt2());

    // closing it and choosing it again opens a new one
    DataWindow("DEAL")->Form->close();
    ASSERT_TRUE(WaitFor([&] { return Main->MDIList->Count() == 1; }, 2000));
    DataItem(QStringLiteral("Сделки"))->trigger();
    EXPECT_EQ(Main->MDIList->Count(), 2);

    // a new login closes every child window
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_EQ(Main->MDIList->Count(), 0);
    EXPECT_TRUE(Main->MdiArea->subWindowList().isEmpty());
}

// A deal is created with two product rows through nested cards, edited with F2 and deleted after
// confirmation. Then a client is moved to another group by drag and drop.
TEST_F(MainWindowTest, VelkorRunsADealFromItsCard)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Сделки"))->trigger();
    TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
    const int dealsBefore = Count("DEAL");

    // a new deal: client and currency through their pickers, a note, then two products on its page
    int prodRows = -1;
    QString sum, pay;
    // The card handler is queued before the add button is clicked; inside it, each picker handler
    // is queued before the button that opens the picker.
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        Type(ByLabel<QLineEdit>(ACard, QStringLiteral("Номер")), QStringLiteral("Н-100"));
        OnModal(QStringLiteral("Клиент"), PickFirst);
        ByLabel<TEditBtn>(ACard, QStringLiteral("Клиент"))->Button->trigger();
        OnModal(QStringLiteral("Валюта"), PickFirst);
        ByLabel<TEditBtn>(ACard, QStringLiteral("Валюта"))->Button->trigger();
        Type(ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание")), QStringLiteral("Новая сделка"));

        auto* pages = ACard->findChild<QTabWidget*>();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(0), O("DEALPROD")->Capt2());
        auto* prodGrid = pages->widget(0)->findChild<TTblView*>();
        QToolButton* add = nullptr;
        for (QToolButton* b : pages->widget(0)->findChildren<QToolButton*>())
            if (b->text() == QStringLiteral("Добавить"))
                add = b;
        ASSERT_TRUE(add && add->isEnabled()) << "adding is possible before the deal is stored";
        // Quantities 2 and 3 of the picked product, so the stored sum is 5 × its price.
        for (int qty : {2, 3}) {
            OnModal(O("DEALPROD")->Capt(), [qty](QWidget* AProd) {
                OnModal(QStringLiteral("Продукт"), PickFirst);
                ByLabel<TEditBtn>(AProd, QStringLiteral("Продукт"))->Button->trigger();
                Type(ByLabel<QLineEdit>(AProd, QStringLiteral("Количество")), QString::number(qty));
                ButtonOf(AProd, QStringLiteral("ОК"))->click();
            });
            add->click();
        }
        // Read while the card is still open. The "Сумма" and "К оплате" cells of the first row
        // only need to be non-empty.
        prodRows = prodGrid->model()->rowCount();
        for (int c = 0; c < prodGrid->model()->columnCount(); ++c) {
            const QString h = prodGrid->model()->headerData(c, Qt::Horizontal).toString();
            if (h == QStringLiteral("Сумма"))
                sum = prodGrid->model()->index(0, c).data().toString();
            if (h == QStringLiteral("К оплате"))
                pay = prodGrid->model()->index(0, c).data().toString();
        }
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    ToolButton(deals, btAdd)->click();

    ASSERT_EQ(Count("DEAL"), dealsBefore + 1);
    const int deal = Value("select DEAL_ID from DEAL where DEAL_NUM = 'Н-100'").AsInteger();
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(deal)), Variant(QStringLiteral("Новая сделка")));
    EXPECT_EQ(Value(QStringLiteral("select USR_ID from DEAL where DEAL_ID = %1").arg(deal)), Variant(DB->CurrentUserId));
    EXPECT_EQ(prodRows, 2);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from DEALPROD where DEAL_ID = %1").arg(deal)), Variant(2));
    const Variant price = Value("select PROD_PRICE from PROD where PROD_ID = (select min(PROD_ID) from PROD)");
    // The test takes the first picker row to be the product with the lowest PROD_ID. So, for a
    // price of 100, the sum is (2 + 3) × 100 = 500.
    EXPECT_EQ(Value(QStringLiteral("select sum(DEALPROD_SUM) from DEALPROD where DEAL_ID = %1").arg(deal)).AsFloat(),
              5 * price.AsFloat()) << "quantity × price, computed on the card";
    EXPECT_FALSE(sum.isEmpty());
    EXPECT_FALSE(pay.isEmpty());
    EXPECT_EQ(deals.FocusedRecId(), Variant(deal)) << "the new row is in the grid, focused";

    // reopen it, change the note
    OnModal(O("DEAL")->Capt(), [](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        note->selectAll();
        Type(note, QStringLiteral("Оплата частями"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    // F2 on the grid opens the focused deal's card, where the queued handler retypes the note.
    QTest::keyClick(deals.vt, Qt::Key_F2);
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(deal)),
              Variant(QStringLiteral("Оплата частями")));
    bool gridShowsIt = false;
    for (int c = 0; c < deals.ColumnCount(); ++c)
        gridShowsIt |= deals.CellText(deals.FocusedIndex(), c) == QStringLiteral("Оплата частями");
    EXPECT_TRUE(gridShowsIt) << "the row is read again after the save";

    // delete it after "Да"
    OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click(); });
    ToolButton(deals, btDel)->click();
    EXPECT_EQ(Count("DEAL"), dealsBefore);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from DEALPROD where DEAL_ID = %1").arg(deal)), Variant(0));
    // The grid, read to its end, must hold exactly as many keys as the table has deals, and none
    // of them the deleted one.
    const std::vector<int> keys = GridKeys(deals);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), deal), 0);
    EXPECT_EQ(int(keys.size()), dealsBefore);

    // the clients: a row dragged onto another group moves there
    DataItem(QStringLiteral("Клиенты (Спр.)"))->trigger();
    TWinData& clients = *DataWindow("CLIENT")->WinData;
    // The from group is one other than 1 that holds a client; the to group is a third one, neither
    // 1 nor from.
    const int from = Value("select first 1 CLIENTGRP_ID from CLIENT where CLIENTGRP_ID <> 1").AsInteger();
    const int to = Value(QStringLiteral("select first 1 CLIENTGRP_ID from CLIENTGRP where CLIENTGRP_ID not in (1, %1)").arg(from)).AsInteger();
    ASSERT_TRUE(clients.WinTreeGrp->SetFocusRecId(Variant(from)));
    // The client is the first grid row after the from group is focused; PKSQLFldIndex gives the
    // position of its key in the row.
    const int client = clients.WinTbl->Rows.at(0)[static_cast<size_t>(clients.WinTbl->SelectSQL->PKSQLFldIndex)].AsInteger();
    clients.WinTbl->SetFocusRecId(client);
    // OnDragDrop is called directly with the target group and must move the focused client there.
    clients.WinTreeGrp->OnDragDrop(to);
    EXPECT_EQ(Value(QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(client)), Variant(to));
}

// With a data window open, a new login closes it. Logged in as the second user, her own deal
// saves, while another user's deal is read-only and is refused both on save and on delete.
TEST_F(MainWindowTest, IlyanaMayChangeOnlyHerOwnDeals)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Сделки"))->trigger();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    EXPECT_EQ(Main->MDIList->Count(), 0) << "the new login closed the windows";
    DataItem(QStringLiteral("Сделки"))->trigger();
    TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
    const int ilyana = DB->CurrentUserId;
    const int velkor = Value("select USR_ID from USR where USR_LOGIN = 'velkor'").AsInteger();
    const int hers = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(ilyana)).AsInteger();
    const int his = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(velkor)).AsInteger();

    // her own deal: editable, saved
    deals.SetFocusRecId(hers);
    ASSERT_EQ(deals.FocusedRecId(), Variant(hers));
    OnModal(O("DEAL")->Capt(), [](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        EXPECT_FALSE(note->isReadOnly());
        note->selectAll();
        Type(note, QStringLiteral("Её правка"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    // EditClick opens the card on the focused row and returns once the queued handler has closed
    // it.
    deals.EditClick();
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(hers)), Variant(QStringLiteral("Её правка")));

    // his: read-only; a change forced into the card is refused on save, nothing written
    const Variant hisNote = Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(his));
    deals.SetFocusRecId(his);
    ASSERT_EQ(deals.FocusedRecId(), Variant(his));
    QString refused;
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        EXPECT_TRUE(note->isReadOnly());
        // setText gets past the read-only field, so only the save itself can refuse the change.
        note->setText(QStringLiteral("Чужая правка"));
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            refused = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        // After the refusal the card stays open, so the handler closes it.
        EXPECT_TRUE(ACard->isVisible());
        ACard->close();
    });
    deals.EditClick();
    EXPECT_EQ(refused, QStringLiteral("У вас нет доступа изменять эту запись."));
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(his)), hisNote);

    // and his cannot be deleted
    EXPECT_EQ(RaisedMessage([&] { deals.DelClick(); }), QStringLiteral("У вас нет доступа удалить эту запись."));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from DEAL where DEAL_ID = %1").arg(his)), Variant(1));
}

// A database whose links table lacks the access flag gets it at the login, before
// the catalogue is read, and the program works on it.
TEST_F(MainWindowTest, LoginAddsTheLinkFlagThatAnOlderDatabaseLacks)
{
    // Counts DEP_ACCMASTER in the system table of columns, giving 0 or 1.
    const QString column = QStringLiteral("select count(*) from RDB$RELATION_FIELDS"
                                          " where RDB$RELATION_NAME = 'DEP' and RDB$FIELD_NAME = 'DEP_ACCMASTER'");
    {
        // A separate connection drops the column before the program starts. It sits in its own
        // block, so it is disconnected and gone first.
        TDB older;
        older.Settings.Database = Path;
        older.Connect();
        older.InTransaction([&] { older.DropField(QStringLiteral("DEP"), QStringLiteral("DEP_ACCMASTER")); });
        ASSERT_EQ(SelectValue(older, column), Variant(0));
        older.Disconnect();
    }
    Start();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    EXPECT_EQ(Value(column), Variant(1));
    // The added column is zero on every row: the login adds it without setting any link.
    EXPECT_EQ(Value("select count(*) from DEP where DEP_ACCMASTER <> 0"), Variant(0)) << "nothing guessed";
    DataItem(QStringLiteral("Сделки"))->trigger();
    EXPECT_GT(GridKeys(*DataWindow("DEAL")->WinData->WinTbl).size(), size_t(0));
}

TEST_F(MainWindowTest, SecondCopyIsRefusedAndLoginCanBeRetried)
{
    // A second connection to the same file is held open while the program starts, and the program
    // must refuse to run.
    TDB other;
    other.Settings.Database = Path;
    other.Connect();
    Start();
    QString error;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        error = static_cast<QMessageBox*>(AE)->text();
        AE->close();
    });
    // The timer stops after the refusal, and then the error text is waited for.
    ASSERT_TRUE(WaitFor([&] { return !Main->tmr->isActive(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }, 5000));
    EXPECT_EQ(error, QStringLiteral("Нельзя запускать еще одну копию программы."));
    EXPECT_FALSE(Main->Inited());
    EXPECT_FALSE(Main->Db->Connected());
    EXPECT_EQ(Main->StatusText(), QString());

    other.Disconnect();
    // Once the other connection has closed, DB is set to the form's own database, so the fixture's
    // selects go through the form's connection.
    DB = Main->Db.get();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(Main->Inited());
}

} // namespace
