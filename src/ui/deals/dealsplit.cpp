#include "ui/deals/dealsplit.h"

#include "core/variant.h"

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
    constexpr qint64 cent = Variant::FixedScale / 100;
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
    if (IsEmpty() || total == 0)
        return false;
    qint64 rest = ASum;
    for (TDealProdSum* s : *this) {
        s->DealProdPaid = Share(s->DealProdPay, total, ASum);
        rest -= s->DealProdPaid;
    }
    Last()->DealProdPaid += rest;
    return true;
}
