/*
 * Exercises the configurator window of the MDI shell end to end under a GoogleTest fixture:
 * opening it from the menu, choosing which card a grid opens, and deleting objects, fields and
 * child links. Each deletion test first takes a snapshot of, or queries, the database schema, the
 * catalogue tables and the in-memory catalogue. It then presses a grid's delete button and checks
 * that columns, triggers, catalogue rows, layout trees, open data windows and the data menu all
 * changed together, or, when the deletion is refused or made to fail, did not change at all. Tests
 * that change the schema case by case point the database variable at a fresh demo copy before
 * Start, and reset Main afterwards so the next Start builds a new main form. Answers to dialogs
 * are queued with WhenModal or OnModal before the action that shows them, and ModalGeneration is
 * bumped after that action.
 */
#include "configtest.h"
#include "db/demo.h"
#include "support/catpicture.h"
#include "sysdesc/catalogue.h"
#include "sysdesc/schemadesc.h"
#include "ui/access/mdiacc.h"
#include "ui/card/usrcard.h"
#include "ui/config/cardfactory.h"
#include "ui/config/configcards.h"
#include "ui/config/depcard.h"
#include "ui/data/windata.h"
#include "ui/data/wintreegrp.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"
#include "ui/config/mdiconfig.h"
#include "ui/data/mdidata.h"
#include "ui/shell/mainform.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <set>

namespace {

using schema::TColumnDesc;
using schema::TTableDesc;

// A warehouse book grouped in a hierarchy of its own, made and described as the
// configurator makes them.
const QList<TTableDesc>& SkladTables()
{
    using namespace schema;
    // Built once on first call, as a function-local static, so CreateBusinessTables and
    // DescribeTables in Prepare receive the same list. SKLADGRP is a tree table with left and
    // right code columns; SKLAD is a reference flagged tfHasTree whose SKLADGRP_ID foreign key
    // points at it, so deleting SKLAD is checked to take SKLADGRP with it.
    static const QList<TTableDesc> Tables = {
        {"SKLADGRP", "Группа складов", "Группы складов", tfSys | tfMeta | tfTree, "%s", {"SKLADGRP_NAME"}, {
            {"SKLADGRP_ID", ftPK, 0, cfNotNull | cfSys | cfRoAdd | cfRoEdt, "Код", nullptr, nullptr, {}},
            {"SKLADGRP_LFT", ftInt, 0, cfNotNull | cfSys | cfMeta, "Левый код", nullptr, "Lft", {}},
            {"SKLADGRP_RGT", ftInt, 0, cfNotNull | cfSys | cfMeta, "Правый код", nullptr, "Rgt", {}},
            {"SKLADGRP_NAME", ftString, 50, cfSys, "Название", nullptr, "Name", {}},
        }},
        {"SKLAD", "Склад", "Склады", tfRef | tfHasTree, "%s", {"SKLAD_NAME"}, {
            {"SKLAD_ID", ftPK, 0, cfNotNull | cfSys | cfRoAdd | cfRoEdt, "Код", nullptr, nullptr, {}},
            {"SKLAD_NAME", ftString, 100, cfNotNull, "Наименование", nullptr, nullptr, {}},
            {"SKLADGRP_ID", ftFK, 0, cfSys | cfRoAdd | cfRoEdt, "Группа", "SKLADGRP", nullptr, {"SkladGrp"}},
        }},
    };
    // The reference stays valid for the life of the program because it names the static.
    return Tables;
}


TEST_F(ConfigTest, OpensFromTheMenuOnceAndTheFocusedObjectFillsItsGrids)
{
    Start();
    TMDIConfig* conf = OpenConfig();
    ASSERT_TRUE(conf);
    // Triggering the menu item while the configurator is open must bring back the same window;
    // counting MDI entries of type mtConfig checks that no second one was made.
    Main->miConf->trigger();
    int configs = 0;
    for (TMDI* m : *Main->MDIList)
        configs += m->MDIType == mtConfig;
    EXPECT_EQ(configs, 1) << "the menu shows the one configurator again";
    EXPECT_EQ(conf->Form->windowTitle(), QStringLiteral("Конфигуратор"));

    // captions from the catalogue
    EXPECT_EQ(conf->PCObj->tabText(0), O("OBJ")->Capt2());
    QStringList tabs;
    for (int i = 0; i < conf->PC->count(); ++i)
        tabs << conf->PC->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Поля"), QStringLiteral("Дочерние связи"),
                                 QStringLiteral("Родительские связи"), QStringLiteral("Карточки"),
                                 QStringLiteral("Таблицы"), QStringLiteral("Книги деталей")}));
    // GridKeys and Keys are compared as sets of keys, so the row order in the grid does not
    // matter, only that every OBJ row and nothing else is shown.
    EXPECT_EQ(GridKeys(*conf->WinTblObj), Keys(QStringLiteral("select OBJ_ID from OBJ")));

    // Focusing an object row is what fills the six dependent grids below; each is then checked
    // against the rows of its catalogue table for that OBJ_ID.
    FocusObj(conf, "DEALPROD");
    const int id = O("DEALPROD")->Id();
    EXPECT_EQ(GridKeys(*conf->WinTblFld), Keys(QStringLiteral("select FLD_ID from FLD where OBJ_ID = %1").arg(id)));
    EXPECT_EQ(GridKeys(*conf->WinTblDepChildObj), Keys(QStringLiteral("select DEP_ID from DEP where OBJ_ID = %1").arg(id)));
    // The parent-link grid lists DEP rows whose field belongs to the focused object, that is the
    // links where this object is the child; DEALPROD has two such reference fields.
    EXPECT_EQ(GridKeys(*conf->WinTblParent),
              Keys(QStringLiteral("select D.DEP_ID from DEP D join FLD F on F.FLD_ID = D.FLD_ID where F.OBJ_ID = %1").arg(id)));
    EXPECT_EQ(GridKeys(*conf->WinTblParent).size(), 2u) << "the deal and the product";
    EXPECT_EQ(GridKeys(*conf->WinTblCard), Keys(QStringLiteral("select CARD_ID from CARD where OBJ_ID = %1").arg(id)));
    EXPECT_EQ(GridKeys(*conf->WinTblTbl), Keys(QStringLiteral("select TBL_ID from TBL where OBJ_ID = %1").arg(id)));
    EXPECT_EQ(GridKeys(*conf->WinTblDetBook), Keys(QStringLiteral("select DETBOOK_ID from DETBOOK where OBJ_ID = %1").arg(id)));
    EXPECT_FALSE(GridKeys(*conf->WinTblCard).empty());

    // a field row names its catalogue field; a child link its catalogue link and its grid layouts
    const int shpd = FindFld(O("DEALPROD"), "DEALPROD_SHPD")->Id();
    // Moving the focus by key updates the grid's CurrentFld, which must be the very catalogue
    // object that FindFld returns, as the pointers are compared.
    conf->WinTblFld->SetFocusRecId(shpd);
    EXPECT_EQ(conf->WinTblFld->CurrentFld, FindFld(O("DEALPROD"), "DEALPROD_SHPD"));
    const std::set<int> links = GridKeys(*conf->WinTblDepChildObj);
    ASSERT_FALSE(links.empty()) << "payments and shipments of the product";
    // A std::set iterates in ascending order, so this focuses the link with the smallest key.
    conf->WinTblDepChildObj->SetFocusRecId(*links.begin());
    ASSERT_TRUE(conf->WinTblDepChildObj->CurrentObjLink);
    EXPECT_EQ(conf->WinTblDepChildObj->CurrentObjLink->Id(), *links.begin());
    EXPECT_EQ(conf->WinTblDepChildObj->CurrentObjLink->ParentObj(), O("DEALPROD"));
    // Focusing a child link opens the nested grid of that link's TBL layouts.
    EXPECT_TRUE(conf->WinTblChildTbl->IsOpen());
    EXPECT_EQ(GridKeys(*conf->WinTblChildTbl), Keys(QStringLiteral("select TBL_ID from TBL where DEP_ID = %1").arg(*links.begin())));

    // the parent-link tab never adds, edits or deletes
    conf->WinTblParent->SetFocusRecId(*GridKeys(*conf->WinTblParent).begin());
    for (TBtnType bt : {btAdd, btEdit, btDel})
        EXPECT_FALSE(ToolButton(*conf->WinTblParent, bt)->isEnabled()) << bt;
    EXPECT_TRUE(ToolButton(*conf->WinTblParent, btReopen)->isEnabled());

    // another object, then none
    FocusObj(conf, "CLIENT");
    EXPECT_EQ(GridKeys(*conf->WinTblFld),
              Keys(QStringLiteral("select FLD_ID from FLD where OBJ_ID = %1").arg(O("CLIENT")->Id())));
    // Closing the object grid leaves no current object, and each dependent grid is expected to be
    // closed with it.
    conf->WinTblObj->Close();
    EXPECT_EQ(conf->WinTblObj->CurrentObj, nullptr);
    // The grids are held by owning pointers, so raw pointers are taken with get() to build the
    // list.
    for (TWinTbl* t : std::initializer_list<TWinTbl*>{conf->WinTblFld.get(), conf->WinTblDepChildObj.get(),
                                                      conf->WinTblParent.get(), conf->WinTblCard.get(),
                                                      conf->WinTblTbl.get(), conf->WinTblDetBook.get()})
        EXPECT_FALSE(t->IsOpen());
}

