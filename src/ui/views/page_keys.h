#pragma once

// What every document page does with the keyboard: it takes the focus the
// first time it shows, so that its keys work without a click first, and F5
// runs its comparison again.

#include <QKeyEvent>
#include <QWidget>

namespace kestrany {

// The first show of `page` gives it the focus unless the focus is already
// inside it (a field the user clicked into while it was being built).
// `focusedOnce` is the page's own flag: later shows leave the focus alone.
void takeFocusOnFirstShow(QWidget& page, bool& focusedOnce);

// F5 pressed, not held: runs `refresh` and accepts the key. False for any other
// key, which the page then handles or passes on.
template <typename Refresh> bool takeRefreshKey(QKeyEvent& event, Refresh refresh) {
    if (event.key() != Qt::Key_F5 || event.isAutoRepeat())
        return false;
    refresh();
    event.accept();
    return true;
}

} // namespace kestrany
