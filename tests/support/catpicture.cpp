/*
 * Turns the catalogue in memory and the database into text that tests compare before and after a
 * change. CatalogueText collects the addresses of every object, field and child link in the list
 * first. It then walks the list again, writing one line per object, field, formula, child link,
 * parent list and template value, with each reference resolved through a lambda that checks it
 * against those sets. SchemaText runs fixed queries on the system tables, then dumps each user
 * table's rows, one line per row.
 */
#include "support/catpicture.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/ibsql.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

// Every stored value as field=Kind:text, joined by spaces; the kind name keeps apart two values
// whose text is equal, such as the integer 1 and the string "1".
static QString Pairs(const TSObj& ARecord)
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
    // Only addresses are kept, and all of them before any line is written, so a reference to an
    // object further down the list is already known. Links come only from child lists, so a
    // parent-list entry that no child list holds reads as outside.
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
    // A null reference prints "-"; a pointer outside the set adds a non-fatal failure and prints
    // "?" without being dereferenced.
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
        // A link is shown by its id.
        return QString::number(ALink->Id());
    };
    // A chain of fields joined by '>', e.g. a path through A.X then B.Y reads "A.X>B.Y"; an empty
    // path gives an empty string.
    auto path = [&](const TFldList& APath) {
        QStringList r;
        for (const TFld* f : APath)
            r.append(fld(f));
        return r.join(u'>');
    };
    // Declared as std::function because the lambda calls itself for each child; a node with two
    // leaf children reads "…(leaf();leaf();)".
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
            // A formula line is written only when the field's formula has a tree root, so the
            // recursion never starts from null.
            if (f->Formula->FormulaTreeRoot)
                out.append(QStringLiteral("    formula ") + formula(f->Formula->FormulaTreeRoot.get()));
        }
        for (const TObjLink* l : o->ChildList)
            out.append(QStringLiteral("  child ") + Pairs(*l) + QStringLiteral(" parent=") + obj(l->ParentObj()) +
                       QStringLiteral(" via=") + fld(l->ChildFld()));
        // The parent list goes on one line of link ids in list order; an object with no parents
        // ends the line after "parents ".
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

// Each result row becomes one line of its columns joined by '|', in the order the queries run, so
// equal texts need equal rows in equal order.
QString SchemaText(TDB& ADB)
{
    // what the schema holds of user tables, columns, triggers, sequences and
    // constraints, and every catalogue row, each as one line
    static const char* const queries[] = {
        "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"
        " order by 1",
        "select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) || ' ' || trim(RDB$FIELD_SOURCE) ||"
        " ' nn=' || coalesce(RDB$NULL_FLAG, 0) from RDB$RELATION_FIELDS"
        " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
        "select trim(RDB$TRIGGER_NAME) || ' on ' || trim(coalesce(RDB$RELATION_NAME, '')) || ' ' ||"
        " RDB$TRIGGER_TYPE || ' ' || coalesce(RDB$TRIGGER_INACTIVE, 0) from RDB$TRIGGERS"
        " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
        "select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
        "select trim(RDB$CONSTRAINT_NAME) || ' ' || trim(RDB$CONSTRAINT_TYPE) || ' ' || trim(RDB$RELATION_NAME)"
        " from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME not starting with 'RDB$'"
        " and RDB$RELATION_NAME not starting with 'MON$' and RDB$RELATION_NAME not starting with 'SEC$'"
        " order by 1",
        "select trim(RDB$INDEX_NAME) || ' ' || trim(RDB$RELATION_NAME) from RDB$INDICES"
        " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1",
    };
    QStringList out;
    // One statement object serves every query; each SetSQL replaces the text before the next run.
    auto q = ADB.CreateIBSQLS();
    auto lines = [&](const QString& AText) {
        q->SetSQL(AText);
        q->ExecQuery();
        while (!q->Eof()) {
            QStringList cols;
            for (int i = 0; i < q->FieldCount(); ++i)
                cols.append(q->Fields(i).AsVariant().AsString());
            out.append(cols.join(u'|'));
            q->Next();
        }
    };
    // The query texts are plain ASCII, so Latin-1 reads them unchanged.
    for (const char* text : queries)
        lines(QString::fromLatin1(text));
    // every row of every catalogue table, in key order; the program's own service
    // tables (the catalogue version, who works) change with every committed unit
    QStringList tables;
    // The table names are read to the end before any table is dumped, because the lines lambda
    // reuses q and would replace this open query.
    q->SetSQL("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"
              " and RDB$RELATION_NAME not starting with 'QUORVIX$' order by 1");
    q->ExecQuery();
    while (!q->Eof()) {
        tables.append(q->Fields(0).AsString());
        q->Next();
    }
    for (const QString& t : tables) {
        out.append(QStringLiteral("rows of ") + t);
        // Ordering by the first column makes the row order the same between two calls on an
        // unchanged table.
        lines(QStringLiteral("select * from %1 order by 1").arg(t));
    }
    return out.join(u'\n');
}
