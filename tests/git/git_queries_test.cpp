/*
 * Runs the git queries against real repositories and checks the parsed results, from the child
 * process that executes git up to log, branches, changes and stored contents. History builds two
 * commits for the tests that need a past to query; the others set up a GitRepo of their own or
 * none. Several tests change the surroundings, such as GIT_DIR or the repository's settings, and
 * expect the same answers. Cancelling and timeouts are tried on a sleeping script in place of git,
 * and the search for the program on a fake file check.
 */
#include "git/git_queries.h"

#include "git_repo_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

namespace kestrany {
namespace {

using testing::GitRepo;

#define REQUIRE_GIT()                                                                              \
    if (!testing::gitAvailable())                                                                  \
    GTEST_SKIP() << "git is not available"

// The leading zero byte makes the explicit length of 9 necessary, and 0xff never occurs in UTF-8,
// so gitShowFile has to refuse this content as text.
const QByteArray binaryBytes("\x00\xff\xfe\x01PNG\x80\x81", 9);

// Two commits on main (the second tagged v1, with a rename, a changed binary
// file and paths with blanks and non-ASCII letters), a branch at the first.
struct History {
    GitRepo repo;
    QString first;
    QString second;
    History() {
        repo.write(u"a file.txt"_qs, "one\ntwo\n");
        repo.write(u"caf\u00e9/na\u00efve.txt"_qs, "accent\n");
        repo.write(u"old.c"_qs, "int a;\nint b;\nint c;\nint d;\nint e;\nint f;\n");
        repo.write(u"img.bin"_qs, binaryBytes);
        first = repo.commitAll(u"first | pipe\n\nBody line | with pipe\n\n  indented\n"_qs);
        repo.git({u"branch"_qs, u"feature"_qs});
        repo.git({u"mv"_qs, u"old.c"_qs, u"new.c"_qs});
        // One of six equally long lines differs, so about 83 percent of the file is kept, well
        // above the 50 percent at which git by default pairs a deleted and an added file as a
        // rename.
        repo.write(u"new.c"_qs, "int a;\nint b;\nint c;\nint d;\nint e;\nint g;\n");
        repo.write(u"a file.txt"_qs, "one\nthree\n");
        repo.write(u"caf\u00e9/na\u00efve.txt"_qs, "accent changed\n");
        repo.write(u"added.txt"_qs, "new\n");
        repo.write(u"img.bin"_qs, binaryBytes + "x");
        second = repo.commitAll(u"second"_qs);
        repo.git({u"tag"_qs, u"v1"_qs});
    }
};

TEST(GitTopLevel, FindsTheTopFromASubfolderAndNothingElsewhere) {
    REQUIRE_GIT();
    GitRepo repo;
    const QString sub = repo.write(u"a/b/file.txt"_qs, "x");
    const std::optional<QString> top = gitTopLevel(QFileInfo(sub).path());
    ASSERT_TRUE(top.has_value());
    // Both paths are made canonical because the temporary folder may be reached through a link,
    // which git resolves in its answer.
    EXPECT_EQ(QDir(*top).canonicalPath(), QDir(repo.path()).canonicalPath());

    testing::TempDir plain;
    EXPECT_FALSE(gitTopLevel(plain.path()).has_value());
    EXPECT_FALSE(gitTopLevel(plain.filePath(u"missing"_qs)).has_value());
    // An empty folder would make git look at the program's own working folder.
    EXPECT_FALSE(gitTopLevel(QString()).has_value());
}

TEST(GitTopLevel, AnInheritedGitDirDoesNotRedirectTheQuery) {
    REQUIRE_GIT();
    GitRepo repo;
    GitRepo other;
    // When GIT_DIR is set, git takes the repository from it and does not search upwards from the
    // current folder.
    qputenv("GIT_DIR", QFile::encodeName(other.path() + u"/.git"_qs));
    const std::optional<QString> top = gitTopLevel(repo.path());
    // Cleared before the assertions: ASSERT returns on failure and would leave the variable set
    // for the tests that follow.
    qunsetenv("GIT_DIR");
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(QDir(*top).canonicalPath(), QDir(repo.path()).canonicalPath());
}

TEST(GitLog, ReadsCommitsNewestFirstWithTheirRefs) {
    REQUIRE_GIT();
    History h;
    h.repo.git({u"update-ref"_qs, u"refs/remotes/origin/main"_qs, h.first});
    const QList<GitCommit> log = gitLog(h.repo.path(), u"HEAD"_qs);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].hash, h.second);
    EXPECT_TRUE(h.second.startsWith(log[0].shortHash));
    EXPECT_GE(log[0].shortHash.size(), 7);
    EXPECT_EQ(log[0].refs, (QStringList{u"HEAD -> main"_qs, u"tag: v1"_qs}));
    EXPECT_EQ(log[1].hash, h.first);
    EXPECT_EQ(log[1].subject, u"first | pipe"_qs);
    EXPECT_EQ(log[1].authorName, u"Ann Author"_qs);
    EXPECT_EQ(log[1].authorEmail, u"ann@example.org"_qs);
    EXPECT_EQ(log[1].date, QDateTime(QDate(2024, 3, 1), QTime(13, 7, 9), QTimeZone::utc()));
    EXPECT_EQ(log[1].refs, (QStringList{u"origin/main"_qs, u"feature"_qs}));

