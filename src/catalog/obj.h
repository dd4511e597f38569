#pragma once

#include "catalog/formula.h"
#include "catalog/objvalue.h"
#include "catalog/lists.h"
#include "catalog/sobj.h"
#include "catalog/uoa.h"
#include "core/db.h"
#include "core/types.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// One FLD row: a field of an object.
class TFld : public TSObj {
    // The columns its properties read and write, in the order of Columns.
    enum TCol { FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, DEP_ID_AGR, FLD_ID_AGR,
                FLD_VIRT, FLD_SYS, OBJ_ID_V, FKRULE_ID_V, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC,
                FLD_SID, FLD_META, FLD_ACC };
    static const TSObjColumns Columns;

public:
    TFld();                                  // names from the catalogue's "FLD"
    explicit TFld(const TIBSQL* AIBSQL);     // names from a result, plus the virtual ones
    ~TFld() override;

    void AddAllFld(const TIBSQL* AIBSQL) override;

    int Id() const { return Int(FLD_ID); }
    void SetId(int AValue) { SetInt(FLD_ID, AValue); }
    int ObjId() const { return Int(OBJ_ID); }
    TObj* Obj() const { return FObj; }
    void SetObj(TObj* AObj);
    QString Field() const { return Str(FLD_FIELD); }
    void SetField(const QString& AValue) { SetStr(FLD_FIELD, AValue); }
    int FldTypeId() const { return Int(FLDTYPE_ID); }
    void SetFldTypeId(int AValue) { SetInt(FLDTYPE_ID, AValue); }
    TFldType FldType() const { return DB->CodeToFldType(Var(FLDTYPE_ID)); }
    void SetFldType(TFldType AValue) { SetVar(FLDTYPE_ID, DB->FldTypeToCode(AValue)); }
    int Size() const { return Int(FLD_SIZE); }
    void SetSize(int AValue) { SetInt(FLD_SIZE, AValue); }
    bool NotNull() const { return Bool(FLD_NOTNULL); }
    void SetNotNull(bool AValue) { SetBool(FLD_NOTNULL, AValue); }
    QString Capt() const { return Str(FLD_CAPT); }
    void SetCapt(const QString& AValue) { SetStr(FLD_CAPT, AValue); }
    Variant DepIdAgr() const { return Var(DEP_ID_AGR); }
    TObjLink* AgrObjLink() const { return FAgrObjLink; }
    void SetAgrObjLink(TObjLink* ALink);
    Variant FldIdAgr() const { return Var(FLD_ID_AGR); }
    TFld* AgrFld() const { return FAgrFld; }
    void SetAgrFld(TFld* AFld);
    bool Virt() const { return Bool(FLD_VIRT); }
    void SetVirt(bool AValue) { SetBool(FLD_VIRT, AValue); }
    bool Sys() const { return Bool(FLD_SYS); }
    void SetSys(bool AValue) { SetBool(FLD_SYS, AValue); }
    Variant FKObjId() const { return Var(OBJ_ID_V); }
    TObj* FKObj() const { return FFKObj; }
    void SetFKObj(TObj* AObj);
    Variant FKRuleId() const { return Var(FKRULE_ID_V); }
    TFKRule FKRule() const { return DB->CodeToFKRule(FKRuleId()); }
    void SetFKRule(TFKRule AValue) { SetVar(FKRULE_ID_V, DB->FKRuleToCode(AValue)); }
    bool HasFormula() const { return Bool(FLD_HASFRML); }
    void SetHasFormula(bool AValue) { SetBool(FLD_HASFRML, AValue); }
    bool Def0() const { return Bool(FLD_DEF0); }
    void SetDef0(bool AValue) { SetBool(FLD_DEF0, AValue); }
    bool RoAddAcc() const { return Bool(FLD_ROADDACC); }
    void SetRoAddAcc(bool AValue) { SetBool(FLD_ROADDACC, AValue); }
    bool RoEdtAcc() const { return Bool(FLD_ROEDTACC); }
    void SetRoEdtAcc(bool AValue) { SetBool(FLD_ROEDTACC, AValue); }
    QString SId() const { return Str(FLD_SID); }
    void SetSId(const QString& AValue) { SetStr(FLD_SID, AValue); }
    bool Meta() const { return Bool(FLD_META); }
    void SetMeta(bool AValue) { SetBool(FLD_META, AValue); }
    bool Acc() const { return Bool(FLD_ACC); }
    void SetAcc(bool AValue) { SetBool(FLD_ACC, AValue); }
    // The password digest of the user table: written by the user card, never
    // read back, listed, filtered or offered where fields are chosen.
    bool Secret() const;

