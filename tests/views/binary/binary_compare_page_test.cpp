/*
 * Drives BinaryComparePage through loading, editing and saving two files, with MemoryPageHost
 * holding tabs and unsaved buffers in memory. Edits made in the hex view travel through the page's
 * callback into the host's buffers, and a successful save writes a local buffer to its file and
 * drops it. Work may be pending on the thread pool or the event loop, so the tests let both come
 * to rest before they look at the result.
 */
#include "views/binary/binary_compare_page.h"

#include "support/temp_dir.h"
#include "ui/views/progress_panel.h"
#include "views/binary/hex_diff_view.h"
#include "views/host/memory_page_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

namespace kestrany {
namespace {

using testing::readAll;
using testing::TempDir;

// Work on a pool thread may post an event, and that event may start more work, so waiting and
// processing are repeated. Three rounds are a fixed bound, not a proof that nothing is left.
void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// Files larger than the limit cannot be written while it holds.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. When it is ignored, the oversized write
        // fails with an error that the code under test can handle.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Just the soft limit is lowered, since an unprivileged process could not raise a lowered
        // hard limit again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

struct PageFixture {
    PageFixture(const QString& left, const QString& right)
        : tab(host.addTab(left, right)),
          page(tab, host,
               [this](const QString& key, const QByteArray& bytes) { host.setBytes(key, bytes); }) {
        page.resize(800, 500);
        page.show();
    }
    void waitLoaded() {
        QTRY_VERIFY(!page.loading());
        settle();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&page, Qt::Key(key), modifiers);
        settle();
    }
    // Asks the host, because tab is the copy taken when the page was made.
    bool identical() const { return host.tab(tab.id)->identical; }

    // Members are built in the order they are declared, and the page needs the other two, so this
    // order must be kept.
    MemoryPageHost host;
    ComparisonTab tab;
    BinaryComparePage page;
};

TEST(BinaryComparePageTest, IdenticalFilesMarkTheTabAndF5ShowsTheNoticeAgain) {
    TempDir dir;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const QString a = dir.write(QStringLiteral("a.bin"), QByteArray("\x00\x01\x02zz", 5));
    const QString b = dir.write(QStringLiteral("b.bin"), QByteArray("\x00\x01\x02zz", 5));
    PageFixture f(a, b);
    EXPECT_TRUE(f.page.loading()); // the first frame shows the progress panel
    EXPECT_EQ(f.page.progressPanel()->message(), QStringLiteral("Comparing files…"));
    QCoreApplication::processEvents(); // the load starts after the first frame
    EXPECT_EQ(f.page.progressPanel()->message(), QStringLiteral("Reading files…"));
    EXPECT_TRUE(f.page.tickerActive());
    f.waitLoaded();
    EXPECT_TRUE(f.identical());
    EXPECT_EQ(f.page.identicalNotices(), 1);
    EXPECT_FALSE(f.page.tickerActive());
    EXPECT_EQ(f.page.hexView()->leftBytes().size(), 5);
    f.press(Qt::Key_F5);
    f.waitLoaded();
    EXPECT_EQ(f.page.identicalNotices(), 2);
}

TEST(BinaryComparePageTest, AnEditThatMakesTheSidesEqualIsSilentAndSavesOnlyThatSide) {
    TempDir dir;
    const QString a = dir.write(QStringLiteral("a.bin"), QByteArray("\x10\x20\x30", 3));
    const QString b = dir.write(QStringLiteral("b.bin"), QByteArray("\x10\x21\x30", 3));
    PageFixture f(a, b);
    f.waitLoaded();
    EXPECT_FALSE(f.identical());
    ASSERT_EQ(f.page.identicalNotices(), 0);
    // Byte 1 goes from 0x21 to 0x20, the value on the left. The tab turns identical, but the
    // notice is kept for loads.
    f.page.hexView()->setByteAt(Side::right, 1, 0x20);
    settle();
    EXPECT_TRUE(f.identical());
    EXPECT_EQ(f.page.identicalNotices(), 0);
    EXPECT_EQ(f.host.bytesFor(b), QByteArray("\x10\x20\x30", 3));
    EXPECT_FALSE(f.host.hasBytes(a));
    EXPECT_EQ(readAll(b), QByteArray("\x10\x21\x30", 3)); // nothing written yet

    // Compared after the save to show that the untouched side is not rewritten with equal bytes.
    const QDateTime leftModified = QFileInfo(a).lastModified();
    f.press(Qt::Key_S); // without Control or Command: no save
    EXPECT_TRUE(f.host.hasBytes(b));
    f.press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); // the workspace's save
    EXPECT_TRUE(f.host.hasBytes(b));
    f.press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(b), QByteArray("\x10\x20\x30", 3));
    EXPECT_FALSE(f.host.hasBytes(b));
    EXPECT_EQ(readAll(a), QByteArray("\x10\x20\x30", 3));
    EXPECT_EQ(QFileInfo(a).lastModified(), leftModified);
}

