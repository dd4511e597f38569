/*
 * Drives the configurator's object, field and link cards as a user would, against the demo
 * database, and checks that a save writes the schema, the catalogue rows and the in-memory
 * catalogue together or leaves all three as they were. Cards are built by NewCard or EditCard with
 * Anchor as their parent, filled through Put, and read back with V and W. EveryStatementFails
 * replays one card's save with the first, second, third statement and so on made to fail, until a
 * run completes. SetUp installs the card factory and the configurator cards and logs in before any
 * test builds a card, and TearDown disarms any injected failure before the base teardown runs.
 */
#include "support/catpicture.h"
#include "sysdesc/catdelete.h"
#include "ui/card/wincard.h"
#include "ui/config/cfgwork.h"
#include "ui/config/configcards.h"
#include "ui/config/depcard.h"
#include "ui/config/fldcard.h"
#include "ui/config/objcard.h"
#include "uitest.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>

namespace {

// Converts a UTF-8 literal so the Cyrillic captions and messages below compare as QString.
QString S(const char* AText) { return QString::fromUtf8(AText); }

// Fixture for every test below: it owns Anchor and the helpers that build, fill, read and save
// configurator cards.
class ConfCardTest : public UiDemoTest {
protected:
    void SetUp() override
    {
        UiDemoTest::SetUp();
        InstallCardFactory();
        InstallConfigCards();
        LoginVelkor();
        // Anchor is sized and shown because NewCard, EditCard and the factory test all pass it as
        // the parent of what they create.
        Anchor.resize(300, 200);
        Anchor.show();
    }
    void TearDown() override
    {
        // Zero is the value the tests use to disarm the injected failure, so a test that stops
        // inside a failing loop on an assertion does not leave the base teardown's statements
        // armed to fail.
        Db->ibdb->FailStatementAt(0);
        UiDemoTest::TearDown();
    }

    // The owner link of a catalogue table's rows (FLD.OBJ_ID, DEP.OBJ_ID) as the configurator's grids pass it.
    TObjLink* OwnerLink(const char* AChildTable)
    {
        // Finds, among OBJ's child links, the one whose child field is the given table's OBJ_ID
        // column; NewCard passes it with the owner's id so a new FLD or DEP row starts tied to
        // that object.
        return O("OBJ")->ChildList.GetByFld(O(AChildTable)->GetFldByField(S("OBJ_ID")));
    }
    template <class C>
    std::unique_ptr<C> NewCard(const char* ATable, const char* AOwner)
    {
        // Init runs before the defaults are seeded; with no owner, as for a new OBJ row, neither a
        // link nor a value is preset.
        auto c = std::make_unique<C>(nullptr, &Anchor, O(ATable), nullptr);
        c->Init();
        if (AOwner)
            c->InitDefaultValues(OwnerLink(ATable), Variant(O(AOwner)->Id()));
        else
            c->InitDefaultValues(nullptr, Variant::Null());
        return c;
    }
    template <class C>
    std::unique_ptr<C> EditCard(const char* ATable, int AId)
    {
        // After Init, SetRecId with an existing id gives a card whose V values are the stored
        // ones, for example OBJ_ID_V and FLD_FIELD_V of the DEAL to DEALPAYM link.
        auto c = std::make_unique<C>(nullptr, &Anchor, O(ATable), nullptr);
        c->Init();
        c->SetRecId(AId);
        return c;
    }
    static TWinCtrlTree* W(TWinCard& ACard, const char* AField)
    {
        // When no control is bound to the field, a non-fatal failure tagged with the field name is
        // recorded and the null pointer is still returned.
        TWinCtrlTree* w = ACard.WinAtr->GetWinCtrlTreeByField(QString::fromLatin1(AField));
        EXPECT_NE(w, nullptr) << AField;
        return w;
    }
    static Variant V(TWinCard& ACard, const char* AField)
    {
        // Reads the attribute behind the field rather than the control, so values set by code and
        // values typed both show up here.
        return ACard.WinAtr->Atr->GetByField(QString::fromLatin1(AField))->Value();
    }
    // As a person does it: types into an edit, ticks a box, picks a value.
    static void Put(TWinCard& ACard, const char* AField, const Variant& AValue)
    {
        TWinCtrlTree* w = W(ACard, AField);
        // A plain line edit without an edit button gets real keystrokes, so its maxLength and edit
        // handlers apply; CaptionLongerThanItsColumnIsRefused relies on this to see the extra
        // characters cut off. Any other control has its value set directly.
        if (auto* e = qobject_cast<QLineEdit*>(w->WinControl.data()); e && !w->EditBtn()) {
            e->clear();
            Type(e, AValue.AsString());
        } else {
            w->SetValue(AValue);
        }
    }
    // The code stored in FLDTYPE_ID for a type, which is the value the type control takes.
    Variant TypeCode(TFldType AType) { return Db->FldTypeToCode(AType); }
    // First value of a query, used for counts and single columns alike.
    Variant Count(const QString& ASelect) { return SelectValue(*Db, ASelect); }
    // Any non-null first value counts as present.
    bool Exists(const QString& ASelect) { return !SelectValue(*Db, ASelect).IsNull(); }

    // Fails the n-th statement of the card's save for every n in turn: each failed
    // save leaves the database and the catalogue in memory exactly as before and
    // the card open with what was typed; the run without a failure saves.
    template <class C>
    void EveryStatementFails(const std::function<std::unique_ptr<C>()>& AMake, const char* ATypedField,
                             const std::function<void(C&)>& ASaved)
    {
        // Snapshots taken once before the loop; each failed attempt must match them exactly.
        const QString schema = SchemaText(*Db);
        const QString catalogue = CatalogueText(*Db->ObjList);
        // n starts at 1, so the first statement of the save is the first to fail; the cap of 400
        // ends the loop if a failure is still reached at that point.
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 400) << "the save never finished";
            // A fresh card for each attempt, so every run starts from the same typed state; typed
            // keeps the field's value to check that a failure does not lose it.
            std::unique_ptr<C> card = AMake();
            const Variant typed = V(*card, ATypedField);
            // Arms the n-th statement to fail for this save only.
            Db->ibdb->FailStatementAt(n);
            QString error;
            // Save reports a failed statement by throwing; the text is kept for the assertions'
            // messages.
            try {
                card->Save();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            // A failure still pending after Save means the save ran fewer than n statements and
            // finished: the failure is disarmed, then the save must have thrown nothing, at least
            // one failing run must have come before (n > 1), the card must no longer be new,
            // schema and catalogue must both differ from the snapshots, and the test's own checks
            // run.
            if (Db->ibdb->FailPending()) {
                Db->ibdb->FailStatementAt(0);
                ASSERT_TRUE(error.isEmpty()) << error.toStdString();
                ASSERT_GT(n, 1);
                ASSERT_FALSE(card->WinAtr->Atr->New);
                ASSERT_NE(SchemaText(*Db), schema);
                ASSERT_NE(CatalogueText(*Db->ObjList), catalogue);
                ASSERT_NO_FATAL_FAILURE(ASaved(*card));
                return;
            }
            // Otherwise the n-th statement failed: Save must have thrown, and schema, catalogue,
            // the New flag and the typed value must all be as before the attempt.
            ASSERT_FALSE(error.isEmpty()) << "statement " << n;
            ASSERT_EQ(SchemaText(*Db), schema) << "statement " << n << ": " << error.toStdString();
            ASSERT_EQ(CatalogueText(*Db->ObjList), catalogue) << "statement " << n;
            EXPECT_TRUE(card->WinAtr->Atr->New) << "statement " << n;
            EXPECT_EQ(V(*card, ATypedField), typed) << "statement " << n << ": the card keeps what was typed";
        }
    }

