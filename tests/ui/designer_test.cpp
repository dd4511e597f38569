/*
 * Drives the three layout designers (the card designer TWinCardConf, the grid column tree
 * TWinTreeTbl and the detail book check list TWinDetCheckList) against a demo database through the
 * main window fixture. It checks that what each designer stores is what the deal card and the deal
 * grid show afterwards. The fixture logs in and gives every designer a shown host widget. Its
 * helpers find structure nodes, walk context menus by caption, answer modal prompts, and print
 * layouts as text so memory can be compared before and after a save. Stored control and column
 * trees are checked as gap-free nested sets. AllOrNothing makes each statement of a save fail in
 * turn to show a failed save leaves the database, the catalogue and the designer's memory
 * untouched. The configurator tests check that its panes follow the focused layout rows and ask
 * before unsaved work is dropped.
 */
#include "mainwintest.h"
#include "support/catpicture.h"
#include "ui/config/carddesigner.h"
#include "ui/config/cardfactory.h"
#include "ui/config/cfgwork.h"
#include "ui/config/designercards.h"
#include "ui/config/detdesigner.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/tbldesigner.h"

#include "catalog/nestedset.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// The program's main window with the designers of the layouts, on a copy of
// the demo database; the designers sit in a window of their own.
class DesignerTest : public MainWindowTest {
protected:
    // Registers the configurator windows, the config card factory and the designer cards once the
    // base fixture is up, so CreateConfigCard and the configurator menu find them in every test.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallConfigWindows();
        InstallConfigCardFactory();
        InstallDesignerCards();
    }
    void TearDown() override
    {
        // Clears any statement failure AllOrNothing left armed, for example when one of its
        // assertions stopped it midway, so the statements run while tearing down are not made to
        // fail.
        if (DB && DB->ibdb)
            DB->ibdb->FailStatementAt(0);
        // The designers are destroyed before Host and before the base teardown. They are built
        // with Host as their parent widget, so deleting Host first would delete them under their
        // unique_ptrs; they also still need the database while they go.
        Conf.reset();
        Tree.reset();
        Check.reset();
        Host.reset();
        MainWindowTest::TearDown();
    }
    // velkor logs in with the admin password and any other login with the demo password. The host
    // is resized and shown so the designers' previews get real geometry.
    void Begin(const QString& ALogin = QStringLiteral("velkor"))
    {
        Start();
        LogInAs(ALogin, ALogin == QLatin1String("velkor") ? TestAdminPassword : TestDemoPassword);
        Host = std::make_unique<QWidget>();
        Host->resize(1100, 640);
        Host->show();
    }
    // Assigning a new designer destroys the one held before, so Host carries at most one card
    // designer at a time, with no card set until SetCardId.
    TWinCardConf& NewConf()
    {
        Conf = std::make_unique<TWinCardConf>(nullptr, Host.get());
        return *Conf;
    }
    // A detail book of deals that is not the default, with no links.
    int NewDetBook(const char* ASId) const
    {
        TAtr atr;
        DB->InTransaction([&] {
            InsertRow(atr, QStringLiteral("DETBOOK"),
                      {{QStringLiteral("OBJ_ID"), Variant(O("DEAL")->Id())},
                       {QStringLiteral("DETBOOK_CAPT"), Variant(QString::fromLatin1(ASId))},
                       {QStringLiteral("DETBOOK_SID"), Variant(QString::fromLatin1(ASId))},
                       {QStringLiteral("DETBOOK_DEFAULT"), Variant(false)},
                       {QStringLiteral("DETBOOK_DEV"), Variant(false)}});
        });
        return atr.RecId();
    }
    // Reads the first field of the first row of ASelect as an integer.
    int Int(const QString& ASelect) const { return Value(ASelect).AsInteger(); }
    int UsrId(const char* ALogin) const
    {
        return Int(QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(QLatin1String(ALogin)));
    }
    // For LayoutId("CARD", "DEAL") the query selects CARD_ID from CARD joined to OBJ where
    // OBJ_TABLE is 'DEAL' and CARD_SID is 'Default'; the same shape serves TBL and DETBOOK.
    int LayoutId(const char* ATable, const char* AObjTable) const
    {
        return Int(QStringLiteral("select t.%1_ID from %1 t join OBJ o on o.OBJ_ID = t.OBJ_ID"
                                  " where o.OBJ_TABLE = '%2' and t.%1_SID = 'Default'")
                       .arg(QLatin1String(ATable), QLatin1String(AObjTable)));
    }
    // The lowest key among the deals whose USR_ID belongs to that login.
    int DealOf(const char* ALogin) const
    {
        return Int(QStringLiteral("select min(d.DEAL_ID) from DEAL d join USR u on u.USR_ID = d.USR_ID"
                                  " where u.USR_LOGIN = '%1'").arg(QLatin1String(ALogin)));
    }

    // The item of the structure tree with that text.
    static QTreeWidgetItem* Node(TWinCardConf& AConf, const QString& AText)
    {
        // The match is exact and recursive over the whole structure tree; when nothing matches,
        // value(0) yields a null item after the expectation has failed.
        const QList<QTreeWidgetItem*> found = AConf.vt->findItems(AText, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << AText.toStdString();
        return found.value(0);
    }
    static TCtrlTree* Focus(TWinCardConf& AConf, const QString& AText)
    {
        // Focusing goes through the designer's own Focus, as a click in the tree would; the result
        // is null when the designer ends up with no focused data.
        QTreeWidgetItem* i = Node(AConf, AText);
        AConf.Focus(i);
        return AConf.FocusedData ? AConf.FocusedData->CtrlTree : nullptr;
    }
    // The texts of the context menu's items (a submenu by its title), in order.
    static QStringList MenuTexts(TWinCardConf& AConf)
    {
        // The menu is rebuilt on every call, so the list follows the current focus and DevMode
        // rather than whatever an earlier call built.
        AConf.CreatePM();
        QStringList r;
        for (QAction* a : AConf.PM->actions())
            r << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return r;
    }
    // Chooses an item of the context menu, through a submenu when the path has two captions.
    static void Choose(TWinCardConf& AConf, const QStringList& APath)
    {
        // At each step the last action whose text matches wins. Every step must be enabled, every
        // step but the last must own a submenu, and only the last is triggered. A fatal assertion
        // here returns from Choose alone, so the calling test goes on with what it has.
        AConf.CreatePM();
        QMenu* menu = AConf.PM;
        for (int i = 0; i < APath.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == APath[i])
                    found = a;
            ASSERT_TRUE(found) << APath[i].toStdString();
            ASSERT_TRUE(found->isEnabled()) << APath[i].toStdString();
            if (i + 1 < APath.size()) {
                ASSERT_TRUE(found->menu());
                menu = found->menu();
            } else {
                found->trigger();
            }
        }
    }
    // Answers the one-line prompt with that title.
    static void Answer(const QString& ATitle, const QString& AText)
    {
        // The handler has to be registered before the action that opens the prompt, since the
        // prompt runs modally. Selecting all first makes the typed text replace any default name
        // rather than append to it.
        OnModal(ATitle, [=](QWidget* AW) {
            auto* e = AW->findChild<QLineEdit*>(QStringLiteral("Name"));
            e->selectAll();
            Type(e, AText);
            ButtonOf(AW, QStringLiteral("ОК"))->click();
        });
    }
    static void Press(QToolButton* AButton, int ATimes = 1)
    {
        // Enabled is checked once, before the first click; the later clicks run even if the first
        // one disabled the button.
        ASSERT_TRUE(AButton->isEnabled());
        for (int i = 0; i < ATimes; ++i)
            AButton->click();
    }
    // The layout in memory as text: sizes, then every node with all its values.
    static QString CardText(TCard& ACard)
    {
        // First line: width, attribute height and detail height. Then, in pre-order, one line per
        // node with its child count and every field as name=value, so any change to a node or to
        // the tree's shape changes the text.
        QString r = QStringLiteral("%1 %2 %3\n").arg(ACard.Width()).arg(ACard.HeightAtr()).arg(ACard.HeightDet());
        PreOrder(ACard.RootCtrlTree.get(), &TCtrlTree::CtrlTreeList, [&](TCtrlTree* AN) {
            r += QStringLiteral("%1 ").arg(AN->CtrlTreeList.Count());
            for (int i = 0; i < AN->FldCount(); ++i)
                r += AN->TSObj::Fld(i).Field + QLatin1Char('=') + AN->TSObj::Fld(i).AsString() + QLatin1Char(' ');
            r += QLatin1Char('\n');
        });
        return r;
    }
    static QString TblText(TTbl& ATbl)
    {
        // Same as CardText for a column tree, with each node's long caption after its child count;
        // the layout's sizes are not part of it.
        QString r;
        PreOrder(ATbl.TblTree.get(), &TTblTree::TblTreeList, [&](TTblTree* AN) {
            r += QStringLiteral("%1 %2 ").arg(AN->TblTreeList.Count()).arg(AN->LongCapt);
            for (int i = 0; i < AN->FldCount(); ++i)
                r += AN->TSObj::Fld(i).Field + QLatin1Char('=') + AN->TSObj::Fld(i).AsString() + QLatin1Char(' ');
            r += QLatin1Char('\n');
        });
        return r;
    }
    // The stored control tree is a nested set numbered 1 … 2n whose shape is the tree in memory.
    void ExpectStoredAsInMemory(TCard& ACard)
    {
        // A second TCard is loaded from the database by the layout's id. Each node, in pre-order,
        // is printed as left:right:children:caption:field id for both trees and the lists must
        // match. Then the row count n must give min left 1, max right 2n and 2n distinct bounds.
        // Example: a root with two leaves is 1–6 with leaves 2–3 and 4–5, so n is 3 and the bounds
        // 1 to 6 are all used once.
        TCard stored;
        ASSERT_TRUE(stored.LoadById(ACard.Id(), true));
        QStringList mem, db;
        // shape returns a visitor bound by reference to the list it is given, so each list must
        // outlive its PreOrder call, as mem and db do here.
        auto shape = [](QStringList& AOut) {
            return [&AOut](TCtrlTree* AN) {
                AOut << QStringLiteral("%1:%2:%3:%4:%5").arg(AN->Lft()).arg(AN->Rgt()).arg(AN->CtrlTreeList.Count())
                            .arg(AN->Capt(), AN->FldId().AsString());
            };
        };
        PreOrder(ACard.RootCtrlTree.get(), &TCtrlTree::CtrlTreeList, shape(mem));
        PreOrder(stored.RootCtrlTree.get(), &TCtrlTree::CtrlTreeList, shape(db));
        EXPECT_EQ(db, mem);
        const int n = Int(QStringLiteral("select count(*) from CTRLTREE where CARD_ID = %1").arg(ACard.Id()));
        EXPECT_EQ(n, mem.size());
        EXPECT_EQ(Int(QStringLiteral("select min(CTRLTREE_LFT) from CTRLTREE where CARD_ID = %1").arg(ACard.Id())), 1);
        EXPECT_EQ(Int(QStringLiteral("select max(CTRLTREE_RGT) from CTRLTREE where CARD_ID = %1").arg(ACard.Id())), 2 * n);
        EXPECT_EQ(Int(QStringLiteral("select count(distinct b) from (select CTRLTREE_LFT b from CTRLTREE where CARD_ID = %1"
                                     " union all select CTRLTREE_RGT from CTRLTREE where CARD_ID = %1)").arg(ACard.Id())),
                  2 * n);
    }

    // Opens the deal's card from "Данные" and looks at it.
    void InDealCard(int ADeal, const std::function<void(QWidget*)>& AWork)
    {
        // Opens the deal grid from the data menu and focuses the deal. The card's modal handler is
        // registered before EditClick, runs AWork and closes the card; seen shows the card really
        // opened. AWork is copied into the handler so it outlives the call.
        QAction* item = DataItem(QStringLiteral("Сделки"));
        ASSERT_TRUE(item);
        item->trigger();
        TWinTbl& deals = *DataWindow("DEAL")->WinData->WinTbl;
        deals.SetFocusRecId(ADeal);
        ASSERT_EQ(deals.FocusedRecId(), Variant(ADeal));
        bool seen = false;
        OnModal(O("DEAL")->Capt(), [&, AWork](QWidget* ACard) {
            seen = true;
            AWork(ACard);
            ACard->close();
        });
        deals.EditClick();
        EXPECT_TRUE(seen);
    }
    TWinTbl& DealGrid()
    {
        // Triggering the menu item again brings up the deal data window; the grid is taken from it
        // afresh on every call.
        DataItem(QStringLiteral("Сделки"))->trigger();
        return *DataWindow("DEAL")->WinData->WinTbl;
    }
    static QStringList Headers(TWinTbl& ATbl)
    {
        // Display texts of the model's horizontal headers, left to right.
        QStringList r;
        for (int c = 0; c < ATbl.Model->columnCount(); ++c)
            r << ATbl.Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return r;
    }
    // The captions of the labels on the card's attribute area and its tab sheets.
    static QStringList LabelTexts(QWidget* ACard)
    {
        // findChildren is recursive, so labels on tab sheets count too. Empty labels are skipped
        // and the list is sorted, so comparisons ignore the order of the widgets.
        QStringList r;
        for (QLabel* l : ACard->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                r << l->text();
        r.sort();
        return r;
    }
    static QTabWidget* TabsWith(QWidget* ACard, const QString& ATab)
    {
        // Returns the first tab widget with a tab of that text, or null when there is none.
        for (QTabWidget* t : ACard->findChildren<QTabWidget*>())
            for (int i = 0; i < t->count(); ++i)
                if (t->tabText(i) == ATab)
                    return t;
        return nullptr;
    }
    static QStringList TabTexts(QTabWidget* ATabs)
    {
        QStringList r;
        // A null tab widget gives an empty list, so a TabsWith that found nothing can be passed
        // straight in.
        for (int i = 0; ATabs && i < ATabs->count(); ++i)
            r << ATabs->tabText(i);
        return r;
    }

    // Runs a save with each of its statements failing in turn: each failure is
    // raised and leaves the database, the catalogue and AMemory as they were;
    // then the save goes through.
    void AllOrNothing(const std::function<void()>& ASave, const std::function<QString()>& AMemory)
    {
        // FailStatementAt(n) arms a failure for the save's n-th statement. If it is still pending
        // afterwards, the save ran fewer than n statements and so finished: it must then raise
        // nothing, have run at least one statement and have changed the schema text. Otherwise it
        // must have raised, with schema, catalogue and memory text unchanged. For a save of 12
        // statements, n 1 to 12 each fail and n 13 lets it through; 400 is the cap.
        const QString schema = SchemaText(*DB);
        const QString catalogue = CatalogueText(*DB->ObjList);
        const QString memory = AMemory();
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 400) << "the save never finished";
            DB->ibdb->FailStatementAt(n);
            const QString error = RaisedText(ASave);
            if (DB->ibdb->FailPending()) {
                DB->ibdb->FailStatementAt(0);
                ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                ASSERT_GT(n, 1) << "the save ran no statement";
                ASSERT_NE(SchemaText(*DB), schema) << "the save stored nothing";
                return;
            }
            ASSERT_FALSE(error.isEmpty()) << "statement " << n;
            ASSERT_EQ(SchemaText(*DB), schema) << "statement " << n << ": " << error.toStdString();
            ASSERT_EQ(CatalogueText(*DB->ObjList), catalogue) << "statement " << n;
            ASSERT_EQ(AMemory(), memory) << "statement " << n;
        }
    }

    // Parent widget of every designer the tests build, shown at 1100 by 640.
    std::unique_ptr<QWidget> Host;
    // The card designer made by NewConf; Tree and Check hold the grid and detail book designers
    // the same way.
    std::unique_ptr<TWinCardConf> Conf;
    std::unique_ptr<TWinTreeTbl> Tree;
    std::unique_ptr<TWinDetCheckList> Check;
};

