/*
 * Tests attribute sets (TAtr) built over the fixture's LINE, ORD, CLIENT and PROD objects. They
 * cover formula recalculation after each SetValue, values read through reference paths, parent ids
 * for new child rows, insert and update, length and not-null checks, access refusals, and
 * conversion by field type. Each test makes its sets with NewAtr and calls SetDefaultValues or
 * SetRecId before touching values. Tests that rewrite FRMLTREE or OBJ call Db->Load (and ReadAcc
 * for access rows) first, so the catalogue is read again before new sets are made.
 */
#include "record/atrfixture.h"

namespace {

TEST_F(AtrTest, ProductOfPriceAndCountFollowsEveryChange)
{
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    TAtrItem* sum = atr->GetByField("LINE_SUM");
    EXPECT_TRUE(sum->Value().IsNull());
    // Price alone is set and the count is still null, so the product stays null.
    atr->GetByField("LINE_PRICE")->SetValue(Variant(2.345));
    EXPECT_TRUE(sum->Value().IsNull());   // a formula over an empty value is empty
    // PRICE 2.345 was stored as 2.35 (two places, ftNum182), so 2.35 × 3 = 7.05.
    atr->GetByField("LINE_CNT")->SetValue(Variant(3));
    EXPECT_EQ(sum->Value(), Variant(7.05));   // 2.35 × 3, the price rounded when it was stored
    EXPECT_TRUE(sum->Modified);
    EXPECT_TRUE(sum->ForInsert);
    atr->GetByField("LINE_PRICE")->SetValue(Variant::Null());
    EXPECT_TRUE(sum->Value().IsNull());

    // LINE_A feeds both LINE_DED and LINE_X, so one SetValue has to reach two formulas, and Y
    // through X.
    atr->GetByField("LINE_A")->SetValue(Variant(10));
    atr->GetByField("LINE_B")->SetValue(Variant(3));
    atr->GetByField("LINE_C")->SetValue(Variant(2));
    EXPECT_EQ(atr->GetByField("LINE_DED")->Value(), Variant(5));   // (a − b) − c
    // depth first: X = A + 1 is recomputed, and at once Y = X × 2
    EXPECT_EQ(atr->GetByField("LINE_X")->Value(), Variant(11));
    EXPECT_EQ(atr->GetByField("LINE_Y")->Value(), Variant(22));
}

TEST_F(AtrTest, PathFormulasReadTheReferencedRow)
{
    // LINE_LIST and LINE_PLUS both read PROD>PROD_PRICE through PROD_ID. Product 1 has price 10,
    // product 2 has 2.5.
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    TAtrItem* prod = atr->GetByField("PROD_ID");
    atr->GetByField("LINE_CNT")->SetValue(Variant(4));
    EXPECT_TRUE(atr->GetByField("LINE_LIST")->Value().IsNull());   // no product yet
    prod->SetValue(Variant(1));
    // Count 4 × price 10 = 40, and LINE_PLUS = 10 + 1 = 11.
    EXPECT_EQ(atr->GetByField("LINE_LIST")->Value(), Variant(40));
    EXPECT_EQ(atr->GetByField("LINE_PLUS")->Value(), Variant(11));
    prod->SetValue(Variant(2));   // another product: read again
    // Product 2: 2.5 × 4 = 10, and 2.5 + 1 = 3.5.
    EXPECT_EQ(atr->GetByField("LINE_LIST")->Value(), Variant(10));
    EXPECT_EQ(atr->GetByField("LINE_PLUS")->Value(), Variant(3.5));
    // two formulas over the same value through the same path share one fetched value
    ASSERT_EQ(prod->FldValueList.Count(), 1);
    EXPECT_EQ(prod->FldValueList[0]->FormulaTreeList.size(), 2);
    prod->SetValue(Variant(999));   // no such row: no value
    EXPECT_TRUE(atr->GetByField("LINE_LIST")->Value().IsNull());
    // the select does not grow however often the value changes
    const QString text = prod->SQL->GetSelectSQL();
    for (int i = 0; i < 3; ++i)
        prod->SetValue(Variant(1 + i % 2));
    EXPECT_EQ(prod->SQL->SQLFldList.Count(), 1);
}

TEST_F(AtrTest, PathValuesComeOnlyFromRowsTheUserMaySee)
{
    // products under access: the user sees only unowned ones, and has no record at first
    Exec("update OBJ set OBJ_META = 0 where OBJ_TABLE = 'PROD'");
    Db->Load();
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    atr->GetByField("LINE_CNT")->SetValue(Variant(2));
    atr->GetByField("PROD_ID")->SetValue(Variant(1));
    EXPECT_TRUE(atr->GetByField("LINE_LIST")->Value().IsNull());

    // The access row gives the current user read-table access to PROD. ReadAcc reloads PROD's
    // rights, so the set made next sees row 1.
    ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE)"
                                " values (9001, %1, %2, %3, null, 0, 0)")
                     .arg(Db->CurrentUserId).arg(O("PROD")->Id()).arg(Db->AccToCode(aReadTable).AsInteger()));
    O("PROD")->ReadAcc();
    auto seen = NewAtr("LINE");
    seen->SetDefaultValues();
    seen->GetByField("LINE_CNT")->SetValue(Variant(2));
    seen->GetByField("PROD_ID")->SetValue(Variant(1));
    // the access columns come first in the select: the value is still read from its own column
    EXPECT_EQ(seen->GetByField("LINE_LIST")->Value(), Variant(20));
}