TEST_F(ConfigTest, TheCardFactoryDispatchesByTableName)
{
    Start();
    int made = 0;
    QString madeFor;
    // The registered maker counts its calls and records the table of the object it was given, then
    // returns a plain TWinCard.
    RegisterConfigCard(QStringLiteral("PROD"), [&](QObject* AOwner, QWidget* APos, TObj* AObj, QWidget* AParent) {
        ++made;
        madeFor = AObj->Table();
        return std::make_unique<TWinCard>(AOwner, APos, AObj, AParent);
    });
    TWinTbl grid(nullptr, nullptr);
    for (const char* table : {"PROD", "prod", "CLIENT", "USR"}) {
        // The "prod" entry only labels the failure message; the ternary still looks up PROD, so
        // the first two iterations both reach the registered maker and made ends at 2.
        std::unique_ptr<TWinCardIntf> card = CreateWinCardForObj(&grid, O(table == QLatin1String("prod") ? "PROD" : table), false);
        EXPECT_TRUE(card) << table;
    }
    EXPECT_EQ(made, 2) << "exactly the table registered, twice through the grid's factory";
    EXPECT_EQ(madeFor, QStringLiteral("PROD"));
    // USR needs no registration to get its own card type.
    EXPECT_TRUE(dynamic_cast<TWinCardUsr*>(CreateConfigCard(&grid, nullptr, O("USR"), nullptr).get()));
    std::unique_ptr<TWinCard> plain = CreateConfigCard(&grid, nullptr, O("CLIENT"), nullptr);
    EXPECT_TRUE(plain && !dynamic_cast<TWinCardUsr*>(plain.get()));
    // Registering a null maker for PROD empties its entry; the factory then builds the plain card
    // without calling the old lambda, so made stays 0.
    RegisterConfigCard(QStringLiteral("PROD"), nullptr);
    made = 0;
    CreateConfigCard(&grid, nullptr, O("PROD"), nullptr);
    EXPECT_EQ(made, 0) << "an empty registration means the plain card";
}

// With the configurator's own cards installed in front of the registry, its
// grids open the card of each catalogue table.
TEST_F(ConfigTest, TheConfiguratorsGridsOpenTheCardOfTheirTable)
{
    InstallConfigCards();
    Start();
    TWinTbl grid(nullptr, nullptr);
    // Each case pairs a table with a predicate on the card that table gets.
    struct Case {
        const char* table;
        std::function<bool(TWinCardIntf*)> is;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"OBJ", [](TWinCardIntf* ACard) { return dynamic_cast<TWinCardObj*>(ACard) != nullptr; }},
             {"FLD", [](TWinCardIntf* ACard) { return dynamic_cast<TWinCardFld*>(ACard) != nullptr; }},
             {"DEP", [](TWinCardIntf* ACard) { return dynamic_cast<TWinCardDepChild*>(ACard) != nullptr; }},
             {"USR", [](TWinCardIntf* ACard) { return dynamic_cast<TWinCardUsr*>(ACard) != nullptr; }},
             {"CLIENT", [](TWinCardIntf* ACard) {
                  // typeid compares exact dynamic types, so this fails for any subclass of
                  // TWinCard, which dynamic_cast would accept.
                  return typeid(*ACard) == typeid(TWinCard);
              }}}) {
        std::unique_ptr<TWinCardIntf> card = CreateWinCardForObj(&grid, O(c.table), false);
        ASSERT_TRUE(card) << c.table;
        EXPECT_TRUE(c.is(card.get())) << c.table;
    }
    // Reached only when no ASSERT above failed, since a failing ASSERT returns from the test body.
    InstallConfigCardFactory();
}