    EXPECT_EQ(gitLog(h.repo.path(), u"feature"_qs).size(), 1);
    EXPECT_EQ(gitLog(h.repo.path(), u"v1"_qs).size(), 2);
    EXPECT_TRUE(gitLog(h.repo.path(), u"no-such-ref"_qs).isEmpty());
    // A file named like the ref does not make the ref a path.
    h.repo.write(u"feature"_qs, "x");
    // Given only the bare word, git calls a name that is both ref and file ambiguous and lists
    // nothing, so the query has to mark where revisions end.
    EXPECT_EQ(gitLog(h.repo.path(), u"feature"_qs).size(), 1);
}

// Passed through to git, --output would write the log to a file, and -1 would be read as a limit
// on the count and list a commit of HEAD. An empty result from each query, and no file on disk,
// show that neither happened.
TEST(GitLog, RefusesARefThatGitWouldReadAsAnOption) {
    REQUIRE_GIT();
    History h;
    const QString written = h.repo.outside() + u"/written.txt"_qs;
    for (const QString& ref : {u"--output="_qs + written, u"-1"_qs, u""_qs}) {
        SCOPED_TRACE(ref.toStdString());
        EXPECT_TRUE(gitLog(h.repo.path(), ref).isEmpty());
        EXPECT_FALSE(gitCommitDetail(h.repo.path(), ref).has_value());
        EXPECT_TRUE(gitCommitChanges(h.repo.path(), ref, h.second).isEmpty());
        EXPECT_TRUE(gitShowFile(h.repo.path(), ref, u"a file.txt"_qs).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(written));
}

TEST(GitLog, ReadsUtf8WhateverTheRepositoryLogEncoding) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.commitAll(u"Gr\u00fc\u00dfe \u65e5\u672c"_qs);
    // The Japanese letters have no Latin-1 form, so the subject survives only if the query asks
    // git for UTF-8 over this setting.
    repo.git({u"config"_qs, u"i18n.logOutputEncoding"_qs, u"ISO-8859-1"_qs});
    repo.git({u"config"_qs, u"log.showSignature"_qs, u"true"_qs});
    const QList<GitCommit> log = gitLog(repo.path(), u"HEAD"_qs);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].subject, u"Gr\u00fc\u00dfe \u65e5\u672c"_qs);
    // Forty digits are a whole SHA-1 hash; a line printed ahead of the fields would make this
    // longer.
    EXPECT_EQ(log[0].hash.size(), 40);
}

TEST(GitCommitDetail, ReadsTheWholeBody) {
    REQUIRE_GIT();
    History h;
    const std::optional<GitCommitDetail> detail = gitCommitDetail(h.repo.path(), h.first);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->commit.hash, h.first);
    EXPECT_EQ(detail->commit.subject, u"first | pipe"_qs);
    EXPECT_EQ(detail->commit.date, QDateTime(QDate(2024, 3, 1), QTime(13, 7, 9), QTimeZone::utc()));
    EXPECT_EQ(detail->body, (QStringList{u"Body line | with pipe"_qs, u"  indented"_qs}));
    const std::optional<GitCommitDetail> second = gitCommitDetail(h.repo.path(), h.second);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->body.isEmpty());
    EXPECT_FALSE(gitCommitDetail(h.repo.path(), u"deadbeef"_qs).has_value());
}

