#pragma once

#include "catalog/ptrlist.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QMdiArea;
class QMdiSubWindow;
class QWidget;
class TObj;

enum TMDIType { mtNone, mtData, mtConfig, mtAcc };

class TMDI;
class TMDIList;
using TMDIEvent = std::function<void(TMDI*)>;
// Catalogue objects about to be freed or changed in place (fields, links).
using TObjSet = std::set<const TObj*>;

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
    // The list that owns the window; set when the list shows it.
    TMDIList* List = nullptr;
    // Raised by a window that changed the object list (the configurator); the
    // main window rebuilds its data menu. ASender is the grid that changed it.
    std::function<void(QObject* ASender)> OnObjChangeData;

    // The window was deactivated (another child or another program became active).
    virtual void Deactivate() {}
    // Whether the window holds pointers into any of AObjs: their fields, links or
    // the objects themselves. Asked before a catalogue change frees them.
    virtual bool RefersTo(const TObjSet& AObjs) const { return Obj && AObjs.count(Obj); }
    // Whether the window may close now: a window with unsaved work asks the
    // person and keeps it on "Нет". Asked before the form closes, before a
    // new login and before the program ends.
    virtual bool CloseQuery() { return true; }
    // Whether the window holds changes not saved yet; asks nobody. While one
    // does, the catalogue is not reloaded under it.
    virtual bool HasUnsavedWork() const { return false; }

    // What the user's place of the window is kept under: its kind and object.
    QString PlaceKey() const;
    // Writes the window's place (as neither maximised nor minimised) and whether it
    // is maximised to the user's preferences; done when it closes.
    void SavePlace();
    // ARect moved, and shrunk where needed, to lie wholly within AVisible.
    static QRect FitInto(const QRect& ARect, const QRect& AVisible);

private:
    friend class TMDIList;
    // At the first showing: the user's kept place within the visible area, or the
    // window's own; maximised when it was left so, or when the windows shown are.
    void RestorePlace();
    bool FClosing = false;
    bool FWasActive = false;
    bool FPlaced = false;
    bool FOpenMaximized = false;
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
    // Takes a window its own layer made (of a kind that may be open more than
    // once for an object: charts) and shows it.
    TMDI* Adopt(std::unique_ptr<TMDI> AMDI);
    // Closes and frees, at once, every window but AExcept that refers to AObjs:
    // called before a catalogue change frees what they point at.
    void CloseReferring(const TObjSet& AObjs, const TMDI* AExcept);
    // Every window's CloseQuery; false as soon as one keeps its work.
    bool CloseQuery();

    QMdiArea* Owner;

private:
    std::shared_ptr<bool> FAlive;
};
