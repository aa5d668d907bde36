/*
 * Drives AppState with a fake tab list and a temporary settings store, checking what it loads,
 * keeps, saves and announces. The fake and a listener on the state's changed signal append to one
 * string list, so a single comparison covers both the requests made and where notifications fell
 * between them. The fixture hands out a state either untouched, for tests of the load itself, or
 * already loaded with the log emptied, for tests of later operations. Persistence is checked by
 * reopening the store and loading a state from it.
 */
#include "base/logger.h"
#include "model/app_settings.h"
#include "model/app_state.h"
#include "settings_fixture.h"

#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::TempSettings;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}
QString k(const char* key) {
    return QString::fromLatin1(key);
}

// Records what the app state asks of the tab list, in order, in a log that the
// test's own listener writes to as well.
class FakeTabs final : public ComparisonTabsBase {
  public:
    // The log is borrowed, not owned, so the list passed in must outlive this object.
    explicit FakeTabs(QStringList* log) : log_(log) {}
    void loadRecentComparisons(QSettings&) override { log_->append(s("loadRecent")); }
    bool autosaveHasContent() const override { return autosaveHasContent_; }
    void addTab(const QString& left, const QString& right, const std::optional<QString>& title,
                ComparisonType type) override {
        // All four texts go in through one arg call, so a path that itself contains a percent sign
        // and a digit is not taken for another placeholder.
        log_->append(s("addTab %1|%2|%3|%4")
                         .arg(left, right, title.value_or(s("<none>")), memberName(type)));
        // Signalled after the append, so the log shows the request first and the forwarded
        // notification second.
        Q_EMIT changed();
    }
    void addThreeWayTab(const QString& base, const QString& left, const QString& output,
                        const QString& right, const std::optional<QString>& title) override {
        log_->append(s("threeWay %1|%2|%3|%4|%5")
                         .arg(base, left, output, right, title.value_or(s("<none>"))));
        Q_EMIT changed();
    }
    void addArchiveTab(const QString& left, const QString& right) override {
        log_->append(s("archive ") + left + s("|") + right);
        Q_EMIT changed();
    }
    // Emits nothing, unlike the adders, so a notify entry that follows this one in the log comes
    // from the state itself and not from a forwarded signal.
    void removeHistoryFor(const QString& key) override { log_->append(s("removeHistory ") + key); }

    // Public so that the fixture can set the answer before it constructs the state that asks for
    // it.
    bool autosaveHasContent_ = false;

  private:
    QStringList* log_;
};

// Sets only the paths and the type; the other launch fields keep their defaults. A type of nullopt
// stands for a launch that named no type.
AppLaunch withPaths(QStringList paths, std::optional<ComparisonType> type) {
    AppLaunch launch;
    launch.paths = std::move(paths);
    launch.type = type;
    return launch;
}

class AppStateTest : public ::testing::Test {
  protected:
    // Returns a state that has not loaded yet. On a repeated call the new state is constructed
    // before the assignment destroys the previous one, so a reference from an earlier call dangles
    // afterwards.
    AppState& make(AppLaunch launch = {}, bool autosaveHasContent = false) {
        tabs_.autosaveHasContent_ = autosaveHasContent;
        state_ = std::make_unique<AppState>(&tabs_, &prefs_.store(), std::move(launch));
        // The listener is attached after construction, so it hears nothing the constructor might
        // emit. It writes to the fixture's log, which outlives the state.
        QObject::connect(state_.get(), &AppState::changed, [this] { log_.append(s("notify")); });
        return *state_;
    }
    // Loads directly instead of waiting for the event loop, then empties the log so that a test
    // sees only the entries its own steps cause.
    AppState& loaded(AppLaunch launch = {}, bool autosaveHasContent = false) {
        AppState& state = make(std::move(launch), autosaveHasContent);
        state.loadAppState();
        log_.clear();
        return state;
    }

    // The order of these members matters. The log is constructed before the tab list that points
    // at it, and the state comes last so that it is destroyed first, while the tab list and the
    // store it was given still exist.
    QStringList log_;
    FakeTabs tabs_{&log_};
    TempSettings prefs_;
    std::unique_ptr<AppState> state_;
};