TEST(GitBranches, ListsLocalAndRemoteBranchesWhateverTheLayoutSettings) {
    REQUIRE_GIT();
    History h;
    h.repo.git({u"update-ref"_qs, u"refs/remotes/origin/main"_qs, h.second});
    h.repo.git(
        {u"symbolic-ref"_qs, u"refs/remotes/origin/HEAD"_qs, u"refs/remotes/origin/main"_qs});
    // With these two settings git would put several branches on a line and add colour codes, and
    // the names could no longer be read line by line.
    h.repo.git({u"config"_qs, u"column.ui"_qs, u"always"_qs});
    h.repo.git({u"config"_qs, u"color.ui"_qs, u"always"_qs});
    const QList<GitBranch> expected = {
        {u"feature"_qs, false, false}, {u"main"_qs, false, true}, {u"origin/main"_qs, true, false}};
    EXPECT_EQ(gitBranches(h.repo.path()), expected);

    // Git now prints an entry for the detached HEAD as well; it is skipped, and no branch is
    // current.
    h.repo.git({u"checkout"_qs, u"-q"_qs, u"--detach"_qs, h.first});
    const QList<GitBranch> detached = {{u"feature"_qs, false, false},
                                       {u"main"_qs, false, false},
                                       {u"origin/main"_qs, true, false}};
    EXPECT_EQ(gitBranches(h.repo.path()), detached);
    testing::TempDir plain;
    EXPECT_TRUE(gitBranches(plain.path()).isEmpty());
}

TEST(GitCommitChanges, ListsRenamesAndExactPaths) {
    REQUIRE_GIT();
    History h;
    QList<GitChangedFile> changes = gitCommitChanges(h.repo.path(), h.second + u"^"_qs, h.second);
    std::sort(changes.begin(), changes.end(),
              [](const GitChangedFile& a, const GitChangedFile& b) { return a.path < b.path; });
    const QList<GitChangedFile> expected = {
        {u"M"_qs, u"a file.txt"_qs, std::nullopt},
        {u"A"_qs, u"added.txt"_qs, std::nullopt},
        {u"M"_qs, u"caf\u00e9/na\u00efve.txt"_qs, std::nullopt},
        {u"M"_qs, u"img.bin"_qs, std::nullopt},
        {u"R"_qs, u"new.c"_qs, u"old.c"_qs},
    };
    EXPECT_EQ(changes, expected);
    // A root commit has no parent to compare with.
    EXPECT_TRUE(gitCommitChanges(h.repo.path(), h.first + u"^"_qs, h.first).isEmpty());
    // Nothing changed between a commit and itself.
    EXPECT_TRUE(gitCommitChanges(h.repo.path(), h.second, h.second).isEmpty());
}

// Git lists untracked files after tracked ones; sorting by path lets the expected lists ignore
// that. The order follows code units, so a name starting with ü comes after those starting with
// ASCII letters.
QList<GitChangedFile> sortedWorkingTree(const QString& repo) {
    QList<GitChangedFile> files = gitWorkingTreeChanges(repo);
    std::sort(files.begin(), files.end(),
              [](const GitChangedFile& a, const GitChangedFile& b) { return a.path < b.path; });
    return files;
}

TEST(GitWorkingTreeChanges, ListsEveryKindOfChangeUnquoted) {
    REQUIRE_GIT();
    History h;
    h.repo.write(u"a file.txt"_qs, "edited\n");
    h.repo.write(u"\u00fcber \"quoted\".txt"_qs, "untracked\n");
    h.repo.git({u"mv"_qs, u"added.txt"_qs, u"moved.txt"_qs});
    QFile::remove(h.repo.path() + u"/new.c"_qs);
    const QList<GitChangedFile> expected = {
        {u"M"_qs, u"a file.txt"_qs, std::nullopt},
        {u"R"_qs, u"moved.txt"_qs, u"added.txt"_qs},
        {u"D"_qs, u"new.c"_qs, std::nullopt},
        {u"?"_qs, u"\u00fcber \"quoted\".txt"_qs, std::nullopt},
    };
    EXPECT_EQ(sortedWorkingTree(h.repo.path()), expected);
}

TEST(GitWorkingTreeChanges, ARepositoryWithoutCommitsListsAddedAndUntrackedFiles) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.write(u"staged.txt"_qs, "s\n");
    repo.write(u"loose.txt"_qs, "l\n");
    repo.git({u"add"_qs, u"staged.txt"_qs});
    const QList<GitChangedFile> expected = {{u"?"_qs, u"loose.txt"_qs, std::nullopt},
                                            {u"A"_qs, u"staged.txt"_qs, std::nullopt}};
    EXPECT_EQ(sortedWorkingTree(repo.path()), expected);
    EXPECT_TRUE(gitLog(repo.path(), u"HEAD"_qs).isEmpty());
    EXPECT_TRUE(gitBranches(repo.path()).isEmpty());
}

