#include "core/dberror.h"
#include "core/sessions.h"
#include "ui/card/wincard.h"
#include "ui/data/windata.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A card window and a grid on this workstation (velkor), while another
// workstation on the same database changes or holds the rows they show.
class ConcurrentWindowTest : public UiDemoTest {
protected:
    void SetUp() override
    {
        UiDemoTest::SetUp();
        InstallCardFactory();
        LoginVelkor();
        Other = OtherWorkstation(*Db);
        // Ilyana works there, her session recorded as the program's login does
        ASSERT_TRUE(Other->Login(Variant("ilyana"), Variant(TestDemoPassword)));
        StartSession(*Other);
        Anchor.resize(300, 200);
        Anchor.show();
    }
    void TearDown() override
    {
        ++ModalGeneration;
        if (Other && Other->InTransaction())
            Other->RollbackTransaction();
        Other.reset();
        UiDemoTest::TearDown();
    }
    int NewClient(const QString& AName, const QString& ACity)
    {
        const int id = O("CLIENT")->GetNewId();
        ExecSQL(*Db, QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY) values (%1, '%2', '%3')")
                         .arg(id)
                         .arg(AName, ACity));
        return id;
    }
    // The other workstation changes the row in a unit of work it keeps open.
    void OtherHolds(const QString& AText)
    {
        Other->StartTransaction();
        auto q = Other->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }
    Variant Name(int AId)
    {
        return SelectValue(*Db, QStringLiteral("select CLIENT_NAME from CLIENT where CLIENT_ID = %1").arg(AId));
    }
    std::unique_ptr<TWinCard> ClientCard(int AId)
    {
        auto card = std::make_unique<TWinCard>(nullptr, &Anchor, O("CLIENT"), nullptr);
        card->Init();
        card->SetRecId(AId);
        return card;
    }
    static QLineEdit* NameEdit(QWidget* ACard) { return ByLabel<QLineEdit>(ACard, QStringLiteral("Наименование")); }

    std::unique_ptr<TDB> Other;
    QWidget Anchor;
};

// "ОК" on a card whose row another user changed since it was opened: nothing is
// overwritten and the card stays open; "Нет" keeps what was typed, "Да" reads
// the row again, and what is typed then is saved.
TEST_F(ConcurrentWindowTest, CardOfAChangedRowOffersToReadItAgain)
{
    const int id = NewClient(QStringLiteral("Прежнее"), QStringLiteral("Омск"));
    auto card = ClientCard(id);
    ExecSQL(*Other, QStringLiteral("update CLIENT set CLIENT_NAME = 'Чужое' where CLIENT_ID = %1").arg(id));
    QStringList asked;
    QString afterNo, afterYes;
    bool openAfterNo = false, openAfterYes = false, modifiedAfterYes = true;
    OnModal(QStringLiteral("Клиент"), [&](QWidget* AW) {
        NameEdit(AW)->setText(QStringLiteral("Моё"));
        OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
            asked << static_cast<QMessageBox*>(AQ)->text();
            SaveShot(AQ, "changed-row-question.png");
            static_cast<QMessageBox*>(AQ)->button(QMessageBox::No)->click();
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        openAfterNo = AW->isVisible();
        afterNo = NameEdit(AW)->text();
        SaveShot(AW, "changed-row-card.png");

        OnModal(QStringLiteral("Подтверждение"), [&](QWidget* AQ) {
            asked << static_cast<QMessageBox*>(AQ)->text();
            static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        openAfterYes = AW->isVisible();
        afterYes = NameEdit(AW)->text();
        modifiedAfterYes = card->WinAtr->Modified();

        NameEdit(AW)->setText(QStringLiteral("Моё, поверх прочитанного"));
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    EXPECT_EQ(card->ShowModalCard(), int(QDialog::Accepted));
    const QString question = QStringLiteral("Запись изменена другим пользователем после того, как вы её открыли.\n"
                                            "Прочитать запись заново? Ваши изменения в карточке будут потеряны.");
    EXPECT_EQ(asked, QStringList({question, question}));
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(afterNo, QStringLiteral("Моё")) << "what was typed stays";
    EXPECT_TRUE(openAfterYes);
    EXPECT_EQ(afterYes, QStringLiteral("Чужое")) << "the row as stored now";
    EXPECT_FALSE(modifiedAfterYes);
    EXPECT_EQ(Name(id), Variant(QStringLiteral("Моё, поверх прочитанного")));
}

// "ОК" on a card whose row another user deleted meanwhile: said once, in plain
// words; the card stays open with what was typed, and no row is made again.
TEST_F(ConcurrentWindowTest, CardOfADeletedRowSaysSo)
{
    const int id = NewClient(QStringLiteral("Дельта"), QStringLiteral("Омск"));
    auto card = ClientCard(id);
    ExecSQL(*Other, QStringLiteral("delete from CLIENT where CLIENT_ID = %1").arg(id));
    QString error, kept;
    bool open = false;
    OnModal(QStringLiteral("Клиент"), [&](QWidget* AW) {
        NameEdit(AW)->setText(QStringLiteral("Эпсилон"));
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        open = AW->isVisible();
        kept = NameEdit(AW)->text();
        OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) {
            static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
        });
        ButtonOf(AW, QStringLiteral("Отмена"))->click();
    });
    EXPECT_EQ(card->ShowModalCard(), int(QDialog::Rejected));
    EXPECT_EQ(error, QStringLiteral("Запись удалена другим пользователем после того, как вы её открыли."));
    EXPECT_TRUE(open);
    EXPECT_EQ(kept, QStringLiteral("Эпсилон"));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from CLIENT where CLIENT_ID = %1").arg(id)), Variant(0));
}

// "ОК" on a card whose row another workstation is changing right now: the error
// names the record, the card keeps what was typed, and "ОК" again saves once the
// other unit of work has ended.
TEST_F(ConcurrentWindowTest, CardOfARowBeingChangedTellsAndTriesAgain)
{
    const int id = NewClient(QStringLiteral("Альфа"), QStringLiteral("Омск"));
    auto card = ClientCard(id);
    OtherHolds(QStringLiteral("update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = %1").arg(id));
    QString error, kept;
    bool open = false;
    Variant storedMeanwhile;
    OnModal(QStringLiteral("Клиент"), [&](QWidget* AW) {
        NameEdit(AW)->setText(QStringLiteral("Бета"));
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            SaveShot(AE, "locked-row-error.png");
            AE->close();
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
        open = AW->isVisible();
        kept = NameEdit(AW)->text();
        storedMeanwhile = Name(id);
        SaveShot(AW, "locked-row-card.png");
        Other->CommitTransaction();
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    EXPECT_EQ(card->ShowModalCard(), int(QDialog::Accepted));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Запись \"Альфа, Омск\" объекта \"Клиент\" сейчас изменяет другой "
                                                "пользователь: Ильяна Воронцова (ilyana). Повторите действие немного позже.")))
        << error.toStdString();
    EXPECT_TRUE(open);
    EXPECT_EQ(kept, QStringLiteral("Бета"));
    EXPECT_EQ(storedMeanwhile, Variant(QStringLiteral("Альфа")));
    EXPECT_EQ(Name(id), Variant(QStringLiteral("Бета")));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENT_CITY from CLIENT where CLIENT_ID = %1").arg(id)),
              Variant(QStringLiteral("Тверь")));
}

