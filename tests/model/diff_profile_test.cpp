/*
 * Fixes the JSON form of diff profiles and the names of comparison types. Profiles are read from
 * literal text and compared with expected values, and a list is written, compared as text and read
 * back. A missing key takes its default and an unknown name falls back to a fixed value, whereas a
 * value of the wrong JSON type fails the read and leaves an error text.
 */
#include "model/comparison_type.h"
#include "model/diff_profile.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// Text that does not parse gives an empty object, which reads as a profile of defaults and not as
// a failure, so a typing slip in a case shows up as unexpected defaults.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(DiffProfileTest, ReadingTable) {
    DiffProfile full;
    full.id = QStringLiteral("1700000000000000");
    full.name = QStringLiteral("Logs");
    full.ignoreCase = true;
    full.ignoreTrailingWhitespace = true;
    full.diffAlgorithm = DiffAlgorithm::patience;
    full.detectMoves = false;
    full.ignorePatterns = QStringLiteral("^#\n\\d+");

    const struct {
        const char* name;
        const char* json;
        // No value means that the read must fail and must also fill in the error text.
        std::optional<DiffProfile> expected;
    } cases[] = {
        {"empty object takes every default", "{}", DiffProfile{}},
        {"all keys",
         R"({"id":"1700000000000000","name":"Logs","ignoreCase":true,"ignoreLineEndings":false,)"
         R"("ignoreTrailingWhitespace":true,"ignoreAllWhitespace":false,"diffAlgorithm":"patience",)"
         R"("detectMoves":false,"ignorePatterns":"^#\n\\d+"})",
         full},
        {"unknown algorithm reads as histogram", R"({"diffAlgorithm":"fastest"})", DiffProfile{}},
        {"flag as text fails", R"({"ignoreCase":"true"})", std::nullopt},
        {"number as name fails", R"({"name":3})", std::nullopt},
        {"null id fails", R"({"id":null})", std::nullopt},
        {"algorithm as number fails", R"({"diffAlgorithm":2})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<DiffProfile> profile = profileFromJson(object(c.json), &error);
        EXPECT_EQ(profile, c.expected);
        if (!c.expected) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(DiffProfileTest, PreferenceFormKeepsFieldOrderAndRoundTrips) {
    DiffProfile a;
    a.id = QStringLiteral("1");
    // The quote, the backslashes and the tab each need an escape in JSON, so the round trip covers
    // them.
    a.name = QStringLiteral("Quote \" and \\ and\ttab");
    a.ignoreAllWhitespace = true;
    a.diffAlgorithm = DiffAlgorithm::semantic;
    a.ignorePatterns = QStringLiteral("a\nb");
    DiffProfile b;
    b.id = QStringLiteral("2");
    b.name = QStringLiteral("Zwei ↔ drei");

    const QString text = profilesToJsonText({a, b});
    // Compared as text because the order of the fields is part of the stored form.
    EXPECT_EQ(text,
              QStringLiteral(R"([{"id":"1","name":"Quote \" and \\ and\ttab","ignoreCase":false,)"
                             R"("ignoreLineEndings":false,"ignoreTrailingWhitespace":false,)"
                             R"("ignoreAllWhitespace":true,"diffAlgorithm":"semantic",)"
                             R"("detectMoves":true,"ignorePatterns":"a\nb"},)"
                             R"({"id":"2","name":"Zwei ↔ drei","ignoreCase":false,)"
                             R"("ignoreLineEndings":false,"ignoreTrailingWhitespace":false,)"
                             R"("ignoreAllWhitespace":false,"diffAlgorithm":"histogram",)"
                             R"("detectMoves":true,"ignorePatterns":""}])"));

    const auto back = profilesFromJsonText(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (QList<DiffProfile>{a, b}));
    EXPECT_EQ(profilesToJsonText({}), QStringLiteral("[]"));
}

TEST(DiffProfileTest, ListFailures) {
    // One bad element fails the whole list: in the last text the first profile is readable, but
    // the second has a text as a flag, so nothing is returned.
    for (const char* text : {"not json", "{}", "[1]", R"([{"name":"ok"},{"detectMoves":"no"}])"}) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(profilesFromJsonText(QString::fromUtf8(text), &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ComparisonTypeTest, NamesReadBackAndUnknownNamesAreFiles) {
    for (ComparisonType type :
         {ComparisonType::directory, ComparisonType::file, ComparisonType::threeWay,
          ComparisonType::git, ComparisonType::excel, ComparisonType::archive}) {
        EXPECT_EQ(comparisonTypeFromName(memberName(type)), type);
    }
    // Names are matched with regard to case, so "Directory" is unknown and reads as file.
    EXPECT_EQ(comparisonTypeFromName(QStringLiteral("Directory")), ComparisonType::file);
    EXPECT_EQ(comparisonTypeFromName(QString()), ComparisonType::file);
    EXPECT_EQ(toString(ComparisonType::threeWay), QStringLiteral("ComparisonType.threeWay"));
}

} // namespace
