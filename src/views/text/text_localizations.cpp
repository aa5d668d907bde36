/*
 * Forwards to localizationsOrEnglish, giving the text views one name for it.
 */
#include "views/text/text_localizations.h"

#include "ui/l10n/localization_scope.h"

namespace kestrany {

const AppLocalizations& textLocalizations(const QObject* place) {
    return localizationsOrEnglish(place);
}

} // namespace kestrany
