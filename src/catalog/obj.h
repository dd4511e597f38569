#pragma once

#include "catalog/formula.h"
#include "catalog/objvalue.h"
#include "catalog/lists.h"
#include "catalog/sobj.h"
#include "catalog/uoa.h"
#include "core/db.h"
#include "core/types.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// One FLD row: a field of an object.
class TFld : public TSObj {
public:
    TFld();                                  // names from the catalogue's "FLD"
    explicit TFld(const TIBSQL* AIBSQL);     // names from a result, plus the virtual ones
    ~TFld() override;

    void AddAllFld(const TIBSQL* AIBSQL) override;

    int Id() const { return Int(QStringLiteral("FLD_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("FLD_ID"), AValue); }
    int ObjId() const { return Int(QStringLiteral("OBJ_ID")); }
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AObj);
    QString Field() const { return Str(QStringLiteral("FLD_FIELD")); }
    void SetField(const QString& AValue) { SetStr(QStringLiteral("FLD_FIELD"), AValue); }
    int FldTypeId() const { return Int(QStringLiteral("FLDTYPE_ID")); }
    void SetFldTypeId(int AValue) { SetInt(QStringLiteral("FLDTYPE_ID"), AValue); }
    TFldType FldType() const { return DB->CodeToFldType(Var(QStringLiteral("FLDTYPE_ID"))); }
    void SetFldType(TFldType AValue) { SetVar(QStringLiteral("FLDTYPE_ID"), DB->FldTypeToCode(AValue)); }
    int Size() const { return Int(QStringLiteral("FLD_SIZE")); }
    void SetSize(int AValue) { SetInt(QStringLiteral("FLD_SIZE"), AValue); }
    bool NotNull() const { return Bool(QStringLiteral("FLD_NOTNULL")); }
    void SetNotNull(bool AValue) { SetBool(QStringLiteral("FLD_NOTNULL"), AValue); }
    QString Capt() const { return Str(QStringLiteral("FLD_CAPT")); }
    void SetCapt(const QString& AValue) { SetStr(QStringLiteral("FLD_CAPT"), AValue); }
    Variant DepIdAgr() const { return Var(QStringLiteral("DEP_ID_AGR")); }
    TObjLink* AgrObjLink() const { return FAgrObjLink; }
    void SetAgrObjLink(TObjLink* ALink);
    Variant FldIdAgr() const { return Var(QStringLiteral("FLD_ID_AGR")); }
    TFld* AgrFld() const { return FAgrFld; }
    void SetAgrFld(TFld* AFld);
    bool Virt() const { return Bool(QStringLiteral("FLD_VIRT")); }
    void SetVirt(bool AValue) { SetBool(QStringLiteral("FLD_VIRT"), AValue); }
    bool Sys() const { return Bool(QStringLiteral("FLD_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("FLD_SYS"), AValue); }
    Variant FKObjId() const { return Var(QStringLiteral("OBJ_ID_V")); }
    TObj* FKObj() const { return FFKObj; }
    void SetFKObj(TObj* AObj);
    Variant FKRuleId() const { return Var(QStringLiteral("FKRULE_ID_V")); }
    TFKRule FKRule() const { return DB->CodeToFKRule(FKRuleId()); }
    void SetFKRule(TFKRule AValue) { SetVar(QStringLiteral("FKRULE_ID_V"), DB->FKRuleToCode(AValue)); }
    bool HasFormula() const { return Bool(QStringLiteral("FLD_HASFRML")); }
    void SetHasFormula(bool AValue) { SetBool(QStringLiteral("FLD_HASFRML"), AValue); }
    bool Def0() const { return Bool(QStringLiteral("FLD_DEF0")); }
    void SetDef0(bool AValue) { SetBool(QStringLiteral("FLD_DEF0"), AValue); }
    bool RoAddAcc() const { return Bool(QStringLiteral("FLD_ROADDACC")); }
    void SetRoAddAcc(bool AValue) { SetBool(QStringLiteral("FLD_ROADDACC"), AValue); }
    bool RoEdtAcc() const { return Bool(QStringLiteral("FLD_ROEDTACC")); }
    void SetRoEdtAcc(bool AValue) { SetBool(QStringLiteral("FLD_ROEDTACC"), AValue); }
    QString SId() const { return Str(QStringLiteral("FLD_SID")); }
    void SetSId(const QString& AValue) { SetStr(QStringLiteral("FLD_SID"), AValue); }
    bool Meta() const { return Bool(QStringLiteral("FLD_META")); }
    void SetMeta(bool AValue) { SetBool(QStringLiteral("FLD_META"), AValue); }
    bool Acc() const { return Bool(QStringLiteral("FLD_ACC")); }
    void SetAcc(bool AValue) { SetBool(QStringLiteral("FLD_ACC"), AValue); }

    std::unique_ptr<TFormula> Formula;

private:
    TObj* FObj = nullptr;
    TObjLink* FAgrObjLink = nullptr;
    TFld* FAgrFld = nullptr;
    TObj* FFKObj = nullptr;
};

// One DEP row: the child object's reference field points to the parent object.
class TObjLink : public TSObj {
public:
    TObjLink();                              // names from the catalogue's "DEP"
    explicit TObjLink(const TIBSQL* AIBSQL); // names from a result, plus the virtual ones

    void AddAllFld(const TIBSQL* AIBSQL) override;

    int Id() const { return Int(QStringLiteral("DEP_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("DEP_ID"), AValue); }
    bool MainDep() const { return Bool(QStringLiteral("DEP_MAIN")); }
    void SetMainDep(bool AValue) { SetBool(QStringLiteral("DEP_MAIN"), AValue); }
    bool Det() const { return Bool(QStringLiteral("DEP_DET")); }
    void SetDet(bool AValue) { SetBool(QStringLiteral("DEP_DET"), AValue); }
    QString Capt() const { return Str(QStringLiteral("DEP_CAPT")); }
    void SetCapt(const QString& AValue) { SetStr(QStringLiteral("DEP_CAPT"), AValue); }
    bool Sys() const { return Bool(QStringLiteral("DEP_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("DEP_SYS"), AValue); }
    QString SId() const { return Str(QStringLiteral("DEP_SID")); }
    void SetSId(const QString& AValue) { SetStr(QStringLiteral("DEP_SID"), AValue); }
    int FKRuleId() const { return Int(QStringLiteral("FKRULE_ID")); }
    void SetFKRuleId(int AValue) { SetInt(QStringLiteral("FKRULE_ID"), AValue); }
    TFKRule FKRule() const { return DB->CodeToFKRule(Var(QStringLiteral("FKRULE_ID"))); }
    void SetFKRule(TFKRule AValue) { SetVar(QStringLiteral("FKRULE_ID"), DB->FKRuleToCode(AValue)); }
    TObj* ParentObj() const { return FParentObj; }
    void SetParentObj(TObj* AObj);
    TFld* ChildFld() const { return FChildFld; }
    void SetChildFld(TFld* AFld);
    bool DelTr() const { return Bool(QStringLiteral("DEP_DELTR")); }
    void SetDelTr(bool AValue) { SetBool(QStringLiteral("DEP_DELTR"), AValue); }

private:
    TObj* FParentObj = nullptr;
    TFld* FChildFld = nullptr;
};

// One OBJ row: a business entity with its table, fields and links.
class TObj : public TSObj {
public:
    TObj();                                  // names from the catalogue's "OBJ"
    explicit TObj(const TIBSQL* AIBSQL);     // names from a result
    ~TObj() override;

    int Id() const { return Int(QStringLiteral("OBJ_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("OBJ_ID"), AValue); }
    QString Table() const { return Str(QStringLiteral("OBJ_TABLE")); }
    void SetTable(const QString& AValue) { SetStr(QStringLiteral("OBJ_TABLE"), AValue); }
    QString Capt() const { return Str(QStringLiteral("OBJ_CAPT")); }
    void SetCapt(const QString& AValue) { SetStr(QStringLiteral("OBJ_CAPT"), AValue); }
    QString Capt2() const { return Str(QStringLiteral("OBJ_CAPT2")); }
    void SetCapt2(const QString& AValue) { SetStr(QStringLiteral("OBJ_CAPT2"), AValue); }
    bool Meta() const { return Bool(QStringLiteral("OBJ_META")); }
    void SetMeta(bool AValue) { SetBool(QStringLiteral("OBJ_META"), AValue); }
    bool Ref() const { return Bool(QStringLiteral("OBJ_REF")); }
    void SetRef(bool AValue) { SetBool(QStringLiteral("OBJ_REF"), AValue); }
    bool Sys() const { return Bool(QStringLiteral("OBJ_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("OBJ_SYS"), AValue); }
    QString Templ() const { return Str(QStringLiteral("OBJ_TEMPL")); }
    void SetTempl(const QString& AValue) { SetStr(QStringLiteral("OBJ_TEMPL"), AValue); }
    bool HasTree() const { return Bool(QStringLiteral("OBJ_HASTREE")); }
    void SetHasTree(bool AValue) { SetBool(QStringLiteral("OBJ_HASTREE"), AValue); }
    bool Tree() const { return Bool(QStringLiteral("OBJ_TREE")); }
    void SetTree(bool AValue) { SetBool(QStringLiteral("OBJ_TREE"), AValue); }

    void LoadFields();
    void LoadDepAgr();
    void SetFldFKData();
    void LoadFormuls();
    void LoadTempl();

    int GetNewId();
    TFld* GetFldById(int AFldId) const;
    TFld* GetFldByField(const QString& AField) const;
    TFld* GetFldBySId(const QString& ASId) const;
    TObjLink* GetObjTreeLink() const;

    // Access of the logged-in user.
    void ReadAcc();
    // The access record, read for the logged-in user when it was not (or for someone else).
    TUOA* CurrentAcc();
    TFld* GetAccFld() const;
    bool CanAcc(const Variant& AOwn, const Variant& AGrp, const Variant& AUsr, TAcc AAcc);

    // The record of that key as its value template fills it in; built with the
    // SQL builder, so it lives in the query layer.
    QString GetValueById(int AId);

    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLS2;
    TFld* PKFld = nullptr;
    TOwnFldList FldList;
    TObjLinkList ParentList;
    TOwnObjLinkList ChildList;
    TTemplFldList TemplFldList;
    std::unique_ptr<TUOA> Acc;

private:
    void Init();
    TFld* TemplFld(TObj* AObj, int AFldId) const;
};

// The catalogue: every object, loaded once after connecting.
class TObjList : public TCatalog, public TPtrList<TObj, true> {
public:
    // Progress of Load: position and maximum.
    std::function<void(int APos, int AMax)> NotifyPosition;

    void Load() override;
    void Clear() override { TPtrList<TObj, true>::Clear(); }

    TObj* GetObjById(int AObjId) const;
    TObj* GetObjByTable(const QString& AObjTable) const;
    TFld* GetFldById(int AFldId) const;
    TObjLink* GetObjLinkById(int AObjLinkId) const;

private:
    QHash<int, TFld*> FLoadIndex;   // only while Load runs
};

// Gives a database connection its catalogue: ADB.ObjList, Load and Clear.
void InstallCatalog(TDB& ADB);
