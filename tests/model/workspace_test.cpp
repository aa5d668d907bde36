/*
 * Takes workspaces from tabs to JSON to disk and back, then tests what rests on that path: the
 * autosave and the prompts before edits are lost. Tabs go through workspaceToJson into a file;
 * readWorkspaceFile or parseWorkspace turns the JSON into WorkspaceData, and restoreWorkspace
 * makes fresh tabs of it. The restore and unsaved-edit fixtures set an hour's autosave delay, so a
 * write there comes from a direct call or a close, while the autosave fixture moves a ManualTimers
 * clock by hand. Saving to a path the user chose has to happen inside WriteGuard::run. Each
 * fixture keeps its files in its own TempDir.
 */
#include "base/file_io.h"
#include "base/logger.h"
#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/unsaved_changes.h"
#include "model/workspace.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::TempDir;
using kestrany::testing::TempSettings;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Text that is no JSON, or whose top level is no object, gives an empty object instead of an
// error, so a typo in a test's JSON shows up only as missing members.
QJsonObject objectOf(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(WorkspaceJson, MembersInFileOrderIndentedByTwo) {
    // The hour's delay keeps the autosave from firing during the test, which looks only at the
    // text workspaceToJson returns.
    ComparisonTabs tabs(nullptr,
                        AutosaveConfig{s("/nonexistent/a.kestrany"), std::chrono::hours(1)});
    tabs.addTab(s("/l/a.txt"), s("/r/\"b\".txt"), std::nullopt, ComparisonType::excel);
    // The arguments run base, left, output, right, while the file lists left, right, base, output.
    // Four different paths make a swapped pair show.
    tabs.addThreeWayTab(s("/base"), s("/left"), s("/out"), s("/right"), std::nullopt);
    tabs.addGitTab(s("/repo"));
    tabs.addArchiveTab(s("/a.zip"), s("/b.zip"));
    const QString json = QString::fromUtf8(workspaceToJson(tabs.tabs(), 1));
    // The time of saving can't be known beforehand, so it is checked for its shape here and then
    // copied into the expected text. The fraction has three digits or six, because whole
    // milliseconds are written without the microseconds.
    static const QRegularExpression savedAt(
        s(R"re("savedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z)")re"));
    const QRegularExpressionMatch match = savedAt.match(json);
    ASSERT_TRUE(match.hasMatch()) << json.toStdString();
    // Compared as text, not as parsed JSON: a QJsonObject sorts its keys, which would hide a
    // change in member order or indentation.
    const QString expected = s(R"({
  "version": 1,
  "savedAt": "%1",
  "activeIndex": 1,
  "tabs": [
    {
      "type": "excel",
      "leftPath": "/l/a.txt",
      "rightPath": "/r/\"b\".txt"
    },
    {
      "type": "threeWay",
      "leftPath": "/left",
      "rightPath": "/right",
      "basePath": "/base",
      "outputPath": "/out"
    },
    {
      "type": "git",
      "repoPath": "/repo"
    },
    {
      "type": "archive",
      "leftArchivePath": "/a.zip",
      "rightArchivePath": "/b.zip"
    }
  ]
})")
                                 .arg(match.captured(1));
    EXPECT_EQ(json, expected);
    // Sections count from 0, so section 4 starts at the fifth line, after the brace, version,
    // savedAt and activeIndex. An empty tab list stays on one line.
    EXPECT_EQ(QString::fromUtf8(workspaceToJson({}, 0)).section(u'\n', 4), s(R"(  "tabs": []
})"));
}

TEST(WorkspaceJson, Timestamps) {
    const int64_t micros = 1709287200123000; // 2024-03-01T10:00:00.123Z
    // The fraction grows from three digits to six only when the microseconds don't divide by 1000:
    // 123000 gives .123, and 45 more gives .123045.
    EXPECT_EQ(isoTimestamp(micros, true), s("2024-03-01T10:00:00.123Z"));
    EXPECT_EQ(isoTimestamp(micros + 45, true), s("2024-03-01T10:00:00.123045Z"));
    EXPECT_FALSE(isoTimestamp(micros, false).endsWith(u'Z'));
}

