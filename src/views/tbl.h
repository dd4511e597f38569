#pragma once

#include "catalog/obj.h"

#include <memory>

// One node of a grid layout's column tree (a TBLTREE row). The root stands for
// the grid object's key; children of a reference node are fields of the
// referenced object; the leaves are the columns.
class TTblTree : public TSObj {
public:
    TTblTree();   // names from the catalogue's "TBLTREE"

    int Id() const { return Int(QStringLiteral("TBLTREE_ID")); }
    int FldId() const { return Int(QStringLiteral("FLD_ID")); }
    int Lft() const { return Int(QStringLiteral("TBLTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("TBLTREE_LFT"), AValue); }
    int Rgt() const { return Int(QStringLiteral("TBLTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("TBLTREE_RGT"), AValue); }
    TFld* Fld() const { return FFld; }
    void SetFld(TFld* AFld);

    TTblTree* Parent = nullptr;
    TPtrList<TTblTree, true> TblTreeList;
    QString LongCapt;        // caption with the captions of the reference fields above it
    int ColNum = -1;         // place of the node's value in a row of the grid's select
    bool Editable = false;   // the grid lets the user type into this column

private:
    TFld* FFld = nullptr;
};

// A grid layout (a TBL row) with its column tree.
class TTbl : public TSObj {
public:
    TTbl();
    ~TTbl() override;

    int Id() const { return Int(QStringLiteral("TBL_ID")); }
    QString Capt() const { return Str(QStringLiteral("TBL_CAPT")); }
    QString SId() const { return Str(QStringLiteral("TBL_SID")); }
    bool Default() const { return Bool(QStringLiteral("TBL_DEFAULT")); }
    bool Dev() const { return Bool(QStringLiteral("TBL_DEV")); }
    Variant ObjId() const { return Var(QStringLiteral("OBJ_ID")); }
    Variant ObjLinkId() const { return Var(QStringLiteral("DEP_ID")); }
    TObj* Obj() const { return FObj; }
    TObjLink* ObjLink() const { return FObjLink; }
    // The object whose rows the grid shows.
    TObj* GetObj() const;

    bool LoadById(int AId, bool ARaise);
    bool LoadBySId(TObj* AObj, TObjLink* AObjLink, const QString& ASId, bool ARaise);
    bool LoadByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise);
    void LoadTree();
    // Replaces the stored column tree by the one in memory, numbered anew, inside
    // the caller's unit of work. Writes through an attribute set, so it is
    // defined with the record layer.
    void SaveTree();
    // Captions of the columns with the captions of the reference fields above them.
    void UpdateLongCapts();

    std::unique_ptr<TTblTree> TblTree;

private:
    bool LoadStep();
    void NotFound(TObj* AObj, bool ARaise) const;
    QString WhereLine(TObj* AObj, TObjLink* AObjLink) const;

    std::unique_ptr<TIBSQL> FIBSQLS;
    std::unique_ptr<TIBSQL> FIBSQLC;
    TObj* FObj = nullptr;
    TObjLink* FObjLink = nullptr;
};
