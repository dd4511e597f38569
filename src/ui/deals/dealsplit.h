#pragma once

#include "catalog/ptrlist.h"

#include <QtGlobal>

// One checked deal product of a new payment. Amounts are fixed-point values in
// ten-thousandths (Variant::FixedScale).
class TDealProdSum {
public:
    int DealProdId = 0;
    qint64 DealProdPay = 0;    // what is still to pay for it
    qint64 DealProdPaid = 0;   // its share of the new payment
};

class TDealProdSumList : public TPtrList<TDealProdSum, true> {
public:
    // The sum of what is still to pay.
    qint64 Total() const;
    // Splits ASum over the items in proportion to what each still has to pay,
    // every share rounded to the cent, the rounding left over going to the last
    // item, so that the shares add up to ASum exactly. False, and nothing
    // split, when the items have nothing left to pay in all.
    bool Split(qint64 ASum);
};
