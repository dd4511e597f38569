/*
 * Checks row access on business objects: loading a user's access record, which rows a grid lists,
 * which actions CanAcc allows for each pair of levels, and the select text TSQL writes. The text
 * comes in two forms: joins of the UOA, UUA, USR and UGA tables, or exists and sub-selects. Each
 * test logs a user in, writes access records through the fixture helpers and opens a grid; Grid
 * runs both forms and requires the same rows from each. Further tests cover where the caller's
 * joins and filters go, meta objects, rights re-read on login, text that stays the same when asked
 * for again, and access passed on from a master row.
 */
#include "query/accessfixture.h"

#include "catalog/uoa.h"
#include "query/sql.h"
#include "record/recacc.h"

namespace {

// Statement text as the builder writes it: CR LF after every line.
QString Lines(const QStringList& ALines)
{
    // The trailing CR LF matters because the builder ends every line, the last one too: {"a", "b"}
    // gives "a\r\nb\r\n", and without it every whole-text comparison would fail.
    return ALines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TEST_F(AccessTest, UoaLoadReadsTheRecordAndHoldsNoAccessAsItsCode)
{
    TUOA uoa;
    // Before any record exists, Load still sets the user and object, leaves Id null and reports no
    // access with both flags off.
    uoa.Load(Anna, Deal->Id());
    EXPECT_TRUE(uoa.Id().IsNull());
    EXPECT_EQ(uoa.UsrId(), Variant(Anna));
    EXPECT_EQ(uoa.ObjId(), Variant(Deal->Id()));
    EXPECT_EQ(uoa.NoOwn(), aNoAcc);
    EXPECT_EQ(uoa.Own(), aNoAcc);
    EXPECT_FALSE(uoa.AddNew());
    EXPECT_FALSE(uoa.Tree());

    // SetUoa writes the unowned level as null (aNoAcc) and the owned level as aDetail, with add
    // and tree on; Load must report the id it returned.
    const int id = SetUoa(Anna, Deal, aNoAcc, aDetail, true, true);
    uoa.Load(Anna, Deal->Id());
    EXPECT_EQ(uoa.Id(), Variant(id));
    EXPECT_EQ(uoa.NoOwn(), aNoAcc);
    EXPECT_EQ(uoa.NoOwnId(), Db->AccToCode(aNoAcc));   // null in the table, the code in memory
    EXPECT_EQ(uoa.Own(), aDetail);
    EXPECT_TRUE(uoa.AddNew());
    EXPECT_TRUE(uoa.Tree());

    // The record already exists, so SetUoa updates it in place; the defaulted flags (false) clear
    // add and tree.
    SetUoa(Anna, Deal, aReadCard, aNoAcc);
    uoa.Load(Anna, Deal->Id());
    EXPECT_EQ(uoa.NoOwn(), aReadCard);
    EXPECT_EQ(uoa.Own(), aNoAcc);
    EXPECT_EQ(uoa.OwnId(), Db->AccToCode(aNoAcc));
    EXPECT_FALSE(uoa.AddNew());
    EXPECT_FALSE(uoa.Tree());

    // a user without a record gets none, not what was loaded before
    uoa.Load(Boris, Deal->Id());
    EXPECT_TRUE(uoa.Id().IsNull());
    EXPECT_EQ(uoa.UsrId(), Variant(Boris));
    EXPECT_EQ(uoa.NoOwn(), aNoAcc);
}

// Anna's full rights must not leak to gleb, who has no record for either object.
TEST_F(AccessTest, UserWithoutAccessRecordSeesNothingAndMayDoNothing)
{
    SetUoa(Anna, Deal, aFull, aFull, true, true);
    SetUoa(Anna, Note, aFull, aFull, true, true);
    Login("gleb");
    for (TObj* obj : {Deal, Note}) {
        // Open reads gleb's rights first, so an empty list here means the missing record denies
        // every row, not that rights were never read.
        EXPECT_EQ(Open(obj), QStringList()) << obj->Table().toStdString();
        EXPECT_FALSE(obj->CurrentAcc()->AddNew());
        EXPECT_FALSE(obj->CurrentAcc()->Tree());
    }
    // Without a record the answer is false whether the row has an owner (anna) or none (null).
    EXPECT_FALSE(Deal->CanAcc(Variant(Anna), Variant::Null(), Variant::Null(), aReadTable));
    EXPECT_FALSE(Deal->CanAcc(Variant::Null(), Variant::Null(), Variant::Null(), aReadTable));

    Login("anna");
    // With full levels on both sides every row, the unowned "free" included, allows open, edit and
    // delete.
    EXPECT_EQ(Open(Deal), QStringList({"anna:CED", "boris:CED", "free:CED", "vera:CED"}));
    EXPECT_TRUE(Deal->CurrentAcc()->AddNew());
}

TEST_F(AccessTest, OwnedAndUnownedRowsFollowTheirOwnLevels)
{
    struct Case {
        TAcc noOwn;
        TAcc own;
        bool addNew;
        bool tree;
        QStringList rows;
    };
    // The unowned level governs "free" (null owner) and the owned level governs the other three
    // rows. aReadTable lists a row with no letters, aReadCard adds C, aEdit gives CE and aFull
    // gives CED. For example, {aFull, aReadCard} gives "free:CED" and "C" on each owned row. The
    // add and tree flags come from the record alone: the first case has add on and lists nothing.
    const Case cases[] = {
        {aNoAcc, aNoAcc, true, false, {}},
        {aReadTable, aNoAcc, false, true, {"free:"}},
        {aNoAcc, aReadTable, false, false, {"anna:", "boris:", "vera:"}},
        // owned rows listed and editable, not deletable; unowned rows not listed
        {aNoAcc, aEdit, true, true, {"anna:CE", "boris:CE", "vera:CE"}},
        {aFull, aReadCard, false, false, {"anna:C", "boris:C", "free:CED", "vera:C"}},
        {aReadCard, aFull, true, false, {"anna:CED", "boris:CED", "free:C", "vera:CED"}},
        {aEdit, aReadTable, false, true, {"anna:", "boris:", "free:CE", "vera:"}},
    };
    Login("anna");
    for (const Case& c : cases) {
        // There is one record per user and object, so each case overwrites the previous case's
        // levels and flags.
        SetUoa(Anna, Deal, c.noOwn, c.own, c.addNew, c.tree);
        // The level names label a failing case in the test output.
        const QString name = Db->AccToName(c.noOwn) + QStringLiteral(" / ") + Db->AccToName(c.own);
        EXPECT_EQ(Open(Deal), c.rows) << name.toStdString();
        EXPECT_EQ(Deal->CurrentAcc()->AddNew(), c.addNew) << name.toStdString();
        EXPECT_EQ(Deal->CurrentAcc()->Tree(), c.tree) << name.toStdString();
    }
}

TEST_F(AccessTest, ObjectWithoutAccessFieldFollowsTheUnownedLevel)
{
    Login("anna");
    // NOTE has no owner field, so only the unowned level counts: both notes are listed with no
    // letters, and the full owned level changes nothing.
    SetUoa(Anna, Note, aReadTable, aFull);
    EXPECT_EQ(Open(Note), QStringList({"first:", "second:"}));
    // In the join form only the UOA join is added, and the where tests just the unowned level,
    // since there is no owner column to test.
    EXPECT_EQ(LastJoinSQL, Lines({"select",
                              "  T0.NOTE_NAME /* Текст */",
                              "from",
                              "  NOTE T0",
                              QStringLiteral("  join UOA T1 on T1.USR_ID = %1 and T1.OBJ_ID = %2").arg(Anna).arg(Note->Id()),
                              "where",
                              "  T1.NOOWNACC_ID is not null"}));
    // The sub-select form moves the same test into an exists over UOA, with user and object
    // written as literals in its where.
    EXPECT_EQ(LastSQL, Lines({"select",
                              "  T0.NOTE_NAME /* Текст */",
                              "from",
                              "  NOTE T0",
                              "where",
                              "  exists (",
                              "    select",
                              "      1",
                              "    from",
                              "      UOA T1",
                              "    where",
                              QStringLiteral("      T1.USR_ID = %1").arg(Anna),
                              "    and",
                              QStringLiteral("      T1.OBJ_ID = %1").arg(Note->Id()),
                              "    and",
                              "      T1.NOOWNACC_ID is not null",
                              "  )"}));
    // whatever value a caller passes as owner, the rows have none
    EXPECT_FALSE(Note->CanAcc(Variant(Anna), Variant::Null(), Variant::Null(), aReadCard));

    // Edit on the unowned level gives CE on every note.
    SetUoa(Anna, Note, aEdit, aNoAcc);
    EXPECT_EQ(Open(Note), QStringList({"first:CE", "second:CE"}));

    // the owned level means nothing without an owner
    SetUoa(Anna, Note, aNoAcc, aFull);
    EXPECT_EQ(Open(Note), QStringList());
}

// aDetail as the owned level means each owned row's level comes from detailed entries: a UUA entry
// for the row's owner, else a UGA entry for the owner's group.
TEST_F(AccessTest, DetailedLevelPerOwnerWinsOverTheOwnersGroup)
{
    Login("vera");
    const int uoa = SetUoa(Vera, Deal, aNoAcc, aDetail);
    AddUua(uoa, Anna, aReadCard);
    AddUga(uoa, SalesGrp, aFull);
    AddUua(uoa, Vera, aEdit);
    // anna's rows by her own entry, boris's by his group's; no entry covers the unowned row
    EXPECT_EQ(Open(Deal), QStringList({"anna:C", "boris:CED", "vera:CE"}));
    // With unowned rows denied, the USR join that reaches the owner's group is an inner join.
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("\r\n  join USR T3 on T3.USR_ID = T0.USR_ID\r\n"))) << LastJoinSQL.toStdString();

