/*
 * Drives the program's access rights window through its widgets on a fresh copy of the demo
 * database, and checks both what the rights editor shows and what it writes. SetUp registers the
 * window factories, replacing the access window's factory with TCountingAcc so that deactivation
 * saves can be counted, then builds and shows the main form. Each test logs in and opens the
 * access window. It picks a user in the group and user tree and an object in the object list, then
 * changes marks by key presses and level menus. A save is set off by switching to the deals
 * window, switching object or closing, and the stored UOA, UGA and UUA rows are checked by SQL.
 */
#include "catalog/uoa.h"
#include "tree/tree.h"
#include "ui/access/mdiacc.h"
#include "ui/card/wincard.h"
#include "ui/data/mdidata.h"
#include "ui/shell/mainform.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

#include <stdexcept>

namespace {

// Counts the deactivation saves, so that a test can tell them from the save on closing.
class TCountingAcc : public TMDIAcc {
public:
    using TMDIAcc::TMDIAcc;
    // The count goes up before the base call, so a deactivation is counted even when the base call
    // raises.
    void Deactivate() override
    {
        ++Deactivations;
        TMDIAcc::Deactivate();
    }
    // Shared by every instance and kept across tests, so SetUp resets it; a window rebuilt within
    // one test adds to the same count.
    static inline int Deactivations = 0;
};

// The program on a copy of the demo database, velkor in the access rights window.
class AccessWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallDataWindows();
        InstallCardFactory();
        InstallAccessWindows();
        // Registered after InstallAccessWindows, so this factory replaces whatever that call set
        // for mtAcc. The object argument is ignored.
        MDIFactories()[mtAcc] = [](QMdiArea* AOwner, TObj*) -> std::unique_ptr<TMDI> {
            return std::make_unique<TCountingAcc>(AOwner);
        };
        TCountingAcc::Deactivations = 0;
        DevMode = false;
        // Each test gets its own new copy of the demo database. The variable is set before the
        // main form is built.
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
        Main = std::make_unique<TMainForm>();
        Main->show();
    }
    void TearDown() override
    {
        // Main form destroyed before the variable is unset, the reverse of SetUp's order.
        ++ModalGeneration;
        Main.reset();
        qunsetenv("QUORVIX_DATABASE");
    }
    void LogInAs(const QString& ALogin, const QString& APassword)
    {
        // The handler is registered before the login dialog can appear, because that dialog is
        // modal.
        OnModal(QStringLiteral("Вход в систему"), [=](QWidget* AW) {
            QLineEdit* login = ByLabel<QLineEdit>(AW, QStringLiteral("Логин"));
            QLineEdit* pas = ByLabel<QLineEdit>(AW, QStringLiteral("Пароль"));
            // Selecting all first makes the typed text replace any prefilled value.
            login->selectAll();
            Type(login, ALogin);
            pas->selectAll();
            Type(pas, APassword);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
        // While the startup timer runs, the timer itself opens the login dialog, so the helper
        // only waits for it to stop. Otherwise the login menu item opens the dialog. Either way
        // the form must report Inited within 5 seconds.
        if (Main->tmr->isActive()) {
            ASSERT_TRUE(WaitFor([&] { return !Main->tmr->isActive(); }, 5000));
        } else {
            Main->miLogin->trigger();
        }
        ASSERT_TRUE(WaitFor([&] { return Main->Inited(); }, 5000));
    }
    void LogInVelkor() { LogInAs(QStringLiteral("velkor"), TestAdminPassword); }
    // First mtAcc window in the MDI list, or null when none is open. The static_cast relies on the
    // factory set in SetUp building a TCountingAcc. Ed() dereferences the result, so OpenAcc must
    // come first.
    TCountingAcc* Acc() const
    {
        for (TMDI* m : *Main->MDIList)
            if (m->MDIType == mtAcc)
                return static_cast<TCountingAcc*>(m);
        return nullptr;
    }
    TWinUsrObjAcc& Ed() const { return *Acc()->WinUsrObjAcc; }
    void OpenAcc()
    {
        Main->miAcc->trigger();
        ASSERT_TRUE(Acc());
    }
    // Triggers every data menu action captioned with the deals caption. If none matches, nothing
    // opens and Deals() throws later.
    void OpenDeals()
    {
        for (QAction* a : Main->miData->actions())
            if (a->text() == QStringLiteral("Сделки"))
                a->trigger();
    }
    // Finds the first child window whose object's table is DEAL and reaches its grid; throws
    // std::runtime_error when no such window is open.
    TWinTbl& Deals() const
    {
        for (TMDI* m : *Main->MDIList)
            if (m->Obj && m->Obj->Table() == QLatin1String("DEAL"))
                return *dynamic_cast<TMDIData*>(m)->WinData->WinTbl;
        throw std::runtime_error("no deal window");
    }
    // Another child window comes to the front: the access window is deactivated.
    void SwitchAway()
    {
        OpenDeals();
        // The deals window must be the active subwindow, or the access window was not deactivated
        // and no deactivation save ran.
        ASSERT_NE(Main->MdiArea->activeSubWindow(), Acc()->Form.data());
    }
    // Brings the already open access window back to the front; tests call it before choosing again
    // after SwitchAway.
    void BackToAcc() { Main->MDIList->Show(mtAcc, nullptr); }

    TObj* O(const char* ATable) const { return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }
    Variant Value(const QString& ASelect) const { return SelectValue(*DB, ASelect); }
    int Count(const QString& ASelect) const { return Value(ASelect).AsInteger(); }
    int UserId(const char* ALogin) const
    {
        return Value(QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin))).AsInteger();
    }
    // The root of the nested-set group tree has left bound 1.
    int RootGrp() const { return Value("select USRGRP_ID from USRGRP where USRGRP_LFT = 1").AsInteger(); }
    // Used for test data and DDL; each statement runs in its own transaction through
    // DB->InTransaction.
    void Exec(const QString& ASQL) const
    {
        DB->InTransaction([&] {
            auto q = DB->CreateIBSQLC();
            q->SetSQL(ASQL);
            TCursorGuard guard(q.get());
            q->ExecQuery();
        });
    }
    // First column of every row; order and duplicates are dropped, so grids can be compared as
    // sets.
    std::set<int> Keys(const QString& ASelect) const
    {
        std::set<int> r;
        auto q = DB->CreateIBSQLS();
        q->SetSQL(ASelect);
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.insert(q->Fields(0).AsInteger());
        return r;
    }

    // The tree's node of a group or user, by id.
    TGrpUsrNode* FindGrpUsr(TGrpUsrNodeType AType, int AId) const
    {
        // Preorder depth-first search. The std::function lets the lambda call itself. Both type
        // and id must match, because a group and a user may share an id.
        std::function<TGrpUsrNode*(TGrpUsrNode*)> find = [&](TGrpUsrNode* ANode) -> TGrpUsrNode* {
            if (ANode->NodeType == AType && ANode->Id == Variant(AId))
                return ANode;
            for (TGrpUsrNode* c : *ANode)
                if (TGrpUsrNode* f = find(c))
                    return f;
            return nullptr;
        };
        return find(Acc()->WinTreeGrpUsr->RootGrpUsrItem.get());
    }
    void Focus(TGrpUsrNode* ANode)
    {
        // Moving the current index in the group and user tree is what sets the editor's user;
        // Choose asserts that it did.
        Acc()->WinTreeGrpUsr->vt->setCurrentIndex(Acc()->WinTreeGrpUsr->IndexOf(ANode));
    }
    // Focuses the user, then the object, and asserts that the editor now holds both. A failed
    // assertion leaves only this helper, not the test.
    void Choose(int AUsrId, TObj* AObj)
    {
        Focus(FindGrpUsr(guntUsr, AUsrId));
        Acc()->WinObjAcc->vt->setCurrentIndex(Acc()->WinObjAcc->IndexOf(AObj));
        ASSERT_EQ(Ed().UsrId(), Variant(AUsrId));
        ASSERT_EQ(Ed().Obj(), AObj);
    }
    // An invalid QVariant means the node carries no mark at all.
    QVariant Mark(TNodeClass* ANode) const { return Ed().IndexOf(ANode).data(Qt::CheckStateRole); }
    QString Text(TNodeClass* ANode) const { return Ed().IndexOf(ANode).data().toString(); }
    // A click on a mark, as the keyboard gives it: space on the focused node.
    void Click(TNodeClass* ANode)
    {
        Ed().vt->setCurrentIndex(Ed().IndexOf(ANode));
        QTest::keyClick(Ed().vt, Qt::Key_Space);
    }
    // A group's or user's level, chosen from the menu that the click opens.
    void ChooseLevel(TGrpUsrNodeType AType, int AId, TAcc ALevel)
    {
        TNodeClass* n = Ed().NodeOfGrpUsr(FindGrpUsr(AType, AId));
        ASSERT_TRUE(n);
        Click(n);
        QMenu* menu = AType == guntGrp ? Ed().pmGrp.data() : Ed().pmUsr.data();
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(Ed().CheckedButtonNode, n);
        int ticked = 0;
        for (QAction* a : menu->actions())
            if (a->isChecked()) {
                ++ticked;
                EXPECT_EQ(Variant(a->data().toInt()), DB->AccToCode(n->Acc)) << "the level in force is ticked";
            }
        EXPECT_EQ(ticked, 1);
        for (QAction* a : menu->actions())
            if (a->text() == DB->AccToName(ALevel)) {
                a->trigger();
                menu->hide();
                return;
            }
        FAIL() << "no menu item for the level";
    }
    int UOAId(int AUsrId, TObj* AObj) const
    {
        return Value(QStringLiteral("select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2").arg(AUsrId).arg(AObj->Id()))
            .AsInteger();
    }

    // A group's level fails to be written while the session says so.
    void ArmGroupLevelFailure() const
    {
        Exec(QStringLiteral("create exception E_ACC_TEST 'Сбой записи уровня группы'"));
        Exec(QStringLiteral("create trigger UGA_ACC_TEST for UGA active before insert or update position 0 as begin "
                            "if (rdb$get_context('USER_SESSION', 'ACC_TEST_FAIL') = '1') then exception E_ACC_TEST; end"));
    }
    void SetGroupLevelFailure(bool AOn) const
    {
        // rdb$set_context is a function, so it is called through a select; its result is
        // discarded. The value is '1' to fail and '0' to write normally.
        Value(QStringLiteral("select rdb$set_context('USER_SESSION', 'ACC_TEST_FAIL', '%1') from rdb$database").arg(AOn ? 1 : 0));
    }

    // Path of this test's database copy.
    QString Path;
    std::unique_ptr<TMainForm> Main;
};

