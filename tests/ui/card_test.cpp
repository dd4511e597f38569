/*
 * Tests of record cards on the demo database, logged in as velkor: how card controls turn typed
 * text into attribute values, what they refuse and which messages they show, what saving writes or
 * refuses, and how read-only states, password digests and the filter card behave. Each test builds
 * a card through the fixture's Card, or a TWinCardUsr or TWinData directly. It then fills the card
 * with InitDefaultValues for a new record or SetRecId for a stored one, and finds controls by
 * field name with W. A dialog the action will open gets its handler from OnModal or WhenModal
 * before the action runs, and the test then checks the attribute and the database.
 */
#include "core/password.h"
#include "ui/card/usrcard.h"
#include "ui/card/wincard.h"
#include "ui/data/mdidata.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Fixture whose tests all start logged in as velkor, with the card factory installed and a shown
// Anchor widget as the parent of every card.
class CardTest : public UiDemoTest {
protected:
    // The card factory is installed and velkor logged in before any test builds a card; Anchor is
    // sized and shown so each card has a visible parent window.
    void SetUp() override
    {
        UiDemoTest::SetUp();
        InstallCardFactory();
        LoginVelkor();
        Anchor.resize(300, 200);
        Anchor.show();
    }
    // Builds the card of the object whose table is ATable, parented to Anchor, and runs Init. The
    // caller must still give it a record: InitDefaultValues for a new one, or SetRecId for a
    // stored one.
    std::unique_ptr<TWinCard> Card(const char* ATable)
    {
        auto c = std::make_unique<TWinCard>(nullptr, &Anchor, O(ATable), nullptr);
        c->Init();
        return c;
    }
    // Finds the control tree bound to a field in the card's attribute window; an unknown field
    // gives nullptr, as the first test checks with NO_SUCH_FIELD.
    TWinCtrlTree* W(TWinCard& ACard, const char* AField)
    {
        return ACard.WinAtr->GetWinCtrlTreeByField(QString::fromLatin1(AField));
    }
    // The smallest DEAL_ID owned by velkor, so a test edits a deal of the logged-in user;
    // ReadOnlyStatesFollowLayoutAndAccess uses the same deal as one that ilyana does not own.
    int VelkorsDeal()
    {
        return SelectValue(*Db, QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(UserId("velkor")))
            .AsInteger();
    }
    // Cards live in unique_ptrs local to each test body, so they are destroyed before this parent
    // widget.
    QWidget Anchor;
};

