#pragma once

// The catalogue and the merge colours as the merge views use them.

#include "diff/merge/merge_resolution.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/palette.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace kestrany {

// The catalogue of the nearest localisation scope above widget; English when
// the widget is not (yet) inside one, as while it is being built.
const AppLocalizations& mergeTextsOf(const QWidget* widget);

// The output line background of a source: the left or right merge colour, or
// none (invalid) for unchanged lines.
QColor mergeSourceColour(const AppPalette& palette, MergeLineSource source);

// The monospaced font of the merge rows, at pixelSize.
QFont mergeLineFont(double pixelSize);

// The menu label of an accept mode.
QString acceptModeLabel(const AppLocalizations& texts, AcceptMode mode);

} // namespace kestrany
