#pragma once

#include "ui/access/grpusr.h"
#include "ui/access/usrobjacc.h"
#include "ui/shell/mdi.h"

#include <QPointer>

#include <memory>

class QSplitter;

// The access rights window: the users and groups, the objects, and the editor
// of the chosen user's access to the chosen object.
class TMDIAcc : public TMDI {
    Q_OBJECT
public:
    explicit TMDIAcc(QMdiArea* AOwner);
    ~TMDIAcc() override;

    void Deactivate() override;
    // It lists every object and edits the access to one of them.
    bool RefersTo(const TObjSet& AObjs) const override { return !AObjs.empty(); }
    bool HasUnsavedWork() const override { return WinUsrObjAcc && WinUsrObjAcc->Modified(); }

    std::unique_ptr<TWinTreeGrpUsr> WinTreeGrpUsr;
    std::unique_ptr<TWinObjAcc> WinObjAcc;
    std::unique_ptr<TWinUsrObjAcc> WinUsrObjAcc;
    QPointer<QSplitter> SP;

private:
    void UsrChange(TWinTreeGrpUsr* ASender);
    void ObjChange(TWinObjAcc* ASender);
};

// Lets the window list open the access rights window.
void InstallAccessWindows();
