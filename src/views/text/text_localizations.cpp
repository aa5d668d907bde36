#include "views/text/text_localizations.h"

#include <QObject>
#include <memory>

namespace kestrany {

const AppLocalizations& textLocalizations(const QObject* place) {
    if (const AppLocalizations* texts = AppLocalizations::of(place))
        return *texts;
    static const std::unique_ptr<AppLocalizations> english =
        AppLocalizations::delegate.load(u"en");
    return *english;
}

} // namespace kestrany
