#include "support/catpicture.h"
#include "support/testdb.h"

#include "catalog/obj.h"
#include "db/demo.h"

#include <QSet>

#include <functional>

namespace {

// Every loader of the catalogue may run again on a loaded catalogue: run twice,
// each leaves the catalogue as the first load made it, with no reference to
// anything it freed.
TEST_F(DemoTest, EveryCatalogueLoaderRunsAgainToTheSameCatalogue)
{
    const QString loaded = CatalogueText(*Db->ObjList);
    ASSERT_TRUE(loaded.contains(" agr=")) << "the demo has summing fields";
    struct Case { const char* what; std::function<void()> run; };
    const Case cases[] = {
        {"links", [&] { for (TObj* o : *Db->ObjList) o->LoadDepAgr(); }},
        {"reference fields", [&] { for (TObj* o : *Db->ObjList) o->SetFldFKData(); }},
        {"formulas", [&] { for (TObj* o : *Db->ObjList) o->LoadFormuls(); }},
        {"templates", [&] { for (TObj* o : *Db->ObjList) o->LoadTempl(); }},
        {"the catalogue", [&] { Db->Load(); }},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(RaisedText(c.run), QString()) << c.what;
            ASSERT_EQ(CatalogueText(*Db->ObjList), loaded) << c.what << ", run " << i + 1;
        }
    }
    ExpectEveryTableDescribed(*Db);
}

// A reload of an object's links that meets a broken row fails before it changes
// anything: no field is left pointing at a link it freed.
TEST_F(DemoTest, AReloadThatFailsChangesNothing)
{
    TObj* prod = Db->ObjList->GetObjByTable("DEALPROD");
    TFld* paid = prod->GetFldByField("DEALPROD_PAID");
    ASSERT_NE(paid->AgrObjLink(), nullptr);
    paid->FldByField("DEP_ID_AGR").Value = Variant(987654);
    const QString before = CatalogueText(*Db->ObjList);
    EXPECT_EQ(RaisedText([&] { prod->LoadDepAgr(); }),
              QStringLiteral("TObj.LoadDepAgr: У поля \"%1\" объекта \"%2\" не найдена связь с кодом 987654.")
                  .arg(paid->Capt(), prod->Capt()));
    EXPECT_EQ(CatalogueText(*Db->ObjList), before);
}

// A relogin clears the catalogue, disconnects, connects and loads again; three of
// them in one process leave the catalogue the first load made, and every login
// sees its own rights through it.
TEST_F(DemoTest, RepeatedReloginsLoadTheSameCatalogue)
{
    const QString loaded = CatalogueText(*Db->ObjList);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        Login(i % 2 ? QStringLiteral("velkor") : DemoUserLogin, i % 2 ? TestAdminPassword : TestDemoPassword);
        TObj* deal = Db->ObjList->GetObjByTable("DEAL");
        EXPECT_EQ(deal->CurrentAcc()->Own(), i % 2 ? aFull : aDetail);
        Db->Clear();
        EXPECT_FALSE(Db->Loaded);
        EXPECT_EQ(Db->ObjList->Count(), 0);
        Db->Disconnect();
        Db->Connect();
        Db->Load();
        EXPECT_TRUE(Db->Loaded);
        EXPECT_EQ(CatalogueText(*Db->ObjList), loaded);
    }
}

} // namespace