TEST(WorkspaceJson, VersionsAndMalformedDocuments) {
    // Numbers are cut, not rounded: 1.9 passes as version 1 and 1.7 becomes index 1. The index is
    // not checked against the tabs at this stage, so 2 with two tabs is kept; restoreWorkspace
    // does the clamping.
    const struct {
        const char* name;
        const char* json;
        bool accepted;
        int activeIndex;
        int tabCount;
        // The exact message wanted on a refusal; null accepts any message that isn't empty.
        // Accepted rows don't look at it.
        const char* error;
    } cases[] = {
        {"version 1", R"({"version":1,"activeIndex":2,"tabs":[{},{}]})", true, 2, 2, ""},
        {"no version reads as 1", R"({"tabs":[{}]})", true, 0, 1, ""},
        {"version 0", R"({"version":0})", true, 0, 0, ""},
        {"a fraction of 1 is 1", R"({"version":1.9,"activeIndex":1.7})", true, 1, 0, ""},
        {"version 2", R"({"version":2,"tabs":[]})", false, 0, 0,
         "Unsupported workspace version 2 (max 1)"},
        {"version as text", R"({"version":"1"})", false, 0, 0, nullptr},
        {"tabs not a list", R"({"tabs":{}})", false, 0, 0, nullptr},
        {"a tab that is no object", R"({"tabs":[{},"file"]})", false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<WorkspaceData> data = parseWorkspace(objectOf(c.json), &error);
        ASSERT_EQ(data.has_value(), c.accepted) << error.toStdString();
        if (data) {
            EXPECT_EQ(data->activeIndex, c.activeIndex);
            EXPECT_EQ(data->tabs.size(), c.tabCount);
        } else {
            EXPECT_FALSE(error.isEmpty());
            if (c.error) {
                EXPECT_EQ(error, s(c.error));
            }
        }
    }
}

TEST(WorkspaceFile, SaveAppendsTheExtensionAndReadsBack) {
    TempDir dir;
    ComparisonTabs tabs(nullptr,
                        AutosaveConfig{dir.filePath(s("auto.kestrany")), std::chrono::hours(1)});
    tabs.openComparison(s("/x/a.txt"), s("/y/b.txt"));
    tabs.addGitTab(s("/repo"));
    const QString plain = dir.filePath(s("work"));
    // Called outside WriteGuard::run, the save throws before the same call is made properly below,
    // so the success there is due to the guard alone.
    EXPECT_THROW(saveWorkspaceFile(plain, tabs.tabs(), 0), StateError)
        << "a user's file needs a save flow";
    // The save returns the path it really wrote, and run passes that value on. A caller has to
    // keep this path, since it can differ from the one it gave.
    EXPECT_EQ(WriteGuard::run([&] { return saveWorkspaceFile(plain, tabs.tabs(), 0); }),
              plain + s(".kestrany"));
    const QString named = dir.filePath(s("named.kestrany"));
    EXPECT_EQ(WriteGuard::run([&] { return saveWorkspaceFile(named, tabs.tabs(), 1); }), named);
    // A name that already ends in .kestrany must not get the extension a second time.
    EXPECT_FALSE(QFileInfo::exists(named + s(".kestrany")));

    const std::optional<WorkspaceData> data = readWorkspaceFile(named);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->activeIndex, 1);
    ASSERT_EQ(data->tabs.size(), 2);
    EXPECT_EQ(data->tabs[1].value(s("repoPath")).toString(), s("/repo"));

    // The missing folders are not created for the user; the failure leaves run as a
    // UserFileWriteError, which callers have to expect.
    EXPECT_THROW(WriteGuard::run(
                     [&] { saveWorkspaceFile(dir.filePath(s("missing/dir/w")), tabs.tabs(), 0); }),
                 UserFileWriteError);
}