TEST_F(AccessWindowTest, TreeShowsSubgroupsBeforeUsersHidesOrphansAndGroupFocusHidesMarks)
{
    LogInVelkor();
    // a subgroup of the managers, added after ilyana, and a user without a group
    TTree tree;
    // The new subgroup goes under the first child of the root, the managers, and is added after
    // ilyana already belongs there. The tree must still list it before her.
    tree.Load(O("USRGRP"));
    TTreeItem* managers = tree.RootTreeItem->TreeItemList.First();
    auto store = tree.CreateTreeItem();
    store->SetCapt(QStringLiteral("Склад"));
    const int storeId = tree.Add(managers, std::move(store))->Id();
    // A user with no USRGRP_ID.
    Exec("insert into USR (USR_ID, USR_LOGIN, USR_NAME) values (gen_id(USR_ID, 1), 'nogroup', 'Без группы')");
    // Opened only after the data changes, so the window reads them when it builds its tree.
    OpenAcc();

    TGrpUsrNode* root = Acc()->WinTreeGrpUsr->RootGrpUsrItem.get();
    auto capts = [](TGrpUsrNode* AGrp) {
        QStringList r;
        for (TGrpUsrNode* c : *AGrp)
            r << c->Capt;
        return r;
    };
    const QString rootName = Value("select USRGRP_NAME from USRGRP where USRGRP_LFT = 1").AsString();
    // Group captions are wrapped in parentheses; user captions are the plain name.
    EXPECT_EQ(root->Capt, QStringLiteral("(%1)").arg(rootName));
    EXPECT_EQ(capts(root), QStringList({QStringLiteral("(Менеджеры)"),
                                        Value("select USR_NAME from USR where USR_LOGIN = 'velkor'").AsString()}));
    TGrpUsrNode* mgr = (*root)[0];
    EXPECT_EQ(capts(mgr), QStringList({QStringLiteral("(Склад)"), QStringLiteral("Ильяна Воронцова")}));
    EXPECT_EQ((*mgr)[0]->Id, Variant(storeId));
    EXPECT_EQ((*mgr)[1]->NodeType, guntUsr);
    EXPECT_FALSE(FindGrpUsr(guntUsr, UserId("nogroup"))) << "a user without a group is not shown";
    EXPECT_TRUE(Acc()->WinTreeGrpUsr->vt->isExpanded(Acc()->WinTreeGrpUsr->IndexOf(root)));

    // the editor mirrors the same tree under the detailed level
    TNodeClass* mirrorRoot = Ed().OwnDetailNode->Children.front().get();
    EXPECT_EQ(mirrorRoot->GrpUsrNode, root);
    ASSERT_EQ(mirrorRoot->Children.size(), 2u);
    EXPECT_EQ(mirrorRoot->Children[0]->GrpUsrNode, mgr);
    EXPECT_EQ(mirrorRoot->Children[0]->Children[1]->GrpUsrNode, (*mgr)[1]);

    // a user and an object: marks; a group: none anywhere
    Choose(UserId("ilyana"), O("DEAL"));
    EXPECT_EQ(Mark(Ed().AddNode), QVariant(Qt::Checked));
    // Focusing a group clears the editor's user. The recursive walk then checks that no row in the
    // whole editor has a check state or is user-checkable.
    Focus(mgr);
    EXPECT_TRUE(Ed().UsrId().IsNull());
    std::function<void(const QModelIndex&)> noMarks = [&](const QModelIndex& AParent) {
        for (int r = 0; r < Ed().vt->model()->rowCount(AParent); ++r) {
            const QModelIndex i = Ed().vt->model()->index(r, 0, AParent);
            EXPECT_FALSE(i.data(Qt::CheckStateRole).isValid()) << i.data().toString().toStdString();
            EXPECT_FALSE(i.flags() & Qt::ItemIsUserCheckable);
            noMarks(i);
        }
    };
    noMarks({});
}

