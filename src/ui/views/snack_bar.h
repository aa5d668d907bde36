#pragma once

// A short message along the bottom of a window that goes away by itself.

#include <QString>

class QWidget;

namespace kestrany {

// How a snack bar is drawn: a notice on the surface colour, or a failure on
// the palette's error ground (white text on red).
enum class SnackBarTone { notice, error };

// Shows text at the bottom of place's window for durationMs, replacing a snack
// bar that is still shown there. Returns the snack bar, which deletes itself
// when its time is up.
QWidget* showSnackBar(QWidget* place, const QString& text, int durationMs,
                      SnackBarTone tone = SnackBarTone::notice);

// The text of the snack bar shown in place's window; empty when none is shown.
QString shownSnackBarText(QWidget* place);

// The tone of that snack bar; notice when none is shown.
SnackBarTone shownSnackBarTone(QWidget* place);

} // namespace kestrany