// A new product card: text typed into the price edit becomes a Fixed value at once and marks the
// attribute window modified.
TEST_F(CardTest, ControlsConvertAndReportTheirValues)
{
    auto card = Card("PROD");
    card->InitDefaultValues(nullptr, Variant::Null());
    TWinCtrlTree* price = W(*card, "PROD_PRICE");
    ASSERT_NE(price, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(price->WinControl.data());
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("12.5"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,5")) << "a typed point becomes the decimal comma";
    EXPECT_EQ(price->AtrItem->Value(), Variant::Fixed(12.5));
    EXPECT_TRUE(card->WinAtr->Modified());

    // a letter in a number is not taken, without a word, and the attribute keeps its value
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,5"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(price->AtrItem->Value(), Variant::Fixed(12.5));
    EXPECT_EQ(W(*card, "NO_SUCH_FIELD"), nullptr);
}

// Keys that cannot make a number are not taken; a text still no number when the
// control is left gets one message naming the field, and saving refuses it.
TEST_F(CardTest, NumberEditsTakeOnlyWhatCanMakeANumber)
{
    // The stored price is read first so the refused save can be shown to have written nothing.
    const int prod = SelectValue(*Db, "select min(PROD_ID) from PROD").AsInteger();
    const Variant stored = SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1").arg(prod));
    auto card = Card("PROD");
    card->SetRecId(prod);
    card->Form->show();
    card->Form->activateWindow();   // focus moves, and is left, only in the active window
    // activateWindow does not wait, so the test waits for the window to be active before it relies
    // on focus changes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(card->Form));
    TWinCtrlTree* price = W(*card, "PROD_PRICE");
    auto* edit = qobject_cast<QLineEdit*>(price->WinControl.data());
    ASSERT_NE(edit, nullptr);
    // Each message shown is gathered here. collect arms a handler that records and closes the next
    // message box, and it must be called before the focus change that raises the box.
    QStringList shown;
    auto collect = [&] {
        WhenModal([&](QWidget* AW) {
            shown << static_cast<QMessageBox*>(AW)->text();
            AW->close();
        });
    };

    price->SetFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("a1b2x,5"));   // the letters are dropped, one by one
    // A Cyrillic letter is dropped the same way, so "a1b2x,5" and "я" together leave "12,5".
    Type(edit, QStringLiteral("я"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,5"));
    EXPECT_EQ(price->AtrItem->Value(), Variant::Fixed(12.5));
    edit->selectAll();
    // With all the text selected, the lone minus sign replaces it: a text that may still become a
    // number but is not one.
    QTest::keyClicks(edit, QStringLiteral("-"));
    EXPECT_EQ(edit->text(), QStringLiteral("-")) << "a sign may begin a number";
    EXPECT_EQ(price->AtrItem->Value(), Variant::Fixed(12.5)) << "not a number yet: the attribute waits";
    EXPECT_TRUE(shown.isEmpty()) << "nothing is said while typing";

    // leaving the control says it once, naming the field
    collect();
    // Leaving the price control for the name control is what raises the single message, with the
    // field's caption quoted in it.
    W(*card, "PROD_NAME")->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return shown.size() == 1; }));
    const QString want = QStringLiteral("В поле \"%1\" должно быть число, а введено \"-\".").arg(price->Caption());
    EXPECT_EQ(shown.value(0), want);
    // The short wait gives a possible second message time to appear before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(shown.size(), 1);
    // Entering the control and leaving it again with the same "-" must not repeat the message.
    price->SetFocus();
    W(*card, "PROD_NAME")->SetFocus();
    QTest::qWait(50);
    EXPECT_EQ(shown.size(), 1) << "the same text left again is not told of again";

    // saving refuses it, focuses the control and writes nothing
    EXPECT_EQ(RaisedText([&] { card->Save(); }), want);
    EXPECT_EQ(card->Form->focusWidget(), edit);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1").arg(prod)), stored);

    // an integer edit takes no decimal separator either
    DevMode = true;
    auto fld = Card("FLD");
    // Opens the FLD record of the DEAL_NOTE field, whose FLD_SIZE control is an integer edit, as
    // the next assertion checks.
    fld->SetRecId(O("DEAL")->GetFldByField("DEAL_NOTE")->Id());
    TWinCtrlTree* size = W(*fld, "FLD_SIZE");
    ASSERT_NE(size, nullptr);
    ASSERT_EQ(size->CtrlTree->CtrlTreeType(), ctEditInt);
    auto* sizeEdit = qobject_cast<QLineEdit*>(size->WinControl.data());
    sizeEdit->clear();
    // The comma is dropped as a key an integer cannot take, so "3,5" gives "35" and the value 35.
    QTest::keyClicks(sizeEdit, QStringLiteral("3,5"));
    EXPECT_EQ(sizeEdit->text(), QStringLiteral("35"));
    EXPECT_EQ(size->AtrItem->Value(), Variant(35));

    // Back on the price card, "-7.25" is a whole number, so this save goes through; the stored
    // price is compared as text with Fixed(-7.25).
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("-7.25"));
    card->Save();
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1").arg(prod)).AsString(),
              Variant::Fixed(-7.25).AsString());
}

