/*
 * Checks how the language of the application is chosen. resolveAppLanguage takes a supported
 * preference, otherwise the first system locale if supported, otherwise English.
 * canonicalLanguageCode reduces a locale tag to the bare code that can be compared with the
 * supported list.
 */
#include "ui/l10n/locale_resolution.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestrany {
namespace {

// An empty preference means that the user has chosen none.
struct ResolutionCase {
    const char* name;
    QString preference;
    QStringList systemLocales;
    QString expected;
};

TEST(LocaleResolutionTest, PreferenceFirstThenFirstSystemLocaleThenEnglish) {
    // The two Italian system rows differ in one point: a supported German locale in second place
    // changes nothing, because the search does not go past the first entry. An unsupported
    // preference, in contrast, does let the system locale decide.
    const ResolutionCase cases[] = {
        {"Canadian French system", u""_s, {u"fr-CA"_s}, u"fr"_s},
        {"Italian system is unsupported", u""_s, {u"it-IT"_s}, u"en"_s},
        {"no system locale", u""_s, {}, u"en"_s},
        {"preference beats system", u"ja"_s, {u"de-DE"_s}, u"ja"_s},
        {"preference cleared follows system", u""_s, {u"es-ES"_s}, u"es"_s},
        {"Brazilian Portuguese", u""_s, {u"pt-BR"_s}, u"pt"_s},
        {"traditional Chinese of Taiwan", u""_s, {u"zh-Hant-TW"_s}, u"zh"_s},
        {"POSIX form", u""_s, {u"de_AT.UTF-8"_s}, u"de"_s},
        {"upper-case tag", u""_s, {u"EN-GB"_s}, u"en"_s},
        {"only the first system locale counts", u""_s, {u"it-IT"_s, u"de-DE"_s}, u"en"_s},
        {"C locale", u""_s, {u"C"_s}, u"en"_s},
        {"Hebrew under its old code", u""_s, {u"iw-IL"_s}, u"en"_s},
        {"preference with a region", u"pt-PT"_s, {u"en-US"_s}, u"pt"_s},
        {"unsupported preference is ignored", u"it"_s, {u"de-DE"_s}, u"de"_s},
        {"each supported preference", u"zh"_s, {}, u"zh"_s},
    };
    for (const ResolutionCase& c : cases)
        EXPECT_EQ(resolveAppLanguage(c.preference, c.systemLocales), c.expected) << c.name;
}

TEST(LocaleResolutionTest, EverySupportedPreferenceIsTakenAsIs) {
    // The French system locale differs from the other six codes, so for those a result equal to
    // the code shows that the preference won.
    for (const QString& code : supportedLanguageCodes())
        EXPECT_EQ(resolveAppLanguage(code, {u"fr-FR"_s}), code);
}

TEST(LocaleResolutionTest, CanonicalLanguageCodeDropsRegionScriptAndOldCodes) {
    // Region, script, encoding and modifier are cut off, whether the parts are joined by a hyphen
    // or an underscore, and case is lowered. The result need not be supported: "he", "id" and "yi"
    // are valid answers without a catalogue.
    const std::pair<QString, QString> cases[] = {
        {u"fr-CA"_s, u"fr"_s},
        {u"pt_BR"_s, u"pt"_s},
        {u"zh-Hans-CN"_s, u"zh"_s},
        {u"fr_CA.UTF-8@euro"_s, u"fr"_s},
        {u"JA"_s, u"ja"_s},
        {u"iw"_s, u"he"_s},
        {u"in-ID"_s, u"id"_s},
        {u"ji"_s, u"yi"_s},
        {u""_s, u""_s},
    };
    for (const auto& [tag, code] : cases)
        EXPECT_EQ(canonicalLanguageCode(tag), code) << qPrintable(tag);
    EXPECT_EQ(supportedLanguageCodes(),
              (QStringList{u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"ja"_s, u"pt"_s, u"zh"_s}));
}

} // namespace
} // namespace kestrany