TEST_F(AccessWindowTest, EditorShowsIlyanasDealsAndHerNewMarksRuleHerGrid)
{
    LogInVelkor();
    const int ilyana = UserId("ilyana");
    const int velkor = UserId("velkor");
    OpenAcc();
    Choose(ilyana, O("DEAL"));
    TWinUsrObjAcc& ed = Ed();

    // what the demo database holds: add, no unowned rows, owned rows by owner
    EXPECT_EQ(Mark(ed.AddNode), QVariant(Qt::Checked));
    EXPECT_EQ(Mark(ed.NoOwnNoAccNode), QVariant(Qt::Checked));
    for (TNodeClass* n : {ed.NoOwnReadTableNode, ed.NoOwnReadCardNode, ed.NoOwnEditNode, ed.NoOwnFullNode,
                          ed.OwnNoAccNode, ed.OwnEditNode, ed.OwnFullNode})
        EXPECT_EQ(Mark(n), QVariant(Qt::Unchecked)) << Text(n).toStdString();
    EXPECT_EQ(Mark(ed.OwnDetailNode), QVariant(Qt::Checked));
    // The tree right carries a mark and is enabled only when DEAL has a tree.
    EXPECT_EQ(Mark(ed.TreeNode).isValid(), O("DEAL")->HasTree());
    EXPECT_EQ(bool(ed.IndexOf(ed.TreeNode).flags() & Qt::ItemIsEnabled), O("DEAL")->HasTree())
        << "a right the object has no use for is greyed";
    if (O("DEAL")->HasTree()) {
        EXPECT_EQ(Mark(ed.TreeNode), QVariant(Qt::Unchecked));
    }
    TNodeClass* rootGrp = ed.NodeOfGrpUsr(FindGrpUsr(guntGrp, RootGrp()));
    TNodeClass* her = ed.NodeOfGrpUsr(FindGrpUsr(guntUsr, ilyana));
    TNodeClass* him = ed.NodeOfGrpUsr(FindGrpUsr(guntUsr, velkor));
    const QString rootCapt = FindGrpUsr(guntGrp, RootGrp())->Capt;
    // A group's or user's text is caption, colon and level name. velkor is "as group", so his text
    // is his caption alone.
    EXPECT_EQ(Text(rootGrp), rootCapt + QStringLiteral(": ") + DB->AccToName(aReadCard));
    EXPECT_EQ(Text(her), QStringLiteral("Ильяна Воронцова: ") + DB->AccToName(aFull));
    EXPECT_EQ(Text(him), FindGrpUsr(guntUsr, velkor)->Capt) << "as group: the name alone";
    // The add right is captioned with the UOA_ADD field's caption.
    EXPECT_EQ(Text(ed.AddNode), O("UOA")->GetFldByField(QStringLiteral("UOA_ADD"))->Capt());
    EXPECT_EQ(Text(ed.OwnEditNode), DB->AccToName(aEdit));

    // the root group's users' deals may now be deleted, her own only read; no adding
    ChooseLevel(guntGrp, RootGrp(), aFull);
    ChooseLevel(guntUsr, ilyana, aReadCard);
    Click(ed.AddNode);
    EXPECT_EQ(Mark(ed.AddNode), QVariant(Qt::Unchecked));
    EXPECT_EQ(Text(rootGrp), rootCapt + QStringLiteral(": ") + DB->AccToName(aFull));
    EXPECT_TRUE(ed.Modified());
    const int uoa = UOAId(ilyana, O("DEAL"));
    // The database still holds the old value; marks are written only on a save.
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(1)) << "not yet saved";

    SwitchAway();
    // One deactivation writes all three changes and clears Modified.
    EXPECT_EQ(TCountingAcc::Deactivations, 1);
    EXPECT_FALSE(ed.Modified());
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(0));
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UGA where UOA_ID = %1 and USRGRP_ID = %2").arg(uoa).arg(RootGrp())),
              DB->AccToCode(aFull));
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UUA where UOA_ID = %1 and USR_ID = %2").arg(uoa).arg(ilyana)),
              DB->AccToCode(aReadCard));

    // she logs in: her grid, her read-only deal, his deal deleted, adding refused
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    OpenDeals();
    TWinTbl& deals = Deals();
    // Going to the end loads every row before their keys are collected.
    deals.GotoEnd();
    std::set<int> shown;
    for (const TRow& row : deals.Rows)
        shown.insert(row[static_cast<size_t>(deals.SelectSQL->PKSQLFldIndex)].AsInteger());
    // Her own deals plus those of the root group's users, the group given full access above.
    EXPECT_EQ(shown, Keys(QStringLiteral("select DEAL_ID from DEAL where USR_ID = %1 or USR_ID in "
                                         "(select USR_ID from USR where USRGRP_ID = %2)")
                              .arg(ilyana)
                              .arg(RootGrp())));
    const int hers = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(ilyana)).AsInteger();
    const int his = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(velkor)).AsInteger();
    // Both deals must exist, or the edit and delete checks below would test nothing.
    ASSERT_TRUE(hers && his);

    deals.SetFocusRecId(hers);
    bool readOnly = false;
    // The card is modal, so the handler is registered before EditClick; it reads whether the note
    // field is read-only, then closes the card.
    OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
        readOnly = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"))->isReadOnly();
        ACard->close();
    });
    deals.EditClick();
    EXPECT_TRUE(readOnly) << "her own deal: read only now";
    // Read card on her own rows refuses delete.
    EXPECT_EQ(RaisedMessage([&] { deals.DelClick(); }), QStringLiteral("У вас нет доступа удалить эту запись."));

    deals.SetFocusRecId(his);
    // Confirms the delete; his deal is deletable because his group has full access.
    OnModal(QStringLiteral("Подтверждение"), [](QWidget* AQ) {
        static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click();
    });
    deals.DelClick();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from DEAL where DEAL_ID = %1").arg(his)), 0) << "his deal deleted";
    // The add right was unticked and saved as 0.
    EXPECT_EQ(RaisedMessage([&] { deals.AddClick(); }), QStringLiteral("У вас нет доступа добавлять здесь записи."));
}