// Deleting a field drops its column (a summing field its three triggers
// first), removes it from every grid and card that showed it, and closes the
// data windows that pointed at it.
TEST_F(ConfigTest, DeletingAFieldDropsItsColumnAndLayoutNodesAndClosesWindowsOnIt)
{
    // triggers lists the triggers a summing field carries; CLIENT_PHONE has none, so its loops
    // over triggers do nothing.
    struct Case {
        const char* table;
        const char* field;
        QStringList triggers;
    };
    for (const Case& c : {Case{"CLIENT", "CLIENT_PHONE", {}},
                          Case{"DEALPROD", "DEALPROD_SHPD",
                               {"DEALPROD_SHPD_AI", "DEALPROD_SHPD_AU", "DEALPROD_SHPD_AD"}}}) {
        SCOPED_TRACE(c.field);
        // A fresh demo database for each case, named through the environment variable before
        // Start, since the first case's deletion would leave the schema changed for the second.
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
        Start();
        const QString table = QString::fromLatin1(c.table), field = QString::fromLatin1(c.field);
        for (const QString& t : c.triggers)
            ASSERT_TRUE(TriggerExists(t)) << t.toStdString();
        const int fldId = FindFld(O(c.table), c.field)->Id();
        // Preconditions: the field must have nodes in both TBLTREE and CTRLTREE, or the later zero
        // counts would prove nothing.
        ASSERT_GT(Count(QStringLiteral("select count(*) from TBLTREE where FLD_ID = %1").arg(fldId)), 0);
        ASSERT_GT(Count(QStringLiteral("select count(*) from CTRLTREE where FLD_ID = %1").arg(fldId)), 0);

        // The data menu names an object by Capt2, with the reference suffix added for objects that
        // are references.
        DataItem(O(c.table)->Capt2() + (O(c.table)->Ref() ? QStringLiteral(" (Спр.)") : QString()))->trigger();
        // A QPointer turns null once the subwindow is destroyed, which is how the test sees the
        // window closed.
        QPointer<QMdiSubWindow> dataForm = DataWindow(c.table)->Form;
        TMDIConfig* conf = OpenConfig();
        FocusObj(conf, c.table);
        conf->WinTblFld->SetFocusRecId(fldId);
        // Checks that the focus really landed on the field about to be deleted.
        ASSERT_EQ(conf->WinTblFld->CurrentFld->Field(), field);

        // An empty string from DeleteWithButton is taken as success; later tests read a non-empty
        // one as the refusal or error text.
        EXPECT_EQ(DeleteWithButton(*conf->WinTblFld), QString());
        EXPECT_FALSE(ColumnExists(table, field));
        for (const QString& t : c.triggers)
            EXPECT_FALSE(TriggerExists(t)) << t.toStdString();
        EXPECT_EQ(Count(QStringLiteral("select count(*) from FLD where FLD_ID = %1").arg(fldId)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from TBLTREE where FLD_ID = %1").arg(fldId)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from CTRLTREE where FLD_ID = %1").arg(fldId)), 0);
        ExpectTreesWhole();
        EXPECT_EQ(FindFld(O(c.table), c.field), nullptr);
        EXPECT_EQ(GridKeys(*conf->WinTblFld).count(fldId), 0u);
        // After the row is gone, the grid's CurrentFld must match whatever row the focus moved to,
        // with 0 standing for no field on one side and no focused key on the other.
        EXPECT_EQ(conf->WinTblFld->CurrentFld ? conf->WinTblFld->CurrentFld->Id() : 0,
                  conf->WinTblFld->FocusedRecId().IsNull() ? 0 : conf->WinTblFld->FocusedRecId().AsInteger());
        CatalogueText(*DB->ObjList);
        EXPECT_TRUE(dataForm.isNull()) << "the data window that showed the field is closed";
        EXPECT_EQ(DataWindow(c.table), nullptr);

        // the object's window opens again without the field, and its rows read
        DataItem(O(c.table)->Capt2() + (O(c.table)->Ref() ? QStringLiteral(" (Спр.)") : QString()))->trigger();
        TMDIData* again = DataWindow(c.table);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->WinData->WinTbl->IsOpen());
        // No column of the reopened grid may still be bound to the deleted field.
        for (int i = 0; i < again->WinData->WinTbl->ColumnCount(); ++i)
            EXPECT_NE(again->WinData->WinTbl->Column(i)->Fld()->Field(), field);
        // Destroys the main form so the next case's Start builds a new one on the new database.
        Main.reset();
    }
}

TEST_F(ConfigTest, DeletingAVirtualFieldChangesNoTableInDeveloperMode)
{
    Start();
    // Lists every non-system table.column pair as one string, so any added or dropped column
    // changes it.
    const QString columns = QStringLiteral("select list(trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME)) "
                                           "from RDB$RELATION_FIELDS where coalesce(RDB$SYSTEM_FLAG, 0) = 0");
    const Variant before = Value(columns);
    TFld* virt = FindFld(O("FLD"), "FLD_FRML_V");
    // A virtual field has no column of its own, so deleting it must leave the column list
    // untouched while still removing its FLD and CTRLTREE rows.
    ASSERT_TRUE(virt && virt->Virt());
    const int id = virt->Id();
    DevMode = true;   // a field of the catalogue's own tables
    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "FLD");
    conf->WinTblFld->SetFocusRecId(id);
    EXPECT_EQ(DeleteWithButton(*conf->WinTblFld), QString());
    EXPECT_EQ(Value(columns), before);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from FLD where FLD_ID = %1").arg(id)), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CTRLTREE where FLD_ID = %1").arg(id)), 0);
    ExpectTreesWhole();
    EXPECT_EQ(FindFld(O("FLD"), "FLD_FRML_V"), nullptr);
    CatalogueText(*DB->ObjList);
}

