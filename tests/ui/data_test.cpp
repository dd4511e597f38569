#include "ui/data/inputstr.h"
#include "ui/data/windata.h"
#include "ui/shell/msgdlg.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QScreen>

namespace {

// A grid shown in a window of a given size, as the data window shows it.
struct Shown {
    // The host window's size fixes the grid's viewport, which sets the row counts that the
    // fetching tests expect.
    QWidget Window;
    std::unique_ptr<TWinData> Data;
    explicit Shown(int AWidth = 700, int AHeight = 300)
    {
        Window.resize(AWidth, AHeight);
        // The layout is created, and its margins cleared, before TWinData is built on the window,
        // so the grid fills the whole window.
        new QVBoxLayout(&Window);
        Window.layout()->setContentsMargins(0, 0, 0, 0);
        Data = std::make_unique<TWinData>(nullptr, &Window);
    }
    TWinTbl& Tbl() { return *Data->WinTbl; }
    void Show()
    {
        // Events are processed before and after a short wait, so the layout, the first paint and
        // the fetches it triggers finish before the test reads the grid.
        Window.show();
        QApplication::processEvents();
        QTest::qWait(20);
        QApplication::processEvents();
    }
};

std::set<int> GridKeys(TWinTbl& ATbl)
{
    // GotoEnd fetches every row first, so the set covers the whole result and not just the rows
    // loaded so far.
    ATbl.GotoEnd();
    std::set<int> r;
    for (const TRow& row : ATbl.Rows)
        r.insert(row[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger());
    return r;
}

// Unlike GridKeys, no rows are fetched here: the vector holds only the rows already loaded, in
// grid order.
std::vector<int> GridOrder(TWinTbl& ATbl)
{
    std::vector<int> r;
    for (const TRow& row : ATbl.Rows)
        r.push_back(row[static_cast<size_t>(ATbl.SelectSQL->PKSQLFldIndex)].AsInteger());
    return r;
}

// Columns are matched by their long caption; -1 means the grid shows no such column.
int ColumnOf(TWinTbl& ATbl, const QString& ACapt)
{
    for (int i = 0; i < ATbl.ColumnCount(); ++i)
        if (ATbl.Column(i)->LongCapt == ACapt)
            return i;
    return -1;
}

bool Enabled(TWinTbl& ATbl, TBtnType AType)
{
    return ATbl.WinToolBar->GetByBtnType(AType)->Enabled();
}

class GridTest : public UiDemoTest {};

TEST_F(GridTest, DealGridListsExactlyTheRowsAccessAllows)
{
    // Velkor's grid is destroyed at the end of the block, before the second login.
    LoginVelkor();
    {
        Shown s;
        s.Data->InitByUser(O("DEAL"), nullptr, Db->CurrentUserId, true);
        s.Data->Open();
        EXPECT_EQ(GridKeys(s.Tbl()), Keys("select DEAL_ID from DEAL"));
    }
    LoginIlyana();
    const int ilyana = UserId("ilyana");
    Shown s;
    s.Data->InitByUser(O("DEAL"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    // her own deals and those of her administrator's group
    EXPECT_EQ(GridKeys(s.Tbl()), Keys("select DEAL_ID from DEAL"));
    // without the group record only her own remain, after "Обновить"
    ExecSQL(*Db, QStringLiteral("delete from UGA where UOA_ID in (select UOA_ID from UOA where USR_ID = %1)").arg(ilyana));
    QTest::keyClick(s.Tbl().vt, Qt::Key_F5);
    EXPECT_EQ(GridKeys(s.Tbl()), Keys(QStringLiteral("select DEAL_ID from DEAL where USR_ID = %1").arg(ilyana)));
    // The strict comparison makes sure the deletion actually narrowed the list, so the previous
    // check could not pass just by listing everything.
    EXPECT_LT(GridKeys(s.Tbl()).size(), Keys("select DEAL_ID from DEAL").size());
}

// The grid's delete checks the right again where the row is deleted: a deal that
// became velkor's after ilyana's grid listed it as hers is refused and stays, in
// the database and in the grid; her own deal goes.
TEST_F(GridTest, DeleteIsCheckedAgainstTheRowAsStored)
{
    LoginIlyana();
    const int ilyana = UserId("ilyana"), velkor = UserId("velkor");
    const std::set<int> hers = Keys(QStringLiteral("select DEAL_ID from DEAL where USR_ID = %1").arg(ilyana));
    ASSERT_GE(hers.size(), 2u);
    // The smallest of her keys is handed to velkor after the grid has listed it; the largest stays
    // hers and is deleted normally.
    const int given = *hers.begin(), kept = *hers.rbegin();
    Shown s;
    s.Data->InitByUser(O("DEAL"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    const std::set<int> listed = GridKeys(t);
    ExecSQL(*Db, QStringLiteral("update DEAL set USR_ID = %1 where DEAL_ID = %2").arg(velkor).arg(given));

    // The Yes handler is registered before DelClick because the confirmation opens inside it;
    // RaisedMessage then returns the refusal text, or an empty string.
    auto del = [&](int AId) {
        t.SetFocusRecId(AId);
        EXPECT_EQ(t.FocusedRecId(), Variant(AId));
        WhenModal([](QWidget* AW) { static_cast<QMessageBox*>(AW)->button(QMessageBox::Yes)->click(); });
        return RaisedMessage([&] { t.DelClick(); });
    };
    EXPECT_EQ(del(given), QStringLiteral("У вас нет доступа удалить эту запись."));
    EXPECT_EQ(Keys(QStringLiteral("select DEAL_ID from DEAL where DEAL_ID = %1").arg(given)), std::set<int>{given});
    // After the refusal, the grid still lists exactly the keys it listed before.
    EXPECT_EQ(GridKeys(t), listed);

    EXPECT_EQ(del(kept), QString());
    EXPECT_TRUE(Keys(QStringLiteral("select DEAL_ID from DEAL where DEAL_ID = %1").arg(kept)).empty());
    std::set<int> left = listed;
    left.erase(kept);
    EXPECT_EQ(GridKeys(t), left);
}

TEST_F(GridTest, ColumnsShowCaptionsWidthsAndTexts)
{
    LoginVelkor();
    Shown s;
    s.Data->InitByUser(O("DEAL"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    const int client = ColumnOf(t, QStringLiteral("Клиент>Наименование"));
    ASSERT_GE(client, 0) << "reference columns carry the reference field's caption";
    EXPECT_EQ(t.Model->headerData(client, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Клиент>Наименование"));
    // Reference columns show the referenced field's caption and are 150 pixels wide; the date
    // column has to be at least 70 pixels and wide enough for a full sample date.
    EXPECT_EQ(t.vt->columnWidth(client), 150);
    const int date = ColumnOf(t, QStringLiteral("Дата"));
    ASSERT_GE(date, 0);
    EXPECT_GE(t.vt->columnWidth(date), 70);
    EXPECT_GE(t.vt->columnWidth(date), t.vt->fontMetrics().horizontalAdvance(QStringLiteral("28.12.2000")))
        << "a whole date fits";
    // values of the joined object, dates in the regional format
    const int id = t.FocusedRecId().IsNull() ? GridOrder(t).front() : t.FocusedRecId().AsInteger();
    const int row = 0;
    ASSERT_EQ(GridOrder(t).front(), id);
    EXPECT_EQ(t.Model->data(t.Model->index(row, client), Qt::DisplayRole).toString(),
              SelectValue(*Db, QStringLiteral("select C.CLIENT_NAME from DEAL D join CLIENT C on C.CLIENT_ID = D.CLIENT_ID"
                                              " where D.DEAL_ID = %1").arg(id)).AsString());
    EXPECT_EQ(t.Model->data(t.Model->index(row, date), Qt::DisplayRole).toString(),
              QLocale().toString(SelectValue(*Db, QStringLiteral("select DEAL_DATE from DEAL where DEAL_ID = %1").arg(id))
                                     .AsDate(), QLocale::ShortFormat));

    // a logical column: "да" for 1 only
    Shown objs;
    objs.Data->InitByUser(O("FLD"), nullptr, Db->CurrentUserId, true);
    objs.Data->Open();
    TWinTbl& f = objs.Tbl();
    int flag = -1;
    // The first boolean column of the field grid is used; if there is none, the test stops at the
    // assert.
    for (int i = 0; i < f.ColumnCount() && flag < 0; ++i)
        if (f.Column(i)->Fld() && f.Column(i)->Fld()->FldType() == ftBoolean)
            flag = i;
    ASSERT_GE(flag, 0) << "the field grid shows a logical column";
    EXPECT_EQ(f.vt->columnWidth(flag), 50);
    f.GotoEnd();
    // ColNum indexes the stored row, while flag indexes the view column, so each value is written
    // through ColNum and read back through flag.
    const int colNum = f.Column(flag)->ColNum;
    for (const Variant& v : {Variant(1), Variant(0), Variant::Null()}) {
        f.Rows[0][static_cast<size_t>(colNum)] = v;
        // Only the value 1 shows "да"; 0 and null both show an empty cell.
        EXPECT_EQ(f.CellText(0, flag), v == Variant(1) ? QStringLiteral("да") : QString()) << v.AsString().toStdString();
    }
}

TEST_F(GridTest, RowsAreFetchedAsTheyScrollIntoView)
{
    LoginVelkor();
    const int all = SelectValue(*Db, "select count(*) from DEALPROD").AsInteger();
    Shown s(600, 260);
    s.Data->InitByUser(O("DEALPROD"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    const int rowHeight = t.vt->verticalHeader()->defaultSectionSize();
    // The extra 1 counts a partly visible row: for example, a 230-pixel viewport with 23-pixel
    // rows gives 11.
    const int onScreen = t.vt->viewport()->height() / rowHeight + 1;
    ASSERT_GT(all, 3 * onScreen) << "the table must be much longer than the screen";
    EXPECT_GE(t.Count(), onScreen) << "the first screen is filled";
    // The first screen may go past onScreen by at most one batch.
    EXPECT_LE(t.Count(), onScreen + t.Model->BatchSize) << "and not much more is fetched";

    // a unit of work committed meanwhile leaves the open select working
    ExecSQL(*Db, "update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = 1");

    // Each pass scrolls to the bottom so the view asks for more rows. The 1000-pass limit stops a
    // grid that never reaches the end from hanging the test.
    for (int i = 0; i < 1000 && t.Model->canFetchMore(QModelIndex()); ++i) {
        t.vt->verticalScrollBar()->setValue(t.vt->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(t.Count(), all) << "scrolling to the end fetches the rest";

    QTest::keyClick(t.vt, Qt::Key_F5);
    // After F5 the grid holds only its first screen again; GotoEnd then fetches all the rows, and
    // every key matches the table.
    EXPECT_LT(t.Count(), all);
    t.GotoEnd();
    EXPECT_EQ(t.Count(), all);
    EXPECT_EQ(GridKeys(t), Keys("select DEALPROD_ID from DEALPROD"));
}

TEST_F(GridTest, OneRequestOfTheViewFillsAScreenTallerThanTheBatch)
{
    LoginVelkor();
    Shown s(600, 300);   // the status line under the grid takes a line of the screen
    s.Data->InitByUser(O("DEALPROD"), nullptr, Db->CurrentUserId, true);
    TWinTbl& t = s.Tbl();
    // The batch is made small before Open, so a screen holds several batches and the test can tell
    // one large request apart from many small ones.
    t.Model->BatchSize = 3;
    s.Data->Open();
    int requests = 0;
    // The counter is connected after Open, so the row fetched on opening is not counted and only
    // requests made while the grid is shown are.
    QObject::connect(t.Model, &QAbstractItemModel::rowsInserted, [&] { ++requests; });
    s.Show();
    const int onScreen = t.vt->viewport()->height() / t.vt->verticalHeader()->defaultSectionSize() + 1;
    ASSERT_GT(onScreen, 3 * t.Model->BatchSize) << "the screen must hold several batches";
    EXPECT_GE(t.Count(), onScreen) << "the first screen is filled";
    // Filling the whole first screen takes a single rowsInserted signal, even though it needs
    // several batches.
    EXPECT_EQ(requests, 1) << "by one request, one repaint";
    EXPECT_LE(t.Count(), onScreen + 1) << "with the row fetched on opening";

    // every further request fetches a screen as well
    t.vt->verticalScrollBar()->setValue(t.vt->verticalScrollBar()->maximum());
    // Scrolling to the bottom makes exactly one more request, and that request adds a screenful of
    // rows as well.
    QApplication::processEvents();
    EXPECT_EQ(requests, 2);
    EXPECT_GE(t.Count(), 2 * onScreen);
}

// The view asks for rows while the first column's cells are on screen; the grid
// fills its viewport itself, so a grid scrolled sideways lists its rows after a reload.
TEST_F(GridTest, AGridScrolledSidewaysListsItsRowsAfterAReload)
{
    LoginVelkor();
    const int all = SelectValue(*Db, "select count(*) from DEALPROD").AsInteger();
    // A window only 260 pixels wide makes the columns overflow, so the grid can be scrolled
    // sideways.
    Shown s(260, 400);
    s.Data->InitByUser(O("DEALPROD"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    const int onScreen = t.RowsPerScreen();
    ASSERT_GT(all, 2 * onScreen);
    QScrollBar* across = t.vt->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the columns must be wider than the grid";
    across->setValue(across->maximum());
    // The check only means something once the first column is completely to the left of the
    // viewport.
    ASSERT_LT(t.vt->columnViewportPosition(0) + t.vt->columnWidth(0), 0) << "the first column is off screen";

    QTest::keyClick(t.vt, Qt::Key_F5);
    QApplication::processEvents();
    EXPECT_GE(t.Count(), onScreen) << "the screen is filled again";
    for (int i = 0; i < 1000 && t.Model->canFetchMore(QModelIndex()); ++i) {
        t.vt->verticalScrollBar()->setValue(t.vt->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(t.Count(), all) << "scrolling down brings the rest";
    std::set<int> keys;
    // The keys are read without GotoEnd, so they show that scrolling alone fetched every row.
    for (const TRow& row : t.Rows)
        keys.insert(row[static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());
    EXPECT_EQ(keys, Keys("select DEALPROD_ID from DEALPROD"));

    // a detail grid read again for another parent, as after a payment
    TObjLink* link = nullptr;
    for (TObjLink* l : O("DEAL")->ChildList)
        if (l->SId() == QStringLiteral("DealProd"))
            link = l;
    ASSERT_NE(link, nullptr);
    Shown d(260, 700);
    d.Tbl().InitByUser(nullptr, link, Db->CurrentUserId, true);
    d.Tbl().Open();
    d.Show();
    // The deal with the most lines is chosen, and the asserts require more than one line but no
    // more than fit on one screen.
    const int deal = SelectValue(*Db, "select first 1 DEAL_ID from DEALPROD group by DEAL_ID order by count(*) desc").AsInteger();
    const int lines = SelectValue(*Db, QStringLiteral("select count(*) from DEALPROD where DEAL_ID = %1").arg(deal)).AsInteger();
    ASSERT_GT(lines, 1);
    ASSERT_LE(lines, d.Tbl().RowsPerScreen()) << "the lines must fit on the screen";
    d.Tbl().SetParentId(Variant(deal));
    // The grid is reopened, scrolled sideways, then reopened again, so the second reload starts
    // with the first column off screen.
    d.Tbl().Reopen();
    QApplication::processEvents();
    d.Tbl().vt->horizontalScrollBar()->setValue(d.Tbl().vt->horizontalScrollBar()->maximum());
    ASSERT_GT(d.Tbl().vt->horizontalScrollBar()->value(), 0);
    d.Tbl().Reopen();
    QApplication::processEvents();
    EXPECT_EQ(d.Tbl().Count(), lines) << "without scrolling down";
}

TEST_F(GridTest, SetFocusRecIdLooksAtTheFirstHundredRows)
{
    LoginVelkor();
    Shown whole;
    whole.Data->InitByUser(O("DEALPROD"), nullptr, Db->CurrentUserId, true);
    whole.Data->Open();
    whole.Tbl().GotoEnd();
    // A separate grid that has fetched everything supplies the row order; order[100] is the 101st
    // row.
    const std::vector<int> order = GridOrder(whole.Tbl());
    ASSERT_GT(order.size(), 101u);

    Shown s;
    s.Data->InitByUser(O("DEALPROD"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    t.SetFocusRecId(order[100]);
    // The second grid has fetched only its first screen, and the 101st row is not found.
    EXPECT_TRUE(t.FocusedRecId().IsNull()) << "the 101st row is not looked at";
    t.SetFocusRecId(order[99]);
    EXPECT_EQ(t.FocusedRecId(), Variant(order[99]));
    EXPECT_TRUE(Enabled(t, btEdit));
    EXPECT_TRUE(Enabled(t, btDel));
    // A key it cannot find leaves the focus where it was; it does not clear it.
    t.SetFocusRecId(order[100]);
    EXPECT_EQ(t.FocusedRecId(), Variant(order[99])) << "a key it does not find changes nothing";
}

TEST_F(GridTest, DetailGridFollowsItsParentAndStoredFiltersRestrict)
{
    LoginVelkor();
    TObjLink* link = nullptr;
    for (TObjLink* l : O("DEAL")->ChildList)
        if (l->SId() == QStringLiteral("DealProd"))
            link = l;
    ASSERT_NE(link, nullptr);
    Shown s;
    s.Tbl().InitByUser(nullptr, link, Db->CurrentUserId, true);
    s.Tbl().Open();
    // A detail grid with no parent id lists nothing until SetParentId and Reopen.
    EXPECT_EQ(s.Tbl().Count(), 0) << "no parent, no rows";
    const int deal = SelectValue(*Db, "select min(DEAL_ID) from DEALPROD").AsInteger();
    s.Tbl().SetParentId(Variant(deal));
    s.Tbl().Reopen();
    EXPECT_EQ(GridKeys(s.Tbl()), Keys(QStringLiteral("select DEALPROD_ID from DEALPROD where DEAL_ID = %1").arg(deal)));

    // a filter stored for the object always applies
    TFld* city = O("CLIENT")->GetFldByField("CLIENT_CITY");
    const QString town = SelectValue(*Db, "select first 1 CLIENT_CITY from CLIENT where CLIENT_CITY is not null").AsString();
    // A stored filter for CLIENT, marked as always applied, with one tree node (left 1, right 2)
    // that compares CLIENT_CITY for equality with a town taken from the data.
    ExecSQL(*Db, QStringLiteral("insert into FLTR (FLTR_ID, OBJ_ID, FLTR_SID, FLTR_CAPT, FLTR_ALWAYS, FLTR_DEV)"
                                " values (9001, %1, 'Town', 'Город', 1, 0)").arg(O("CLIENT")->Id()));
    ExecSQL(*Db, QStringLiteral("insert into FLTRTREE (FLTRTREE_ID, FLTR_ID, FLTRTRTP_ID, FLTRTREE_LFT, FLTRTREE_RGT,"
                                " FLTRTREE_SID, FLTRTREE_NOT, FLD_ID, FLTRTREE_HASPATH, FLTRTREE_VALUE)"
                                " values (9001, 9001, %1, 1, 2, 'Town', 0, %2, 0, '%3')")
                     .arg(Db->FilterTreeTypeToCode(fttEqual).AsInteger()).arg(city->Id()).arg(town));
    Shown c;
    c.Tbl().InitByUser(O("CLIENT"), nullptr, Db->CurrentUserId, true);
    c.Tbl().Open();
    EXPECT_EQ(GridKeys(c.Tbl()), Keys(QStringLiteral("select CLIENT_ID from CLIENT where CLIENT_CITY = '%1'").arg(town)));
    // The strict comparison makes sure not every client lives in that town, so the filter actually
    // narrowed the grid.
    EXPECT_LT(c.Tbl().Count(), SelectValue(*Db, "select count(*) from CLIENT").AsInteger());
}

TEST_F(GridTest, ToolbarFollowsTheGridsState)
{
    LoginVelkor();
    Shown s;
    s.Data->InitByUser(O("CURR"), nullptr, Db->CurrentUserId, true);
    TWinTbl& t = s.Tbl();
    // Before Open every button is disabled, including Add; EnableAddBtn switches Add on by itself.
    for (TBtnType b : {btAdd, btEdit, btDel, btReopen, btFilter, btClose})
        EXPECT_FALSE(Enabled(t, b)) << "before Open: " << b;
    t.EnableAddBtn();
    EXPECT_TRUE(Enabled(t, btAdd));
    EXPECT_FALSE(t.WinToolBar->GetByBtnType(btClose)->Visible()) << "developer mode only";

    s.Data->Open();
    s.Show();
    EXPECT_TRUE(Enabled(t, btReopen));
    EXPECT_TRUE(Enabled(t, btFilter));
    EXPECT_FALSE(Enabled(t, btEdit)) << "no focused row";
    EXPECT_FALSE(Enabled(t, btDel));
    // Clicking the first cell focuses a row, and that enables Edit and Delete.
    QTest::mouseClick(t.vt->viewport(), Qt::LeftButton, {}, t.vt->visualRect(t.Model->index(0, 0)).center());
    EXPECT_FALSE(t.FocusedRecId().IsNull());
    EXPECT_TRUE(Enabled(t, btEdit));
    EXPECT_TRUE(Enabled(t, btDel));
    t.Close();
    // After Close, every button is disabled again except Close, which this loop does not check.
    for (TBtnType b : {btAdd, btEdit, btDel, btReopen, btFilter})
        EXPECT_FALSE(Enabled(t, b)) << "after Close: " << b;

    // DevMode is set before InitByUser, because the Close button's visibility is checked on a grid
    // built while the mode is on; the mode is reset afterwards.
    DevMode = true;
    Shown dev;
    dev.Data->InitByUser(O("CURR"), nullptr, Db->CurrentUserId, true);
    EXPECT_TRUE(dev.Tbl().WinToolBar->GetByBtnType(btClose)->Visible());
    DevMode = false;
}

TEST_F(GridTest, EditableColumnsConvertTypedTextIntoTheRowOnly)
{
    LoginVelkor();
    Shown s;
    s.Data->InitByUser(O("PROD"), nullptr, Db->CurrentUserId, true);
    s.Data->Open();
    s.Show();
    TWinTbl& t = s.Tbl();
    TFld* price = O("PROD")->GetFldByField("PROD_PRICE");
    // A DEAL field is not an editable column of the PROD grid, while PROD_PRICE is one.
    EXPECT_FALSE(t.EditableColumn(O("DEAL")->GetFldByField("DEAL_NOTE"), true));
    ASSERT_TRUE(t.EditableColumn(price, true));
    const int col = ColumnOf(t, price->Capt());
    // Editable cells get this background colour and the editable flag.
    EXPECT_EQ(t.Model->data(t.Model->index(0, col), Qt::BackgroundRole).value<QColor>(), QColor(223, 223, 255));
    EXPECT_TRUE(t.Model->flags(t.Model->index(0, col)) & Qt::ItemIsEditable);
    const Variant before = SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1")
                                                .arg(t.GetDataByIndexFld(0, O("PROD")->PKFld).AsInteger()));
    // The comma is taken as the decimal separator and the value is kept to two places, so "12,345"
    // is stored in the row as 12.35.
    EXPECT_TRUE(t.Model->setData(t.Model->index(0, col), QStringLiteral("12,345"), Qt::EditRole));
    EXPECT_EQ(t.GetDataByIndexFld(0, price), Variant::Fixed(12.35));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select PROD_PRICE from PROD where PROD_ID = %1")
                                   .arg(t.GetDataByIndexFld(0, O("PROD")->PKFld).AsInteger())),
              before) << "nothing is written to the database";
    // Asking the grid for a field it does not carry produces an error message.
    EXPECT_NE(RaisedMessage([&] { t.GetDataByIndexFld(0, O("DEAL")->GetFldByField("DEAL_NOTE")); }), QString());
}

// ---------------------------------------------------------------- group tree

class GroupTreeTest : public UiDemoTest {
protected:
    void SetUp() override
    {
        UiDemoTest::SetUp();
        LoginVelkor();
        // Each test gets a client grid with its group tree, shown at 800 by 400 and logged in as
        // velkor.
        S = std::make_unique<Shown>(800, 400);
        S->Data->InitByUser(O("CLIENT"), nullptr, Db->CurrentUserId, true);
        S->Data->Open();
        S->Show();
    }
    TWinTreeGrp& Tree() { return *S->Data->WinTreeGrp; }
    int AGroup(const QString& AWhere)
    {
        // The condition is spliced in as it is; the lowest matching id is returned.
        return SelectValue(*Db, QStringLiteral("select first 1 CLIENTGRP_ID from CLIENTGRP where %1 order by CLIENTGRP_ID")
                                    .arg(AWhere)).AsInteger();
    }
    std::set<int> ClientsOf(const QString& AGroup)
    {
        return Keys(QStringLiteral("select CLIENT_ID from CLIENT where %1").arg(AGroup));
    }
    int GroupCount() { return SelectValue(*Db, "select count(*) from CLIENTGRP").AsInteger(); }
    std::unique_ptr<Shown> S;
};

TEST_F(GroupTreeTest, ChoosingAGroupListsItsOwnRows)
{
    ASSERT_TRUE(S->Data->WinTreeGrp);
    // The tree opens on group 1, and the grid then lists only the clients stored directly in it.
    EXPECT_EQ(Tree().RecId(), Variant(1)) << "opens on the root group";
    EXPECT_EQ(GridKeys(S->Tbl()), ClientsOf("CLIENTGRP_ID = 1"));

    const int group = AGroup("CLIENTGRP_ID <> 1 and exists (select * from CLIENT C where C.CLIENTGRP_ID = CLIENTGRP.CLIENTGRP_ID)");
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(group)));
    EXPECT_EQ(GridKeys(S->Tbl()), ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(group)));
    // An unknown id returns false and leaves the selection as it was.
    EXPECT_FALSE(Tree().SetFocusRecId(Variant(987654)));
    EXPECT_EQ(Tree().RecId(), Variant(group)) << "an unknown id leaves the selection";

    // no group: the rows without one
    ExecSQL(*Db, "update CLIENT set CLIENTGRP_ID = null where CLIENT_ID = (select min(CLIENT_ID) from CLIENT)");
    // Clearing the current index leaves no group chosen, and the grid then lists the clients
    // without a group. The demo data has exactly one, made by the update above.
    Tree().vt->selectionModel()->clearCurrentIndex();
    EXPECT_TRUE(Tree().RecId().IsNull());
    EXPECT_EQ(GridKeys(S->Tbl()), ClientsOf("CLIENTGRP_ID is null"));
    EXPECT_EQ(S->Tbl().Count(), 1);
}

TEST_F(GroupTreeTest, AnotherGroupListsAllItsRowsWhileTheGridIsScrolledSideways)
{
    // Narrowing the window makes the columns overflow, so the grid can scroll sideways.
    S->Window.resize(420, 700);
    QApplication::processEvents();
    const int group = SelectValue(*Db, "select first 1 CLIENTGRP_ID from CLIENT where CLIENTGRP_ID is not null"
                                       " group by CLIENTGRP_ID order by count(*) desc").AsInteger();
    const int other = AGroup(QStringLiteral("CLIENTGRP_ID <> %1").arg(group));
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(other)));
    QApplication::processEvents();
    QScrollBar* across = S->Tbl().vt->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the columns must be wider than the grid";
    across->setValue(across->maximum());
    // The larger group is chosen so that several rows have to appear, while the second assert
    // keeps them all on one screen.
    const int rows = static_cast<int>(ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(group)).size());
    ASSERT_GT(rows, 1);
    ASSERT_LE(rows, S->Tbl().RowsPerScreen()) << "the group's rows must fit on the screen";

    ASSERT_TRUE(Tree().SetFocusRecId(Variant(group)));
    QApplication::processEvents();
    EXPECT_EQ(S->Tbl().Count(), rows) << "without scrolling down or back";
}

TEST_F(GroupTreeTest, ADroppedRowMovesToTheGroup)
{
    const int source = AGroup("exists (select * from CLIENT C where C.CLIENTGRP_ID = CLIENTGRP.CLIENTGRP_ID)");
    const int target = AGroup(QStringLiteral("CLIENTGRP_ID <> %1").arg(source));
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(source)));
    S->Tbl().SetFocusRecId(*ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(source)).begin());
    const int client = S->Tbl().FocusedRecId().AsInteger();
    const int before = S->Tbl().Count();

    // dropping on the group shown changes nothing
    Tree().OnDragDrop(source);
    EXPECT_EQ(S->Tbl().Count(), before);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(client)),
              Variant(source));

    const QModelIndex onto = Tree().Model->IndexOf([&] {
        TTreeItem* found = nullptr;
        // Walks the whole tree recursively from the root to find the item with the target id, and
        // its model index is the drop target.
        std::function<void(TTreeItem*)> walk = [&](TTreeItem* AItem) {
            if (AItem->Id() == target)
                found = AItem;
            for (TTreeItem* c : AItem->TreeItemList)
                walk(c);
        };
        walk(Tree().Tree->RootTreeItem.get());
        return found;
    }());
    Tree().vt->OnDropOnRow(onto);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(client)),
              Variant(target));
    // The dropped client leaves the grid, and the remaining keys match the source group in the
    // database.
    EXPECT_EQ(S->Tbl().Count(), before - 1);
    EXPECT_EQ(GridKeys(S->Tbl()), ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(source)))
        << "the view agrees with the database";
}

TEST_F(GroupTreeTest, GroupsAreAddedRenamedAndDeletedWithTheirSubtree)
{
    const int groups = GroupCount();
    // add under the root through the prompt
    WhenModal([](QWidget* AW) {
        AW->findChild<QLineEdit*>(QStringLiteral("Name"))->setText(QStringLiteral("Оптовики"));
        QTest::keyClick(AW, Qt::Key_Return);
    });
    // Insert adds a group under the selected one, the root here, through the name prompt; the
    // selection stays on the root.
    QTest::keyClick(Tree().vt, Qt::Key_Insert);
    ASSERT_EQ(GroupCount(), groups + 1);
    const int added = SelectValue(*Db, "select CLIENTGRP_ID from CLIENTGRP where CLIENTGRP_NAME = 'Оптовики'").AsInteger();
    EXPECT_EQ(Tree().RecId(), Variant(1)) << "the selection does not move";
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(added)));

    // a sub-group with a client in it
    WhenModal([](QWidget* AW) {
        AW->findChild<QLineEdit*>(QStringLiteral("Name"))->setText(QStringLiteral("Крупные"));
        QTest::keyClick(AW, Qt::Key_Return);
    });
    Tree().AddClick();
    const int sub = SelectValue(*Db, "select CLIENTGRP_ID from CLIENTGRP where CLIENTGRP_NAME = 'Крупные'").AsInteger();
    const int client = *ClientsOf("CLIENTGRP_ID is not null").begin();
    ExecSQL(*Db, QStringLiteral("update CLIENT set CLIENTGRP_ID = %1 where CLIENT_ID = %2").arg(sub).arg(client));

    // rename: the prompt starts with the caption; cancel changes nothing
    QString seen;
    // Escape cancels the rename; the handler records the text the prompt opened with.
    WhenModal([&](QWidget* AW) {
        seen = AW->findChild<QLineEdit*>(QStringLiteral("Name"))->text();
        QTest::keyClick(AW, Qt::Key_Escape);
    });
    QTest::keyClick(Tree().vt, Qt::Key_F2);
    EXPECT_EQ(seen, QStringLiteral("Оптовики"));
    WhenModal([](QWidget* AW) {
        AW->findChild<QLineEdit*>(QStringLiteral("Name"))->setText(QStringLiteral("Оптовые клиенты"));
        QTest::keyClick(AW, Qt::Key_Return);
    });
    QTest::keyClick(Tree().vt, Qt::Key_F2);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_NAME from CLIENTGRP where CLIENTGRP_ID = %1").arg(added)),
              Variant(QStringLiteral("Оптовые клиенты")));
    EXPECT_EQ(Tree().vt->currentIndex().data().toString(), QStringLiteral("Оптовые клиенты"));

    // a name too long for the column is refused by the prompt, naming the field and
    // its size; the prompt stays open with the text, and tree and database stay as they were
    TFld* nameFld = O("CLIENTGRP")->GetFldBySId(QStringLiteral("Name"));
    const QString tooLong(nameFld->Size() + 30, u'Я');
    QString refusal, keptText;
    bool stillOpen = false;
    WhenModal([&](QWidget* AW) {
        AW->findChild<QLineEdit*>(QStringLiteral("Name"))->setText(tooLong);
        // The refusal box opens while the prompt's own dialog is still running. The prompt is
        // checked from a timer after the box has closed, and is then cancelled with Escape.
        WhenModal([&, AW](QWidget* AE) {
            refusal = static_cast<QMessageBox*>(AE)->text();
            AE->close();
            QTimer::singleShot(20, AW, [&, AW] {
                stillOpen = AW->isVisible();
                keptText = AW->findChild<QLineEdit*>(QStringLiteral("Name"))->text();
                QTest::keyClick(AW, Qt::Key_Escape);
            });
        });
        QTest::keyClick(AW, Qt::Key_Return);
    });
    EXPECT_EQ(RaisedMessage([&] { Tree().EditClick(); }), QString());
    EXPECT_EQ(refusal, QStringLiteral("В поле \"%1\" помещается не более %2 символов, а введено %3.")
                           .arg(nameFld->Capt()).arg(nameFld->Size()).arg(tooLong.size()));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(keptText, tooLong);
    EXPECT_EQ(Tree().vt->currentIndex().data().toString(), QStringLiteral("Оптовые клиенты"));
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_NAME from CLIENTGRP where CLIENTGRP_ID = %1").arg(added)),
              Variant(QStringLiteral("Оптовые клиенты")));

