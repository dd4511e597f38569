#pragma once

#include "ui/data/windata.h"
#include "ui/shell/mdi.h"

// The data window of one object: a child window holding its data panel.
class TMDIData : public TMDI {
    Q_OBJECT
public:
    TMDIData(QMdiArea* AOwner, TObj* AObj);
    ~TMDIData() override;

    // Its grids, the detail pages' included, and what they show.
    bool RefersTo(const TObjSet& AObjs) const override;

    std::unique_ptr<TWinData> WinData;
};

// Lets the window list open data windows.
void InstallDataWindows();
