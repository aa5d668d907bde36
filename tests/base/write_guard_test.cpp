/*
 * Covers the rule that user files are written only inside WriteGuard::run, and what a write does
 * on disk. The depth is 1 while a body runs and returns to 0 when it ends, by return or by
 * exception. Outside a flow, checkWrite and the file writers throw StateError before touching
 * anything. Inside one, a write either replaces the whole content or throws UserFileWriteError and
 * leaves what was there before.
 */
#include "base/file_io.h"
#include "base/write_guard.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace kestrany;
using kestrany::testing::readAll;
using kestrany::testing::TempDir;

namespace {

// Compared as a whole, so a change of wording in the guard has to be made here as well.
const QString notReentrant =
    QStringLiteral("WriteGuard.run is not reentrant. A save flow is already in progress.");

// The path goes in without escaping, so quotes inside it appear unchanged between the outer ones.
QString outsideMessage(const QString& path) {
    return QStringLiteral("User-file write to \"%1\" attempted outside WriteGuard.run(). "
                          "All writes to user files must go through an explicit save flow.")
        .arg(path);
}

TEST(WriteGuardTest, RunReturnsTheBodysResultAndEndsTheFlow) {
    EXPECT_EQ(WriteGuard::depth(), 0);
    // Starts at a value that is no real depth, so a body that was skipped would be noticed.
    int depthInside = -1;
    const QString result = WriteGuard::run([&] {
        depthInside = WriteGuard::depth();
        return QStringLiteral("saved");
    });
    EXPECT_EQ(result, QStringLiteral("saved"));
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST(WriteGuardTest, ANestedRunFailsWithoutRunningAndTheOuterFlowCompletes) {
    bool innerRan = false;
    QString innerMessage;
    int depthAfterRefusal = -1;
    // This body returns nothing, so run has to work for void as well as for the values returned in
    // other tests.
    const std::function<void()> body = [&] {
        try {
            // The refusal is caught inside the outer body. Left uncaught, it would end the outer
            // flow too, and nothing could be said about how that flow carries on.
            WriteGuard::run([&] { innerRan = true; });
        } catch (const StateError& e) {
            innerMessage = e.message();
        }
        depthAfterRefusal = WriteGuard::depth();
    };
    WriteGuard::run(body);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(innerMessage, notReentrant);
    EXPECT_EQ(depthAfterRefusal, 1); // the refusal leaves the running flow alone
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST(WriteGuardTest, AFailingBodyRethrowsTheSameErrorAndTheNextFlowRuns) {
    // A type of its own lets the test tell the original error from one that was wrapped or
    // translated on the way out.
    struct BodyFailure : std::runtime_error {
        BodyFailure() : std::runtime_error("disk full") {}
    };
    EXPECT_THROW(WriteGuard::run([]() -> int { throw BodyFailure(); }), BodyFailure);
    EXPECT_EQ(WriteGuard::depth(), 0);
    // Had the throw left the depth at 1, this run would be refused as nested.
    EXPECT_EQ(WriteGuard::run([] { return 7; }), 7);
}

TEST(WriteGuardTest, CheckWriteOutsideAFlowNamesThePath) {
    const QString path = QStringLiteral("/tmp/a \"b\".txt");
    try {
        WriteGuard::checkWrite(path);
        FAIL() << "checkWrite passed outside a flow";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), outsideMessage(path));
    }
    EXPECT_NO_THROW(WriteGuard::run([&] { WriteGuard::checkWrite(path); }));
}

TEST(UserFileWriteTest, WritesOutsideAFlowAreRefusedAndTouchNothing) {
    TempDir dir;
    const QString existing = dir.write(QStringLiteral("old.txt"), "old");
    const QString fresh = dir.filePath(QStringLiteral("new.txt"));
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        {"text", [](const QString& p) { writeUserTextFile(p, QStringLiteral("x")); }},
        {"bytes", [](const QString& p) { writeUserBytesFile(p, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One path exists and the other does not: a refused write must neither change the first
        // nor create the second.
        for (const QString& path : {existing, fresh}) {
            try {
                c.write(path);
                ADD_FAILURE() << "write passed outside a flow";
            } catch (const StateError& e) {
                EXPECT_EQ(e.message(), outsideMessage(path));
            }
        }
        EXPECT_EQ(readAll(existing), QByteArray("old"));
        EXPECT_FALSE(QFileInfo::exists(fresh));
    }
    // Hidden files are listed too, so a temporary file created before the check would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.txt")});
}

TEST(UserFileWriteTest, TextIsWrittenAsUtf8WithoutByteOrderMarkReplacingTheOldContent) {
    TempDir dir;
    // A Windows-1252 file ("Grüße") is rewritten as UTF-8.
    const QString path =
        dir.write(QStringLiteral("latin.txt"), QByteArray("Gr\xfc\xdf"
                                                          "e, and a much longer tail"));
    // The new text takes 11 bytes, fewer than the old content, so an old tail left behind would
    // show. The exact comparison also rules out a byte order mark in front.
    WriteGuard::run([&] { writeUserTextFile(path, QStringLiteral(u"Grüße ✓")); });
    EXPECT_EQ(readAll(path), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                        "e \xe2\x9c\x93"));
    const QString created = dir.filePath(QStringLiteral("created.txt"));
    // A null string is valid text and creates an empty file.
    WriteGuard::run([&] { writeUserTextFile(created, QString()); });
    ASSERT_TRUE(QFileInfo::exists(created));
    EXPECT_TRUE(readAll(created).isEmpty());
}

TEST(UserFileWriteTest, BytesAreWrittenExactly) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("b.bin"));
    // A thousand bytes run through all 256 values, so a write that stopped at a zero or converted
    // line ends would give a different file.
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.append(char(i % 256));
    WriteGuard::run([&] { writeUserBytesFile(path, bytes); });
    EXPECT_EQ(readAll(path), bytes);
}

