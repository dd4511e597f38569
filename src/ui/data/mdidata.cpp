/*
 * Builds a data child window for one object. A TWinData in the client area is set up for the
 * current user and gets a chart menu, then it is opened either by AOpen or by its own Open.
 * RefersTo extends the base check to every TWinTbl below the window.
 */
#include "ui/data/mdidata.h"

#include "catalog/obj.h"
#include "ui/data/wintbl.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

TMDIData::TMDIData(QMdiArea* AOwner, TObj* AObj, const std::function<void(TWinData*)>& AOpen) : TMDI(AOwner)
{
    Form->setWindowTitle(AObj->Capt2());
    auto* box = new QVBoxLayout(Client());
    box->setContentsMargins(0, 0, 0, 0);
    WinData = std::make_unique<TWinData>(this, Client());
    WinData->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
    WinData->WinTbl->AddChartMenu();
    if (AOpen)
        AOpen(WinData.get());
    else
        WinData->Open();
    Form->resize(760, 420);
}

TMDIData::~TMDIData()
{
    // WinData is released here, while the TMDI part still exists.
    WinData.reset();
}

bool TMDIData::RefersTo(const TObjSet& AObjs) const
{
    if (TMDI::RefersTo(AObjs))
        return true;
    for (const TWinTbl* t : findChildren<TWinTbl*>())
        if (t->RefersTo(AObjs))
            return true;
    return false;
}

void InstallDataWindows()
{
    MDIFactories()[mtData] = [](QMdiArea* AOwner, TObj* AObj) -> std::unique_ptr<TMDI> {
        // The factory never passes AOpen, so windows opened from the list always open plainly.
        return std::make_unique<TMDIData>(AOwner, AObj);
    };
}
