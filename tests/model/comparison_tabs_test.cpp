/*
 * Exercises the real tab list: how paths lead to a kind and a title, how tabs are numbered,
 * selected, closed and updated, how undo and redo entries are kept, and how recent comparisons are
 * stored and read back. The fixture joins a tab list to its own settings store and to an autosave
 * file in a temporary directory. Adding a tab makes it the active one, and history calls work on
 * the active tab, so the tests select a tab before they push or pop. The tests outside the fixture
 * cover reading malformed stored lists, the exact stored text and the path helpers.
 */
#include "base/logger.h"
#include "model/comparison_tabs.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;
using kestrany::testing::TempDir;
using kestrany::testing::TempSettings;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// A tab list with its own preferences file and autosave path.
class TabsTest : public ::testing::Test {
  protected:
    // The hour given with the autosave path is far longer than a test takes, so the results do not
    // depend on autosave timing.
    TabsTest()
        : tabs_(&prefs_.store(),
                AutosaveConfig{dir_.filePath(s("autosave.kestrany")), std::chrono::hours(1)}) {}

    QStringList titles() const {
        QStringList result;
        for (const ComparisonTab& tab : tabs_.tabs())
            result.append(tab.title);
        return result;
    }
    // Neither title nor paths are given, so the tabs get numbered titles such as "File #1", which
    // later checks use to tell them apart.
    void addFiles(int count) {
        for (int i = 0; i < count; ++i)
            tabs_.addTab(QString(), QString(), std::nullopt, ComparisonType::file);
    }

    // The directory and the store are declared first because the tab list is constructed from
    // both; it is also destroyed before them.
    TempDir dir_;
    TempSettings prefs_;
    ComparisonTabs tabs_;
};

