/*
 * Builds the printable invoice of one stored deal from the database, provided the catalogue has
 * the tables and fields the invoice reads. InvoiceFields lists those needs, HasFields checks one
 * of them against DB->ObjList, and InvoiceAvailable requires every entry but the last, FIRM, which
 * only adds the seller's details when it is present. InvoicePrintDoc runs three queries in turn:
 * the deal with its client and currency, the first firm row, then the deal's products. From them
 * it adds paragraphs, a bank-details table, the product table and the totals to a TPrintDoc. Money
 * is summed in whole hundredths through Hundredths and turned back into text through Money.
 */
#include "ui/print/printing.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/format.h"
#include "core/numberwords.h"

#include <QDate>
#include <QLocale>

namespace {

// What the invoice reads, by table and fields: a catalogue without one of them
// (a firm that reshaped its deals) is offered no invoice.
struct TNeed {
    const char* Table;
    QStringList Fields;
};
const QList<TNeed>& InvoiceFields()
{
    // Built once, on the first call. The order of FIRM's fields matters: InvoicePrintDoc selects
    // them in this order and reads them back by index (0 name, 1 INN, 2 KPP, 3 address, 4 phone, 5
    // bank, 6 BIK, 7 account, 8 correspondent account, 9 head, 10 accountant). FIRM must also stay
    // last, because InvoiceAvailable skips the last entry.
    static const QList<TNeed> need = {
        {"DEAL", {"DEAL_NUM", "DEAL_DATE", "CLIENT_ID", "CURR_ID"}},
        {"CLIENT", {"CLIENT_NAME", "CLIENT_CITY", "CLIENT_INN"}},
        {"CURR", {"CURR_CAPT", "CURR_BASE"}},
        {"PROD", {"PROD_NAME", "PROD_UNIT"}},
        {"DEALPROD", {"DEAL_ID", "PROD_ID", "DEALPROD_CNT", "DEALPROD_PRICE", "DEALPROD_SUM", "DEALPROD_PAY",
                      "DEALPROD_PAID"}},
        {"FIRM", {"FIRM_NAME", "FIRM_INN", "FIRM_KPP", "FIRM_ADDR", "FIRM_PHONE", "FIRM_BANK", "FIRM_BIK", "FIRM_ACC",
                  "FIRM_CORACC", "FIRM_HEAD", "FIRM_ACCOUNTANT"}},
    };
    return need;
}

bool HasFields(const TNeed& ANeed)
{
    // A missing object list and an unknown table both count as not having the fields.
    TObj* obj = DB->ObjList ? DB->ObjList->GetObjByTable(QString::fromLatin1(ANeed.Table)) : nullptr;
    if (!obj)
        return false;
    for (const QString& f : ANeed.Fields)
        try {
            // Only whether the lookup throws matters; its result is discarded, and an exception of
            // any kind means the field is absent.
            obj->GetFldByField(f);
        } catch (...) {
            return false;
        }
    return true;
}

// Money in hundredths, rounded half away from zero from the ten-thousandths kept.
qint64 Hundredths(const Variant& AValue)
{
    if (AValue.IsNullOrEmpty())
        return 0;
    const qint64 s = AValue.AsScaled();
    // Worked values: s = 12345 gives (12345 + 50) / 100 = 123 hundredths and s = 12350 gives 124.
    // For s = -12350 the magnitude is rounded first, giving -124, so halves round away from zero
    // on both sides.
    return s >= 0 ? (s + 50) / 100 : -((-s + 50) / 100);
}

QString Money(qint64 AHundredths)
{
    // Multiplies back by 100 to the scale FromScaled expects, so 123 hundredths becomes 12300 and
    // prints in the ftNum182 format.
    return NumberText(Variant::FromScaled(AHundredths * 100), ftNum182);
}

QString Joined(const QStringList& AParts)
{
    QStringList parts;
    // Blank parts are dropped and the rest are trimmed, so an absent INN or city leaves no stray
    // ", " in the line.
    for (const QString& p : AParts)
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(QStringLiteral(", "));
}

} // namespace

bool InvoiceAvailable()
{
    // the last one, the firm, is optional
    const QList<TNeed>& need = InvoiceFields();
    for (qsizetype i = 0; i + 1 < need.size(); ++i)
        if (!HasFields(need[i]))
            return false;
    return true;
}

