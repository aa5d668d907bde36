/*
 * Checks how the two sides of a changed file are fetched for comparison, how their buffers are
 * named, and how the three versions of a conflicted file are read. The naming tests work on plain
 * strings; the loading tests run git in a real repository and compare raw bytes, so no decoding
 * can hide a difference. The file-version tests start from Changes, whose two commit names serve
 * as revisions, while kGitWorkingTreeRevision picks the files on disk against HEAD.
 */
#include "git/git_file_versions.h"

#include "git_repo_fixture.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrany {
namespace {

using testing::GitRepo;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body. It goes before the fixture, whose constructor already runs git.
#define REQUIRE_GIT()                                                                              \
    if (!testing::gitAvailable())                                                                  \
    GTEST_SKIP() << "git is not available"

// The length is spelled out because the first byte is zero: taken as a C string the array would be
// empty.
const QByteArray binaryBytes("\x00\xff\xfe\x01PNG\x80\x81", 9);
// A lone 0xe9 before a newline is not valid UTF-8, so a detour through decoded text would change
// it and fail the comparison.
const QByteArray latin1Bytes("caf\xe9\n");

// The extension keeps its dot, so base and ext joined give the name back. A dot at index 0 does
// not split: .gitignore has no extension, while in ..x the last dot is at index 1 and gives . and
// .x.
TEST(GitNameParts, SplitsAtTheLastDotUnlessItLeads) {
    const struct {
        const char* name;
        const char* base;
        const char* ext;
    } cases[] = {
        {"main.c", "main", ".c"},
        {"archive.tar.gz", "archive.tar", ".gz"},
        {".gitignore", ".gitignore", ""},
        {"Makefile", "Makefile", ""},
        {"a.", "a", "."},
        {"..x", ".", ".x"},
    };
    for (const auto& row : cases) {
        const GitNameParts parts = gitNameParts(QString::fromUtf8(row.name));
        EXPECT_EQ(parts.base, QString::fromUtf8(row.base)) << row.name;
        EXPECT_EQ(parts.ext, QString::fromUtf8(row.ext)) << row.name;
    }
}

// The label goes between base and extension, and folders are dropped. The older side comes first:
// HEAD before the working tree, or the parent, marked ^, before the commit, whose hash is cut to
// seven digits.
TEST(GitVersionFileNames, LabelsTheWorkingTreeAndACommit) {
    EXPECT_EQ(gitVersionFileNames(u"src/util/main.c"_qs, kGitWorkingTreeRevision),
              (GitVersionNames{u"main@HEAD.c"_qs, u"main@working-tree.c"_qs}));
    const QString hash = u"0123456789abcdef0123456789abcdef01234567"_qs;
    EXPECT_EQ(gitVersionFileNames(u"Makefile"_qs, hash),
              (GitVersionNames{u"Makefile@0123456^"_qs, u"Makefile@0123456"_qs}));
    EXPECT_EQ(gitVersionFileNames(u"d/archive.tar.gz"_qs, hash),
              (GitVersionNames{u"archive.tar@0123456^.gz"_qs, u"archive.tar@0123456.gz"_qs}));
}

// Base and theirs get a marker folder between the root and the relative path, which keeps them
// distinct from each other and from the working file.
TEST(GitConflictKeys, NameTheBufferEntriesAndTheWorkingFile) {
    const GitConflictKeys keys = gitConflictKeys(u"/r"_qs, u"a/b.txt"_qs);
    EXPECT_EQ(keys.base, u"/r/__git_base__/a/b.txt"_qs);
    EXPECT_EQ(keys.workingFile, u"/r/a/b.txt"_qs);
    EXPECT_EQ(keys.theirs, u"/r/__git_theirs__/a/b.txt"_qs);
    EXPECT_EQ(keys.title, u"Conflict: b.txt"_qs);
}

// A commit that adds, deletes, modifies and renames, with a binary and a
// Latin-1 file, then working-tree changes on top.
struct Changes {
    GitRepo repo;
    QString root;
    QString second;
    Changes() {
        repo.write(u"gone.txt"_qs, "bye\n");
        repo.write(u"kept.txt"_qs, "one\n");
        repo.write(u"old.c"_qs, "int a;\nint b;\nint c;\nint d;\n");
        repo.write(u"img.bin"_qs, binaryBytes);
        repo.write(u"latin.txt"_qs, "cafe\n");
        root = repo.commitAll(u"root"_qs);
        QFile::remove(repo.path() + u"/gone.txt"_qs);
        // The content stays the same, but the parent has no new.c, so the rename case gets its
        // left side only by asking for old.c.
        repo.git({u"mv"_qs, u"old.c"_qs, u"new.c"_qs});
        repo.write(u"kept.txt"_qs, "two\n");
        repo.write(u"added.txt"_qs, "new\n");
        repo.write(u"img.bin"_qs, binaryBytes + "x");
        repo.write(u"latin.txt"_qs, latin1Bytes);
        second = repo.commitAll(u"second"_qs);
    }
};

// A side that does not exist comes back as empty bytes within a successful result, not as a
// failure.
TEST(LoadGitFileVersions, ReadsBothSidesOfACommitAsBytes) {
    REQUIRE_GIT();
    Changes fixture;
    const QString repo = fixture.repo.path();
    const struct {
        GitChangedFile file;
        QByteArray left;
        QByteArray right;
    } cases[] = {
        {{u"A"_qs, u"added.txt"_qs, std::nullopt}, "", "new\n"},
        {{u"D"_qs, u"gone.txt"_qs, std::nullopt}, "bye\n", ""},
        {{u"M"_qs, u"kept.txt"_qs, std::nullopt}, "one\n", "two\n"},
        // The parent's version under the old path, the commit's under the new.
        {{u"R"_qs, u"new.c"_qs, u"old.c"_qs},
         "int a;\nint b;\nint c;\nint d;\n",
         "int a;\nint b;\nint c;\nint d;\n"},
        {{u"M"_qs, u"img.bin"_qs, std::nullopt}, binaryBytes, binaryBytes + "x"},
        {{u"M"_qs, u"latin.txt"_qs, std::nullopt}, "cafe\n", latin1Bytes},
    };
    for (const auto& row : cases) {
        const std::optional<GitFileVersions> versions =
            loadGitFileVersions(repo, fixture.second, row.file);
        ASSERT_TRUE(versions.has_value()) << row.file.path.toStdString();
        EXPECT_EQ(versions->left, row.left) << row.file.path.toStdString();
        EXPECT_EQ(versions->right, row.right) << row.file.path.toStdString();
    }
    // A root commit has no parent: the left side is empty.
    const std::optional<GitFileVersions> root =
        loadGitFileVersions(repo, fixture.root, {u"M"_qs, u"kept.txt"_qs, std::nullopt});
    // The entry says M, so the letter gives no hint that the left side is missing; that follows
    // from the commit having no parent.
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->left, QByteArray());
    EXPECT_EQ(root->right, "one\n");
}