// A missing file, a folder, cut-off JSON, a list at the top level and a version that is too new
// all give an empty optional, not an exception.
TEST(WorkspaceFile, UnreadableFilesGiveNothing) {
    TempDir dir;
    EXPECT_FALSE(readWorkspaceFile(dir.filePath(s("absent.kestrany"))).has_value());
    EXPECT_FALSE(readWorkspaceFile(dir.mkdir(s("folder.kestrany"))).has_value());
    EXPECT_FALSE(readWorkspaceFile(dir.write(s("bad.kestrany"), "{\"version\":")).has_value());
    EXPECT_FALSE(readWorkspaceFile(dir.write(s("list.kestrany"), "[]")).has_value());
    EXPECT_FALSE(readWorkspaceFile(dir.write(s("new.kestrany"), "{\"version\":2}")).has_value());
    // The counterpart to the refusals: a file written the same way with an older version is read,
    // so those above fail for their content.
    EXPECT_TRUE(readWorkspaceFile(dir.write(s("old.kestrany"), "{\"version\":0}")).has_value());
}

class RestoreTest : public ::testing::Test {
  protected:
    // The autosave path is built from dir_, so dir_ has to stay declared before tabs_; members are
    // built in the order of their declaration.
    RestoreTest()
        : tabs_(nullptr, AutosaveConfig{dir_.filePath(s("auto.kestrany")), std::chrono::hours(1)}) {
    }
    QStringList titles() const {
        QStringList result;
        for (const ComparisonTab& tab : tabs_.tabs())
            result.append(tab.title);
        return result;
    }
    TempDir dir_;
    ComparisonTabs tabs_;
};

// The old tab gets an undo snapshot, a set identical flag, an autosave and a recent entry first,
// so that anything carried over or disturbed by the restore can be seen.
TEST_F(RestoreTest, ReplacesTheTabsWithFreshOnes) {
    tabs_.openComparison(s("/old/a.txt"), s("/old/b.txt"));
    tabs_.pushUndoSnapshot(s("/old/a.txt"), {s("x")});
    const QString oldId = tabs_.activeTab()->id;
    tabs_.updateTab(oldId, TabChange{.identical = true});
    // Writes the file at once instead of after the hour, so there are bytes to compare with after
    // the restore.
    tabs_.autosave();
    const QList<RecentComparison> recentBefore = tabs_.recentComparisonList();

    // Nine entries, several of them incomplete: a directory without paths, an unknown type, a
    // three-way tab without a base, an archive with one side, and a tab with no type and a number
    // for a path. None of them may make the whole document fail or drop out of the list.
    const std::optional<WorkspaceData> data = parseWorkspace(objectOf(R"({"activeIndex":1,"tabs":[
        {"type":"directory","leftPath":"/d1","rightPath":"/d2"},
        {"type":"file","leftPath":"/f/one.txt","rightPath":"/g/two.txt"},
        {"type":"directory"},
        {"type":"excel","leftPath":"/a.xlsx","rightPath":"/b.xlsx"},
        {"type":"pdf","leftPath":"/a.pdf","rightPath":"/a.pdf"},
        {"type":"threeWay","leftPath":"/l","rightPath":"/r","outputPath":"/o"},
        {"type":"git","repoPath":"/src/repo"},
        {"type":"archive","leftArchivePath":"/a.zip"},
        {"leftPath":7,"rightPath":"/n.txt"}
    ]})"));
    ASSERT_TRUE(data.has_value());
    const QByteArray autosaved = readAll(*tabs_.autosaveFilePath());
    // Attached after the setup, so it counts only the signals of the restore: one for all nine
    // tabs, not one per tab.
    QSignalSpy changed(&tabs_, &ComparisonTabsBase::changed);
    tabs_.restoreWorkspace(*data);

    EXPECT_EQ(changed.count(), 1);
    // A directory tab is numbered by its place among all the tabs, starting again at 1, so the
    // second directory, in third place, is "Dir #3". The pdf tab has the same path on both sides
    // and shows the name once; a missing path leaves its part of the title empty.
    EXPECT_EQ(titles(), (QStringList{s("Dir #1"), s("one.txt ↔ two.txt"), s("Dir #3"),
                                     s("a.xlsx ↔ b.xlsx"), s("a.pdf"), s("3-way: "), s("Git: repo"),
                                     s("a.zip ↔ "), s(" ↔ n.txt")}));
    const QList<ComparisonTab>& restored = tabs_.tabs();
    EXPECT_EQ(restored[3].type, ComparisonType::excel);
    EXPECT_EQ(restored[4].type, ComparisonType::file) << "no such kind: a file tab";
    EXPECT_EQ(restored[5].type, ComparisonType::threeWay);
    EXPECT_TRUE(restored[5].basePath.isEmpty());
    EXPECT_EQ(restored[5].outputPath, s("/o"));
    EXPECT_EQ(restored[6].repoPath, s("/src/repo"));
    EXPECT_EQ(restored[7].leftArchivePath, s("/a.zip"));
    EXPECT_EQ(restored[8].type, ComparisonType::file);
    EXPECT_TRUE(restored[8].leftPath.isEmpty()) << "a path that is no text reads as empty";
    EXPECT_EQ(tabs_.activeTabIndex(), 1);
    // A set drops duplicates, so equal sizes mean that no two restored tabs share an id.
    QSet<QString> ids;
    for (const ComparisonTab& tab : restored) {
        ids.insert(tab.id);
        EXPECT_FALSE(tab.identical);
        EXPECT_TRUE(tab.undoStack().isEmpty());
    }
    EXPECT_EQ(ids.size(), restored.size());
    // A reused id would let state kept for the replaced tab attach itself to a new one.
    EXPECT_FALSE(ids.contains(oldId));
    // Nine restored tabs took the numbers 1 to 9.
    EXPECT_EQ(tabs_.nextTabNumber(), 10);
    EXPECT_EQ(readAll(*tabs_.autosaveFilePath()), autosaved) << "restoring writes no autosave";
    EXPECT_FALSE(tabs_.autosavePending());
    EXPECT_EQ(tabs_.recentComparisonList(), recentBefore);
}