// Compares the whole log for each kind of launch. Loading the recent list and one notification
// come first in every case; a launch request then adds its tab request and a second notification,
// forwarded from the tab list. For example, one.tar.gz with two.zip is launched with type file,
// yet ends in an archive request.
TEST_F(AppStateTest, LaunchRequestsOpenTheirTabsAfterTheLoadNotified) {
    // The values stand in the order base, left, output, right, the same order in which the
    // threeWay log entry prints them.
    const MergeArguments merge{s("/m/base.txt"), s("/m/left.txt"), s("/m/out.txt"),
                               s("/m/right.txt")};
    const struct {
        const char* name;
        AppLaunch launch;
        bool autosaveHasContent;
        QStringList expectedLog;
        // True just for the case with autosaved content and no launch request; a path or a merge
        // start suppresses the offer even when content exists.
        bool restoreOffer;
    } cases[] = {
        {"no paths, no autosave", {}, false, {s("loadRecent"), s("notify")}, false},
        {"no paths, autosave with content", {}, true, {s("loadRecent"), s("notify")}, true},
        {"one file path: no restore offer even with an autosave",
         withPaths({s("/a/one.txt")}, ComparisonType::file),
         true,
         {s("loadRecent"), s("notify"), s("addTab /a/one.txt||<none>|file"), s("notify")},
         false},
        {"a directory path",
         withPaths({s("/a/dir")}, ComparisonType::directory),
         false,
         {s("loadRecent"), s("notify"), s("addTab /a/dir||<none>|directory"), s("notify")},
         false},
        {"two archives: an archive tab",
         withPaths({s("/a/one.tar.gz"), s("/a/two.zip")}, ComparisonType::file),
         false,
         {s("loadRecent"), s("notify"), s("archive /a/one.tar.gz|/a/two.zip"), s("notify")},
         false},
        {"an archive against a file: a file tab",
         withPaths({s("/a/one.tar.gz"), s("/a/two.txt")}, ComparisonType::file),
         false,
         {s("loadRecent"), s("notify"), s("addTab /a/one.tar.gz|/a/two.txt|<none>|file"),
          s("notify")},
         false},
        {"three paths: the first two are used, type none means file",
         withPaths({s("/l"), s("/r"), s("/third")}, std::nullopt),
         false,
         {s("loadRecent"), s("notify"), s("addTab /l|/r|<none>|file"), s("notify")},
         false},
        {"merge start",
         {{}, std::nullopt, false, true, merge},
         false,
         {s("loadRecent"), s("notify"),
          s("threeWay /m/base.txt|/m/left.txt|/m/out.txt|/m/right.txt|<none>"), s("notify")},
         false},
        {"merge start over an earlier session's autosave: no restore offer",
         {{}, std::nullopt, false, true, merge},
         true,
         {s("loadRecent"), s("notify"),
          s("threeWay /m/base.txt|/m/left.txt|/m/out.txt|/m/right.txt|<none>"), s("notify")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases, so entries of the previous one have to go before the
        // next state is built.
        log_.clear();
        AppState& state = make(c.launch, c.autosaveHasContent);
        EXPECT_TRUE(log_.isEmpty()) << "nothing loads inside the constructor";
        EXPECT_FALSE(state.isLoaded());
        // The constructor leaves the load to the event loop, so handling the pending events is
        // what makes it happen. The checks above this call see the state before the load, those
        // below see it after.
        QCoreApplication::processEvents();
        EXPECT_TRUE(state.isLoaded());
        EXPECT_EQ(log_, c.expectedLog);
        EXPECT_EQ(state.restoreOfferPending(), c.restoreOffer);
        // Holds for the merge cases too: once the three-way tab has been requested, the state no
        // longer offers the arguments.
        EXPECT_FALSE(state.mergeArguments().has_value());
        // A second load by hand must add neither another tab request nor another notification,
        // which the unchanged log shows.
        state.loadAppState();
        EXPECT_EQ(log_, c.expectedLog) << "the load runs once";
    }
}

// Merge mode is set here without any merge arguments, which shows that the flag is kept on its own
// and not worked out from them.
TEST_F(AppStateTest, ModeFlagsAreKeptAsGiven) {
    AppLaunch launch;
    launch.identicalPopup = true;
    launch.mergeMode = true;
    AppState& state = loaded(launch);
    EXPECT_TRUE(state.identicalPopup());
    EXPECT_TRUE(state.mergeMode());
    state.clearRestoreOffer();
    EXPECT_TRUE(log_.isEmpty()) << "clearing the restore offer does not notify";
}

// Each case writes raw values under the settings keys, reopens the store and loads a state of its
// own from it. Bad values fall back to defaults one setting at a time, and only unreadable
// profiles cause a warning.
TEST_F(AppStateTest, LoadReadsTheSavedLists) {
    const struct {
        const char* name;
        // In a case that expects the warning, the profiles value must be the first pair, because
        // the check of the kept copy compares with the front of this list.
        QList<QPair<const char*, QVariant>> stored;
        QStringList history;
        int profileCount;
        // No value means no default profile. An id is kept even when no profile has it, so "404"
        // with an empty profile list still reads as "404".
        std::optional<QString> defaultId;
        int cacheCapacity;
        bool warned;
    } cases[] = {
        {"nothing stored", {}, {}, 0, std::nullopt, 50, false},
        {"everything stored",
         {{SettingsKey::pathHistory, s(R"(["/b","/a"])")},
          {SettingsKey::diffProfiles, s(R"([{"id":"1","name":"One"},{"id":"2"}])")},
          {SettingsKey::defaultProfileId, s("2")},
          {SettingsKey::diffCacheSize, 5}},
         {s("/b"), s("/a")},
         2,
         s("2"),
         5,
         false},
        {"empty default id reads as none, unknown id kept",
         {{SettingsKey::defaultProfileId, QString()}},
         {},
         0,
         std::nullopt,
         50,
         false},
        {"default id without such profile",
         {{SettingsKey::defaultProfileId, s("404")}},
         {},
         0,
         s("404"),
         50,
         false},
        {"profiles not JSON",
         {{SettingsKey::diffProfiles, s("[{")}},
         {},
         0,
         std::nullopt,
         50,
         true},
        {"profiles with a bad element",
         {{SettingsKey::diffProfiles, s(R"([{"id":"1"},{"ignoreCase":1}])")}},
         {},
         0,
         std::nullopt,
         50,
         true},
        {"history not a list of texts",
         {{SettingsKey::pathHistory, s(R"(["/a",3])")}},
         {},
         0,
         std::nullopt,
         50,
         false},
        {"cache size not an integer",
         {{SettingsKey::diffCacheSize, s("many")}},
         {},
         0,
         std::nullopt,
         50,
         false},
        {"cache size below 1 reads as 1",
         {{SettingsKey::diffCacheSize, 0}},
         {},
         0,
         std::nullopt,
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store for each case keeps keys written by an earlier case from being read here.
        TempSettings prefs;
        for (const auto& [key, value] : c.stored)
            prefs.store().setValue(k(key), value);
        prefs.reopen();
        setUpLogging(false);
        // The warning is searched for among all records, so one left by an earlier case would
        // count for this one unless the records are emptied before the load.
        clearLogRecords();
        AppState state(&tabs_, &prefs.store(), {});
        // The capacity is 50 until the load and stays so when the stored size is absent or no
        // integer; a stored 0 is raised to 1.
        EXPECT_EQ(state.diffCacheCapacity(), 50) << "before the load";
        state.loadAppState();
        EXPECT_EQ(state.pathHistory(), c.history);
        EXPECT_EQ(state.profiles().size(), c.profileCount);
        EXPECT_EQ(state.defaultProfileId(), c.defaultId);
        EXPECT_EQ(state.diffCacheCapacity(), c.cacheCapacity);
        const auto records = logRecords();
        // Both the message and a non-empty error are required, so a warning that leaves out the
        // reason for the failure does not count.
        const bool warned = std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
            return r.message == QStringLiteral("Failed to parse diff profiles") && r.error &&
                   !r.error->isEmpty();
        });
        EXPECT_EQ(warned, c.warned);
        // What could not be read is kept beside the list, which the next
        // change writes over; a readable list leaves no such copy.
        const QVariant kept = prefs.store().value(QLatin1String(kUnreadableProfilesKey));
        if (c.warned)
            EXPECT_EQ(kept.toString(), c.stored.front().second.toString());
        else
            EXPECT_FALSE(kept.isValid());
    }
}

TEST_F(AppStateTest, TextBuffers) {
    AppState& state = loaded();
    const QString key = s("/a/file.txt");
    EXPECT_FALSE(state.hasTextBuffer(key));
    EXPECT_FALSE(state.textBufferFor(key).has_value());

    state.setTextBuffer(key, {s("one"), s("two")});
    // The second call replaces the lines instead of adding to them, and each call notifies, hence
    // the two log entries.
    state.setTextBuffer(key, {s("replaced")});
    // An optional equals a plain value only when it holds one, so this checks presence as well as
    // content.
    EXPECT_EQ(state.textBufferFor(key), QStringList{s("replaced")});
    EXPECT_EQ(log_, (QStringList{s("notify"), s("notify")}));

    // Keys are used as given: no normalisation of paths.
    EXPECT_FALSE(state.hasTextBuffer(s("/a//file.txt")));
    EXPECT_FALSE(state.hasTextBuffer(s("/a/file.txt ")));

    // An empty buffer is still a buffer: the side has unsaved edits.
    state.setTextBuffer(s("__clipboard__"), {});
    // Stored under the literal text and looked up through the constant, so a change to the
    // constant's value makes this fail.
    EXPECT_TRUE(state.hasTextBuffer(s(kClipboardSideKey)));
    EXPECT_EQ(state.textBufferFor(s(kClipboardSideKey)), QStringList{});
}

TEST_F(AppStateTest, DiscardingDropsTextAndHistoryButKeepsBytes) {
    AppState& state = loaded();
    const QString key = s("https://host/a.txt");
    // The length is given because the data has a zero byte inside: three bytes, the zero and five
    // more make 9. Without it the array would end at "raw".
    state.setBytes(key, QByteArray("raw\0bytes", 9));
    state.setTextBuffer(key, {s("raw")});
    log_.clear();

    state.discardBuffers(key);
    EXPECT_FALSE(state.hasTextBuffer(key));
    EXPECT_EQ(state.bytesFor(key), QByteArray("raw\0bytes", 9));
    // The history is dropped before the notification, so listeners that look at the tab list
    // already find it gone.
    EXPECT_EQ(log_, (QStringList{s("removeHistory https://host/a.txt"), s("notify")}));

    // A key without a buffer still has its history cleared, and listeners hear of it.
    log_.clear();
    state.discardBuffers(s("/never/edited"));
    EXPECT_EQ(log_, (QStringList{s("removeHistory /never/edited"), s("notify")}));
}

TEST_F(AppStateTest, ByteBuffers) {
    AppState& state = loaded();
    const QString key = s("s3://bucket/blob.bin");
    EXPECT_FALSE(state.hasBytes(key));
    // The optional separates an unknown key, which has no value, from an empty file, which has an
    // empty one.
    EXPECT_FALSE(state.bytesFor(key).has_value());
    state.setBytes(key, QByteArray());
    EXPECT_TRUE(state.hasBytes(key)) << "an empty file is content too";
    state.setBytes(key, QByteArray("\x00\xff", 2));
    EXPECT_EQ(state.bytesFor(key), QByteArray("\x00\xff", 2));
    state.setTextBuffer(key, {s("x")});
    state.removeBytes(key);
    EXPECT_FALSE(state.hasBytes(key));
    EXPECT_TRUE(state.hasTextBuffer(key)) << "removing bytes leaves the text buffer";
    // Two setBytes calls, one setTextBuffer and one removeBytes make four notifications.
    EXPECT_EQ(log_.count(s("notify")), 4);
}

TEST_F(AppStateTest, TabListNotificationsAreForwardedUntilDestruction) {
    AppState& state = loaded();
    state.newTab(ComparisonType::git, s("Title"), s("/l"));
    // The omitted right path arrives as empty text. The single notify is the forwarded signal of
    // the tab list; the state adds none of its own.
    EXPECT_EQ(log_, (QStringList{s("addTab /l||Title|git"), s("notify")}));
    log_.clear();
    Q_EMIT tabs_.changed();
    EXPECT_EQ(log_, QStringList{s("notify")});
    // The tab list outlives the state here, so the forwarding has to end with the state; a later
    // signal would otherwise reach a destroyed object.
    state_.reset();
    log_.clear();
    Q_EMIT tabs_.changed();
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(AppStateTest, PathHistory) {
    AppState& state = loaded();
    state.addPathHistory(QString());
    EXPECT_TRUE(state.pathHistory().isEmpty());
    EXPECT_FALSE(prefs_.store().contains(k(SettingsKey::pathHistory)))
        << "the empty text saves nothing";

    // One path more than the list holds: /p1 falls out and /p21 down to /p2 remain, newest first.
    for (int i = 1; i <= 21; ++i)
        state.addPathHistory(s("/p%1").arg(i));
    ASSERT_EQ(state.pathHistory().size(), 20);
    EXPECT_EQ(state.pathHistory().first(), s("/p21"));
    EXPECT_EQ(state.pathHistory().last(), s("/p2")) << "the 21st path drops the oldest";

    // This path is already in the list, so it moves to the front instead of appearing twice, and
    // nothing is dropped.
    state.addPathHistory(s("/p10"));
    EXPECT_EQ(state.pathHistory().size(), 20);
    EXPECT_EQ(state.pathHistory().first(), s("/p10"));
    EXPECT_EQ(state.pathHistory().count(s("/p10")), 1);
    EXPECT_TRUE(log_.isEmpty()) << "path history does not notify";

    // Saved as a JSON list and read back by the next start.
    const QStringList expected = state.pathHistory();
    // The state was given a pointer to the store, so it is destroyed before the store is reopened.
    state_.reset();
    AppState again(&tabs_, &prefs_.reopen(), {});
    again.loadAppState();
    EXPECT_EQ(again.pathHistory(), expected);
}

// The paths contain commas, backslashes, quotes and non-ASCII letters, which a list joined by a
// plain separator would split or alter. They come back in reverse because the newest stands first.
TEST_F(AppStateTest, PathHistorySurvivesTextsThatLookLikeLists) {
    AppState& state = loaded();
    const QStringList paths = {s("C:\\dir, with comma\\a.txt"), s("user@host:\"quoted\" file"),
                               s("/ünïcode/↔")};
    for (const QString& path : paths)
        state.addPathHistory(path);
    state_.reset();
    AppState again(&tabs_, &prefs_.reopen(), {});
    again.loadAppState();
    EXPECT_EQ(again.pathHistory(), (QStringList{paths[2], paths[1], paths[0]}));
}

TEST_F(AppStateTest, ProfileOperationsNotifyThenSave) {
    AppState& state = loaded();
    DiffProfile a;
    a.id = s("100");
    a.name = s("A");
    DiffProfile b;
    b.id = s("200");
    b.name = s("B");
    b.ignoreCase = true;

    // Starts with a text the store does not hold, so an empty value later proves that the listener
    // ran and found nothing saved yet.
    QString storedWhenNotified = s("unset");
    // The listener captures a local variable by reference, so the state must not signal after this
    // test ends; the reset further down destroys it in time.
    QObject::connect(&state, &AppState::changed, [&] {
        storedWhenNotified = prefs_.store().value(k(SettingsKey::diffProfiles)).toString();
    });
    state.addProfile(a);
    EXPECT_TRUE(storedWhenNotified.isEmpty()) << "listeners run before the write";
    state.addProfile(b);
    state.setDefaultProfile(s("200"));
    b.name = s("B2");
    // The profile is matched by its id, 200, and replaced where it stands, so the order stays a,
    // b.
    state.updateProfile(b);
    EXPECT_EQ(state.profiles(), (QList<DiffProfile>{a, b}));
    // Two adds, one change of default and one update give one notification each.
    EXPECT_EQ(log_.count(s("notify")), 4);

    // Round trip through the store.
    state_.reset();
    AppState again(&tabs_, &prefs_.reopen(), {});
    again.loadAppState();
    EXPECT_EQ(again.profiles(), (QList<DiffProfile>{a, b}));
    EXPECT_EQ(again.defaultProfileId(), s("200"));

    // Deleting the default clears it; the empty id means none.
    again.deleteProfile(s("200"));
    EXPECT_EQ(again.profiles(), QList<DiffProfile>{a});
    EXPECT_FALSE(again.defaultProfileId().has_value());
    EXPECT_EQ(prefs_.store().value(k(SettingsKey::defaultProfileId)).toString(), QString());
    again.setDefaultProfile(QString());
    EXPECT_FALSE(again.defaultProfileId().has_value());
}

} // namespace
