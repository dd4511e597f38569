#pragma once

#include "catalog/obj.h"

#include <memory>

struct TLayoutRows;

// One node of a card layout's control tree (a CTRLTREE row): the root stands for
// the attribute area; children of the root and of tab sheets are the controls
// placed in them, children of a page control its tab sheets.
class TCtrlTree : public TSObj {
public:
    TCtrlTree();   // names from the catalogue's "CTRLTREE"

    int Id() const { return Int(QStringLiteral("CTRLTREE_ID")); }
    int CardId() const { return Int(QStringLiteral("CARD_ID")); }
    TCtrlType CtrlTreeType() const { return DB->CodeToCtrlTreeType(Var(QStringLiteral("CTRLTRTP_ID"))); }
    void SetCtrlTreeType(TCtrlType AValue) { SetVar(QStringLiteral("CTRLTRTP_ID"), DB->CtrlTreeTypeToCode(AValue)); }
    Variant FldId() const { return Var(QStringLiteral("FLD_ID")); }
    TFld* Fld() const { return FFld; }
    void SetFld(TFld* AFld);
    int Lft() const { return Int(QStringLiteral("CTRLTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("CTRLTREE_LFT"), AValue); }
    int Rgt() const { return Int(QStringLiteral("CTRLTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("CTRLTREE_RGT"), AValue); }
    QString Capt() const { return Str(QStringLiteral("CTRLTREE_CAPT")); }
    void SetCapt(const QString& AValue) { SetStr(QStringLiteral("CTRLTREE_CAPT"), AValue); }
    QString SId() const { return Str(QStringLiteral("CTRLTREE_SID")); }
    void SetSId(const QString& AValue) { SetStr(QStringLiteral("CTRLTREE_SID"), AValue); }

    // Rectangles relative to the container; reading one that is null fails,
    // which is how a card with a control that has no place refuses to be built.
    int CLeft() const { return Int(QStringLiteral("CTRLTREE_CLEFT")); }
    void SetCLeft(int AValue) { SetInt(QStringLiteral("CTRLTREE_CLEFT"), AValue); }
    int CTop() const { return Int(QStringLiteral("CTRLTREE_CTOP")); }
    void SetCTop(int AValue) { SetInt(QStringLiteral("CTRLTREE_CTOP"), AValue); }
    int CWidth() const { return Int(QStringLiteral("CTRLTREE_CWIDTH")); }
    void SetCWidth(int AValue) { SetInt(QStringLiteral("CTRLTREE_CWIDTH"), AValue); }
    int CHeight() const { return Int(QStringLiteral("CTRLTREE_CHEIGHT")); }
    void SetCHeight(int AValue) { SetInt(QStringLiteral("CTRLTREE_CHEIGHT"), AValue); }
    int LLeft() const { return Int(QStringLiteral("CTRLTREE_LLEFT")); }
    void SetLLeft(int AValue) { SetInt(QStringLiteral("CTRLTREE_LLEFT"), AValue); }
    int LTop() const { return Int(QStringLiteral("CTRLTREE_LTOP")); }
    void SetLTop(int AValue) { SetInt(QStringLiteral("CTRLTREE_LTOP"), AValue); }
    int LWidth() const { return Int(QStringLiteral("CTRLTREE_LWIDTH")); }
    void SetLWidth(int AValue) { SetInt(QStringLiteral("CTRLTREE_LWIDTH"), AValue); }
    int LHeight() const { return Int(QStringLiteral("CTRLTREE_LHEIGHT")); }
    void SetLHeight(int AValue) { SetInt(QStringLiteral("CTRLTREE_LHEIGHT"), AValue); }
    bool ROAdd() const { return Bool(QStringLiteral("CTRLTREE_ROADD")); }
    void SetROAdd(bool AValue) { SetBool(QStringLiteral("CTRLTREE_ROADD"), AValue); }
    bool ROEdt() const { return Bool(QStringLiteral("CTRLTREE_ROEDT")); }
    void SetROEdt(bool AValue) { SetBool(QStringLiteral("CTRLTREE_ROEDT"), AValue); }

    // Whether the control has a separate label: a check box carries its text itself.
    bool HasLabel() const;

    TCtrlTree* Parent = nullptr;
    TPtrList<TCtrlTree, true> CtrlTreeList;

private:
    TFld* FFld = nullptr;
};

// A card layout (a CARD row) with its control tree.
class TCard : public TSObj {
public:
    TCard();
    ~TCard() override;

    int Id() const { return Int(QStringLiteral("CARD_ID")); }
    QString Capt() const { return Str(QStringLiteral("CARD_CAPT")); }
    QString SId() const { return Str(QStringLiteral("CARD_SID")); }
    bool Default() const { return Bool(QStringLiteral("CARD_DEFAULT")); }
    bool Dev() const { return Bool(QStringLiteral("CARD_DEV")); }
    Variant ObjId() const { return Var(QStringLiteral("OBJ_ID")); }
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AObj);
    int Width() const { return Int(QStringLiteral("CARD_WIDTH")); }
    void SetWidth(int AValue) { SetInt(QStringLiteral("CARD_WIDTH"), AValue); }
    int HeightAtr() const { return Int(QStringLiteral("CARD_HEIGHTATR")); }
    void SetHeightAtr(int AValue) { SetInt(QStringLiteral("CARD_HEIGHTATR"), AValue); }
    int HeightDet() const { return Int(QStringLiteral("CARD_HEIGHTDET")); }
    void SetHeightDet(int AValue) { SetInt(QStringLiteral("CARD_HEIGHTDET"), AValue); }

    bool LoadById(int AId, bool ARaise);
    // AObj null: only the cards of no object.
    bool LoadBySId(TObj* AObj, const QString& ASId, bool ARaise);
    bool LoadByUser(TObj* AObj, int AUserId, bool ARaise);
    void LoadTree();
    // Takes the node and its subtree out of the tree in memory and frees them.
    void DeleteCtrlTree(TCtrlTree* ADelCtrlTree);

    // Store the sizes, and the control tree numbered anew, inside the caller's unit
    // of work. They write through attribute sets, so they are defined with the record layer.
    void SaveCard();
    void SaveTree();

    std::unique_ptr<TCtrlTree> RootCtrlTree;

private:
    bool LoadStep();
    void NotFound(TObj* AObj, bool ARaise) const;
    std::unique_ptr<TCtrlTree> NewNode(const TLayoutRows& ARows, size_t ARow) const;

    std::unique_ptr<TIBSQL> FIBSQLS;
    std::unique_ptr<TIBSQL> FIBSQLC;
    TObj* FObj = nullptr;
};