TEST_F(AtrTest, ParentIdOfANewChildRow)
{
    // OrdLine is the main, detail dependency from ORD to LINE.ORD_ID made in SetUp.
    TObjLink* ordLine = O("ORD")->ChildList.GetBySId("OrdLine");
    ASSERT_NE(ordLine, nullptr);
    auto child = NewAtr("LINE");
    // With the link and parent id 1, ORD_ID is set to 1 and the ffParId formula of CLIENT_ID reads
    // order 1's client. Neither counts as a user change.
    child->SetDefaultValues(ordLine, Variant(1));
    EXPECT_EQ(child->GetByField("ORD_ID")->Value(), Variant(1));
    EXPECT_EQ(child->GetByField("CLIENT_ID")->Value(), Variant(2));   // the order's client
    EXPECT_FALSE(child->Modified());

    auto alone = NewAtr("LINE");
    alone->SetDefaultValues();
    // With no parent given, CLIENT_ID stays null and its formula tree has no root.
    EXPECT_TRUE(alone->GetByField("CLIENT_ID")->Value().IsNull());
    EXPECT_FALSE(alone->GetByField("CLIENT_ID")->Formula->FormulaTreeRoot);
}

TEST_F(AtrTest, InsertCarriesDefaultsParentAndFormulasThenUpdatesOnlyChanges)
{
    TObjLink* ordLine = O("ORD")->ChildList.GetBySId("OrdLine");
    auto atr = NewAtr("LINE");
    // ORD_ID 1 and CLIENT_ID 2 come from the parent. LINE_SUM becomes 1.5 × 2 = 3, and LINE_ZERO
    // gets 0 from its default-0 flag.
    atr->SetDefaultValues(ordLine, Variant(1));
    atr->GetByField("LINE_PRICE")->SetValue(Variant(1.5));
    atr->GetByField("LINE_CNT")->SetValue(Variant(2));
    atr->GetByField("LINE_TEXT")->SetValue(Variant("текст"));
    Db->InTransaction([&] { atr->Post(); });
    // SetUp restarted the LINE_ID sequence at 99, and the first inserted row is expected as 100.
    EXPECT_EQ(atr->RecId(), 100);
    auto row = [&](const char* AColumn) {
        return SelectValue(*Db, QStringLiteral("select %1 from LINE where LINE_ID = 100").arg(AColumn));
    };
    EXPECT_EQ(row("ORD_ID"), Variant(1));
    EXPECT_EQ(row("CLIENT_ID"), Variant(2));
    EXPECT_EQ(row("LINE_SUM"), Variant(3));
    EXPECT_EQ(row("LINE_ZERO"), Variant(0));
    EXPECT_EQ(row("LINE_TEXT"), Variant("текст"));   // as long as the field's size

    // an existing row: only what changed is written, and an unchanged one writes nothing
    ExecSQL(*Db, "create table UPD_LOG (N integer)");
    ExecSQL(*Db, "insert into UPD_LOG values (0)");
    ExecSQL(*Db, "create trigger LINE_AU_LOG for LINE after update as begin update UPD_LOG set N = N + 1; end");
    auto loaded = NewAtr("LINE");
    // ForCard on every item makes SetRecId read every column of row 100.
    for (TAtrItem* i : *loaded)
        i->ForCard = true;
    loaded->SetRecId(100);
    EXPECT_EQ(loaded->GetByField("LINE_SUM")->Value(), Variant(3));
    EXPECT_FALSE(loaded->New);
    Db->InTransaction([&] { loaded->Post(); });
    EXPECT_EQ(SelectValue(*Db, "select N from UPD_LOG"), Variant(0));
    loaded->GetByField("LINE_TEXT")->SetValue(Variant(""));
    Db->InTransaction([&] { loaded->Post(); });
    EXPECT_EQ(SelectValue(*Db, "select N from UPD_LOG"), Variant(1));
    EXPECT_TRUE(row("LINE_TEXT").IsNull());   // an empty text is stored as null
    // Only LINE_TEXT changed, so the update holds the text assignment and the LINE_ID condition:
    // two "= :" in all.
    EXPECT_EQ(loaded->IBSQLC->SQL().join("\n").count("= :"), 2);   // the text and the key condition
}

