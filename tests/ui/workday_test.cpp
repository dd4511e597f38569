#include "core/format.h"
#include "core/userprefs.h"
#include "mainwintest.h"
#include "ui/card/winctrltree.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

namespace {

// The grid as a working day needs it: columns and windows where the user left
// them, one "Окна" menu, Enter and the buttons a row allows, numbers as written.
class WorkdayTest : public MainWindowTest {
protected:
    TMDIData* Open(const QString& AItem, const char* ATable)
    {
        QAction* a = DataItem(AItem);
        EXPECT_TRUE(a) << AItem.toStdString();
        if (!a)
            return nullptr;
        a->trigger();
        QApplication::processEvents();
        return DataWindow(ATable);
    }
    static int ColumnOf(TWinTbl& ATbl, const QString& ACapt)
    {
        for (int i = 0; i < ATbl.ColumnCount(); ++i)
            if (ATbl.Column(i)->LongCapt == ACapt)
                return i;
        ADD_FAILURE() << "no column " << ACapt.toStdString();
        return -1;
    }
    // The captions in the order the header shows them, with their widths.
    static std::vector<std::pair<QString, int>> Header(TWinTbl& ATbl)
    {
        std::vector<std::pair<QString, int>> r;
        const QHeaderView* h = ATbl.vt->horizontalHeader();
        for (int v = 0; v < h->count(); ++v)
            r.emplace_back(ATbl.Column(h->logicalIndex(v))->LongCapt, h->sectionSize(h->logicalIndex(v)));
        return r;
    }
    static QStringList MenuTexts(QMenu* AMenu)
    {
        QStringList r;
        for (QAction* a : AMenu->actions())
            r << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return r;
    }
    QAction* WindowItem(const QString& ATitle)
    {
        Q_EMIT Main->miWindows->aboutToShow();
        for (QAction* a : Main->miWindows->actions())
            if (a->text().endsWith(QStringLiteral(" ") + ATitle))
                return a;
        ADD_FAILURE() << "no item " << ATitle.toStdString();
        return nullptr;
    }
    static void PressKey(TWinTbl& ATbl, Qt::Key AKey)
    {
        QTest::keyClick(ATbl.vt, AKey);
    }
};

// Widths and order set by dragging the header, and the window's place, come back
// after a new login; another user keeps her own; a place that would now be out of
// sight is brought into the visible area.
TEST_F(WorkdayTest, ColumnsAndWindowPlacesComeBackAfterANewLogin)
{
    Start();
    Main->resize(1100, 760);
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TMDIData* w = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(w);
    TWinTbl* t = w->WinData->WinTbl.get();
    ASSERT_GE(t->ColumnCount(), 3);
    const auto defaults = Header(*t);
    QHeaderView* h = t->vt->horizontalHeader();
    h->resizeSection(1, 233);
    h->resizeSection(2, 57);
    h->moveSection(h->visualIndex(2), 0);   // the third column dragged to the front
    const auto set = Header(*t);
    ASSERT_NE(set, defaults);
    const QRect place(37, 29, 640, 380);
    w->Form->setGeometry(place);

    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    ASSERT_EQ(Main->MDIList->Count(), 0);
    w = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(w);
    EXPECT_EQ(Header(*w->WinData->WinTbl), set);
    EXPECT_EQ(w->Form->geometry(), place);
    EXPECT_FALSE(w->Form->isMaximized());
    QTest::qWait(50);   // the grid fills its height from the event loop
    SaveShot(Main.get(), "deal-grid-kept-columns.png");

    // another user: the layout's own widths and the window's own size
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    w = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(w);
    EXPECT_EQ(Header(*w->WinData->WinTbl), defaults);
    EXPECT_EQ(w->Form->size(), QSize(760, 420));

    // a place far off (a smaller screen now): the window is moved and cut to fit
    w->Form->setGeometry(5000, 4000, 3000, 2000);
    w->Form->close();
    ASSERT_TRUE(WaitFor([&] { return Main->MDIList->Count() == 0; }));
    w = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(w);
    const QRect visible = Main->MdiArea->viewport()->rect();
    EXPECT_TRUE(visible.contains(w->Form->geometry())) << "in " << visible.width() << "x" << visible.height();
    EXPECT_EQ(w->Form->width(), visible.width());
}

// A window opened while the one in front is maximised opens maximised too, and
// keeps its own size for when it is restored; it is kept maximised next time.
TEST_F(WorkdayTest, AWindowOpenedOverAMaximisedOneIsMaximised)
{
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    TMDIData* deals = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(deals);
    deals->Form->showMaximized();
    TMDIData* clients = Open(QStringLiteral("Клиенты (Спр.)"), "CLIENT");
    ASSERT_TRUE(clients);
    EXPECT_TRUE(clients->Form->isMaximized());
    EXPECT_EQ(clients->Form->size(), Main->MdiArea->viewport()->size());
    EXPECT_EQ(Main->MdiArea->activeSubWindow(), clients->Form.data());
    clients->Form->showNormal();
    EXPECT_EQ(clients->Form->size(), QSize(760, 420)) << "its own size once restored";

    // left maximised, opened maximised at the next login
    deals->Form->showMaximized();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    deals = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(deals);
    EXPECT_TRUE(deals->Form->isMaximized());
    deals->Form->showNormal();
    EXPECT_EQ(deals->Form->size(), QSize(760, 420));
}

// "Окна": cascade, tile, then the open windows in the order they were opened, the
// active one checked; choosing one brings it to the front.
TEST_F(WorkdayTest, WindowsMenuArrangesAndListsTheOpenWindows)
{
    Start();
    Main->resize(1100, 760);
    EXPECT_FALSE(Main->miWindows->menuAction()->isVisible()) << "nobody logged in";
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    EXPECT_TRUE(Main->miWindows->menuAction()->isVisible());
    Q_EMIT Main->miWindows->aboutToShow();
    EXPECT_EQ(MenuTexts(Main->miWindows), (QStringList{QStringLiteral("Каскадом"), QStringLiteral("Мозаикой")}));
    EXPECT_FALSE(Main->miWindows->actions().at(0)->isEnabled());

    TMDIData* deals = Open(QStringLiteral("Сделки"), "DEAL");
    TMDIData* clients = Open(QStringLiteral("Клиенты (Спр.)"), "CLIENT");
    ASSERT_TRUE(deals && clients);
    Q_EMIT Main->miWindows->aboutToShow();
    EXPECT_EQ(MenuTexts(Main->miWindows),
              (QStringList{QStringLiteral("Каскадом"), QStringLiteral("Мозаикой"), QStringLiteral("-"),
                           QStringLiteral("&1 ") + O("DEAL")->Capt2(), QStringLiteral("&2 ") + O("CLIENT")->Capt2()}));
    EXPECT_FALSE(WindowItem(O("DEAL")->Capt2())->isChecked());
    EXPECT_TRUE(WindowItem(O("CLIENT")->Capt2())->isChecked()) << "the active one";

    WindowItem(O("DEAL")->Capt2())->trigger();
    EXPECT_EQ(Main->MdiArea->activeSubWindow(), deals->Form.data());
    EXPECT_TRUE(WindowItem(O("DEAL")->Capt2())->isChecked());

    // tiled: side by side, filling the area, none over another
    Main->miWindows->actions().at(1)->trigger();
    const QRect a = deals->Form->geometry(), b = clients->Form->geometry();
    EXPECT_FALSE(a.intersects(b));
    EXPECT_EQ(a.united(b), Main->MdiArea->viewport()->rect());
    // cascaded: one over the other, each shifted down and right
    Main->miWindows->actions().at(0)->trigger();
    const QRect c = deals->Form->geometry(), d = clients->Form->geometry();
    EXPECT_TRUE(c.intersects(d));
    EXPECT_NE(c.topLeft(), d.topLeft());

    // a minimised window chosen from the menu comes back
    clients->Form->showMinimized();
    WindowItem(O("CLIENT")->Capt2())->trigger();
    EXPECT_FALSE(clients->Form->isMinimized());
    EXPECT_EQ(Main->MdiArea->activeSubWindow(), clients->Form.data());

    if (!qEnvironmentVariableIsEmpty("QUORVIX_SHOTS_DIR")) {
        Q_EMIT Main->miWindows->aboutToShow();
        Main->miWindows->popup(Main->mapToGlobal(QPoint(200, 30)));
        QApplication::processEvents();
        SaveShot(Main->miWindows, "windows-menu.png");
        Main->miWindows->hide();
    }
}

// Enter opens the focused row's card as F2 does. On velkor's deal ilyana finds
// "Изменить" and "Удалить" off before any click (F2 and Delete do nothing); Enter
// and a double click still open the card, to be read.
TEST_F(WorkdayTest, EnterOpensTheCardAndButtonsFollowTheRowsOwner)
{
    Start();
    LogInAs(QStringLiteral("ilyana"), TestDemoPassword);
    TMDIData* w = Open(QStringLiteral("Сделки"), "DEAL");
    ASSERT_TRUE(w);
    TWinTbl& deals = *w->WinData->WinTbl;
    const int ilyana = DB->CurrentUserId;
    const int hers = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID = %1").arg(ilyana)).AsInteger();
    const int his = Value(QStringLiteral("select min(DEAL_ID) from DEAL where USR_ID <> %1").arg(ilyana)).AsInteger();
    const int deals0 = Count(QStringLiteral("DEAL"));
    deals.GotoEnd();

    struct Case { int Deal; bool Mine; };
    for (const Case& c : {Case{hers, true}, Case{his, false}}) {
        SCOPED_TRACE(c.Mine ? "hers" : "his");
        deals.SetFocusRecId(c.Deal);
        ASSERT_EQ(deals.FocusedRecId(), Variant(c.Deal));
        EXPECT_EQ(ToolButton(deals, btEdit)->isEnabled(), c.Mine);
        EXPECT_EQ(ToolButton(deals, btDel)->isEnabled(), c.Mine);
        EXPECT_TRUE(ToolButton(deals, btAdd)->isEnabled());

        int cards = 0;
        bool readOnly = false;
        OnModal(O("DEAL")->Capt(), [&](QWidget* ACard) {
            ++cards;
            readOnly = ByLabel<QLineEdit>(ACard, QStringLiteral("Примечание"))->isReadOnly();
            ACard->close();
        });
        deals.SetFocus();
        PressKey(deals, Qt::Key_Return);
        EXPECT_EQ(cards, 1) << "Enter opens the card";
        EXPECT_EQ(readOnly, !c.Mine);

        // F2 opens it only where "Изменить" is on; Delete asks only where "Удалить" is.
        // A modal window would open within the key press: counted when it returns.
        int asked = 0;
        WhenModal([&](QWidget* AW) {
            ++cards;
            AW->close();
        }, 20);
        PressKey(deals, Qt::Key_F2);
        EXPECT_EQ(cards, c.Mine ? 2 : 1);
        ++ModalGeneration;   // an answer still waiting gives up
        if (!c.Mine) {
            WhenModal([&](QWidget* AW) {
                ++asked;
                AW->close();
            }, 20);
            PressKey(deals, Qt::Key_Delete);
            EXPECT_EQ(asked, 0) << "no question: the row cannot be deleted";
            ++ModalGeneration;
        }
    }
    EXPECT_EQ(Count(QStringLiteral("DEAL")), deals0);
    SaveShot(w->Form, "deal-grid-ilyana-his-row.png");
}

// Numbers as a Russian user writes them, in the grid (right-aligned under a
// right-aligned caption) and in the card, where editing shows the plain number.
TEST_F(WorkdayTest, NumbersShowTheirDecimalsAndThousandsApart)
{
    // a line with thousands and half a rouble, and a quantity with a fraction
    Start();
    LogInAs(QStringLiteral("velkor"), TestAdminPassword);
    const int line = Value("select min(DEALPROD_ID) from DEALPROD").AsInteger();
    ExecSQL(*DB, QStringLiteral("update DEALPROD set DEALPROD_PRICE = 11056.5, DEALPROD_CNT = 2.5,"
                                " DEALPROD_SUM = 27641.25, DEALPROD_PAY = 18.5 where DEALPROD_ID = %1").arg(line));
    TMDIData* w = Open(O("DEALPROD")->Capt2(), "DEALPROD");
    ASSERT_TRUE(w);
    w->Form->resize(1000, 420);
    TWinTbl& t = *w->WinData->WinTbl;
    t.SetFocusRecId(line);
    ASSERT_EQ(t.FocusedRecId(), Variant(line));
    const int row = t.FocusedIndex();
    const QString nb(QChar(0x00A0));
    struct Case { const char* Field; QString Want; };
    for (const Case& c : std::initializer_list<Case>{
             {"DEALPROD_PRICE", QStringLiteral("11") + nb + QStringLiteral("056,50")},
             {"DEALPROD_CNT", QStringLiteral("2,5")},
             {"DEALPROD_SUM", QStringLiteral("27") + nb + QStringLiteral("641,25")},
             {"DEALPROD_PAY", QStringLiteral("18,50")}}) {
        const int col = ColumnOf(t, O("DEALPROD")->GetFldByField(QString::fromLatin1(c.Field))->Capt());
        ASSERT_GE(col, 0) << c.Field;
        EXPECT_EQ(t.Model->index(row, col).data().toString(), c.Want) << c.Field;
        EXPECT_EQ(t.Model->index(row, col).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_EQ(t.Model->headerData(col, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignRight | Qt::AlignVCenter)) << c.Field;
    }
    const int prodCol = ColumnOf(t, O("DEALPROD")->GetFldByField("PROD_ID")->Capt() + QStringLiteral(">")
                                        + O("PROD")->GetFldByField("PROD_NAME")->Capt());
    if (prodCol >= 0) {
        EXPECT_EQ(t.Model->headerData(prodCol, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft | Qt::AlignVCenter));
    }
    SaveShot(w->Form, "deal-lines-grid.png");

    // the line's card: grouped while another control has the focus, plain while edited
    bool checked = false;
    const auto inCard = [&](QWidget* ACard) {
        ACard->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ACard));
        auto* price = ByLabel<QLineEdit>(ACard, O("DEALPROD")->GetFldByField("DEALPROD_PRICE")->Capt());
        auto* sum = ByLabel<QLineEdit>(ACard, O("DEALPROD")->GetFldByField("DEALPROD_SUM")->Capt());
        auto* cnt = ByLabel<QLineEdit>(ACard, O("DEALPROD")->GetFldByField("DEALPROD_CNT")->Capt());
        ASSERT_TRUE(price && sum && cnt);
        cnt->setFocus();
        EXPECT_TRUE(WaitFor([&] { return cnt->hasFocus(); }));
        EXPECT_EQ(price->text(), QStringLiteral("11") + nb + QStringLiteral("056,50"));
        EXPECT_EQ(sum->text(), QStringLiteral("27") + nb + QStringLiteral("641,25"));
        EXPECT_EQ(price->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        SaveShot(ACard, "deal-line-card.png");
        price->setFocus();
        EXPECT_TRUE(WaitFor([&] { return price->hasFocus(); }));
        EXPECT_EQ(price->text(), QStringLiteral("11056,5")) << "editing shows the plain number";
        // typed over and left: the new number, grouped, and the sum computed from it
        price->selectAll();
        QTest::keyClicks(price, QStringLiteral("1234.5"));
        cnt->setFocus();
        EXPECT_TRUE(WaitFor([&] { return !price->hasFocus(); }));
        EXPECT_EQ(price->text(), QStringLiteral("1") + nb + QStringLiteral("234,50"));
        EXPECT_EQ(sum->text(), QStringLiteral("3") + nb + QStringLiteral("086,25"));
        WhenModal([](QWidget* AW) {
            ADD_FAILURE() << "unexpected: " << AW->windowTitle().toStdString() << " "
                          << (qobject_cast<QMessageBox*>(AW) ? qobject_cast<QMessageBox*>(AW)->text().toStdString() : "");
            AW->close();
        });
        ButtonOf(ACard, QStringLiteral("ОК"))->click();
        checked = true;
    };
    OnModal(O("DEALPROD")->Capt(), [&](QWidget* ACard) {
        inCard(ACard);
        if (ACard->isVisible())
            ACard->close();
    });
    PressKey(t, Qt::Key_Return);
    EXPECT_TRUE(checked);
    EXPECT_EQ(Value(QStringLiteral("select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = %1").arg(line)),
              Variant::Fixed(1234.5));
    EXPECT_EQ(t.Model->index(row, ColumnOf(t, O("DEALPROD")->GetFldByField("DEALPROD_PRICE")->Capt())).data().toString(),
              QStringLiteral("1") + nb + QStringLiteral("234,50")) << "the row read again";
}

} // namespace
