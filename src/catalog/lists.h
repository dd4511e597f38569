#pragma once

#include "catalog/ptrlist.h"

#include <QString>

class TObj;
class TFld;
class TObjLink;

// Fields of an object (owning) or a path of reference fields (not owning).
template <bool Owning>
class TFldListT : public TPtrList<TFld, Owning> {
public:
    template <bool O>
    void Assign(const TFldListT<O>& AFldList)
    {
        static_assert(!Owning, "an owning list cannot take references");
        this->Clear();
        for (TFld* f : AFldList)
            this->Add(f);
    }
    TFld* GetFldByField(const QString& AField) const;
    TFld* GetFldById(int AId) const;
    TFld* GetFldBySId(const QString& ASId) const;
};
using TFldList = TFldListT<false>;
using TOwnFldList = TFldListT<true>;

// Links of an object; every look-up returns nullptr when nothing matches.
template <bool Owning>
class TObjLinkListT : public TPtrList<TObjLink, Owning> {
public:
    TObjLink* GetByFld(const TFld* AFld) const;
    TObjLink* GetById(int AId) const;
    TObjLink* GetByChiObjTable(const QString& AObjTable) const;
    TObjLink* GetBySId(const QString& ASId) const;
};
using TObjLinkList = TObjLinkListT<false>;
using TOwnObjLinkList = TObjLinkListT<true>;

