// The value template of an object rendered for one record: it needs the SQL
// builder, so it is defined here rather than with the catalogue.

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "query/sql.h"

namespace {

int CountPlaceholders(const QString& ATempl)
{
    int n = 0;
    for (qsizetype at = ATempl.indexOf(QLatin1String("%s")); at >= 0; at = ATempl.indexOf(QLatin1String("%s"), at + 1))
        ++n;
    return n;
}

} // namespace

QString TObj::GetValueById(int AId)
{
    if (TemplFldList.IsEmpty())
        RaisePosFmt(QStringLiteral("У объекта \"%s\" не указаны поля для шаблона значения."), {Capt()});
    const QString templ = Templ();
    if (templ.isEmpty())
        RaisePosFmt(QStringLiteral("У объекта \"%s\" не указан шаблон значения."), {Capt()});
    if (CountPlaceholders(templ) != TemplFldList.Count())
        RaisePosFmt(QStringLiteral("У объекта \"%s\" количество значений \"%%s\" в шаблоне не соответствует количеству полей шаблона."),
                    {Capt()});

    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(this);
    // the select column of every element: two elements that show the same value
    // read the same column
    QList<int> columns;
    for (TObjValue* v : TemplFldList) {
        const TJoin* join = sql.AddFldPath(v->Fld(), v->Path, true, false);
        for (int i = 0; i < sql.SQLFldList.Count(); ++i)
            if (sql.SQLFldList[i]->Fld == v->Fld() && sql.SQLFldList[i]->Join == join) {
                columns.append(i);
                break;
            }
    }
    TFilter filter;
    filter.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    filter.RootFilterTree->SetFld(PKFld);
    filter.RootFilterTree->SetValue(Variant(AId));
    sql.AddFilter(&filter);
    const QString text = sql.GetSelectSQL();

    IBSQLS->SetSQL(text);
    ShowDebMsgFmt(QStringLiteral("Запрос получения значений шаблона для объекта \"%s\"\r\r%s"), {Capt(), text});
    sql.SetParams(IBSQLS.get());
    TCursorGuard guard(IBSQLS.get());
    IBSQLS->ExecQuery();
    // One pass over the template: a value is never searched for placeholders, so
    // a value that holds "%s" shows as it is. A reference to a row that is gone
    // still shows: the template with empty values.
    QString result;
    qsizetype from = 0;
    int element = 0;
    for (qsizetype at = templ.indexOf(QLatin1String("%s")); at >= 0; at = templ.indexOf(QLatin1String("%s"), from)) {
        result += QStringView(templ).mid(from, at - from);
        if (!IBSQLS->Eof())
            result += IBSQLS->Fields(columns[element]).AsString();
        ++element;
        from = at + 2;
    }
    result += QStringView(templ).mid(from);
    return result;
}