TEST_F(AccessWindowTest, SavesWriteOnlyWhatTheMarksMean)
{
    LogInVelkor();
    const int ilyana = UserId("ilyana");
    const int velkor = UserId("velkor");
    OpenAcc();

    // an object she has no record for: only the add right gives a row with both levels null
    TObj* spare = nullptr;
    // The first non-meta object that has no UOA row for ilyana.
    for (TObj* o : *DB->ObjList)
        if (!o->Meta() && !spare && Count(QStringLiteral("select count(*) from UOA where USR_ID = %1 and OBJ_ID = %2")
                                             .arg(ilyana)
                                             .arg(o->Id())) == 0)
            spare = o;
    ASSERT_TRUE(spare);
    Choose(ilyana, spare);
    EXPECT_EQ(Mark(Ed().AddNode), QVariant(Qt::Unchecked));
    EXPECT_EQ(Mark(Ed().NoOwnNoAccNode), QVariant(Qt::Checked));
    // The owned-rows nodes are marked only when the object has an owner field (GetAccFld).
    EXPECT_EQ(Mark(Ed().OwnNoAccNode).isValid(), spare->GetAccFld() != nullptr);
    Click(Ed().AddNode);
    SwitchAway();
    // Only the add right changed, so exactly one row is written: add 1, both levels null, tree 0.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from UOA where USR_ID = %1 and OBJ_ID = %2 and UOA_ADD = 1 and "
                                   "NOOWNACC_ID is null and OWNACC_ID is null and UOA_TREE = 0")
                        .arg(ilyana)
                        .arg(spare->Id())),
              1);
    EXPECT_FALSE(Ed().UOA->Id().IsNull()) << "the new record's key is kept";

    // a group set to no access and a user set to "as group" lose their rows
    BackToAcc();
    Choose(ilyana, O("DEAL"));
    const int uoa = UOAId(ilyana, O("DEAL"));
    ChooseLevel(guntGrp, RootGrp(), aNoAcc);
    ChooseLevel(guntUsr, ilyana, aAsGroup);
    ChooseLevel(guntUsr, velkor, aEdit);
    Click(Ed().OwnEditNode);
    // Own rows are radio buttons, so a second click leaves the choice in place and the detailed
    // level off.
    Click(Ed().OwnEditNode);   // a second click on the chosen radio button keeps it
    EXPECT_EQ(Mark(Ed().OwnEditNode), QVariant(Qt::Checked));
    EXPECT_EQ(Mark(Ed().OwnDetailNode), QVariant(Qt::Unchecked));
    // switching the object saves as well
    Acc()->WinObjAcc->vt->setCurrentIndex(Acc()->WinObjAcc->IndexOf(spare));
    // A group set to no access loses its UGA row, and a user set to "as group" loses its UUA row.
    // velkor's edit level gains one.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from UGA where UOA_ID = %1").arg(uoa)), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from UUA where UOA_ID = %1 and USR_ID = %2").arg(uoa).arg(ilyana)), 0);
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UUA where UOA_ID = %1 and USR_ID = %2").arg(uoa).arg(velkor)),
              DB->AccToCode(aEdit));
    EXPECT_EQ(Value(QStringLiteral("select OWNACC_ID from UOA where UOA_ID = %1").arg(uoa)), DB->AccToCode(aEdit));

    // shown again as stored; a look without a change writes nothing
    Choose(ilyana, O("DEAL"));
    EXPECT_EQ(Mark(Ed().OwnEditNode), QVariant(Qt::Checked));
    EXPECT_EQ(Text(Ed().NodeOfGrpUsr(FindGrpUsr(guntUsr, velkor))),
              FindGrpUsr(guntUsr, velkor)->Capt + QStringLiteral(": ") + DB->AccToName(aEdit));
    // Row count plus the sum of record versions across UOA, UGA and UUA. An update raises a
    // version, and an insert or delete changes the count.
    const QString versions = QStringLiteral(
        "select count(*) || ' ' || sum(V) from (select RDB$RECORD_VERSION as V from UOA union all "
        "select RDB$RECORD_VERSION from UGA union all select RDB$RECORD_VERSION from UUA)");
    const Variant before = Value(versions);
    const int rows = Count("select count(*) from UOA") + Count("select count(*) from UUA");
    // Focusing a user, choosing another object and switching away are each chances to save. With
    // nothing changed, none may write.
    Focus(FindGrpUsr(guntUsr, velkor));
    Choose(ilyana, O("CLIENT"));
    SwitchAway();
    EXPECT_EQ(Value(versions), before);
    EXPECT_EQ(Count("select count(*) from UOA") + Count("select count(*) from UUA"), rows);
}

