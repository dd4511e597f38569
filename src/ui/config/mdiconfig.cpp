/*
 * Builds the configurator window: an object grid on the left and, on the right, tabs for the
 * chosen object's fields, the links where it is parent (with their grid layouts and column tree),
 * the links where it is child (read only), card layouts with the card designer, grid layouts with
 * their column tree, and detail books with their designer. Focus and data changes of the grids
 * reach the dependent grids and designers through Act, which keeps one "discard changes?" answer
 * per designer for each user action. The free functions close windows that refer to objects about
 * to go, find another window on an object, and release cached statements before the read
 * transaction restarts. The destructor detaches the handlers, then frees the designers before the
 * widgets that host them and before the grids.
 */
#include "ui/config/mdiconfig.h"

#include "ui/config/carddesigner.h"
#include "ui/config/detdesigner.h"
#include "ui/config/tbldesigner.h"

#include "catalog/obj.h"
#include "ui/shell/msgdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Minimum width in pixels of the left object pane; the next two are the starting heights of the
// upper panes in the vertical splitters.
constexpr int ObjPaneWidth = 200;
constexpr int ChildLinkHeight = 150;
constexpr int LayoutGridHeight = 100;

// Looks up the catalogue object whose table is ATable.
TObj* CatObj(const char* ATable)
{
    return DB->ObjList->GetObjByTable(QString::fromLatin1(ATable));
}

// Never returns, so ChildLink and LinkOfFld may return their link right after the check.
[[noreturn]] void RaiseNoLink(const QString& AParent, const QString& AChild)
{
    RaisePosFmt(QStringLiteral("В каталоге нет связи \"%s\" → \"%s\": конфигуратор открыть нельзя."),
                {AParent, AChild});
}

// The link from AParent to its child table AChild.
TObjLink* ChildLink(const char* AParent, const char* AChild)
{
    // Searches AParent's child links by the child object's table name.
    TObjLink* l = CatObj(AParent)->ChildList.GetByChiObjTable(QString::fromLatin1(AChild));
    if (!l)
        RaiseNoLink(QString::fromLatin1(AParent), QString::fromLatin1(AChild));
    return l;
}

// The link from AParent that the reference field AField of AChild forms.
TObjLink* LinkOfFld(const char* AParent, const char* AChild, const char* AField)
{
    // The link is found from the child's side, through the parent link that its field AField
    // forms.
    TObj* child = CatObj(AChild);
    TObjLink* l = child->ParentList.GetByFld(child->GetFldByField(QString::fromLatin1(AField)));
    // A field that refers to some other table than AParent is treated as a missing link too.
    if (!l || l->ParentObj() != CatObj(AParent))
        RaiseNoLink(QString::fromLatin1(AParent), QString::fromLatin1(AChild) + u'.' + QString::fromLatin1(AField));
    return l;
}

QString LinkCapt(TObjLink* ALink, TObj* AChild)
{
    // An uncaptioned link takes the child object's caption.
    return ALink->Capt().isEmpty() ? AChild->Capt() : ALink->Capt();
}

// A tab page holding one pane, or a grid on top and a pane below a splitter.
QWidget* Page(QTabWidget* APC, const QString& ACapt)
{
    auto* page = new QWidget(APC);
    auto* box = new QVBoxLayout(page);
    // Zero margins and spacing let the single pane or splitter fill the whole page.
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    APC->addTab(page, ACapt);
    return page;
}

QSplitter* VSplitter(QWidget* APage)
{
    auto* sp = new QSplitter(Qt::Vertical, APage);
    // No pane can be dragged down to zero height and vanish.
    sp->setChildrenCollapsible(false);
    APage->layout()->addWidget(sp);
    return sp;
}

// Lays out the panes of a splitter top to bottom: the given heights, the last one takes the rest.
void Stack(QSplitter* ASp, const QList<QWidget*>& APanes, const QList<int>& AHeights)
{
    for (QWidget* w : APanes)
        ASp->addWidget(w);
    QList<int> sizes = AHeights;
    // The last pane gets 400 as its starting size, so AHeights holds one entry fewer than APanes;
    // e.g. three panes with {150, 100} get sizes {150, 100, 400}.
    sizes.append(400);
    ASp->setSizes(sizes);
    // Only the last pane has stretch factor 1, so only it grows or shrinks when the window is
    // resized.
    for (int i = 0; i < APanes.size(); ++i)
        ASp->setStretchFactor(i, i == APanes.size() - 1 ? 1 : 0);
}

