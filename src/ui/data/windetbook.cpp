/*
 * Builds a card's detail area: one tab per link in the object's detail book, each tab holding a
 * grid of that link's child rows. It also keeps a registry, per link, of factories for grids other
 * than the plain TWinTbl. TWinDetBook::Init loads the book, creates the tab widget and makes a
 * TWinDetTbl for each link. The bulk methods then pass SetParentId, Open, Close and the other
 * calls on to every page. A change saved on one page reopens all the other pages, and both changes
 * and adds are passed up through the book's own events.
 */
#include "ui/data/windetbook.h"

#include <QHash>
#include <QTabWidget>
#include <QVBoxLayout>

TDetTblFactory& DetTblFactory(const QString& ALinkSId)
{
    // A function-local static, built on first use. operator[] inserts an empty factory for an
    // unknown key, and an empty factory counts as none registered.
    static QHash<QString, TDetTblFactory> factories;
    return factories[ALinkSId];
}

// ---------------------------------------------------------------- TWinDetTbl

TWinDetTbl::TWinDetTbl(QObject* AOwner, QWidget* AParent) : FOwner(AOwner), FParent(AParent)
{
}

void TWinDetTbl::Init(TObjLink* AObjLink, int AUserId)
{
    ObjLink = AObjLink;
    UserId = AUserId;
    const TDetTblFactory& factory = DetTblFactory(AObjLink->SId());
    // An empty factory falls back to the plain grid.
    WinTbl = factory ? factory(FOwner, FParent) : std::make_unique<TWinTbl>(FOwner, FParent);
    // When no layout is found for this link and user, the page keeps no grid and each other method
    // does nothing.
    if (!WinTbl->InitByUser(nullptr, AObjLink, AUserId, false)) {
        WinTbl.reset();
        return;
    }
    // The add is reported before the card opens, because TWinTbl::AddClick calls OnAddClick before
    // creating the card.
    WinTbl->OnAddClick = [this] {
        if (OnNewRecord)
            OnNewRecord();
    };
    WinTbl->OnChangeData = [this](TWinTbl*) {
        if (OnAfterChange)
            OnAfterChange();
    };
}

void TWinDetTbl::SetParentId(int AValue)
{
    if (WinTbl)
        WinTbl->SetParentId(Variant(AValue));
}

void TWinDetTbl::Open()
{
    if (WinTbl)
        WinTbl->Open();
}

void TWinDetTbl::Close()
{
    if (WinTbl)
        WinTbl->Close();
}

void TWinDetTbl::Reopen()
{
    // A closed grid stays closed; only open grids read their rows again.
    if (WinTbl && WinTbl->IsOpen())
        WinTbl->Reopen();
}

void TWinDetTbl::EnableAddBtn()
{
    if (WinTbl)
        WinTbl->EnableAddBtn();
}

void TWinDetTbl::SetReadOnly(bool AValue)
{
    if (WinTbl)
        WinTbl->SetReadOnly(AValue);
}

// ---------------------------------------------------------------- TWinDetBook

TWinDetBook::TWinDetBook(QObject* AOwner, QWidget* AParent)
    : Owner(AOwner), Parent(AParent), DetBook(std::make_unique<TDetBook>())
{
}

// Pages are released before the tab widget that holds their sheets.
TWinDetBook::~TWinDetBook()
{
    Clear();
    delete pc;
}

void TWinDetBook::LoadBook(TObj* AObj, int AUserId)
{
    // RaiseLoad is cleared before loading, so the book is read with raising off.
    DetBook->RaiseLoad = false;
    DetBook->LoadByUser(AObj, AUserId);
}

void TWinDetBook::Init(TObj* AObj, int AUserId)
{
    LoadBook(AObj, AUserId);
    UserId = AUserId;
    // With no links, no tab widget is made: pc stays null and SetEnabled does nothing.
    if (DetBook->ObjLinkList.IsEmpty())
        return;
    pc = new QTabWidget(Parent);
    if (auto* box = qobject_cast<QBoxLayout*>(Parent ? Parent->layout() : nullptr))
        box->addWidget(pc);
    for (TObjLink* link : DetBook->ObjLinkList) {
        // The sheet gets its parent when addTab places it in the tab widget.
        auto* sheet = new QWidget;
        auto* box = new QVBoxLayout(sheet);
        box->setContentsMargins(0, 0, 0, 0);
        pc->addTab(sheet, link->ChildFld()->Obj()->Capt2());
        auto page = std::make_unique<TWinDetTbl>(Owner, sheet);
        page->Init(link, UserId);
        page->OnNewRecord = [this] {
            if (OnNewRecord)
                OnNewRecord();
        };
        // rows written on one page may change those of another through the
        // database's own rules (a payment changes what its products have paid)
        page->OnAfterChange = [this, p = page.get()] {
            for (TWinDet* other : *this)
                if (other != p)
                    other->Reopen();
            if (OnAfterChange)
                OnAfterChange();
        };
        // The list takes ownership of the page, so the raw page pointer caught by the lambdas
        // stays valid while the book holds it.
        Add(std::move(page));
    }
}

void TWinDetBook::SetParentId(int AValue)
{
    for (TWinDet* p : *this)
        p->SetParentId(AValue);
}

void TWinDetBook::Open()
{
    for (TWinDet* p : *this)
        p->Open();
}

void TWinDetBook::Close()
{
    for (TWinDet* p : *this)
        p->Close();
}

void TWinDetBook::EnableAddBtn()
{
    for (TWinDet* p : *this)
        p->EnableAddBtn();
}

void TWinDetBook::SetReadOnly(bool AValue)
{
    for (TWinDet* p : *this)
        p->SetReadOnly(AValue);
}

void TWinDetBook::SetEnabled(bool AValue)
{
    if (pc)
        pc->setEnabled(AValue);
}