// A whole date typed over the selected date gives exactly that date; an
// impossible or unfinished one is refused with a message and changes nothing.
TEST_F(CardTest, DateTypedOverTheSelectedDateIsTakenWhole)
{
    const int id = VelkorsDeal();
    auto card = Card("DEAL");
    card->SetRecId(id);
    card->Form->show();
    TWinCtrlTree* date = W(*card, "DEAL_DATE");
    auto* box = qobject_cast<TDateEditBox*>(date->WinControl.data());
    ASSERT_NE(box, nullptr);
    // One typing case: the date set first, the keys typed over it, the date expected afterwards,
    // and the expected refusal text, or nullptr when the date is taken.
    struct Case { QDate start; const char* typed; QDate want; const char* refusal; };
    for (const Case& c : std::initializer_list<Case>{
             {QDate(2026, 3, 25), "07.04.2026", QDate(2026, 4, 7), nullptr},
             {QDate(2026, 12, 13), "31.02.2026", QDate(2026, 12, 13), "Даты \"31.02.2026\" не существует."},
             {QDate(2026, 3, 25), "7.4.2026", QDate(2026, 4, 7), nullptr},
             {QDate(2026, 3, 25), "01012027", QDate(2027, 1, 1), nullptr},
             {QDate(2026, 3, 25), "29.02.2025", QDate(2026, 3, 25), "Даты \"29.02.2025\" не существует."},
             {QDate(2026, 3, 25), "07.04\t", QDate(2026, 3, 25),
              "Дата \"07.04\" введена не полностью: введите её целиком, например 07.04.2026."}}) {
        // Each case starts from its own date with all of it selected, so the typed keys replace
        // the whole date. A refused case keeps its start date: "31.02.2026" leaves 13.12.2026 in
        // place.
        date->SetValue(Variant(c.start));
        box->Edit->setFocus();
        box->Edit->selectAll();
        QString shown;
        // The message handler is armed only for cases expected to be refused, and before the
        // typing that raises the message.
        if (c.refusal)
            WhenModal([&](QWidget* AW) {
                shown = static_cast<QMessageBox*>(AW)->text();
                AW->close();
            });
        const QString typed = QString::fromUtf8(c.typed);
        // Keys go one at a time. A tab is sent as the Tab key, so "07.04\t" leaves the edit with
        // the year still missing.
        for (const QChar ch : typed)
            if (ch == u'\t')
                QTest::keyClick(box->Edit, Qt::Key_Tab);
            else
                QTest::keyClicks(box->Edit, QString(ch));
        if (c.refusal) {
            ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); })) << c.typed;
            EXPECT_EQ(shown, QString::fromUtf8(c.refusal));
        }
        // The attribute, the edit's date and its shown text must all agree: "01012027" must read
        // 01.01.2027 in all three.
        EXPECT_EQ(date->AtrItem->Value(), Variant(c.want)) << c.typed;
        EXPECT_EQ(box->Edit->date(), c.want) << c.typed;
        EXPECT_EQ(box->Edit->text(), c.want.toString(QStringLiteral("dd.MM.yyyy"))) << c.typed;
    }

    // an empty date: typing the date it shows takes that date
    box->Tick->setChecked(false);
    ASSERT_TRUE(date->AtrItem->Value().IsNull());
    const QDate shownDate = box->Edit->date();
    box->Edit->setFocus();
    box->Edit->selectAll();
    QTest::keyClicks(box->Edit, shownDate.toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_TRUE(box->Tick->isChecked());
    EXPECT_EQ(date->AtrItem->Value(), Variant(shownDate));

    // the sections keep working as before: the arrow changes the day under the cursor
    date->SetValue(Variant(QDate(2026, 4, 7)));
    box->Edit->setFocus();
    // With the cursor in the day section, Up moves 7 April to 8 April, so the whole-date typing
    // leaves section editing as it was.
    box->Edit->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(box->Edit, Qt::Key_Up);
    EXPECT_EQ(date->AtrItem->Value(), Variant(QDate(2026, 4, 8)));

    // The date is typed whole again before saving, and the database must hold exactly 7 April
    // 2026.
    box->Edit->selectAll();
    QTest::keyClicks(box->Edit, QStringLiteral("07.04.2026"));
    card->Save();
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select DEAL_DATE from DEAL where DEAL_ID = %1").arg(id)),
              Variant(QDate(2026, 4, 7)));
}