TEST(GitWorkingTreeChanges, NeverWritesTheIndexNorRunsTheMonitorHook) {
    REQUIRE_GIT();
    History h;
    const QString index = h.repo.path() + u"/.git/index"_qs;
    // A new modification time makes a status refresh (and normally rewrite) the index.
    QFile file(h.repo.path() + u"/a file.txt"_qs);
    // ReadWrite keeps the content, where WriteOnly alone would empty the file. Only the time may
    // change, or the query would rightly list a modification.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    file.close();
    const QString marker = h.repo.outside() + u"/hook-ran"_qs;
    const QString hook = h.repo.outside() + u"/hook.sh"_qs;
    QFile script(hook);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    script.close();
    // Without the execute bit the hook could not run, and the marker check would pass for the
    // wrong reason.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    h.repo.git({u"config"_qs, u"core.fsmonitor"_qs, hook});
    // Read after the last git command of the setup, so a difference can only come from the query.
    const QByteArray indexBefore = testing::readAll(index);

    EXPECT_TRUE(gitWorkingTreeChanges(h.repo.path()).isEmpty());
    EXPECT_EQ(testing::readAll(index), indexBefore);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(GitConflict, ShowsUnmergedPathsAndTheirStages) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.write(u"conflict me.txt"_qs, "base\n");
    repo.commitAll(u"base"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"other"_qs});
    repo.write(u"conflict me.txt"_qs, "theirs\n");
    repo.write(u"both.txt"_qs, "theirs added\n");
    repo.commitAll(u"theirs"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    repo.write(u"conflict me.txt"_qs, "ours\n");
    repo.write(u"both.txt"_qs, "ours added\n");
    repo.commitAll(u"ours"_qs);
    // The merge stops with an error and leaves the stages in the index: 1 is the ancestor, 2 main,
    // which is checked out, and 3 the other branch.
    repo.git({u"merge"_qs, u"-q"_qs, u"other"_qs}, /*mayFail=*/true);

    const QList<GitChangedFile> expected = {{u"U"_qs, u"both.txt"_qs, std::nullopt},
                                            {u"U"_qs, u"conflict me.txt"_qs, std::nullopt}};
    EXPECT_EQ(sortedWorkingTree(repo.path()), expected);
    EXPECT_EQ(gitShowStage(repo.path(), 1, u"conflict me.txt"_qs), u"base\n"_qs);
    EXPECT_EQ(gitShowStage(repo.path(), 2, u"conflict me.txt"_qs), u"ours\n"_qs);
    EXPECT_EQ(gitShowStage(repo.path(), 3, u"conflict me.txt"_qs), u"theirs\n"_qs);
    // Added on both sides: no common ancestor.
    EXPECT_EQ(gitShowStage(repo.path(), 1, u"both.txt"_qs), QString());
    EXPECT_EQ(gitShowStage(repo.path(), 2, u"both.txt"_qs), u"ours added\n"_qs);
    // Conflict stages run from 1 to 3. Stage 0 is the settled entry, which an unmerged path does
    // not have.
    for (int stage : {0, 4, -1})
        EXPECT_FALSE(gitShowStageBytes(repo.path(), stage, u"conflict me.txt"_qs).has_value());
}

// The text call gives an empty string for a missing path, an unknown revision and a binary file
// alike. The byte call keeps these apart: it returns the binary content and gives no value for the
// missing path.
TEST(GitShowFile, ShowsStoredContentsAndEmptyForWhatIsNotThere) {
    REQUIRE_GIT();
    History h;
    EXPECT_EQ(gitShowFile(h.repo.path(), h.first, u"a file.txt"_qs), u"one\ntwo\n"_qs);
    EXPECT_EQ(gitShowFile(h.repo.path(), h.second, u"a file.txt"_qs), u"one\nthree\n"_qs);
    EXPECT_EQ(gitShowFile(h.repo.path(), h.second + u"^"_qs, u"caf\u00e9/na\u00efve.txt"_qs),
              u"accent\n"_qs);
    EXPECT_EQ(gitShowFile(h.repo.path(), u"HEAD"_qs, u"old.c"_qs), QString()); // renamed away
    EXPECT_EQ(gitShowFile(h.repo.path(), u"HEAD"_qs, QString()), QString());
    EXPECT_EQ(gitShowFile(h.repo.path(), u"nope"_qs, u"a file.txt"_qs), QString());
    // A binary file is no text, but its bytes come back whole.
    EXPECT_EQ(gitShowFile(h.repo.path(), h.first, u"img.bin"_qs), QString());
    EXPECT_EQ(gitShowFileBytes(h.repo.path(), h.first, u"img.bin"_qs), binaryBytes);
    EXPECT_FALSE(gitShowFileBytes(h.repo.path(), h.first, u"missing.bin"_qs).has_value());
}