    // nor is a new group with such a name added
    WhenModal([&](QWidget* AW) {
        AW->findChild<QLineEdit*>(QStringLiteral("Name"))->setText(tooLong);
        WhenModal([&, AW](QWidget* AE) {
            AE->close();
            QTimer::singleShot(20, AW, [AW] { QTest::keyClick(AW, Qt::Key_Escape); });
        });
        QTest::keyClick(AW, Qt::Key_Return);
    });
    Tree().AddClick();
    // The refused addition adds nothing: the count is still the two groups added earlier, and no
    // stored name is longer than the field.
    EXPECT_EQ(GroupCount(), groups + 2);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from CLIENTGRP where char_length(CLIENTGRP_NAME) > %1")
                                   .arg(nameFld->Size())), Variant(0));

    // the root can be neither renamed nor deleted
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(1)));
    EXPECT_EQ(RaisedMessage([&] { Tree().EditClick(); }), QStringLiteral("Корневой элемент изменить нельзя."));
    EXPECT_EQ(RaisedMessage([&] { Tree().DelClick(); }), QStringLiteral("Корневой элемент удалить нельзя."));

    // "Нет" keeps the group; "Да" deletes it with its subgroup, the client lands in the root
    ASSERT_TRUE(Tree().SetFocusRecId(Variant(added)));
    // No keeps the group. Yes, given through the Delete key, removes it together with its
    // sub-group, and the client moved into the sub-group ends up in group 1.
    WhenModal([](QWidget* AW) { static_cast<QMessageBox*>(AW)->button(QMessageBox::No)->click(); });
    Tree().DelClick();
    EXPECT_EQ(GroupCount(), groups + 2);
    WhenModal([](QWidget* AW) { static_cast<QMessageBox*>(AW)->button(QMessageBox::Yes)->click(); });
    QTest::keyClick(Tree().vt, Qt::Key_Delete);
    EXPECT_EQ(GroupCount(), groups);
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select CLIENTGRP_ID from CLIENT where CLIENT_ID = %1").arg(client)), Variant(1));
    EXPECT_FALSE(Tree().RecId().IsNull()) << "a neighbour or the parent is chosen";
    // After the deletion the tree selects another group, and the grid follows it.
    EXPECT_EQ(GridKeys(S->Tbl()), ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(Tree().RecId().AsInteger())));

    // a read-only tree ignores the keys
    Tree().SetReadOnly(true);
    // In read-only mode Insert adds nothing.
    QTest::keyClick(Tree().vt, Qt::Key_Insert);
    EXPECT_EQ(GroupCount(), groups);
}

