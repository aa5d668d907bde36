#pragma once

// Which of the seven catalogue languages the window application shows. Pure
// functions of their inputs so that every path can be driven from a table.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kestrany {

// "de", "en", "es", "fr", "ja", "pt", "zh": the order in which locales are matched.
const QStringList& supportedLanguageCodes();

// The lower-case language part of a locale tag ("fr-CA" → "fr", "pt_BR" → "pt",
// "zh-Hant-TW" → "zh"), with deprecated ISO 639 codes replaced by their current
// ones ("iw" → "he", "in" → "id", "ji" → "yi"). Empty for an empty tag.
QString canonicalLanguageCode(QStringView localeTag);

// True when the tag's canonical language code is one of the supported codes.
bool isSupportedLanguage(QStringView localeTag);

// The language to show, given the "locale" preference (empty: follow the
// system) and the operating system's preferred locales, most preferred first
// (QLocale::system().uiLanguages()). A preference names the language outright;
// otherwise the first system locale picks the supported language with its code,
// and English stands in when there is no system locale or its language is not
// supported. A preference that is not a supported language (a hand-edited
// settings file) is treated as empty.
QString resolveAppLanguage(QStringView preference, const QStringList& systemLocales);

} // namespace kestrany
