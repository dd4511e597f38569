/*
 * Shows a parent object's detail child links as a check list and stores the ones ticked for the
 * shown detail book in DETDEP. SetObj rebuilds the lines from the object's ChildList, then
 * SetDetBookId reloads the ticks from DETDEP and records them in FStored. Modified compares the
 * current ticks with FStored. Save replaces the book's DETDEP rows in one transaction. IBSQLS runs
 * the select and IBSQLC the delete.
 */
#include "ui/config/detdesigner.h"

#include "core/admin.h"
#include "ui/config/cardfactory.h"
#include "ui/config/cfgwork.h"
#include "ui/shell/msgdlg.h"

#include <QBoxLayout>
#include <QTreeWidget>

#include <algorithm>

std::unique_ptr<TAtr> TWinAtrDetBook::CreateAtr()
{
    return std::make_unique<TAtrDetBook>();
}

std::unique_ptr<TWinAtr> TWinCardDetBook::CreateWinAtr()
{
    return NewWinAtr<TWinAtrDetBook>();
}

TWinDetCheckList::TWinDetCheckList(QObject* AOwner, QWidget* AParent)
    : Owner(AOwner), Parent(AParent), IBSQLS(DB->CreateIBSQLS()), IBSQLC(DB->CreateIBSQLC())
{
    // The panel starts with no book, so nothing can be ticked and Save is disabled.
    Panel = new QWidget(AParent);
    FillPane(AParent, Panel);
    auto* box = new QVBoxLayout(Panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(Panel);
    WinToolBar->AddBtn(btSave, QStringLiteral("Сохранить"), [this] { Save(); });
    vt = new QTreeWidget(Panel);
    vt->setHeaderHidden(true);
    vt->setRootIsDecorated(false);
    box->addWidget(vt, 1);
    SetDetBookId(Variant::Null());
    Panel->show();
}

TWinDetCheckList::~TWinDetCheckList()
{
    // The toolbar is freed before the panel it was built on. The QPointer is null if Qt already
    // deleted the panel with its parent, and deleting null does nothing.
    WinToolBar.reset();
    delete Panel.data();
}

TCheckItem* TWinDetCheckList::ItemData(const QTreeWidgetItem* AItem) const
{
    // Each line carries a raw pointer to its TCheckItem, which Items owns. The pointer stays valid
    // until the next SetObj clears both.
    return static_cast<TCheckItem*>(AItem->data(0, Qt::UserRole).value<void*>());
}

QTreeWidgetItem* TWinDetCheckList::ItemOf(const TObjLink* AObjLink) const
{
    // Linear search over the lines.
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        if (ItemData(vt->topLevelItem(i))->ObjLink == AObjLink)
            return vt->topLevelItem(i);
    return nullptr;
}

QList<const TObjLink*> TWinDetCheckList::Checked() const
{
    QList<const TObjLink*> r;
    // The result follows list order, which follows ChildList order, so comparing it with FStored
    // is order-sensitive but stable between calls.
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        if (vt->topLevelItem(i)->checkState(0) == Qt::Checked)
            r.append(ItemData(vt->topLevelItem(i))->ObjLink);
    return r;
}

// Without a book there is nothing to save, so the list never counts as modified.
bool TWinDetCheckList::Modified() const
{
    // element by element: QList's own comparison hands memcmp a null pointer for an empty list
    return !FDetBookId.IsNull() && !std::ranges::equal(Checked(), FStored);
}

void TWinDetCheckList::SetObj(TObj* AValue)
{
    FObj = AValue;
    // The lines are cleared before Items, so no line is left pointing at a freed item.
    vt->clear();
    Items.clear();
    if (FObj)
        for (TObjLink* l : FObj->ChildList) {
            // Only links marked as details are listed.
            if (!l->Det())
                continue;
            Items.push_back(std::make_unique<TCheckItem>(TCheckItem{l}));
            auto* item = new QTreeWidgetItem(vt);
            item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(Items.back().get())));
            // The line shows the child object's second caption, or nothing when the link has no
            // child field; the tooltip shows the link's caption.
            TObj* child = l->ChildFld() ? l->ChildFld()->Obj() : nullptr;
            item->setText(0, child ? child->Capt2() : QString());
            item->setToolTip(0, l->Capt());
        }
    // The id is copied first because SetDetBookId assigns FDetBookId from its own argument.
    // Re-applying it sets flags and ticks on the new lines.
    const Variant id = FDetBookId;
    SetDetBookId(id);
}

void TWinDetCheckList::SetDetBookId(const Variant& AValue)
{
    // An empty id counts as no book.
    FDetBookId = AValue.IsNullOrEmpty() ? Variant::Null() : AValue;
    const bool on = !FDetBookId.IsNull();
    for (int i = 0; i < vt->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = vt->topLevelItem(i);
        // Without a book, lines lose both the checkable and the enabled flags; every line is
        // unticked before the stored ticks are read.
        item->setFlags(on ? item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                          : (item->flags() & ~Qt::ItemIsUserCheckable) & ~Qt::ItemIsEnabled);
        item->setCheckState(0, Qt::Unchecked);
    }
    if (on) {
        IBSQLS->SetSQL(QStringLiteral("select DEP_ID from DETDEP where DETBOOK_ID = :DETBOOK_ID"));
        IBSQLS->ParamByName(QStringLiteral("DETBOOK_ID")).SetValue(FDetBookId);
        TCursorGuard guard(IBSQLS.get());
        // Each stored DEP_ID ticks the first line with that link id. Ids of links not listed are
        // ignored.
        for (IBSQLS->ExecQuery(); !IBSQLS->Eof(); IBSQLS->Next()) {
            const int dep = IBSQLS->Fields(0).AsInteger();
            for (int i = 0; i < vt->topLevelItemCount(); ++i)
                if (ItemData(vt->topLevelItem(i))->ObjLink->Id() == dep) {
                    vt->topLevelItem(i)->setCheckState(0, Qt::Checked);
                    break;
                }
        }
    }
    // The ticks just loaded become the baseline, and Save is enabled only with a book.
    FStored = Checked();
    WinToolBar->GetByBtnType(btSave)->SetEnabled(on);
}

void TWinDetCheckList::Save()
{
    if (FDetBookId.IsNull())
        return;
    DB->InTransaction([&] {
        // The permission check, the delete of the book's rows and the inserts of the ticked links
        // share one transaction. A failure therefore leaves the stored rows as they were.
        CheckMayAdminister(*DB);
        IBSQLC->SetSQL(QStringLiteral("delete from DETDEP where DETBOOK_ID = :DETBOOK_ID"));
        IBSQLC->ParamByName(QStringLiteral("DETBOOK_ID")).SetValue(FDetBookId);
        {
            TCursorGuard guard(IBSQLC.get());
            IBSQLC->ExecQuery();
        }
        // One attribute set is reused for every inserted row.
        TAtr atr;
        for (int i = 0; i < vt->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = vt->topLevelItem(i);
            if (item->checkState(0) != Qt::Checked)
                continue;
            InsertRow(atr, QStringLiteral("DETDEP"),
                      {{QStringLiteral("DETBOOK_ID"), FDetBookId},
                       {QStringLiteral("DEP_ID"), Variant(ItemData(item)->ObjLink->Id())}});
        }
    });
    // The baseline moves only after the transaction returns; on a failure it keeps the previous
    // ticks.
    FStored = Checked();
}