TEST(BinaryComparePageTest, CommandSSavesToo) {
    TempDir dir;
    const QString a = dir.write(QStringLiteral("a.bin"), "abc");
    const QString b = dir.write(QStringLiteral("b.bin"), "abd");
    PageFixture f(a, b);
    f.waitLoaded();
    f.page.hexView()->setByteAt(Side::left, 0, 'x');
    settle();
    f.press(Qt::Key_S, Qt::MetaModifier);
    EXPECT_EQ(readAll(a), QByteArray("xbc"));
}

TEST(BinaryComparePageTest, AFailedWriteKeepsTheOldFileAndTheBuffer) {
    TempDir dir;
    const QString a = dir.write(QStringLiteral("a.bin"), "old");
    const QString b = dir.write(QStringLiteral("b.bin"), "new");
    PageFixture f(a, b);
    f.waitLoaded();
    // 64 KiB is well over the 4096-byte limit set below, so the write cannot complete.
    const QByteArray big(64 * 1024, 'x');
    f.host.setBytes(a, big);
    {
        FileSizeLimit limit(4096);
        f.page.saveBinaryEdits(); // reported on the page, not thrown
    }
    EXPECT_EQ(readAll(a), QByteArray("old"));
    EXPECT_EQ(f.host.bytesFor(a), big);
    // The listing includes hidden files, so a temporary file left by the failed write would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin")}));
}

TEST(BinaryComparePageTest, ARemoteSidesBufferIsNeverWrittenToALocalFile) {
    TempDir dir;
    const QString previous = QDir::currentPath();
    // user@host:data.bin is also a valid relative file name, so a mistaken local write would land
    // in the current directory, where the listing at the end finds it.
    QDir::setCurrent(dir.path());
    const QString remote = QStringLiteral("user@host:data.bin");
    const QString local = dir.write(QStringLiteral("local.bin"), "abc");
    {
        MemoryPageHost host;
        host.setBytes(remote, "fetched");
        const ComparisonTab tab = host.addTab(remote, local);
        BinaryComparePage page(tab, host, [&host](const QString& key, const QByteArray& bytes) {
            host.setBytes(key, bytes);
        });
        page.show();
        QTRY_VERIFY(!page.loading());
        settle();
        EXPECT_EQ(page.leftBytes(), QByteArray("fetched"));
        page.hexView()->setByteAt(Side::left, 0, 'F');
        page.hexView()->setByteAt(Side::right, 0, 'A');
        settle();
        page.saveBinaryEdits();
        EXPECT_EQ(readAll(local), QByteArray("Abc"));
        // The remote edit stays in the host's buffer after the save, while the local one reached
        // its file.
        EXPECT_EQ(host.bytesFor(remote), QByteArray("Fetched"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("local.bin")});
    // The current directory belongs to the whole process, so it is put back for later tests.
    QDir::setCurrent(previous);
}

TEST(BinaryComparePageTest, AMissingFileFailsUnlessItsBufferStandsIn) {
    TempDir dir;
    const QString a = dir.write(QStringLiteral("a.bin"), "abc");
    const QString b = dir.write(QStringLiteral("b.bin"), "abd");
    PageFixture f(a, b);
    f.waitLoaded();
    const int updates = f.host.tabUpdates();
    QFile::remove(b);
    f.press(Qt::Key_F5);
    f.waitLoaded();
    ASSERT_TRUE(f.page.errorMessage());
    EXPECT_EQ(*f.page.errorMessage(), QStringLiteral("Failed to read one or both files."));
    EXPECT_EQ(f.host.tabUpdates(), updates);
    // The file is still gone, so the buffer is what gets compared; abc equals a.bin and the tab
    // becomes identical.
    f.host.setBytes(b, "abc");
    f.press(Qt::Key_F5);
    f.waitLoaded();
    EXPECT_FALSE(f.page.errorMessage());
    EXPECT_TRUE(f.identical());
}

TEST(BinaryComparePageTest, AnEmptyPathNeverLoads) {
    MemoryPageHost host;
    const ComparisonTab tab = host.addTab(QString(), QStringLiteral("/nonexistent"));
    BinaryComparePage page(tab, host, {});
    page.show();
    settle();
    EXPECT_FALSE(page.loading());
    EXPECT_FALSE(page.errorMessage());
    EXPECT_TRUE(page.hexView()->rows().empty());
    EXPECT_EQ(host.tabUpdates(), 0);
}

} // namespace
} // namespace kestrany