// With three tabs the valid indexes are 0 to 2, so 7 becomes 2 and -4 becomes 0.
TEST_F(RestoreTest, ActiveIndexIsClamped) {
    const struct {
        int stored;
        int active;
    } cases[] = {{7, 2}, {-4, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WorkspaceData data{{QJsonObject(), QJsonObject(), QJsonObject()}, c.stored};
        tabs_.restoreWorkspace(data);
        EXPECT_EQ(tabs_.activeTabIndex(), c.active);
    }
    // With no tabs the stored 5 becomes 0, not -1, so index 0 alone doesn't prove that a tab
    // exists.
    tabs_.restoreWorkspace(WorkspaceData{{}, 5});
    EXPECT_EQ(tabs_.count(), 0);
    EXPECT_EQ(tabs_.activeTabIndex(), 0);
}

// The autosave, on a clock the test moves.
class AutosaveTest : public ::testing::Test {
  protected:
    AutosaveTest()
        : path_(dir_.filePath(s("autosave.kestrany"))),
          tabs_(nullptr, AutosaveConfig{path_, kAutosaveDelay, &clock_}) {}
    // Empty both when no file exists and when it can't be read as a workspace; tests that care
    // about the difference check QFileInfo::exists.
    std::optional<WorkspaceData> written() const { return readWorkspaceFile(path_); }
    void add() { tabs_.addTab(s("/a"), s("/b"), std::nullopt, ComparisonType::file); }

    TempDir dir_;
    QString path_;
    // Declared before tabs_, which gets its address: the clock must exist first and outlive the
    // tabs, whose destruction takes their timer off it.
    ManualTimers clock_;
    ComparisonTabs tabs_;
};

TEST_F(AutosaveTest, AddsWithinTheDelayWriteOnceTwoSecondsAfterTheLast) {
    using namespace std::chrono_literals;
    // The adds come at 0, 1.5 and 3 s. Timers left over from the first two would fire at 2 and 3.5
    // s, so a file missing at 4.999 s shows that each add replaced the timer before it.
    add();
    clock_.advance(1500ms);
    add();
    clock_.advance(1500ms);
    add();
    clock_.advance(1999ms); // 5 s after the first add, just short of 2 s after the third
    EXPECT_FALSE(QFileInfo::exists(path_)) << "each add restarts the delay";
    EXPECT_TRUE(tabs_.autosavePending());
    clock_.advance(1ms);
    ASSERT_TRUE(QFileInfo::exists(path_));
    const std::optional<WorkspaceData> data = written();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->tabs.size(), 3) << "one write, with every tab";
    // The tab added last is the active one.
    EXPECT_EQ(data->activeIndex, 2);
    EXPECT_FALSE(tabs_.autosavePending());
    EXPECT_TRUE(tabs_.autosaveHasContent());
    // The file lists the user's paths, so neither the group nor others may read it. Masking with
    // both bits and comparing with no permissions checks the two at once.
    EXPECT_EQ(QFileInfo(path_).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    // Updating and selecting tabs schedule nothing.
    QFile::remove(path_);
    tabs_.selectTab(0);
    tabs_.updateTab(tabs_.tabs()[0].id, TabChange{.identical = true});
    EXPECT_FALSE(tabs_.autosavePending());
    // The file was removed above, so a write scheduled by the selection or the update would bring
    // it back within this hour.
    clock_.advance(1h);
    EXPECT_FALSE(QFileInfo::exists(path_));
}

TEST_F(AutosaveTest, ClosingWritesAtOnceAndTheLastCloseDeletes) {
    add();
    add();
    tabs_.selectTab(0);
    // The adds left an autosave pending. The clock isn't moved after the close, so the file read
    // below can only come from the close itself.
    tabs_.closeTab(1);
    EXPECT_FALSE(tabs_.autosavePending()) << "the close cancelled the pending autosave";
    std::optional<WorkspaceData> data = written();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->tabs.size(), 1);
    // Without tabs the file is deleted, not written with an empty list; a file left behind would
    // make the next start offer a restore.
    tabs_.closeTab(0);
    EXPECT_FALSE(QFileInfo::exists(path_));
    EXPECT_FALSE(tabs_.autosaveHasContent());

    // The next start offers no restore.
    TempSettings prefs;
    // A second set of tabs on the same path, with preferences of its own, plays the program's next
    // start.
    ComparisonTabs next(&prefs.store(), AutosaveConfig{path_, kAutosaveDelay, &clock_});
    AppState state(&next, &prefs.store(), {});
    state.loadAppState();
    EXPECT_FALSE(state.restoreOfferPending());
}

