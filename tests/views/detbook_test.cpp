/*
 * Tests how TDetBook picks and loads a detail book of the CURR object from rows in DETBOOK, DETDEP
 * and USRDET. The fixture first clears every book of that object. AddBook then writes the books
 * each test needs. Each test loads them with LoadByUser, LoadBySId or LoadById and checks the
 * book's id, its object and its ObjLinkList. DevMode is a flag outside the fixture that some tests
 * set, so TearDown always clears it.
 */
#include "support/testdb.h"

#include "views/detbook.h"

#include <functional>

namespace {

class DetBookTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        Curr = Db->ObjList->GetObjByTable("CURR");
        // AddBook gives books their pages by link id, so SetUp stops here if CURR has no child
        // link to CURRATE.
        RateLink = Curr->ChildList.GetByChiObjTable("CURRATE");
        ASSERT_NE(RateLink, nullptr);
        // With the object's catalog books gone, the books a test adds are the only candidates for
        // every load.
        ExecSQL(*Db, QStringLiteral("delete from DETBOOK where OBJ_ID = %1").arg(Curr->Id()));
    }
    void TearDown() override
    {
        // An ASSERT that fails while DevMode is on returns before the test resets it, so the reset
        // here keeps it from reaching later tests.
        DevMode = false;
        CatalogTest::TearDown();
    }
    // Each id in ALinks becomes one DETDEP row, that is, one page of the book. The two flags go
    // into the SQL as 1 or 0, and the new book id is returned.
    int AddBook(const char* ASId, bool ADefault, bool ADev, std::initializer_list<int> ALinks)
    {
        // Ids start at 9001 in each test, because a new fixture object starts its counters at
        // 9000.
        const int id = ++FNext;
        ExecSQL(*Db, QStringLiteral("insert into DETBOOK (DETBOOK_ID, OBJ_ID, DETBOOK_SID, DETBOOK_CAPT, DETBOOK_DEFAULT,"
                                    " DETBOOK_DEV) values (%1, %2, '%3', 'Детали', %4, %5)")
                         .arg(id).arg(Curr->Id()).arg(ASId).arg(ADefault).arg(ADev));
        for (int link : ALinks)
            ExecSQL(*Db, QStringLiteral("insert into DETDEP (DETDEP_ID, DETBOOK_ID, DEP_ID) values (%1, %2, %3)")
                             .arg(++FNextDep).arg(id).arg(link));
        return id;
    }

    TObj* Curr = nullptr;
    TObjLink* RateLink = nullptr;
    int FNext = 9000;
    int FNextDep = 9000;
};

TEST_F(DetBookTest, ChoiceOfTheBook)
{
    const int plain = AddBook("D", true, false, {RateLink->Id()});
    const int dev = AddBook("D", true, true, {});
    const int mine = AddBook("M", false, false, {});
    {
        TDetBook b;
        // User 1 has no USRDET row yet, so the default, non-developer "D" book wins over the
        // developer "D" book and the non-default "M" book.
        ASSERT_TRUE(b.LoadByUser(Curr, 1));
        EXPECT_EQ(b.Id(), plain);
        EXPECT_EQ(b.Obj(), Curr);
        ASSERT_EQ(b.ObjLinkList.Count(), 1);
        EXPECT_EQ(b.ObjLinkList[0], RateLink);
    }
    {
        // Both "D" books are defaults, and with DevMode on the developer one is chosen.
        DevMode = true;
        TDetBook b;
        ASSERT_TRUE(b.LoadBySId(Curr, "D"));
        EXPECT_EQ(b.Id(), dev);
        EXPECT_EQ(b.ObjLinkList.Count(), 0);   // a book without pages loads
        DevMode = false;
    }
    // Once user 1 is assigned the non-default "M" book, LoadByUser returns it instead of the
    // default.
    ExecSQL(*Db, QStringLiteral("insert into USRDET (USRDET_ID, USR_ID, DETBOOK_ID) values (1, 1, %1)").arg(mine));
    TDetBook b;
    ASSERT_TRUE(b.LoadByUser(Curr, 1));
    EXPECT_EQ(b.Id(), mine);
}

// A card loads its book each time it opens: a book loaded again holds its
// links once, by whichever load, and a book of no pages holds none.
TEST_F(DetBookTest, LoadingAgainGivesWhatANewBookLoads)
{
    const int rates = AddBook("R", true, false, {RateLink->Id()});
    const int none = AddBook("N", false, false, {});
    struct Case { const char* what; std::function<bool(TDetBook&)> load; int id; int links; };
    const Case cases[] = {
        {"by code", [&](TDetBook& B) { return B.LoadById(rates); }, rates, 1},
        {"by identifier", [&](TDetBook& B) { return B.LoadBySId(Curr, "R"); }, rates, 1},
        {"by user", [&](TDetBook& B) { return B.LoadByUser(Curr, 1); }, rates, 1},
        {"a book without pages", [&](TDetBook& B) { return B.LoadById(none); }, none, 0},
    };
    // A single book is loaded twice by each case in turn. A second load that appended links would
    // count 2, and loading the book without pages after the rate book must leave 0.
    TDetBook reused;
    for (const Case& c : cases)
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(c.load(reused)) << c.what;
            EXPECT_EQ(reused.Id(), c.id) << c.what;
            EXPECT_EQ(reused.ObjLinkList.Count(), c.links) << c.what << ", load " << i + 1;
            for (TObjLink* l : reused.ObjLinkList)
                EXPECT_EQ(l, RateLink) << c.what;
        }
}

TEST_F(DetBookTest, MissingBooksAndForeignLinks)
{
    TDetBook b;
    // SetUp removed every book of CURR, so there is no default to fall back on and both loads just
    // return false.
    EXPECT_FALSE(b.LoadByUser(Curr, 1));
    EXPECT_FALSE(b.LoadById(-1));
    // With RaiseLoad set, the same misses raise, and RaisedText captures the message.
    b.RaiseLoad = true;
    EXPECT_EQ(RaisedText([&] { b.LoadBySId(Curr, "X"); }),
              QStringLiteral("Для объекта \"%1\" набор деталей не создан.").arg(Curr->Capt()));
    EXPECT_EQ(RaisedText([&] { b.LoadById(-1); }), QStringLiteral("Набор деталей не найден."));

    // This link belongs to the OBJ object, not to CURR. A CURR book whose DETDEP row names it
    // fails to load, and the message gives the object, the book id and the link id.
    TObjLink* foreign = Db->ObjList->GetObjByTable("OBJ")->ChildList.First();
    ASSERT_NE(foreign, nullptr);
    const int book = AddBook("F", true, false, {foreign->Id()});
    TDetBook f;
    EXPECT_EQ(RaisedText([&] { f.LoadById(book); }),
              QStringLiteral("TDetBook.Load: Для объекта \"%1\" в наборе деталей (%2) не найдена деталь с кодом %3.")
                  .arg(Curr->Capt()).arg(book).arg(foreign->Id()));
}

} // namespace