    // Parent widget for the cards and for the factory test's table window.
    QWidget Anchor;
};

// ---------------------------------------------------------------- atomic saves

TEST_F(ConfCardTest, NewObjectWithHierarchyIsAllOrNothing)
{
    // A lower-case table name with the reference and hierarchy flags on, so the save must also
    // create the group object, its table and the link to it.
    auto make = [&] {
        auto c = NewCard<TWinCardObj>("OBJ", nullptr);
        Put(*c, "OBJ_TABLE", Variant(S("sklad")));
        Put(*c, "OBJ_CAPT", Variant(S("Склады")));
        Put(*c, "OBJ_REF", Variant(true));
        Put(*c, "OBJ_HASTREE", Variant(true));
        return c;
    };
    // On success the group is a system tree object named TBL<id> with four fields and one template
    // field, reached through a link whose child field refers to it with no action.
    EveryStatementFails<TWinCardObj>(make, "OBJ_TABLE", [&](TWinCardObj& ACard) {
        TObj* obj = O("SKLAD");
        ASSERT_NE(obj, nullptr) << "a name typed in lower case is created upper-case";
        EXPECT_EQ(obj->Id(), ACard.RecId());
        EXPECT_TRUE(obj->HasTree());
        ASSERT_NE(obj->PKFld, nullptr);
        EXPECT_EQ(obj->PKFld->Field(), S("FLD%1").arg(obj->PKFld->Id())) << "outside developer mode";
        TObjLink* tree = obj->GetObjTreeLink();
        TObj* grp = tree->ParentObj();
        EXPECT_EQ(grp->Table(), S("TBL%1").arg(grp->Id()));
        EXPECT_TRUE(grp->Tree() && grp->Sys() && grp->Meta());
        EXPECT_EQ(grp->Capt(), S("Иерархия"));
        EXPECT_EQ(grp->FldList.Count(), 4);
        EXPECT_EQ(tree->ChildFld()->FKObj(), grp);
        EXPECT_EQ(tree->ChildFld()->Capt(), S("Группа"));
        EXPECT_EQ(tree->FKRule(), fkNoAction);
        EXPECT_EQ(grp->TemplFldList.Count(), 1);
        EXPECT_EQ(Db->ObjList->GetObjById(grp->Id()), grp);
        // the schema and the rows
        EXPECT_EQ(Count(S("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in ('SKLAD', '%1')").arg(grp->Table())),
                  Variant(2));
        // The foreign key constraint is named FK_<table>_<column> after the tree link's column.
        EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'FK_SKLAD_%1'")
                               .arg(tree->ChildFld()->Field())));
        // Concatenating Lft, Rgt and Name checks the group table's rows in one query; a single
        // root has the nested-set bounds 1 and 2.
        EXPECT_EQ(Count(S("select %1 || '/' || %2 || '/' || %3 from %4")
                            .arg(grp->GetFldBySId(S("Lft"))->Field(), grp->GetFldBySId(S("Rgt"))->Field(),
                                 grp->GetFldBySId(S("Name"))->Field(), grp->Table())),
                  Variant(S("1/2/Корень")));
        // Six FLD rows across the two: the group's four plus two on the object, its key and the
        // tree link's column.
        EXPECT_EQ(Count(S("select count(*) from FLD where OBJ_ID in (%1, %2)").arg(obj->Id()).arg(grp->Id())), Variant(6));
        // Exactly one DEP row has the group as OBJ_ID and carries the no-action rule's code.
        EXPECT_EQ(Count(S("select count(*) from DEP where OBJ_ID = %1 and FKRULE_ID = %2")
                            .arg(grp->Id())
                            .arg(Db->FKRuleToCode(fkNoAction).AsInteger())),
                  Variant(1));
    });
}

TEST_F(ConfCardTest, NewReferenceFieldIsAllOrNothing)
{
    // An FK field on DEAL pointing at PROD, with a lower-case column name that must come out
    // upper-case.
    auto make = [&] {
        auto c = NewCard<TWinCardFld>("FLD", "DEAL");
        Put(*c, "FLDTYPE_ID", TypeCode(ftFK));
        Put(*c, "OBJ_ID_V", Variant(O("PROD")->Id()));
        Put(*c, "FLD_FIELD", Variant(S("deal_prod")));
        Put(*c, "FLD_CAPT", Variant(S("Главный продукт")));
        return c;
    };
    // On success the field refers to PROD with no action, and the same link object sits in DEAL's
    // ParentList and in PROD's ChildList.
    EveryStatementFails<TWinCardFld>(make, "FLD_FIELD", [&](TWinCardFld& ACard) {
        TFld* f = O("DEAL")->GetFldByField(S("DEAL_PROD"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Id(), ACard.RecId());
        EXPECT_EQ(f->FKObj(), O("PROD"));
        EXPECT_EQ(f->FKRule(), fkNoAction) << "a reference book is referred to with no action";
        TObjLink* l = O("DEAL")->ParentList.GetByFld(f);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->ParentObj(), O("PROD"));
        EXPECT_NE(O("PROD")->ChildList.IndexOf(l), -1);
        // The column and its constraint FK_DEAL_DEAL_PROD exist in the database.
        EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'DEAL' and RDB$FIELD_NAME = 'DEAL_PROD'")));
        EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'FK_DEAL_DEAL_PROD'")));
        // The link's DEP row stores the referenced object, PROD, as OBJ_ID.
        EXPECT_EQ(Count(S("select OBJ_ID from DEP where FLD_ID = %1").arg(f->Id())), Variant(O("PROD")->Id()));
    });
}