TEST_F(AutosaveTest, RestoreOfferNeedsContentAndNoLaunchPaths) {
    const struct {
        const char* name;
        QByteArray content;
        bool withPaths;
        bool offered;
    } cases[] = {
        {"content, no paths", "{}", false, true},
        {"empty file", "", false, false},
        {"content, launched with a path", "{}", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the tabs and the state are built, as a file left by an earlier run. "{}"
        // already counts as content, although it holds no tabs, while an empty file does not.
        dir_.write(s("autosave.kestrany"), c.content);
        TempSettings prefs;
        ComparisonTabs tabs(&prefs.store(), AutosaveConfig{path_, std::chrono::hours(1)});
        AppLaunch launch;
        if (c.withPaths)
            launch.paths = {s("/a.txt")};
        AppState state(&tabs, &prefs.store(), launch);
        // The offer is decided here, so the file and the launch paths have to be in place before
        // this call.
        state.loadAppState();
        EXPECT_EQ(state.restoreOfferPending(), c.offered);
    }
}

// A merge that a version-control tool waits for is never autosaved: a later
// start would offer it back with an output path the tool has moved on from.
// Versions out of git and files out of an archive are opened from temporary
// copies that go away: such a tab is neither restored nor recent.
TEST_F(AutosaveTest, TabsOverTemporaryCopiesAreNeitherWrittenNorRecent) {
    tabs_.openTemporaryFilePair(s("/tmp/scratch/main@HEAD.c"), s("/tmp/scratch/main@work.c"));
    tabs_.openFilePair(s("/real/a.c"), s("/real/b.c"));
    ASSERT_EQ(tabs_.count(), 2);
    EXPECT_EQ(tabs_.tabs()[0].title, s("main@HEAD.c ↔ main@work.c"));
    EXPECT_EQ(tabs_.tabs()[0].type, ComparisonType::file);
    // The active tab is second in the window but first in the file, because the temporary one is
    // left out. The stored index therefore has to drop from 1 to 0.
    tabs_.selectTab(1);
    tabs_.autosave();
    const std::optional<WorkspaceData> data = written();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->tabs.size(), 1);
    EXPECT_EQ(data->tabs[0].value(s("leftPath")).toString(), s("/real/a.c"));
    EXPECT_EQ(data->activeIndex, 0);
    const QList<RecentComparison> recent = tabs_.recentComparisonList();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].leftPath, s("/real/a.c"));
}

