/*
 * Tests the watcher on real files but with a hand-driven debounce clock. File system notifications
 * arrive through Qt's event loop in real time, while the pause before a signal passes only when
 * ManualTimers is advanced. A test therefore changes a file, lets events in, advances the clock
 * and compares the recorded signals, where true means the left side.
 */
#include "text/compared_files_watcher.h"

#include "base/timers.h"
#include "support/temp_dir.h"
#include "text/text_compare_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kestrany;
using namespace std::chrono_literals;

namespace {

// Keeps the event loop turning for the whole time, for cases where there is no condition to wait
// for, such as showing that nothing happens.
void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitFor(const std::function<bool()>& pred, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met by the last round of events still counts after the time
    // is up.
    return pred();
}

// Truncates and rewrites the same file, so an existing file keeps its inode, unlike in atomicSave.
// The data is flushed and the file closed when the function returns.
void writeInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An editor's save: write a temporary file beside the target, rename it over.
void atomicSave(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".tmp~");
    writeInPlace(temp, bytes);
    // The C function replaces an existing target, which QFile::rename refuses to do.
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()),
              0);
}

// The timers are declared before the watcher because it is constructed with them and must not
// outlive them.
class ComparedFilesWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        left = dir.write(QStringLiteral("left.txt"), "one\n");
        right = dir.write(QStringLiteral("right.txt"), "two\n");
        QObject::connect(&watcher, &ComparedFilesWatcher::externallyChanged,
                         [this](bool isLeft) { events.push_back(isLeft); });
    }
    // Lets the file system's events arrive (they are there as soon as the
    // write returns), then moves the clock a debounce's worth.
    void settle() {
        // Real time first, then the manual clock: a debounce must have been started by an event
        // before advancing can end it.
        spin(100);
        timers.advance(std::chrono::milliseconds(watcher.debounceInterval()));
    }
    bool pending(bool isLeft) const { return watcher.debounceRemaining(isLeft) > 0ms; }

    kestrany::testing::TempDir dir;
    QString left;
    QString right;
    ManualTimers timers;
    ComparedFilesWatcher watcher{timers};
    std::vector<bool> events; // isLeft per signal
};

TEST_F(ComparedFilesWatcherTest, ABurstGivesOneSignalThreeHundredMsAfterItsLastChange) {
    EXPECT_EQ(watcher.debounceInterval(), 300);
    watcher.watchComparedFiles(left, right);
    ASSERT_TRUE(watcher.isWatching(true));
    ASSERT_TRUE(watcher.isWatching(false));

    writeInPlace(left, "one\nmore\n");
    ASSERT_TRUE(waitFor([&] { return pending(true); }));
    EXPECT_EQ(watcher.debounceRemaining(true), 300ms);
    timers.advance(100ms);
    // A change within the pause starts it again.
    writeInPlace(left, "one\nmore\nand more\n");
    // 200 ms were left after the advance, so a full 300 can only mean that the second write was
    // seen and restarted the pause.
    ASSERT_TRUE(waitFor([&] { return watcher.debounceRemaining(true) == 300ms; }));
    timers.advance(299ms);
    EXPECT_TRUE(events.empty()); // not before the debounce ran out
    timers.advance(1ms);
    EXPECT_EQ(events, std::vector<bool>{true});
    // Late events from the same writes would start another debounce, and this would bring it to
    // its end.
    settle();
    EXPECT_EQ(events, std::vector<bool>{true}); // one signal for the burst
    EXPECT_FALSE(pending(false));
}

TEST_F(ComparedFilesWatcherTest, EachSideIsReportedByItself) {
    watcher.setDebounceInterval(30);
    watcher.watchComparedFiles(left, right);
    writeInPlace(right, "changed\n");
    settle();
    // Only the right side changed, so a single false is expected and nothing for the left.
    EXPECT_EQ(events, std::vector<bool>{false});
    writeInPlace(left, "changed too\n");
    settle();
    EXPECT_EQ(events, (std::vector<bool>{false, true}));
}

TEST_F(ComparedFilesWatcherTest, AnAtomicSaveIsNoticedAndTheWatchSurvivesIt) {
    watcher.setDebounceInterval(30);
    watcher.watchComparedFiles(left, right);
    // The rename puts a new inode at the path, so a watch tied to the old file alone would go dead
    // here.
    atomicSave(left, "saved by an editor\n");
    settle();
    EXPECT_EQ(events, std::vector<bool>{true});
    // The file now is another inode; later changes are still seen.
    atomicSave(left, "saved again\n");
    settle();
    // Writing in place leaves the folder's entries as they are, so this shows that the new file
    // itself is being watched.
    writeInPlace(left, "written in place after the renames\n");
    settle();
    EXPECT_EQ(events, (std::vector<bool>{true, true, true}));
}

