/*
 * Checks how ignore profiles are written to a JSON file, read back into AppState, and converted to
 * and from DiffOptions. The exported text is compared byte for byte and also parsed by Qt's JSON
 * reader, so the fixed layout has to remain valid JSON. importProfilesFile reports the number of
 * profiles added and an optional error side by side, and both can be set after one import. The
 * import tests work on an AppState over temporary settings, which can be dropped and loaded again
 * to see what was stored.
 */
#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/ignore_profiles.h"
#include "recording_tabs.h"
#include "settings_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::RecordingTabs;
using kestrany::testing::TempDir;
using kestrany::testing::TempSettings;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Together with awkwardProfile this gives each switch both values: what is true in one is false in
// the other. A switch that is skipped, or fixed at one value, therefore shows in one of the two.
DiffProfile logsProfile() {
    DiffProfile p;
    p.id = s("1700000000000001");
    p.name = s("Logs");
    p.ignoreCase = true;
    p.ignoreTrailingWhitespace = true;
    p.diffAlgorithm = DiffAlgorithm::patience;
    p.detectMoves = false;
    p.ignorePatterns = s("^\\d{4}-\\d{2}-\\d{2}\n^#.*$");
    return p;
}

DiffProfile awkwardProfile() {
    DiffProfile p;
    p.id = s("1700000000000002");
    // The name gathers what is hard to write correctly: quotes, a backslash, characters of two and
    // three bytes in UTF-8, and one beyond U+FFFF, which QString holds as a surrogate pair.
    p.name = s("Say \"hi\" C:\\tmp \u00E9\u65E5 \U0001F600");
    p.ignoreLineEndings = true;
    p.ignoreAllWhitespace = true;
    p.diffAlgorithm = DiffAlgorithm::semantic;
    return p;
}

class ProfilesFileTest : public ::testing::Test {
  protected:
    // Builds and loads the state at its first use. After state_.reset() the next call loads
    // whatever the store holds by then, so a test that changes the store has to do so between the
    // two. References taken from the old state end with the reset.
    AppState& state() {
        if (!state_) {
            state_ = std::make_unique<AppState>(&tabs_, &prefs_.store(), AppLaunch{});
            state_->loadAppState();
        }
        return *state_;
    }
    QString file(const char* name, const QByteArray& bytes) { return dir_.write(s(name), bytes); }

    TempDir dir_;
    TempSettings prefs_;
    RecordingTabs tabs_;
    std::unique_ptr<AppState> state_;
};

TEST(ProfilesExport, FileTextIsExactlyTheDocumentedLayout) {
    const QByteArray expected =
        "[{\"id\": \"1700000000000001\", \"name\": \"Logs\", \"ignoreCase\": true, "
        "\"ignoreLineEndings\": false, \"ignoreTrailingWhitespace\": true, "
        "\"ignoreAllWhitespace\": false, \"diffAlgorithm\": \"patience\", \"detectMoves\": false, "
        "\"ignorePatterns\": \"^\\\\d{4}-\\\\d{2}-\\\\d{2}\\n^#.*$\"},\n"
        "{\"id\": \"1700000000000002\", \"name\": \"Say \\\"hi\\\" C:\\\\tmp "
        "\xC3\xA9\xE6\x97\xA5 \xF0\x9F\x98\x80\", \"ignoreCase\": false, "
        "\"ignoreLineEndings\": true, \"ignoreTrailingWhitespace\": false, "
        "\"ignoreAllWhitespace\": true, \"diffAlgorithm\": \"semantic\", \"detectMoves\": true, "
        "\"ignorePatterns\": \"\"}]";
    TempDir dir;
    const QString path = dir.filePath(s("out.json"));
    ASSERT_EQ(writeProfilesExport(path, {logsProfile(), awkwardProfile()}), std::nullopt);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(WriteGuard::depth(), 0);

    // A standard reader agrees on every value.
    const QJsonArray array = QJsonDocument::fromJson(expected).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(profileFromJson(array.at(0).toObject()), logsProfile());
    EXPECT_EQ(profileFromJson(array.at(1).toObject()), awkwardProfile());
    // No profiles still make a valid list, which an import accepts with nothing added and no
    // error.
    EXPECT_EQ(exportProfilesText({}), s("[]"));
}

