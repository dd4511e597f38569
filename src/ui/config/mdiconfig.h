#pragma once

#include "ui/config/wintblconf.h"
#include "ui/shell/mdi.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QSplitter;
class QTabWidget;
class TWinCardConf;
class TWinDetCheckList;
class TWinTreeTbl;

// The configurator: the objects on the left; on the right, for the focused
// object, its fields, the links in which it is parent (with their grid
// layouts), the links in which it is child, its card layouts, grid layouts and
// detail books. The focused rows propagate from left to right; deleting an
// object, a field or a child link changes schema and catalogue together.
// Changes to the object list raise OnObjChangeData (of TMDI) with the object grid.
class TMDIConfig : public TMDI {
    Q_OBJECT
public:
    explicit TMDIConfig(QMdiArea* AOwner);
    ~TMDIConfig() override;

    std::unique_ptr<TWinTblObj> WinTblObj;
    std::unique_ptr<TWinTblFld> WinTblFld;
    std::unique_ptr<TWinTblDepChild> WinTblDepChildObj;
    std::unique_ptr<TWinTblTbl> WinTblChildTbl;
    QPointer<QWidget> TblTreeChild;         // the column tree of the link's grid layout comes later
    std::unique_ptr<TWinTblDepParent> WinTblParent;
    std::unique_ptr<TWinTblCard> WinTblCard;
    QPointer<QWidget> WinCardConf;          // the card designer comes later
    std::unique_ptr<TWinTblTbl> WinTblTbl;
    QPointer<QWidget> TblTree;              // the column tree of the grid layout comes later
    std::unique_ptr<TWinTblDetBook> WinTblDetBook;
    QPointer<QWidget> WinDetCheckList;      // the detail-book designer comes later

    // The designers in those panes.
    std::unique_ptr<TWinTreeTbl> TreeTblChild;
    std::unique_ptr<TWinCardConf> CardConf;
    std::unique_ptr<TWinTreeTbl> TreeTbl;
    std::unique_ptr<TWinDetCheckList> DetCheckList;

    QTabWidget* PCObj = nullptr;
    QTabWidget* PC = nullptr;

    // Unsaved work in a designer is asked about, as a card asks.
    bool CloseQuery() override;
    bool HasUnsavedWork() const override;

private:
    void ObjChangeFocus();
    void ObjChangeData();
    void FldChangeData();
    void DepChildChangeFocus();
    void DepChildChangeData();
    void BeforeFree(const TObjSet& AObjs);
    void BeforeDrop(const TObjSet& AObjs);

    // The designers' side of the propagation. Following a focus (AAsk), a
    // designer with unsaved work asks first and keeps it on "Нет"; after a
    // catalogue change it follows at once, since what it showed may be gone.
    void InitTblTree(TObj* AObj, bool AAsk);
    void SetTblTreeTblId(const Variant& AId, bool AAsk);
    void InitTblTreeChild(TObj* AObj, bool AAsk);
    void SetTblTreeChildTblId(const Variant& AId, bool AAsk);
    void SetCardConfCardId(const Variant& AId, bool AAsk);
    void SetDetCheckListObj(TObj* AObj, bool AAsk);
    void SetDetCheckListDetBookId(const Variant& AId, bool AAsk);
    // Whether a designer's work may go; asked once per designer and action of the person.
    bool MayDrop(const void* ADesigner, bool AModified, bool AAsk);
    // Runs one action of the person (a focus moved, data changed), the ones it sets off inside it.
    void Act(const std::function<void()>& AWork);

    Variant FTblTreeTblId;
    Variant FDetBookId;
    int FActDepth = 0;
    std::map<const void*, bool> FAnswers;
};

// Lets the window list open the configurator.
void InstallConfigWindows();

// For a change about to free or reload catalogue entries of AObjs: closes
// every child window, but the one AFrom lives in, that points into them.
// AFrom is anything owned inside a child window (a grid, a card's owner); with
// no window around it nothing happens.
void CloseWindowsReferring(QObject* AFrom, const TObjSet& AObjs);

// The child window, but the one AFrom lives in, that shows the rows of AObj or
// reads any of AObjs; nullptr when there is none (or no window around AFrom).
TMDI* WindowOn(QObject* AFrom, const TObj* AObj, const TObjSet& AObjs);

// Before tables of AObjs are dropped: lets go of what keeps them in use in this
// attachment, the objects' cached statements and the read transaction (restarted
// once the grids left open have read their remaining rows).
void ReleaseTables(QObject* AFrom, const TObjSet& AObjs);