// A workbook or archive kind needs a match on both sides: a.xlsx against a.csv is a plain file
// comparison, and so is a local archive against a remote one. Otherwise the left side decides
// between directory and file.
TEST_F(TabsTest, OpenComparisonChoosesTheKindAndTitle) {
    // The folders are created on disk because nothing in the text of such a path says that it is a
    // folder. Two of them end in src to show that equal names give the title "src" and not "src ↔
    // src".
    const QString folderA = dir_.mkdir(s("one/src"));
    const QString folderB = dir_.mkdir(s("two/src"));
    const QString folderC = dir_.mkdir(s("lib"));
    const QString file = dir_.write(s("notes.txt"), "x");
    const struct {
        const char* name;
        QString left;
        QString right;
        ComparisonType type;
        QString title;
    } cases[] = {
        {"two folders", folderA, folderC, ComparisonType::directory, s("src ↔ lib")},
        {"two folders of one name", folderA, folderB, ComparisonType::directory, s("src")},
        {"a folder and a file: the left side decides", folderA, file, ComparisonType::directory,
         s("src ↔ notes.txt")},
        {"a file and a folder", file, folderA, ComparisonType::file, s("notes.txt ↔ src")},
        {"workbooks in either case", s("/x/a.xlsx"), s("/y/b.XLSX"), ComparisonType::excel,
         s("a.xlsx ↔ b.XLSX")},
        {"a workbook and a csv", s("/x/a.xlsx"), s("/y/a.csv"), ComparisonType::file,
         s("a.xlsx ↔ a.csv")},
        {"two archives", s("/x/a.tar.gz"), s("C:\\y\\b.zip"), ComparisonType::archive,
         s("a.tar.gz ↔ b.zip")},
        {"a local and a remote archive", s("/x/a.zip"), s("https://host/dl/a.zip"),
         ComparisonType::file, s("a.zip")},
        {"a remote folder location names its host", s("https://example.org/files/"), s("/x/b.txt"),
         ComparisonType::file, s("example.org ↔ b.txt")},
        {"an empty right side", s("/x/a.txt"), QString(), ComparisonType::file, s("a.txt ↔ ")},
        {"a remote left side is never a folder", s("scp://h") + folderA, folderB,
         ComparisonType::file, s("src")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabs_.openComparison(c.left, c.right);
        // The tabs of earlier cases stay in the list; the one just opened is active, so this copy
        // belongs to the current case.
        const ComparisonTab tab = *tabs_.activeTab();
        EXPECT_EQ(tab.type, c.type);
        EXPECT_EQ(tab.title, c.title);
        // An archive tab keeps its sources in fields of their own, and its ordinary pair of paths
        // stays empty.
        if (c.type == ComparisonType::archive) {
            EXPECT_EQ(tab.leftArchivePath, c.left);
            EXPECT_EQ(tab.rightArchivePath, c.right);
            EXPECT_TRUE(tab.leftPath.isEmpty() && tab.rightPath.isEmpty());
        } else {
            EXPECT_EQ(tab.leftPath, c.left);
            EXPECT_EQ(tab.rightPath, c.right);
        }
    }
}

TEST_F(TabsTest, TitlesOfTheOtherWaysToOpen) {
    // Without a title this call numbers the tab and ignores the paths, so /a and /b give "Dir #1"
    // where openComparison would have used their names.
    tabs_.addTab(s("/a"), s("/b"), std::nullopt, ComparisonType::directory);
    tabs_.addTab(QString(), QString(), s("Sample"), ComparisonType::file);
    tabs_.addThreeWayTab(s("/m/base.txt"), s("/m/l.txt"), s("/m/out.txt"), s("/m/r.txt"),
                         std::nullopt);
    // The slash at the end does not count for the name, so the title is "Git: repo", while the
    // stored repository path keeps it.
    tabs_.addGitTab(s("/work/repo/"));
    tabs_.openFilePair(s("/p/same.txt"), s("/q/same.txt"));
    tabs_.addThreeWayTab(QString(), QString(), QString(), QString(), std::nullopt);
    EXPECT_EQ(titles(), (QStringList{s("Dir #1"), s("Sample"), s("3-way: base.txt"), s("Git: repo"),
                                     s("same.txt"), s("3-way: ")}));
    EXPECT_EQ(tabs_.tabs().at(2).basePath, s("/m/base.txt"));
    EXPECT_EQ(tabs_.tabs().at(2).outputPath, s("/m/out.txt"));
    EXPECT_EQ(tabs_.tabs().at(3).repoPath, s("/work/repo/"));
    // Numbering starts at 1 and six tabs were added, so the next number is 7, although just one of
    // the titles shows its number.
    EXPECT_EQ(tabs_.nextTabNumber(), 7) << "every add counts, titled or not";
}

TEST_F(TabsTest, NumbersRunOnAcrossClosesAndIdsStayUnique) {
    addFiles(3);
    EXPECT_EQ(titles(), (QStringList{s("File #1"), s("File #2"), s("File #3")}));
    // Removes "File #2". Its number is not given out again, so the next tab is "File #4" even
    // though only two tabs are left.
    tabs_.closeTab(1);
    addFiles(1);
    EXPECT_EQ(titles(), (QStringList{s("File #1"), s("File #3"), s("File #4")}));
    // A set drops duplicates, so a size of 3 means that the three open tabs have three different
    // ids.
    QSet<QString> ids;
    for (const ComparisonTab& tab : tabs_.tabs())
        ids.insert(tab.id);
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(TabsTest, EveryAddNotifiesOnceAndSelectsTheNewTab) {
    QSignalSpy changed(&tabs_, &ComparisonTabsBase::changed);
    addFiles(2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(tabs_.activeTabIndex(), 1);
    tabs_.selectTab(0);
    EXPECT_EQ(tabs_.activeTabIndex(), 0);
    tabs_.selectTab(9);
    EXPECT_EQ(tabs_.activeTabIndex(), 1) << "an index past the end reads as the last tab";
}

// The active position is kept as an index and not tied to a tab. With "File #2" active at index 1,
// closing index 0 leaves index 1 active, and that is now "File #3". Only an index past the end
// moves, to the new last tab.
TEST_F(TabsTest, ActiveIndexOnClose) {
    const struct {
        const char* name;
        int active;
        int closed;
        int expectedActive;
        QString expectedTitle;
    } cases[] = {
        {"the active last tab: the new last one", 2, 2, 1, s("File #2")},
        {"a tab before the active one: the index stays", 1, 0, 1, s("File #3")},
        {"a tab after the active one", 0, 2, 0, s("File #1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case starts its titles at "File #1" again. It is built without a
        // settings store.
        ComparisonTabs tabs(
            nullptr, AutosaveConfig{dir_.filePath(s("close.kestrany")), std::chrono::hours(1)});
        for (int i = 0; i < 3; ++i)
            tabs.addTab(QString(), QString(), std::nullopt, ComparisonType::file);
        tabs.selectTab(c.active);
        tabs.closeTab(c.closed);
        EXPECT_EQ(tabs.activeTabIndex(), c.expectedActive);
        EXPECT_EQ(tabs.activeTab()->title, c.expectedTitle);
    }
    addFiles(1);
    tabs_.closeTab(0);
    // With no tabs the index still reads 0, so only the missing active tab tells an empty list
    // from one whose first tab is active.
    EXPECT_FALSE(tabs_.activeTab().has_value());
    EXPECT_EQ(tabs_.activeTabIndex(), 0);
    tabs_.closeTab(0); // nothing left to close
    EXPECT_EQ(tabs_.count(), 0);
}

TEST_F(TabsTest, UndoAndRedoStacksAreBoundedPerTab) {
    EXPECT_FALSE(tabs_.popUndo().has_value()) << "no tab: nothing";
    tabs_.pushUndoSnapshot(s("/a"), {s("x")});
    addFiles(1);
    // Pushes the numbers 0 to kUndoLimit, one more than fit, so 0 falls out and 1 becomes the
    // oldest entry.
    for (int i = 0; i < kUndoLimit + 1; ++i)
        tabs_.pushUndoSnapshot(s("/a"), {QString::number(i)});
    const ComparisonTab tab = *tabs_.activeTab();
    ASSERT_EQ(tab.undoStack().size(), kUndoLimit);
    EXPECT_EQ(tab.undoStack().front().lines, QStringList{s("1")}) << "the oldest entry went";

    for (int i = 0; i < kUndoLimit + 5; ++i)
        tabs_.pushRedo(s("/a"), {QString::number(i)});
    EXPECT_EQ(tabs_.activeTab()->redoStack().size(), kUndoLimit);
    // Both push calls add to the undo stack, but the snapshot form also empties the redo stack.
    // Recording an undo entry while redoing needs the form that keeps it, or the remaining redo
    // steps would be lost.
    tabs_.pushUndo(s("/b"), {s("b")});
    EXPECT_EQ(tabs_.activeTab()->redoStack().size(), kUndoLimit) << "pushUndo keeps the redo stack";
    tabs_.pushUndoSnapshot(s("/b"), {s("c")});
    EXPECT_TRUE(tabs_.activeTab()->redoStack().isEmpty()) << "a new edit empties the redo stack";

    // Entries come back last in, first out, each with the key it was pushed under.
    EXPECT_EQ(tabs_.popUndo(), (UndoEntry{s("/b"), {s("c")}}));
    EXPECT_EQ(tabs_.popUndo(), (UndoEntry{s("/b"), {s("b")}}));
    EXPECT_FALSE(tabs_.popRedo().has_value());
}

TEST_F(TabsTest, HistoryBelongsToTheActiveTabAndSurvivesUpdates) {
    addFiles(2);
    tabs_.pushUndoSnapshot(s("/a"), {s("second tab")});
    tabs_.selectTab(0);
    tabs_.pushUndoSnapshot(s("/a"), {s("first tab")});
    tabs_.pushUndoSnapshot(s("/b"), {s("first tab b")});
    // Pushed after the snapshots, because a snapshot empties the redo stack and would take this
    // entry with it.
    tabs_.pushRedo(s("/a"), {s("redo a")});
    // Changing one field must carry both history stacks over, which the checks after the removal
    // depend on.
    tabs_.updateTab(tabs_.tabs().at(0).id, TabChange{.identical = true});
    // Takes the entries for /a out of both stacks of the active tab: "first tab" and "redo a" go,
    // the one for /b stays.
    tabs_.removeHistoryFor(s("/a"));
    EXPECT_EQ(tabs_.activeTab()->undoStack(), (QList<UndoEntry>{{s("/b"), {s("first tab b")}}}));
    EXPECT_TRUE(tabs_.activeTab()->redoStack().isEmpty());
    tabs_.selectTab(1);
    EXPECT_EQ(tabs_.popUndo(), (UndoEntry{s("/a"), {s("second tab")}})) << "other tabs keep theirs";
}

TEST_F(TabsTest, UpdateTab) {
    tabs_.openComparison(s("/x/left.txt"), s("/y/right.txt"));
    const QString id = tabs_.activeTab()->id;
    // Created after the tab was opened, so it counts the notifications of the updates alone.
    QSignalSpy changed(&tabs_, &ComparisonTabsBase::changed);

    // Members left out of the change keep the tab's present values. An empty path is different
    // from one left out: it replaces the old path and can change the title.
    tabs_.updateTab(id, TabChange{.identical = true});
    EXPECT_EQ(tabs_.activeTab()->title, s("left.txt ↔ right.txt"));
    EXPECT_TRUE(tabs_.activeTab()->identical);
    tabs_.updateTab(id, TabChange{.leftPath = s("/y/right.txt"), .rightPath = s("/x/left.txt")});
    EXPECT_EQ(tabs_.activeTab()->title, s("right.txt ↔ left.txt")) << "a swap retitles";
    tabs_.updateTab(id, TabChange{.rightPath = QString()});
    EXPECT_EQ(tabs_.activeTab()->title, s("right.txt"));
    tabs_.updateTab(id, TabChange{.leftPath = QString()});
    EXPECT_EQ(tabs_.activeTab()->title, s("right.txt")) << "no names left: the old title stays";
    // A title given in the change wins over the one that would follow from the new left path.
    tabs_.updateTab(
        id, TabChange{.title = s("Mine"), .type = ComparisonType::directory, .leftPath = s("/z")});
    EXPECT_EQ(tabs_.activeTab()->title, s("Mine"));
    EXPECT_EQ(tabs_.activeTab()->type, ComparisonType::directory);
    EXPECT_EQ(tabs_.activeTab()->id, id);
    EXPECT_EQ(changed.count(), 5);
    // An unknown id changes nothing and sends no notification, so the count stays at five.
    tabs_.updateTab(s("no such id"), TabChange{.title = s("x")});
    EXPECT_EQ(changed.count(), 5);

    tabs_.addThreeWayTab(s("/b.txt"), s("/l.txt"), s("/o.txt"), s("/r.txt"), std::nullopt);
    tabs_.updateTab(tabs_.activeTab()->id,
                    TabChange{.basePath = s("/b2.txt"), .type = ComparisonType::file});
    EXPECT_EQ(tabs_.activeTab()->type, ComparisonType::threeWay) << "kept by a three-way tab";
    EXPECT_EQ(tabs_.activeTab()->basePath, s("/b2.txt"));
    EXPECT_EQ(tabs_.activeTab()->outputPath, s("/o.txt"));
}

// Of the seven tabs opened first, two entries remain. The repeated pair is listed once, and the
// comparison with an empty right side, the three-way tab, the archives and the workbooks are not
// recorded.
TEST_F(TabsTest, RecentComparisons) {
    tabs_.openComparison(s("/a.txt"), s("/b.txt"));
    const QString folder = dir_.mkdir(s("dir"));
    tabs_.openComparison(folder, folder);
    tabs_.openComparison(s("/a.txt"), s("/b.txt"));
    tabs_.openComparison(s("/only-left.txt"), QString());
    tabs_.addThreeWayTab(s("/b"), s("/l"), s("/o"), s("/r"), std::nullopt);
    tabs_.openComparison(s("/x.zip"), s("/y.zip"));
    tabs_.openComparison(s("/x.xlsx"), s("/y.xlsx"));
    QList<RecentComparison> recent = tabs_.recentComparisonList();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].leftPath, s("/a.txt")) << "the repeated pair moved to the front";
    EXPECT_EQ(recent[1].type, ComparisonType::directory);
    EXPECT_TRUE(recent[0].timestamp.isValid());

    // Ten new pairs push out both earlier entries, leaving 9 at the front and 0 at the back.
    for (int i = 0; i < 10; ++i)
        tabs_.openComparison(QString::number(i), s("r"));
    recent = tabs_.recentComparisonList();
    ASSERT_EQ(recent.size(), kRecentComparisonLimit);
    EXPECT_EQ(recent.front().leftPath, s("9"));
    EXPECT_EQ(recent.back().leftPath, s("0"));

    // What was stored reads back on the next start.
    prefs_.reopen();
    ComparisonTabs next;
    next.loadRecentComparisons(prefs_.store());
    const QList<RecentComparison> loaded = next.recentComparisonList();
    ASSERT_EQ(loaded.size(), kRecentComparisonLimit);
    for (int i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].leftPath, recent[i].leftPath);
        EXPECT_EQ(loaded[i].type, recent[i].type);
        // An exact match is possible because the stored text keeps the milliseconds, the finest
        // unit a QDateTime holds.
        EXPECT_EQ(loaded[i].timestamp, recent[i].timestamp);
    }
}

TEST(RecentComparisonsStore, MalformedValuesReadAsEmptyWithAWarning) {
    const struct {
        const char* name;
        // A null pointer means that the key is not written at all, which reads as an empty list
        // without a warning.
        const char* stored;
        int count;
        bool warned;
    } cases[] = {
        {"absent", nullptr, 0, false},
        {"one entry",
         R"([{"leftPath":"/a","rightPath":"/b","type":"pdf","timestamp":"2024-03-01T10:00:00.123456"}])",
         1, false},
        {"not JSON", "[{", 0, true},
        {"not a list", R"({"leftPath":"/a"})", 0, true},
        {"an element that is no object", R"([1])", 0, true},
        {"a member that is no text",
         R"([{"leftPath":"/a","rightPath":2,"type":"file","timestamp":"2024-03-01T10:00:00.000"}])",
         0, true},
        {"a timestamp that is no time",
         R"([{"leftPath":"/a","rightPath":"/b","type":"file","timestamp":"yesterday"}])", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings prefs;
        if (c.stored)
            prefs.store().setValue(s("recentComparisons"), s(c.stored));
        setUpLogging(false);
        // Records of an earlier case would otherwise be found by the search for the warning below.
        clearLogRecords();
        ComparisonTabs tabs;
        tabs.loadRecentComparisons(prefs.store());
        EXPECT_EQ(tabs.recentComparisonList().size(), c.count);
        const auto records = logRecords();
        const bool warned = std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
            return r.message == s("Failed to parse recent comparisons") && r.error &&
                   !r.error->isEmpty();
        });
        EXPECT_EQ(warned, c.warned);
        if (c.count == 1) {
            EXPECT_EQ(tabs.recentComparisonList()[0].type, ComparisonType::file)
                << "unknown names read as file";
            // The stored time has six digits after the point, .123456, and reads as 123
            // milliseconds.
            EXPECT_EQ(tabs.recentComparisonList()[0].timestamp.time().msec(), 123);
        }
    }
}