// The catalogue's columns are mostly flags with long captions: each column is
// at least as wide as its caption.
void FitCaptions(TWinTbl* ATbl)
{
    QHeaderView* h = ATbl->vt->horizontalHeader();
    for (int i = 0; i < ATbl->ColumnCount(); ++i) {
        const QString capt = ATbl->Model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        // Caption width plus the header margin on both sides plus 4 pixels; columns are only ever
        // widened here, never narrowed.
        const int need = h->fontMetrics().horizontalAdvance(capt) + 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
        if (ATbl->vt->columnWidth(i) < need)
            ATbl->vt->setColumnWidth(i, need);
    }
}

} // namespace

TMDIConfig::TMDIConfig(QMdiArea* AOwner) : TMDI(AOwner)
{
    Form->setWindowTitle(QStringLiteral("Конфигуратор"));
    // every look-up first: a catalogue without what the window needs leaves no half-built window
    TObj* objObj = CatObj("OBJ");
    TObj* objDep = CatObj("DEP");
    // Each link names the table of a tab; the child object of its ChildFld feeds that tab's grid
    // and caption.
    TObjLink* fldLink = ChildLink("OBJ", "FLD");
    TObjLink* cardLink = ChildLink("OBJ", "CARD");
    TObjLink* tblLink = ChildLink("OBJ", "TBL");
    TObjLink* detBookLink = ChildLink("OBJ", "DETBOOK");
    TObjLink* depTblLink = ChildLink("DEP", "TBL");
    // childLink is the link from OBJ formed by DEP.OBJ_ID; parentLink is the link from FLD formed
    // by DEP.FLD_ID.
    TObjLink* childLink = LinkOfFld("OBJ", "DEP", "OBJ_ID");
    TObjLink* parentLink = LinkOfFld("FLD", "DEP", "FLD_ID");

    auto* box = new QHBoxLayout(Client());
    box->setContentsMargins(0, 0, 0, 0);
    auto* sp = new QSplitter(Qt::Horizontal, Client());
    sp->setChildrenCollapsible(false);
    box->addWidget(sp);

    PCObj = new QTabWidget(sp);
    QWidget* objPage = Page(PCObj, objObj->Capt2());
    WinTblObj = std::make_unique<TWinTblObj>(this, objPage);
    WinTblObj->InitBySId(objObj, nullptr, QStringLiteral("Obj"));
    sp->addWidget(PCObj);

    PC = new QTabWidget(sp);
    sp->addWidget(PC);
    // Only the tab side stretches, so widening the window leaves the object pane's width alone.
    sp->setStretchFactor(0, 0);
    sp->setStretchFactor(1, 1);
    // at least the given width; wider when the grid's buttons need it, so that
    // none of them hides behind the toolbar's overflow
    const int objWidth = std::max(ObjPaneWidth, WinTblObj->WinToolBar->ToolBar->sizeHint().width() +
                                                    2 * PCObj->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    // E.g. a toolbar hint of 230 and a frame width of 1 give max(200, 230 + 2 + 8) = 240.
    sp->setSizes({objWidth, 700});

    // 1. fields
    QWidget* page = Page(PC, fldLink->ChildFld()->Obj()->Capt2());
    WinTblFld = std::make_unique<TWinTblFld>(this, page);
    WinTblFld->InitBySId(fldLink->ChildFld()->Obj(), fldLink, QStringLiteral("Fld"));

    // 2. links in which the object is parent, with their grid layouts and column tree
    page = Page(PC, LinkCapt(childLink, objDep));
    QSplitter* psp = VSplitter(page);
    WinTblDepChildObj = std::make_unique<TWinTblDepChild>(this, psp);
    WinTblDepChildObj->InitBySId(objDep, childLink, QStringLiteral("ChildLink"));
    WinTblChildTbl = std::make_unique<TWinTblTbl>(this, psp);
    WinTblChildTbl->InitBySId(depTblLink->ChildFld()->Obj(), depTblLink, QStringLiteral("Tbl"));
    TblTreeChild = new QWidget(psp);
    // Three panes take two heights: the link grid 150, the layout grid 100, the column tree the
    // rest.
    Stack(psp, {WinTblDepChildObj->Panel(), WinTblChildTbl->Panel(), TblTreeChild}, {ChildLinkHeight, LayoutGridHeight});
    TreeTblChild = std::make_unique<TWinTreeTbl>(this, TblTreeChild);

    // 3. links in which the object is child: read only here
    page = Page(PC, LinkCapt(parentLink, objDep));
    WinTblParent = std::make_unique<TWinTblDepParent>(this, page);
    WinTblParent->InitBySId(objDep, parentLink, QStringLiteral("ParentLink"));
    // A button the toolbar lacks yields null and is skipped; AlwaysDisable keeps the others off
    // whatever the grid's later state.
    for (TBtnType bt : {btAdd, btEdit, btDel})
        if (TWinToolBtn* b = WinTblParent->WinToolBar->GetByBtnType(bt)) {
            b->SetEnabled(false);
            b->AlwaysDisable = true;
        }

    // 4. card layouts and the card designer
    page = Page(PC, cardLink->ChildFld()->Obj()->Capt2());
    psp = VSplitter(page);
    WinTblCard = std::make_unique<TWinTblCard>(this, psp);
    WinTblCard->InitBySId(cardLink->ChildFld()->Obj(), cardLink, QStringLiteral("Card"));
    WinCardConf = new QWidget(psp);
    Stack(psp, {WinTblCard->Panel(), WinCardConf}, {LayoutGridHeight});
    CardConf = std::make_unique<TWinCardConf>(this, WinCardConf);

    // 5. grid layouts and their column tree
    page = Page(PC, tblLink->ChildFld()->Obj()->Capt2());
    psp = VSplitter(page);
    WinTblTbl = std::make_unique<TWinTblTbl>(this, psp);
    WinTblTbl->InitBySId(tblLink->ChildFld()->Obj(), tblLink, QStringLiteral("Tbl"));
    TblTree = new QWidget(psp);
    Stack(psp, {WinTblTbl->Panel(), TblTree}, {LayoutGridHeight});
    TreeTbl = std::make_unique<TWinTreeTbl>(this, TblTree);

    // 6. detail books and their designer
    page = Page(PC, detBookLink->ChildFld()->Obj()->Capt2());
    psp = VSplitter(page);
    WinTblDetBook = std::make_unique<TWinTblDetBook>(this, psp);
    WinTblDetBook->InitBySId(detBookLink->ChildFld()->Obj(), detBookLink, QStringLiteral("DetBook"));
    WinDetCheckList = new QWidget(psp);
    Stack(psp, {WinTblDetBook->Panel(), WinDetCheckList}, {LayoutGridHeight});
    DetCheckList = std::make_unique<TWinDetCheckList>(this, WinDetCheckList);

    // Runs after every InitBySId, when the columns and their captions exist.
    for (TWinTbl* t : std::initializer_list<TWinTbl*>{WinTblObj.get(), WinTblFld.get(), WinTblDepChildObj.get(),
                                                      WinTblChildTbl.get(), WinTblParent.get(), WinTblCard.get(),
                                                      WinTblTbl.get(), WinTblDetBook.get()})
        FitCaptions(t);

    // Each handler goes through Act, so one user action that moves several designers asks about
    // unsaved changes at most once per designer.
    WinTblObj->OnChangeFocus = [this] { Act([this] { ObjChangeFocus(); }); };
    WinTblObj->OnChangeData = [this](TWinTbl*) { Act([this] { ObjChangeData(); }); };
    WinTblFld->OnChangeData = [this](TWinTbl*) { Act([this] { FldChangeData(); }); };
    WinTblDepChildObj->OnChangeFocus = [this] { Act([this] { DepChildChangeFocus(); }); };
    WinTblDepChildObj->OnChangeData = [this](TWinTbl*) { Act([this] { DepChildChangeData(); }); };
    WinTblChildTbl->OnChangeFocus = [this] {
        Act([this] { SetTblTreeChildTblId(WinTblChildTbl->FocusedRecId(), true); });
    };
    WinTblCard->OnChangeFocus = [this] { Act([this] { SetCardConfCardId(WinTblCard->FocusedRecId(), true); }); };
    WinTblTbl->OnChangeFocus = [this] { Act([this] { SetTblTreeTblId(WinTblTbl->FocusedRecId(), true); }); };
    WinTblDetBook->OnChangeFocus = [this] {
        Act([this] { SetDetCheckListDetBookId(WinTblDetBook->FocusedRecId(), true); });
    };
    // The object, field and parent-link grids share one BeforeFree; only the object grid also gets
    // BeforeDrop.
    const TObjSetEvent beforeFree = [this](const TObjSet& AObjs) { BeforeFree(AObjs); };
    WinTblObj->OnBeforeFree = beforeFree;
    WinTblFld->OnBeforeFree = beforeFree;
    WinTblDepChildObj->OnBeforeFree = beforeFree;
    WinTblObj->OnBeforeDrop = [this](const TObjSet& AObjs) { BeforeDrop(AObjs); };

    Form->resize(960, 600);
    // Opened after all handlers are attached.
    WinTblObj->Open();
    WinTblObj->SetFocus();
}

TMDIConfig::~TMDIConfig()
{
    // Handlers are cleared first, so closing and freeing the grids below does not call back into
    // members already freed.
    for (TWinTbl* t : std::initializer_list<TWinTbl*>{WinTblObj.get(), WinTblFld.get(), WinTblDepChildObj.get(),
                                                      WinTblChildTbl.get(), WinTblParent.get(), WinTblCard.get(),
                                                      WinTblTbl.get(), WinTblDetBook.get()})
        if (t) {
            t->OnChangeFocus = nullptr;
            t->OnChangeData = nullptr;
        }
    if (WinTblObj)
        WinTblObj->Close();
    // Designers are freed before the widgets that host them, and those before the grids in whose
    // splitters they sit.
    DetCheckList.reset();
    TreeTbl.reset();
    CardConf.reset();
    TreeTblChild.reset();
    delete WinDetCheckList.data();
    WinTblDetBook.reset();
    delete TblTreeChild.data();
    WinTblChildTbl.reset();
    WinTblParent.reset();
    WinTblDepChildObj.reset();
    delete WinCardConf.data();
    WinTblCard.reset();
    delete TblTree.data();
    WinTblTbl.reset();
    WinTblFld.reset();
    WinTblObj.reset();
}

// ---------------------------------------------------------------- propagation

void TMDIConfig::ObjChangeFocus()
{
    const Variant id = WinTblObj->FocusedRecId();
    // a closed grid tells its listeners without passing through its own focus change
    WinTblObj->CurrentObj = FindObjById(id);
    // No focused object: the current field and link are cleared, every dependent grid closes and
    // the designers are reset to no object, asking first about unsaved changes.
    if (id.IsNull()) {
        WinTblFld->CurrentFld = nullptr;
        WinTblDepChildObj->CurrentObjLink = nullptr;
        WinTblFld->Close();
        WinTblDepChildObj->Close();
        WinTblParent->Close();
        WinTblCard->Close();
        WinTblTbl->Close();
        InitTblTree(nullptr, true);
        WinTblDetBook->Close();
        SetDetCheckListObj(nullptr, true);
        return;
    }
    // Each of these grids filters on the focused object's id and reloads.
    for (TWinTbl* t : std::initializer_list<TWinTbl*>{WinTblFld.get(), WinTblDepChildObj.get(), WinTblParent.get(),
                                                      WinTblCard.get(), WinTblTbl.get()}) {
        t->SetParentId(id);
        t->Reopen();
    }
    InitTblTree(WinTblObj->CurrentObj, true);
    WinTblDetBook->SetParentId(id);
    WinTblDetBook->Reopen();
    SetDetCheckListObj(WinTblObj->CurrentObj, true);
}

void TMDIConfig::ObjChangeData()
{
    // a row whose object left the catalogue with another (a group hierarchy
    // with its object) leaves the grid as well
    bool stale = false;
    // A row is stale when the id in its primary-key column no longer finds a catalogue object.
    for (const TRow& row : WinTblObj->Rows)
        stale = stale || !FindObjById(row[static_cast<size_t>(WinTblObj->SelectSQL->PKSQLFldIndex)]);
    if (stale) {
        const Variant id = WinTblObj->FocusedRecId();
        // Reloading drops the stale rows; focus then returns to the previously focused id.
        WinTblObj->Reopen();
        if (!id.IsNull())
            WinTblObj->SetFocusRecId(id.AsInteger());
    }
    // External listeners hear of the change before the designers are refreshed.
    if (OnObjChangeData)
        OnObjChangeData(WinTblObj.get());
    // AAsk is false here, so MayDrop passes without a prompt and unsaved designer changes are
    // discarded; FTblTreeTblId restores the layout last shown.
    InitTblTree(WinTblObj->CurrentObj, false);
    SetTblTreeTblId(FTblTreeTblId, false);
    SetCardConfCardId(WinTblCard->FocusedRecId(), false);
    WinTblFld->Reopen();
}

void TMDIConfig::FldChangeData()
{
    // A field change rebuilds the column tree and the card designer, again without asking.
    InitTblTree(WinTblObj->CurrentObj, false);
    SetTblTreeTblId(FTblTreeTblId, false);
    SetCardConfCardId(WinTblCard->FocusedRecId(), false);
}

void TMDIConfig::DepChildChangeFocus()
{
    const Variant id = WinTblDepChildObj->FocusedRecId();
    TObjLink* link = WinTblDepChildObj->CurrentObjLink;
    if (!id.IsNull()) {
        // The column tree follows the child object of the focused link, or no object when the link
        // or its child field is absent.
        InitTblTreeChild(link && link->ChildFld() ? link->ChildFld()->Obj() : nullptr, true);
        WinTblChildTbl->SetParentId(id);
        WinTblChildTbl->Reopen();
    } else {
        InitTblTreeChild(nullptr, true);
        WinTblChildTbl->Close();
    }
    // The column tree's layout is cleared on each move; the layout grid's own focus handler sets
    // it again.
    SetTblTreeChildTblId(Variant::Null(), true);
}

void TMDIConfig::DepChildChangeData()
{
    // Refreshes the detail designer for the current object and the last detail book it showed,
    // without asking.
    SetDetCheckListObj(WinTblObj->CurrentObj, false);
    SetDetCheckListDetBookId(FDetBookId, false);
}

void TMDIConfig::BeforeFree(const TObjSet& AObjs)
{
    CloseWindowsReferring(this, AObjs);
}

void TMDIConfig::BeforeDrop(const TObjSet& AObjs)
{
    BeforeFree(AObjs);
    // the read transaction ends next: the grids left open read their remaining rows first
    std::vector<TWinTbl*> grids;
    // With a window list every window's grids are collected; without one only this window's own.
    if (List)
        for (TMDI* m : *List)
            for (TWinTbl* t : m->findChildren<TWinTbl*>())
                grids.push_back(t);
    else
        for (TWinTbl* t : findChildren<TWinTbl*>())
            grids.push_back(t);
    for (TWinTbl* t : grids)
        if (t->IsOpen())
            t->GotoEnd();
}

// The designers' side: each follows the row focused in the grid above it.

bool TMDIConfig::MayDrop(const void* ADesigner, bool AModified, bool AAsk)
{
    // An unmodified designer, or a call that does not ask, always passes.
    if (!AModified || !AAsk)
        return true;
    // Within one Act a designer is asked once: e.g. two refreshes of TreeTbl in one action prompt
    // on the first and reuse its answer on the second.
    const auto it = FAnswers.find(ADesigner);
    if (it != FAnswers.end())
        return it->second;
    const bool may = AskYesNo(QStringLiteral("Отменить изменения?"), Form);
    FAnswers[ADesigner] = may;
    return may;
}

void TMDIConfig::Act(const std::function<void()>& AWork)
{
    // Only the outermost Act clears the answers, so nested Acts share them.
    if (FActDepth == 0)
        FAnswers.clear();
    ++FActDepth;
    try {
        AWork();
    } catch (...) {
        // The depth is restored on an exception too, so the next action still starts with no
        // answers.
        --FActDepth;
        throw;
    }
    --FActDepth;
}

bool TMDIConfig::HasUnsavedWork() const
{
    return (CardConf && CardConf->Modified()) || (TreeTbl && TreeTbl->Modified())
           || (TreeTblChild && TreeTblChild->Modified()) || (DetCheckList && DetCheckList->Modified());
}

bool TMDIConfig::CloseQuery()
{
    // One question covers all four designers.
    return !HasUnsavedWork() || AskYesNo(QStringLiteral("Отменить изменения?"), Form);
}

void TMDIConfig::InitTblTree(TObj* AObj, bool AAsk)
{
    // When the user keeps the changes, the designer keeps its current content and object.
    if (TreeTbl && MayDrop(TreeTbl.get(), TreeTbl->Modified(), AAsk))
        TreeTbl->Init(AObj);
}

void TMDIConfig::SetTblTreeTblId(const Variant& AId, bool AAsk)
{
    if (!TreeTbl || !MayDrop(TreeTbl.get(), TreeTbl->Modified(), AAsk))
        return;
    // The id is stored only when the designer takes it, so FTblTreeTblId always matches what
    // TreeTbl shows.
    FTblTreeTblId = AId;
    TreeTbl->SetTblId(AId);
}

void TMDIConfig::InitTblTreeChild(TObj* AObj, bool AAsk)
{
    if (TreeTblChild && MayDrop(TreeTblChild.get(), TreeTblChild->Modified(), AAsk))
        TreeTblChild->Init(AObj);
}

void TMDIConfig::SetTblTreeChildTblId(const Variant& AId, bool AAsk)
{
    if (TreeTblChild && MayDrop(TreeTblChild.get(), TreeTblChild->Modified(), AAsk))
        TreeTblChild->SetTblId(AId);
}

void TMDIConfig::SetCardConfCardId(const Variant& AId, bool AAsk)
{
    if (CardConf && MayDrop(CardConf.get(), CardConf->Modified(), AAsk))
        CardConf->SetCardId(AId);
}

void TMDIConfig::SetDetCheckListObj(TObj* AObj, bool AAsk)
{
    if (DetCheckList && MayDrop(DetCheckList.get(), DetCheckList->Modified(), AAsk))
        DetCheckList->SetObj(AObj);
}

void TMDIConfig::SetDetCheckListDetBookId(const Variant& AId, bool AAsk)
{
    if (!DetCheckList || !MayDrop(DetCheckList.get(), DetCheckList->Modified(), AAsk))
        return;
    // Like FTblTreeTblId, FDetBookId changes only when the designer takes the id.
    FDetBookId = AId;
    DetCheckList->SetDetBookId(AId);
}

void CloseWindowsReferring(QObject* AFrom, const TObjSet& AObjs)
{
    // Walks up the parents to the first enclosing window and hands its list the objects and that
    // window; a window without a list does nothing.
    for (QObject* o = AFrom; o; o = o->parent())
        if (auto* m = qobject_cast<TMDI*>(o)) {
            if (m->List)
                m->List->CloseReferring(AObjs, m);
            return;
        }
}

namespace {

TMDI* WindowAround(QObject* AFrom)
{
    for (QObject* o = AFrom; o; o = o->parent())
        if (auto* m = qobject_cast<TMDI*>(o))
            return m;
    return nullptr;
}

} // namespace

// Returns another window of the same list that is on AObj or refers to any of AObjs; null when
// there is no enclosing window, no list or no match.
TMDI* WindowOn(QObject* AFrom, const TObj* AObj, const TObjSet& AObjs)
{
    TMDI* self = WindowAround(AFrom);
    if (!self || !self->List)
        return nullptr;
    for (TMDI* m : *self->List)
        if (m != self && ((AObj && m->Obj == AObj) || m->RefersTo(AObjs)))
            return m;
    return nullptr;
}

void ReleaseTables(QObject* AFrom, const TObjSet& AObjs)
{
    // every object's cached statements, not only theirs: a value template of
    // another object may read their tables through a reference
    std::vector<const TObj*> objs(AObjs.begin(), AObjs.end());
    if (DB->ObjList)
        for (const TObj* o : *DB->ObjList)
            objs.push_back(o);
    for (const TObj* o : objs)
        for (TIBSQL* q : {o->IBSQLS.get(), o->IBSQLS2.get()})
            if (q)
                q->FreeHandle();
    // The database-wide cached statements are freed as well.
    for (TIBSQL* q : {DB->IBSQLS.get(), DB->IBSQLC.get()})
        if (q)
            q->FreeHandle();
    // the read transaction ends next: the grids left open read their remaining rows first
    QList<TWinTbl*> grids;
    TMDI* self = WindowAround(AFrom);
    // Grids of every window in the list, or only the enclosing window's when it has no list; with
    // no enclosing window none are read to the end.
    if (self && self->List) {
        for (TMDI* m : *self->List)
            grids += m->findChildren<TWinTbl*>();
    } else if (self) {
        grids = self->findChildren<TWinTbl*>();
    }
    for (TWinTbl* t : grids)
        if (t->IsOpen())
            t->GotoEnd();
    // Runs last, after every statement was released and every open grid read to its end.
    DB->RestartReadTransaction();
}

void InstallConfigWindows()
{
    // The configurator is registered for mtConfig; its factory ignores the object argument.
    MDIFactories()[mtConfig] = [](QMdiArea* AOwner, TObj*) -> std::unique_ptr<TMDI> {
        return std::make_unique<TMDIConfig>(AOwner);
    };
}