TEST_F(ConfigTest, DeletingAChildLinkDropsTheReferenceAndItsDeleteTrigger)
{
    struct Case {
        const char* parent;
        const char* child;
        const char* field;
        const char* trigger;   // the trigger that deletes the child rows before their parent
    };
    // CLIENT to DEAL has no delete trigger and takes the nullptr branches; DEAL to DEALSHIP
    // carries one.
    for (const Case& c : {Case{"CLIENT", "DEAL", "CLIENT_ID", nullptr},
                          Case{"DEAL", "DEALSHIP", "DEAL_ID", "FK_DEAL_DEALSHIP_BD0"}}) {
        SCOPED_TRACE(c.child);
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
        Start();
        TFld* fld = FindFld(O(c.child), c.field);
        // The link is found from the child side, through its ParentList keyed by the reference
        // field.
        TObjLink* link = O(c.child)->ParentList.GetByFld(fld);
        ASSERT_TRUE(link);
        const int linkId = link->Id(), fldId = fld->Id();
        if (c.trigger) {
            ASSERT_TRUE(TriggerExists(QString::fromLatin1(c.trigger)));
        }
        DataItem(O(c.child)->Capt2())->trigger();
        // Opened before the deletion; removing the link must close it.
        QPointer<QMdiSubWindow> childForm = DataWindow(c.child)->Form;

        TMDIConfig* conf = OpenConfig();
        FocusObj(conf, c.parent);
        conf->WinTblDepChildObj->SetFocusRecId(linkId);
        ASSERT_EQ(conf->WinTblDepChildObj->CurrentObjLink, link);
        // Deleting a child link drops the child's reference column along with the DEP, FLD and TBL
        // rows checked below.
        EXPECT_EQ(DeleteWithButton(*conf->WinTblDepChildObj), QString());

        EXPECT_FALSE(ColumnExists(QString::fromLatin1(c.child), QString::fromLatin1(c.field)));
        if (c.trigger) {
            EXPECT_FALSE(TriggerExists(QString::fromLatin1(c.trigger)));
        }
        EXPECT_EQ(Count(QStringLiteral("select count(*) from DEP where DEP_ID = %1").arg(linkId)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from FLD where FLD_ID = %1").arg(fldId)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from TBL where DEP_ID = %1").arg(linkId)), 0);
        ExpectTreesWhole();
        EXPECT_EQ(FindFld(O(c.child), c.field), nullptr);
        // The link must leave both ends of the in-memory catalogue: the parent's ChildList and the
        // child's ParentList.
        EXPECT_EQ(O(c.parent)->ChildList.GetById(linkId), nullptr);
        EXPECT_EQ(O(c.child)->ParentList.GetById(linkId), nullptr);
        EXPECT_EQ(GridKeys(*conf->WinTblDepChildObj).count(linkId), 0u);
        CatalogueText(*DB->ObjList);
        EXPECT_TRUE(childForm.isNull()) << "the child's data window pointed at the link";

        // the child's window works without the reference
        DataItem(O(c.child)->Capt2())->trigger();
        ASSERT_TRUE(DataWindow(c.child));
        // The reopened window must still load rows without the dropped column.
        EXPECT_GT(DataWindow(c.child)->WinData->WinTbl->Count(), 0);
        Main.reset();
    }
}

// An object goes with its table and sequence, the summing fields of other
// objects over it, its catalogue rows and layouts; every window on it, or on
// what lost a field or link with it, closes; the data menu forgets it.
TEST_F(ConfigTest, DeletingAnObjectTakesItsTableRowsLayoutsAndWindows)
{
    Start();
    TObj* ship = O("PRODSHIP");
    const int id = ship->Id();
    const QString capt = ship->Capt2();
    // Field keys are read before the deletion, since their FLD rows are gone afterwards and the
    // later DEP and layout checks need them.
    const std::set<int> flds = Keys(QStringLiteral("select FLD_ID from FLD where OBJ_ID = %1").arg(id));
    ASSERT_TRUE(DataItem(capt));
    // Three windows are opened: the object's own, DEALPROD whose summing field adds over it, and
    // CLIENT, which the deletion must not touch.
    DataItem(capt)->trigger();
    QPointer<QMdiSubWindow> shipForm = DataWindow("PRODSHIP")->Form;
    DataItem(O("DEALPROD")->Capt2())->trigger();
    QPointer<QMdiSubWindow> dealProdForm = DataWindow("DEALPROD")->Form;
    DataItem(O("CLIENT")->Capt2() + QStringLiteral(" (Спр.)"))->trigger();
    QPointer<QMdiSubWindow> clientForm = DataWindow("CLIENT")->Form;

    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "PRODSHIP");
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), QString());

    EXPECT_FALSE(TableExists(QStringLiteral("PRODSHIP")));
    // The sequence carries the key column's name, PRODSHIP_ID.
    EXPECT_FALSE(SequenceExists(QStringLiteral("PRODSHIP_ID")));
    for (const char* t : {"DEALPROD_SHPD_AI", "DEALPROD_SHPD_AU", "DEALPROD_SHPD_AD"})
        EXPECT_FALSE(TriggerExists(QString::fromLatin1(t))) << t;
    EXPECT_FALSE(ColumnExists(QStringLiteral("DEALPROD"), QStringLiteral("DEALPROD_SHPD")))
        << "the sum of the shipped goes with what it summed";
    // Every catalogue table listed here has an OBJ_ID column, and none may hold a row for the
    // deleted object.
    for (const char* t : {"OBJ", "FLD", "TBL", "CARD", "DETBOOK", "FLTR", "OBJVALUE", "UOA"})
        EXPECT_EQ(Count(QStringLiteral("select count(*) from %1 where OBJ_ID = %2").arg(QLatin1String(t)).arg(id)), 0) << t;
    for (int f : flds) {
        EXPECT_EQ(Count(QStringLiteral("select count(*) from DEP where FLD_ID = %1").arg(f)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from TBLTREE where FLD_ID = %1").arg(f)), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from CTRLTREE where FLD_ID = %1").arg(f)), 0);
    }
    ExpectTreesWhole();

    EXPECT_EQ(FindObj("PRODSHIP"), nullptr);
    EXPECT_EQ(FindFld(O("DEALPROD"), "DEALPROD_SHPD"), nullptr);
    // The links from both parents of PRODSHIP must be gone.
    EXPECT_EQ(O("DEALSHIP")->ChildList.GetByChiObjTable(QStringLiteral("PRODSHIP")), nullptr);
    EXPECT_EQ(O("DEALPROD")->ChildList.GetByChiObjTable(QStringLiteral("PRODSHIP")), nullptr);
    CatalogueText(*DB->ObjList);
    EXPECT_EQ(GridKeys(*conf->WinTblObj).count(id), 0u);
    EXPECT_FALSE(DataMenu().contains(capt));
    EXPECT_TRUE(shipForm.isNull());
    EXPECT_TRUE(dealProdForm.isNull()) << "its summing field and detail page went";
    EXPECT_FALSE(clientForm.isNull()) << "nothing of the clients changed";

    // the products of a deal still open, add and read
    DataItem(O("DEALPROD")->Capt2())->trigger();
    ASSERT_TRUE(DataWindow("DEALPROD"));
    EXPECT_GT(DataWindow("DEALPROD")->WinData->WinTbl->Count(), 0);
}