TEST_F(AutosaveTest, AMergeStartTabIsNeverWritten) {
    // Text that no autosave would produce, so both a rewrite and a deletion would show in the
    // comparison below.
    dir_.write(s("autosave.kestrany"), "earlier session");
    tabs_.addMergeStartTab(s("/m/base"), s("/m/left"), s("/m/out"), s("/m/right"));
    clock_.advance(kAutosaveDelay);
    EXPECT_EQ(readAll(path_), QByteArray("earlier session"))
        << "with only the merge open, the earlier autosave stays as it was";

    add();
    tabs_.addThreeWayTab(s("/t/base"), s("/t/left"), s("/t/out"), s("/t/right"), std::nullopt);
    // The window now holds the merge at 0, the file tab at 1 and the three-way tab at 2. With the
    // merge left out, the active tab 2 is stored as index 1.
    tabs_.selectTab(2);
    tabs_.autosave();
    std::optional<WorkspaceData> data = written();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->tabs.size(), 2) << "the file tab and the three-way tab the user opened";
    EXPECT_EQ(data->tabs[0].value(s("type")).toString(), memberName(ComparisonType::file));
    EXPECT_EQ(data->tabs[1].value(s("outputPath")).toString(), s("/t/out"));
    EXPECT_EQ(data->activeIndex, 1);

    // Selects the merge, then closes the file tab, which leaves the merge and one three-way tab.
    // The active tab has no place in the file, so the index falls back to 0.
    tabs_.selectTab(0);
    tabs_.closeTab(1);
    data = written();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->tabs.size(), 1) << "the merge stays out after a close too";
    EXPECT_EQ(data->tabs[0].value(s("outputPath")).toString(), s("/t/out"));
    EXPECT_EQ(data->activeIndex, 0)
        << "with the merge tab active, the index still names a written tab";
}

TEST_F(AutosaveTest, DestructionDropsAPendingAutosave) {
    {
        ComparisonTabs tabs(nullptr, AutosaveConfig{path_, kAutosaveDelay, &clock_});
        tabs.addTab(s("/a"), s("/b"), std::nullopt, ComparisonType::file);
        // The one timer belongs to the inner tabs; the fixture's own tabs_ has had nothing added
        // and schedules nothing.
        EXPECT_EQ(clock_.activeCount(), 1);
    }
    // A timer left on the clock would fire into a destroyed object during the advance below.
    EXPECT_EQ(clock_.activeCount(), 0);
    clock_.advance(std::chrono::hours(1));
    EXPECT_FALSE(QFileInfo::exists(path_));
}

// Tabs with unsaved edits: the hooks stand in for the dialog and the file save.
class UnsavedTest : public ::testing::Test {
  protected:
    UnsavedTest()
        : tabs_(&prefs_.store(),
                AutosaveConfig{dir_.filePath(s("auto.kestrany")), std::chrono::hours(1)}),
          state_(&tabs_, &prefs_.store(), {}) {
        // Loaded before a test adds tabs or buffers, as at a start of the program.
        state_.loadAppState();
        // The answer has three values: true saves, false discards, and an empty optional cancels.
        hooks_.ask = [this] {
            ++asked_;
            return answer_;
        };
        // The guard is asked first and the failing key throws before anything is recorded, so a
        // failed save leaves saved_ and the buffers as they were. A successful one drops the
        // buffer itself, after which the side no longer counts as unsaved.
        hooks_.save = [this](const QString& key) {
            WriteGuard::checkWrite(key);
            if (key == failingKey_)
                throw UserFileWriteError(key, s("disk full"));
            saved_.append(key);
            state_.discardBuffers(key);
        };
    }

    TempDir dir_;
    // tabs_ and state_ get the address of this store, and reopen() would replace the object behind
    // it, so tests on this fixture must not call it.
    TempSettings prefs_;
    ComparisonTabs tabs_;
    AppState state_;
    UnsavedChangesHooks hooks_;
    std::optional<bool> answer_;
    int asked_ = 0;
    QStringList saved_;
    QString failingKey_;
};