// ---------------------------------------------------------------- card designer

// Every field type gets its kind of control, as a person adds it from the
// field submenu after removing the one the card had.
TEST_F(DesignerTest, FieldsOfEveryTypeGetTheirControls)
{
    Begin();
    // One case per field type: the control kind the designer must choose, the widget class its
    // preview must inherit, and whether it gets a caption label.
    struct TCase {
        TFldType Type;
        TCtrlType Ctrl;
        const char* Widget;
        bool Label;
    };
    // The check box is the only kind here with no label; references, formulas and object templates
    // get a TEditBtn, dates a TDateEditBox, the others a QLineEdit.
    const TCase cases[] = {
        {ftPK, ctEditInt, "QLineEdit", true},       {ftInt, ctEditInt, "QLineEdit", true},
        {ftString, ctEditStr, "QLineEdit", true},   {ftFK, ctEditObj, "TEditBtn", true},
        {ftBoolean, ctCheckBx, "QCheckBox", false}, {ftNum182, ctEditNum182, "QLineEdit", true},
        {ftNum183, ctEditNum183, "QLineEdit", true}, {ftNum184, ctEditNum184, "QLineEdit", true},
        {ftDate, ctDateEdit, "TDateEditBox", true}, {ftFormula, ctFormula, "TEditBtn", true},
        {ftObjTempl, ctObjTempl, "TEditBtn", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(DB->FldTypeToCapt(c.Type).toStdString());
        const Variant code = DB->FldTypeToCode(c.Type);
        // a field of that type on a default card; key fields are never on one
        const QString sql = c.Type == ftPK
            ? QStringLiteral("select first 1 c.CARD_ID, f.FLD_ID from FLD f join CARD c on c.OBJ_ID = f.OBJ_ID"
                             " where f.FLDTYPE_ID = %1 and c.CARD_SID = 'Default' order by f.FLD_ID")
            : QStringLiteral("select first 1 c.CARD_ID, f.FLD_ID from CTRLTREE t join CARD c on c.CARD_ID = t.CARD_ID"
                             " join FLD f on f.FLD_ID = t.FLD_ID where f.FLDTYPE_ID = %1 and c.CARD_SID = 'Default'"
                             " order by f.FLD_ID");
        // The first row gives the card and the field of the lowest field id; Eof means the demo
        // database has no such field, which fails and ends the test.
        auto q = DB->CreateIBSQLS();
        q->SetSQL(sql.arg(code.AsInteger()));
        q->ExecQuery();
        ASSERT_FALSE(q->Eof()) << "no field of that type on a card";
        const int cardId = q->Fields(0).AsInteger();
        TFld* fld = DB->ObjList->GetFldById(q->Fields(1).AsInteger());
        q->Close();

        // A new designer per case, so the previous case's edits never carry over.
        TWinCardConf& d = NewConf();
        d.SetCardId(Variant(cardId));
        // The existing control is removed first through the menu's last item, which must be a
        // deletion; afterwards neither the structure tree nor the preview knows the field.
        if (c.Type != ftPK) {
            Focus(d, fld->Capt());
            const QStringList menu = MenuTexts(d);
            ASSERT_TRUE(menu.last().startsWith(QStringLiteral("Удалить"))) << menu.join(',').toStdString();
            Choose(d, {menu.last()});
            EXPECT_TRUE(d.vt->findItems(fld->Capt(), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
            EXPECT_FALSE(d.WinCard->WinAtr->GetWinCtrlTreeByFld(fld));
        }
        // Added from the root through the field submenu, as a person would do it.
        Focus(d, QStringLiteral("Структура"));
        Choose(d, {QStringLiteral("Добавить поле объекта"), fld->Capt()});
        TWinCtrlTree* w = d.WinCard->WinAtr->GetWinCtrlTreeByFld(fld);
        ASSERT_TRUE(w);
        EXPECT_EQ(d.FocusedData, w) << "the new control is focused";
        EXPECT_EQ(w->CtrlTree->CtrlTreeType(), c.Ctrl);
        // The new control takes its read-only-on-add and read-only-on-edit flags from the field's
        // access settings.
        EXPECT_EQ(w->CtrlTree->ROAdd(), fld->RoAddAcc());
        EXPECT_EQ(w->CtrlTree->ROEdt(), fld->RoEdtAcc());
        ASSERT_TRUE(w->WinControl);
        EXPECT_TRUE(w->WinControl->inherits(c.Widget)) << w->WinControl->metaObject()->className();
        EXPECT_EQ(bool(w->LabelControl), c.Label);
        // a new control at the root: top 8, left 96 or the next step of the
        // grid clear of its label; the label at 8, 11
        EXPECT_EQ(w->WinControl->y(), 8);
        EXPECT_GE(w->WinControl->x(), 96);
        // The control's left edge lies on the 8-pixel grid.
        EXPECT_EQ(w->WinControl->x() % 8, 0);
        if (c.Label) {
            EXPECT_EQ(w->LabelControl->pos(), QPoint(8, 11));
            EXPECT_LT(w->LabelControl->x() + w->LabelControl->fontMetrics().horizontalAdvance(w->LabelControl->text()),
                      w->WinControl->x());
            // Either the minimum of 96 holds, or the control is at most one grid step past the
            // label's right end plus 8.
            EXPECT_TRUE(w->WinControl->x() == 96 || w->WinControl->x() - 8 <= w->LabelControl->x()
                        + w->LabelControl->fontMetrics().horizontalAdvance(w->LabelControl->text()) + 8)
                << "no further right than needed";
        } else {
            EXPECT_EQ(w->WinControl->x(), 96);
        }
        // the buttons offer what the kind allows
        EXPECT_EQ(d.btWidthUp->isEnabled(), c.Ctrl != ctCheckBx);
        // No kind in the list may grow taller from the preview buttons.
        EXPECT_FALSE(d.btHeightUp->isEnabled());
        // Only kinds with a label can move their label left.
        EXPECT_EQ(d.btLabelLeft->isEnabled(), c.Label);
        EXPECT_TRUE(d.btLeft->isEnabled());
        // the field now has a control: the submenu no longer lists it
        d.CreatePM();
        for (QAction* a : d.PM->actions()) {
            if (a->menu()) {
                for (QAction* f : a->menu()->actions()) {
                    EXPECT_NE(f->text(), fld->Capt());
                }
            }
        }
        // Dropped at the end of each case, so the next case starts without a designer.
        Conf.reset();
    }
}

TEST_F(DesignerTest, ContextMenuFollowsTheFocusedKind)
{
    Begin();
    // The deal's default card, on which every field but the key already has a control.
    TWinCardConf& d = NewConf();
    d.SetCardId(Variant(LayoutId("CARD", "DEAL")));
    // What a focused root offers outside developer mode; devAdders are added only while DevMode is
    // on.
    const QStringList adders = {QStringLiteral("Добавить поле объекта"), QStringLiteral("Добавить панель вкладок"),
                                QStringLiteral("Добавить метку...")};
    const QStringList devAdders = {QStringLiteral("Добавить кнопку..."), QStringLiteral("Добавить флажок..."),
                                   QStringLiteral("Добавить поле строки...")};
    Focus(d, QStringLiteral("Структура"));
    EXPECT_EQ(MenuTexts(d), adders) << "the root offers no deletion";
    // all the deal's fields have controls but the key
    d.CreatePM();
    // The first action of the menu is the field submenu.
    QMenu* fields = d.PM->actions().first()->menu();
    ASSERT_TRUE(fields);
    QStringList listed;
    for (QAction* a : fields->actions())
        listed << a->text();
    // Only the key is left without a control, so the submenu lists just its caption.
    EXPECT_EQ(listed, QStringList{O("DEAL")->PKFld->Capt()});
    // DevMode is global; it is set back to false further down so later checks see the normal menu.
    DevMode = true;
    EXPECT_EQ(MenuTexts(d), adders + devAdders);

    // a page control, a tab sheet on it; what each offers
    Choose(d, {QStringLiteral("Добавить панель вкладок")});
    // Adding a page control focuses it, and a page control offers only a tab sheet and its own
    // deletion.
    EXPECT_EQ(MenuTexts(d), (QStringList{QStringLiteral("Добавить вкладку..."), QStringLiteral("Удалить панель вкладок")}));
    // The prompt answer is registered before the menu item that opens the prompt.
    Answer(QStringLiteral("Добавление вкладки"), QStringLiteral("Лист"));
    Choose(d, {QStringLiteral("Добавить вкладку...")});
    EXPECT_EQ(MenuTexts(d), (adders + devAdders
                             + QStringList{QStringLiteral("Переименовать вкладку..."), QStringLiteral("Удалить вкладку")}));
    Answer(QStringLiteral("Добавление кнопки"), QStringLiteral("Кнопка"));
    Choose(d, {QStringLiteral("Добавить кнопку...")});
    // On a button inside a sheet the page-control adder is missing: no page control is offered
    // within the sheet.
    const QStringList noPages = QStringList{adders[0], adders[2]} + devAdders;
    EXPECT_EQ(MenuTexts(d), (noPages + QStringList{QStringLiteral("-"), QStringLiteral("Переименовать кнопку..."),
                                                   QStringLiteral("Удалить кнопку")}));
    DevMode = false;
    EXPECT_EQ(MenuTexts(d), (QStringList{adders[0], adders[2], QStringLiteral("-"), QStringLiteral("Удалить кнопку")}))
        << "outside developer mode buttons are neither added nor renamed";
    Focus(d, QStringLiteral("Номер"));
    EXPECT_EQ(MenuTexts(d), (QStringList{adders[0], adders[2], QStringLiteral("Удалить поле")}));
    // the key has a control now: nothing left to add
    Choose(d, {QStringLiteral("Добавить поле объекта"), O("DEAL")->PKFld->Capt()});
    d.CreatePM();
    EXPECT_FALSE(d.PM->actions().first()->isEnabled());
}

// A caption longer than the layout's column is refused by the prompt, naming the
// field and its size; the prompt keeps the text and no node is added.
TEST_F(DesignerTest, CaptionLongerThanItsColumnIsRefusedByThePrompt)
{
    Begin();
    TWinCardConf& d = NewConf();
    d.SetCardId(Variant(LayoutId("CARD", "DEAL")));
    Focus(d, QStringLiteral("Структура"));
    const QString before = CardText(*d.WinCard->Card);
    // The caption column of the control tree, whose size sets the limit.
    TFld* capt = O("CTRLTREE")->GetFldByField(QStringLiteral("CTRLTREE_CAPT"));
    // One character over the column's size.
    const QString tooLong(capt->Size() + 1, u'Ё');
    QString refusal, kept;
    // The refusal box is caught by WhenModal, registered inside the prompt's handler before OK is
    // pressed. After the box is closed, a timer on the prompt reads the edit and cancels once the
    // box's loop has returned, so the text is read from the prompt still open.
    OnModal(QStringLiteral("Добавление метки"), [&](QWidget* AW) {
        Type(AW->findChild<QLineEdit*>(QStringLiteral("Name")), tooLong);
        WhenModal([&, AW](QWidget* AE) {
            refusal = static_cast<QMessageBox*>(AE)->text();
            AE->close();
            QTimer::singleShot(20, AW, [&, AW] {
                kept = AW->findChild<QLineEdit*>(QStringLiteral("Name"))->text();
                ButtonOf(AW, QStringLiteral("Отмена"))->click();
            });
        });
        ButtonOf(AW, QStringLiteral("ОК"))->click();
    });
    Choose(d, {QStringLiteral("Добавить метку...")});
    // The message names the field's caption, its size and the length typed.
    EXPECT_EQ(refusal, QStringLiteral("В поле \"%1\" помещается не более %2 символов, а введено %3.")
                           .arg(capt->Capt()).arg(capt->Size()).arg(tooLong.size()));
    EXPECT_EQ(kept, tooLong);
    // Cancelling after the refusal leaves the layout in memory unchanged.
    EXPECT_EQ(CardText(*d.WinCard->Card), before);
}

// The deal card redesigned in the designer and saved is what the deal card
// opened from "Данные" shows: places, sizes, captions, a tab sheet with the
// controls put on it, the control taken away.
TEST_F(DesignerTest, RedesignedDealCardIsWhatTheDealCardShows)
{
    Begin();
    const int deal = DealOf("velkor");
    const int cardId = LayoutId("CARD", "DEAL");
    QRect noteBefore;
    QPoint noteLabelBefore;
    // The note's geometry and its label's position on the stored card, before any change, are the
    // base for the moves below.
    InDealCard(deal, [&](QWidget* ACard) {
        QLineEdit* note = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        ASSERT_TRUE(note);
        noteBefore = note->geometry();
        for (QLabel* l : ACard->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Примечание"))
                noteLabelBefore = l->pos();
        EXPECT_TRUE(ByLabel(ACard, QStringLiteral("Ответственный")));
    });

    TWinCardConf& d = NewConf();
    d.SetCardId(Variant(cardId));
    // The save button is enabled once a card is set.
    EXPECT_TRUE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    QStringList top;
    // Direct children of the root, in tree order.
    for (int i = 0; i < d.vt->topLevelItem(0)->childCount(); ++i)
        top << d.vt->topLevelItem(0)->child(i)->text(0);
    EXPECT_EQ(top, (QStringList{"Номер", "Дата", "Клиент", "Валюта", "Ответственный", "Примечание"}));

    // the note: two rows down, three steps wider, its label one step right
    TCtrlTree* note = Focus(d, QStringLiteral("Примечание"));
    ASSERT_TRUE(note);
    // Two rows down is 2 × 22 = 44 pixels and three width steps are 3 × 8 = 24; a note at top 100
    // and width 200 ends at top 144 and width 224.
    Press(d.btBottom, 2);
    Press(d.btWidthUp, 3);
    // One step right moves the label by 8 pixels; the label also follows the control down by 44.
    Press(d.btLabelRigth);
    EXPECT_FALSE(d.btHeightUp->isEnabled());
    const QRect noteAfter(noteBefore.left(), noteBefore.top() + 44, noteBefore.width() + 24, noteBefore.height());
    const QPoint noteLabelAfter(noteLabelBefore.x() + 8, noteLabelBefore.y() + 44);
    EXPECT_EQ(d.FocusedData->WinControl->geometry(), noteAfter) << "the preview follows at once";
    EXPECT_EQ(d.FocusedData->LabelControl->pos(), noteLabelAfter);
    // the one responsible goes
    Focus(d, QStringLiteral("Ответственный"));
    // The responsible field's control goes away here and comes back on the tab sheet below.
    Choose(d, {QStringLiteral("Удалить поле")});

    // a page control under the fields, one row taller, with a sheet "Прочее"
    Focus(d, QStringLiteral("Структура"));
    Choose(d, {QStringLiteral("Добавить панель вкладок")});
    // A new page control sits at 8, 8, as wide as the attribute panel less 16, and 154 high.
    TCtrlTree* pages = d.FocusedData->CtrlTree;
    EXPECT_EQ(pages->CLeft(), 8);
    EXPECT_EQ(pages->CTop(), 8);
    EXPECT_EQ(pages->CWidth(), d.WinCard->AtrPanel->width() - 16);
    EXPECT_EQ(pages->CHeight(), 154);
    // Seven rows down: 8 + 7 × 22 = 162. One row taller: 154 + 22 = 176.
    Press(d.btBottom, 7);
    Press(d.btHeightUp);
    EXPECT_EQ(d.FocusedData->WinControl->geometry(), QRect(8, 162, pages->CWidth(), 176));
    Answer(QStringLiteral("Добавление вкладки"), QStringLiteral("Прочее"));
    Choose(d, {QStringLiteral("Добавить вкладку...")});
    // on it: the one responsible again, a label renamed, and in developer mode
    // a button, a check box and a free string field renamed
    Choose(d, {QStringLiteral("Добавить поле объекта"), QStringLiteral("Ответственный")});
    // Added while the sheet is focused, the control goes on the sheet.
    TCtrlTree* usr = d.FocusedData->CtrlTree;
    EXPECT_EQ(usr->Parent->Capt(), QStringLiteral("Прочее"));
    EXPECT_GE(usr->CLeft(), 96) << "clear of its caption";
    EXPECT_LT(8 + d.FocusedData->LabelControl->fontMetrics().horizontalAdvance(QStringLiteral("Ответственный")),
              usr->CLeft());
    // The first label on the sheet sits at top 11, like the first label at the root.
    EXPECT_EQ(usr->LTop(), 11);
    Answer(QStringLiteral("Добавление метки"), QStringLiteral("Метка"));
    Choose(d, {QStringLiteral("Добавить метку...")});
    // A new label goes one 22-pixel row below the lowest one: 11 + 22 = 33.
    EXPECT_EQ(d.FocusedData->CtrlTree->LTop(), 33) << "a row below the label before";
    EXPECT_EQ(d.FocusedData->CtrlTree->LLeft(), 8);
    Answer(QStringLiteral("Переименование метки"), QStringLiteral("Заметка к сделке"));
    Choose(d, {QStringLiteral("Переименовать метку...")});
    EXPECT_TRUE(Node(d, QStringLiteral("Заметка к сделке")));
    DevMode = true;
    Answer(QStringLiteral("Добавление кнопки"), QStringLiteral("Печать"));
    Choose(d, {QStringLiteral("Добавить кнопку...")});
    // A new button is 80 pixels wide.
    EXPECT_EQ(d.FocusedData->CtrlTree->CWidth(), 80);
    Answer(QStringLiteral("Добавление флажка"), QStringLiteral("Флажок"));
    Choose(d, {QStringLiteral("Добавить флажок...")});
    Answer(QStringLiteral("Переименование флажка"), QStringLiteral("Срочная"));
    Choose(d, {QStringLiteral("Переименовать флажок...")});
    Answer(QStringLiteral("Добавление поля строки"), QStringLiteral("Код"));
    Choose(d, {QStringLiteral("Добавить поле строки...")});
    TCtrlTree* code = d.FocusedData->CtrlTree;
    // A new free string field is between 80 and 240 pixels wide.
    EXPECT_GE(code->CWidth(), 80);
    EXPECT_LE(code->CWidth(), 240);
    DevMode = false;
    // the attribute area grows by eight rows to hold the sheet
    const int heightAtr = d.WinCard->Card->HeightAtr() + 8 * 22;
    // The preview form and its splitter are both grown, so the save picks up the taller attribute
    // area.
    d.WinCard->Form->resize(d.WinCard->Form->width(), d.WinCard->Form->height() + 8 * 22);
    d.WinCard->Sp->setSizes({heightAtr, d.WinCard->Card->HeightDet()});

    // Saved through the toolbar action, as a click would do it.
    d.WinToolBar->GetByBtnType(btSave)->Btn->trigger();
    ASSERT_NO_FATAL_FAILURE(ExpectStoredAsInMemory(*d.WinCard->Card));
    EXPECT_EQ(Int(QStringLiteral("select CARD_HEIGHTATR from CARD where CARD_ID = %1").arg(cardId)), heightAtr);

    // the positions the deal card shows are the layout's
    const QPoint usrPos(usr->CLeft(), usr->CTop());
    const QPoint codePos(code->CLeft(), code->CTop());
    // The deal card opened again must show the saved layout.
    InDealCard(deal, [&](QWidget* ACard) {
        QLineEdit* n = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->geometry(), noteAfter);
        for (QLabel* l : ACard->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("Примечание")) {
                EXPECT_EQ(l->pos(), noteLabelAfter);
            }
        }
        QTabWidget* tabs = TabsWith(ACard, QStringLiteral("Прочее"));
        ASSERT_TRUE(tabs);
        EXPECT_EQ(TabTexts(tabs), QStringList{QStringLiteral("Прочее")});
        EXPECT_EQ(tabs->geometry(), QRect(8, 162, pages->CWidth(), 176));
        QWidget* sheet = tabs->widget(0);
        QWidget* u = ByLabel(sheet, QStringLiteral("Ответственный"));
        ASSERT_TRUE(u) << "the one responsible is on the sheet";
        EXPECT_EQ(u->pos(), usrPos);
        // The responsible field's label appears once in the whole card, on the sheet only.
        EXPECT_EQ(LabelTexts(ACard).count(QStringLiteral("Ответственный")), 1);
        // Sorted labels on the sheet: the renamed label, the string field "Код" and the field; the
        // check box's caption is not a QLabel.
        EXPECT_EQ(LabelTexts(sheet), (QStringList{"Заметка к сделке", "Код", "Ответственный"}));
        QWidget* c = ByLabel(sheet, QStringLiteral("Код"));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->pos(), codePos);
        EXPECT_TRUE(ButtonOf(sheet, QStringLiteral("Печать")));
        QCheckBox* box = sheet->findChild<QCheckBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Срочная"));
    });
}

TEST_F(DesignerTest, NewCardLayoutHasGridSizesAndARootNode)
{
    Begin();
    // The link from OBJ to CARD through CARD's OBJ_ID; passed to InitDefaultValues with the deal's
    // object id, it makes the new layout belong to the deal.
    TObjLink* link = O("OBJ")->ChildList.GetByFld(O("CARD")->GetFldByField(QStringLiteral("OBJ_ID")));
    ASSERT_TRUE(link);
    std::set<int> widths;
    // the registry makes the layout rows' own cards
    for (const char* table : {"TBL", "DETBOOK"}) {
        std::unique_ptr<TWinCard> made = CreateConfigCard(nullptr, Host.get(), O(table), nullptr);
        EXPECT_TRUE(QLatin1String(table) == QLatin1String("TBL") ? bool(dynamic_cast<TWinCardTbl*>(made.get()))
                                                                 : bool(dynamic_cast<TWinCardDetBook*>(made.get())))
            << table;
    }
    // Three new layouts, each checked the same way.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<TWinCard> made = CreateConfigCard(nullptr, Host.get(), O("CARD"), nullptr);
        ASSERT_TRUE(dynamic_cast<TWinCardCard*>(made.get()));
        TWinCard& card = *made;
        card.Init();
        card.InitDefaultValues(link, Variant(O("DEAL")->Id()));
        card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("CARD_CAPT"))->SetValue(Variant(QStringLiteral("Новая")));
        card.Save();
        const int id = card.RecId();
        const int width = Int(QStringLiteral("select CARD_WIDTH from CARD where CARD_ID = %1").arg(id));
        // A new layout is 240 to 320 pixels wide on the 8-pixel grid, and 200 high in both areas.
        EXPECT_GE(width, 240);
        EXPECT_LE(width, 320);
        EXPECT_EQ(width % 8, 0);
        widths.insert(width);
        EXPECT_EQ(Int(QStringLiteral("select CARD_HEIGHTATR from CARD where CARD_ID = %1").arg(id)), 200);
        EXPECT_EQ(Int(QStringLiteral("select CARD_HEIGHTDET from CARD where CARD_ID = %1").arg(id)), 200);
        // Its only control node is the root, numbered 1:2.
        EXPECT_EQ(Value(QStringLiteral("select CTRLTRTP_ID || ':' || CTRLTREE_LFT || ':' || CTRLTREE_RGT from CTRLTREE"
                                       " where CARD_ID = %1").arg(id)).AsString(),
                  QStringLiteral("%1:1:2").arg(DB->CtrlTreeTypeToCode(ctRoot).AsInteger()));
        // the designer opens it with its one root
        TWinCardConf& d = NewConf();
        d.SetCardId(Variant(id));
        EXPECT_EQ(d.vt->topLevelItemCount(), 1);
        EXPECT_EQ(d.vt->topLevelItem(0)->childCount(), 0);
        Conf.reset();
    }
}