TEST_F(ConfigTest, DeletingAnObjectWithAGroupHierarchyDropsBothTablesAndObjects)
{
    // The SKLAD tables are created and described before Start, so the catalogue it loads already
    // knows them.
    Prepare([](TDB& ADB) {
        CreateBusinessTables(ADB, SkladTables());
        DescribeTables(ADB, SkladTables());
    });
    Start();
    // The reference suffix appears because SKLAD is flagged tfRef.
    ASSERT_TRUE(DataItem(QStringLiteral("Склады (Спр.)")));
    const int sklad = O("SKLAD")->Id(), grp = O("SKLADGRP")->Id();
    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "SKLAD");
    // Deleting SKLAD also takes SKLADGRP, the group object of its hierarchy; tables, sequences and
    // catalogue objects of both are checked.
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), QString());

    for (const char* t : {"SKLAD", "SKLADGRP"}) {
        EXPECT_FALSE(TableExists(QString::fromLatin1(t))) << t;
        EXPECT_FALSE(SequenceExists(QString::fromLatin1(t) + QStringLiteral("_ID"))) << t;
        EXPECT_EQ(FindObj(t), nullptr) << t;
    }
    for (int o : {sklad, grp})
        for (const char* t : {"OBJ", "FLD", "DEP", "TBL", "CARD", "DETBOOK"})
            EXPECT_EQ(Count(QStringLiteral("select count(*) from %1 where OBJ_ID = %2").arg(QLatin1String(t)).arg(o)), 0)
                << t;
    ExpectTreesWhole();
    CatalogueText(*DB->ObjList);
    EXPECT_FALSE(DataMenu().contains(QStringLiteral("Склады (Спр.)")));
    EXPECT_FALSE(DataMenu().contains(QStringLiteral("Группы складов")));
    // Neither object may remain a row of the object grid.
    EXPECT_EQ(GridKeys(*conf->WinTblObj).count(sklad) + GridKeys(*conf->WinTblObj).count(grp), 0u);
}

