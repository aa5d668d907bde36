#include "ui/l10n/locale_resolution.h"

namespace kestrany {

const QStringList& supportedLanguageCodes() {
    static const QStringList codes = {
        QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
        QStringLiteral("ja"), QStringLiteral("pt"), QStringLiteral("zh"),
    };
    return codes;
}

QString canonicalLanguageCode(QStringView localeTag) {
    // The language is everything before the first region, script, codeset or
    // modifier separator: "en-GB", "pt_BR", "zh-Hant-TW", "fr_CA.UTF-8@euro".
    qsizetype end = 0;
    while (end < localeTag.size()) {
        const QChar c = localeTag.at(end);
        if (c == u'-' || c == u'_' || c == u'.' || c == u'@')
            break;
        ++end;
    }
    const QString code = localeTag.first(end).toString().toLower();
    // Codes that ISO 639 withdrew in favour of new ones; system settings and
    // older APIs still report them.
    if (code == u"iw")
        return QStringLiteral("he");
    if (code == u"in")
        return QStringLiteral("id");
    if (code == u"ji")
        return QStringLiteral("yi");
    if (code == u"jw")
        return QStringLiteral("jv");
    if (code == u"mo")
        return QStringLiteral("ro");
    return code;
}

bool isSupportedLanguage(QStringView localeTag) {
    return supportedLanguageCodes().contains(canonicalLanguageCode(localeTag));
}

QString resolveAppLanguage(QStringView preference, const QStringList& systemLocales) {
    const QString preferred = canonicalLanguageCode(preference.trimmed());
    if (supportedLanguageCodes().contains(preferred))
        return preferred;
    const QString english = QStringLiteral("en");
    if (systemLocales.isEmpty())
        return english;
    const QString system = canonicalLanguageCode(systemLocales.first());
    for (const QString& code : supportedLanguageCodes())
        if (code == system)
            return code;
    return english;
}

} // namespace kestrany
