/*
 * Gives the bars one shared entry point to localizationsOrEnglish for their texts.
 */
#include "views/text/bars/bar_texts.h"

#include "ui/l10n/localization_scope.h"

namespace kestrany {

const AppLocalizations& barTexts(const QObject* place) {
    return localizationsOrEnglish(place);
}

} // namespace kestrany