    // a group entry for vera's own group does not override her user entry
    AddUga(uoa, RootGrp, aReadTable);
    // The root-group entry matches only owners in the root group; vera's row keeps her user
    // entry's CE.
    EXPECT_EQ(Open(Deal), QStringList({"anna:C", "boris:CED", "vera:CE"}));

    SetUoa(Vera, Deal, aReadCard, aDetail);
    // Read card on the unowned level lists "free" with C.
    EXPECT_EQ(Open(Deal), QStringList({"anna:C", "boris:CED", "free:C", "vera:CE"}));
    // Once unowned rows are listed, the USR join turns into a left join so rows with a null owner
    // survive it.
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("\r\n  left join USR T3 on T3.USR_ID = T0.USR_ID\r\n"))) << LastJoinSQL.toStdString();

    // an owned row with neither entry grants nothing
    EXPECT_FALSE(Deal->CanAcc(Variant(Gleb), Variant::Null(), Variant::Null(), aReadTable));
}

TEST_F(AccessTest, SelectTextOfBothForms)
{
    Login("anna");
    // Read table for unowned rows and edit for owned rows gives a where that ORs two branches,
    // each pairing a level with a null or non-null owner.
    const int uoa = SetUoa(Anna, Deal, aReadTable, aEdit);
    Open(Deal);
    // User and object ids appear as literals, not parameters, in both forms.
    const QString uoaJoin = QStringLiteral("  join UOA T1 on T1.USR_ID = %1 and T1.OBJ_ID = %2").arg(Anna).arg(Deal->Id());
    EXPECT_EQ(LastJoinSQL, Lines({"select",
                              "  T0.USR_ID /* Владелец */,",
                              "  T0.DEAL_NAME /* Название */",
                              "from",
                              "  DEAL T0",
                              uoaJoin,
                              "where",
                              "  (",
                              "    (",
                              "      T1.NOOWNACC_ID is not null",
                              "    and",
                              "      T0.USR_ID is null",
                              "    )",
                              "  or",
                              "    (",
                              "      T1.OWNACC_ID is not null",
                              "    and",
                              "      T0.USR_ID is not null",
                              "    )",
                              "  )"}));
    // The UOA where shared by every sub-select below.
    const QStringList uoaWhere{"    where", QStringLiteral("      T1.USR_ID = %1").arg(Anna), "    and",
                               QStringLiteral("      T1.OBJ_ID = %1").arg(Deal->Id())};
    EXPECT_EQ(LastSQL, Lines(QStringList{"select",
                                         "  T0.USR_ID /* Владелец */,",
                                         "  T0.DEAL_NAME /* Название */",
                                         "from",
                                         "  DEAL T0",
                                         "where",
                                         "  exists (",
                                         "    select",
                                         "      1",
                                         "    from",
                                         "      UOA T1"}
                             + uoaWhere
                             + QStringList{"    and",
                                           "      (",
                                           "        (",
                                           "          T1.NOOWNACC_ID is not null",
                                           "        and",
                                           "          T0.USR_ID is null",
                                           "        )",
                                           "      or",
                                           "        (",
                                           "          T1.OWNACC_ID is not null",
                                           "        and",
                                           "          T0.USR_ID is not null",
                                           "        )",
                                           "      )",
                                           "  )"}));

    // Switching the owned level to aDetail (the record keeps its id) adds a Sales group entry of
    // read card.
    SetUoa(Anna, Deal, aReadTable, aDetail);
    AddUga(uoa, SalesGrp, aReadCard);
    // Anna's and boris's rows match the Sales group entry, so they get C. Free is listed by read
    // table, with no letters. Vera's row matches no entry.
    EXPECT_EQ(Open(Deal), QStringList({"anna:C", "boris:C", "free:"}));
    // In the join form two level columns are added, group (T4) then user (T2). The where lists a
    // row that has a user entry, has a group entry, or has no owner.
    EXPECT_EQ(LastJoinSQL, Lines({"select",
                              "  T0.USR_ID /* Владелец */,",
                              "  T4.ACC_ID /* Уровень доступа */,",
                              "  T2.ACC_ID /* Уровень доступа */,",
                              "  T0.DEAL_NAME /* Название */",
                              "from",
                              "  DEAL T0",
                              uoaJoin,
                              "  left join UUA T2 on T2.UOA_ID = T1.UOA_ID and T2.USR_ID = T0.USR_ID",
                              "  left join USR T3 on T3.USR_ID = T0.USR_ID",
                              "  left join UGA T4 on T4.UOA_ID = T1.UOA_ID and T4.USRGRP_ID = T3.USRGRP_ID",
                              "where",
                              "  (",
                              "    T2.UUA_ID is not null",
                              "  or",
                              "    T4.UGA_ID is not null",
                              "  or",
                              "    T0.USR_ID is null",
                              "  )"}));
    // the level columns read by sub-selects of only the tables they need
    const QStringList uua{"      left join UUA T2 on T2.UOA_ID = T1.UOA_ID and T2.USR_ID = T0.USR_ID"};
    // The group entry needs the USR join to reach the owner's group, so both joins go together.
    const QStringList uga{"      left join USR T3 on T3.USR_ID = T0.USR_ID",
                          "      left join UGA T4 on T4.UOA_ID = T1.UOA_ID and T4.USRGRP_ID = T3.USRGRP_ID"};
    // In the sub-select form each level column is its own "select first 1" over UOA with only the
    // joins it needs, while the exists carries all of them.
    EXPECT_EQ(LastSQL, Lines(QStringList{"select", "  T0.USR_ID /* Владелец */,",
                                         "  (", "    select first 1", "      T4.ACC_ID", "    from", "      UOA T1"}
                             + uga + uoaWhere
                             + QStringList{"  ) /* Уровень доступа */,",
                                           "  (", "    select first 1", "      T2.ACC_ID", "    from", "      UOA T1"}
                             + uua + uoaWhere
                             + QStringList{"  ) /* Уровень доступа */,",
                                           "  T0.DEAL_NAME /* Название */",
                                           "from",
                                           "  DEAL T0",
                                           "where",
                                           "  exists (",
                                           "    select",
                                           "      1",
                                           "    from",
                                           "      UOA T1"}
                             + uua + uga + uoaWhere
                             + QStringList{"    and",
                                           "      (",
                                           "        T2.UUA_ID is not null",
                                           "      or",
                                           "        T4.UGA_ID is not null",
                                           "      or",
                                           "        T0.USR_ID is null",
                                           "      )",
                                           "  )"}));
}