    std::unique_ptr<TFormula> Formula;
    // From the database's schema, read once per catalogue load when first asked:
    // the column is NOT NULL and its foreign key names the key of FKObj, so every
    // row finds the row it refers to. The catalogue's own flag (NotNull) only promises it.
    bool SureRef() const;

private:
    TObj* FObj = nullptr;
    TObjLink* FAgrObjLink = nullptr;
    TFld* FAgrFld = nullptr;
    TObj* FFKObj = nullptr;
    bool FSureRef = false;
    friend class TObjList;
};

// One DEP row: the child object's reference field points to the parent object.
class TObjLink : public TSObj {
    // The columns its properties read and write, in the order of Columns.
    enum TCol { DEP_ID, OBJ_ID, FLD_ID, DEP_MAIN, DEP_DET, DEP_CAPT, DEP_SYS, DEP_SID, FKRULE_ID, DEP_DELTR,
                DEP_ACCMASTER };
    static const TSObjColumns Columns;

public:
    TObjLink();                              // names from the catalogue's "DEP"
    explicit TObjLink(const TIBSQL* AIBSQL); // names from a result, plus the virtual ones

    void AddAllFld(const TIBSQL* AIBSQL) override;

    int Id() const { return Int(DEP_ID); }
    void SetId(int AValue) { SetInt(DEP_ID, AValue); }
    bool MainDep() const { return Bool(DEP_MAIN); }
    void SetMainDep(bool AValue) { SetBool(DEP_MAIN, AValue); }
    bool Det() const { return Bool(DEP_DET); }
    void SetDet(bool AValue) { SetBool(DEP_DET, AValue); }
    QString Capt() const { return Str(DEP_CAPT); }
    void SetCapt(const QString& AValue) { SetStr(DEP_CAPT, AValue); }
    bool Sys() const { return Bool(DEP_SYS); }
    void SetSys(bool AValue) { SetBool(DEP_SYS, AValue); }
    QString SId() const { return Str(DEP_SID); }
    void SetSId(const QString& AValue) { SetStr(DEP_SID, AValue); }
    int FKRuleId() const { return Int(FKRULE_ID); }
    void SetFKRuleId(int AValue) { SetInt(FKRULE_ID, AValue); }
    TFKRule FKRule() const { return DB->CodeToFKRule(Var(FKRULE_ID)); }
    void SetFKRule(TFKRule AValue) { SetVar(FKRULE_ID, DB->FKRuleToCode(AValue)); }
    TObj* ParentObj() const { return FParentObj; }
    void SetParentObj(TObj* AObj);
    TFld* ChildFld() const { return FChildFld; }
    void SetChildFld(TFld* AFld);
    bool DelTr() const { return Bool(DEP_DELTR); }
    void SetDelTr(bool AValue) { SetBool(DEP_DELTR, AValue); }
    // The child's rows are seen, changed and added only as their parent row allows.
    bool AccMaster() const { return Bool(DEP_ACCMASTER); }
    void SetAccMaster(bool AValue) { SetBool(DEP_ACCMASTER, AValue); }

private:
    TObj* FParentObj = nullptr;
    TFld* FChildFld = nullptr;
};

// Rows of the catalogue tables as a load reads them, before they become the
// catalogue's records.
template <class T>
using TRecList = std::vector<std::unique_ptr<T>>;
// Rows by the code of their owner (an object, a field), each group in the order read.
using TRowGroups = std::unordered_map<int, TRecList<TSObj>>;
// Steps of reference paths by the code of the row they belong to: field codes in order.
using TPathRows = std::unordered_map<int, std::vector<int>>;

