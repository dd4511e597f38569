/*
 * Tests how an object's value template renders one record as text by filling "%s" placeholders
 * with its template fields. SetUp gives USR the template "%s, %s" with two elements: the user's
 * name, and the group's name reached through USRGRP_ID by an OBJVALPT path row. It also adds user
 * 50, who has no group. After each change to the template rows the catalogue is reloaded and USR
 * looked up again, since GetValueById works from the loaded TObj.
 */
#include "support/testdb.h"

#include "query/sql.h"

namespace {

class ValueTemplateTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Loaded once to find the field ids, and again after the inserts so USR carries the new
        // template.
        Db->Load();
        TObj* usr = Db->ObjList->GetObjByTable("USR");
        const int name = usr->GetFldByField("USR_NAME")->Id();
        const int group = usr->GetFldByField("USRGRP_ID")->Id();
        const int groupName = Db->ObjList->GetObjByTable("USRGRP")->GetFldByField("USRGRP_NAME")->Id();
        // a user as "name, group": the group's name is reached through the user's group reference
        ExecSQL(*Db, QStringLiteral("delete from OBJVALUE where OBJ_ID = %1").arg(usr->Id()));
        ExecSQL(*Db, QStringLiteral("update OBJ set OBJ_TEMPL = '%s, %s' where OBJ_ID = %1").arg(usr->Id()));
        ExecSQL(*Db, QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                    " values (9001, %1, %2, 0)").arg(usr->Id()).arg(name));
        ExecSQL(*Db, QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                    " values (9002, %1, %2, 1)").arg(usr->Id()).arg(groupName));
        ExecSQL(*Db, QStringLiteral("insert into OBJVALPT (OBJVALPT_ID, OBJVALUE_ID, FLD_ID) values (1, 9002, %1)").arg(group));
        ExecSQL(*Db, "insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID) values (50, 'nogroup', 'x', 'Без группы', null)");
        Db->Load();
        Usr = Db->ObjList->GetObjByTable("USR");
    }
    TObj* Usr = nullptr;
};

TEST_F(ValueTemplateTest, RecordsRenderThroughTheirReferences)
{
    EXPECT_EQ(Usr->GetValueById(1), "Администратор, Все пользователи");
    // The group is left joined, so a user with no group still renders, with an empty second value.
    EXPECT_EQ(Usr->GetValueById(50), "Без группы, ");
    EXPECT_EQ(Usr->GetValueById(777), ", ");   // a row that is gone still renders

    QString shown;
    // The handler keeps the debug message, which starts with the object's caption followed by the
    // select it runs.
    DebMsgOn = true;
    DebMsgHandler = [&](const QString& AMsg) { shown = AMsg; };
    Usr->GetValueById(1);
    DebMsgOn = false;
    DebMsgHandler = nullptr;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Запрос получения значений шаблона для объекта \"%1\"\r\rselect\r\n")
                                     .arg(Usr->Capt()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("left join USRGRP T1 on T1.USRGRP_ID = T0.USRGRP_ID")) << shown.toStdString();
}

// Each placeholder is filled once, in one pass: a value that holds "%s" shows as
// it is, and two elements that show the same value both show it.
TEST_F(ValueTemplateTest, ValuesAreNeverFilledInAgain)
{
    ExecSQL(*Db, "insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID) values (51, 'r', 'x', '100%s rabatt', 1)");
    ExecSQL(*Db, "insert into USR (USR_ID, USR_LOGIN, USR_PAS, USR_NAME, USRGRP_ID) values (52, '%s%s', 'x', '%s', null)");
    const int name = Usr->GetFldByField("USR_NAME")->Id();
    const int login = Usr->GetFldByField("USR_LOGIN")->Id();
    // templ is the template, fields the new elements (empty keeps the fixture's two), id the user,
    // and want the expected text.
    struct Case { const char* templ; std::initializer_list<int> fields; int id; const char* want; };
    const Case cases[] = {
        {"%s, %s", {}, 51, "100%s rabatt, Все пользователи"},   // the elements made by the fixture
        {"%s (%s)", {name, name}, 1, "Администратор (Администратор)"},
        {"[%s] %s", {name, login}, 52, "[%s] %s%s"},
        {"%s%s:%s", {login, name, login}, 52, "%s%s%s:%s%s"},
    };
    for (const Case& c : cases) {
        if (c.fields.size() > 0) {
            ExecSQL(*Db, QStringLiteral("delete from OBJVALUE where OBJ_ID = %1").arg(Usr->Id()));
            int id = 9100;
            for (int f : c.fields)
                ExecSQL(*Db, QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)"
                                            " values (%1, %2, %3, 0)").arg(++id).arg(Usr->Id()).arg(f));
        }
        ExecSQL(*Db, QStringLiteral("update OBJ set OBJ_TEMPL = '%1' where OBJ_ID = %2").arg(c.templ).arg(Usr->Id()));
        Db->Load();
        Usr = Db->ObjList->GetObjByTable("USR");
        EXPECT_EQ(Usr->GetValueById(c.id), QString::fromUtf8(c.want)) << c.templ;
    }
}

TEST_F(ValueTemplateTest, TemplateChecksComeBeforeAnyRead)
{
    const QString capt = Usr->Capt();
    // Three placeholders against two fields raise the count message before any row is read.
    Usr->SetTempl("%s, %s, %s");
    EXPECT_EQ(RaisedText([&] { Usr->GetValueById(1); }),
              QStringLiteral("У объекта \"%1\" количество значений \"%s\" в шаблоне не соответствует количеству полей шаблона.")
                  .arg(capt));
    Usr->SetTempl(QString());
    EXPECT_EQ(RaisedText([&] { Usr->GetValueById(1); }), QStringLiteral("У объекта \"%1\" не указан шаблон значения.").arg(capt));
    // Here the template is still empty yet the field message wins, so the fields are checked
    // before the template.
    Usr->TemplFldList.Clear();
    EXPECT_EQ(RaisedText([&] { Usr->GetValueById(1); }),
              QStringLiteral("У объекта \"%1\" не указаны поля для шаблона значения.").arg(capt));
}

} // namespace