TEST_F(AccessTest, CallersJoinsAndFiltersComeBeforeTheAccessOnes)
{
    Login("anna");
    const int uoa = SetUoa(Anna, Deal, aReadTable, aDetail);
    AddUga(uoa, SalesGrp, aReadCard);
    AddUga(uoa, RootGrp, aReadCard);
    // ReadAcc runs by hand here because the text is built without Open.
    Deal->ReadAcc();

    TSQL sql;
    sql.AccJoins = true;
    sql.SetObj(Deal);
    TObj* usr = Db->ObjList->GetObjByTable("USR");
    TFldList path;
    path.Add(Deal->GetFldByField("USR_ID"));
    // The owner's name is added through Deal's USR_ID field; its join takes alias T5, after the
    // access aliases T1 to T4.
    sql.AddFldPath(usr->GetFldByField("USR_NAME"), path, true, false);
    TFilter filter;
    // The filter keeps deals whose name contains "r".
    filter.RootFilterTree = std::make_unique<TFilterTree>(Variant::Null(), Deal->GetFldByField("DEAL_NAME"), false,
                                                          fttContaining, Variant("r"));
    sql.AddFilter(&filter);
    const QString text = sql.GetSelectSQL();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 15) << text.toStdString();
    EXPECT_EQ(lines.mid(4, 11), QStringList({"  T5.USR_NAME /* Имя */",
                                             "from",
                                             "  DEAL T0",
                                             "  left join USR T5 on T5.USR_ID = T0.USR_ID",
                                             QStringLiteral("  join UOA T1 on T1.USR_ID = %1 and T1.OBJ_ID = %2")
                                                 .arg(Anna).arg(Deal->Id()),
                                             "  left join UUA T2 on T2.UOA_ID = T1.UOA_ID and T2.USR_ID = T0.USR_ID",
                                             "  left join USR T3 on T3.USR_ID = T0.USR_ID",
                                             "  left join UGA T4 on T4.UOA_ID = T1.UOA_ID and T4.USRGRP_ID = T3.USRGRP_ID",
                                             "where",
                                             "  T0.DEAL_NAME containing :0",
                                             "and"}))
        << text.toStdString();

    auto q = Db->CreateIBSQLS();
    q->SetSQL(text);
    sql.SetParams(q.get());
    QStringList owners;
    // Column 3 is USR_NAME, after USR_ID and the two level columns.
    for (q->ExecQuery(); !q->Eof(); q->Next())
        owners.append(q->Fields(3).AsString());
    q->Close();
    owners.sort();
    // anna's row fails the caller's filter; the unowned "free" has no owner's name
    EXPECT_EQ(owners, QStringList({"", "Борис", "Вера"}));

    // with the access in sub-selects the caller's join is the only one, and the same rows come
    sql.AccJoins = false;
    // The object, field path and filter are set again before the text is rebuilt in the sub-select
    // form.
    sql.SetObj(Deal);
    sql.AddFldPath(usr->GetFldByField("USR_NAME"), path, true, false);
    sql.AddFilter(&filter);
    const QString sub = sql.GetSelectSQL();
    // The caller's join and filter stay ahead of the exists, and the same owners must come back.
    EXPECT_TRUE(sub.contains(QStringLiteral("\r\nfrom\r\n  DEAL T0\r\n  left join USR T5 on T5.USR_ID = T0.USR_ID\r\n"
                                            "where\r\n  T0.DEAL_NAME containing :0\r\nand\r\n  exists (\r\n")))
        << sub.toStdString();
    q->SetSQL(sub);
    sql.SetParams(q.get());
    QStringList subOwners;
    for (q->ExecQuery(); !q->Eof(); q->Next())
        subOwners.append(q->Fields(3).AsString());
    q->Close();
    subOwners.sort();
    EXPECT_EQ(subOwners, owners);
}