TEST_F(UnsavedTest, UnsavedSidesByKindOfTab) {
    // All five keys have edits, so whatever a tab leaves out below is left out because of its kind
    // or the kind of path, not for want of a buffer.
    for (const char* key : {"/l.txt", "/r.txt", "/out.txt", "__clipboard__", "https://h/x.txt"})
        state_.setTextBuffer(s(key), {s("edited")});
    tabs_.addTab(s("/l.txt"), s("/r.txt"), std::nullopt, ComparisonType::file);
    tabs_.addTab(s("__clipboard__"), s("https://h/x.txt"), std::nullopt, ComparisonType::file);
    tabs_.addThreeWayTab(s("/l.txt"), s("/l.txt"), s("/out.txt"), s("/r.txt"), std::nullopt);
    tabs_.addTab(s("/l.txt"), s("/r.txt"), std::nullopt, ComparisonType::directory);
    const QList<ComparisonTab>& tabs = tabs_.tabs();
    EXPECT_EQ(unsavedSidesOf(tabs[0], state_), (QStringList{s("/l.txt"), s("/r.txt")}));
    EXPECT_EQ(unsavedSidesOf(tabs[1], state_), QStringList{s("__clipboard__")})
        << "remote edits do not count";
    // Left and right have edits too, but in a three-way tab only the output counts.
    EXPECT_EQ(unsavedSidesOf(tabs[2], state_), QStringList{s("/out.txt")});
    // The same edited paths under a directory tab give nothing, since such a tab compares folders.
    EXPECT_TRUE(unsavedSidesOf(tabs[3], state_).isEmpty());
}