TEST_F(ConfCardTest, NewSummingFieldIsAllOrNothingAndSumsExistingRows)
{
    // The DEAL to DEALPAYM link is the one the new field sums over.
    TObjLink* paym = O("DEAL")->ChildList.GetByChiObjTable(S("DEALPAYM"));
    ASSERT_NE(paym, nullptr);
    // a deal with two payments, one without any
    const int deal = Count(S("select min(DEAL_ID) from DEAL")).AsInteger();
    ExecSQL(*Db, S("delete from DEALPAYM"));
    ExecSQL(*Db, S("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM) values "
                   "(gen_id(DEALPAYM_ID, 1), %1, current_date, 10.25)").arg(deal));
    ExecSQL(*Db, S("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM) values "
                   "(gen_id(DEALPAYM_ID, 1), %1, current_date, 5)").arg(deal));
    auto make = [&] {
        auto c = NewCard<TWinCardFld>("FLD", "DEAL");
        Put(*c, "FLDTYPE_ID", TypeCode(ftNum182));
        Put(*c, "FLD_FIELD", Variant(S("DEAL_PAID")));
        // The summing link and the summed field are set directly on the field card's own controls
        // through its TWinAtrFld attribute set.
        static_cast<TWinAtrFld*>(c->WinAtr.get())->WinCtrlTreeAgrLink->SetValue(Variant(paym->Id()));
        static_cast<TWinAtrFld*>(c->WinAtr.get())->WinCtrlTreeAgrField->SetValue(
            Variant(O("DEALPAYM")->GetFldByField(S("DEALPAYM_SUM"))->Id()));
        return c;
    };
    EveryStatementFails<TWinCardFld>(make, "FLD_FIELD", [&](TWinCardFld&) {
        TFld* f = O("DEAL")->GetFldByField(S("DEAL_PAID"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->AgrObjLink(), paym);
        EXPECT_EQ(f->AgrFld(), O("DEALPAYM")->GetFldByField(S("DEALPAYM_SUM")));
        // A summed field is made read-only both on adding and on changing, and its caption is
        // taken from the summed field.
        EXPECT_TRUE(f->RoAddAcc() && f->RoEdtAcc());
        EXPECT_EQ(f->Capt(), S("Сумма")) << "the summed field's caption is proposed";
        // Three triggers whose names start with the column name keep the sum current.
        EXPECT_EQ(Count(S("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'DEAL_PAID_'")),
                  Variant(3));
        // 10.25 + 5 = 15.25 is written into the existing deal when the field is created; every
        // other deal holds 0.
        EXPECT_EQ(Count(S("select DEAL_PAID from DEAL where DEAL_ID = %1").arg(deal)).AsFloat(), 15.25)
            << "existing rows are summed";
        EXPECT_EQ(Count(S("select count(*) from DEAL where DEAL_ID <> %1 and DEAL_PAID <> 0").arg(deal)), Variant(0));
        // the triggers keep it up to date
        ExecSQL(*Db, S("update DEALPAYM set DEALPAYM_SUM = 1 where DEALPAYM_SUM = 5"));
        // After the 5 becomes 1 the triggers recompute 10.25 + 1 = 11.25.
        EXPECT_EQ(Count(S("select DEAL_PAID from DEAL where DEAL_ID = %1").arg(deal)).AsFloat(), 11.25);
    });
}

// A new field's control takes the field's read-only defaults, so a sum kept by
// triggers is not typed over on the card; the card gives back the height its
// control took when the control goes with the field.
TEST_F(ConfCardTest, NewControlsTakeTheFieldsReadOnlyDefaults)
{
    // Height of an object's default card, read before and after to see the layout grow and shrink.
    const QString defaultCard = S("select CARD_HEIGHTATR from CARD where OBJ_ID = %1 and CARD_DEFAULT = 1");
    // DEAL's height before the new summed field is added.
    const int dealHeight = Count(defaultCard.arg(O("DEAL")->Id())).AsInteger();
    TObjLink* paym = O("DEAL")->ChildList.GetByChiObjTable(S("DEALPAYM"));
    ASSERT_NE(paym, nullptr);
    {
        auto c = NewCard<TWinCardFld>("FLD", "DEAL");
        Put(*c, "FLDTYPE_ID", TypeCode(ftNum182));
        Put(*c, "FLD_FIELD", Variant(S("DEAL_PAID")));
        static_cast<TWinAtrFld*>(c->WinAtr.get())->WinCtrlTreeAgrLink->SetValue(Variant(paym->Id()));
        static_cast<TWinAtrFld*>(c->WinAtr.get())->WinCtrlTreeAgrField->SetValue(
            Variant(O("DEALPAYM")->GetFldByField(S("DEALPAYM_SUM"))->Id()));
        c->Save();
    }
    {
        // A link from PROD to CLIENT creates the FAV_PROD column on CLIENT.
        auto c = NewCard<TWinCardDepChild>("DEP", "PROD");
        Put(*c, "OBJ_ID_V", Variant(O("CLIENT")->Id()));
        Put(*c, "FLD_FIELD_V", Variant(S("FAV_PROD")));
        c->Save();
    }
    struct Case { const char* table; const char* field; };
    // Both new fields come out read-only on adding and on changing, and every CTRLTREE row made
    // for them must carry both flags.
    for (const Case& k : {Case{"DEAL", "DEAL_PAID"}, Case{"CLIENT", "FAV_PROD"}}) {
        TFld* f = O(k.table)->GetFldByField(S(k.field));
        ASSERT_NE(f, nullptr) << k.field;
        ASSERT_TRUE(f->RoAddAcc() && f->RoEdtAcc()) << k.field;
        EXPECT_GT(Count(S("select count(*) from CTRLTREE where FLD_ID = %1").arg(f->Id())).AsInteger(), 0) << k.field;
        EXPECT_EQ(Count(S("select count(*) from CTRLTREE where FLD_ID = %1 and (CTRLTREE_ROADD <> 1 or CTRLTREE_ROEDT <> 1)")
                            .arg(f->Id())),
                  Variant(0))
            << k.field << ": the control is read-only on adding and on changing";
    }
    // on the deal's card the sum cannot be typed over
    const int deal = Count(S("select min(DEAL_ID) from DEAL")).AsInteger();
    {
        // On an existing deal's card the summed field's control is read-only while an ordinary
        // field stays editable.
        auto card = EditCard<TWinCard>("DEAL", deal);
        TWinCtrlTree* paid = card->WinAtr->GetWinCtrlTreeByField(S("DEAL_PAID"));
        ASSERT_NE(paid, nullptr);
        EXPECT_TRUE(paid->ReadOnly());
        EXPECT_FALSE(card->WinAtr->GetWinCtrlTreeByField(S("DEAL_NOTE"))->ReadOnly());
    }
    // The new control added a row to DEAL's default card.
    const int grown = Count(defaultCard.arg(O("DEAL")->Id())).AsInteger();
    EXPECT_GT(grown, dealHeight) << "the card grew by a row";

    // the control goes with its field and the card is as high as before
    const int fld = O("DEAL")->GetFldByField(S("DEAL_PAID"))->Id();
    // DeleteFldLayoutNodes runs inside a transaction; removing DEAL_PAID's nodes gives back the
    // row it added, so the height returns to dealHeight.
    Db->InTransaction([&] { DeleteFldLayoutNodes(*Db, fld); });
    EXPECT_EQ(Count(S("select count(*) from CTRLTREE where FLD_ID = %1").arg(fld)), Variant(0));
    EXPECT_EQ(Count(defaultCard.arg(O("DEAL")->Id())), Variant(dealHeight));
    // a control taken from the middle leaves the height alone
    const int clientHeight = Count(defaultCard.arg(O("CLIENT")->Id())).AsInteger();
    // CLIENT_CITY is taken from the middle of CLIENT's card, which must keep its height.
    Db->InTransaction([&] { DeleteFldLayoutNodes(*Db, O("CLIENT")->GetFldByField(S("CLIENT_CITY"))->Id()); });
    EXPECT_EQ(Count(defaultCard.arg(O("CLIENT")->Id())), Variant(clientHeight));
}

TEST_F(ConfCardTest, NewLinkIsAllOrNothing)
{
    // The link card proposes the cascade rule, the parent's caption, and both DEP_DET and DEP_MAIN
    // on; only the child object and the column name are typed.
    auto make = [&] {
        auto c = NewCard<TWinCardDepChild>("DEP", "PROD");
        EXPECT_EQ(V(*c, "FKRULE_ID"), Db->FKRuleToCode(fkCascade));
        EXPECT_EQ(V(*c, "FLD_CAPT_V"), Variant(O("PROD")->Capt())) << "the parent's caption is proposed";
        EXPECT_TRUE(V(*c, "DEP_DET").AsBoolean() && V(*c, "DEP_MAIN").AsBoolean());
        Put(*c, "OBJ_ID_V", Variant(O("CLIENT")->Id()));
        Put(*c, "FLD_FIELD_V", Variant(S("FAV_PROD")));
        return c;
    };
    // On success CLIENT has a FAV_PROD column referring to PROD with cascade, and the DEP row's
    // FLD_ID is that field.
    EveryStatementFails<TWinCardDepChild>(make, "FLD_FIELD_V", [&](TWinCardDepChild& ACard) {
        TFld* f = O("CLIENT")->GetFldByField(S("FAV_PROD"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FKObj(), O("PROD"));
        EXPECT_EQ(f->FKRule(), fkCascade);
        // The link is found by the card's record id in the in-memory catalogue and is the same
        // object CLIENT's ParentList holds for the field.
        TObjLink* l = Db->ObjList->GetObjLinkById(ACard.RecId());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->ChildFld(), f);
        EXPECT_EQ(O("CLIENT")->ParentList.GetByFld(f), l);
        EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'FK_CLIENT_FAV_PROD'")));
        EXPECT_EQ(Count(S("select FLD_ID from DEP where DEP_ID = %1").arg(l->Id())), Variant(f->Id()));
    });
}

// ---------------------------------------------------------------- the field card's rules

TEST_F(ConfCardTest, FieldTypeDecidesSizeRequiredAndWhatIsEditable)
{
    // A new field on DEAL with no type chosen yet.
    auto c = NewCard<TWinCardFld>("FLD", "DEAL");
    auto* w = static_cast<TWinAtrFld*>(c->WinAtr.get());
    EXPECT_TRUE(w->WinCtrlTreeObj->ReadOnly()) << "no type yet: no referenced object";
    // Each case gives, after the type is picked, the expected size, not-null and default-zero
    // values and whether the reference, summing link and size controls are read-only. Among these
    // cases only the string leaves size null and editable, only ftInt and ftNum183 allow a summing
    // link, and only ftFK allows a reference.
    struct Case { TFldType type; Variant size; bool notNull, def0, refRo, agrRo, sizeRo; };
    for (const Case& k : std::initializer_list<Case>{
             {ftString, Variant::Null(), false, false, true, true, false},
             {ftInt, Variant(0), true, true, true, false, true},
             {ftNum183, Variant(0), true, true, true, false, true},
             {ftFK, Variant(0), false, false, false, true, true},
             {ftDate, Variant(0), false, false, true, true, true},
             {ftBoolean, Variant(0), true, true, true, true, true}}) {
        Put(*c, "FLDTYPE_ID", TypeCode(k.type));
        const std::string t = Db->FldTypeToCapt(k.type).toStdString();
        EXPECT_EQ(V(*c, "FLD_SIZE"), k.size) << t;
        EXPECT_EQ(V(*c, "FLD_NOTNULL"), Variant(k.notNull)) << t;
        EXPECT_EQ(V(*c, "FLD_DEF0"), Variant(k.def0)) << t;
        EXPECT_EQ(w->WinCtrlTreeObj->ReadOnly(), k.refRo) << t;
        EXPECT_EQ(w->WinCtrlTreeAgrLink->ReadOnly(), k.agrRo) << t;
        EXPECT_EQ(w->WinCtrlTreeFldSize->ReadOnly(), k.sizeRo) << t;
    }
    // the referenced object proposes caption and rule; only a user reference can be an access field
    Put(*c, "FLDTYPE_ID", TypeCode(ftFK));
    Put(*c, "OBJ_ID_V", Variant(O("DEALPAYM")->Id()));
    EXPECT_EQ(V(*c, "FKRULE_ID_V"), Db->FKRuleToCode(fkSetNull));
    EXPECT_EQ(V(*c, "FLD_CAPT"), Variant(O("DEALPAYM")->Capt()));
    EXPECT_TRUE(W(*c, "FLD_ACC")->ReadOnly());
    // An FK to USR proposes no action and unlocks the access-field box.
    Put(*c, "OBJ_ID_V", Variant(O("USR")->Id()));
    EXPECT_EQ(V(*c, "FKRULE_ID_V"), Db->FKRuleToCode(fkNoAction)) << "users are a reference book";
    EXPECT_FALSE(W(*c, "FLD_ACC")->ReadOnly());
    // another type clears the reference and its rule
    Put(*c, "FLDTYPE_ID", TypeCode(ftInt));
    EXPECT_TRUE(V(*c, "OBJ_ID_V").IsNull());
    EXPECT_TRUE(V(*c, "FKRULE_ID_V").IsNull());
    // a summing link makes the field read-only and needs a summed field
    w->WinCtrlTreeAgrLink->SetValue(Variant(O("DEAL")->ChildList.GetByChiObjTable(S("DEALPAYM"))->Id()));
    EXPECT_TRUE(V(*c, "FLD_ROADDACC").AsBoolean() && V(*c, "FLD_ROEDTACC").AsBoolean());
    EXPECT_FALSE(w->WinCtrlTreeAgrField->ReadOnly());
    EXPECT_EQ(w->WinCtrlTreeAgrField->ObjId, Variant(O("DEALPAYM")->Id()));
    Put(*c, "FLD_FIELD", Variant(S("DEAL_X")));
    // Saving with a link but no summed field is refused with a message and writes no DDL.
    const QString before = SchemaText(*Db);
    EXPECT_EQ(RaisedMessage([&] { c->Save(); }), S("Суммирующее поле не указано."));
    EXPECT_EQ(SchemaText(*Db), before);
    // a type that cannot be summed drops the link and the read-only flags
    Put(*c, "FLDTYPE_ID", TypeCode(ftString));
    EXPECT_TRUE(V(*c, "DEP_ID_AGR").IsNull());
    EXPECT_FALSE(V(*c, "FLD_ROADDACC").AsBoolean());
    Put(*c, "FLD_SIZE", Variant(0));
    EXPECT_EQ(RaisedMessage([&] { c->Save(); }), S("Размер поля не может быть 0."));
}

// Rows a picker offers, read from its grid.
int PickerRows(QWidget* APicker)
{
    // -1 when no view or model is found, so the caller's comparison fails rather than matching a
    // count of 0.
    auto* view = APicker->findChild<QAbstractItemView*>();
    if (!view || !view->model())
        return -1;
    // A model that loads lazily holds back rows until fetchMore, so every batch is pulled in
    // before counting.
    while (view->model()->canFetchMore(QModelIndex()))
        view->model()->fetchMore(QModelIndex());
    return view->model()->rowCount();
}

TEST_F(ConfCardTest, SummingPickersOfferTheObjectsLinksAndFieldsOfTheType)
{
    // A new field on DEAL; with no link yet the summed field's control starts read-only.
    auto c = NewCard<TWinCardFld>("FLD", "DEAL");
    auto* w = static_cast<TWinAtrFld*>(c->WinAtr.get());
    EXPECT_TRUE(w->WinCtrlTreeAgrField->ReadOnly()) << "no link, no summed field";
    // no type and no link: the summed field's picker refuses to open
    w->WinCtrlTreeAgrField->SetReadOnly(false);
    EXPECT_FALSE(RaisedMessage([&] { w->WinCtrlTreeAgrField->Pick(); }).isEmpty());
    Put(*c, "FLDTYPE_ID", TypeCode(ftNum182));

    int links = -1;
    // Counts the rows of the modal picker window that Pick opens, then closes it so Pick returns.
    WhenModal([&](QWidget* AW) {
        links = PickerRows(AW);
        AW->close();
    });
    w->WinCtrlTreeAgrLink->Pick();
    // The link picker offers as many rows as DEP has with DEAL as OBJ_ID.
    EXPECT_EQ(links, Count(S("select count(*) from DEP where OBJ_ID = %1").arg(O("DEAL")->Id())).AsInteger());

    const int paym = O("DEAL")->ChildList.GetByChiObjTable(S("DEALPAYM"))->Id();
    w->WinCtrlTreeAgrLink->SetValue(Variant(paym));
    int fields = -1;
    WhenModal([&](QWidget* AW) {
        fields = PickerRows(AW);
        AW->close();
    });
    w->WinCtrlTreeAgrField->Pick();
    // The summed field's picker offers DEALPAYM's fields of the chosen numeric type; the check
    // that it is above zero keeps two empty counts from passing.
    EXPECT_EQ(fields, Count(S("select count(*) from FLD where OBJ_ID = %1 and FLDTYPE_ID = %2")
                                .arg(O("DEALPAYM")->Id())
                                .arg(TypeCode(ftNum182).AsInteger()))
                          .AsInteger());
    EXPECT_GT(fields, 0);
}

TEST_F(ConfCardTest, FormulaRowsAreWrittenWithTheFieldAndRewrittenOnlyWhenEdited)
{
    // DEALPROD_PRICE's formula serves as the model and must have a tree root.
    const TFld* price = O("DEALPROD")->GetFldByField(S("DEALPROD_PRICE"));
    ASSERT_TRUE(price->Formula->FormulaTreeRoot);
    // a new field computed like the price, reaching the product through its reference
    auto make = [&] {
        auto c = NewCard<TWinCardFld>("FLD", "DEALPROD");
        Put(*c, "FLDTYPE_ID", TypeCode(ftNum182));
        Put(*c, "FLD_FIELD", Variant(S("DEALPROD_LIST")));
        TAtrItem* frml = c->WinAtr->Atr->GetByField(S("FLD_FRML_V"));
        // Copies the formula object and also sets the text value, which makes the card mark the
        // field as having a formula.
        frml->Formula->Assign(*price->Formula);
        frml->SetValue(Variant(price->Formula->Text()));
        EXPECT_TRUE(V(*c, "FLD_HASFRML").AsBoolean());
        return c;
    };
    EveryStatementFails<TWinCardFld>(make, "FLD_FIELD", [&](TWinCardFld& ACard) {
        // The node rows in FRMLTREE and their step rows in FRMLTRPT for the new field must match
        // the price field's counts.
        const QString nodes = S("select count(*) from FRMLTREE where FLD_ID = %1");
        const QString steps = S("select count(*) from FRMLTRPT P join FRMLTREE T on T.FRMLTREE_ID = P.FRMLTREE_ID"
                                " where T.FLD_ID = %1");
        EXPECT_EQ(Count(nodes.arg(ACard.RecId())), Count(nodes.arg(price->Id())));
        EXPECT_EQ(Count(steps.arg(ACard.RecId())), Count(steps.arg(price->Id())));
        EXPECT_GT(Count(steps.arg(ACard.RecId())).AsInteger(), 0) << "the reference path is stored";
        // The in-memory field carries the same formula text.
        const TFld* f = O("DEALPROD")->FldList.GetFldById(ACard.RecId());
        EXPECT_EQ(f->Formula->Text(), price->Formula->Text());
        EXPECT_TRUE(f->HasFormula());
    });

    // an existing field: other attributes leave the rows, an edited formula rewrites them
    const int id = O("DEALPROD")->GetFldByField(S("DEALPROD_LIST"))->Id();
    // list() of the row ids shows whether rows were rewritten: new ids give a different list.
    const QString rows = S("select list(FRMLTREE_ID) from FRMLTREE where FLD_ID = %1").arg(id);
    const Variant before = Count(rows);
    auto c = EditCard<TWinCardFld>("FLD", id);
    EXPECT_EQ(V(*c, "FLD_FRML_V"), Variant(price->Formula->Text()));
    // Changing only the caption leaves the formula rows as they were.
    Put(*c, "FLD_CAPT", Variant(S("Прайс")));
    c->Save();
    EXPECT_EQ(Count(rows), before);
    TAtrItem* frml = c->WinAtr->Atr->GetByField(S("FLD_FRML_V"));
    // Setting the formula to its own value marks it edited, and the next save then writes its rows
    // anew with new ids.
    frml->SetValue(frml->Value());
    c->Save();
    EXPECT_NE(Count(rows), before);
    EXPECT_EQ(O("DEALPROD")->FldList.GetFldById(id)->Capt(), S("Прайс"));
}

TEST_F(ConfCardTest, DeveloperModeProposesColumnNames)
{
    // DevMode is set here and reset at the end of the test.
    DevMode = true;
    auto c = NewCard<TWinCardFld>("FLD", "DEAL");
    Put(*c, "FLDTYPE_ID", TypeCode(ftInt));
    // The proposed column name is the table plus an underscore for a plain type and the referenced
    // object's key for an FK; another type drops the reference's name, and ftPK clears even a name
    // typed by hand.
    EXPECT_EQ(V(*c, "FLD_FIELD"), Variant(S("DEAL_")));
    Put(*c, "FLDTYPE_ID", TypeCode(ftFK));
    Put(*c, "OBJ_ID_V", Variant(O("PROD")->Id()));
    EXPECT_EQ(V(*c, "FLD_FIELD"), Variant(S("PROD_ID"))) << "the referenced object's key";
    Put(*c, "FLDTYPE_ID", TypeCode(ftString));
    EXPECT_EQ(V(*c, "FLD_FIELD"), Variant(S("DEAL_"))) << "another type discards the reference's name";
    Put(*c, "FLDTYPE_ID", TypeCode(ftFK));
    Put(*c, "FLD_FIELD", Variant(S("MINE")));
    Put(*c, "FLDTYPE_ID", TypeCode(ftPK));
    EXPECT_TRUE(V(*c, "FLD_FIELD").IsNull());
    DevMode = false;
}

TEST_F(ConfCardTest, NewFieldChecksComeBeforeAnyWrite)
{
    const QString schema = SchemaText(*Db);
    const QString catalogue = CatalogueText(*Db->ObjList);
    struct Case { TFldType type; const char* field; const char* message; };
    // Each case must be refused before any statement runs: no type, an FK without a target, a name
    // already on DEAL given in lower case, a space, non-Latin letters, and a word reserved in the
    // database's SQL. A null message means only the message's prefix is checked.
    for (const Case& k : std::initializer_list<Case>{
             {ftNone, "DEAL_A", "Не указан тип поля."},
             {ftFK, "DEAL_A", "Внешний объект не указан."},
             {ftInt, "deal_note", "В таблице \"DEAL\" уже есть поле \"DEAL_NOTE\"."},
             {ftInt, "DEAL A", nullptr},
             {ftInt, "ПОЛЕ", nullptr},
             {ftInt, "sum", "Недопустимое имя \"SUM\": это слово зарезервировано в языке SQL базы данных. "
                            "Выберите другое имя, например \"SUM_\"."}}) {
        auto c = NewCard<TWinCardFld>("FLD", "DEAL");
        if (k.type != ftNone)
            Put(*c, "FLDTYPE_ID", TypeCode(k.type));
        Put(*c, "FLD_FIELD", Variant(S(k.field)));
        const QString msg = RaisedMessage([&] { c->Save(); });
        if (k.message)
            EXPECT_EQ(msg, S(k.message)) << k.field;
        else
            EXPECT_TRUE(msg.startsWith(S("Недопустимое имя"))) << msg.toStdString();
        // After each refusal the card is still new, keeps the typed name and has no FLD_ID, so no
        // row was posted.
        EXPECT_TRUE(c->WinAtr->Atr->New);
        EXPECT_EQ(V(*c, "FLD_FIELD"), Variant(S(k.field))) << "the card keeps what was typed";
        EXPECT_TRUE(V(*c, "FLD_ID").IsNull()) << "no row was posted";
    }
    // the link card's column name as well
    auto link = NewCard<TWinCardDepChild>("DEP", "PROD");
    Put(*link, "OBJ_ID_V", Variant(O("CLIENT")->Id()));
    // The link card's column name goes through the same name check; both names are refused.
    for (const char* name : {"A-B", "VALUE"}) {
        Put(*link, "FLD_FIELD_V", Variant(S(name)));
        EXPECT_TRUE(RaisedMessage([&] { link->Save(); }).startsWith(S("Недопустимое имя \"%1\"").arg(S(name))));
    }
    // A link card with no child object is refused by the required-value check, whose message names
    // DEP's caption and OBJ_ID_V's caption.
    auto noChild = NewCard<TWinCardDepChild>("DEP", "PROD");
    EXPECT_EQ(RaisedMessage([&] { noChild->Save(); }),
              S("Невозможно добавить запись для объекта \"%1\", т.к. для поля \"%2\" не указано значение.")
                  .arg(O("DEP")->Capt(), O("DEP")->GetFldByField(S("OBJ_ID_V"))->Capt()));
    // None of the refusals above changed the schema or the catalogue.
    EXPECT_EQ(SchemaText(*Db), schema);
    EXPECT_EQ(CatalogueText(*Db->ObjList), catalogue);
}

// A failed save shows its error and leaves the card open; the next "ОК" saves and closes it.
TEST_F(ConfCardTest, FailedSaveKeepsTheCardOpen)
{
    auto c = NewCard<TWinCardFld>("FLD", "DEAL");
    Put(*c, "FLDTYPE_ID", TypeCode(ftInt));
    Put(*c, "FLD_FIELD", Variant(S("DEAL_LEVEL")));
    const QString schema = SchemaText(*Db);
    QString shown;
    bool openAfterError = false;
    // Nested handlers: the outer one gets the card dialog, arms the second statement to fail and
    // presses OK; the inner one gets the error box, keeps its text and closes it.
    WhenModal([&](QWidget* ACard) {
        Db->ibdb->FailStatementAt(2);
        WhenModal([&, ACard](QWidget* AError) {
            if (auto* box = qobject_cast<QMessageBox*>(AError))
                shown = box->text();
            AError->close();
            // Deferred by 50 ms so the visibility check and the second OK run after the error
            // box's handler has returned.
            QTimer::singleShot(50, [&, ACard] {
                openAfterError = ACard->isVisible();
                EXPECT_EQ(SchemaText(*Db), schema);
                ButtonOf(ACard, S("ОК"))->click();
            });
        });
        ButtonOf(ACard, S("ОК"))->click();
    });
    // ShowModalCard returns Accepted only after the second OK saved; the column and the in-memory
    // field then exist.
    EXPECT_EQ(c->ShowModalCard(), int(QDialog::Accepted));
    EXPECT_FALSE(shown.isEmpty()) << "the error is shown";
    EXPECT_TRUE(openAfterError);
    EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'DEAL' and RDB$FIELD_NAME = 'DEAL_LEVEL'")));
    EXPECT_NE(O("DEAL")->FldList.GetFldById(c->RecId()), nullptr);
}

// ---------------------------------------------------------------- the object card

// A caption takes no more characters than its column; one too long that reaches
// the card another way is refused on saving, naming the field, and nothing is written.
TEST_F(ConfCardTest, CaptionLongerThanItsColumnIsRefused)
{
    // OBJ_CAPT's column size, used both as the edit's maxLength and as the limit checked on
    // saving.
    const int size = O("OBJ")->GetFldByField(S("OBJ_CAPT"))->Size();
    ASSERT_GT(size, 0);
    auto c = NewCard<TWinCardObj>("OBJ", nullptr);
    auto* edit = qobject_cast<QLineEdit*>(W(*c, "OBJ_CAPT")->WinControl.data());
    EXPECT_EQ(edit->maxLength(), size);
    // Typing size + 40 characters through Put leaves exactly size of them, cut off by maxLength.
    Put(*c, "OBJ_CAPT", Variant(QString(size + 40, u'Щ')));
    EXPECT_EQ(edit->text().size(), size);

    const QString schema = SchemaText(*Db);
    const QString catalogue = CatalogueText(*Db->ObjList);
    const Variant objects = Count(S("select count(*) from OBJ"));
    // Setting the attribute directly bypasses maxLength; one character over must be refused with
    // caption, limit and typed length in the message, and no schema, catalogue or OBJ row may
    // change.
    c->WinAtr->Atr->GetByField(S("OBJ_CAPT"))->SetValue(Variant(QString(size + 1, u'Щ')));
    EXPECT_EQ(RaisedMessage([&] { c->Save(); }),
              S("В поле \"%1\" помещается не более %2 символов, а введено %3.")
                  .arg(O("OBJ")->GetFldByField(S("OBJ_CAPT"))->Capt()).arg(size).arg(size + 1));
    EXPECT_EQ(SchemaText(*Db), schema);
    EXPECT_EQ(CatalogueText(*Db->ObjList), catalogue);
    EXPECT_EQ(Count(S("select count(*) from OBJ")), objects);
    EXPECT_TRUE(c->WinAtr->Atr->New);
}

TEST_F(ConfCardTest, NewObjectNamesItsTableAndRefusesBadNames)
{
    // Only a caption is typed: the table is named TBL<id>, and a generator named after the key
    // column is created.
    auto c = NewCard<TWinCardObj>("OBJ", nullptr);
    Put(*c, "OBJ_CAPT", Variant(S("Остатки")));
    c->Save();
    TObj* obj = Db->ObjList->GetObjById(c->RecId());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->Table(), S("TBL%1").arg(obj->Id())) << "no name typed";
    EXPECT_TRUE(Exists(S("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = 'TBL%1'").arg(obj->Id())));
    EXPECT_TRUE(Exists(S("select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME = '%1'").arg(obj->PKFld->Field())));
    EXPECT_FALSE(obj->HasTree());

    const QString schema = SchemaText(*Db);
    auto bad = NewCard<TWinCardObj>("OBJ", nullptr);
    // A name with spaces and punctuation and a reserved word are both refused; the message quotes
    // the name in upper case.
    for (const char* name : {"X; drop table DEAL", "DATE"}) {
        Put(*bad, "OBJ_TABLE", Variant(S(name)));
        const QString msg = RaisedMessage([&] { bad->Save(); });
        EXPECT_TRUE(msg.startsWith(S("Недопустимое имя \"%1\"").arg(S(name).toUpper()))) << msg.toStdString();
    }
    EXPECT_EQ(SchemaText(*Db), schema);

    // developer mode names the key after the table
    DevMode = true;
    auto dev = NewCard<TWinCardObj>("OBJ", nullptr);
    Put(*dev, "OBJ_TABLE", Variant(S("stock")));
    dev->Save();
    DevMode = false;
    EXPECT_EQ(O("STOCK")->PKFld->Field(), S("STOCK_ID"));
}

