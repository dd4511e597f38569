#include "support/testdb.h"

#include "record/atr.h"
#include "views/card.h"
#include "views/detbook.h"
#include "views/layout.h"
#include "views/tbl.h"

namespace {

// The layouts of the currencies as the creator stores them, read through the loaders.
class LayoutCacheTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        Curr = Db->ObjList->GetObjByTable("CURR");
    }

    qint64 Execs() const { return Db->ibdb->ExecCount(); }

    // The columns of the user's grid of currencies: "field,field,…".
    QString GridColumns()
    {
        TTbl tbl;
        EXPECT_TRUE(tbl.LoadByUser(Curr, nullptr, 1, true));
        QStringList names;
        std::function<void(const TTblTree*)> walk = [&](const TTblTree* ANode) {
            names << (ANode->Fld() ? ANode->Fld()->Field() : QStringLiteral("-")) + u'/' + ANode->LongCapt;
            for (const TTblTree* c : ANode->TblTreeList)
                walk(c);
        };
        if (tbl.TblTree)
            walk(tbl.TblTree.get());
        return QString::number(tbl.Id()) + u':' + names.join(u',');
    }
    // The card's sizes and its controls: "width;type/field,…".
    QString CardShape()
    {
        TCard card;
        EXPECT_TRUE(card.LoadByUser(Curr, 1, true));
        QStringList nodes;
        std::function<void(const TCtrlTree*)> walk = [&](const TCtrlTree* ANode) {
            nodes << Db->CtrlTreeTypeToCode(ANode->CtrlTreeType()).AsString() + u'/'
                    + (ANode->Fld() ? ANode->Fld()->Field() : QString()) + u'@' + QString::number(ANode->Lft());
            for (const TCtrlTree* c : ANode->CtrlTreeList)
                walk(c);
        };
        if (card.RootCtrlTree)
            walk(card.RootCtrlTree.get());
        return QString::number(card.Width()) + u';' + nodes.join(u',');
    }

    TObj* Curr = nullptr;
};

TEST_F(LayoutCacheTest, ALayoutIsReadOnceAndGivesTheSameTreeAgain)
{
    const qint64 start = Execs();
    const QString grid = GridColumns();
    const QString card = CardShape();
    TDetBook book;
    const bool hasBook = book.LoadByUser(Curr, 1);
    const qint64 firstReads = Execs() - start;
    ASSERT_GT(firstReads, 0);
    ASSERT_TRUE(grid.contains(QStringLiteral("CURR_CAPT"))) << grid.toStdString();
    const qint64 again = Execs();
    EXPECT_EQ(GridColumns(), grid);
    EXPECT_EQ(CardShape(), card);
    TDetBook book2;
    EXPECT_EQ(book2.LoadByUser(Curr, 1), hasBook);
    EXPECT_EQ(Execs(), again) << "the second load read the database";
    // a catalogue load and a login read them anew, and find the same
    Db->Load();
    Curr = Db->ObjList->GetObjByTable("CURR");
    qint64 before = Execs();
    EXPECT_EQ(GridColumns(), grid);
    EXPECT_GT(Execs(), before);
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    before = Execs();
    EXPECT_EQ(CardShape(), card);
    EXPECT_GT(Execs(), before);
}

TEST_F(LayoutCacheTest, WhatTheSaversStoreIsReadAtTheNextLoad)
{
    const QString card = CardShape();
    const QString grid = GridColumns();
    // the card's sizes, as the card designer stores them
    {
        TCard c;
        c.LoadByUser(Curr, 1, true);
        c.SetWidth(c.Width() + 37);
        Db->InTransaction([&] { c.SaveCard(); });
    }
    EXPECT_EQ(CardShape().section(u';', 0, 0).toInt(), card.section(u';', 0, 0).toInt() + 37);
    EXPECT_EQ(CardShape().section(u';', 1), card.section(u';', 1));
    // the grid's column tree without its last column, as the grid designer stores it
    {
        TTbl t;
        t.LoadByUser(Curr, nullptr, 1, true);
        ASSERT_GE(t.TblTree->TblTreeList.Count(), 2);
        t.TblTree->TblTreeList.Remove(t.TblTree->TblTreeList[t.TblTree->TblTreeList.Count() - 1]);
        Db->InTransaction([&] {
            t.SaveTree();
            // read during the unit: the stored layout, not kept past its end
            EXPECT_EQ(GridColumns(), grid);
        });
    }
    const QString shorter = GridColumns();
    EXPECT_NE(shorter, grid);
    EXPECT_EQ(shorter.count(u','), grid.count(u',') - 1) << shorter.toStdString();
    // a unit that fails leaves the stored layout, and that is what is read
    try {
        Db->InTransaction([&] {
            TCard c;
            c.LoadByUser(Curr, 1, true);
            c.SetWidth(5);
            c.SaveCard();
            throw ExceptionPos(QStringLiteral("Отмена."));
        });
    } catch (const ExceptionPos&) {
    }
    EXPECT_NE(CardShape().section(u';', 0, 0), QStringLiteral("5"));
}

TEST_F(LayoutCacheTest, AnAttributeSetWritingALayoutRowDropsTheKeptLayouts)
{
    const QString card = CardShape();
    TCard c;
    c.LoadByUser(Curr, 1, true);
    // the configurator's cards write layout rows through attribute sets
    Db->InTransaction([&] {
        TAtr atr;
        atr.SetObj(Db->ObjList->GetObjByTable("CARD"));
        atr.SetRecId(c.Id());
        atr.GetByField("CARD_WIDTH")->SetValue(Variant(c.Width() + 11));
        atr.Post();
    });
    EXPECT_EQ(CardShape().section(u';', 0, 0).toInt(), c.Width() + 11);
}

TEST_F(LayoutCacheTest, AChangeMadeElsewhereIsSeenAfterTheNextLogin)
{
    const QString card = CardShape();
    const int width = card.section(u';', 0, 0).toInt();
    // another workstation's designer, on an attachment of its own: this connection is not told
    {
        TIBDatabase other;
        other.DatabaseName = Db->ibdb->DatabaseName;
        other.Params = Db->ibdb->Params;
        other.Open();
        TIBTransaction t(&other);
        t.StartTransaction();
        TIBSQL q(&other, &t);
        q.SetSQL(QStringLiteral("update CARD set CARD_WIDTH = %1 where OBJ_ID = %2").arg(width + 5).arg(Curr->Id()));
        q.ExecQuery();
        t.Commit();
    }
    EXPECT_EQ(CardShape(), card);
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    EXPECT_EQ(CardShape().section(u';', 0, 0).toInt(), width + 5);
}

} // namespace