// A text its column cannot hold is refused whole, naming the field and its size,
// on insert and on update alike, and nothing is written.
TEST_F(AtrTest, TextLongerThanItsColumnIsRefusedBeforeAnythingIsWritten)
{
    TObjLink* ordLine = O("ORD")->ChildList.GetBySId("OrdLine");
    auto lines = [&] { return SelectValue(*Db, "select count(*) from LINE").AsInteger(); };
    const int before = lines();
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues(ordLine, Variant(1));
    TAtrItem* text = atr->GetByField("LINE_TEXT");
    // Seven characters against a size of 5.
    text->SetValue(Variant("длинный"));
    try {
        Db->InTransaction([&] { atr->Post(); });
        FAIL() << "no error";
    } catch (const ECheckFldException& e) {
        EXPECT_EQ(e.Message(), "В поле \"LINE_TEXT\" помещается не более 5 символов, а введено 7.");
        EXPECT_EQ(e.AtrItem, text);
    }
    EXPECT_EQ(lines(), before);
    // The set keeps the rejected text, so it can be corrected and posted again.
    EXPECT_EQ(text->Value(), Variant("длинный")) << "what was typed is kept to be corrected";

    // Exactly five characters fits.
    text->SetValue(Variant("длинн"));
    Db->InTransaction([&] { atr->Post(); });
    const int id = atr->RecId();
    EXPECT_EQ(lines(), before + 1);

    auto loaded = NewAtr("LINE");
    for (TAtrItem* i : *loaded)
        i->ForCard = true;
    loaded->SetRecId(id);
    // The price change is valid but the text (six characters) is not. The whole update is refused,
    // so neither column changes.
    loaded->GetByField("LINE_PRICE")->SetValue(Variant(7));
    loaded->GetByField("LINE_TEXT")->SetValue(Variant("шесть6"));
    EXPECT_THROW(Db->InTransaction([&] { loaded->Post(); }), ECheckFldException);
    const QString select = QStringLiteral("select LINE_TEXT || '|' || coalesce(LINE_PRICE, 0) from LINE where LINE_ID = %1").arg(id);
    // The stored price was never set, so coalesce gives 0, printed as 0.00 for the numeric column.
    EXPECT_EQ(SelectValue(*Db, select).AsString(), QStringLiteral("длинн|0.00")) << "neither the text nor the price";
    // TextTooLongMsg builds the same message from the field and a given length, here 80.
    EXPECT_EQ(TextTooLongMsg(O("LINE")->GetFldByField("LINE_TEXT"), 80),
              QStringLiteral("В поле \"LINE_TEXT\" помещается не более 5 символов, а введено 80."));
}