TEST_F(AccessWindowTest, FailedSaveRollsBackAndTriesAgain)
{
    LogInVelkor();
    ArmGroupLevelFailure();
    const int ilyana = UserId("ilyana");
    OpenAcc();
    Choose(ilyana, O("DEAL"));
    const int uoa = UOAId(ilyana, O("DEAL"));
    // The existing UGA row of ilyana's DEAL record, whose level is changed below.
    const int uga = Value(QStringLiteral("select UGA_ID from UGA where UOA_ID = %1").arg(uoa)).AsInteger();
    // Two pending changes, one to UOA and one to UGA. The armed trigger fails only the UGA write.
    Click(Ed().AddNode);
    ChooseLevel(guntGrp, RootGrp(), aEdit);
    SetGroupLevelFailure(true);
    QString error;
    // The error dialog is modal, so its handler is set first; it captures the message and closes
    // the dialog.
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        error = static_cast<QMessageBox*>(AE)->text();
        AE->close();
    });
    SwitchAway();
    EXPECT_TRUE(error.contains(QStringLiteral("Сбой записи уровня группы"))) << error.toStdString();
    // The UOA change is undone along with the failed UGA write, and the group keeps its demo
    // level, read card.
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(1)) << "rolled back";
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UGA where UGA_ID = %1").arg(uga)), DB->AccToCode(aReadCard));
    // The editor stays modified with the chosen marks, so a later save can try again.
    EXPECT_TRUE(Ed().Modified());
    EXPECT_EQ(Mark(Ed().AddNode), QVariant(Qt::Unchecked)) << "the marks stay as chosen";

    // the next deactivation writes both changes
    SetGroupLevelFailure(false);
    BackToAcc();
    SwitchAway();
    EXPECT_FALSE(Ed().Modified());
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(0));
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UGA where UGA_ID = %1").arg(uga)), DB->AccToCode(aEdit));
}