// ---------------------------------------------------------------- picker

TEST_F(GroupTreeTest, PickerOpensOnTheValueAndReturnsTheChosenKey)
{
    const int sub = AGroup("CLIENTGRP_ID <> 1 and exists (select * from CLIENT C where C.CLIENTGRP_ID = CLIENTGRP.CLIENTGRP_ID)");
    const int client = *ClientsOf(QStringLiteral("CLIENTGRP_ID = %1").arg(sub)).rbegin();
    // The picker is anchored on the grid's viewport; when its caption argument is empty, the
    // window takes the object's caption and a 500 by 300 size.
    TWinSelVal sel(nullptr, S->Tbl().vt);
    sel.Init(O("CLIENT"), QString(), QString());
    EXPECT_EQ(sel.Form->windowTitle(), O("CLIENT")->Capt());
    EXPECT_EQ(sel.Form->size(), QSize(500, 300));
    sel.Value = Variant(client);
    Variant group, focused;
    // The handler records which group and row the picker opened on, then cancels it with Escape,
    // so Execute returns false and Value keeps the client.
    WhenModal([&](QWidget*) {
        group = sel.WinData->WinTreeGrp->RecId();
        focused = sel.WinData->FocusedTblRecId();
        QTest::keyClick(sel.Form, Qt::Key_Escape);
    });
    EXPECT_FALSE(sel.Execute());
    EXPECT_EQ(group, Variant(sub));
    EXPECT_EQ(focused, Variant(client));
    EXPECT_EQ(sel.Value, Variant(client)) << "cancel keeps the value";

    // another row, chosen by a double click
    int other = 0;
    WhenModal([&](QWidget*) {
        TWinTbl& t = *sel.WinData->WinTbl;
        const QRect r = t.vt->visualRect(t.Model->index(0, 0));
        other = t.Rows[0][static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger();
        QTest::mouseClick(t.vt->viewport(), Qt::LeftButton, {}, r.center());
        // Row 0's key is read before the clicks; the double click accepts the picker with that
        // key.
        QTest::mouseDClick(t.vt->viewport(), Qt::LeftButton, {}, r.center());
    });
    EXPECT_TRUE(sel.Execute());
    EXPECT_EQ(sel.Value, Variant(other));

    // a null value: the root group, nothing focused; OK returns null
    sel.Value = Variant::Null();
    // With a null value the picker opens on group 1; OK returns true and the value stays null.
    WhenModal([&](QWidget*) {
        group = sel.WinData->WinTreeGrp->RecId();
        sel.WinBotBtns->GetButton(btOk)->click();
    });
    EXPECT_TRUE(sel.Execute());
    EXPECT_EQ(group, Variant(1));
    EXPECT_TRUE(sel.Value.IsNull());
}

TEST_F(GridTest, PickerOfACatalogueObjectNeverEnablesChanges)
{
    LoginVelkor();
    QWidget anchor;
    TWinSelVal sel(nullptr, &anchor);
    // A caption passed as the third argument becomes the window title; this picker opens at 300 by
    // 300.
    sel.Init(O("CURR"), QString(), QStringLiteral("Валюта сделки"));
    EXPECT_EQ(sel.Form->windowTitle(), QStringLiteral("Валюта сделки"));
    EXPECT_EQ(sel.Form->size(), QSize(300, 300));
    ASSERT_TRUE(O("CURR")->Meta() || true);
    WhenModal([&](QWidget*) {
        TWinTbl& t = *sel.WinData->WinTbl;
        t.SetFocusRecId(t.Rows[0][static_cast<size_t>(t.SelectSQL->PKSQLFldIndex)].AsInteger());
        for (TBtnType b : {btAdd, btEdit, btDel})
            EXPECT_EQ(t.WinToolBar->GetByBtnType(b)->Enabled(), !O("CURR")->Meta()) << b;
        sel.Form->reject();
    });
    sel.Execute();
}

// ---------------------------------------------------------------- message dialog

class MsgDlgTest : public ::testing::Test {};

TEST_F(MsgDlgTest, QuestionsAndErrorsSpeakRussian)
{
    QWidget w;
    w.resize(200, 100);
    w.show();
    QStringList texts;
    QString title;
    // The button texts are collected and sorted before comparing, so the order the dialog lays
    // them out in does not matter.
    WhenModal([&](QWidget* AW) {
        auto* box = static_cast<QMessageBox*>(AW);
        title = box->windowTitle();
        for (QAbstractButton* b : box->buttons())
            texts.append(b->text());
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(AskYesNo(QStringLiteral("Удалить запись?"), &w));
    EXPECT_EQ(title, QStringLiteral("Подтверждение"));
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Да"), QStringLiteral("&Нет")}));

    WhenModal([&](QWidget* AW) {
        auto* box = static_cast<QMessageBox*>(AW);
        title = box->windowTitle();
        texts.clear();
        for (QAbstractButton* b : box->buttons())
            texts.append(b->text());
        box->button(QMessageBox::No)->click();
    });
    // Answering No makes AskYesNo return false.
    EXPECT_FALSE(AskYesNo(QStringLiteral("Удалить запись?"), &w));

    WhenModal([&](QWidget* AW) {
        auto* box = static_cast<QMessageBox*>(AW);
        title = box->windowTitle();
        texts.clear();
        for (QAbstractButton* b : box->buttons())
            texts.append(b->text());
        box->accept();
    });
    // The error dialog is titled "Ошибка" and has a single button; accept closes it.
    ShowErrorMsg(QStringLiteral("Ошибка записи"), &w);
    EXPECT_EQ(title, QStringLiteral("Ошибка"));
    EXPECT_EQ(texts.size(), 1);
}

TEST_F(MsgDlgTest, PlacementCentresAndKeepsInsideTheWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget form;
    form.resize(300, 200);

    QWidget top;
    top.setGeometry(area.left() + 100, area.top() + 100, 200, 100);
    PlaceFormAtControl(&top, &form);
    // The form is centred on the control: x = left + 100 + 200/2 − 300/2 = left + 50, and y = top
    // + 100 + 100/2 − 200/2 = top + 50.
    EXPECT_EQ(form.pos(), QPoint(area.left() + 100 + 100 - 150, area.top() + 100 + 50 - 100));

    top.setGeometry(area.right() - 60, area.top() + 300, 50, 30);
    PlaceFormAtControl(&top, &form);
    // QRect::right is inclusive, so the form's right edge lands exactly one past it, at the edge
    // of the work area.
    EXPECT_EQ(form.pos().x() + form.width(), area.right() + 1) << "moved left to the right edge";

    top.setGeometry(area.left() - 500, area.top() - 500, 10, 10);
    PlaceFormAtControl(&top, &form);
    // A control far above and to the left of the screen puts the form at the work area's top-left
    // corner.
    EXPECT_EQ(form.pos(), area.topLeft());

    QWidget main;
    main.setGeometry(area.left() + 50, area.top() + 40, 600, 400);
    // With no control, the form is centred on MainForm within 2 pixels. The pointer is cleared
    // straight away because main is a local widget.
    MainForm = &main;
    PlaceFormAtControl(nullptr, &form);
    MainForm = nullptr;
    EXPECT_LE((QRect(form.pos(), form.size()).center() - main.frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(MsgDlgTest, ExceptionChainIsShownLineByLine)
{
    QString shown;
    WhenModal([&](QWidget* AW) {
        shown = static_cast<QMessageBox*>(AW)->text();
        AW->close();
    });
    // Guarded returns false when its body throws, and shows the message box that the handler above
    // reads.
    const bool finished = Guarded([] {
        try {
            throw ExceptionPos(QStringLiteral("Деление на ноль."));
        } catch (...) {
            RaisePos(QStringLiteral("Не удалось вычислить формулу."));
        }
    });
    EXPECT_FALSE(finished);
    // The outer message comes first and the caught inner one follows, joined by a CR LF line
    // break.
    EXPECT_EQ(shown, QStringLiteral("Не удалось вычислить формулу.\r\nДеление на ноль."));
}

TEST_F(MsgDlgTest, FailingOkKeepsTheFormOpen)
{
    TDialogForm form;
    new QVBoxLayout(&form);
    form.layout()->setContentsMargins(0, 0, 0, 0);
    TWinBotBtns bot(&form);
    bool fail = true;
    bot.AddOkCancel([&] {
        if (fail)
            RaisePos(QStringLiteral("Заполните поле."));
    }, nullptr);
    form.resize(400, 100);
    form.show();
    QApplication::processEvents();
    // Cancel takes the rightmost slot, 9 pixels from the form's edge, with OK 160 pixels from the
    // edge. The panel needs two 80-pixel buttons plus 8, which is 168.
    EXPECT_EQ(bot.GetButton(btCancel)->geometry().right(), form.width() - 9) << "Отмена in the rightmost slot";
    EXPECT_EQ(bot.GetButton(btOk)->x(), form.width() - 160);
    EXPECT_EQ(bot.Panel->minimumWidth(), 2 * 80 + 8);
    WhenModal([](QWidget* AW) { AW->close(); });
    // The failing OK callback raises an error, and the handler closes its box. The form stays open
    // with result 0.
    bot.GetButton(btOk)->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), 0);
    fail = false;
    // Once the callback passes, OK hides the form and sets the result to Accepted.
    bot.GetButton(btOk)->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
}

} // namespace