TEST_F(AtrTest, ValuesAreConvertedByFieldType)
{
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    TAtrItem* flag = atr->GetByField("LINE_FLAG");
    // LINE_FLAG has the default-0 flag, so a new set holds false.
    EXPECT_EQ(flag->Value(), Variant(false));   // "default 0"
    struct Bool { Variant in; bool want; };
    for (const Bool& b : {Bool{Variant("1"), true}, {Variant(true), true}, {Variant(0), false}, {Variant("0"), false}}) {
        flag->SetValue(b.in);
        EXPECT_EQ(flag->Value(), Variant(b.want)) << b.in.AsString().toStdString();
    }
    // Modified is cleared so the check below shows that a refused value leaves the flag untouched.
    flag->Modified = false;
    // Only 0 and 1, as numbers, strings or bools, are accepted. 2 raises, and the value stays
    // false.
    EXPECT_EQ(RaisedText([&] { flag->SetValue(Variant(2)); }),
              "TAtrItem.SetValue: Недопустимое значение \"2\" для логического поля \"LINE_FLAG\".");
    EXPECT_EQ(flag->Value(), Variant(false));
    EXPECT_FALSE(flag->Modified);

    struct Num { const char* field; double in; double want; };
    // Values are rounded half away from zero to the field's places: 2 for PRICE, 3 for N3, 4 for
    // N4. So -2.345 gives -2.35 and 0.00005 gives 0.0001.
    for (const Num& n : {Num{"LINE_PRICE", 2.345, 2.35}, {"LINE_PRICE", -2.345, -2.35}, {"LINE_PRICE", 2.344, 2.34},
                         {"LINE_N3", 1.0005, 1.001}, {"LINE_N3", -1.0005, -1.001}, {"LINE_N4", 0.00005, 0.0001},
                         {"LINE_N4", 7.12344, 7.1234}}) {
        TAtrItem* i = atr->GetByField(n.field);
        i->SetValue(Variant(n.in));
        EXPECT_EQ(i->Value(), Variant(n.want)) << n.field << " " << n.in;
    }
}

TEST_F(AtrTest, ChecksNameTheMissingValue)
{
    // ORD_NAME is not null, and a new set leaves it empty.
    auto atr = NewAtr("ORD");
    atr->SetDefaultValues();
    try {
        Db->InTransaction([&] { atr->Post(); });
        FAIL() << "no error";
    } catch (const ECheckFldException& e) {
        EXPECT_EQ(e.Message(), "Невозможно добавить запись для объекта \"ORD\", т.к. для поля \"ORD_NAME\" не указано значение.");
        EXPECT_EQ(e.AtrItem, atr->GetByField("ORD_NAME"));
    }
    // Only the order inserted in SetUp exists, so the refused insert wrote nothing.
    EXPECT_EQ(SelectValue(*Db, "select count(*) from ORD"), Variant(1));

    // Only ORD_NAME is read, then set back to null for the update check.
    auto existing = NewAtr("ORD");
    existing->GetByField("ORD_NAME")->ForCard = true;
    existing->SetRecId(1);
    existing->GetByField("ORD_NAME")->SetValue(Variant::Null());
    try {
        Db->InTransaction([&] { existing->Post(); });
        FAIL() << "no error";
    } catch (const ECheckFldException& e) {
        EXPECT_EQ(e.Message(), "Невозможно изменить запись для объекта \"ORD\", т.к. для поля \"ORD_NAME\" не указано значение.");
        EXPECT_EQ(e.AtrItem, existing->GetByField("ORD_NAME"));
    }
    // A missing id raises and leaves the set on row 1.
    EXPECT_EQ(RaisedText([&] { existing->SetRecId(77); }), "TAtr.SetRecId: Запись объекта \"ORD\" с кодом \"77\" не найдена.");
    EXPECT_EQ(existing->RecId(), 1);
}

