/*
 * Shows a snack bar in the error tone and returns the widget showSnackBar gives.
 */
#include "views/text/bars/export_comparison.h"

#include "ui/views/snack_bar.h"

namespace kestrany {

QWidget* showErrorSnackBar(QWidget* place, const QString& text, int durationMs) {
    return showSnackBar(place, text, durationMs, SnackBarTone::error);
}

} // namespace kestrany
