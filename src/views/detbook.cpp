/*
 * Loads a detail book (a DETBOOK row) and the child links whose rows it shows. Each load method
 * puts a query into FIBSQLS; LoadStep reads the first row, resolves the book's object, then reuses
 * the same query object for the book's DETDEP rows in key order and maps each DEP_ID to a link in
 * the object's ChildList. RaiseLoad decides whether a load that finds nothing raises or only
 * returns false.
 */
#include "views/detbook.h"

#include "core/exceptionpos.h"
#include "views/layout.h"

TDetBook::TDetBook() : FIBSQLS(DB->CreateIBSQLS())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("DETBOOK")));
}

TDetBook::~TDetBook() = default;

void TDetBook::NotFound(TObj* AObj) const
{
    // With RaiseLoad false a miss is reported only by the false result.
    if (!RaiseLoad)
        return;
    if (AObj)
        RaisePosFmt(QStringLiteral("Для объекта \"%s\" набор деталей не создан."), {AObj->Capt()});
    RaisePos(QStringLiteral("Набор деталей не найден."));
}

bool TDetBook::LoadStep()
{
    if (!ReadFirstRow(FIBSQLS.get(), *this))
        return false;
    FObj = DB->ObjList->GetObjById(ObjId());
    // the links of the book found now, not added to those of an earlier load
    ObjLinkList.Clear();
    // in the order the book's links were stored: keys come from a sequence
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select *"), QStringLiteral("from DETDEP D"),
                                QStringLiteral("where D.DETBOOK_ID = :DETBOOK_ID"),
                                QStringLiteral("order by D.DETDEP_ID")});
    // Id() here is the book row just read; the query text was replaced after it.
    FIBSQLS->ParamByName(QStringLiteral("DETBOOK_ID")).SetAsInteger(Id());
    const std::shared_ptr<const TLayoutRows> rows = LayoutRows(FIBSQLS.get());
    const int depCol = rows->FieldIndex(QStringLiteral("DEP_ID"));
    for (const std::vector<Variant>& row : rows->Rows) {
        const int depId = row[static_cast<size_t>(depCol)].AsInteger();
        // Every stored DEP_ID must be a child link of the book's object; a link the object no
        // longer has makes the whole load raise.
        TObjLink* link = FObj->ChildList.GetById(depId);
        if (!link)
            RaisePosFmt(QStringLiteral("TDetBook.Load: Для объекта \"%s\" в наборе деталей (%d) не найдена деталь с кодом %d."),
                        {FObj->Capt(), Id(), depId});
        ObjLinkList.Add(link);
    }
    return true;
}

bool TDetBook::LoadById(int AId)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBOOK D"),
                                QStringLiteral("where D.DETBOOK_ID = :DETBOOK_ID")});
    FIBSQLS->ParamByName(QStringLiteral("DETBOOK_ID")).SetAsInteger(AId);
    const bool found = LoadStep();
    if (!found)
        NotFound(nullptr);
    return found;
}

bool TDetBook::LoadBySId(TObj* AObj, const QString& ASId)
{
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBOOK D"),
                                QStringLiteral("where D.OBJ_ID = ") + QString::number(AObj->Id()),
                                QStringLiteral("and D.DETBOOK_SID = :DETBOOK_SID"), DevOrderLine(QStringLiteral("D.DETBOOK_DEV"))});
    FIBSQLS->ParamByName(QStringLiteral("DETBOOK_SID")).SetAsString(ASId);
    const bool found = LoadStep();
    if (!found)
        NotFound(AObj);
    return found;
}

bool TDetBook::LoadByUser(TObj* AObj, int AUserId)
{
    // The user's assigned book comes first; this query has no order, so with several assignments
    // the engine's row order decides.
    FIBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from USRDET U"),
                                QStringLiteral("join DETBOOK D on D.DETBOOK_ID = U.DETBOOK_ID"),
                                QStringLiteral("where D.OBJ_ID = ") + QString::number(AObj->Id()),
                                QStringLiteral("and U.USR_ID = ") + QString::number(AUserId)});
    bool found = LoadStep();
    if (!found) {
        // Then the object's default book, with the developer one first in developer mode.
        FIBSQLS->SetSQL(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBOOK D"),
                                    QStringLiteral("where D.OBJ_ID = ") + QString::number(AObj->Id()),
                                    QStringLiteral("and D.DETBOOK_DEFAULT = 1"), DevOrderLine(QStringLiteral("D.DETBOOK_DEV"))});
        found = LoadStep();
    }
    if (!found)
        NotFound(AObj);
    return found;
}