// A text edit takes no more characters than its column holds.
TEST_F(CardTest, TextEditsTakeNoMoreThanTheColumn)
{
    const int id = VelkorsDeal();
    auto card = Card("DEAL");
    card->SetRecId(id);
    TWinCtrlTree* note = W(*card, "DEAL_NOTE");
    auto* edit = qobject_cast<QLineEdit*>(note->WinControl.data());
    const int size = O("DEAL")->GetFldByField("DEAL_NOTE")->Size();
    ASSERT_GT(size, 0);
    // The edit's maxLength equals the column size, so of the 5000 characters typed only size are
    // kept and saved.
    EXPECT_EQ(edit->maxLength(), size);
    edit->clear();
    Type(edit, QString(5000, u'ю'));
    EXPECT_EQ(edit->text().size(), size);
    card->Save();
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select char_length(DEAL_NOTE) from DEAL where DEAL_ID = %1").arg(id)),
              Variant(size));

    // a value too long that reaches the record another way is refused on saving, naming the field
    note->AtrItem->SetValue(Variant(QString(size + 1, u'ю')));
    EXPECT_EQ(RaisedText([&] { card->Save(); }),
              QStringLiteral("В поле \"%1\" помещается не более %2 символов, а введено %3.")
                  .arg(note->Caption()).arg(size).arg(size + 1));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select char_length(DEAL_NOTE) from DEAL where DEAL_ID = %1").arg(id)),
              Variant(size));
}

