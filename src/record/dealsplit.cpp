/*
 * Splits one new payment over the deal products a person checked and writes a product payment row
 * for each. PostDealPaymSplit first locks the products with LockDealProdSums, which reads what is
 * left to pay on each. It then refuses an overpayment the person did not see and splits the sum
 * with Split. Finally it writes each share through TDealProdRows::Post.
 */
#include "record/dealsplit.h"

#include "catalog/obj.h"
#include "core/db.h"
#include "core/variant.h"
#include "record/atr.h"

qint64 TDealProdSumList::Total() const
{
    qint64 total = 0;
    for (const TDealProdSum* s : *this)
        total += s->DealProdPay;
    return total;
}

namespace {

// APay / ATotal × ASum rounded to the cent, halves away from zero, all three in
// ten-thousandths; exact for any amounts the columns can hold.
qint64 Share(qint64 APay, qint64 ATotal, qint64 ASum)
{
    // With FixedScale in ten-thousandths a cent is 100. For example, APay 30000 (3.00) of ATotal
    // 90000 (9.00) out of ASum 100000 (10.00) gives n = 3e9 and d = 9e6. Then (6e9 + 9e6) / 1.8e7
    // = 333 cents, returned as 33300.
    constexpr qint64 cent = Variant::FixedScale / 100;
    // The 128-bit products keep two 64-bit amounts from overflowing before the division.
    __int128 n = static_cast<__int128>(APay) * ASum;
    __int128 d = static_cast<__int128>(ATotal) * cent;
    const bool negative = (n < 0) != (d < 0);
    if (n < 0)
        n = -n;
    if (d < 0)
        d = -d;
    const __int128 cents = (2 * n + d) / (2 * d);
    return static_cast<qint64>(negative ? -cents : cents) * cent;
}

} // namespace

bool TDealProdSumList::Split(qint64 ASum)
{
    const qint64 total = Total();
    // With a zero total there is no proportion to take, and Share would divide by zero.
    if (IsEmpty() || total == 0)
        return false;
    qint64 rest = ASum;
    for (TDealProdSum* s : *this) {
        s->DealProdPaid = Share(s->DealProdPay, total, ASum);
        rest -= s->DealProdPaid;
    }
    // Three products of 3.00 each splitting 10.00 get 3.33 each, leaving 0.01. The last one
    // therefore gets 3.34, and the shares add up to ASum.
    Last()->DealProdPaid += rest;
    return true;
}

// ---------------------------------------------------------------- TDealProdRows

TDealProdRows::TDealProdRows(const QString& ATable, TObj* AParentObj, const QString& ALinkSId, QObject* AControl)
    : FObj(DB->ObjList->GetObjByTable(ATable)), FLink(AParentObj->ChildList.GetBySId(ALinkSId))
{
    if (!FLink)
        RaisePosFmt(QStringLiteral("У объекта \"%s\" нет дочерней связи \"%s\"."), {AParentObj->Capt(), ALinkSId},
                    AControl);
    FObj->ReadAcc();
}

void TDealProdRows::Post(int AParentId, int ADealProdId, const QString& AField, const Variant& AValue)
{
    TAtr atr;
    atr.SetObj(FObj);
    // Defaults for a new child row under the parent AParentId through the link, before the two
    // fields are set.
    atr.SetDefaultValues(FLink, Variant(AParentId));
    atr.GetByField(QStringLiteral("DEALPROD_ID"))->SetValue(Variant(ADealProdId));
    atr.GetByField(AField)->SetValue(AValue);
    atr.Post();
}

// ---------------------------------------------------------------- the split under lock

namespace {

qint64 Scaled(const Variant& AValue)
{
    // A null column counts as nothing, both paid and to pay.
    return AValue.IsNullOrEmpty() ? 0 : AValue.AsScaled();
}

} // namespace

void LockDealProdSums(const QList<int>& AIds, TDealProdSumList& AList)
{
    if (!DB->InTransaction())
        RaisePos(QStringLiteral("LockDealProdSums: нет открытой единицы работы."));
    TObj* obj = DB->ObjList->GetObjByTable(QStringLiteral("DEALPROD"));
    // on the write transaction, which reads what is committed now; the lock is
    // taken row by row as they are fetched, and held until the unit ends
    auto q = DB->CreateIBSQLC();
    q->SetSQL(QStringList{QStringLiteral("select DEALPROD_PAY, DEALPROD_PAID"),
                          QStringLiteral("from DEALPROD"),
                          QStringLiteral("where DEALPROD_ID = :DEALPROD_ID"),
                          QStringLiteral("for update with lock")});
    // The list holds only the rows read by this call, in the order of AIds.
    AList.Clear();
    for (int id : AIds) {
        q->ParamByName(QStringLiteral("DEALPROD_ID")).SetValue(Variant(id));
        try {
            q->ExecQuery();
        } catch (const EIBError&) {
            TEngineErrorNames names(obj->Capt());
            names.Rec = RecTextOf(obj, Variant(id));
            RaiseEngineError(names);
        }
        // No row means the product was deleted since the person checked it.
        if (q->Eof())
            throw EDealProdsChanged(QStringLiteral("Отмеченный продукт сделки удалил другой пользователь. "
                                                   "Проверьте платёж и сохраните его снова."));
        auto s = std::make_unique<TDealProdSum>();
        s->DealProdId = id;
        // What is still to pay is the price to pay less what is paid already.
        s->DealProdPay = Scaled(q->Fields(0).AsVariant()) - Scaled(q->Fields(1).AsVariant());
        // Closed so the same statement can run again for the next key.
        q->Close();
        AList.Add(std::move(s));
    }
}

void PostDealPaymSplit(TObj* APaymObj, int APaymId, qint64 ASum, const QList<int>& AIds, qint64 AShownRest,
                       TDealProdSumList& AShares, QObject* AControl)
{
    TDealProdRows rows(QStringLiteral("PRODPAYM"), APaymObj, QStringLiteral("Paym-ProdPaym"), AControl);
    LockDealProdSums(AIds, AShares);
    const qint64 rest = AShares.Total();
    // Paying more than is left is allowed only when the person saw this very rest. Any other rest
    // means someone paid meanwhile.
    if (ASum > rest && rest != AShownRest)
        throw EDealProdsChanged(
            Format(QStringLiteral("Остаток к оплате отмеченных продуктов изменился: другой пользователь внёс по ним "
                                  "платёж. Теперь осталось %n. Проверьте сумму и сохраните платёж снова."),
                   {Variant::FromScaled(rest)}),
            AControl);
    // Split returns false when nothing is left to pay in all, and nothing is written then.
    if (!AShares.Split(ASum))
        RaisePos(QStringLiteral("У отмеченных продуктов не осталось ничего к оплате: платёж не на что разделить."),
                 AControl);
    for (const TDealProdSum* s : AShares)
        rows.Post(APaymId, s->DealProdId, QStringLiteral("PRODPAYM_SUM"), Variant::FromScaled(s->DealProdPaid));
}
