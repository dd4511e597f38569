#pragma once

#include "ui/data/wintbl.h"

// The configurator's grids over the catalogue's own tables. The three that
// delete (objects, fields, child links) change the schema and the catalogue's
// rows in one unit of work and the catalogue in memory only after its commit;
// just before they free catalogue entries they raise OnBeforeFree with every
// object whose entries go, so that windows pointing at them can close.

using TObjSetEvent = std::function<void(const TObjSet&)>;

// The objects (OBJ).
class TWinTblObj : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;

    TObj* CurrentObj = nullptr;
    TObjSetEvent OnBeforeFree;
    // Raised once a deletion is confirmed, before its unit of work, with the
    // same objects as OnBeforeFree: Firebird drops no table that a prepared
    // statement or the read transaction still holds, so whatever shows them
    // lets go of it first. The grid then ends the read transaction.
    TObjSetEvent OnBeforeDrop;

protected:
    void DoDelete() override;
    void DoChangeFocus() override;
    bool DoConfirmDelete() override;
    void DoAfterDelete() override;

private:
    // The objects whose catalogue entries a deletion of AObj frees or changes.
    TObjSet Touched(TObj* AObj) const;

    // Found in DoDelete, freed in DoAfterDelete.
    TObj* FDelGrp = nullptr;
    std::vector<TFld*> FDelAgrFlds;
};

// The fields (FLD) of one object.
class TWinTblFld : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;

    TFld* CurrentFld = nullptr;
    TObjSetEvent OnBeforeFree;

protected:
    void DoDelete() override;
    void DoChangeFocus() override;
    bool DoConfirmDelete() override;
    void DoAfterDelete() override;
    void WriteParentId(const Variant& AValue) override;

private:
    TObj* FParentObj = nullptr;
};

// The links (DEP) in which one object is the parent.
class TWinTblDepChild : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;

    TObjLink* CurrentObjLink = nullptr;
    TObjSetEvent OnBeforeFree;

protected:
    void DoDelete() override;
    void DoChangeFocus() override;
    bool DoConfirmDelete() override;
    void DoAfterDelete() override;
    void WriteParentId(const Variant& AValue) override;

private:
    TObj* FParentObj = nullptr;
};

// The links in which one object is the child: those whose child field belongs to it.
class TWinTblDepParent : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;

protected:
    void DoLayoutLoaded() override;
};

// Grid layouts, card layouts and detail books: plain grids, own classes.
class TWinTblTbl : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;
};

class TWinTblCard : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;
};

class TWinTblDetBook : public TWinTbl {
    Q_OBJECT
public:
    using TWinTbl::TWinTbl;
};

// The catalogue object with that key, or nullptr (a row the catalogue does not hold).
TObj* FindObjById(const Variant& AId);