// An object made in the configurator with the object card, then deleted there:
// the database and the catalogue are as they were before it was made.
TEST_F(ConfigTest, AnObjectMadeAndDeletedInTheConfiguratorLeavesNothingBehind)
{
    // With the configurator cards installed, Add on the object grid opens the object card that the
    // modal handler below fills.
    InstallConfigCards();
    Start();
    TMDIConfig* conf = OpenConfig();
    // Snapshots taken before the object is made; after the deletion they must match exactly, which
    // also shows that the group object made for the hierarchy went.
    const QString schema = SchemaText(*DB);
    const QString catalogue = CatalogueText(*DB->ObjList);
    const QStringList menu = DataMenu();

    QString error;
    // The outer handler fills the card: edits are found by their labels, and the reference and
    // hierarchy boxes are clicked only when unchecked, since a click toggles. If an edit is
    // missing it records an error and closes the card so the modal loop returns.
    WhenModal([&](QWidget* AW) {
        QLineEdit* table = ByLabel<QLineEdit>(AW, QStringLiteral("Таблица"));
        QLineEdit* capt = ByLabel<QLineEdit>(AW, QStringLiteral("Наименование"));
        QLineEdit* capt2 = ByLabel<QLineEdit>(AW, QStringLiteral("Наименование в меню"));
        if (!table || !capt || !capt2) {
            error = QStringLiteral("no edits");
            AW->close();
            return;
        }
        Type(table, QStringLiteral("SKLAD"));
        Type(capt, QStringLiteral("Склад"));
        Type(capt2, QStringLiteral("Склады"));
        for (QCheckBox* b : AW->findChildren<QCheckBox*>())
            if ((b->text() == QStringLiteral("Справочник") || b->text() == QStringLiteral("Есть иерархия")) &&
                !b->isChecked())
                b->click();
        // Queued before OK: if saving raises a message box, its text becomes the error, and one
        // more handler closes whatever modal comes next.
        WhenModal([&](QWidget* AE) {
            if (auto* box = qobject_cast<QMessageBox*>(AE)) {
                error = box->text();
                box->close();
                WhenModal([](QWidget* ACard) { ACard->close(); });
            }
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    // Clicking Add runs the queued handlers before it returns, so error is final on the next line.
    ToolButton(*conf->WinTblObj, btAdd)->click();
    ++ModalGeneration;
    ASSERT_EQ(error, QString());
    TObj* sklad = FindObj("SKLAD");
    ASSERT_TRUE(sklad);
    // Ticking the hierarchy box must leave the new object with a tree.
    ASSERT_TRUE(sklad->HasTree());
    EXPECT_TRUE(DataMenu().contains(QStringLiteral("Склады (Спр.)"))) << "the data menu follows the configurator";
    EXPECT_TRUE(TableExists(QStringLiteral("SKLAD")));

    FocusObj(conf, "SKLAD");
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), QString());
    EXPECT_EQ(SchemaText(*DB), schema);
    EXPECT_EQ(CatalogueText(*DB->ObjList), catalogue);
    EXPECT_EQ(DataMenu(), menu);
}

// The object card taking an object's hierarchy away frees the group object:
// a window that showed the object's rows through a reference closes first.
TEST_F(ConfigTest, AHierarchyTakenAwayClosesTheWindowsOnIt)
{
    InstallConfigCards();
    Start();
    // DEAL's window shows clients through its reference, which makes it a window on CLIENT's rows.
    DataItem(O("DEAL")->Capt2())->trigger();
    QPointer<QMdiSubWindow> deals = DataWindow("DEAL")->Form;
    ASSERT_TRUE(DataWindow("DEAL")->RefersTo({O("CLIENT")})) << "the deals show their clients";
    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "CLIENT");
    // UntickHierarchy returns the card's error text, empty on success.
    ASSERT_EQ(UntickHierarchy(conf), QString());
    EXPECT_FALSE(O("CLIENT")->HasTree());
    EXPECT_EQ(FindObj("CLIENTGRP"), nullptr);
    // The deals window is closed as the group object is freed.
    EXPECT_TRUE(deals.isNull());
    CatalogueText(*DB->ObjList);
}

// A hierarchy browsed once can be taken away: what held its table is let go.
// While a window on the object is still open, the card says so and nothing changes.
TEST_F(ConfigTest, AHierarchyBrowsedOnceCanBeTakenAway)
{
    InstallConfigCards();
    Start();
    const QString clients = O("CLIENT")->Capt2() + QStringLiteral(" (Спр.)");

    DataItem(clients)->trigger();
    TMDIData* data = DataWindow("CLIENT");
    ASSERT_TRUE(data && data->WinData->WinTreeGrp);
    // Focuses the group with the largest key so the window has actually browsed the hierarchy's
    // table; Count is used here only to read that single integer.
    data->WinData->WinTreeGrp->SetFocusRecId(Variant(
        Count(QStringLiteral("select max(CLIENTGRP_ID) from CLIENTGRP"))));
    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "CLIENT");
    // The table names are taken as a snapshot so the refusal can be shown to change no relation.
    const QString schema = Value(QStringLiteral("select list(trim(RDB$RELATION_NAME)) from RDB$RELATIONS")).AsString();
    // The refusal must name both the object and its open window.
    const QString error = UntickHierarchy(conf);
    EXPECT_TRUE(error.contains(QStringLiteral("Нельзя убрать иерархию объекта \"%1\"").arg(O("CLIENT")->Capt())))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("окно \"%1\"").arg(O("CLIENT")->Capt2()))) << "names the window: "
                                                                                         << error.toStdString();
    EXPECT_TRUE(O("CLIENT")->HasTree());
    EXPECT_TRUE(TableExists(QStringLiteral("CLIENTGRP")));
    EXPECT_EQ(Value(QStringLiteral("select list(trim(RDB$RELATION_NAME)) from RDB$RELATIONS")).AsString(), schema);
    ASSERT_TRUE(DataWindow("CLIENT")) << "the window stays";

    // closed, the hierarchy goes
    DataWindow("CLIENT")->Form->close();
    // The window may close later, so the test polls until it has left the list.
    ASSERT_TRUE(WaitFor([&] { return DataWindow("CLIENT") == nullptr; }, 2000));
    // as the main loop does before the user's next action
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FocusObj(conf, "CLIENT");
    EXPECT_EQ(UntickHierarchy(conf), QString());
    EXPECT_FALSE(O("CLIENT")->HasTree());
    EXPECT_EQ(FindObj("CLIENTGRP"), nullptr);
    EXPECT_FALSE(TableExists(QStringLiteral("CLIENTGRP")));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from OBJ where OBJ_TABLE = 'CLIENTGRP'")), 0);

    // the clients open again, without groups, with all their rows
    QString opening;
    // Any modal that appears on reopening is closed and a message box's text is kept; the test
    // expects none.
    WhenModal([&](QWidget* AE) {
        if (auto* box = qobject_cast<QMessageBox*>(AE))
            opening = box->text();
        AE->close();
    });
    DataItem(clients)->trigger();
    ++ModalGeneration;
    ASSERT_EQ(opening, QString());
    ASSERT_TRUE(DataWindow("CLIENT"));
    // Without a hierarchy the window has no group tree, and it shows every CLIENT row.
    EXPECT_EQ(DataWindow("CLIENT")->WinData->WinTreeGrp, nullptr);
    EXPECT_EQ(GridKeys(*DataWindow("CLIENT")->WinData->WinTbl), Keys(QStringLiteral("select CLIENT_ID from CLIENT")));
    CatalogueText(*DB->ObjList);
}

