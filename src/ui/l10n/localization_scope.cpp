/*
 * Finds the text catalogue that applies to an object and replaces it when the language changes.
 * Lookup climbs the parent chain and tests each node and its direct children for a scope, so the
 * nearest one wins. localizationsOrEnglish adds a fallback for objects outside a scope.
 */
#include "ui/l10n/localization_scope.h"

#include "ui/l10n/locale_resolution.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <utility>

namespace kestrany {

const AppLocalizationsDelegate AppLocalizations::delegate{};

bool AppLocalizationsDelegate::isSupported(QStringView localeTag) const {
    return isSupportedLanguage(localeTag);
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(QStringView localeTag) const {
    return lookupAppLocalizations(localeTag);
}

LocalizationScope::LocalizationScope(QObject* root,
                                     std::shared_ptr<const AppLocalizations> localizations)
    : QObject(root), localizations_(std::move(localizations)) {
    Q_ASSERT(localizations_);
}

void LocalizationScope::setLocalizations(std::shared_ptr<const AppLocalizations> localizations) {
    Q_ASSERT(localizations);
    // The swap comes before both announcements, so handlers that look up texts already get the new
    // catalogue. References to the old one dangle if this was its last owner.
    localizations_ = std::move(localizations);
    Q_EMIT localizationsChanged();
    if (QObject* root = parent()) {
        // sendEvent delivers before it returns, so the event can live on the stack.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(root, &change);
    }
}

LocalizationScope* LocalizationScope::on(const QObject* object) {
    if (object == nullptr)
        return nullptr;
    return object->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
}

const AppLocalizations* AppLocalizations::of(const QObject* place) {
    for (const QObject* node = place; node != nullptr; node = node->parent()) {
        if (const auto* scope = qobject_cast<const LocalizationScope*>(node))
            return &scope->localizations();
        if (const LocalizationScope* scope = LocalizationScope::on(node))
            return &scope->localizations();
    }
    return nullptr;
}

const AppLocalizations& localizationsOrEnglish(const QObject* place) {
    if (const AppLocalizations* texts = AppLocalizations::of(place))
        return *texts;
    // Loaded on the first miss and kept until the program ends, so the returned reference stays
    // valid.
    static const std::unique_ptr<AppLocalizations> english = AppLocalizations::delegate.load(u"en");
    return *english;
}

} // namespace kestrany