TEST_F(AccessTest, MetaObjectsAreOutsideTheRulesButTheirTreeRight)
{
    // The object for the OBJ table is a meta object; the assertion guards the premise of this
    // test.
    TObj* obj = Db->ObjList->GetObjByTable("OBJ");
    ASSERT_TRUE(obj->Meta());
    const Variant all = SelectValue(*Db, "select count(*) from OBJ");
    Login("gleb");
    // The loop runs once without a record for gleb and once with a record that sets only the tree
    // flag.
    for (bool withRecord : {false, true}) {
        if (withRecord)
            SetUoa(Gleb, obj, aNoAcc, aNoAcc, false, true);
        obj->ReadAcc();
        TSQL sql;
        sql.SetObj(obj);
        sql.AddFld(obj->GetFldByField("OBJ_TABLE"));
        // No access joins and no owner column index (-1) show that no row rule applies.
        EXPECT_TRUE(sql.JoinAccList.IsEmpty());
        EXPECT_EQ(sql.OwnSQLFldIndex, -1);
        const QString text = sql.GetSelectSQL();
        EXPECT_FALSE(text.contains(QStringLiteral("UOA"))) << text.toStdString();
        auto q = Db->CreateIBSQLS();
        q->SetSQL(text);
        int rows = 0;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            ++rows;
        q->Close();
        // Every row of OBJ is returned either way.
        EXPECT_EQ(Variant(rows), all);
        // Only the tree flag comes from the record.
        EXPECT_EQ(obj->CurrentAcc()->Tree(), withRecord);
    }
}

