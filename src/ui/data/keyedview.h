#pragma once

#include <QAbstractItemView>
#include <QKeyEvent>

#include <functional>

// A grid or tree control whose window handles the keys first (a key it accepts
// goes no further) and that never focuses a row just because it took the focus.
template <class TView>
class TKeyedView : public TView {
public:
    using TView::TView;
    std::function<void(QKeyEvent*)> OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override
    {
        if (OnKeyDown && this->state() != QAbstractItemView::EditingState) {
            AEvent->ignore();
            OnKeyDown(AEvent);
            if (AEvent->isAccepted())
                return;
        }
        TView::keyPressEvent(AEvent);
    }
    void focusInEvent(QFocusEvent* AEvent) override
    {
        QAbstractScrollArea::focusInEvent(AEvent);
        this->viewport()->update();
    }
};