TEST_F(ConfCardTest, HierarchyOnAndOffForAnExistingObjectWithRows)
{
    // Needs PROD rows so that turning the hierarchy on has rows to place.
    const int prods = Count(S("select count(*) from PROD")).AsInteger();
    ASSERT_GT(prods, 0);
    {
        auto c = EditCard<TWinCardObj>("OBJ", O("PROD")->Id());
        auto* w = static_cast<TWinAtrObj*>(c->WinAtr.get());
        EXPECT_FALSE(w->WCTHasTree->ReadOnly());
        // Turning the hierarchy on for an existing object with rows.
        Put(*c, "OBJ_HASTREE", Variant(true));
        c->Save();
    }
    TObjLink* tree = O("PROD")->GetObjTreeLink();
    const QString column = tree->ChildFld()->Field();
    const TObj* grp = tree->ParentObj();
    // Every existing row is placed under the root, whose key is 1 in the query.
    EXPECT_EQ(Count(S("select count(*) from PROD where %1 = 1").arg(column)), Variant(prods))
        << "every row is under the root";
    // The group's table name and id are copied now because the next save removes the group object.
    const QString grpTable = grp->Table();
    const int grpId = grp->Id();

    {
        auto c = EditCard<TWinCardObj>("OBJ", O("PROD")->Id());
        // Clearing the reference flag also clears and locks the hierarchy flag; the save then
        // drops the group table, PROD's link column, the group's OBJ row and the in-memory group.
        Put(*c, "OBJ_REF", Variant(false));
        EXPECT_EQ(V(*c, "OBJ_HASTREE"), Variant(false)) << "no reference book, no hierarchy";
        EXPECT_TRUE(static_cast<TWinAtrObj*>(c->WinAtr.get())->WCTHasTree->ReadOnly());
        c->Save();
    }
    EXPECT_FALSE(Exists(S("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = '%1'").arg(grpTable)));
    EXPECT_FALSE(Exists(S("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'PROD' and RDB$FIELD_NAME = '%1'")
                            .arg(column)));
    EXPECT_FALSE(Exists(S("select 1 from OBJ where OBJ_ID = %1").arg(grpId)));
    EXPECT_EQ(FindObj(Variant(grpId)), nullptr);
    for (const TFld* f : O("PROD")->FldList)
        EXPECT_NE(f->Field(), column);
    EXPECT_TRUE(O("PROD")->ParentList.GetByChiObjTable(S("PROD")) == nullptr || !O("PROD")->HasTree());
    EXPECT_FALSE(CatalogueText(*Db->ObjList).isEmpty());

    // the user table keeps its hierarchy flag
    auto usr = EditCard<TWinCardObj>("OBJ", O("USR")->Id());
    EXPECT_TRUE(static_cast<TWinAtrObj*>(usr->WinAtr.get())->WCTHasTree->ReadOnly());
}

