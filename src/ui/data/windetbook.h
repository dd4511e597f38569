#pragma once

#include "ui/data/wintbl.h"
#include "views/detbook.h"

#include <QPointer>

#include <functional>
#include <memory>

class QTabWidget;

// One detail page of a card.
class TWinDet {
public:
    virtual ~TWinDet() = default;
    TNotifyEvent OnNewRecord;
    TNotifyEvent OnAfterChange;

    virtual void SetParentId(int AValue) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // Reads the rows again when open: a change on another page may have changed them.
    virtual void Reopen() = 0;
    virtual void EnableAddBtn() = 0;
    // No line added, changed or deleted: the card's record may not be changed.
    virtual void SetReadOnly(bool AValue) = 0;
};

// A detail page holding the grid of one link's child rows.
class TWinDetTbl : public TWinDet {
public:
    TWinDetTbl(QObject* AOwner, QWidget* AParent);

    void Init(TObjLink* AObjLink, int AUserId);
    void SetParentId(int AValue) override;
    void Open() override;
    void Close() override;
    void Reopen() override;
    void EnableAddBtn() override;
    void SetReadOnly(bool AValue) override;

    TObjLink* ObjLink = nullptr;
    int UserId = 0;
    std::unique_ptr<TWinTbl> WinTbl;

private:
    QObject* FOwner;
    QPointer<QWidget> FParent;
};

// Grids made for particular links instead of the plain one.
using TDetTblFactory = std::function<std::unique_ptr<TWinTbl>(QObject* AOwner, QWidget* AParent)>;
// Keyed by the link's string identifier; the deal windows fill it.
TDetTblFactory& DetTblFactory(const QString& ALinkSId);

// The detail pages of a card: one page per link of the object's detail book.
class TWinDetBook : public TPtrList<TWinDet, true> {
public:
    TWinDetBook(QObject* AOwner, QWidget* AParent);
    virtual ~TWinDetBook();

    virtual void LoadBook(TObj* AObj, int AUserId);
    virtual void Init(TObj* AObj, int AUserId);
    void SetParentId(int AValue);
    void Open();
    void Close();
    void EnableAddBtn();
    void SetEnabled(bool AValue);
    void SetReadOnly(bool AValue);

    QObject* Owner;
    QPointer<QWidget> Parent;
    int UserId = 0;
    QTabWidget* pc = nullptr;
    std::unique_ptr<TDetBook> DetBook;
    TNotifyEvent OnNewRecord;
    TNotifyEvent OnAfterChange;
};
