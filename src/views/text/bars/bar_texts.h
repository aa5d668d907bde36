#pragma once

#include "ui/l10n/app_localizations.h"

class QObject;

namespace kestrany {

// The catalogue of the nearest localisation scope above place; English while
// the control is not (yet) inside one, so a bar built before the page is placed
// in the window still has its texts.
const AppLocalizations& barTexts(const QObject* place);

} // namespace kestrany
