/*
 * Keeps currency rates asked for on given dates and answers them from memory or from the CURR and
 * CURRATE tables. The first GetRate for a real currency calls FindBaseValute, which finds the base
 * currency and then leaves IBSQLS holding the rate select that every later lookup reuses. So a
 * lookup that misses the cache only sets parameters and runs that select. Each rate read is then
 * kept under the currency and the date asked for.
 */
#include "record/currrate.h"

#include "core/db.h"
#include "core/exceptionpos.h"

#include <QLocale>

TCurrRateTable::TCurrRateTable() : IBSQLS(DB->CreateIBSQLS()) {}

TCurrRateTable::~TCurrRateTable() = default;

void TCurrRateTable::FindBaseValute()
{
    IBSQLS->SetSQL(QStringList{QStringLiteral("select CURR_ID"), QStringLiteral("from CURR"),
                               QStringLiteral("where CURR_BASE = 1")});
    {
        TCursorGuard guard(IBSQLS.get());
        IBSQLS->ExecQuery();
        if (IBSQLS->Eof())
            RaisePos(QStringLiteral("Невозможно получить курс, т.к. не указана базовая валюта."));
        BaseValuteCode = IBSQLS->FieldByName(QStringLiteral("CURR_ID")).AsVariant();
    }
    // Every later GetRate assumes IBSQLS holds this select once BaseValuteCode is set. With the
    // date descending, the first row fetched is the latest rate on or before the asked date.
    IBSQLS->SetSQL(QStringList{QStringLiteral("select C.CURRATE_VALUE"), QStringLiteral("from CURRATE C"),
                               QStringLiteral("where C.CURR_ID = :CURR_ID"),
                               QStringLiteral("and C.CURRATE_DATE <= :CURRATE_DATE"),
                               QStringLiteral("order by CURRATE_DATE desc")});
}

const TCurrRate* TCurrRateTable::Find(int ACurr, const QDate& ADate) const
{
    // Linear search. Dates match exactly, so asking for another day reads the table again even
    // when the same rate would come back.
    for (const TCurrRate* r : *this)
        if (r->Curr == ACurr && r->Date == ADate)
            return r;
    return nullptr;
}

Variant TCurrRateTable::GetRate(const Variant& ACurr, const Variant& ADate)
{
    // Without a currency or a date there is no rate. Null comes back and the tables are not
    // touched.
    if (ACurr.IsNullOrEmpty() || ADate.IsNullOrEmpty())
        return Variant::Null();
    if (BaseValuteCode.IsNull())
        FindBaseValute();
    // Compared after FindBaseValute, so the base currency is known here and never reaches the rate
    // select.
    if (ACurr == BaseValuteCode)
        return Variant(1);

    const int curr = ACurr.AsInteger();
    const QDate date = ADate.AsDate();
    if (const TCurrRate* r = Find(curr, date))
        return Variant::FromScaled(r->Value.AsScaled());

    const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
    IBSQLS->ParamByName(QStringLiteral("CURR_ID")).SetAsInteger(curr);
    IBSQLS->ParamByName(QStringLiteral("CURRATE_DATE")).SetAsDate(date);
    TCursorGuard guard(IBSQLS.get());
    IBSQLS->ExecQuery();
    // No rate on or before that date: raises instead of returning null.
    if (IBSQLS->Eof())
        RaisePosFmt(QStringLiteral("Курс не найден для валюты с кодом \"%d\" на дату \"%s\"."), {curr, dateText});
    const Variant value = Variant::FromScaled(IBSQLS->FieldByName(QStringLiteral("CURRATE_VALUE")).AsVariant().AsScaled());
    // Kept under the asked date, not the rate's own date, so the same question is answered from
    // memory next time.
    Add(std::make_unique<TCurrRate>(curr, date, value));
    ShowDebMsgFmt(QStringLiteral("Запрошен курс для валюты с кодом \"%d\" на дату \"%s\". Он равен \"%g\""),
                  {curr, dateText, value});
    return value;
}