TEST_F(AtrTest, AccessRefusals)
{
    // ORD comes under access rules, and the access row gives read-table access only. Reading a
    // card and adding are both refused.
    Exec("update OBJ set OBJ_META = 0 where OBJ_TABLE = 'ORD'");
    ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE)"
                                " values (9001, 1, %1, %2, null, 0, 0)")
                     .arg(SelectValue(*Db, "select OBJ_ID from OBJ where OBJ_TABLE = 'ORD'").AsInteger())
                     .arg(Db->AccToCode(aReadTable).AsInteger()));
    Db->Load();
    ASSERT_TRUE(Db->Login(Variant("velkor"), Variant(TestAdminPassword)));
    auto atr = NewAtr("ORD");
    atr->GetByField("ORD_NAME")->ForCard = true;
    EXPECT_EQ(RaisedText([&] { atr->SetRecId(1); }), "У вас нет доступа видеть эту карточку.");
    // A refused SetRecId loads no values.
    EXPECT_TRUE(atr->GetByField("ORD_NAME")->Value().IsNull());   // nothing of the row reached the record
    atr->SetDefaultValues();
    atr->GetByField("ORD_NAME")->SetValue(Variant("Новый"));
    EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { atr->Post(); }); }), "У вас нет доступа добавлять здесь записи.");

    // Edit access for rows without an owner, plus the add flag. The card can now be read and
    // edited, but full access is still refused.
    ExecSQL(*Db, QStringLiteral("update UOA set NOOWNACC_ID = %1, UOA_ADD = 1").arg(Db->AccToCode(aEdit).AsInteger()));
    O("ORD")->ReadAcc();
    atr->SetRecId(1);
    EXPECT_EQ(atr->GetByField("ORD_NAME")->Value(), Variant("Заказ 1"));
    EXPECT_TRUE(atr->CanAcc(aEdit));
    EXPECT_FALSE(atr->CanAcc(aFull));
}

TEST_F(AtrTest, FormulaFailuresAreClearMessages)
{
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    // a zero divisor: the changed value stays, the formula keeps its old value
    Exec("delete from FRMLTREE where FLD_ID = " + QString::number(Fld["LINE.LINE_SUM"]));
    AddNode(Fld["LINE.LINE_SUM"], 1, 6, ffDiv);
    AddNode(Fld["LINE.LINE_SUM"], 2, 3, ffNone, Fld["LINE.LINE_PRICE"]);
    AddNode(Fld["LINE.LINE_SUM"], 4, 5, ffNone, Fld["LINE.LINE_CNT"]);
    Db->Load();
    auto div = NewAtr("LINE");
    div->SetDefaultValues();
    div->GetByField("LINE_PRICE")->SetValue(Variant(5));
    div->GetByField("LINE_CNT")->SetValue(Variant(2));
    // 5 / 2 = 2.5.
    EXPECT_EQ(div->GetByField("LINE_SUM")->Value(), Variant(2.5));
    // CNT 0 makes the division fail. The message names the formula field, and the error follows
    // the new CNT into the message.
    EXPECT_EQ(RaisedText([&] { div->GetByField("LINE_CNT")->SetValue(Variant(0)); }),
              "TAtr.CalcAtrItem: Не удалось вычислить формулу поля \"LINE_SUM\".\r\nДеление на ноль.");
    // The assignment to CNT stands even though recalculation raised, and SUM keeps 2.5.
    EXPECT_EQ(div->GetByField("LINE_CNT")->Value(), Variant(0));
    EXPECT_EQ(div->GetByField("LINE_SUM")->Value(), Variant(2.5));

    // an operation without operands, a rate with one
    Exec("delete from FRMLTREE where FLD_ID in (" + QString::number(Fld["LINE.LINE_SUM"]) + ", " +
         QString::number(Fld["LINE.LINE_RATE"]) + ")");
    // Left 1 and right 2 leave no room for children, so the multiply has no operands. The rate
    // node (1,4) holds only the currency leaf.
    AddNode(Fld["LINE.LINE_SUM"], 1, 2, ffMul);
    AddNode(Fld["LINE.LINE_RATE"], 1, 4, ffRate);
    AddNode(Fld["LINE.LINE_RATE"], 2, 3, ffNone, Fld["LINE.CURR_ID"]);
    Db->Load();
    auto broken = NewAtr("LINE");
    // The error comes at SetDefaultValues, which is the first point where formulas are computed.
    const QString text = RaisedText([&] { broken->SetDefaultValues(); });
    EXPECT_TRUE(text.startsWith("TAtr.CalcAtrItem: У функции \"")) << text.toStdString();
    EXPECT_TRUE(text.contains("не хватает аргументов")) << text.toStdString();
}