std::unique_ptr<TPrintDoc> InvoicePrintDoc(int ADealId)
{
    if (!InvoiceAvailable())
        RaisePos(QStringLiteral("Счёт печатается только для сделок с продуктами, клиентом и валютой."));
    auto q = DB->CreateIBSQLS();
    // These are inner joins: a deal without a client or a currency returns no row and is reported
    // as not found, just like a deleted deal.
    q->SetSQL(QStringLiteral("select D.DEAL_NUM, D.DEAL_DATE, C.CLIENT_NAME, C.CLIENT_CITY, C.CLIENT_INN,\r\n"
                             "  U.CURR_CAPT, U.CURR_BASE\r\n"
                             "from DEAL D\r\n"
                             "  join CLIENT C on C.CLIENT_ID = D.CLIENT_ID\r\n"
                             "  join CURR U on U.CURR_ID = D.CURR_ID\r\n"
                             "where D.DEAL_ID = :DEAL_ID\r\n"));
    q->ParamByName(QStringLiteral("DEAL_ID")).SetAsInteger(ADealId);
    QString num, clientName, clientCity, clientInn, currCapt;
    QDate date;
    bool base = true;
    {
        TCursorGuard guard(q.get());
        q->ExecQuery();
        if (q->Eof())
            RaisePos(QStringLiteral("Сделка не найдена: её удалили. Счёт не напечатан."));
        num = q->Fields(0).AsString();
        date = q->Fields(1).AsVariant().AsDate();
        clientName = q->Fields(2).AsString();
        clientCity = q->Fields(3).AsString();
        clientInn = q->Fields(4).AsString();
        currCapt = q->Fields(5).AsString();
        // base is true only when CURR_BASE compares equal to 1. It chooses the "руб." label and
        // whether the rouble-only lines are printed.
        base = q->Fields(6).AsVariant() == Variant(1);
    }

    // the seller: the first row of "Наша фирма", when the company has one
    QStringList firm;
    const TNeed& firmNeed = InvoiceFields().back();
    if (HasFields(firmNeed)) {
        auto f = DB->CreateIBSQLS();
        // the fields of the list above, constants of the program
        f->SetSQL(QStringLiteral("select first 1 %1\r\n"
                                 "from FIRM\r\n"
                                 "order by FIRM_ID\r\n").arg(firmNeed.Fields.join(QStringLiteral(", "))));
        TCursorGuard guard(f.get());
        f->ExecQuery();
        // With no row, firm stays empty and every firm section below is skipped.
        if (!f->Eof())
            for (int i = 0; i < int(firmNeed.Fields.size()); ++i)
                firm << f->Fields(i).AsString();
    }
    // Any index past the end of firm yields an empty string, so the reads below never go out of
    // range.
    auto firmValue = [&](int AIndex) { return AIndex < firm.size() ? firm[AIndex] : QString(); };

    auto doc = std::make_unique<TPrintDoc>();
    const QLocale l;
    // An invalid date prints as nothing, so the title and footer then end right after "от".
    const QString dateText = date.isValid() ? l.toString(date, QStringLiteral("d MMMM yyyy")) + QStringLiteral(" г.") : QString();
    doc->Title = QStringLiteral("Счёт № %1").arg(num);
    doc->Footer = QStringLiteral("Счёт на оплату № %1 от %2").arg(num, dateText);

    if (!firm.isEmpty()) {
        TPrintTable bank;
        bank.Header = false;
        bank.FitWidth = true;
        bank.FontSize = 8;
        bank.AddColumn(QString(), 380);
        bank.AddColumn(QString(), 70);
        bank.AddColumn(QString(), 240);
        // Two rows in the layout of a bank payment form. The first holds the bank name (field 5)
        // beside its BIK (6) and correspondent account (8). The second holds INN, KPP and firm
        // name (1, 2, 0) beside the firm's account (7).
        bank.Rows.push_back({QStringLiteral("%1\nБанк получателя").arg(firmValue(5)), QStringLiteral("БИК\nСч. №"),
                             QStringLiteral("%1\n%2").arg(firmValue(6), firmValue(8))});
        bank.Rows.push_back({QStringLiteral("ИНН %1    КПП %2\n%3\nПолучатель").arg(firmValue(1), firmValue(2), firmValue(0)),
                             QStringLiteral("Сч. №"), firmValue(7)});
        doc->AddTable(std::move(bank));
    }
    doc->AddText(QStringLiteral("Счёт на оплату № %1 от %2").arg(num, dateText), 14, true, 3);
    doc->AddRule(1);
    if (!firm.isEmpty())
        doc->AddText(QStringLiteral("Поставщик: %1").arg(Joined({firmValue(0),
                                                                  firmValue(1).isEmpty() ? QString() : QStringLiteral("ИНН ") + firmValue(1),
                                                                  firmValue(2).isEmpty() ? QString() : QStringLiteral("КПП ") + firmValue(2),
                                                                  firmValue(3),
                                                                  firmValue(4).isEmpty() ? QString() : QStringLiteral("тел. ") + firmValue(4)})),
                     9, false, 2);
    doc->AddText(QStringLiteral("Покупатель: %1").arg(Joined({clientName,
                                                               clientInn.isEmpty() ? QString() : QStringLiteral("ИНН ") + clientInn,
                                                               clientCity})),
                 9, false, 2);
    doc->AddText(QString(), 4);

    // the products, in the deal's currency; what is owed and paid is in roubles
    // at the rate of the deal's day
    auto p = DB->CreateIBSQLS();
    p->SetSQL(QStringLiteral("select R.PROD_NAME, R.PROD_UNIT, P.DEALPROD_CNT, P.DEALPROD_PRICE, P.DEALPROD_SUM,\r\n"
                             "  P.DEALPROD_PAY, P.DEALPROD_PAID\r\n"
                             "from DEALPROD P\r\n"
                             "  join PROD R on R.PROD_ID = P.PROD_ID\r\n"
                             "where P.DEAL_ID = :DEAL_ID\r\n"
                             "order by P.DEALPROD_ID\r\n"));
    p->ParamByName(QStringLiteral("DEAL_ID")).SetAsInteger(ADealId);
    TPrintTable lines;
    lines.FontSize = 8;
    lines.FitWidth = true;
    // Six columns in this order; each row pushed in the loop below must supply its cells in the
    // same order.
    lines.AddColumn(QStringLiteral("№"), 30, true);
    lines.AddColumn(QStringLiteral("Товар"), 320);
    lines.AddColumn(QStringLiteral("Кол-во"), 80, true);
    lines.AddColumn(QStringLiteral("Ед."), 50);
    lines.AddColumn(QStringLiteral("Цена"), 100, true);
    lines.AddColumn(QStringLiteral("Сумма"), 110, true);
    qint64 total = 0, pay = 0, paid = 0;
    {
        TCursorGuard guard(p.get());
        for (p->ExecQuery(); !p->Eof(); p->Next()) {
            // Each line's sum is rounded before it is added, so the printed total always equals
            // the sum of the printed line sums. For example, two lines with s = 50 print 0.01 each
            // and a total of 0.02.
            const qint64 sum = Hundredths(p->Fields(4).AsVariant());
            total += sum;
            // pay and paid are in roubles and total is in the deal's currency, so below they are
            // only set against each other, never against total.
            pay += Hundredths(p->Fields(5).AsVariant());
            paid += Hundredths(p->Fields(6).AsVariant());
            // Rows.size() + 1 is read before the push, which gives 1-based line numbers.
            lines.Rows.push_back({QString::number(lines.Rows.size() + 1), p->Fields(0).AsString(),
                                  NumberText(p->Fields(2).AsVariant(), ftNum183), p->Fields(1).AsString(),
                                  NumberText(p->Fields(3).AsVariant(), ftNum182), Money(sum)});
        }
    }
    // Read before the move, because lines is handed to the document on the next line.
    const int count = int(lines.Rows.size());
    doc->AddTable(std::move(lines));

    // The rouble conversion and the rouble amount in words are printed only when the currency is
    // not the base one.
    const QString curr = base ? QStringLiteral("руб.") : currCapt;
    doc->AddText(QStringLiteral("Итого, %1: %2").arg(curr, Money(total)), 9, true, 0, true);
    if (!base)
        doc->AddText(QStringLiteral("Итого в рублях по курсу на дату сделки: %1").arg(Money(pay)), 9, true, 1, true);
    doc->AddText(QStringLiteral("Оплачено, руб.: %1").arg(Money(paid)), 9, true, 1, true);
    // The amount left to pay is pay - paid; an overpaid deal prints a negative amount.
    doc->AddText(QStringLiteral("К оплате, руб.: %1").arg(Money(pay - paid)), 9, true, 1, true);

    doc->AddText(QStringLiteral("Всего наименований %1, на сумму %2 %3").arg(count).arg(Money(total), curr), 9, false, 3);
    doc->AddText(AmountInWords(total, currCapt), 9, true, 1);
    if (!base)
        doc->AddText(QStringLiteral("К оплате в рублях: %1").arg(AmountInWords(pay - paid, RoubleWords())), 9, false, 1);
    doc->AddRule(3);
    // The signature line carries the head (field 9) and the accountant (field 10).
    if (!firm.isEmpty())
        doc->AddText(QStringLiteral("Руководитель ____________________ %1          Бухгалтер ____________________ %2")
                         .arg(firmValue(9), firmValue(10)),
                     9, false, 8);
    return doc;
}
