#pragma once

#include "catalog/ptrlist.h"
#include "core/exceptionpos.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class QObject;
class TObj;
class TObjLink;
class Variant;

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

// What is left to pay on the products is not what the person saw when she
// confirmed the payment: another workstation paid them meanwhile, or a product
// is gone. Nothing was written; the amounts shown are to be read again.
class EDealProdsChanged : public ExceptionPos {
public:
    using ExceptionPos::ExceptionPos;
};

// The rows a payment or a shipment writes per deal product (object ATable, under
// the new record of the payment or shipment object AParentObj through its child
// link ALinkSId), inside the caller's unit of work.
class TDealProdRows {
public:
    TDealProdRows(const QString& ATable, TObj* AParentObj, const QString& ALinkSId, QObject* AControl = nullptr);
    void Post(int AParentId, int ADealProdId, const QString& AField, const Variant& AValue);

private:
    TObj* FObj;
    TObjLink* FLink;
};

// Inside a unit of work: what is still to pay for each of the deal products
// AIds (in that order), read on the write transaction with their rows locked
// until the unit ends, so that no other workstation pays or changes them
// meanwhile. A product another workstation is changing right now raises the
// lock-conflict message; one deleted meanwhile raises EDealProdsChanged.
void LockDealProdSums(const QList<int>& AIds, TDealProdSumList& AList);

// Inside a unit of work: the payment APaymId of ASum, split over what is left
// to pay now on the deal products AIds (LockDealProdSums) and written as one
// product payment per product (object "PRODPAYM", child link "Paym-ProdPaym" of
// APaymObj). AShownRest is what the person saw left to pay when she confirmed
// the sum: paying more than is left now is refused (EDealProdsChanged) unless
// she saw that same rest, and so was asked about it. The shares written.
void PostDealPaymSplit(TObj* APaymObj, int APaymId, qint64 ASum, const QList<int>& AIds, qint64 AShownRest,
                       TDealProdSumList& AShares, QObject* AControl = nullptr);