TEST(UserFileWriteTest, AnExistingFileKeepsItsPermissions) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("script.sh"), "echo old\n");
    // The execute bits matter most here, since a newly created file would normally lack them. A
    // write that replaces the file has to carry them over.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(path, perms));
    WriteGuard::run([&] { writeUserTextFile(path, QStringLiteral("echo new\n")); });
    EXPECT_EQ(readAll(path), QByteArray("echo new\n"));
    // Qt also reports the rights of the current user, which are not part of perms, so they are
    // masked out before comparing.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              perms);
}

TEST(UserFileWriteTest, AWriteThroughASymlinkReplacesTheTargetAndKeepsTheLink) {
    TempDir dir;
    const QString target = dir.write(QStringLiteral("real.txt"), "old");
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    // Putting a new file at the link's own path would turn the link into a plain file, so the
    // write has to go to the file it points to.
    WriteGuard::run([&] { writeUserTextFile(link, QStringLiteral("new")); });
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("new"));
}

// Lowers the largest file size this process may write, as a full disk would;
// writes past it fail with EFBIG (the signal that would end the process is ignored).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignoring the signal comes before lowering the limit, and the destructor undoes both in
        // reverse, so the signal stays ignored for as long as the lowered limit holds.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit drops. The hard one stays, so the process may raise the soft limit
        // again without special rights.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST(UserFileWriteTest, AFailedWriteKeepsTheOldFileAndReachesTheCaller) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("f.txt"), "old content");
    // 256 KiB against a limit of 4 KiB, so the write cannot complete.
    const QString text(256 * 1024, QLatin1Char('n'));
    bool failed = false;
    {
        // The limit applies to the whole process, including test output sent to a file. The
        // outcome is therefore only noted in this scope and checked after it.
        FileSizeLimit limit(4096); // nothing is printed while it holds
        try {
            WriteGuard::run([&] { writeUserTextFile(path, text); });
        } catch (const UserFileWriteError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(readAll(path), QByteArray("old content"));
    EXPECT_EQ(WriteGuard::depth(), 0);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("f.txt")});
}

TEST(UserFileWriteTest, WritingOverAFolderOrIntoAMissingFolderFails) {
    TempDir dir;
    const QString folder = dir.mkdir(QStringLiteral("d"));
    dir.write(QStringLiteral("d/inside.txt"), "keep");
    // The first path is itself a folder and the second lacks its parent folder. Either way the
    // error carries the path as it was passed in and gives a reason.
    for (const QString& path : {folder, dir.filePath(QStringLiteral("missing/f.txt"))}) {
        SCOPED_TRACE(path.toStdString());
        try {
            WriteGuard::run([&] { writeUserBytesFile(path, "x"); });
            ADD_FAILURE() << "write succeeded";
        } catch (const UserFileWriteError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_FALSE(e.reason().isEmpty());
        }
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("d/inside.txt"))), QByteArray("keep"));
}

} // namespace
