#include "support/testdb.h"

#include "catalog/obj.h"
#include "db/demo.h"

#include <QSet>

#include <functional>

namespace {

QString Pairs(const TSObj& ARecord)
{
    QStringList r;
    for (int i = 0; i < ARecord.FldCount(); ++i) {
        const TObjFld& f = ARecord.Fld(i);
        r.append(f.Field + u'=' + Variant::KindName(f.Value.Kind()) + u':' + f.Value.AsString());
    }
    return r.join(u' ');
}

// The catalogue as text: every object with its stored values, fields, links in
// both lists, formulas and template, and what each reference of it points at.
// A reference to anything the catalogue does not hold (a link or field freed by
// a reload) is reported and never followed.
QString CatalogueText(const TObjList& AList)
{
    QSet<const TObj*> objs;
    QSet<const TFld*> flds;
    QSet<const TObjLink*> links;
    for (const TObj* o : AList) {
        objs.insert(o);
        for (const TFld* f : o->FldList)
            flds.insert(f);
        for (const TObjLink* l : o->ChildList)
            links.insert(l);
    }
    auto obj = [&](const TObj* AObj) {
        if (!AObj)
            return QStringLiteral("-");
        if (!objs.contains(AObj)) {
            ADD_FAILURE() << "reference to an object outside the catalogue";
            return QStringLiteral("?");
        }
        return AObj->Table();
    };
    auto fld = [&](const TFld* AFld) {
        if (!AFld)
            return QStringLiteral("-");
        if (!flds.contains(AFld)) {
            ADD_FAILURE() << "reference to a field outside the catalogue";
            return QStringLiteral("?");
        }
        return AFld->Obj()->Table() + u'.' + AFld->Field();
    };
    auto link = [&](const TObjLink* ALink) {
        if (!ALink)
            return QStringLiteral("-");
        if (!links.contains(ALink)) {
            ADD_FAILURE() << "reference to a link outside the catalogue";
            return QStringLiteral("?");
        }
        return QString::number(ALink->Id());
    };
    auto path = [&](const TFldList& APath) {
        QStringList r;
        for (const TFld* f : APath)
            r.append(fld(f));
        return r.join(u'>');
    };
    std::function<QString(const TFormulaTree*)> formula = [&](const TFormulaTree* ANode) {
        QString s = Pairs(*ANode) + QStringLiteral(" value=") + fld(ANode->FldValue()) + QStringLiteral(" path=") +
                    path(ANode->Path) + u'(';
        for (const TFormulaTree* c : ANode->FormulaTreeList)
            s += formula(c) + u';';
        return s + u')';
    };

    QStringList out;
    for (const TObj* o : AList) {
        out.append(QStringLiteral("object ") + Pairs(*o) + QStringLiteral(" key=") + fld(o->PKFld));
        for (const TFld* f : o->FldList) {
            out.append(QStringLiteral("  field ") + Pairs(*f) + QStringLiteral(" obj=") + obj(f->Obj()) +
                       QStringLiteral(" fk=") + obj(f->FKObj()) + QStringLiteral(" agr=") + link(f->AgrObjLink()) +
                       u'/' + fld(f->AgrFld()));
            if (f->Formula->FormulaTreeRoot)
                out.append(QStringLiteral("    formula ") + formula(f->Formula->FormulaTreeRoot.get()));
        }
        for (const TObjLink* l : o->ChildList)
            out.append(QStringLiteral("  child ") + Pairs(*l) + QStringLiteral(" parent=") + obj(l->ParentObj()) +
                       QStringLiteral(" via=") + fld(l->ChildFld()));
        QStringList parents;
        for (const TObjLink* l : o->ParentList)
            parents.append(link(l));
        out.append(QStringLiteral("  parents ") + parents.join(u','));
        for (const TObjValue* v : o->TemplFldList)
            out.append(QStringLiteral("  templ ") + Pairs(*v) + QStringLiteral(" obj=") + obj(v->Obj()) +
                       QStringLiteral(" fld=") + fld(v->Fld()) + QStringLiteral(" path=") + path(v->Path));
    }
    return out.join(u'\n');
}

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