TEST(LoadGitFileVersions, ReadsTheWorkingTreeAgainstHead) {
    REQUIRE_GIT();
    Changes fixture;
    const QString repo = fixture.repo.path();
    fixture.repo.write(u"kept.txt"_qs, "three\n");
    fixture.repo.write(u"untracked.txt"_qs, "fresh\n");
    fixture.repo.write(u"img.bin"_qs, binaryBytes + "yz");
    QFile::remove(repo + u"/added.txt"_qs);
    const struct {
        GitChangedFile file;
        QByteArray left;
        QByteArray right;
    } cases[] = {
        {{u"M"_qs, u"kept.txt"_qs, std::nullopt}, "two\n", "three\n"},
        {{u"?"_qs, u"untracked.txt"_qs, std::nullopt}, "", "fresh\n"},
        // Deleted on disk: HEAD's version against an empty side.
        {{u"D"_qs, u"added.txt"_qs, std::nullopt}, "new\n", ""},
        {{u"M"_qs, u"img.bin"_qs, std::nullopt}, binaryBytes + "x", binaryBytes + "yz"},
    };
    for (const auto& row : cases) {
        const std::optional<GitFileVersions> versions =
            loadGitFileVersions(repo, kGitWorkingTreeRevision, row.file);
        ASSERT_TRUE(versions.has_value()) << row.file.path.toStdString();
        EXPECT_EQ(versions->left, row.left) << row.file.path.toStdString();
        EXPECT_EQ(versions->right, row.right) << row.file.path.toStdString();
    }
}

TEST(LoadGitFileVersions, ALinkReadsAsItsTargetAndAFolderFails) {
    REQUIRE_GIT();
    Changes fixture;
    const QString repo = fixture.repo.path();
    // A link out of the repository is compared by its target text, never
    // followed.
    const QString outside = fixture.repo.outside() + u"/secret.txt"_qs;
    // The target holds text of its own, so following the link would return that text, which cannot
    // be mistaken for the path expected below.
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret\n");
    secret.close();
    ASSERT_TRUE(QFile::link(outside, repo + u"/link"_qs));
    const std::optional<GitFileVersions> link =
        loadGitFileVersions(repo, kGitWorkingTreeRevision, {u"?"_qs, u"link"_qs, std::nullopt});
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->right, QFile::encodeName(outside));

    fixture.repo.write(u"folder/inside.txt"_qs, "x");
    EXPECT_FALSE(
        loadGitFileVersions(repo, kGitWorkingTreeRevision, {u"?"_qs, u"folder"_qs, std::nullopt})
            .has_value());
}

TEST(LoadGitFileVersions, AFileThatCannotBeReadFails) {
    REQUIRE_GIT();
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    Changes fixture;
    const QString path = fixture.repo.write(u"kept.txt"_qs, "locked\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::Permissions()));
    // Failure has to stay distinct from an empty side, which would pass for a deleted file.
    EXPECT_FALSE(loadGitFileVersions(fixture.repo.path(), kGitWorkingTreeRevision,
                                     {u"M"_qs, u"kept.txt"_qs, std::nullopt})
                     .has_value());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(LoadGitConflictStages, ReadsTheThreeStagesAsBytes) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.write(u"c.bin"_qs, binaryBytes);
    repo.commitAll(u"base"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"other"_qs});
    repo.write(u"c.bin"_qs, binaryBytes + "theirs");
    repo.write(u"both.txt"_qs, latin1Bytes);
    repo.commitAll(u"theirs"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    repo.write(u"c.bin"_qs, binaryBytes + "ours");
    repo.write(u"both.txt"_qs, "ours added\n");
    repo.commitAll(u"ours"_qs);
    // A conflicting merge exits with an error, and the unmerged index it leaves is what the loader
    // reads. Main is checked out, so its version is ours, stage 2, and the other branch's is
    // theirs, stage 3.
    repo.git({u"merge"_qs, u"-q"_qs, u"other"_qs}, /*mayFail=*/true);

    EXPECT_EQ(loadGitConflictStages(repo.path(), u"c.bin"_qs),
              (GitConflictStages{binaryBytes, binaryBytes + "ours", binaryBytes + "theirs"}));
    // Added on both sides: no base.
    EXPECT_EQ(loadGitConflictStages(repo.path(), u"both.txt"_qs),
              (GitConflictStages{QByteArray(), "ours added\n", latin1Bytes}));
}

} // namespace
} // namespace kestrany