TEST_F(ComparedFilesWatcherTest, ADeletionIsNotAChangeButTheFileComingBackIs) {
    watcher.setDebounceInterval(30);
    watcher.watchComparedFiles(left, right);
    ASSERT_TRUE(QFile::remove(left));
    settle();
    EXPECT_TRUE(events.empty());
    // The watcher has to keep an eye on the path while no file is there, otherwise the return
    // would go unnoticed.
    writeInPlace(left, "back again\n");
    settle();
    EXPECT_EQ(events, std::vector<bool>{true});
}

TEST_F(ComparedFilesWatcherTest, OtherFilesOfTheFolderChangeNothing) {
    watcher.setDebounceInterval(30);
    watcher.watchComparedFiles(left, right);
    // Creating, renaming and removing neighbours all touch the folder that holds the compared
    // files.
    dir.write(QStringLiteral("unrelated.txt"), "x");
    atomicSave(dir.filePath(QStringLiteral("other.txt")), "y");
    QFile::remove(dir.filePath(QStringLiteral("unrelated.txt")));
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(ComparedFilesWatcherTest, OwnWritesStoppingAndRewatchingAreNotReported) {
    watcher.setDebounceInterval(30);
    watcher.watchComparedFiles(left, right);
    // The page's own save, acknowledged at once.
    writeInPlace(left, "saved by us\n");
    // Called before the event loop runs again, so the notification of the write meets a state that
    // is already accepted.
    watcher.acceptCurrentState(true);
    settle();
    EXPECT_TRUE(events.empty());

    // A pending debounce is cancelled by stopping.
    writeInPlace(right, "changed\n");
    // Makes sure a debounce is really running; without it the checks after stopping would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return pending(false); }));
    watcher.stopWatching();
    EXPECT_FALSE(pending(false));
    EXPECT_FALSE(watcher.isWatching(false));
    writeInPlace(right, "changed while not watched\n");
    settle();
    EXPECT_TRUE(events.empty());

    // Watching anew takes the files as they are now.
    watcher.watchComparedFiles(left, right);
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(ComparedFilesWatcherTest, SidesWithoutALocalFolderAreNotWatched) {
    // Covers the clipboard and an empty path; the next call covers a remote address and a local
    // folder that does not exist.
    watcher.watchComparedFiles(clipboardSidePath(), QString());
    EXPECT_FALSE(watcher.isWatching(true));
    EXPECT_FALSE(watcher.isWatching(false));
    watcher.watchComparedFiles(QStringLiteral("sftp://host/dir/file.txt"),
                               dir.filePath(QStringLiteral("no/such/folder/f.txt")));
    EXPECT_FALSE(watcher.isWatching(true));
    EXPECT_FALSE(watcher.isWatching(false));
    // A missing file in an existing folder is watched: its creation is a change.
    watcher.setDebounceInterval(30);
    const QString later = dir.filePath(QStringLiteral("later.txt"));
    // The starting state is "no file", so creating it counts as a change.
    watcher.watchComparedFiles(later, right);
    EXPECT_TRUE(watcher.isWatching(true));
    writeInPlace(later, "created\n");
    settle();
    EXPECT_EQ(events, std::vector<bool>{true});
}

TEST(ComparedFilesWatcherStateTest, FileStateSeesSizeTimeAndInode) {
    kestrany::testing::TempDir dir;
    const QString path = dir.write(QStringLiteral("f.txt"), "abc");
    const auto first = ComparedFilesWatcher::fileStateOf(path);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, 3);
    EXPECT_NE(first.inode, 0u);
    // The old file still exists while the temporary one is written, so the two cannot share an
    // inode.
    atomicSave(path, "abc"); // same size, same content, another inode
    EXPECT_NE(ComparedFilesWatcher::fileStateOf(path), first);
    // A missing file gives the default state, which makes absence comparable like any other state.
    EXPECT_EQ(ComparedFilesWatcher::fileStateOf(dir.filePath(QStringLiteral("none"))),
              ComparedFilesWatcher::FileState());
    // A folder is not a file to compare.
    EXPECT_FALSE(ComparedFilesWatcher::fileStateOf(dir.path()).exists);
}

} // namespace