TEST_F(AccessWindowTest, FailedSaveOfANewRecordKeepsNoKeyOfIt)
{
    LogInVelkor();
    ArmGroupLevelFailure();
    const int ilyana = UserId("ilyana");
    const int uoa = UOAId(ilyana, O("DEAL"));
    // Child rows are deleted before their UOA row, so ilyana has no record at all for DEAL.
    Exec(QStringLiteral("delete from UGA where UOA_ID = %1").arg(uoa));
    Exec(QStringLiteral("delete from UUA where UOA_ID = %1").arg(uoa));
    Exec(QStringLiteral("delete from UOA where UOA_ID = %1").arg(uoa));
    const QString stored = QStringLiteral("select count(*) from UOA where USR_ID = %1 and OBJ_ID = %2").arg(ilyana).arg(O("DEAL")->Id());
    OpenAcc();
    Choose(ilyana, O("DEAL"));
    // A record not yet stored has a null key in the editor.
    ASSERT_TRUE(Ed().UOA->Id().IsNull());
    Click(Ed().AddNode);
    Click(Ed().OwnDetailNode);
    ChooseLevel(guntGrp, RootGrp(), aEdit);
    SetGroupLevelFailure(true);
    bool failed = false;
    OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
        failed = true;
        AE->close();
    });
    SwitchAway();
    EXPECT_TRUE(failed);
    // The failed save leaves no UOA row.
    EXPECT_EQ(Count(stored), 0);
    // Neither the UOA key nor the group node's RecId keeps a value from the rolled-back insert, so
    // the retry inserts afresh.
    EXPECT_TRUE(Ed().UOA->Id().IsNull()) << "the key of the rolled-back row is not kept";
    EXPECT_TRUE(Ed().NodeOfGrpUsr(FindGrpUsr(guntGrp, RootGrp()))->RecId.IsNull());

    SetGroupLevelFailure(false);
    BackToAcc();
    SwitchAway();
    EXPECT_FALSE(Ed().Modified());
    // Exactly one row after the retry, holding the add right and the detailed own level. The
    // editor's key matches it.
    ASSERT_EQ(Count(stored), 1);
    const Variant id = Ed().UOA->Id();
    EXPECT_EQ(id, Value(QStringLiteral("select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2 and UOA_ADD = 1")
                            .arg(ilyana)
                            .arg(O("DEAL")->Id())));
    EXPECT_EQ(Value(QStringLiteral("select OWNACC_ID from UOA where UOA_ID = %1").arg(id.AsInteger())), DB->AccToCode(aDetail));
    EXPECT_EQ(Value(QStringLiteral("select ACC_ID from UGA where UOA_ID = %1 and USRGRP_ID = %2").arg(id.AsInteger()).arg(RootGrp())),
              DB->AccToCode(aEdit));
}

