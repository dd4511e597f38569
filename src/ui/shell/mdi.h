#pragma once

#include "catalog/ptrlist.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QWidget;
class TObj;

enum TMDIType { mtNone, mtData, mtConfig, mtAcc };

class TMDI;
using TMDIEvent = std::function<void(TMDI*)>;

// One child window of the main window; owns its form and reports its end.
class TMDI : public QObject {
    Q_OBJECT
public:
    explicit TMDI(QMdiArea* AOwner);
    ~TMDI() override;

    void Show();
    // The form's client area, where a window's panels go.
    QWidget* Client() const;

    QPointer<QMdiSubWindow> Form;
    TMDIEvent OnFormDestroy;
    TMDIType MDIType = mtNone;
    TObj* Obj = nullptr;

    // The window was deactivated (another child or another program became active).
    virtual void Deactivate() {}

private:
    friend class TMDIList;
    bool FClosing = false;
    bool FWasActive = false;
};

// Makes the window of one kind; the layers that build the windows install them.
using TMDIFactory = std::function<std::unique_ptr<TMDI>(QMdiArea* AOwner, TObj* AObj)>;
std::map<TMDIType, TMDIFactory>& MDIFactories();

// The open child windows: at most one per kind and object.
class TMDIList : public TPtrList<TMDI, true> {
public:
    explicit TMDIList(QMdiArea* AOwner);
    ~TMDIList();
    TMDI* Show(TMDIType AMDIType, TObj* AObj);

    QMdiArea* Owner;

private:
    std::shared_ptr<bool> FAlive;
};
