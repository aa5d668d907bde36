#pragma once

#include "ui/l10n/app_localizations.h"

class QObject;

namespace kestrany {

// The catalogue of the nearest localisation scope above place; English when the
// widget is not (yet) inside one, so a page being built before it is placed in
// the window still has its texts.
const AppLocalizations& textLocalizations(const QObject* place);

} // namespace kestrany