TEST_F(CardTest, DateCheckAndReferenceControls)
{
    auto card = Card("DEAL");
    card->InitDefaultValues(nullptr, Variant::Null());
    TWinCtrlTree* date = W(*card, "DEAL_DATE");
    auto* box = qobject_cast<TDateEditBox*>(date->WinControl.data());
    ASSERT_NE(box, nullptr);
    // A new deal shows today's date from the default formula, with the box ticked.
    EXPECT_EQ(date->AtrItem->Value(), Variant(QDate::currentDate())) << "the formula's default is shown ticked";
    box->Tick->setChecked(false);
    EXPECT_TRUE(date->AtrItem->Value().IsNull()) << "no tick, no date";
    box->Edit->setDate(QDate(2026, 3, 2));
    EXPECT_EQ(date->AtrItem->Value(), Variant(QDate(2026, 3, 2))) << "choosing a date ticks the box";

    // a reference reports every write, also of the same key
    const int first = SelectValue(*Db, "select min(CLIENT_ID) from CLIENT where CLIENTGRP_ID = (select first 1 CLIENTGRP_ID"
                                       " from CLIENT group by CLIENTGRP_ID having count(*) > 1)").AsInteger();
    TWinCtrlTree* client = W(*card, "CLIENT_ID");
    int changes = 0;
    // OnChange counts writes: two writes of the same key give 2, so the control reports every
    // write, not only changes.
    client->OnChange = [&] { ++changes; };
    client->SetValue(Variant(first));
    client->SetValue(Variant(first));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(client->AtrItem->Value(), Variant(first));
    EXPECT_EQ(client->EditBtn()->text(), O("CLIENT")->GetValueById(first));

    // the picker opens on the value: cancelling changes nothing, OK takes the chosen row
    OnModal(QStringLiteral("Клиент"), [](QWidget* AW) { QTest::keyClick(AW, Qt::Key_Escape); });
    client->EditBtn()->Button->trigger();
    EXPECT_EQ(client->AtrItem->Value(), Variant(first));
    OnModal(QStringLiteral("Клиент"), [&](QWidget* AW) {
        auto* grid = AW->findChild<TTblView*>();
        ASSERT_TRUE(grid->currentIndex().isValid()) << "the current value is focused";
        // All rows are fetched first, so rowCount is the whole list and the next row wraps: with
        // current row 4 of 5, (4 + 1) % 5 picks row 0.
        while (grid->model()->canFetchMore(QModelIndex()))
            grid->model()->fetchMore(QModelIndex());
        const int other = (grid->currentIndex().row() + 1) % grid->model()->rowCount();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(other, 0)).center());
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    client->EditBtn()->Button->trigger();
    EXPECT_NE(client->AtrItem->Value(), Variant(first));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1")
                                   .arg(client->AtrItem->Value().AsInteger())),
              SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(first)));
    EXPECT_EQ(client->EditBtn()->text(), O("CLIENT")->GetValueById(client->AtrItem->Value().AsInteger()));

    // read-only: the button is hidden and F2 does nothing
    client->SetReadOnly(true);
    EXPECT_FALSE(client->ShowButton());
    QTest::keyClick(client->EditBtn(), Qt::Key_F2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// FLD_NOTNULL on a field card. Only the null it starts with shows as partly checked; clicks then
// toggle between the two decided states, unless SetAllowGrayed(true) lets the cycle pass through
// the undecided one.
TEST_F(CardTest, CheckBoxLeavesUndecidedOnlyWhereAllowed)
{
    DevMode = true;
    auto card = Card("FLD");
    const int fld = O("DEAL")->GetFldByField("DEAL_NOTE")->Id();
    card->SetRecId(fld);
    TWinCtrlTree* notNull = W(*card, "FLD_NOTNULL");
    ASSERT_NE(notNull, nullptr);
    auto* box = qobject_cast<QCheckBox*>(notNull->WinControl.data());
    notNull->AtrItem->SetValue(Variant::Null());
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    // Every click lands 6 pixels from the left at mid-height, the same point each time.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    ASSERT_NE(box->checkState(), Qt::PartiallyChecked);
    const Variant first = notNull->AtrItem->Value();
    EXPECT_FALSE(first.IsNull());
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_NE(box->checkState(), Qt::PartiallyChecked) << "never undecided again";
    }
    card->SetAllowGrayed(true);
    bool sawUndecided = false;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        sawUndecided |= box->checkState() == Qt::PartiallyChecked;
    }
    EXPECT_TRUE(sawUndecided);
    // DevMode was set for this test only, so it is cleared at the end.
    DevMode = false;
}

// When adding, a control is read-only exactly when its node is marked read-only for adding, and
// filling in defaults does not count as a change.
TEST_F(CardTest, ReadOnlyStatesFollowLayoutAndAccess)
{
    // adding: exactly the nodes marked read-only for adding
    auto add = Card("DEAL");
    add->InitDefaultValues(nullptr, Variant::Null());
    add->WinAtr->ForEach([](TWinCtrlTree* AW) {
        EXPECT_EQ(AW->ReadOnly(), AW->CtrlTree->ROAdd()) << AW->Caption().toStdString();
    });
    EXPECT_FALSE(add->WinAtr->Modified()) << "defaults are no change";

    // another's deal as ilyana: everything read-only
    LoginIlyana();
    auto other = Card("DEAL");
    other->SetRecId(VelkorsDeal());
    EXPECT_FALSE(other->WinAtr->Modified());
    other->WinAtr->ForEach([](TWinCtrlTree* AW) { EXPECT_TRUE(AW->ReadOnly()) << AW->Caption().toStdString(); });
    // her own: only the nodes marked read-only for editing
    const int hers = SelectValue(*Db, QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1")
                                          .arg(UserId("ilyana"))).AsInteger();
    auto own = Card("DEAL");
    own->SetRecId(hers);
    own->WinAtr->ForEach([](TWinCtrlTree* AW) {
        EXPECT_EQ(AW->ReadOnly(), AW->CtrlTree->ROEdt()) << AW->Caption().toStdString();
    });
}

