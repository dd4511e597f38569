#include "query/accessfixture.h"

#include "record/atr.h"
#include "record/recacc.h"

#include <QMap>

namespace {

class RecAccTest : public AccessTest {
protected:
    // DEAL_ID of each deal by its name
    QMap<QString, int> DealIds()
    {
        QMap<QString, int> r;
        auto q = Db->CreateIBSQLS();
        q->SetSQL("select DEAL_NAME, DEAL_ID from DEAL");
        TCursorGuard guard(q.get());
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.insert(q->Fields(0).AsString(), q->Fields(1).AsInteger());
        return r;
    }
    Variant Name(int AId)
    {
        return SelectValue(*Db, QStringLiteral("select DEAL_NAME from DEAL where DEAL_ID = %1").arg(AId));
    }
    // Renames a deal through an attribute set as a card does: loaded when the user
    // may see it, else aimed at the row by its key alone.
    QString Rename(TObj* AObj, int AId, const QString& AName)
    {
        TAtr atr;
        atr.SetObj(AObj);
        atr.GetByField(AObj->Table() + "_NAME")->ForCard = true;
        if (!RaisedText([&] { atr.SetRecId(AId); }).isEmpty())
            atr.PKFilter->RootFilterTree->SetValue(Variant(AId));
        atr.GetByField(AObj->Table() + "_NAME")->SetValue(Variant(AName));
        return RaisedText([&] { Db->InTransaction([&] { atr.Post(); }); });
    }
    QString Delete(TObj* AObj, int AId)
    {
        return RaisedText([&] { Db->InTransaction([&] { DeleteRec(AObj, Variant(AId)); }); });
    }
};

// What the checks made where rows are written allow is exactly what a grid shows
// for each row, for every kind of right; a row the grid does not list allows nothing.
TEST_F(RecAccTest, WriteChecksAgreeWithTheGrid)
{
    Login("anna");
    struct Case { TAcc noOwn; TAcc own; std::initializer_list<std::pair<int, TAcc>> groups; };
    const Case cases[] = {
        {aNoAcc, aNoAcc, {}},
        {aReadTable, aEdit, {}},
        {aFull, aReadCard, {}},
        {aReadCard, aFull, {}},
        {aNoAcc, aDetail, {{SalesGrp, aEdit}}},
        {aEdit, aDetail, {{SalesGrp, aFull}, {RootGrp, aReadCard}}},
    };
    const QMap<QString, int> ids = DealIds();
    for (const Case& c : cases) {
        const QString name = Db->AccToName(c.noOwn) + QStringLiteral(" / ") + Db->AccToName(c.own);
        ExecSQL(*Db, "delete from UGA");
        const int uoa = SetUoa(Anna, Deal, c.noOwn, c.own);
        for (const auto& [grp, acc] : c.groups)
            AddUga(uoa, grp, acc);
        QStringList grid = Open(Deal);
        QStringList written;
        Db->InTransaction([&] {
            for (auto it = ids.begin(); it != ids.end(); ++it) {
                QString actions;
                for (const auto& [acc, letter] : std::initializer_list<std::pair<TAcc, char>>{
                         {aReadCard, 'C'}, {aEdit, 'E'}, {aFull, 'D'}})
                    if (CanAccRec(Deal, Variant(it.value()), acc))
                        actions += QLatin1Char(letter);
                if (!actions.isEmpty() || grid.contains(it.key() + u':'))
                    written.append(it.key() + u':' + actions);
            }
        });
        EXPECT_EQ(written, grid) << name.toStdString();
    }
}

// An update needs the right to change that row, a delete the right to delete it;
// a refusal writes nothing, and a post that changes nothing needs no right.
TEST_F(RecAccTest, UpdatesAndDeletesFollowTheRightsOfEachRow)
{
    Login("anna");
    // her own rows in full, her group's to change, unowned ones to read; vera's she does not see
    const int uoa = SetUoa(Anna, Deal, aReadCard, aDetail);
    AddUua(uoa, Anna, aFull);
    AddUga(uoa, SalesGrp, aEdit);
    Deal->ReadAcc();
    const QString noEdit = "У вас нет доступа изменять эту запись.";
    const QString noDelete = "У вас нет доступа удалить эту запись.";
    struct Case { const char* row; bool edit; bool del; };
    const Case cases[] = {{"anna", true, true}, {"boris", true, false}, {"free", false, false}, {"vera", false, false}};
    const QMap<QString, int> ids = DealIds();
    for (const Case& c : cases) {
        const int id = ids.value(c.row);
        EXPECT_EQ(Rename(Deal, id, "новое имя"), c.edit ? QString() : noEdit) << c.row;
        EXPECT_EQ(Name(id), Variant(c.edit ? "новое имя" : c.row)) << c.row;
        EXPECT_EQ(Delete(Deal, id), c.del ? QString() : noDelete) << c.row;
        EXPECT_EQ(SelectValue(*Db, QStringLiteral("select count(*) from DEAL where DEAL_ID = %1").arg(id)),
                  Variant(c.del ? 0 : 1)) << c.row;
    }

    // a card of a row she may only read posts nothing when nothing was changed
    TAtr card;
    card.SetObj(Deal);
    card.SetRecId(ids.value("free"));
    EXPECT_EQ(RaisedText([&] { Db->InTransaction([&] { card.Post(); }); }), QString());
}

// Rights are judged as the caller's unit of work sees the row: a row the unit has
// just added is hers to change and delete before anything is committed.
TEST_F(RecAccTest, ARowAddedInTheSameUnitOfWorkIsJudgedAsItStands)
{
    Login("anna");
    const int uoa = SetUoa(Anna, Deal, aNoAcc, aDetail, true);
    AddUua(uoa, Anna, aFull);
    TAtr atr;
    atr.SetObj(Deal);
    atr.SetDefaultValues();
    atr.GetByField("DEAL_NAME")->SetValue(Variant("черновик"));
    atr.GetByField("USR_ID")->SetValue(Variant(Anna));
    Db->InTransaction([&] {
        atr.Post();
        atr.New = false;
        atr.GetByField("DEAL_NAME")->SetValue(Variant("сделка"));
        atr.Post();
        EXPECT_TRUE(CanAccRec(Deal, Variant(atr.RecId()), aFull));
    });
    EXPECT_EQ(Name(atr.RecId()), Variant("сделка"));
    Db->InTransaction([&] { DeleteRec(Deal, Variant(atr.RecId())); });
    EXPECT_TRUE(Name(atr.RecId()).IsNull());
}

// Meta objects stay outside the rules: an administrator without any right to
// them writes and deletes their rows; they are refused to everyone else.
TEST_F(RecAccTest, MetaObjectsAreWrittenWithoutRights)
{
    ExecSQL(*Db, QStringLiteral("update OBJ set OBJ_META = 1 where OBJ_ID = %1").arg(Note->Id()));
    Db->Load();
    Note = Db->ObjList->GetObjByTable("NOTE");
    Login("gleb");
    const int first = SelectValue(*Db, "select NOTE_ID from NOTE where NOTE_NAME = 'first'").AsInteger();
    const QString refusal = QStringLiteral("У вас нет доступа изменять настройки системы: это может только администратор.");
    EXPECT_EQ(Rename(Note, first, "первая"), refusal);
    EXPECT_EQ(Delete(Note, first), refusal);
    EXPECT_EQ(SelectValue(*Db, "select count(*) from NOTE"), Variant(2));
    ExecSQL(*Db, "update USR set USR_ADMIN = 1 where USR_LOGIN = 'gleb'");
    EXPECT_EQ(Rename(Note, first, "первая"), QString());
    EXPECT_EQ(SelectValue(*Db, QStringLiteral("select NOTE_NAME from NOTE where NOTE_ID = %1").arg(first)),
              Variant("первая"));
    EXPECT_EQ(Delete(Note, first), QString());
    EXPECT_EQ(SelectValue(*Db, "select count(*) from NOTE"), Variant(1));
}

} // namespace