// A refused or failed deletion leaves database, catalogue and grid as they were.
TEST_F(ConfigTest, RefusedDeletionsChangeNothing)
{
    Start();
    TMDIConfig* conf = OpenConfig();
    const QString schema = SchemaText(*DB);
    const QString catalogue = CatalogueText(*DB->ObjList);
    // Compares schema and catalogue against the snapshots, labelling a failure with the step.
    const auto unchanged = [&](const char* AWhat) {
        EXPECT_EQ(SchemaText(*DB), schema) << AWhat;
        EXPECT_EQ(CatalogueText(*DB->ObjList), catalogue) << AWhat;
    };

    // system rows
    FocusObj(conf, "CURR");
    // CURR is a system object; outside developer mode the object, its key field and its system
    // link are each refused with a message of their own.
    EXPECT_EQ(RefusalOfDelete(*conf->WinTblObj), QStringLiteral("Системный объект удалить нельзя."));
    conf->WinTblFld->SetFocusRecId(O("CURR")->PKFld->Id());
    EXPECT_EQ(RefusalOfDelete(*conf->WinTblFld), QStringLiteral("Системное поле удалить нельзя."));
    // Picks any system link whose DEP row belongs to CURR; the ASSERT covers the case where none
    // exists.
    const int sysLink = Value("select first 1 D.DEP_ID from DEP D where D.DEP_SYS = 1 and D.OBJ_ID = "
                              "(select OBJ_ID from OBJ where OBJ_TABLE = 'CURR')").AsInteger();
    ASSERT_GT(sysLink, 0);
    conf->WinTblDepChildObj->SetFocusRecId(sysLink);
    ASSERT_TRUE(conf->WinTblDepChildObj->CurrentObjLink);
    EXPECT_EQ(RefusalOfDelete(*conf->WinTblDepChildObj), QStringLiteral("Системную связь удалить нельзя."));
    unchanged("system rows");

    // an object whose table another table refers to
    FocusObj(conf, "CLIENT");
    // CLIENT is referenced by another table, so the deletion returns an error, the row stays in
    // the grid and its data menu item stays.
    EXPECT_NE(DeleteWithButton(*conf->WinTblObj), QString());
    unchanged("referenced object");
    EXPECT_EQ(GridKeys(*conf->WinTblObj).count(O("CLIENT")->Id()), 1u);
    EXPECT_TRUE(DataItem(QStringLiteral("Клиенты (Спр.)")));

    // a field that a formula reads
    FocusObj(conf, "DEALPROD");
    conf->WinTblFld->SetFocusRecId(FindFld(O("DEALPROD"), "DEALPROD_CNT")->Id());
    // DEALPROD_CNT is read by a formula node; the error names the FLD row by its key and the
    // referencing row's caption.
    const QString formula = DeleteWithButton(*conf->WinTblFld);
    EXPECT_TRUE(formula.startsWith(QStringLiteral("Удалить нельзя: на удаляемую запись \"Поле\" (FLD, код %1) "
                                                  "ссылается \"Узел формулы\"")
                                       .arg(FindFld(O("DEALPROD"), "DEALPROD_CNT")->Id())))
        << formula.toStdString();
    unchanged("field read by a formula");
    EXPECT_TRUE(ColumnExists(QStringLiteral("DEALPROD"), QStringLiteral("DEALPROD_CNT")));

    // a link that a summing field adds up over
    FocusObj(conf, "DEALPROD");
    // The DEALPROD to PRODSHIP link is the one DEALPROD_SHPD sums over, so its deletion must be
    // refused and the row stay in the grid.
    TObjLink* summed = O("DEALPROD")->ChildList.GetByChiObjTable(QStringLiteral("PRODSHIP"));
    conf->WinTblDepChildObj->SetFocusRecId(summed->Id());
    EXPECT_NE(DeleteWithButton(*conf->WinTblDepChildObj), QString());
    unchanged("summed link");
    EXPECT_EQ(GridKeys(*conf->WinTblDepChildObj).count(summed->Id()), 1u);
}

TEST_F(ConfigTest, DeveloperModeDeletesSystemRows)
{
    Start();
    // Set after Start and before the configurator opens; with it on, the system object CURRATE
    // goes with its table.
    DevMode = true;
    TMDIConfig* conf = OpenConfig();
    FocusObj(conf, "CURRATE");
    ASSERT_TRUE(O("CURRATE")->Sys());
    EXPECT_EQ(DeleteWithButton(*conf->WinTblObj), QString());
    EXPECT_FALSE(TableExists(QStringLiteral("CURRATE")));
    EXPECT_EQ(FindObj("CURRATE"), nullptr);
    CatalogueText(*DB->ObjList);
}