TEST_F(AccessWindowTest, DetailRowOfAGroupOrUserNotInTheTreeIsNamed)
{
    LogInVelkor();
    const int ilyana = UserId("ilyana");
    const int uoa = UOAId(ilyana, O("DEAL"));
    OpenAcc();
    // a group and a user that came after the window read its tree
    TTree tree;
    tree.Load(O("USRGRP"));
    auto late = tree.CreateTreeItem();
    late->SetCapt(QStringLiteral("Поздняя"));
    const int grp = tree.Add(tree.RootTreeItem.get(), std::move(late))->Id();
    Exec(QStringLiteral("insert into UGA (UGA_ID, UOA_ID, USRGRP_ID, ACC_ID) values (gen_id(UGA_ID, 1), %1, %2, %3)")
             .arg(uoa)
             .arg(grp)
             .arg(DB->AccToCode(aEdit).AsInteger()));
    const int uga = Value(QStringLiteral("select UGA_ID from UGA where USRGRP_ID = %1").arg(grp)).AsInteger();
    // Setting the object and then the user reloads the record. The load raises a message naming
    // both the UGA row's id and the missing group's id.
    EXPECT_EQ(RaisedMessage([&] { Ed().SetObj(O("DEAL")); Ed().SetUsrId(Variant(ilyana)); }),
              QStringLiteral("TWinUsrObjAcc.Load: Уровень доступа для группы (запись UGA с кодом \"%1\") указывает на "
                             "группу с кодом \"%2\", которой нет в дереве пользователей и групп.")
                  .arg(uga)
                  .arg(grp));
    // Removed so that the next load gets past the group and reaches the user case.
    Exec(QStringLiteral("delete from UGA where UGA_ID = %1").arg(uga));

    // A user in the root group, likewise added after the tree was read.
    Exec(QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID) values (gen_id(USR_ID, 1), 'late', "
                        "'Поздний', %1)")
             .arg(RootGrp()));
    const int usr = UserId("late");
    Exec(QStringLiteral("insert into UUA (UUA_ID, UOA_ID, USR_ID, ACC_ID) values (gen_id(UUA_ID, 1), %1, %2, %3)")
             .arg(uoa)
             .arg(usr)
             .arg(DB->AccToCode(aEdit).AsInteger()));
    const int uua = Value(QStringLiteral("select UUA_ID from UUA where USR_ID = %1").arg(usr)).AsInteger();
    // The user is cleared first, so setting ilyana again forces a reload of the same record.
    EXPECT_EQ(RaisedMessage([&] { Ed().SetUsrId(Variant::Null()); Ed().SetUsrId(Variant(ilyana)); }),
              QStringLiteral("TWinUsrObjAcc.Load: Уровень доступа для пользователя (запись UUA с кодом \"%1\") "
                             "указывает на пользователя с кодом \"%2\", которого нет в дереве пользователей и групп.")
                  .arg(uua)
                  .arg(usr));
}

