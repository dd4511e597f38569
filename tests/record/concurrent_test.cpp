#include "support/testdb.h"

#include "catalog/obj.h"
#include "core/dberror.h"
#include "core/sessions.h"
#include "record/atr.h"

namespace {

// Two workstations on one demo database: this one (the global DB, velkor logged
// in) saves rows through attribute sets as its cards do; the other one changes
// rows by plain SQL, holding its unit of work open where a test needs a row
// locked. Each test runs on the embedded engine and through the private server
// of the test run (QUORVIX_TEST_SERVER; skipped without it).
class ConcurrentTest : public TwoWorkstationsTest {
protected:

    TObj* O(const char* ATable) const { return Db->ObjList->GetObjByTable(QString::fromLatin1(ATable)); }

    // The set of a stored row as a card holds it: every field shown, so read.
    std::unique_ptr<TAtr> Card(const char* ATable, int AId)
    {
        auto atr = std::make_unique<TAtr>();
        atr->SetObj(O(ATable));
        for (TAtrItem* i : *atr)
            i->ForCard = true;
        atr->SetRecId(AId);
        return atr;
    }
    // Saves as "ОК" does: a unit of work, and the set told of it after the commit.
    // The refusal's message; empty when saved.
    QString Save(TAtr& AAtr)
    {
        const QString refused = RaisedMessage([&] { Db->InTransaction([&] { AAtr.Post(); }); });
        if (refused.isEmpty())
            AAtr.Posted();
        return refused;
    }
    // A statement of the other workstation, inside its unit of work (begun when none is open).
    void OtherExec(const QString& AText)
    {
        if (!Other->InTransaction())
            Other->StartTransaction();
        auto q = Other->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }
    Variant Stored(const char* ATable, const char* AField, int AId)
    {
        return SelectValue(*Db, QStringLiteral("select %1 from %2 where %2_ID = %3")
                                    .arg(QLatin1String(AField), QLatin1String(ATable))
                                    .arg(AId));
    }
    int NewClient(const QString& AName, const QString& ACity)
    {
        const int id = O("CLIENT")->GetNewId();
        ExecSQL(*Db, QStringLiteral("insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_CITY) values (%1, '%2', '%3')")
                         .arg(id)
                         .arg(AName, ACity));
        return id;
    }
};

const QString ChangedMsg = QStringLiteral("Запись изменена другим пользователем после того, как вы её открыли.");
const QString DeletedMsg = QStringLiteral("Запись удалена другим пользователем после того, как вы её открыли.");

// A card saves its row only if nobody changed what it writes since it read the
// row: a change of the same column is refused and stays, a change of another
// column is kept beside the card's, a deleted row is told of and not made again.
TEST_P(ConcurrentTest, SaveChecksTheRowAsItWasRead)
{
    struct Case {
        const char* name;
        const char* other;      // the other workstation's change, committed; %1 the row
        const char* refused;    // the message, or empty when the card's save goes through
        const char* wantName;   // what is stored afterwards (null: no row)
        const char* wantCity;
    };
    const Case cases[] = {
        {"same column", "update CLIENT set CLIENT_NAME = 'Чужое' where CLIENT_ID = %1", "changed", "Чужое", "Омск"},
        {"other column", "update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = %1", "", "Моё", "Тверь"},
        {"same value written again", "update CLIENT set CLIENT_NAME = 'Прежнее' where CLIENT_ID = %1", "", "Моё",
         "Омск"},
        {"deleted", "delete from CLIENT where CLIENT_ID = %1", "deleted", nullptr, nullptr},
        {"nobody", "update CLIENT set CLIENT_NAME = CLIENT_NAME where 0 = 1 and CLIENT_ID = %1", "", "Моё", "Омск"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = NewClient(QStringLiteral("Прежнее"), QStringLiteral("Омск"));
        auto card = Card("CLIENT", id);
        OtherExec(QString::fromUtf8(c.other).arg(id));
        Other->CommitTransaction();
        card->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Моё")));
        const QString refused = Save(*card);
        const QString want = QLatin1String(c.refused) == QLatin1String("changed")   ? ChangedMsg
                             : QLatin1String(c.refused) == QLatin1String("deleted") ? DeletedMsg
                                                                                    : QString();
        EXPECT_EQ(refused, want);
        EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), c.wantName ? Variant(QString::fromUtf8(c.wantName)) : Variant::Null());
        EXPECT_EQ(Stored("CLIENT", "CLIENT_CITY", id), c.wantCity ? Variant(QString::fromUtf8(c.wantCity)) : Variant::Null());
        if (refused.isEmpty())
            continue;
        // the card keeps what was typed, and trying again overwrites nothing
        EXPECT_EQ(card->GetByField(QStringLiteral("CLIENT_NAME"))->Value(), Variant(QStringLiteral("Моё")));
        EXPECT_TRUE(card->Modified());
        EXPECT_EQ(Save(*card), want);
        EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), c.wantName ? Variant(QString::fromUtf8(c.wantName)) : Variant::Null());
        if (!c.wantName)
            continue;
        // read again, the row is the card's to change
        card->SetRecId(id);
        EXPECT_EQ(card->GetByField(QStringLiteral("CLIENT_NAME"))->Value(), Variant(QString::fromUtf8(c.wantName)));
        card->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Моё")));
        EXPECT_EQ(Save(*card), QString());
        EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), Variant(QStringLiteral("Моё")));
    }
}