TEST_F(ConfCardTest, HierarchyForAnExistingObjectIsAllOrNothing)
{
    auto make = [&] {
        // The second caption changes together with the hierarchy, and the template is marked
        // edited so its rewrite is among the statements that can fail.
        auto c = EditCard<TWinCardObj>("OBJ", O("PROD")->Id());
        Put(*c, "OBJ_CAPT2", Variant(S("Товары")));
        Put(*c, "OBJ_HASTREE", Variant(true));
        static_cast<TAtrObj*>(c->WinAtr->Atr.get())->TemplItem()->TemplFldList.Modified = true;
        return c;
    };
    const QString schema = SchemaText(*Db);
    const QString catalogue = CatalogueText(*Db->ObjList);
    // The same stepping as EveryStatementFails, written out because this card edits an existing
    // row, whose New flag stays false whether the save fails or not.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 400);
        auto c = make();
        Db->ibdb->FailStatementAt(n);
        bool threw = false;
        QString error;
        try {
            c->Save();
        } catch (const std::exception& e) {
            threw = true;
            error = QString::fromUtf8(e.what());
        }
        if (Db->ibdb->FailPending()) {
            Db->ibdb->FailStatementAt(0);
            ASSERT_FALSE(threw) << error.toStdString();
            break;
        }
        ASSERT_TRUE(threw);
        ASSERT_EQ(SchemaText(*Db), schema) << "statement " << n;
        ASSERT_EQ(CatalogueText(*Db->ObjList), catalogue) << "statement " << n;
        EXPECT_EQ(V(*c, "OBJ_CAPT2"), Variant(S("Товары")));
    }
    // The run that finished saved both the caption and the hierarchy.
    EXPECT_EQ(O("PROD")->Capt2(), S("Товары"));
    EXPECT_TRUE(O("PROD")->HasTree());
}