// The preview is resized by its size grip on the card window's grid, the pane
// scrolls when it is larger, and Save stores its size.
TEST_F(DesignerTest, PreviewResizesOnTheCardGrid)
{
    Begin();
    const int cardId = LayoutId("CARD", "DEAL");
    TWinCardConf& d = NewConf();
    d.SetCardId(Variant(cardId));
    QWidget* form = d.WinCard->Form;
    auto* grip = form->findChild<QSizeGrip*>(QStringLiteral("PreviewGrip"));
    ASSERT_TRUE(grip);
    EXPECT_TRUE(grip->isVisible());
    // The size grip sits in the preview's bottom-right corner.
    EXPECT_EQ(grip->geometry().bottomRight(), form->rect().bottomRight());
    const QSize before = form->size();
    ASSERT_EQ(before.width() % 8, 0);
    // Both deltas are rounded up to the next step of 8: a width of 800 plus 13 becomes 816, and a
    // growth of 5 becomes 8.
    form->resize(before.width() + 13, before.height() + 5);
    EXPECT_EQ(form->size(), QSize(before.width() + 16, before.height() + 8));
    EXPECT_EQ(grip->geometry().bottomRight(), form->rect().bottomRight()) << "the grip keeps to the corner";
    // The client panel is at least as large as the preview, so the pane scrolls when the preview
    // outgrows it.
    EXPECT_GE(d.ClientPanel->minimumWidth(), form->width());
    EXPECT_GE(d.ClientPanel->minimumHeight(), form->height());
    // Save stores the snapped width.
    d.Save();
    EXPECT_EQ(Int(QStringLiteral("select CARD_WIDTH from CARD where CARD_ID = %1").arg(cardId)), before.width() + 16);
}