TEST_F(AccessTest, RightsAreThoseOfTheLoggedInUserWhenNotReadForThem)
{
    SetUoa(Anna, Deal, aReadTable, aNoAcc);
    const int uoa = SetUoa(Boris, Deal, aNoAcc, aDetail, true);
    AddUga(uoa, SalesGrp, aEdit);
    // Rights for Deal have not been read yet, so the following calls show what happens when they
    // were never read.
    ASSERT_EQ(Deal->Acc, nullptr);

    // never read: the builder reads them
    Login("anna");
    // Grid, unlike Open, does not call ReadAcc; anna's read-table level on unowned rows lists
    // "free" alone.
    EXPECT_EQ(Grid(Deal), QStringList({"free:"}));

    // read for anna, then boris logs in: his rights, his detailed joins and his id in the UOA join
    Login("boris");
    EXPECT_TRUE(Deal->CanAcc(Variant(Anna), Db->AccToCode(aEdit), Variant::Null(), aEdit));
    EXPECT_TRUE(Deal->CurrentAcc()->AddNew());
    Login("anna");
    EXPECT_FALSE(Deal->CanAcc(Variant(Anna), Db->AccToCode(aEdit), Variant::Null(), aEdit));
    EXPECT_FALSE(Deal->CurrentAcc()->AddNew());
    Login("boris");
    // Boris's Sales group entry gives CE on the rows of anna and boris. Vera is in the root group,
    // with no entry, and "free" is denied by his unowned aNoAcc.
    EXPECT_EQ(Grid(Deal), QStringList({"anna:CE", "boris:CE"}));
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("join UOA T1 on T1.USR_ID = %1 and").arg(Boris))) << LastJoinSQL.toStdString();
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("\r\n  join USR T3 "))) << LastJoinSQL.toStdString();

    Login("anna");
    // Back as anna the text drops the detailed joins, since her owned level is aNoAcc.
    EXPECT_EQ(Grid(Deal), QStringList({"free:"}));
    EXPECT_FALSE(LastJoinSQL.contains(QStringLiteral("UUA"))) << LastJoinSQL.toStdString();
}