TEST_F(ConfCardTest, TemplateIsRewrittenOnlyWhenEdited)
{
    // list() of CLIENT's OBJVALUE ids shows whether the template rows were written again.
    const QString rows = S("select list(OBJVALUE_ID) from OBJVALUE where OBJ_ID = %1").arg(O("CLIENT")->Id());
    const Variant before = Count(rows);
    ASSERT_FALSE(before.IsNull());
    {
        auto c = EditCard<TWinCardObj>("OBJ", O("CLIENT")->Id());
        // A caption change alone leaves the template rows untouched.
        Put(*c, "OBJ_CAPT", Variant(S("Покупатель")));
        c->Save();
    }
    EXPECT_EQ(Count(rows), before) << "not edited: untouched";
    EXPECT_EQ(O("CLIENT")->Capt(), S("Покупатель"));
    const int elements = O("CLIENT")->TemplFldList.Count();
    {
        auto c = EditCard<TWinCardObj>("OBJ", O("CLIENT")->Id());
        // The attribute set's Modified() follows the template list's own Modified flag: false on
        // opening, true once the list is marked.
        TAtrItemObjTempl* t = static_cast<TAtrObj*>(c->WinAtr->Atr.get())->TemplItem();
        EXPECT_FALSE(c->WinAtr->Atr->Modified());
        t->TemplFldList.Modified = true;
        EXPECT_TRUE(c->WinAtr->Atr->Modified());
        c->Save();
    }
    EXPECT_NE(Count(rows), before) << "edited: written again";
    // The rows written again match the in-memory template's element count.
    EXPECT_EQ(Count(S("select count(*) from OBJVALUE where OBJ_ID = %1").arg(O("CLIENT")->Id())), Variant(elements));
    EXPECT_EQ(O("CLIENT")->TemplFldList.Count(), elements);
}

