#pragma once

#include "catalog/obj.h"

#include <memory>

// A detail book (a DETBOOK row): the child links whose rows a card shows on
// detail pages.
class TDetBook : public TSObj {
public:
    TDetBook();
    ~TDetBook() override;

    int Id() const { return Int(QStringLiteral("DETBOOK_ID")); }
    QString Capt() const { return Str(QStringLiteral("DETBOOK_CAPT")); }
    QString SId() const { return Str(QStringLiteral("DETBOOK_SID")); }
    bool Default() const { return Bool(QStringLiteral("DETBOOK_DEFAULT")); }
    bool Dev() const { return Bool(QStringLiteral("DETBOOK_DEV")); }
    int ObjId() const { return Int(QStringLiteral("OBJ_ID")); }
    TObj* Obj() const { return FObj; }

    bool LoadById(int AId);
    bool LoadBySId(TObj* AObj, const QString& ASId);
    bool LoadByUser(TObj* AObj, int AUserId);

    TObjLinkList ObjLinkList;
    bool RaiseLoad = false;   // a load that finds nothing raises

private:
    bool LoadStep();
    void NotFound(TObj* AObj) const;

    std::unique_ptr<TIBSQL> FIBSQLS;
    TObj* FObj = nullptr;
};