TEST_F(AccessWindowTest, ClosingSavesOnceWithoutTheDeactivationSave)
{
    LogInVelkor();
    const int ilyana = UserId("ilyana");
    OpenAcc();
    Choose(ilyana, O("DEAL"));
    const int uoa = UOAId(ilyana, O("DEAL"));
    Click(Ed().AddNode);
    // A QPointer becomes null once the window object is deleted; the wait below relies on that.
    QPointer<TMDIAcc> closed = Acc();
    closed->Form->close();
    ASSERT_TRUE(WaitFor([&] { return !closed; }, 5000));
    // Closing saves without going through Deactivate.
    EXPECT_EQ(TCountingAcc::Deactivations, 0);
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(0))
        << "the window's end saves what was pending";

    // a new window is built again, and switching from it saves
    OpenAcc();
    Choose(ilyana, O("DEAL"));
    EXPECT_EQ(Mark(Ed().AddNode), QVariant(Qt::Unchecked));
    // Re-ticking add and one deactivation save bring UOA_ADD back to 1.
    Click(Ed().AddNode);
    SwitchAway();
    EXPECT_EQ(TCountingAcc::Deactivations, 1);
    EXPECT_EQ(Value(QStringLiteral("select UOA_ADD from UOA where UOA_ID = %1").arg(uoa)), Variant(1));
}

} // namespace