// Deleting from a grid a row another workstation is changing: refused with the
// record named, the row stays in the database and the grid; later it goes.
TEST_F(ConcurrentWindowTest, GridDeleteOfARowBeingChangedTellsAndTriesAgain)
{
    const int id = O("PROD")->GetNewId();
    ExecSQL(*Db, QStringLiteral("insert into PROD (PROD_ID, PROD_NAME) values (%1, 'Гамма')").arg(id));
    QWidget window;
    window.resize(700, 300);
    new QVBoxLayout(&window);
    TWinData data(nullptr, &window);
    data.InitByUser(O("PROD"), nullptr, Db->CurrentUserId, true);
    data.Open();
    window.show();
    QApplication::processEvents();
    TWinTbl& t = *data.WinTbl;
    t.GotoEnd();   // every row fetched: the new one among them
    t.SetFocusRecId(id);
    ASSERT_EQ(t.FocusedRecId(), Variant(id));
    const int rows = t.Count();
    OtherHolds(QStringLiteral("update PROD set PROD_UNIT = 'шт' where PROD_ID = %1").arg(id));
    auto del = [&] {
        WhenModal([](QWidget* AW) { static_cast<QMessageBox*>(AW)->button(QMessageBox::Yes)->click(); });
        return RaisedMessage([&] { t.DelClick(); });
    };
    const QString refused = del();
    EXPECT_EQ(refused, QStringLiteral("Запись \"Гамма\" объекта \"Продукт\" сейчас изменяет другой пользователь: "
                                      "Ильяна Воронцова (ilyana). Повторите действие немного позже."));
    const QString stored = QStringLiteral("select PROD_NAME from PROD where PROD_ID = %1").arg(id);
    EXPECT_EQ(SelectValue(*Db, stored), Variant(QStringLiteral("Гамма")));
    EXPECT_EQ(t.Count(), rows);
    EXPECT_EQ(t.FocusedRecId(), Variant(id));

    Other->RollbackTransaction();
    EXPECT_EQ(del(), QString());
    EXPECT_TRUE(SelectValue(*Db, stored).IsNull());
    EXPECT_EQ(t.Count(), rows - 1);
}

} // namespace