// The pair c3 a9 is one whole letter. 0xe9 opens a three-byte sequence and 0xc3 a two-byte one,
// but both texts end there, so the result is no value and not a replacement character.
TEST(DecodeStrictUtf8, RefusesInvalidBytes) {
    EXPECT_EQ(decodeStrictUtf8("caf\xc3\xa9"), u"caf\u00e9"_qs);
    EXPECT_EQ(decodeStrictUtf8(QByteArray()), QString());
    EXPECT_FALSE(decodeStrictUtf8("caf\xe9").has_value());
    EXPECT_FALSE(decodeStrictUtf8("\xc3").has_value());
}

// A stand-in for git that answers after a long sleep.
QString slowProgram(const testing::TempDir& temp) {
    // With exec, sleep takes the place of the shell, so the process that gets killed is the
    // sleeper itself; killing a shell could leave its sleep running with the output pipe open.
    const QString path = temp.write(u"slow-git"_qs, "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// A program that ran and failed still gives a result with its exit code; one that cannot be
// started gives no value.
TEST(RunGitProgram, ReportsExitCodesAndFailsWithoutAProgram) {
    REQUIRE_GIT();
    GitRepo repo;
    const std::optional<GitRunResult> failed =
        runGit({u"rev-parse"_qs, u"--verify"_qs, u"-q"_qs, u"nope"_qs}, repo.path());
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->exitCode, 0);
    const std::optional<GitRunResult> ok = runGit({u"rev-parse"_qs, u"--git-dir"_qs}, repo.path());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->exitCode, 0);
    EXPECT_EQ(ok->output, QByteArray(".git\n"));
    EXPECT_FALSE(runGitProgram(repo.outside() + u"/no-such-git"_qs, {u"status"_qs}, repo.path())
                     .has_value());
}

TEST(RunGitProgram, ACancelOrTimeoutKillsTheChild) {
    testing::TempDir temp;
    const QString slow = slowProgram(temp);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(
        runGitProgram(slow, {}, temp.path(), {}, std::chrono::milliseconds(200)).has_value());
    // The script sleeps 30 seconds and is stopped after 200 ms. A bound of 10 seconds leaves room
    // for a slow machine and still fails if the call waits for the script to end.
    EXPECT_LT(clock.elapsed(), 10000);

    GitCancel cancel;
    // The thread holds its own copy of cancel, so the test relies on copies sharing one state:
    // cancelling the copy must stop the run that was given the original.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    clock.restart();
    EXPECT_FALSE(runGitProgram(slow, {}, temp.path(), cancel).has_value());
    EXPECT_LT(clock.elapsed(), 10000);
    // Destroying a thread that was not joined ends the whole program. The check above uses EXPECT,
    // so this line is reached even when it fails.
    canceller.join();
}

TEST(FindGit, TakesTheFirstCandidateThatExistsElseThePathSearch) {
    const QStringList candidates = {u"/a/git"_qs, u"/b/git"_qs, u"/c/git"_qs};
    QStringList probed;
    // Builds a fake file check that knows the given paths and records in probed, in order, each
    // path it is asked for.
    auto exists = [&](const QSet<QString>& present) {
        return [&probed, present](const QString& path) {
            probed.append(path);
            return present.contains(path);
        };
    };
    EXPECT_EQ(firstExistingGit(candidates, exists({u"/b/git"_qs, u"/c/git"_qs})), u"/b/git"_qs);
    // The search stops at the first hit, so /c/git is not asked for. This has to be checked before
    // the next call, which adds three more paths to the same list.
    EXPECT_EQ(probed, (QStringList{u"/a/git"_qs, u"/b/git"_qs}));
    // With no candidate present, the bare name leaves the lookup to PATH.
    EXPECT_EQ(firstExistingGit(candidates, exists({})), u"git"_qs);
    EXPECT_EQ(gitCandidatePaths().first(), u"/opt/homebrew/bin/git"_qs);
    EXPECT_EQ(gitCandidatePaths().last(), u"/usr/bin/git"_qs);
    EXPECT_EQ(findGit(), findGit());
}

} // namespace
} // namespace kestrany
