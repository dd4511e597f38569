/*
 * Keeps the program's MDI windows. TMDI wraps one sub-window form and stores its place in user
 * preferences per type and object. TMDIList owns the wrappers: Show reuses a wrapper with the same
 * type and object, or builds one from a factory registered by type. When a form is destroyed,
 * OnFormDestroy extracts its wrapper from the list and deletes it later; a shared flag stops this
 * once the list itself is being destroyed.
 */
#include "ui/shell/mdi.h"

#include "catalog/obj.h"
#include "core/exceptionpos.h"
#include "core/userprefs.h"
#include "ui/shell/msgdlg.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <vector>

namespace {

// Tells its wrapper when it is being closed, so that closing never counts as leaving it.
class TMDIForm : public QMdiSubWindow {
public:
    // TMDI sets these handlers: OnCloseQuery returning false cancels the close, and OnClosing runs
    // just before an accepted close.
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnClosing;
    // The place the window has when neither maximised nor minimised: what is kept.
    QRect NormalGeometry;

protected:
    void moveEvent(QMoveEvent* AEvent) override
    {
        QMdiSubWindow::moveEvent(AEvent);
        KeepNormal();
    }
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QMdiSubWindow::resizeEvent(AEvent);
        KeepNormal();
    }
    void KeepNormal()
    {
        // Moves and resizes while maximised or minimised do not overwrite it, so the saved
        // geometry is always the normal one.
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
            NormalGeometry = geometry();
    }
    void closeEvent(QCloseEvent* AEvent) override
    {
        if (OnCloseQuery && !OnCloseQuery()) {
            AEvent->ignore();
            return;
        }
        if (OnClosing)
            OnClosing();
        QMdiSubWindow::closeEvent(AEvent);
    }
};

} // namespace

std::map<TMDIType, TMDIFactory>& MDIFactories()
{
    // A function-local static is created on first use, so factories can register themselves
    // regardless of static initialisation order.
    static std::map<TMDIType, TMDIFactory> factories;
    return factories;
}

// ---------------------------------------------------------------- TMDI

TMDI::TMDI(QMdiArea* AOwner)
{
    // With WA_DeleteOnClose, an accepted close deletes the form, and its destroyed signal then
    // reaches OnFormDestroy.
    auto* form = new TMDIForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWidget(new QWidget);
    form->OnCloseQuery = [this] {
        bool may = false;
        Guarded([&] { may = CloseQuery(); });
        return may;
    };
    form->OnClosing = [this] {
        // FClosing keeps the activation change caused by closing from calling Deactivate.
        FClosing = true;
        Guarded([this] { SavePlace(); });
    };
    Form = form;
    AOwner->addSubWindow(form);
    connect(form, &QObject::destroyed, this, [this] {
        if (OnFormDestroy)
            OnFormDestroy(this);
    });
    // Deactivate runs only when activation moves from this form to another; FWasActive records
    // whether the form was the active one last time.
    connect(AOwner, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* AActive) {
        if (Form && AActive != Form && !FClosing && FWasActive)
            Guarded([this] { Deactivate(); });
        FWasActive = Form && AActive == Form;
    });
}

TMDI::~TMDI()
{
    // The place is saved while the form still exists; OnFormDestroy is dropped so that deleting
    // the form here does not call back into the list.
    SavePlace();
    OnFormDestroy = nullptr;
    FClosing = true;
    // Form is a QPointer, so a form that is already gone gives null, and deleting null does
    // nothing.
    delete Form.data();
}

QWidget* TMDI::Client() const
{
    return Form ? Form->widget() : nullptr;
}

QString TMDI::PlaceKey() const
{
    // For example, type 2 on object id 15 gives win/2/15; a window without an object uses id 0.
    return QStringLiteral("win/%1/%2").arg(int(MDIType)).arg(Obj ? Obj->Id() : 0);
}

void TMDI::RestorePlace()
{
    QMdiArea* area = Form ? Form->mdiArea() : nullptr;
    if (!area)
        return;
    // An invalid stored rect, meaning none was saved, keeps the form's current geometry, which is
    // still fitted into the viewport.
    const QRect saved = UserPref(PlaceKey() + QStringLiteral("/geometry")).toRect();
    Form->setGeometry(FitInto(saved.isValid() ? saved : Form->geometry(), area->viewport()->rect()));
    FOpenMaximized = UserPref(PlaceKey() + QStringLiteral("/maximized"), false).toBool();
    // the windows of an area are maximised together, as the user left the one at the front
    for (QMdiSubWindow* w : area->subWindowList())
        if (w != Form && w->isVisible() && w->isMaximized())
            FOpenMaximized = true;
}

