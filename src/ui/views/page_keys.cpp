/*
 * Gives a page the keyboard focus at most once, guarded by a flag the caller keeps.
 */
#include "ui/views/page_keys.h"

#include <QApplication>

namespace kestrany {

void takeFocusOnFirstShow(QWidget& page, bool& focusedOnce) {
    if (focusedOnce)
        return;
    // Set before the focus is checked, so the one chance is used up even if nothing has to move.
    focusedOnce = true;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !page.isAncestorOf(focused))
        page.setFocus(Qt::OtherFocusReason);
}

} // namespace kestrany