// One OBJ row: a business entity with its table, fields and links.
class TObj : public TSObj {
    // The columns its properties read and write, in the order of Columns.
    enum TCol { OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS, OBJ_TEMPL, OBJ_HASTREE,
                OBJ_TREE };
    static const TSObjColumns Columns;

public:
    TObj();                                  // names from the catalogue's "OBJ"
    explicit TObj(const TIBSQL* AIBSQL);     // names from a result
    ~TObj() override;

    int Id() const { return Int(OBJ_ID); }
    void SetId(int AValue) { SetInt(OBJ_ID, AValue); }
    QString Table() const { return Str(OBJ_TABLE); }
    void SetTable(const QString& AValue) { SetStr(OBJ_TABLE, AValue); }
    QString Capt() const { return Str(OBJ_CAPT); }
    void SetCapt(const QString& AValue) { SetStr(OBJ_CAPT, AValue); }
    QString Capt2() const { return Str(OBJ_CAPT2); }
    void SetCapt2(const QString& AValue) { SetStr(OBJ_CAPT2, AValue); }
    bool Meta() const { return Bool(OBJ_META); }
    void SetMeta(bool AValue) { SetBool(OBJ_META, AValue); }
    bool Ref() const { return Bool(OBJ_REF); }
    void SetRef(bool AValue) { SetBool(OBJ_REF, AValue); }
    bool Sys() const { return Bool(OBJ_SYS); }
    void SetSys(bool AValue) { SetBool(OBJ_SYS, AValue); }
    QString Templ() const { return Str(OBJ_TEMPL); }
    void SetTempl(const QString& AValue) { SetStr(OBJ_TEMPL, AValue); }
    bool HasTree() const { return Bool(OBJ_HASTREE); }
    void SetHasTree(bool AValue) { SetBool(OBJ_HASTREE, AValue); }
    bool Tree() const { return Bool(OBJ_TREE); }
    void SetTree(bool AValue) { SetBool(OBJ_TREE, AValue); }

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

    // Access of the logged-in user, to this object and to the objects of the
    // master rows its rows take their access from.
    void ReadAcc();
    // The access record, read for the logged-in user when it was not (or for someone else).
    TUOA* CurrentAcc();
    TFld* GetAccFld() const;
    // The links to the parent rows whose access this object's rows take (not
    // to meta objects, which are outside the rules).
    QList<TObjLink*> AccMasterLinks() const;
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
    friend class TObjList;

    void Init();
    void ReadAccChain(QList<TObj*>& AChain);
    TFld* TemplFld(TObj* AObj, int AFldId) const;
    // The second halves of the loads: records made of rows read for this
    // object alone or for the whole catalogue at once.
    void TakeFields(TRecList<TFld> AFlds);
    void TakeLinks(TRecList<TObjLink> ALinks);
    void TakeFormuls(const TRowGroups& ANodes, const TPathRows& APaths);
    void TakeTempl(const TRecList<TSObj>& AValues, const TPathRows& APaths);
};

// The catalogue: every object, loaded once after connecting.
class TObjList : public TCatalog, public TPtrList<TObj, true> {
public:
    // Progress of Load: position and maximum.
    std::function<void(int APos, int AMax)> NotifyPosition;

    void Load() override;
    void Clear() override
    {
        TPtrList<TObj, true>::Clear();
        FSureRefsRead = false;
    }
    // Marks the reference fields whose column the schema keeps NOT NULL with a
    // foreign key (TFld.SureRef); once per load, so a login that opens no grid
    // does not pay for it.
    void ReadSureRefs();
    QString ObjCaptOfTable(const QString& ATable) const override;
    QString FldCaptOfField(const QString& ATable, const QString& AField) const override;

    TObj* GetObjById(int AObjId) const;
    TObj* GetObjByTable(const QString& AObjTable) const;
    TFld* GetFldById(int AFldId) const;
    TObjLink* GetObjLinkById(int AObjLinkId) const;

private:
    bool FSureRefsRead = false;
    QHash<int, TFld*> FLoadIndex;   // only while Load runs
};

// Gives a database connection its catalogue: ADB.ObjList, Load and Clear.
void InstallCatalog(TDB& ADB);