// A new deal with a note but no number. OK fails with an error, and the card stays open with focus
// on DEAL_NUM and the typed note kept. Cancel then asks first: No keeps the card, Yes closes it,
// ShowModalCard returns Rejected, and no deal is added.
TEST_F(CardTest, FailedSaveKeepsTheCardOpenAtTheControl)
{
    auto card = Card("DEAL");
    card->InitDefaultValues(nullptr, Variant::Null());
    const Variant deals = SelectValue(*Db, "select count(*) from DEAL");
    qobject_cast<QLineEdit*>(W(*card, "DEAL_NOTE")->WinControl.data())->setText(QStringLiteral("без номера"));
    QString message;
    QWidget* focused = nullptr;
    // The card's handler is armed before ShowModalCard blocks. Each nested handler (error, then
    // two confirmations) is armed before the click that opens its box.
    OnModal(QStringLiteral("Сделка"), [&](QWidget* AW) {
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            message = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        focused = AW->focusWidget();
        EXPECT_TRUE(AW->isVisible()) << "the card stays open";
        // "Отмена" asks first; "Нет" keeps the card, "Да" closes it
        OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::No)->click(); });
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
        EXPECT_TRUE(AW->isVisible());
        OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click(); });
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    EXPECT_EQ(card->ShowModalCard(), int(QDialog::Rejected));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(focused, W(*card, "DEAL_NUM")->WinControl.data()) << message.toStdString();
    EXPECT_EQ(qobject_cast<QLineEdit*>(W(*card, "DEAL_NOTE")->WinControl.data())->text(), QStringLiteral("без номера"))
        << "what was typed is kept";
    EXPECT_EQ(SelectValue(*Db, "select count(*) from DEAL"), deals);
}

// The password edit is in password mode and never shows the stored digest. Saving other fields
// keeps the digest unchanged, and a new password is stored only as a digest that CheckPassword
// accepts and that does not contain the text.
TEST_F(CardTest, UserCardStoresOnlyDigests)
{
    InstallDataWindows();
    const int ilyana = UserId("ilyana");
    const Variant stored = SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(ilyana));
    auto open = [&] {
        auto c = std::make_unique<TWinCardUsr>(nullptr, &Anchor, O("USR"), nullptr);
        c->Init();
        c->SetRecId(ilyana);
        return c;
    };
    {
        auto card = open();
        auto* pas = qobject_cast<QLineEdit*>(W(*card, "USR_PAS")->WinControl.data());
        EXPECT_EQ(pas->echoMode(), QLineEdit::Password);
        EXPECT_NE(pas->text(), stored.AsString()) << "the digest is never shown";
        EXPECT_LE(pas->text().size(), 6);
        qobject_cast<QLineEdit*>(W(*card, "USR_NAME")->WinControl.data())->setText(QStringLiteral("Ильяна В."));
        card->Save();
        EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(ilyana)), stored);
        EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USR_NAME from USR where USR_ID = %1").arg(ilyana)),
                  Variant(QStringLiteral("Ильяна В.")));
    }
    auto card = open();
    auto* pas = qobject_cast<QLineEdit*>(W(*card, "USR_PAS")->WinControl.data());
    pas->clear();
    Type(pas, QStringLiteral("Новый-пароль"));
    card->Save();
    const QString now = SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(ilyana)).AsString();
    EXPECT_TRUE(IsPasswordDigest(now)) << now.toStdString();
    EXPECT_TRUE(CheckPassword(QStringLiteral("Новый-пароль"), now));
    EXPECT_FALSE(now.contains(QStringLiteral("Новый-пароль")));

    // the same password for velkor: another text, another salt
    auto other = std::make_unique<TWinCardUsr>(nullptr, &Anchor, O("USR"), nullptr);
    other->Init();
    other->SetRecId(UserId("velkor"));
    auto* otherPas = qobject_cast<QLineEdit*>(W(*other, "USR_PAS")->WinControl.data());
    otherPas->clear();
    Type(otherPas, QStringLiteral("Новый-пароль"));
    other->Save();
    const QString velkors = SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_LOGIN = 'velkor'")).AsString();
    EXPECT_TRUE(CheckPassword(QStringLiteral("Новый-пароль"), velkors));
    EXPECT_NE(velkors, now);
    EXPECT_TRUE(Db->Login(Variant(QStringLiteral("ilyana")), Variant(QStringLiteral("Новый-пароль"))));
    EXPECT_TRUE(Db->Login(Variant(QStringLiteral("velkor")), Variant(QStringLiteral("Новый-пароль"))));
    // logging in keeps a digest of the current kind as it is
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1").arg(ilyana)).AsString(), now);
}