TEST(ProfilesExport, StringLiteralsEscapeWhatJsonRequiresAndNothingElse) {
    const struct {
        const char* name;
        QString text;
        QString literal;
    } cases[] = {
        {"plain", s("abc"), s("\"abc\"")},
        {"quote and reverse solidus", s("a\"b\\c"), s("\"a\\\"b\\\\c\"")},
        {"named controls", s("\b\t\n\f\r"), s("\"\\b\\t\\n\\f\\r\"")},
        {"other controls as lower-case hex", QString(QChar(0x01)) + QChar(0x1F),
         s("\"\\u0001\\u001f\"")},
        {"NUL", QString(QChar(0)), s("\"\\u0000\"")},
        {"DEL and solidus stay", s("\x7F/"), s("\"\x7F/\"")},
        {"non-ASCII and a surrogate pair stay", s("\u00FC \U0001F600"), s("\"\u00FC \U0001F600\"")},
        {"a lone high surrogate", QString(QChar(0xD83D)) + u'x', s("\"\\ud83dx\"")},
        {"a lone low surrogate at the end", s("x") + QChar(0xDE00), s("\"x\\ude00\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileJsonString(c.text), c.literal);
        // Rows holding one of these code units are compared as text only. A lone surrogate is not
        // valid Unicode, and a reader need not give it back unchanged.
        if (!c.text.contains(QChar(0xD83D)) && !c.text.contains(QChar(0xDE00))) {
            // The reader expects a list or an object at the top level, so the bare literal is
            // wrapped in a list of one.
            const QJsonArray back =
                QJsonDocument::fromJson((u'[' + c.literal + u']').toUtf8()).array();
            EXPECT_EQ(back.at(0).toString(), c.text);
        }
    }
}

TEST(ProfilesExport, PathGetsTheExtensionOnlyWhenItLacksIt) {
    // Only an ending of .json, dot included, counts as the extension. Neither .json further inside
    // the name nor a file called json is enough.
    EXPECT_EQ(exportPathWithExtension(s("/d/profiles")), s("/d/profiles.json"));
    EXPECT_EQ(exportPathWithExtension(s("/d/profiles.json")), s("/d/profiles.json"));
    EXPECT_EQ(exportPathWithExtension(s("/d/profiles.json.bak")), s("/d/profiles.json.bak.json"));
    EXPECT_EQ(exportPathWithExtension(s("/d/json")), s("/d/json.json"));
}

TEST(ProfilesExport, FailuresWriteNothingAndSayWhy) {
    TempDir dir;
    const QString existing = dir.write(s("kept.json"), "old content");
    {
        SCOPED_TRACE("another save flow is running");
        std::optional<QString> error;
        // The export enters the guard itself, so inside a running flow it is refused. The refusal
        // arrives as the returned text, and the existing file is not touched.
        WriteGuard::run([&] { error = writeProfilesExport(existing, {logsProfile()}); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(readAll(existing), QByteArray("old content"));
    }
    {
        SCOPED_TRACE("missing folder");
        const QString path = dir.filePath(s("no/such/folder/p.json"));
        const std::optional<QString> error = writeProfilesExport(path, {logsProfile()});
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
    // A guard left raised by either failure would make the export that follows fail as well.
    EXPECT_EQ(WriteGuard::depth(), 0);
    ASSERT_EQ(writeProfilesExport(existing, {logsProfile()}), std::nullopt);
    EXPECT_TRUE(readAll(existing).startsWith("[{\"id\": "));
}

TEST_F(ProfilesFileTest, AnExportImportsBackUnderNewIdsAndTwiceMeansTwice) {
    const QString path = dir_.filePath(s("p.json"));
    ASSERT_EQ(writeProfilesExport(path, {logsProfile(), awkwardProfile()}), std::nullopt);

    // Import does not match against profiles already there, so each round appends both. After two
    // rounds there are four: logs at positions 0 and 2, awkward at 1 and 3.
    for (int round = 1; round <= 2; ++round) {
        const ProfilesImportOutcome outcome = importProfilesFile(state(), path);
        EXPECT_EQ(outcome.added, 2);
        EXPECT_EQ(outcome.error, std::nullopt);
    }
    const QList<DiffProfile> profiles = state().profiles(); // a copy: the state goes below
    ASSERT_EQ(profiles.size(), 4);
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        DiffProfile withoutId = profiles.at(i);
        EXPECT_NE(withoutId.id, logsProfile().id);
        EXPECT_NE(withoutId.id, awkwardProfile().id);
        ids.append(withoutId.id);
        // Puts the original id back so that the comparison covers all the other fields; the new
        // ids are checked on their own.
        withoutId.id = (i % 2 == 0 ? logsProfile() : awkwardProfile()).id;
        EXPECT_EQ(withoutId, i % 2 == 0 ? logsProfile() : awkwardProfile()) << i;
    }
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 4) << "every imported profile has an id of its own";

    // What was imported is in the preferences for the next start.
    state_.reset();
    AppState again(&tabs_, &prefs_.reopen(), AppLaunch{});
    again.loadAppState();
    EXPECT_EQ(again.profiles(), profiles);
}

TEST_F(ProfilesFileTest, MixedInputImportsWhatItCanAndKeepsWhatWasThere) {
    // Elements that are not objects are passed over without an error, and a nested list is not
    // searched. An empty object still becomes a profile, with an empty name. A member of the wrong
    // type ends the import there and keeps the profiles before it; the message counts from 1, so
    // Bad is entry 2. Text that is not valid JSON as a whole adds nothing, even if a complete
    // object comes first.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList addedNames;
        const char* errorMentions; // null: no error
    } cases[] = {
        {"a number, a text and one object", R"([1, "x", {"name": "Only"}])", {s("Only")}, nullptr},
        {"null, lists and objects",
         R"([null, [], {"name": "A"}, [{"name": "nested"}], {}])",
         {s("A"), QString()},
         nullptr},
        {"an empty list", "[]", {}, nullptr},
        {"a duplicate name is added beside the existing one",
         R"([{"name": "Existing"}])",
         {s("Existing")},
         nullptr},
        {"a wrongly typed member stops at its object",
         R"([{"name": "First"}, {"name": "Bad", "ignoreCase": "yes"}, {"name": "Never"}])",
         {s("First")},
         "entry 2: \"ignoreCase\""},
        {"a number as the name", R"([{"name": 7}])", {}, "\"name\""},
        {"an object, not a list", R"({"name": "A"})", {}, "no list"},
        {"not JSON", "name = A", {}, "not valid JSON"},
        {"cut short", R"([{"name": "A"})", {}, "not valid JSON"},
        {"empty file", "", {}, "not valid JSON"},
        {"a byte-order mark before the list",
         "\xEF\xBB\xBF[{\"name\": \"Bom\"}]",
         {s("Bom")},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old state goes before the store is cleared, and the next state() call then loads
        // empty preferences, so no row sees the profiles of another.
        state_.reset();
        prefs_.store().clear();
        DiffProfile existing;
        existing.id = s("1");
        existing.name = s("Existing");
        state().addProfile(existing);
        state().setDefaultProfile(s("1"));

        const ProfilesImportOutcome outcome = importProfilesFile(state(), file("in.json", c.bytes));
        EXPECT_EQ(outcome.added, c.addedNames.size());
        if (c.errorMentions) {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_TRUE(outcome.error->contains(s(c.errorMentions)))
                << outcome.error->toStdString();
        } else {
            // The message is built only if the check fails, which means that error holds a value,
            // so the dereference is in order.
            EXPECT_EQ(outcome.error, std::nullopt) << outcome.error->toStdString();
        }
        const QList<DiffProfile>& profiles = state().profiles();
        ASSERT_EQ(profiles.size(), 1 + c.addedNames.size());
        // Imported profiles are appended, so the existing one keeps its first place, and it
        // remains the default.
        EXPECT_EQ(profiles.first(), existing);
        EXPECT_EQ(state().defaultProfileId(), std::optional<QString>(s("1")));
        for (qsizetype i = 0; i < c.addedNames.size(); ++i) {
            EXPECT_EQ(profiles.at(i + 1).name, c.addedNames.at(i));
            EXPECT_NE(profiles.at(i + 1).id, existing.id);
        }
    }
}

TEST_F(ProfilesFileTest, AnImportedObjectWithoutKeysTakesTheDefaults) {
    ASSERT_EQ(
        importProfilesFile(state(), file("in.json", R"([{"diffAlgorithm": "fastest"}])")).added, 1);
    // Only the generated id is taken over from the result. The rest are the values of a new
    // DiffProfile, which shows that the unknown algorithm name fastest falls back to the default
    // without an error.
    DiffProfile expected;
    expected.id = state().profiles().first().id;
    EXPECT_FALSE(expected.id.isEmpty());
    EXPECT_EQ(state().profiles().first(), expected);
    EXPECT_EQ(profileToOptions(expected), DiffOptions::defaults());
}

TEST_F(ProfilesFileTest, AFileThatCannotBeReadAddsNothing) {
    // One path names nothing and the other a folder. Both give an error that quotes the path.
    for (const QString& path : {dir_.filePath(s("missing.json")), dir_.mkdir(s("folder.json"))}) {
        SCOPED_TRACE(path.toStdString());
        const ProfilesImportOutcome outcome = importProfilesFile(state(), path);
        EXPECT_EQ(outcome.added, 0);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_TRUE(outcome.error->contains(path));
        EXPECT_TRUE(state().profiles().isEmpty());
    }
}

TEST(ProfileOptions, EverySwitchCrossesOverInBothDirections) {
    DiffOptions options;
    options.ignoreCase = true;
    options.ignoreLineEndings = true;
    options.ignoreAllWhitespace = true;
    options.diffAlgorithm = DiffAlgorithm::myers;
    options.detectMoves = false;
    options.ignorePatterns = s("^x\n^y");
    // Anchors, language and the header filter have no place in a profile. They are set here so
    // that their absence after the way back can be seen.
    options.anchors = {LineAnchor{3, 4}};
    options.language = s("rust");
    options.filterHeadersFooters = true;
    const DiffProfile profile = profileFromOptions(s("9"), s("Nine"), options);
    EXPECT_EQ(profile.id, s("9"));
    EXPECT_EQ(profile.name, s("Nine"));
    EXPECT_FALSE(profile.ignoreTrailingWhitespace);

    DiffOptions kept = options; // what a profile carries; the rest is per comparison
    kept.anchors.clear();
    kept.language.reset();
    kept.filterHeadersFooters = false;
    EXPECT_EQ(profileToOptions(profile), kept);

    // Swaps the two whitespace switches, so that each has been true in one pass and false in the
    // other, and mixing them up would fail.
    DiffProfile other = profile;
    other.ignoreTrailingWhitespace = true;
    other.ignoreAllWhitespace = false;
    EXPECT_EQ(profileFromOptions(s("9"), s("Nine"), profileToOptions(other)), other);
}

} // namespace