// A card that saves twice compares the second time with what it wrote itself.
TEST_P(ConcurrentTest, OwnSaveIsNoChangeOfAnotherUser)
{
    const int id = NewClient(QStringLiteral("Прежнее"), QStringLiteral("Омск"));
    auto card = Card("CLIENT", id);
    for (const char* name : {"Первое", "Второе", "Третье"}) {
        card->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QString::fromUtf8(name)));
        EXPECT_EQ(Save(*card), QString()) << name;
        EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), Variant(QString::fromUtf8(name)));
    }
    // a new row stored by the set is checked the same way from then on
    auto fresh = std::make_unique<TAtr>();
    fresh->SetObj(O("CLIENT"));
    for (TAtrItem* i : *fresh)
        i->ForCard = true;
    fresh->SetDefaultValues();
    fresh->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Новый")));
    ASSERT_EQ(Save(*fresh), QString());
    fresh->New = false;
    const int added = fresh->RecId();
    fresh->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Новый, исправленный")));
    EXPECT_EQ(Save(*fresh), QString());
    OtherExec(QStringLiteral("update CLIENT set CLIENT_NAME = 'Чужое' where CLIENT_ID = %1").arg(added));
    Other->CommitTransaction();
    fresh->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Моё")));
    EXPECT_EQ(Save(*fresh), ChangedMsg);
    EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", added), Variant(QStringLiteral("Чужое")));
}

// A sum kept by triggers changes when another workstation adds a payment: the
// product line's card still saves, and neither the sum nor the payment is lost.
TEST_P(ConcurrentTest, SumKeptByTriggersIsNoChangeOfTheRow)
{
    const int prod = SelectValue(*Db, "select first 1 DEALPROD_ID from DEALPROD order by DEALPROD_ID").AsInteger();
    const int deal = Stored("DEALPROD", "DEAL_ID", prod).AsInteger();
    auto card = Card("DEALPROD", prod);
    const int paym = O("DEALPAYM")->GetNewId();
    OtherExec(QStringLiteral("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM)"
                             " values (%1, %2, current_date, 7)").arg(paym).arg(deal));
    OtherExec(QStringLiteral("insert into PRODPAYM (PRODPAYM_ID, DEALPAYM_ID, DEALPROD_ID, PRODPAYM_SUM)"
                             " values (%1, %2, %3, 7)").arg(O("PRODPAYM")->GetNewId()).arg(paym).arg(prod));
    Other->CommitTransaction();
    const Variant paid = SelectValue(*Db, QStringLiteral("select sum(PRODPAYM_SUM) from PRODPAYM where DEALPROD_ID = %1").arg(prod));
    ASSERT_EQ(Stored("DEALPROD", "DEALPROD_PAID", prod), paid);

    card->GetByField(QStringLiteral("DEALPROD_CNT"))->SetValue(Variant(5));
    EXPECT_EQ(Save(*card), QString());
    EXPECT_EQ(Stored("DEALPROD", "DEALPROD_CNT", prod), Variant::Fixed(5));
    EXPECT_EQ(Stored("DEALPROD", "DEALPROD_PAID", prod), paid) << "the sum is the triggers', never the card's";
    card->RefreshArgFlieds();
    EXPECT_EQ(card->GetByField(QStringLiteral("DEALPROD_PAID"))->Value(), paid);
    card->GetByField(QStringLiteral("DEALPROD_CNT"))->SetValue(Variant(6));
    EXPECT_EQ(Save(*card), QString());
    EXPECT_EQ(Stored("DEALPROD", "DEALPROD_CNT", prod), Variant::Fixed(6));
}

// A row that another workstation is changing in a unit of work still open: the
// save is refused with the object and the record named, nothing is written and
// the card keeps what was typed; once the other unit ends, the same save goes through.
TEST_P(ConcurrentTest, RowLockedByAnotherWorkstationIsNamedAndRetried)
{
    // the other workstation is Ilyana's, her session recorded as the program's login does
    ASSERT_TRUE(Other->Login(Variant("ilyana"), Variant(TestDemoPassword)));
    StartSession(*Other);
    const int id = NewClient(QStringLiteral("Альфа"), QStringLiteral("Омск"));
    auto card = Card("CLIENT", id);
    OtherExec(QStringLiteral("update CLIENT set CLIENT_CITY = 'Тверь' where CLIENT_ID = %1").arg(id));
    card->GetByField(QStringLiteral("CLIENT_NAME"))->SetValue(Variant(QStringLiteral("Бета")));
    bool locked = false;
    QString message;
    try {
        Db->InTransaction([&] { card->Post(); });
    } catch (const ERecordLocked& e) {
        locked = true;
        message = e.Message();
        EXPECT_GT(ConflictTransaction([&] {
                      EIBError engine(QString(), {});
                      EXPECT_TRUE(FindEngineError(e.Inner, engine));
                      return engine;
                  }()),
                  0) << "the engine names the holder's transaction";
    }
    EXPECT_TRUE(locked);
    EXPECT_EQ(message, QStringLiteral("Запись \"Альфа, Омск\" объекта \"Клиент\" сейчас изменяет другой пользователь: "
                                      "Ильяна Воронцова (ilyana). Повторите действие немного позже."));
    EXPECT_FALSE(Db->InTransaction());
    EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), Variant(QStringLiteral("Альфа")));
    EXPECT_EQ(card->GetByField(QStringLiteral("CLIENT_NAME"))->Value(), Variant(QStringLiteral("Бета")));
    EXPECT_TRUE(card->Modified());

    Other->CommitTransaction();
    EXPECT_EQ(Save(*card), QString());
    EXPECT_EQ(Stored("CLIENT", "CLIENT_NAME", id), Variant(QStringLiteral("Бета")));
    EXPECT_EQ(Stored("CLIENT", "CLIENT_CITY", id), Variant(QStringLiteral("Тверь")));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? std::string("Server") : std::string("Embedded");
                         });

} // namespace