TEST_F(UnsavedTest, ClosingAsksOnlyWhenEditsWouldBeLost) {
    tabs_.addTab(s("/l.txt"), s("/r.txt"), std::nullopt, ComparisonType::file);
    EXPECT_TRUE(closeTabWithPrompt(tabs_, state_, 0, hooks_));
    EXPECT_EQ(asked_, 0);

    // Cancelling must leave the tab and both buffers alone. Saving and discarding both end with
    // the tab closed and no buffers, and differ only in what reached the save hook, left side
    // before right.
    const struct {
        const char* name;
        std::optional<bool> answer;
        bool closed;
        QStringList saved;
        bool buffersLeft;
    } cases[] = {
        {"cancel", std::nullopt, false, {}, true},
        {"save", true, true, {s("/l.txt"), s("/r.txt")}, false},
        {"discard", false, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabs_.addTab(s("/l.txt"), s("/r.txt"), std::nullopt, ComparisonType::file);
        state_.setTextBuffer(s("/l.txt"), {s("l")});
        state_.setTextBuffer(s("/r.txt"), {s("r")});
        tabs_.pushUndoSnapshot(s("/l.txt"), {s("before")});
        // The fixture is shared by all rows, so the answer, the count and the saved keys are set
        // anew each time.
        answer_ = c.answer;
        asked_ = 0;
        saved_.clear();
        EXPECT_EQ(closeTabWithPrompt(tabs_, state_, 0, hooks_), c.closed);
        EXPECT_EQ(asked_, 1);
        EXPECT_EQ(tabs_.count(), c.closed ? 0 : 1);
        EXPECT_EQ(saved_, c.saved);
        EXPECT_EQ(state_.hasTextBuffer(s("/l.txt")), c.buffersLeft);
        EXPECT_EQ(state_.hasTextBuffer(s("/r.txt")), c.buffersLeft);
        // Only a cancelled row leaves its tab open; closing it here without a prompt lets the next
        // row find its own tab at index 0.
        if (!c.closed)
            tabs_.closeTab(0);
    }
}

TEST_F(UnsavedTest, AFailedSaveKeepsTheTabOpen) {
    tabs_.addTab(s("/l.txt"), s("/r.txt"), std::nullopt, ComparisonType::file);
    state_.setTextBuffer(s("/l.txt"), {s("l")});
    state_.setTextBuffer(s("/r.txt"), {s("r")});
    answer_ = true;
    // The left side is saved first, so its failure comes before the right side is tried.
    failingKey_ = s("/l.txt");
    EXPECT_THROW(closeTabWithPrompt(tabs_, state_, 0, hooks_), UserFileWriteError);
    EXPECT_EQ(tabs_.count(), 1);
    EXPECT_TRUE(saved_.isEmpty()) << "later sides are not saved";
    EXPECT_TRUE(state_.hasTextBuffer(s("/r.txt")));
    // The exception passed through the guarded save, and the guard has to unwind with it; a depth
    // left above 0 would let later writes count as part of a save flow.
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST_F(UnsavedTest, OpeningAWorkspaceOverUnsavedEditsAsksFirst) {
    // A single tab, so the count tells the outcomes apart: 1 after a restore, 3 when the old tabs
    // stay.
    const WorkspaceData workspace{
        {objectOf(R"({"type":"file","leftPath":"/w1","rightPath":"/w2"})")}, 0};
    tabs_.addTab(s("/a.txt"), s("/b.txt"), std::nullopt, ComparisonType::file);
    EXPECT_TRUE(restoreWorkspaceWithPrompt(tabs_, state_, workspace, hooks_));
    EXPECT_EQ(asked_, 0) << "nothing unsaved: no question";
    EXPECT_EQ(tabs_.activeTab()->leftPath, s("/w1"));

    const struct {
        const char* name;
        std::optional<bool> answer;
        bool restored;
        QStringList saved;
    } cases[] = {
        {"cancel keeps the tabs", std::nullopt, false, {}},
        {"save writes each side once", true, true, {s("/a.txt"), s("/out.txt")}},
        {"discard drops the edits", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left, one tab or three, without asking, because this call
        // doesn't go through the prompt.
        tabs_.restoreWorkspace({});
        tabs_.addTab(s("/a.txt"), s("/b.txt"), std::nullopt, ComparisonType::file);
        tabs_.addThreeWayTab(s("/base"), s("/a.txt"), s("/out.txt"), s("/b.txt"), std::nullopt);
        tabs_.addTab(s("/a.txt"), s("/c.txt"), std::nullopt, ComparisonType::file);
        // This path is in all three tabs: the left side of both file tabs and an input of the
        // three-way tab. It must still be saved only once, before /out.txt, which comes from the
        // second tab.
        state_.setTextBuffer(s("/a.txt"), {s("a")});
        state_.setTextBuffer(s("/out.txt"), {s("merged")});
        answer_ = c.answer;
        asked_ = 0;
        saved_.clear();
        EXPECT_EQ(restoreWorkspaceWithPrompt(tabs_, state_, workspace, hooks_), c.restored);
        EXPECT_EQ(asked_, 1) << "one question for all tabs";
        EXPECT_EQ(saved_, c.saved);
        EXPECT_EQ(tabs_.count(), c.restored ? 1 : 3);
        // Discarding has to remove the buffers as well as the tabs, or the old edits would come
        // back when the same path is opened again.
        EXPECT_EQ(state_.hasTextBuffer(s("/a.txt")), !c.restored);
        EXPECT_EQ(state_.hasTextBuffer(s("/out.txt")), !c.restored);
    }
}

} // namespace

namespace {

TEST(AutosaveFailures, AreLoggedAndOtherwiseIgnored) {
    TempDir dir;
    setUpLogging(false);
    // The log records belong to the whole process, so they are cleared before each part for the
    // count of one to hold.
    clearLogRecords();
    ComparisonTabs tabs(nullptr, AutosaveConfig{dir.filePath(s("missing/autosave.kestrany")),
                                                std::chrono::hours(1)});
    tabs.addTab(s("/a"), s("/b"), std::nullopt, ComparisonType::file);
    // The folder "missing" doesn't exist, so the write fails. The call returns normally, and the
    // log record is the only trace.
    tabs.autosave();
    std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, s("Autosave failed"));
    EXPECT_TRUE(records[0].error && !records[0].error->isEmpty());

    // A folder where the file should be cannot be removed as a file.
    clearLogRecords();
    ComparisonTabs blocked(nullptr, AutosaveConfig{dir.mkdir(s("taken")), std::chrono::hours(1)});
    // A file inside keeps the folder in place even if the removal goes through a call that deletes
    // empty folders, as POSIX remove does.
    dir.write(s("taken/inside"), "x");
    // No tab was added here, so the autosave takes the clearing path instead of writing, and its
    // failure is logged under a message of its own.
    blocked.autosave();
    records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, s("Autosave clear failed"));
}

} // namespace
