#pragma once

#include "catalog/obj.h"
#include "query/sql.h"
#include "support/testdb.h"

#include <initializer_list>
#include <utility>

// A database with a business object under row access and one without, users in
// two groups and rows owned by each of them:
//
//   groups  the root group (1) holds velkor, vera and gleb; its child "Продажи" holds anna and boris
//   DEAL    access field USR_ID; rows "anna", "boris", "vera" owned by those users, "free" without owner
//   NOTE    no access field; rows "first" and "second"
//
// Nobody has an access record at first. Every user's password is its login followed by "-pw".
class AccessTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Db->InTransaction([&] {
            Db->CreateTable("DEAL", "DEAL_ID");
            Db->CreateField("DEAL", "DEAL_NAME", false, false, ftString, 50);
            Db->CreateField("DEAL", "USR_ID", false, false, ftFK, 0);
            Db->CreateFK("DEAL", "USR", "USR_ID", "USR_ID", fkNoAction);
            Db->CreateTable("NOTE", "NOTE_ID");
            Db->CreateField("NOTE", "NOTE_NAME", false, false, ftString, 50);
        });
        Db->InTransaction([&] {
            const int deal = AddObj("DEAL", "Сделка", "Сделки");
            AddFld(deal, "DEAL_ID", ftPK, 0, "Код", false);
            AddFld(deal, "DEAL_NAME", ftString, 50, "Название", false);
            const int owner = AddFld(deal, "USR_ID", ftFK, 0, "Владелец", true);
            Exec(QStringLiteral("insert into DEP (DEP_ID, OBJ_ID, FLD_ID, DEP_CAPT, DEP_SID, DEP_MAIN, DEP_DET,"
                                " DEP_SYS, FKRULE_ID, DEP_DELTR) values (%1, %2, %3, 'Сделки', 'Deal', 0, 0, 0, %4, 0)")
                     .arg(Db->GetGenId("DEP_ID"))
                     .arg(SelectValue(*Db, "select OBJ_ID from OBJ where OBJ_TABLE = 'USR'").AsInteger())
                     .arg(owner)
                     .arg(Db->FKRuleToCode(fkNoAction).AsInteger()));
            const int note = AddObj("NOTE", "Заметка", "Заметки");
            AddFld(note, "NOTE_ID", ftPK, 0, "Код", false);
            AddFld(note, "NOTE_NAME", ftString, 50, "Текст", false);

            SalesGrp = Db->GetGenId("USRGRP_ID");
            Exec("update USRGRP set USRGRP_LFT = 1, USRGRP_RGT = 4 where USRGRP_ID = 1");
            Exec(QStringLiteral("insert into USRGRP (USRGRP_ID, USRGRP_NAME, USRGRP_LFT, USRGRP_RGT)"
                                " values (%1, 'Продажи', 2, 3)").arg(SalesGrp));
            Anna = AddUsr("anna", "Анна", SalesGrp);
            Boris = AddUsr("boris", "Борис", SalesGrp);
            Vera = AddUsr("vera", "Вера", RootGrp);
            Gleb = AddUsr("gleb", "Глеб", RootGrp);
        });
        Db->InTransaction([&] {
            for (const auto& [name, owner] : std::initializer_list<std::pair<const char*, int>>{
                     {"anna", Anna}, {"boris", Boris}, {"vera", Vera}, {"free", 0}})
                Exec(QStringLiteral("insert into DEAL (DEAL_ID, DEAL_NAME, USR_ID) values (%1, '%2', %3)")
                         .arg(Db->GetGenId("DEAL_ID"))
                         .arg(QLatin1String(name), owner ? QString::number(owner) : QStringLiteral("null")));
            for (const char* name : {"first", "second"})
                Exec(QStringLiteral("insert into NOTE (NOTE_ID, NOTE_NAME) values (%1, '%2')")
                         .arg(Db->GetGenId("NOTE_ID"))
                         .arg(QLatin1String(name)));
        });
        Db->Load();
        Deal = Db->ObjList->GetObjByTable("DEAL");
        Note = Db->ObjList->GetObjByTable("NOTE");
    }

    void Login(const QString& ALogin)
    {
        ASSERT_TRUE(Db->Login(Variant(ALogin), Variant(ALogin + QStringLiteral("-pw")))) << ALogin.toStdString();
    }

    // Writes the user's access record for the object (a new one, or the levels of
    // the existing one, keeping its detailed entries); returns its UOA_ID.
    int SetUoa(int AUsr, const TObj* AObj, TAcc ANoOwn, TAcc AOwn, bool AAddNew = false, bool ATree = false)
    {
        const QString where = QStringLiteral(" where USR_ID = %1 and OBJ_ID = %2").arg(AUsr).arg(AObj->Id());
        const Variant old = SelectValue(*Db, QStringLiteral("select UOA_ID from UOA") + where);
        const QString values = QStringLiteral("NOOWNACC_ID = %1, OWNACC_ID = %2, UOA_ADD = %3, UOA_TREE = %4")
                                   .arg(AccSQL(ANoOwn), AccSQL(AOwn))
                                   .arg(AAddNew ? 1 : 0)
                                   .arg(ATree ? 1 : 0);
        if (!old.IsNull()) {
            ExecSQL(*Db, QStringLiteral("update UOA set ") + values + where);
            return old.AsInteger();
        }
        const int id = Db->GetGenId("UOA_ID");
        ExecSQL(*Db, QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE)"
                                    " values (%1, %2, %3, %4, %5, %6, %7)")
                         .arg(id)
                         .arg(AUsr)
                         .arg(AObj->Id())
                         .arg(AccSQL(ANoOwn), AccSQL(AOwn))
                         .arg(AAddNew ? 1 : 0)
                         .arg(ATree ? 1 : 0));
        return id;
    }

    // Detailed levels of an access record: for the rows of one owner, and of one owners' group.
    void AddUua(int AUoa, int AOwner, TAcc AAcc)
    {
        ExecSQL(*Db, QStringLiteral("insert into UUA (UUA_ID, UOA_ID, USR_ID, ACC_ID) values (%1, %2, %3, %4)")
                         .arg(Db->GetGenId("UUA_ID")).arg(AUoa).arg(AOwner).arg(AccSQL(AAcc)));
    }
    void AddUga(int AUoa, int AGrp, TAcc AAcc)
    {
        ExecSQL(*Db, QStringLiteral("insert into UGA (UGA_ID, UOA_ID, USRGRP_ID, ACC_ID) values (%1, %2, %3, %4)")
                         .arg(Db->GetGenId("UGA_ID")).arg(AUoa).arg(AGrp).arg(AccSQL(AAcc)));
    }

    // What a grid of the object lists, by the select the builder makes for it: each
    // row's name (the column <TABLE>_NAME), then the actions that the checks on the
    // row's access columns allow: C open its card, E change or drag it, D delete it.
    // Sorted by name. Both forms of the access are run and must list the same: the
    // sub-selects the builder writes (their text kept in LastSQL) and the joins of
    // the access tables (LastJoinSQL).
    QStringList Grid(TObj* AObj)
    {
        const QStringList rows = GridOf(AObj, false);
        LastJoinSQL = LastSQL;
        EXPECT_EQ(rows, GridOf(AObj, true)) << "access as joins:\n" << LastSQL.toStdString();
        std::swap(LastSQL, LastJoinSQL);
        return rows;
    }

    QStringList GridOf(TObj* AObj, bool AAccJoins)
    {
        TSQL sql;
        sql.AccJoins = AAccJoins;
        sql.SetObj(AObj);
        sql.AddFld(AObj->GetFldByField(AObj->Table() + QStringLiteral("_NAME")));
        const int name = sql.SQLFldList.Count() - 1;
        LastSQL = sql.GetSelectSQL();
        auto q = Db->CreateIBSQLS();
        q->SetSQL(LastSQL);
        sql.SetParams(q.get());
        TCursorGuard guard(q.get());
        auto column = [&](int AIndex) { return AIndex < 0 ? Variant::Null() : q->Fields(AIndex).AsVariant(); };
        QStringList rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            const Variant own = column(sql.OwnSQLFldIndex);
            const Variant grp = column(sql.GrpAccSQLFldIndex);
            const Variant usr = column(sql.UsrAccSQLFldIndex);
            QString actions;
            for (const auto& [acc, letter] : std::initializer_list<std::pair<TAcc, char>>{
                     {aReadCard, 'C'}, {aEdit, 'E'}, {aFull, 'D'}})
                if (AObj->CanAcc(own, grp, usr, acc))
                    actions += QLatin1Char(letter);
            rows.append(q->Fields(name).AsString() + QLatin1Char(':') + actions);
        }
        rows.sort();
        return rows;
    }

    // The same as a grid window opening: it reads the user's rights first.
    QStringList Open(TObj* AObj)
    {
        AObj->ReadAcc();
        return Grid(AObj);
    }

    QString LastSQL;
    QString LastJoinSQL;
    int Anna = 0, Boris = 0, Vera = 0, Gleb = 0;
    const int RootGrp = 1;
    int SalesGrp = 0;
    TObj* Deal = nullptr;
    TObj* Note = nullptr;

