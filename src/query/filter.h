#pragma once

#include "catalog/obj.h"

#include <memory>

class TTbl;

// One node of a condition tree (a FLTRTREE row, or one built in code).
class TFilterTree : public TSObj {
public:
    TFilterTree();
    explicit TFilterTree(TFilterTreeType AFilterTreeType);
    TFilterTree(const Variant& AJoinIndex, TFld* AFld, bool ANo, TFilterTreeType AFilterTreeType,
                const Variant& AValue);

    int Id() const { return Int(QStringLiteral("FLTRTREE_ID")); }
    int Lft() const { return Int(QStringLiteral("FLTRTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("FLTRTREE_LFT"), AValue); }
    int Rgt() const { return Int(QStringLiteral("FLTRTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("FLTRTREE_RGT"), AValue); }
    int FilterTreeTypeId() const { return Int(QStringLiteral("FLTRTRTP_ID")); }
    TFilterTreeType FilterTreeType() const;
    void SetFilterTreeType(TFilterTreeType AValue);
    bool No() const { return Bool(QStringLiteral("FLTRTREE_NOT")); }
    void SetNo(bool AValue) { SetBool(QStringLiteral("FLTRTREE_NOT"), AValue); }
    Variant Value() const { return Var(QStringLiteral("FLTRTREE_VALUE")); }
    void SetValue(const Variant& AValue) { SetVar(QStringLiteral("FLTRTREE_VALUE"), AValue); }
    QString SId() const { return Str(QStringLiteral("FLTRTREE_SID")); }
    void SetSId(const QString& AValue) { SetStr(QStringLiteral("FLTRTREE_SID"), AValue); }
    Variant ObjLinkId() const { return Var(QStringLiteral("DEP_ID")); }
    TObjLink* ObjLink() const { return FObjLink; }
    void SetObjLink(TObjLink* ALink);
    Variant FldId() const { return Var(QStringLiteral("FLD_ID")); }
    TFld* Fld() const { return FFld; }
    void SetFld(TFld* AFld);
    bool HasPath() const { return Bool(QStringLiteral("FLTRTREE_HASPATH")); }
    void SetHasPath(bool AValue) { SetBool(QStringLiteral("FLTRTREE_HASPATH"), AValue); }

    TFilterTree* AddTypeFilterTree(TFilterTreeType AFilterTreeType);
    TFilterTree* AddSomeFilterTree(const Variant& AJoinIndex, TFld* AFld, bool ANo, TFilterTreeType AFilterTreeType,
                                   const Variant& AValue);

    TFldList Path;
    Variant ParamIndex;   // parameter number, given by the SQL builder
    Variant JoinIndex;    // alias number of the table occurrence that holds Fld
    TPtrList<TFilterTree, true> FilterTreeList;

private:
    TObjLink* FObjLink = nullptr;
    TFld* FFld = nullptr;
};

// A filter (a FLTR row, or one built in code) with its condition tree.
class TFilter : public TSObj {
public:
    TFilter();
    ~TFilter() override;

    int Id() const { return Int(QStringLiteral("FLTR_ID")); }
    QString Capt() const { return Str(QStringLiteral("FLTR_CAPT")); }
    QString SId() const { return Str(QStringLiteral("FLTR_SID")); }

    bool LoadById(int AId);
    // The first node with that identifier, depth first; nullptr when none.
    TFilterTree* GetFilterTreeBySId(const QString& ASId) const;
    void Clear() { RootFilterTree.reset(); }

    std::unique_ptr<TFilterTree> RootFilterTree;
    bool RaiseLoad = false;

private:
    void LoadTree();

    std::unique_ptr<TIBSQL> FIBSQLS;
    std::unique_ptr<TIBSQL> FIBSQLS2;
};

// Filters: the grid's list owns the filters it loads, the SQL builder's refers
// to filters owned elsewhere.
template <bool Owning>
class TFilterListT : public TPtrList<TFilter, Owning> {
public:
    // The filters that always apply to a grid layout: its own, its link's and its object's.
    void Load(const TTbl* ATbl) requires Owning;
    // nullptr when no filter has that identifier
    TFilter* GetBySId(const QString& ASId) const;

private:
    std::unique_ptr<TIBSQL> FIBSQLS;
};
using TFilterList = TFilterListT<false>;
using TOwnFilterList = TFilterListT<true>;
