#pragma once

#include "catalog/ptrlist.h"
#include "core/ibsql.h"
#include "core/variant.h"

#include <QDate>

#include <memory>

// One remembered answer: the rate of a currency on the date that was asked for
// (not the date of the rate found).
class TCurrRate {
public:
    TCurrRate(int ACurr, const QDate& ADate, const Variant& AValue) : Curr(ACurr), Date(ADate), Value(AValue) {}

    int Curr;
    QDate Date;
    Variant Value;   // fixed-point
};

// Rates of currencies on dates, read once and kept for the life of the table:
// the base currency has the rate 1, any other the latest rate recorded on or
// before the date.
class TCurrRateTable : public TPtrList<TCurrRate, true> {
public:
    TCurrRateTable();
    ~TCurrRateTable();
    TCurrRateTable(const TCurrRateTable&) = delete;
    TCurrRateTable& operator=(const TCurrRateTable&) = delete;

    Variant GetRate(const Variant& ACurr, const Variant& ADate);

    std::unique_ptr<TIBSQL> IBSQLS;
    Variant BaseValuteCode = Variant::Null();

private:
    void FindBaseValute();
    const TCurrRate* Find(int ACurr, const QDate& ADate) const;
};