TEST_F(AtrTest, FormulaThatDependsOnItselfIsRefused)
{
    // X = A + 1 becomes X = Y + 1 while Y = X × 2
    Exec(QStringLiteral("update FRMLTREE set FLD_ID_VALUE = %1 where FLD_ID = %2 and FRMLTREE_LFT = 2")
             .arg(Fld["LINE.LINE_Y"]).arg(Fld["LINE.LINE_X"]));
    Db->Load();
    auto atr = NewAtr("LINE");
    const QString text = RaisedText([&] { atr->SetDefaultValues(); });
    EXPECT_TRUE(text.startsWith("TAtr.PrepareFormulas: Формула поля \"LINE_")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\" зависит сама от себя.")) << text.toStdString();
}

TEST_F(AtrTest, RateAtTheRowsDate)
{
    auto atr = NewAtr("LINE");
    atr->SetDefaultValues();
    TAtrItem* rate = atr->GetByField("LINE_RATE");
    atr->GetByField("CURR_ID")->SetValue(Variant(2));
    // The rate needs both a currency and a date, and the date is still null.
    EXPECT_TRUE(rate->Value().IsNull());   // no date yet
    atr->GetByField("LINE_DAY")->SetValue(Variant(QDate(2026, 1, 20)));
    // Currency 2 has rates dated 1 Jan (90.5) and 1 Feb (92.25). On 20 Jan the rate of 1 Jan
    // applies.
    EXPECT_EQ(rate->Value(), Variant(90.5));
    atr->GetByField("LINE_DAY")->SetValue(Variant(QDate(2026, 2, 1)));
    EXPECT_EQ(rate->Value(), Variant(92.25));
    atr->GetByField("CURR_ID")->SetValue(Variant(1));
    // Currency 1 is the base currency (CURR_BASE 1), and its rate is expected as 1.
    EXPECT_EQ(rate->Value(), Variant(1));
}

TEST_F(AtrTest, CopyingIntoAndOutOfRecords)
{
    auto atr = NewAtr("CLIENT");
    atr->SetDefaultValues();
    TSObj src;
    // AddAllFld gives the TSObj one entry for each CLIENT field, matched to the set by field name.
    src.AddAllFld(O("CLIENT"));
    src.FldByField("CLIENT_NAME").Value = Variant("Лютик");
    atr->CopyDataFrom(src);
    EXPECT_TRUE(atr->GetByField("CLIENT_NAME")->Modified);
    TSObj back;
    back.AddAllFld(O("CLIENT"));
    // A new set has no id yet, so CLIENT_ID comes back null.
    atr->CopyDataTo(back, false);
    EXPECT_EQ(back.FldByField("CLIENT_NAME").Value, Variant("Лютик"));
    EXPECT_EQ(back.FldByField("CLIENT_ID").Value, Variant::Null());
}

} // namespace
