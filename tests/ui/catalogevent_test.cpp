#include "mainwintest.h"

#include "core/admin.h"
#include "core/password.h"

#include <QMessageBox>

namespace {

// What another workstation's configurator does: renames the clients' object.
void RenameClients(TDB& AOther, const QString& ACapt2)
{
    AOther.InTransaction([&] {
        CheckMayAdminister(AOther);
        auto q = AOther.CreateIBSQLC();
        q->SetSQL(QStringLiteral("update OBJ set OBJ_CAPT2 = :CAPT2 where OBJ_TABLE = 'CLIENT'"));
        q->ParamByName(QStringLiteral("CAPT2")).SetAsString(ACapt2);
        q->ExecQuery();
    });
}

QStringList WindowTitles(QMdiArea* AArea)
{
    QStringList r;
    for (QMdiSubWindow* w : AArea->subWindowList(QMdiArea::CreationOrder))
        r << w->windowTitle();
    return r;
}

// A change of the catalogue made on another workstation reaches the main window
// through the engine's event. While a card with typed values is open nothing is
// reloaded under it, and its save is refused with nothing written; once it is
// closed the catalogue is loaded again and the data windows that were open come
// back, under the new name, the active one active again.
TEST_F(MainWindowTest, ACatalogueChangeElsewhereReloadsAtASafeMoment)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    DataItem(QStringLiteral("Клиенты (Спр.)"))->trigger();
    DataItem(QStringLiteral("Сделки"))->trigger();
    ASSERT_EQ(WindowTitles(Main->MdiArea), QStringList({"Клиенты", "Сделки"}));
    TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
    const int deal = Value("select min(DEAL_ID) from DEAL").AsInteger();
    deals.SetFocusRecId(deal);
    ASSERT_EQ(deals.FocusedRecId(), Variant(deal));
    const Variant noteBefore = Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(deal));
    std::unique_ptr<TDB> other = OtherWorkstation(*Main->Db);

    bool pendingWhileOpen = false, sameWindowsWhileOpen = false;
    QString statusWhileOpen, refusal;
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        note->selectAll();
        Type(note, QStringLiteral("Пока другие меняют настройки"));
        RenameClients(*other, QStringLiteral("Покупатели"));
        pendingWhileOpen = WaitFor([&] { return Main->CatalogReloadPending(); }, 5000);
        QTest::qWait(3 * TMainForm::CatalogPollMs);
        sameWindowsWhileOpen = DataItem(QStringLiteral("Клиенты (Спр.)")) != nullptr
                               && WindowTitles(Main->MdiArea) == QStringList({"Клиенты", "Сделки"});
        statusWhileOpen = Main->StatusText();
        // the save is refused: the card was built on the catalogue before the change
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            refusal = static_cast<QMessageBox*>(AE)->text();
            static_cast<QMessageBox*>(AE)->button(QMessageBox::Ok)->click();
            OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) {
                static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
            });
            ButtonOf(ACard, QStringLiteral("Отмена"))->click();
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    QTest::keyClick(deals.vt, Qt::Key_F2);

    EXPECT_TRUE(pendingWhileOpen);
    EXPECT_TRUE(sameWindowsWhileOpen);
    EXPECT_TRUE(statusWhileOpen.contains(QStringLiteral("Настройки системы изменены на другом рабочем месте"))) << statusWhileOpen.toStdString();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Настройки системы изменены на другом рабочем месте"))) << refusal.toStdString();
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(deal)), noteBefore);

    // the card is closed: the reload comes
    ASSERT_TRUE(WaitFor([&] { return Main->StatusText().contains(QStringLiteral("загружены новые настройки")); }, 5000))
        << Main->StatusText().toStdString();
    EXPECT_FALSE(Main->CatalogReloadPending());
    EXPECT_EQ(Main->Db->CatalogVersion(), Main->Db->ReadCatalogVersion());
    EXPECT_EQ(DataItem(QStringLiteral("Клиенты (Спр.)")), nullptr);
    EXPECT_NE(DataItem(QStringLiteral("Покупатели (Спр.)")), nullptr);
    EXPECT_EQ(WindowTitles(Main->MdiArea), QStringList({"Покупатели", "Сделки"}));
    ASSERT_NE(DataWindow("DEAL"), nullptr);
    EXPECT_EQ(Main->MdiArea->activeSubWindow(), DataWindow("DEAL")->Form.data());
    Main->grab().save(QStringLiteral("/tmp/catalog-reloaded.png"));

    // and the same change goes through now
    TWinTbl& dealsNow = *DataWindow("DEAL")->WinData->WinTbl;
    dealsNow.SetFocusRecId(deal);
    ASSERT_EQ(dealsNow.FocusedRecId(), Variant(deal));
    OnModal(O("DEAL")->Capt(), [](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        note->selectAll();
        Type(note, QStringLiteral("После обновления"));
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
    });
    QTest::keyClick(dealsNow.vt, Qt::Key_F2);
    EXPECT_EQ(Value(QStringLiteral("select DEAL_NOTE from DEAL where DEAL_ID = %1").arg(deal)),
              Variant(QStringLiteral("После обновления")));
}

// The workstation's own change reloads nothing; a user removed on another
// workstation is logged out and asked to log in again.
TEST_F(MainWindowTest, OwnChangesStayQuietAndARemovedUserLogsInAgain)
{
    Start();
    {
        // a user of her own, with nothing that refers to her
        TDB& db = *Main->Db;
        if (!db.Connected())
            db.Connect();
        db.InTransaction([&] {
            auto q = db.CreateIBSQLC();
            q->SetSQL(QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USR_ADMIN)"
                                     " values (gen_id(USR_ID, 1), 'temp', :PAS, 'Временный', 0)"));
            q->ParamByName(QStringLiteral("PAS")).SetAsString(PasswordDigest(QStringLiteral("Врем-3")));
            q->ExecQuery();
        });
    }
    LogInAs(QStringLiteral("temp"), QStringLiteral("Врем-3"));
    std::unique_ptr<TDB> other = OtherWorkstation(*Main->Db);
    const QString statusBefore = Main->StatusText();

    // a change in this program: its own event is no news
    const int delivered = Main->Db->CatalogEventCount();
    Main->Db->InTransaction([&] { Main->Db->CatalogChanged(); });
    ASSERT_TRUE(WaitFor([&] { return Main->Db->CatalogEventCount() > delivered; }, 5000));
    QTest::qWait(3 * TMainForm::CatalogPollMs);
    EXPECT_FALSE(Main->CatalogReloadPending());
    EXPECT_EQ(Main->StatusText(), statusBefore);

    QString told;
    OnModal(QApplication::applicationName(), [&](QWidget* AW) {
        told = static_cast<QMessageBox*>(AW)->text();
        static_cast<QMessageBox*>(AW)->button(QMessageBox::Ok)->click();
    });
    other->InTransaction([&] {
        CheckMayAdminister(*other);
        auto q = other->CreateIBSQLC();
        q->SetSQL(QStringLiteral("delete from USR where USR_LOGIN = 'temp'"));
        q->ExecQuery();
    });
    ASSERT_TRUE(WaitFor([&] { return !Main->Inited(); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !told.isEmpty(); }, 5000));
    EXPECT_TRUE(told.startsWith(QStringLiteral("Вашу учётную запись удалили на другом рабочем месте."))) << told.toStdString();
    EXPECT_EQ(Main->Db->CurrentUserId, 0);
    EXPECT_FALSE(Main->Db->Connected());
}

} // namespace
