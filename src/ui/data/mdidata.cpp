#include "ui/data/mdidata.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

TMDIData::TMDIData(QMdiArea* AOwner, TObj* AObj) : TMDI(AOwner)
{
    Form->setWindowTitle(AObj->Capt2());
    auto* box = new QVBoxLayout(Client());
    box->setContentsMargins(0, 0, 0, 0);
    WinData = std::make_unique<TWinData>(this, Client());
    WinData->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
    WinData->Open();
    Form->resize(760, 420);
}

TMDIData::~TMDIData()
{
    WinData.reset();
}

void InstallDataWindows()
{
    MDIFactories()[mtData] = [](QMdiArea* AOwner, TObj* AObj) -> std::unique_ptr<TMDI> {
        return std::make_unique<TMDIData>(AOwner, AObj);
    };
}