// For every n, the n-th statement of a deletion fails: each time the
// database, the catalogue, the grid and the data menu stay exactly as they
// were; with no failure left to inject the deletion goes through.
TEST_F(ConfigTest, AFailingStatementAnywhereInADeletionChangesNothing)
{
    // Same SKLAD setup as the group-hierarchy test, so one case can fail inside a two-table
    // deletion.
    Prepare([](TDB& ADB) {
        CreateBusinessTables(ADB, SkladTables());
        DescribeTables(ADB, SkladTables());
    });
    Start();
    TMDIConfig* conf = OpenConfig();
    struct Case {
        const char* what;
        std::function<TWinTbl*(int&)> focus;   // focuses the row, gives its grid and key
        std::function<void()> gone;            // what the deletion left
    };
    // Each maker returns a focus function that refocuses the row, writes its key through the int
    // reference and returns the grid whose delete button is pressed; the names are string
    // literals, so capturing the pointers by value keeps them valid.
    const auto obj = [&](const char* ATable) {
        return [this, conf, ATable](int& AId) -> TWinTbl* {
            FocusObj(conf, ATable);
            AId = O(ATable)->Id();
            return conf->WinTblObj.get();
        };
    };
    const auto fld = [&](const char* ATable, const char* AField) {
        return [this, conf, ATable, AField](int& AId) -> TWinTbl* {
            FocusObj(conf, ATable);
            AId = FindFld(O(ATable), AField)->Id();
            conf->WinTblFld->SetFocusRecId(AId);
            return conf->WinTblFld.get();
        };
    };
    const auto link = [&](const char* AParent, const char* AChild) {
        return [this, conf, AParent, AChild](int& AId) -> TWinTbl* {
            FocusObj(conf, AParent);
            AId = O(AParent)->ChildList.GetByChiObjTable(QString::fromLatin1(AChild))->Id();
            conf->WinTblDepChildObj->SetFocusRecId(AId);
            return conf->WinTblDepChildObj.get();
        };
    };
    // Five cases: an object with a hierarchy, an object summed by another, a summing field, a
    // field with layout nodes and a child link with a delete trigger.
    const std::vector<Case> cases = {
        {"object with a group hierarchy", obj("SKLAD"), [&] {
             EXPECT_FALSE(TableExists(QStringLiteral("SKLAD")));
             EXPECT_FALSE(TableExists(QStringLiteral("SKLADGRP")));
             EXPECT_EQ(FindObj("SKLADGRP"), nullptr);
         }},
        {"object summed by another", obj("PRODSHIP"), [&] {
             EXPECT_FALSE(TableExists(QStringLiteral("PRODSHIP")));
             EXPECT_EQ(FindFld(O("DEALPROD"), "DEALPROD_SHPD"), nullptr);
         }},
        {"summing field", fld("DEALPROD", "DEALPROD_PAID"), [&] {
             EXPECT_FALSE(TriggerExists(QStringLiteral("DEALPROD_PAID_AU")));
             EXPECT_EQ(FindFld(O("DEALPROD"), "DEALPROD_PAID"), nullptr);
         }},
        {"field shown in grids and cards", fld("CLIENT", "CLIENT_INN"), [&] {
             EXPECT_FALSE(ColumnExists(QStringLiteral("CLIENT"), QStringLiteral("CLIENT_INN")));
             ExpectTreesWhole();
         }},
        {"child link with its delete trigger", link("DEAL", "DEALPAYM"), [&] {
             EXPECT_FALSE(TriggerExists(QStringLiteral("FK_DEAL_DEALPAYM_BD0")));
             EXPECT_EQ(FindFld(O("DEALPAYM"), "DEAL_ID"), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int id = 0;
        c.focus(id);
        // Snapshots are taken once, after the first focus, and every failing round is compared
        // with them.
        const QString schema = SchemaText(*DB);
        const QString catalogue = CatalogueText(*DB->ObjList);
        const QStringList menu = DataMenu();
        bool committed = false;
        // The hook sets committed when the deletion reaches commit, which is how the loop knows n
        // has passed its last statement.
        DB->BeforeCommit = [&] { committed = true; };
        int n = 1;
        TWinTbl* grid = nullptr;
        for (;; ++n) {
            // Upper bound on rounds, so a deletion that never commits ends the test instead of
            // looping.
            ASSERT_LT(n, 400);
            // Refocused every round, so each attempt starts from the row itself.
            grid = c.focus(id);
            // Arms a failure at the n-th statement; passing 0 disarms it below.
            DB->ibdb->FailStatementAt(n);
            // Answers the confirmation by clicking Yes; the cast takes the modal to be a message
            // box.
            WhenModal([](QWidget* AQ) { static_cast<QMessageBox*>(AQ)->button(QMessageBox::Yes)->click(); });
            QString error;
            try {
                // A failure may surface as a thrown exception; its text is then taken as the
                // error.
                grid->DelClick();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            ++ModalGeneration;
            // past the unit of work the fault lands in the grids' reading again, if anywhere
            if (committed || DB->ibdb->FailPending()) {
                DB->ibdb->FailStatementAt(0);
                break;
            }
            // Each failed round must report an error and leave the schema, the catalogue, the row
            // in the grid and the data menu as in the snapshots.
            EXPECT_NE(error, QString()) << n;
            EXPECT_EQ(SchemaText(*DB), schema) << n;
            EXPECT_EQ(CatalogueText(*DB->ObjList), catalogue) << n;
            EXPECT_EQ(GridKeys(*grid).count(id), 1u) << n;
            EXPECT_EQ(DataMenu(), menu) << n;
        }
        // Cleared because the hook refers to committed, a local of this iteration.
        DB->BeforeCommit = nullptr;
        // n - 1 is the number of failing rounds, 7 in the example above.
        RecordProperty(c.what, n - 1);   // statements of the unit that a fault was injected into
        // More than four failing rounds, so the rounds really cover several steps.
        EXPECT_GT(n, 4) << "the deletion is several statements";
        // After the final round the deletion has taken effect: the schema differs and the key has
        // left the grid.
        EXPECT_NE(SchemaText(*DB), schema);
        EXPECT_EQ(GridKeys(*grid).count(id), 0u);
        c.gone();
        CatalogueText(*DB->ObjList);
    }
}

// A catalogue without a link the window needs: the configurator names it and
// does not open.
TEST_F(ConfigTest, AMissingLinkIsNamedAndTheWindowIsNotBuilt)
{
    struct Case {
        const char* child;
        const char* field;
        const char* message;
    };
    // Each case removes a link the configurator needs: the OBJ to DETBOOK link and the FLD to DEP
    // link through FLD_ID.
    for (const Case& c : {Case{"DETBOOK", "OBJ_ID", "В каталоге нет связи \"OBJ\" → \"DETBOOK\": конфигуратор открыть нельзя."},
                          Case{"DEP", "FLD_ID", "В каталоге нет связи \"FLD\" → \"DEP.FLD_ID\": конфигуратор открыть нельзя."}}) {
        SCOPED_TRACE(c.child);
        Path = NewDemoDbPath();
        qputenv("QUORVIX_DATABASE", Path.toUtf8());
        // the link row goes; its field is left a plain described column, so the catalogue still loads
        Prepare([&](TDB& ADB) {
            // A scalar subquery selecting the FLD_ID of the given table and field, used by both
            // statements.
            const QString fld = QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                               "where O.OBJ_TABLE = '%1' and F.FLD_FIELD = '%2')")
                                    .arg(QLatin1String(c.child), QLatin1String(c.field));
            ExecSQL(ADB, QStringLiteral("delete from DEP where FLD_ID = ") + fld);
            ExecSQL(ADB, QStringLiteral("update FLD set FLD_VIRT = 1 where FLD_ID = ") + fld);
        });
        Start();
        // Subwindows are counted first, so a half-built configurator would show up as an extra
        // one.
        const int windows = Main->MdiArea->subWindowList().size();
        QString error;
        // Only a modal with this title is answered; its text is kept and the box closed.
        OnModal(QStringLiteral("Ошибка"), [&](QWidget* AE) {
            error = static_cast<QMessageBox*>(AE)->text();
            AE->close();
        });
        Main->miConf->trigger();
        ++ModalGeneration;
        // Compared through fromUtf8 because the expected message holds non-ASCII characters, the
        // arrow among them.
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        // No configurator is left registered after the refusal.
        EXPECT_EQ(Config(), nullptr);
        // Lets pending events, such as deferred deletions of a discarded window, run before the
        // count.
        QCoreApplication::processEvents();
        EXPECT_EQ(Main->MdiArea->subWindowList().size(), windows) << "no half-built window is left";
        // Destroys the main form so the next case starts on its own database.
        Main.reset();
    }
}

} // namespace
