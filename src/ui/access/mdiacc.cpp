/*
 * Builds the access rights window as a horizontal splitter of three panes: the users and groups
 * tree, the object list and the access editor. Selection changes in the first two panes reach the
 * editor through OnChange callbacks and UsrChange or ObjChange. The editor saves its pending edits
 * on deactivation and on destruction.
 */
#include "ui/access/mdiacc.h"

#include "ui/shell/msgdlg.h"

#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QSplitter>

TMDIAcc::TMDIAcc(QMdiArea* AOwner) : TMDI(AOwner)
{
    Form->setWindowTitle(QStringLiteral("Права доступа"));
    auto* box = new QHBoxLayout(Client());
    box->setContentsMargins(0, 0, 0, 0);
    SP = new QSplitter(Qt::Horizontal, Client());
    SP->setChildrenCollapsible(false);
    box->addWidget(SP);

    WinTreeGrpUsr = std::make_unique<TWinTreeGrpUsr>(SP);
    WinTreeGrpUsr->OnChange = [this](TWinTreeGrpUsr* ASender) { UsrChange(ASender); };
    WinTreeGrpUsr->Init();
    SP->addWidget(WinTreeGrpUsr->Panel);

    WinObjAcc = std::make_unique<TWinObjAcc>(SP);
    WinObjAcc->OnChange = [this](TWinObjAcc* ASender) { ObjChange(ASender); };
    WinObjAcc->Init();
    SP->addWidget(WinObjAcc->Panel);

    WinUsrObjAcc = std::make_unique<TWinUsrObjAcc>(SP);
    SP->addWidget(WinUsrObjAcc->Panel);
    // The editor mirrors the groups and users under this root; a null root leaves it without group
    // and user nodes.
    WinUsrObjAcc->Init(WinTreeGrpUsr->RootGrpUsrItem.get());
    // Index 2 is the editor pane, so it takes any extra width when the splitter grows.
    SP->setStretchFactor(2, 1);
    Form->resize(860, 520);
    SP->setSizes({230, 230, 400});
}

TMDIAcc::~TMDIAcc()
{
    // the editor's nodes refer to the tree's: save and free it first
    if (WinUsrObjAcc)
        Guarded([this] { WinUsrObjAcc->Save(); });
    WinUsrObjAcc.reset();
    WinObjAcc.reset();
    WinTreeGrpUsr.reset();
}

void TMDIAcc::Deactivate()
{
    // Pending edits for the current user and object pair are written whenever the window loses
    // activation.
    WinUsrObjAcc->Save();
}

void TMDIAcc::UsrChange(TWinTreeGrpUsr* ASender)
{
    TGrpUsrNode* n = ASender->GrpUsrNode();
    // Only a user node passes its id. A group or an empty selection passes Null, which turns the
    // editor's marks off.
    WinUsrObjAcc->SetUsrId(n && n->NodeType == guntUsr ? n->Id : Variant::Null());
}

void TMDIAcc::ObjChange(TWinObjAcc* ASender)
{
    WinUsrObjAcc->SetObj(ASender->Obj());
}

void InstallAccessWindows()
{
    // The factory ignores its TObj argument; every request under mtAcc makes a new window.
    MDIFactories()[mtAcc] = [](QMdiArea* AOwner, TObj*) -> std::unique_ptr<TMDI> {
        return std::make_unique<TMDIAcc>(AOwner);
    };
}
