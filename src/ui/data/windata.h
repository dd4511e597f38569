#pragma once

#include "ui/data/toolbar.h"
#include "ui/data/wintbl.h"
#include "ui/data/wintreegrp.h"

#include <QPointer>

#include <memory>

class QSplitter;

// The browsing panel of one object: its grid and, for objects sorted into
// groups, the group tree to the left of it.
class TWinData : public QObject {
    Q_OBJECT
public:
    TWinData(QObject* AOwner, QWidget* AParent);
    ~TWinData() override;

    void InitById(int AId);
    void InitBySId(TObj* AObj, TObjLink* AObjLink, const QString& ATblSId);
    bool InitByUser(TObj* AObj, TObjLink* AObjLink, int AUserId, bool ARaise);
    void Open();

    Variant FocusedTblRecId() const { return WinTbl->FocusedRecId(); }
    // Opens the panel on that record: its group chosen, its row focused.
    void SetFocusedTblRecId(const Variant& AValue);
    void SetOnTblDblClick(const TNotifyEvent& AValue);

    QWidget* Panel() const { return FPanel; }
    std::unique_ptr<TWinTbl> WinTbl;
    std::unique_ptr<TWinTreeGrp> WinTreeGrp;
    QSplitter* Splitter = nullptr;

private:
    void BuildTree();
    void MoveGroupToRoot(TTreeItem* AItem);

    QPointer<QWidget> FPanel;
};

// The modal value picker: the records of an object in a data panel; returns the chosen key.
class TWinSelVal : public QObject {
    Q_OBJECT
public:
    TWinSelVal(QObject* AOwner, QWidget* AParentPosition);
    ~TWinSelVal() override;

    void Init(TObj* AObj, const QString& ATblSId, const QString& AFormCapt);
    bool Execute();

    Variant Value = Variant::Null();
    TDialogForm* Form = nullptr;
    std::unique_ptr<TWinData> WinData;
    std::unique_ptr<TWinBotBtns> WinBotBtns;

private:
    QPointer<QWidget> FParentPosition;
    TObj* FObj = nullptr;
};
