#pragma once

// A short message along the bottom of a window that goes away by itself.

#include <QString>

class QWidget;

namespace kestrany {

// Shows text at the bottom of place's window on the surface colour for
// durationMs, replacing a snack bar that is still shown there. Returns the
// snack bar, which deletes itself when its time is up.
QWidget* showSnackBar(QWidget* place, const QString& text, int durationMs);

// The text of the snack bar shown in place's window; empty when none is shown.
QString shownSnackBarText(QWidget* place);

} // namespace kestrany