void TMDI::SavePlace()
{
    auto* form = static_cast<TMDIForm*>(Form.data());
    // Nothing is saved before the window was placed or before a normal geometry was seen, so a
    // window that was never shown does not overwrite the stored place.
    if (!form || !FPlaced || !form->NormalGeometry.isValid())
        return;
    SetUserPref(PlaceKey() + QStringLiteral("/geometry"), form->NormalGeometry);
    SetUserPref(PlaceKey() + QStringLiteral("/maximized"), form->isMaximized());
}

QRect TMDI::FitInto(const QRect& ARect, const QRect& AVisible)
{
    // An empty viewport, for example before the area is laid out, leaves the rect as it is.
    if (AVisible.width() <= 0 || AVisible.height() <= 0)
        return ARect;
    QRect r = ARect;
    r.setWidth(std::min(r.width(), AVisible.width()));
    r.setHeight(std::min(r.height(), AVisible.height()));
    // The rect is shrunk first and then clamped. For example, a rect 300 wide at left 900 in a
    // viewport 1000 wide starting at 0 moves to left 700.
    r.moveLeft(std::clamp(r.left(), AVisible.left(), AVisible.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), AVisible.top(), AVisible.bottom() + 1 - r.height()));
    return r;
}

void TMDI::Show()
{
    if (!Form)
        return;
    // The place is restored only on the first call; later calls just bring the window to the
    // front.
    if (!FPlaced) {
        FPlaced = true;
        RestorePlace();
        if (FOpenMaximized)
            Form->showMaximized();
    }
    Form->show();
    Form->raise();
    if (QMdiArea* area = Form->mdiArea())
        area->setActiveSubWindow(Form);
}

// ---------------------------------------------------------------- TMDIList

TMDIList::TMDIList(QMdiArea* AOwner) : Owner(AOwner), FAlive(std::make_shared<bool>(true))
{
}

TMDIList::~TMDIList()
{
    *FAlive = false;
    Clear();
}

TMDI* TMDIList::Show(TMDIType AMDIType, TObj* AObj)
{
    // A window already open for the same type and object is shown again instead of a second one
    // being made.
    for (TMDI* m : *this)
        if (m->MDIType == AMDIType && m->Obj == AObj) {
            m->Show();
            return m;
        }
    std::unique_ptr<TMDI> m;
    if (AMDIType == mtNone) {
        m = std::make_unique<TMDI>(Owner);
    } else {
        auto f = MDIFactories().find(AMDIType);
        // A type with no factory, or with an empty one, is refused.
        if (f == MDIFactories().end() || !f->second)
            RaisePos(QStringLiteral("Неизвестный тип MDI-окна."));
        m = f->second(Owner, AObj);
    }
    // Type and object are set after construction, so factories need not set them.
    m->MDIType = AMDIType;
    m->Obj = AObj;
    return Adopt(std::move(m));
}

TMDI* TMDIList::Adopt(std::unique_ptr<TMDI> AMDI)
{
    std::weak_ptr<bool> alive = FAlive;
    // The weak pointer lets the callback tell whether the list is still alive, since this alone
    // would dangle.
    AMDI->OnFormDestroy = [this, alive](TMDI* AWin) {
        // freed later: this runs inside the wrapper's own handler
        if (const auto a = alive.lock(); a && *a)
            Extract(AWin).release()->deleteLater();
    };
    AMDI->List = this;
    TMDI* raw = Add(std::move(AMDI));
    raw->Show();
    return raw;
}

bool TMDIList::CloseQuery()
{
    // Stops at the first refusal, and later windows are not asked.
    for (TMDI* m : *this)
        if (!m->CloseQuery())
            return false;
    return true;
}

void TMDIList::CloseReferring(const TObjSet& AObjs, const TMDI* AExcept)
{
    // The windows are collected first, since extracting while iterating would change the list
    // being walked.
    std::vector<TMDI*> doomed;
    for (TMDI* m : *this)
        if (m != AExcept && m->RefersTo(AObjs))
            doomed.push_back(m);
    // freed now, not later: what they point at goes right after this returns
    for (TMDI* m : doomed)
        Extract(m).reset();
}