// ---------------------------------------------------------------- grid designer

// The grid designer never offers the password digest as a column, on the users
// nor along a deal's owner.
TEST_F(DesignerTest, GridDesignerNeverOffersThePassword)
{
    Begin();
    Tree = std::make_unique<TWinTreeTbl>(nullptr, Host.get());
    TWinTreeTbl& d = *Tree;
    // On the users' object the login is offered and the password is not.
    d.Init(O("USR"));
    EXPECT_TRUE(d.ItemByPath({"Логин"}));
    EXPECT_FALSE(d.ItemByPath({"Пароль"}));
    d.Init(O("DEAL"));
    // Along the deal's reference to its responsible user, the same holds one level down.
    EXPECT_TRUE(d.ItemByPath({"Ответственный", "Логин"}));
    EXPECT_FALSE(d.ItemByPath({"Ответственный", "Пароль"}));
}

// Columns ticked along references are what the grid shows afterwards, in the
// field tree's order, under their long captions, filled through the new joins.
TEST_F(DesignerTest, GridDesignerColumnsAreWhatTheGridShows)
{
    Begin();
    const int tblId = LayoutId("TBL", "DEAL");
    Tree = std::make_unique<TWinTreeTbl>(nullptr, Host.get());
    TWinTreeTbl& d = *Tree;
    // Before an object and a layout are set there is nothing to save.
    EXPECT_FALSE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    d.Init(O("DEAL"));
    d.SetTblId(Variant(tblId));
    ASSERT_TRUE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    // the stored columns are ticked; references carry no box
    auto ticked = [&](const QStringList& APath) {
        QTreeWidgetItem* i = d.ItemByPath(APath);
        EXPECT_TRUE(i) << APath.join('>').toStdString();
        return i && i->data(0, Qt::CheckStateRole).isValid() && i->checkState(0) == Qt::Checked;
    };
    EXPECT_TRUE(ticked({"Номер"}));
    EXPECT_TRUE(ticked({"Дата"}));
    EXPECT_TRUE(ticked({"Клиент", "Наименование"}));
    EXPECT_FALSE(ticked({"Клиент", "Город"}));
    EXPECT_FALSE(d.ItemByPath({"Клиент"})->data(0, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(ticked({"Код"})) << "the key is a field like any other";
    // a reference seen higher on the path stops there
    QTreeWidgetItem* again = d.ItemByPath({"Ответственный", "Группа"});
    ASSERT_TRUE(again);

    // Sets a box directly, as a click would.
    auto set = [&](const QStringList& APath, bool AOn) {
        QTreeWidgetItem* i = d.ItemByPath(APath);
        ASSERT_TRUE(i) << APath.join('>').toStdString();
        i->setCheckState(0, AOn ? Qt::Checked : Qt::Unchecked);
    };
    set({"Дата"}, false);
    set({"Клиент", "Город"}, true);
    set({"Клиент", "Группа", "Название"}, true);
    set({"Валюта", "Наименование"}, false);
    set({"Ответственный", "Имя"}, false);
    set({"Ответственный", "Логин"}, true);
    set({"Примечание"}, false);
    // Saved through the toolbar action.
    d.WinToolBar->GetByBtnType(btSave)->Btn->trigger();
    // Leaves in the order of the field tree, not in the order they were ticked.
    const QStringList expected = {"Номер", "Клиент>Наименование", "Клиент>Город", "Клиент>Группа>Название",
                                  "Ответственный>Логин"};
    // stored as a nested set numbered without gaps, with new keys
    const int n = Int(QStringLiteral("select count(*) from TBLTREE where TBL_ID = %1").arg(tblId));
    // The root, five leaves, the two references "Клиент" and "Ответственный", and "Группа" beneath
    // "Клиент": 9 nodes, so the right bounds reach 18.
    EXPECT_EQ(n, 1 + 5 + 2 + 1);
    EXPECT_EQ(Int(QStringLiteral("select max(TBLTREE_RGT) from TBLTREE where TBL_ID = %1").arg(tblId)), 2 * n);
    TTbl stored;
    stored.LoadById(tblId, true);
    QStringList leaves;
    // Leaves are the nodes other than the root that have no children.
    PreOrder(stored.TblTree.get(), &TTblTree::TblTreeList, [&](TTblTree* AN) {
        if (AN->TblTreeList.IsEmpty() && AN != stored.TblTree.get())
            leaves << AN->LongCapt;
    });
    EXPECT_EQ(leaves, expected);

    TWinTbl& grid = DealGrid();
    EXPECT_EQ(Headers(grid), expected);
    // Going to the end fetches every row, so all of them are compared below.
    grid.GotoEnd();
    ASSERT_GT(grid.Count(), 0);
    QHash<int, QStringList> want;
    auto q = DB->CreateIBSQLS();
    // The client group is a left join since a client may have none; its name then reads empty, as
    // the grid shows it.
    q->SetSQL(QStringLiteral("select d.DEAL_ID, d.DEAL_NUM, c.CLIENT_NAME, c.CLIENT_CITY, g.CLIENTGRP_NAME, u.USR_LOGIN"
                             " from DEAL d join CLIENT c on c.CLIENT_ID = d.CLIENT_ID"
                             " left join CLIENTGRP g on g.CLIENTGRP_ID = c.CLIENTGRP_ID"
                             " join USR u on u.USR_ID = d.USR_ID"));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        want.insert(q->Fields(0).AsInteger(), {q->Fields(1).AsString(), q->Fields(2).AsString(), q->Fields(3).AsString(),
                                               q->Fields(4).AsString(), q->Fields(5).AsString()});
    q->Close();
    std::set<QString> groups;
    for (int r = 0; r < grid.Count(); ++r) {
        // The row's key is read from the select's primary-key column of the fetched rows.
        const int key = grid.Rows[static_cast<size_t>(r)][static_cast<size_t>(grid.SelectSQL->PKSQLFldIndex)].AsInteger();
        QStringList row;
        for (int c = 0; c < grid.ColumnCount(); ++c)
            row << grid.CellText(r, c);
        EXPECT_EQ(row, want.value(key)) << "deal " << key;
        groups.insert(row[3]);
    }
    // Passes unless every group read empty, which would mean the group join added nothing.
    EXPECT_FALSE(groups.count(QString()) && groups.size() == 1) << "the client groups are fetched";

    // the designer shows the new columns ticked when the layout is shown again
    d.SetTblId(Variant::Null());
    EXPECT_FALSE(d.ChecksOn());
    EXPECT_FALSE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    d.SetTblId(Variant(tblId));
    EXPECT_TRUE(ticked({"Клиент", "Группа", "Название"}));
    EXPECT_FALSE(ticked({"Дата"}));
    // the tree made again (the fields changed) keeps the shown layout's marks
    d.Init(O("DEAL"));
    EXPECT_TRUE(d.ChecksOn());
    EXPECT_TRUE(ticked({"Клиент", "Группа", "Название"}));
    EXPECT_TRUE(ticked({"Номер"}));
}

TEST_F(DesignerTest, NewGridLayoutHasTheKeyAsItsRoot)
{
    Begin();
    TObjLink* link = O("OBJ")->ChildList.GetByFld(O("TBL")->GetFldByField(QStringLiteral("OBJ_ID")));
    ASSERT_TRUE(link);
    // Built directly rather than through the registry.
    TWinCardTbl card(nullptr, Host.get(), O("TBL"), nullptr);
    card.Init();
    card.InitDefaultValues(link, Variant(O("DEAL")->Id()));
    card.WinAtr->GetWinCtrlTreeByField(QStringLiteral("TBL_CAPT"))->SetValue(Variant(QStringLiteral("Короткая")));
    card.Save();
    // A new grid layout stores one row: the deal's key field, numbered 1:2.
    EXPECT_EQ(Value(QStringLiteral("select FLD_ID || ':' || TBLTREE_LFT || ':' || TBLTREE_RGT from TBLTREE"
                                   " where TBL_ID = %1").arg(card.RecId())).AsString(),
              QStringLiteral("%1:1:2").arg(O("DEAL")->PKFld->Id()));
    // saving with nothing ticked keeps only that root
    Tree = std::make_unique<TWinTreeTbl>(nullptr, Host.get());
    Tree->Init(O("DEAL"));
    Tree->SetTblId(Variant(card.RecId()));
    // Nothing ticked, so the save keeps only the key root.
    Tree->Save();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from TBLTREE where TBL_ID = %1").arg(card.RecId())), 1);
}

// ---------------------------------------------------------------- detail book designer

TEST_F(DesignerTest, DetailBookDesignerSetsTheDealCardsPages)
{
    Begin();
    const int bookId = LayoutId("DETBOOK", "DEAL");
    Check = std::make_unique<TWinDetCheckList>(nullptr, Host.get());
    TWinDetCheckList& d = *Check;
    // The list has one line per detail link of the deal.
    d.SetObj(O("DEAL"));
    QStringList lines;
    for (int i = 0; i < d.vt->topLevelItemCount(); ++i)
        lines << d.vt->topLevelItem(i)->text(0);
    // The expected captions, in the order of the deal's child links that are details.
    QStringList dets;
    for (TObjLink* l : O("DEAL")->ChildList)
        if (l->Det())
            dets << l->ChildFld()->Obj()->Capt2();
    EXPECT_EQ(lines, dets);
    ASSERT_EQ(lines.size(), 3);
    // no book: nothing can be ticked, nothing saved
    EXPECT_FALSE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    // Without a book the lines cannot be checked.
    EXPECT_FALSE(d.vt->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
    // The default book has all three links ticked.
    d.SetDetBookId(Variant(bookId));
    EXPECT_TRUE(d.WinToolBar->GetByBtnType(btSave)->Enabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.vt->topLevelItem(i)->checkState(0), Qt::Checked);
    // the last two only
    d.vt->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    d.WinToolBar->GetByBtnType(btSave)->Btn->trigger();
    // Two links stored for the two ticked lines.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from DETDEP where DETBOOK_ID = %1").arg(bookId)), 2);
    InDealCard(DealOf("velkor"), [&](QWidget* ACard) {
        // The deal card now shows only the second and third pages.
        EXPECT_EQ(TabTexts(TabsWith(ACard, lines[1])), lines.mid(1));
    });
    // a second book shows only its own links ticked
    const int second = NewDetBook("Second");
    d.SetDetBookId(Variant(second));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.vt->topLevelItem(i)->checkState(0), Qt::Unchecked);
    // Going back reloads the first book's stored ticks.
    d.SetDetBookId(Variant(bookId));
    EXPECT_EQ(d.vt->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(d.vt->topLevelItem(2)->checkState(0), Qt::Checked);
    // nothing ticked: the book keeps no links, the card no pages
    for (int i = 0; i < 3; ++i)
        d.vt->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    d.Save();
    EXPECT_EQ(Int(QStringLiteral("select count(*) from DETDEP where DETBOOK_ID = %1").arg(bookId)), 0);
    InDealCard(DealOf("velkor"), [&](QWidget* ACard) { EXPECT_FALSE(TabsWith(ACard, lines[1])); });
}

// ---------------------------------------------------------------- per user

// Layouts made for ilyana and assigned to her are what she sees; velkor keeps
// the defaults.
TEST_F(DesignerTest, LayoutsOfOneUserLeaveTheOthersAlone)
{
    Begin();
    // The link from OBJ to a layout table through that table's OBJ_ID.
    auto link = [&](const char* AChild) {
        return O("OBJ")->ChildList.GetByFld(O(AChild)->GetFldByField(QStringLiteral("OBJ_ID")));
    };
    // her card: the number and the client only
    TWinCardCard newCard(nullptr, Host.get(), O("CARD"), nullptr);
    newCard.Init();
    newCard.InitDefaultValues(link("CARD"), Variant(O("DEAL")->Id()));
    newCard.WinAtr->GetWinCtrlTreeByField(QStringLiteral("CARD_CAPT"))->SetValue(Variant(QStringLiteral("Ильяне")));
    newCard.Save();
    TWinCardConf& d = NewConf();
    d.SetCardId(Variant(newCard.RecId()));
    // The second control goes one row below the first: top 8 + 22 = 30 and label 11 + 22 = 33.
    Choose(d, {QStringLiteral("Добавить поле объекта"), QStringLiteral("Номер")});
    Choose(d, {QStringLiteral("Добавить поле объекта"), QStringLiteral("Клиент")});
    EXPECT_EQ(d.FocusedData->CtrlTree->CTop(), 30);
    EXPECT_EQ(d.FocusedData->CtrlTree->LTop(), 33);
    d.Save();
    // her grid: the number and the client's city
    TWinCardTbl newTbl(nullptr, Host.get(), O("TBL"), nullptr);
    newTbl.Init();
    newTbl.InitDefaultValues(link("TBL"), Variant(O("DEAL")->Id()));
    newTbl.WinAtr->GetWinCtrlTreeByField(QStringLiteral("TBL_CAPT"))->SetValue(Variant(QStringLiteral("Ильяне")));
    newTbl.Save();
    Tree = std::make_unique<TWinTreeTbl>(nullptr, Host.get());
    Tree->Init(O("DEAL"));
    Tree->SetTblId(Variant(newTbl.RecId()));
    // Her grid ticks only the number and the client's city.
    Tree->ItemByPath({"Номер"})->setCheckState(0, Qt::Checked);
    Tree->ItemByPath({"Клиент", "Город"})->setCheckState(0, Qt::Checked);
    Tree->Save();
    // her detail book: the payments only
    Check = std::make_unique<TWinDetCheckList>(nullptr, Host.get());
    Check->SetObj(O("DEAL"));
    // A new detail book for her, ticking only the payments.
    Check->SetDetBookId(Variant(NewDetBook("Ilyana")));
    const QString paym = O("DEALPAYM")->Capt2();
    for (int i = 0; i < Check->vt->topLevelItemCount(); ++i)
        if (Check->vt->topLevelItem(i)->text(0) == paym)
            Check->vt->topLevelItem(i)->setCheckState(0, Qt::Checked);
    Check->Save();
    const int ilyana = UsrId("ilyana");
    // The three assignments to her are inserted in one transaction.
    DB->InTransaction([&] {
        TAtr atr;
        InsertRow(atr, QStringLiteral("USRCARD"), {{QStringLiteral("USR_ID"), Variant(ilyana)},
                                                  {QStringLiteral("CARD_ID"), Variant(newCard.RecId())}});
        InsertRow(atr, QStringLiteral("USRTBL"), {{QStringLiteral("USR_ID"), Variant(ilyana)},
                                                 {QStringLiteral("TBL_ID"), Variant(newTbl.RecId())}});
        InsertRow(atr, QStringLiteral("USRDET"), {{QStringLiteral("USR_ID"), Variant(ilyana)},
                                                 {QStringLiteral("DETBOOK_ID"), Check->DetBookId()}});
    });
    // The designers are destroyed before the cards and grids are looked at.
    Check.reset();
    Tree.reset();
    Conf.reset();

    struct TSeen {
        QStringList Headers;
        QStringList Labels;
        QStringList Pages;
    };
    // What a login sees: the deal grid's headers, the deal card's labels and the pages of all its
    // tab widgets.
    auto look = [&](const char* ALogin) {
        TSeen s;
        s.Headers = Headers(DealGrid());
        InDealCard(DealOf(ALogin), [&](QWidget* ACard) {
            s.Labels = LabelTexts(ACard);
            for (QTabWidget* t : ACard->findChildren<QTabWidget*>())
                s.Pages += TabTexts(t);
        });
        return s;
    };
    // velkor keeps the defaults: six columns, six labels and three pages.
    const TSeen velkor = look("velkor");
    EXPECT_EQ(velkor.Headers, (QStringList{"Номер", "Дата", "Клиент>Наименование", "Валюта>Наименование",
                                           "Ответственный>Имя", "Примечание"}));
    EXPECT_EQ(velkor.Labels.size(), 6) << velkor.Labels.join(',').toStdString();
    EXPECT_EQ(velkor.Pages.size(), 3);

    // After logging in as her, the grid, card and pages are her layouts.
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    const TSeen her = look("ilyana");
    EXPECT_EQ(her.Headers, (QStringList{"Номер", "Клиент>Город"}));
    EXPECT_EQ(her.Labels, (QStringList{"Клиент", "Номер"}));
    EXPECT_EQ(her.Pages, QStringList{paym});

    // Back as velkor, everything is as before her login.
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const TSeen again = look("velkor");
    EXPECT_EQ(again.Headers, velkor.Headers);
    EXPECT_EQ(again.Labels, velkor.Labels);
    EXPECT_EQ(again.Pages, velkor.Pages);
}

// ---------------------------------------------------------------- failed saves

TEST_F(DesignerTest, FailedSavesLeaveStoredAndMemoryLayoutsAsTheyWere)
{
    Begin();
    {
        // Several kinds of change before the save: a control removed, one moved and narrowed, a
        // label added and the preview widened by 16.
        SCOPED_TRACE("card designer");
        TWinCardConf& d = NewConf();
        d.SetCardId(Variant(LayoutId("CARD", "DEAL")));
        Focus(d, QStringLiteral("Валюта"));
        Choose(d, {QStringLiteral("Удалить поле")});
        Focus(d, QStringLiteral("Примечание"));
        Press(d.btTop);
        Press(d.btWidthDown);
        Answer(QStringLiteral("Добавление метки"), QStringLiteral("Итого"));
        Choose(d, {QStringLiteral("Добавить метку...")});
        d.WinCard->Form->resize(d.WinCard->Form->width() + 16, d.WinCard->Form->height());
        TCard& card = *d.WinCard->Card;
        // Once a save goes through, the stored tree must match memory.
        ASSERT_NO_FATAL_FAILURE(AllOrNothing([&] { d.Save(); }, [&] { return CardText(card); }));
        ASSERT_NO_FATAL_FAILURE(ExpectStoredAsInMemory(card));
    }
    {
        SCOPED_TRACE("grid designer");
        Tree = std::make_unique<TWinTreeTbl>(nullptr, Host.get());
        Tree->Init(O("DEAL"));
        Tree->SetTblId(Variant(LayoutId("TBL", "DEAL")));
        Tree->ItemByPath({"Клиент", "Город"})->setCheckState(0, Qt::Checked);
        Tree->ItemByPath({"Дата"})->setCheckState(0, Qt::Unchecked);
        // After the successful save, memory holds the new column.
        ASSERT_NO_FATAL_FAILURE(AllOrNothing([&] { Tree->Save(); }, [&] { return TblText(*Tree->Tbl); }));
        EXPECT_TRUE(TblText(*Tree->Tbl).contains(QStringLiteral("Клиент>Город")));
    }
    {
        SCOPED_TRACE("detail book designer");
        Check = std::make_unique<TWinDetCheckList>(nullptr, Host.get());
        Check->SetObj(O("DEAL"));
        Check->SetDetBookId(Variant(LayoutId("DETBOOK", "DEAL")));
        Check->vt->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // The memory text is each line's check state as a number, in order.
        auto ticks = [&] {
            QString r;
            for (int i = 0; i < Check->vt->topLevelItemCount(); ++i)
                r += QString::number(Check->vt->topLevelItem(i)->checkState(0));
            return r;
        };
        // Every failing statement must leave the ticks as they were.
        ASSERT_NO_FATAL_FAILURE(AllOrNothing([&] { Check->Save(); }, ticks));
    }
}


// ---------------------------------------------------------------- in the configurator

// The configurator's panes hold the designers, and they follow the rows
// focused in the object's layout grids.
TEST_F(DesignerTest, ConfiguratorPanesFollowTheFocusedLayouts)
{
    Begin();
    // Opens the configurator from the main menu; the last configurator window in the MDI list is
    // the one taken.
    Main->miConf->trigger();
    TMDIConfig* conf = nullptr;
    for (TMDI* m : *Main->MDIList)
        if (auto* c = dynamic_cast<TMDIConfig*>(m))
            conf = c;
    ASSERT_TRUE(conf);
    // All four designers exist, and each panel sits in its own pane.
    ASSERT_TRUE(conf->CardConf && conf->TreeTbl && conf->TreeTblChild && conf->DetCheckList);
    EXPECT_EQ(conf->CardConf->Panel->parentWidget(), conf->WinCardConf.data());
    EXPECT_EQ(conf->TreeTbl->Panel->parentWidget(), conf->TblTree.data());
    EXPECT_EQ(conf->DetCheckList->Panel->parentWidget(), conf->WinDetCheckList.data());
    // Focusing the deal's row sets the current object the layout grids follow.
    conf->WinTblObj->SetFocusRecId(O("DEAL")->Id());
    ASSERT_EQ(conf->WinTblObj->CurrentObj, O("DEAL"));

    const int cardId = LayoutId("CARD", "DEAL");
    // Focusing a card row loads that layout into the card designer.
    conf->WinTblCard->SetFocusRecId(cardId);
    EXPECT_EQ(conf->CardConf->CardId(), Variant(cardId));
    ASSERT_TRUE(conf->CardConf->WinCard);
    EXPECT_EQ(conf->CardConf->WinCard->Card->Obj(), O("DEAL"));

    const int tblId = LayoutId("TBL", "DEAL");
    // Focusing a grid row loads it into the column tree with its stored ticks.
    conf->WinTblTbl->SetFocusRecId(tblId);
    EXPECT_EQ(conf->TreeTbl->TblId(), Variant(tblId));
    QTreeWidgetItem* num = conf->TreeTbl->ItemByPath({"Номер"});
    ASSERT_TRUE(num);
    EXPECT_EQ(num->checkState(0), Qt::Checked);

    const int bookId = LayoutId("DETBOOK", "DEAL");
    // Focusing a book row sets the deal and the book in the check list.
    conf->WinTblDetBook->SetFocusRecId(bookId);
    EXPECT_EQ(conf->DetCheckList->Obj(), O("DEAL"));
    EXPECT_EQ(conf->DetCheckList->DetBookId(), Variant(bookId));
    EXPECT_EQ(conf->DetCheckList->vt->topLevelItemCount(), 3);

    // another object: the trees follow it
    conf->WinTblObj->SetFocusRecId(O("CLIENT")->Id());
    EXPECT_EQ(conf->DetCheckList->Obj(), O("CLIENT"));
    EXPECT_TRUE(conf->TreeTbl->ItemByPath({"Наименование"}));
    EXPECT_FALSE(conf->TreeTbl->ItemByPath({"Номер"}));
}

// Unsaved work in a designer is asked about, as a card asks, before another
// layout takes its place, before its window closes and before a new login;
// "Нет" keeps it.
TEST_F(DesignerTest, UnsavedDesignerWorkIsAskedAboutBeforeItGoes)
{
    Begin();
    Main->miConf->trigger();
    TMDIConfig* conf = nullptr;
    for (TMDI* m : *Main->MDIList)
        if (auto* c = dynamic_cast<TMDIConfig*>(m))
            conf = c;
    ASSERT_TRUE(conf);
    conf->WinTblObj->SetFocusRecId(O("DEAL")->Id());
    const int cardId = LayoutId("CARD", "DEAL");
    const int tblId = LayoutId("TBL", "DEAL");
    const int bookId = LayoutId("DETBOOK", "DEAL");
    conf->WinTblCard->SetFocusRecId(cardId);
    conf->WinTblTbl->SetFocusRecId(tblId);
    conf->WinTblDetBook->SetFocusRecId(bookId);
    ASSERT_EQ(conf->CardConf->CardId(), Variant(cardId));

    // answers the next question with AButton; counts the questions and keeps their text
    int asked = 0;
    QString text;
    // Registers a handler for the next confirmation: it counts it, keeps its text and clicks
    // AButton.
    auto answer = [&](const char* AButton) {
        OnModal(QStringLiteral("Подтверждение"), [&, AButton](QWidget* AQ) {
            ++asked;
            text = static_cast<QMessageBox*>(AQ)->text();
            ButtonOf(AQ, QString::fromUtf8(AButton))->click();
        });
    };

    // nothing changed: the designers follow without a word
    conf->WinTblObj->SetFocusRecId(O("CLIENT")->Id());
    conf->WinTblObj->SetFocusRecId(O("DEAL")->Id());
    conf->WinTblCard->SetFocusRecId(cardId);
    conf->WinTblTbl->SetFocusRecId(tblId);
    conf->WinTblDetBook->SetFocusRecId(bookId);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);

    // the card designer: a control moved right
    TWinCardConf& card = *conf->CardConf;
    QTreeWidgetItem* root = card.vt->topLevelItem(0);
    ASSERT_TRUE(root && root->childCount() > 0);
    // The root's first child is moved right through the designer's button.
    card.Focus(root->child(0));
    ASSERT_TRUE(card.FocusedData);
    TCtrlTree* moved = card.FocusedData->CtrlTree;
    const int left = moved->CLeft();
    card.btRigth->click();
    ASSERT_NE(moved->CLeft(), left);
    EXPECT_TRUE(card.Modified());
    // "Нет" to "Отменить изменения?" keeps the card designer on its layout with the moved control
    // focused, while the unchanged designers follow the new object.
    answer("&Нет");
    conf->WinTblObj->SetFocusRecId(O("CLIENT")->Id());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(text, QStringLiteral("Отменить изменения?"));
    EXPECT_EQ(card.CardId(), Variant(cardId)) << "the moved control stays to be saved";
    EXPECT_EQ(card.FocusedData ? card.FocusedData->CtrlTree : nullptr, moved);
    EXPECT_NE(moved->CLeft(), left);
    EXPECT_TRUE(conf->TreeTbl->ItemByPath({"Наименование"})) << "the designers without changes follow";
    // saved now, it goes without a question
    card.WinToolBar->GetByBtnType(btSave)->Button()->click();
    EXPECT_FALSE(card.Modified());
    conf->WinTblObj->SetFocusRecId(O("DEAL")->Id());
    conf->WinTblCard->SetFocusRecId(cardId);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(card.CardId(), Variant(cardId));

    // the grid designer: a column unticked; "Да" lets it go
    conf->WinTblTbl->SetFocusRecId(tblId);
    QTreeWidgetItem* num = conf->TreeTbl->ItemByPath({"Номер"});
    ASSERT_TRUE(num);
    // Unticking a column marks the grid designer modified.
    num->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(conf->TreeTbl->Modified());
    // "Да" drops the change: the designer follows the new object and the column stays stored.
    answer("&Да");
    conf->WinTblObj->SetFocusRecId(O("CLIENT")->Id());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(conf->TreeTbl->Modified());
    EXPECT_FALSE(conf->TreeTbl->ItemByPath({"Номер"})) << "it follows the new object";
    EXPECT_EQ(Int(QStringLiteral("select count(*) from TBLTREE where TBL_ID = %1 and FLD_ID = %2")
                      .arg(tblId).arg(O("DEAL")->GetFldByField(QStringLiteral("DEAL_NUM"))->Id())),
              1) << "nothing was stored";

    // the detail book designer: a page unticked; the window is not closed on "Нет", then is on "Да"
    conf->WinTblObj->SetFocusRecId(O("DEAL")->Id());
    conf->WinTblDetBook->SetFocusRecId(bookId);
    ASSERT_GT(conf->DetCheckList->vt->topLevelItemCount(), 0);
    const QString pages = QStringLiteral("select count(*) from DETDEP where DETBOOK_ID = %1").arg(bookId);
    const int pagesBefore = Int(pages);
    QTreeWidgetItem* page = conf->DetCheckList->vt->topLevelItem(0);
    // Toggles the first line whatever its state, so there is always a change.
    page->setCheckState(0, page->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    EXPECT_TRUE(conf->DetCheckList->Modified());
    // A QPointer, so the window's deletion can be seen.
    QPointer<QMdiSubWindow> form = conf->Form;
    // "Нет" on closing keeps the window open and the change pending.
    answer("&Нет");
    form->close();
    EXPECT_EQ(asked, 3);
    QCoreApplication::processEvents();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(conf->DetCheckList->Modified());

    // a new login: "Нет" keeps the program as it is
    answer("&Нет");
    Main->miLogin->trigger();
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(Main->Inited());
    ASSERT_TRUE(form);
    EXPECT_TRUE(conf->DetCheckList->Modified());

    // the preview taken by its size grip counts as an edit of the card layout
    conf->WinTblCard->SetFocusRecId(cardId);
    EXPECT_EQ(asked, 4) << "the unchanged card designer follows without a question";
    EXPECT_FALSE(card.Modified());
    ASSERT_EQ(card.CardId(), Variant(cardId));
    ASSERT_TRUE(card.WinCard && card.WinCard->Form);
    auto* grip = card.WinCard->Form->findChild<QSizeGrip*>(QStringLiteral("PreviewGrip"));
    ASSERT_TRUE(grip);
    // Pressing and releasing the size grip counts as an edit of the card layout.
    QTest::mousePress(grip, Qt::LeftButton);
    QTest::mouseRelease(grip, Qt::LeftButton);
    EXPECT_TRUE(card.Modified());

    // "Да" on closing: one question for both modified designers, then the window goes within two
    // seconds with nothing stored.
    answer("&Да");
    form->close();
    EXPECT_EQ(asked, 5) << "one question for all the designers";
    ASSERT_TRUE(WaitFor([&] { return !form; }, 2000));
    EXPECT_EQ(Int(pages), pagesBefore) << "nothing was stored";
}

} // namespace
