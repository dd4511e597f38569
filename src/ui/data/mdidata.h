#pragma once

#include "ui/data/windata.h"
#include "ui/shell/mdi.h"

#include <functional>

// The data window of one object: a child window holding its data panel.
class TMDIData : public TMDI {
    Q_OBJECT
public:
    // AOpen, when given, opens the panel in place of its plain opening: a
    // window on some of the object's rows gets its conditions before the select.
    TMDIData(QMdiArea* AOwner, TObj* AObj, const std::function<void(TWinData*)>& AOpen = {});
    ~TMDIData() override;

    // Its grids, the detail pages' included, and what they show.
    bool RefersTo(const TObjSet& AObjs) const override;

    std::unique_ptr<TWinData> WinData;
};

// Lets the window list open data windows.
void InstallDataWindows();