// A builder set once gives, for every order of text requests, each text exactly
// as a builder set the same way gives it on its first request: the access
// condition belongs to the select alone and never piles up.
TEST_F(AccessTest, EveryTextIsTheSameWhateverWasAskedBefore)
{
    Login("anna");
    const int uoa = SetUoa(Anna, Deal, aReadTable, aDetail);
    AddUga(uoa, SalesGrp, aEdit);
    Deal->ReadAcc();
    // The key filter compares the primary key with 1, so every text gets a where.
    TFilter key;
    key.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    key.RootFilterTree->SetFld(Deal->PKFld);
    key.RootFilterTree->SetValue(Variant(1));
    auto prepare = [&](TSQL& ASQL) {
        ASQL.SetObj(Deal);
        ASQL.AddFld(Deal->GetFldByField("DEAL_NAME"));
        ASQL.AddFilter(&key);
    };
    // Any kind other than S, U or D gives the insert text.
    auto text = [](TSQL& ASQL, char AKind) {
        switch (AKind) {
        case 'S': return ASQL.GetSelectSQL();
        case 'U': return ASQL.GetUpdateSQL();
        case 'D': return ASQL.GetDeleteSQL();
        default: return ASQL.GetInsertSQL();
        }
    };
    // Each reference text comes from a builder that answered exactly one request.
    QHash<char, QString> first;
    for (char kind : {'S', 'U', 'D', 'I'}) {
        TSQL fresh;
        prepare(fresh);
        first[kind] = text(fresh, kind);
    }
    // The select's where must hold the key and then the access exists; the update and delete are
    // checked below to hold the key alone.
    ASSERT_TRUE(first['S'].contains("where\r\n  T0.DEAL_ID = :0\r\nand\r\n  exists (\r\n    select\r\n"))
        << first['S'].toStdString();
    // Orders repeat and mix the four requests, so any access condition left on the builder from a
    // previous request would show up as a mismatch.
    for (const char* order : {"SS", "SU", "SD", "SI", "US", "DS", "IS", "SSUDSIS", "UDSUDS"}) {
        TSQL sql;
        prepare(sql);
        for (const char* k = order; *k; ++k)
            EXPECT_EQ(text(sql, *k), first[*k]) << order << " at " << (k - order);
    }
    // the where of the update and of the delete names only the table they write
    for (char kind : {'U', 'D'})
        EXPECT_TRUE(first[kind].endsWith("where\r\n  T0.DEAL_ID = :0\r\n")) << first[kind].toStdString();

    // and the select runs the same however often it was written
    TSQL sql;
    prepare(sql);
    // Three writes before the one that runs must not change the query.
    for (int i = 0; i < 3; ++i)
        sql.GetSelectSQL();
    auto q = Db->CreateIBSQLS();
    q->SetSQL(sql.GetSelectSQL());
    sql.SetParams(q.get());
    // TCursorGuard is given the query before it runs.
    TCursorGuard guard(q.get());
    q->ExecQuery();
    // A row must come back, so the select built after repeated writes still runs and finds the
    // keyed deal.
    EXPECT_FALSE(q->Eof());
}