private:
    // An access record stores "no access" as null.
    QString AccSQL(TAcc AAcc) const
    {
        return AAcc == aNoAcc ? QStringLiteral("null") : QString::number(Db->AccToCode(AAcc).AsInteger());
    }

    void Exec(const QString& AText)
    {
        auto q = Db->CreateIBSQLC();
        q->SetSQL(AText);
        q->ExecQuery();
    }

    int AddObj(const QString& ATable, const QString& ACapt, const QString& ACapt2)
    {
        const int id = Db->GetGenId("OBJ_ID");
        Exec(QStringLiteral("insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS,"
                            " OBJ_HASTREE, OBJ_TREE) values (%1, '%2', '%3', '%4', 0, 0, 0, 0, 0)")
                 .arg(id)
                 .arg(ATable, ACapt, ACapt2));
        return id;
    }

    int AddFld(int AObj, const QString& AField, TFldType AType, int ASize, const QString& ACapt, bool AAcc)
    {
        const int id = Db->GetGenId("FLD_ID");
        const int key = AType == ftPK ? 1 : 0;
        Exec(QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT,"
                            " FLD_VIRT, FLD_SYS, FLD_META, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_ACC)"
                            " values (%1, %2, '%3', %4, %5, %6, '%7', 0, 0, 0, 0, 0, %6, %6, %8)")
                 .arg(id)
                 .arg(AObj)
                 .arg(AField)
                 .arg(Db->FldTypeToCode(AType).AsInteger())
                 .arg(ASize)
                 .arg(key)
                 .arg(ACapt)
                 .arg(AAcc ? 1 : 0));
        return id;
    }

    int AddUsr(const QString& ALogin, const QString& AName, int AGrp)
    {
        const int id = Db->GetGenId("USR_ID");
        Exec(QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID)"
                            " values (%1, '%2', '%3', '%4', %5)")
                 .arg(id)
                 .arg(ALogin, TDB::MD5Hex(ALogin + QStringLiteral("-pw")), AName)
                 .arg(AGrp));
        return id;
    }
};