// Compares the written text itself, since parsing it first would hide a change in member order.
// The quote in the left path checks the escaping.
TEST(RecentComparisonsStore, StoredMembersKeepTheirOrder) {
    const QDateTime time = QDateTime::fromString(s("2024-03-01T10:00:00.250"), Qt::ISODateWithMs);
    EXPECT_EQ(
        recentComparisonsToJsonText({{s("/a\"q"), s("/b"), ComparisonType::directory, time}}),
        s(R"([{"leftPath":"/a\"q","rightPath":"/b","type":"directory","timestamp":"2024-03-01T10:00:00.250"}])"));
}

TEST(TabPaths, Tests) {
    // The ending is compared without regard to case, and endings of two parts such as .tar.bz2
    // count.
    EXPECT_TRUE(isArchivePath(s("/x/A.TAR.BZ2")));
    EXPECT_TRUE(isArchivePath(s("lib.jar")));
    // The dot is part of the ending: ".zip" alone matches, while "zip" without it does not.
    EXPECT_TRUE(isArchivePath(s(".zip")));
    EXPECT_FALSE(isArchivePath(s("zip")));
    EXPECT_FALSE(isArchivePath(s("a.tar.xz")));
    EXPECT_FALSE(isXlsxPath(s("xlsx")));
    EXPECT_TRUE(isXlsxPath(s("C:\\book.XLSX")));
    // For a URI the query is dropped and the last part of the path decoded, so b%20c.txt?x=1
    // becomes "b c.txt". With no path, the host or bucket is the name.
    EXPECT_EQ(displayName(s("https://h.example/a/b%20c.txt?x=1")), s("b c.txt"));
    EXPECT_EQ(displayName(s("s3://bucket")), s("bucket"));
    // The last part is cut out before decoding, so an encoded slash stays inside the name: a%2Fb
    // gives "a/b", not "b".
    EXPECT_EQ(displayName(s("https://h/dir/a%2Fb")), s("a/b"));
    EXPECT_EQ(displayName(s("deploy@host:/srv/app.conf")), s("deploy@host:/srv/app.conf"))
        << "no URI: the text itself";
    EXPECT_EQ(displayName(s("/local/dir/")), s("dir"));
    EXPECT_EQ(displayName(QString()), QString());
    EXPECT_EQ(tabTitleFromPaths(QString(), s("/r/b")), s("b"));
    EXPECT_EQ(tabTitleFromPaths(s("/l/a"), s("/r/a")), s("a"));
    // The root has no name and the other side is empty, so nothing is left to build a title from.
    EXPECT_EQ(tabTitleFromPaths(s("/"), QString()), QString());
}

} // namespace