// ---------------------------------------------------------------- the link card and the factory

TEST_F(ConfCardTest, DeleteTriggerFollowsTheFlagOfAnExistingLink)
{
    // DEAL to DEALPAYM starts with its delete trigger flag set and the trigger
    // FK_DEAL_DEALPAYM_BD0 present.
    TObjLink* l = O("DEAL")->ChildList.GetByChiObjTable(S("DEALPAYM"));
    ASSERT_TRUE(l->DelTr());
    const QString trigger = S("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_DEAL_DEALPAYM_BD0'");
    ASSERT_EQ(Count(trigger), Variant(1));
    {
        auto c = EditCard<TWinCardDepChild>("DEP", l->Id());
        EXPECT_EQ(V(*c, "OBJ_ID_V"), Variant(O("DEALPAYM")->Id()));
        EXPECT_EQ(V(*c, "FLD_FIELD_V"), Variant(S("DEAL_ID")));
        // A caption change alone runs no DDL, so the trigger stays.
        Put(*c, "DEP_CAPT", Variant(S("Оплаты")));
        c->Save();
        EXPECT_EQ(Count(trigger), Variant(1)) << "flag unchanged: no DDL";
        // Clearing the flag drops the trigger and clears the flag in memory; setting it again
        // recreates the trigger.
        Put(*c, "DEP_DELTR", Variant(false));
        c->Save();
    }
    EXPECT_EQ(Count(trigger), Variant(0));
    EXPECT_FALSE(l->DelTr());
    EXPECT_EQ(l->Capt(), S("Оплаты"));
    auto c = EditCard<TWinCardDepChild>("DEP", l->Id());
    Put(*c, "DEP_DELTR", Variant(true));
    c->Save();
    EXPECT_EQ(Count(trigger), Variant(1));
}