// Notes under a deal, through a reference that may be empty and a link marked
// to pass the deal's access on: a note is listed only where its deal is, a note
// under no deal by the note's own rights; changing one needs the right to edit
// its deal. The deal's detailed levels are joined for the deal, left, after the note's own.
TEST_F(AccessTest, RowsUnderAMarkedLinkFollowTheirMasterRow)
{
    Db->InTransaction([&] {
        // NOTE gains a nullable DEAL_ID column with a foreign key to DEAL.
        Db->CreateField("NOTE", "DEAL_ID", false, false, ftFK, 0);
        Db->CreateFK("NOTE", "DEAL", "DEAL_ID", "DEAL_ID", fkNoAction);
    });
    const int fld = Db->GetGenId("FLD_ID");
    // The catalogue row for the new field: FK type, caption "Сделка", FLD_ACC 0, so it is not an
    // owner field.
    ExecSQL(*Db, QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT,"
                                " FLD_VIRT, FLD_SYS, FLD_META, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_ACC)"
                                " values (%1, %2, 'DEAL_ID', %3, 0, 0, 'Сделка', 0, 0, 0, 0, 0, 0, 0, 0)")
                     .arg(fld).arg(Note->Id()).arg(Db->FldTypeToCode(ftFK).AsInteger()));
    // A DEP row ties NOTE to DEAL through that field; DEP_ACCMASTER 1 marks it to pass the deal's
    // access on.
    ExecSQL(*Db, QStringLiteral("insert into DEP (DEP_ID, OBJ_ID, FLD_ID, DEP_CAPT, DEP_SID, DEP_MAIN, DEP_DET, DEP_SYS,"
                                " FKRULE_ID, DEP_DELTR, DEP_ACCMASTER) values (%1, %2, %3, 'Заметки', 'DealNote', 1, 1, 0, %4, 0, 1)")
                     .arg(Db->GetGenId("DEP_ID")).arg(Deal->Id()).arg(fld)
                     .arg(Db->FKRuleToCode(fkNoAction).AsInteger()));
    // "first" sits under anna's deal, "second" under boris's, and "loose" under none.
    ExecSQL(*Db, "update NOTE set DEAL_ID = (select DEAL_ID from DEAL where DEAL_NAME = 'anna') where NOTE_NAME = 'first'");
    ExecSQL(*Db, "update NOTE set DEAL_ID = (select DEAL_ID from DEAL where DEAL_NAME = 'boris') where NOTE_NAME = 'second'");
    ExecSQL(*Db, QStringLiteral("insert into NOTE (NOTE_ID, NOTE_NAME) values (%1, 'loose')").arg(Db->GetGenId("NOTE_ID")));
    Db->Clear();
    // The catalogue is reloaded so Note sees the new link, and Deal and Note are fetched again
    // after it.
    Db->Load();
    Deal = Db->ObjList->GetObjByTable("DEAL");
    Note = Db->ObjList->GetObjByTable("NOTE");
    ASSERT_EQ(Note->AccMasterLinks().count(), 1);

    Login("anna");
    // Full on the unowned level of Note gives CED on every note that is listed, because the grid's
    // columns judge the note alone.
    SetUoa(Anna, Note, aFull, aNoAcc);
    const int noteId = SelectValue(*Db, "select NOTE_ID from NOTE where NOTE_NAME = 'first'").AsInteger();
    struct Case { TAcc noOwn; TAcc own; std::initializer_list<std::pair<int, TAcc>> users; QStringList notes; bool edit; };
    // Each case sets anna's record for Deal. With no access to owned deals only "loose" is listed;
    // read table lists all notes but does not allow editing "first"; aDetail with anna's entry at
    // edit lists "first" and allows editing it, while "second", whose deal belongs to boris, is
    // dropped; read card on anna's entry refuses the edit.
    const Case cases[] = {
        {aNoAcc, aNoAcc, {}, {"loose:CED"}, false},
        {aNoAcc, aReadTable, {}, {"first:CED", "loose:CED", "second:CED"}, false},
        {aNoAcc, aEdit, {}, {"first:CED", "loose:CED", "second:CED"}, true},
        {aNoAcc, aDetail, {{Anna, aEdit}}, {"first:CED", "loose:CED"}, true},
        {aNoAcc, aDetail, {{Anna, aReadCard}, {Boris, aFull}}, {"first:CED", "loose:CED", "second:CED"}, false},
    };
    for (const Case& c : cases) {
        // SetUoa keeps the detailed entries of an existing record, so entries from the previous
        // case are cleared first.
        ExecSQL(*Db, "delete from UUA");
        const int uoa = SetUoa(Anna, Deal, c.noOwn, c.own);
        for (const auto& [usr, acc] : c.users)
            AddUua(uoa, usr, acc);
        // the grid's own columns judge the note alone; the deal decides what is listed
        EXPECT_EQ(Open(Note), c.notes) << LastSQL.toStdString();
        Db->InTransaction([&] {
            EXPECT_EQ(CanAccRec(Note, Variant(noteId), aEdit), c.edit) << LastSQL.toStdString();
            // Delete needs the same as edit here, since the deal's level decides both.
            EXPECT_EQ(CanAccRec(Note, Variant(noteId), aFull), c.edit);
        });
    }
    // The deal's record joins as a left join with its own alias T3, after the note's UOA join.
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("  left join UOA T3 on T3.USR_ID = %1 and T3.OBJ_ID = %2\r\n")
                                     .arg(Anna).arg(Deal->Id())))
        << LastJoinSQL.toStdString();
    // A note with no deal passes the deal's test through the null check on DEAL_ID.
    EXPECT_TRUE(LastJoinSQL.contains(QStringLiteral("      T0.DEAL_ID is null\r\n    or\r\n"))) << LastJoinSQL.toStdString();
    // in sub-selects: the deal's access tables tested for the deal's row, in the note's where
    EXPECT_TRUE(LastSQL.contains(QStringLiteral("      T0.DEAL_ID is null\r\n    or\r\n      exists (\r\n")))
        << LastSQL.toStdString();
    // In the sub-select form the deal's record is tested inside the note's where, by object id,
    // and no UOA join appears.
    EXPECT_TRUE(LastSQL.contains(QStringLiteral("\r\n          T3.OBJ_ID = %1\r\n").arg(Deal->Id()))) << LastSQL.toStdString();
    EXPECT_FALSE(LastSQL.contains(QStringLiteral("join UOA"))) << LastSQL.toStdString();
}

} // namespace
