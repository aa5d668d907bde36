/*
 * Checks how large counts are shortened for display, first through formatCompactNumber alone and
 * then through the messages that show a count. The table fixes three significant digits and the
 * units of each language; the second test makes sure that the short form stays confined to the
 * session tab message.
 */
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/compact_number.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestrany {
namespace {

struct CompactCase {
    const char* lang;
    qint64 value;
    QString expected;
};

TEST(CompactNumberTest, ShortPatternsOfEachLanguage) {
    // Three significant digits are kept and trailing zeros dropped: 1995 is 1.995 thousand, rounds
    // to 2.00 and shows as "2K". Above the largest Spanish unit the integer part may have four
    // digits, so 1234.57 million becomes 1230. The sign stays in front, and the unknown code "xx"
    // falls back to the English pattern.
    const CompactCase cases[] = {
        {"en", 0, u"0"_s},
        {"en", 999, u"999"_s},
        {"en", 1000, u"1K"_s},
        {"en", 1234, u"1.23K"_s},
        {"en", 1500, u"1.5K"_s},
        {"en", 1995, u"2K"_s},
        {"en", 12345, u"12.3K"_s},
        {"en", 123456, u"123K"_s},
        {"en", 999999, u"1M"_s}, // rounding carries into the next unit
        {"en", 1234567, u"1.23M"_s},
        {"en", 2500000000, u"2.5B"_s},
        {"en", -1234, u"-1.23K"_s},
        // German abbreviates from a million; below it the digits stay exact.
        {"de", 1234, u"1234"_s},
        {"de", 123456, u"123456"_s},
        {"de", 1234567, u"1,23\u00A0Mio."_s},
        {"es", 1234, u"1,23\u00A0mil"_s},
        {"es", 1234567, u"1,23\u00A0M"_s},
        {"es", 1234567890, u"1230\u00A0M"_s},
        {"fr", 1234, u"1,23\u00A0k"_s},
        {"fr", 3000000000, u"3\u00A0Md"_s},
        {"pt", 1234, u"1,23\u00A0mil"_s},
        {"pt", 1234567, u"1,23\u00A0mi"_s},
        // Japanese and Chinese count in ten-thousands.
        {"ja", 1234, u"1234"_s},
        {"ja", 12345, u"1.23\u4E07"_s},
        {"ja", 123456789, u"1.23\u5104"_s},
        {"zh", 12345, u"1.23\u4E07"_s},
        {"zh", 123456789, u"1.23\u4EBF"_s},
        {"xx", 1234, u"1.23K"_s},
    };
    for (const CompactCase& c : cases)
        EXPECT_EQ(formatCompactNumber(c.value, QString::fromLatin1(c.lang)), c.expected)
            << c.lang << " " << c.value;
}

TEST(CompactNumberTest, OnlyTheSessionTabCountIsCompact) {
    const auto en = lookupAppLocalizations(u"en");
    EXPECT_EQ(en->sessionTabsAvailable(4321),
              u"4.32K tabs from your last session are available."_s);
    EXPECT_EQ(en->profilesImported(4321), u"4321 profiles imported"_s);
    // The first five characters are enough: a blank right after the digits rules out both a unit
    // and a grouping separator.
    EXPECT_EQ(en->unsavedFilesAcrossTabs(4321).left(5), u"4321 "_s);
    const auto ja = lookupAppLocalizations(u"ja");
    // 54321 is 5.4321 ten-thousands, cut to three digits as 5.43.
    EXPECT_EQ(ja->sessionTabsAvailable(54321),
              u"前回のセッションから 5.43万 個のタブが利用可能です。"_s);
    const auto fr = lookupAppLocalizations(u"fr");
    EXPECT_EQ(fr->sessionTabsAvailable(2000),
              u"2\u00A0k onglets de votre dernière session sont disponibles."_s);
    const auto de = lookupAppLocalizations(u"de");
    // German shortens from a million on, so even this message shows 5000 in full.
    EXPECT_EQ(de->sessionTabsAvailable(5000),
              u"5000 Tabs aus Ihrer letzten Sitzung sind verfügbar."_s);
}

} // namespace
} // namespace kestrany