// The box on the link card marks a link whose child rows take their access from
// the parent row; the catalogue in memory follows the saved row.
TEST_F(ConfCardTest, LinkCardMarksAccessByTheMasterRow)
{
    // DEALPROD to PRODPAYM starts with access by the master row off.
    TObjLink* l = O("DEALPROD")->ChildList.GetByChiObjTable(S("PRODPAYM"));
    ASSERT_TRUE(l);
    ASSERT_FALSE(l->AccMaster());
    const QString stored = S("select DEP_ACCMASTER from DEP where DEP_ID = %1").arg(l->Id());
    // Two passes: the first ticks the box, which is clear, and the second clears the box the first
    // pass ticked.
    for (bool mark : {true, false}) {
        auto c = EditCard<TWinCardDepChild>("DEP", l->Id());
        c->Form->show();
        QCheckBox* box = nullptr;
        // The box is found by its label text among the form's checkboxes.
        for (QCheckBox* b : c->Form->findChildren<QCheckBox*>())
            if (b->text() == S("Доступ по главной записи"))
                box = b;
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(box->isChecked(), !mark);
        // A mouse click at half the box's height from its top-left corner, rather than setChecked,
        // so the change goes through the widget's event handling.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        EXPECT_EQ(box->isChecked(), mark);
        // A picture is saved only when QUORVIX_SHOTS names a directory.
        const QString dir = qEnvironmentVariable("QUORVIX_SHOTS");
        if (mark && !dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(c->Form->grab().save(dir + S("/link-card.png")));
        }
        // The stored DEP_ACCMASTER is 1 or 0 to match, and the in-memory link follows.
        c->Save();
        EXPECT_EQ(Count(stored), Variant(mark ? 1 : 0));
        EXPECT_EQ(l->AccMaster(), mark);
    }
}

TEST_F(ConfCardTest, UnnamedLinkColumnAndVirtualReference)
{
    // A link from CURR to PROD with no column name typed gets a column named FLD<id>, created in
    // PROD.
    auto link = NewCard<TWinCardDepChild>("DEP", "CURR");
    Put(*link, "OBJ_ID_V", Variant(O("PROD")->Id()));
    link->Save();
    const TFld* f = Db->ObjList->GetObjLinkById(link->RecId())->ChildFld();
    EXPECT_EQ(f->Field(), S("FLD%1").arg(f->Id())) << "outside developer mode";
    EXPECT_TRUE(Exists(S("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'PROD' and RDB$FIELD_NAME = '%1'")
                           .arg(f->Field())));

    // A virtual FK field on DEAL: saving adds no DEP row, no database column and no parent link.
    auto virt = NewCard<TWinCardFld>("FLD", "DEAL");
    Put(*virt, "FLDTYPE_ID", TypeCode(ftFK));
    Put(*virt, "OBJ_ID_V", Variant(O("PROD")->Id()));
    Put(*virt, "FLD_FIELD", Variant(S("DEAL_VPROD")));
    Put(*virt, "FLD_VIRT", Variant(true));
    const int deps = Count(S("select count(*) from DEP")).AsInteger();
    virt->Save();
    EXPECT_EQ(Count(S("select count(*) from DEP")), Variant(deps)) << "no link row";
    EXPECT_FALSE(Exists(S("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'DEAL' and RDB$FIELD_NAME = 'DEAL_VPROD'")));
    const TFld* v = O("DEAL")->FldList.GetFldById(virt->RecId());
    EXPECT_TRUE(v->Virt());
    EXPECT_EQ(O("DEAL")->ParentList.GetByFld(v), nullptr);
}

TEST_F(ConfCardTest, FactoryOpensTheConfiguratorCards)
{
    // A table window on OBJ, parented to Anchor, serves as the opener for the factory.
    TWinTbl tbl(nullptr, &Anchor);
    tbl.InitBySId(O("OBJ"), nullptr, S("Obj"));
    // OBJ, FLD and DEP get their configurator card types; PROD gets a plain TWinCard that is not
    // an object card.
    auto card = CreateWinCardForObj(&tbl, O("OBJ"), true);
    EXPECT_NE(dynamic_cast<TWinCardObj*>(card.get()), nullptr);
    EXPECT_NE(dynamic_cast<TWinCardFld*>(CreateWinCardForObj(&tbl, O("FLD"), true).get()), nullptr);
    EXPECT_NE(dynamic_cast<TWinCardDepChild*>(CreateWinCardForObj(&tbl, O("DEP"), true).get()), nullptr);
    auto plain = CreateWinCardForObj(&tbl, O("PROD"), true);
    EXPECT_EQ(dynamic_cast<TWinCardObj*>(plain.get()), nullptr);
    EXPECT_NE(dynamic_cast<TWinCard*>(plain.get()), nullptr);
}

// The field card of a reference field, as a picture to look at.
TEST_F(ConfCardTest, ReferenceFieldCardPicture)
{
    // DEAL's CLIENT_ID as an existing FK field: its column, type and target are read-only, while
    // its caption stays editable.
    TFld* f = O("DEAL")->GetFldByField(S("CLIENT_ID"));
    auto c = EditCard<TWinCardFld>("FLD", f->Id());
    EXPECT_EQ(V(*c, "OBJ_ID_V"), Variant(O("CLIENT")->Id()));
    EXPECT_TRUE(W(*c, "FLD_FIELD")->ReadOnly() && W(*c, "FLDTYPE_ID")->ReadOnly() && W(*c, "OBJ_ID_V")->ReadOnly())
        << "an existing field's column is not described anew";
    EXPECT_FALSE(W(*c, "FLD_CAPT")->ReadOnly());
    c->Form->show();
    // A picture is saved only when QUORVIX_SHOTS names a directory.
    const QString dir = qEnvironmentVariable("QUORVIX_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(c->Form->grab().save(dir + S("/field-card.png")));
    }
}

} // namespace