// The password column holds a digest: a password longer than the column is
// taken whole on the user card and logs in.
TEST_F(CardTest, PasswordLongerThanTheDigestColumnIsTaken)
{
    InstallDataWindows();
    const int ilyana = UserId("ilyana");
    auto card = std::make_unique<TWinCardUsr>(nullptr, &Anchor, O("USR"), nullptr);
    card->Init();
    card->SetRecId(ilyana);
    auto* pas = qobject_cast<QLineEdit*>(W(*card, "USR_PAS")->WinControl.data());
    // The 45-character text repeated four times is longer than the USR_PAS column, which holds a
    // digest, yet the edit keeps it all and the saved digest checks against it.
    const QString longPassword = QStringLiteral("очень-длинный-пароль-из-сорока-пяти-знаков-1").repeated(4);
    ASSERT_GT(longPassword.size(), O("USR")->GetFldByField("USR_PAS")->Size());
    pas->clear();
    Type(pas, longPassword);
    EXPECT_EQ(pas->text(), longPassword);
    card->Save();
    EXPECT_TRUE(CheckPassword(longPassword, SelectValue(*Db, QStringLiteral("select USR_PAS from USR where USR_ID = %1")
                                                                 .arg(ilyana)).AsString()));
    EXPECT_TRUE(Db->Login(Variant(QStringLiteral("ilyana")), Variant(longPassword)));
}

// A DEAL data window on a plain widget with a layout. F3 opens the filter card whose handler was
// armed before it; a note fragment there limits the grid to the deals whose note contains it.
TEST_F(CardTest, FilterCardRestrictsTheGrid)
{
    QWidget w;
    w.resize(800, 400);
    new QVBoxLayout(&w);
    TWinData data(nullptr, &w);
    data.InitByUser(O("DEAL"), nullptr, Db->CurrentUserId, true);
    data.Open();
    w.show();
    TWinTbl& t = *data.WinTbl;
    const QString part = QStringLiteral("Срочн");
    OnModal(O("DEAL")->Capt(), [&](QWidget* AW) {
        Type(ByLabel<QLineEdit>(AW, QStringLiteral("Примечание")), part);
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    QTest::keyClick(t.vt, Qt::Key_F3);
    // GotoEnd loads every row, so the primary keys collected through PKSQLFldIndex are the whole
    // filtered set, compared with the same condition run in SQL.
    t.GotoEnd();
    std::set<int> keys;
    for (const TRow& r : t.Rows)
        keys.insert(r[static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());
    EXPECT_EQ(keys, Keys(QStringLiteral("select DEAL_ID from DEAL where DEAL_NOTE containing '%1'").arg(part)));
    EXPECT_FALSE(keys.empty());

    // "Очистить" empties the card: every row again
    OnModal(O("DEAL")->Capt(), [&](QWidget* AW) {
        ButtonOf(AW, QStringLiteral("Очистить"))->click();
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    t.FilterClick();
    t.GotoEnd();
    EXPECT_EQ(t.Count(), SelectValue(*Db, "select count(*) from DEAL").AsInteger());
}

} // namespace
