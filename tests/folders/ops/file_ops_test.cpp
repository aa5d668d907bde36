/*
 * Checks copying, deleting and renaming of single entries against real files in a temporary
 * folder. The operations report an error text that is empty on success, and a rename also gives
 * the new path; the tests look at that text and then at the disk to see what was really touched.
 * Exact folder listings double as the check for leftovers, since the listing helper includes
 * hidden names. The existence helper looks at a link itself, so a link that leads nowhere still
 * counts as existing.
 */
#include "folders/ops/file_ops.h"

#include "ops_test_support.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

// --- Copy --------------------------------------------------------------------

TEST(CopyOneFile, CreatesMissingFoldersAndCarriesTheModeWithoutSetIdBits) {
    TempDir t;
    const QString source = t.write(u"L/tool.sh"_qs, "#!/bin/sh\n");
    // 04755 is the set-user-ID bit plus rwxr-xr-x. The copy must end as 0755: the execute bits
    // travel, the 04000 bit does not. The mode helper masks with 07777, so a bit carried over by
    // mistake would show in the comparison.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 04755), 0);
    const QString target = t.filePath(u"R/a/b/tool.sh"_qs);
    QStringList progress;
    const QString error = copyOneFile(
        [&](const QString& path) {
            progress.append(path);
            EXPECT_FALSE(exists(target)) << "progress comes before the copy";
        },
        false, source, target);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Progress names the source, not the target, and comes once for the file.
    EXPECT_EQ(progress, QStringList{source});
    EXPECT_EQ(readAll(target), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(target), 0755);
    EXPECT_EQ(namesIn(t.filePath(u"R/a/b"_qs)), QStringList{u"tool.sh"_qs});
}

TEST(CopyOneFile, WithoutOverwriteAnExistingTargetIsNeverReplaced) {
    TempDir t;
    const QString source = t.write(u"L/f.txt"_qs, "new");
    const QString target = t.write(u"R/f.txt"_qs, "old");
    // An empty progress function is allowed. The same pair is copied again below with overwrite
    // on, so the flag alone makes the difference between refusal and replacement.
    const QString error = copyOneFile({}, false, source, target);
    EXPECT_EQ(error,
              u"Cannot copy \""_qs + source + u"\": \""_qs + target + u"\" already exists"_qs);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(t.filePath(u"R"_qs)), QStringList{u"f.txt"_qs}) << "no temporary file left";

    EXPECT_TRUE(copyOneFile({}, true, source, target).isEmpty());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(namesIn(t.filePath(u"R"_qs)), QStringList{u"f.txt"_qs});
}

TEST(CopyOneFile, AFailedOverwriteLeavesTheOldTargetIntact) {
    TempDir t;
    const QString target = t.write(u"R/f.txt"_qs, "old");
    const QString folder = t.filePath(u"R"_qs);
    // A source that is gone, a folder, a pipe (which must not be waited on).
    const QString gone = t.filePath(u"L/gone.txt"_qs);
    const QString dir = t.mkdir(u"L/dir"_qs);
    const QString fifo = t.filePath(u"L/fifo"_qs);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
    // copy has to learn the kind of the source without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    for (const QString& source : {gone, dir, fifo}) {
        const QString error = copyOneFile({}, true, source, target);
        EXPECT_FALSE(error.isEmpty()) << source.toStdString();
        EXPECT_EQ(readAll(target), "old") << source.toStdString();
        EXPECT_EQ(namesIn(folder), QStringList{u"f.txt"_qs}) << source.toStdString();
    }
    EXPECT_TRUE(copyOneFile({}, true, fifo, target).contains(u"not a regular file"_qs));

    // A write that fails part-way (a file-size limit stops even root).
    QByteArray big(1 << 20, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    // Written while the old limit still holds: the limit applies to the whole process and would
    // stop this write as well.
    const QString large = t.write(u"L/large.bin"_qs, big);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with EFBIG instead, whose text is the "File too large" expected
    // below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 64 KiB is a sixteenth of the 1 MiB source, so the copy gets going and fails in the middle.
    // Only the soft limit drops; with the hard one unchanged the process may raise it again
    // without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = copyOneFile({}, true, large, target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler are put back before the checks, so nothing after this copy runs under the
    // small limit.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(error.contains(u"File too large"_qs)) << error.toStdString();
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(folder), QStringList{u"f.txt"_qs});
}

TEST(CopyOneFile, AParentThatIsAFileIsReported) {
    TempDir t;
    const QString source = t.write(u"L/f.txt"_qs, "x");
    t.write(u"R/blocker"_qs, "a file where a folder should be");
    // The folder to create would be R/blocker, a name already held by a file. The error must come
    // from that step, before any copying.
    const QString error = copyOneFile({}, false, source, t.filePath(u"R/blocker/f.txt"_qs));
    EXPECT_TRUE(error.startsWith(u"Cannot create the folder"_qs)) << error.toStdString();
}

// --- Remote entries ----------------------------------------------------------

TEST(FileOperations, EntriesOfRemoteFoldersAreRefused) {
    TempDir t;
    const QString local = t.write(u"f.txt"_qs, "x");
    for (const QString& remote : {u"scp://host/dir/f.txt"_qs, u"user@host:/dir/f.txt"_qs,
                                  u"s3://bucket/key"_qs, u"relative/path"_qs}) {
        SCOPED_TRACE(remote.toStdString());
        EXPECT_FALSE(isLocalEntryPath(remote));
        // Overwrite is on, so an existing target is no reason to refuse and the text must be the
        // one for remote entries. Each form is tried as source and as target; the local file still
        // reading "x" at the end shows that neither direction changed it.
        EXPECT_EQ(copyOneFile({}, true, remote, local), remoteEntryRefusal(remote));
        EXPECT_EQ(copyOneFile({}, true, local, remote), remoteEntryRefusal(remote));
        EXPECT_EQ(deleteEntity(remote, false), remoteEntryRefusal(remote));
        EXPECT_EQ(renameEntry(remote, u"g.txt"_qs).error, remoteEntryRefusal(remote));
    }
    EXPECT_TRUE(isLocalEntryPath(local));
    EXPECT_EQ(readAll(local), "x");
}

// --- Delete ------------------------------------------------------------------

TEST(DeleteEntity, RemovesFilesAndFoldersButOnlyLinksOfLinks) {
    TempDir t;
    const QString keep = t.write(u"outside/keep.txt"_qs, "keep");
    const QString outside = t.filePath(u"outside"_qs);
    // A folder with a link inside that leads out of it.
    t.write(u"side/tree/a/b.txt"_qs, "b");
    // The recursive delete must remove this link without walking through it, else keep.txt outside
    // the tree would go too.
    makeLink(outside, t.filePath(u"side/tree/a/out"_qs));
    EXPECT_TRUE(deleteEntity(t.filePath(u"side/tree"_qs), true).isEmpty());
    EXPECT_FALSE(exists(t.filePath(u"side/tree"_qs)));
    EXPECT_EQ(readAll(keep), "keep");

    // A link the tree shows as a folder (links are followed when listed).
    makeLink(outside, t.filePath(u"side/dirlink"_qs));
    // The true says the entry was listed as a folder. A link to a folder is accepted as one, yet
    // only the link may go.
    EXPECT_TRUE(deleteEntity(t.filePath(u"side/dirlink"_qs), true).isEmpty());
    EXPECT_FALSE(exists(t.filePath(u"side/dirlink"_qs)));
    // A link to a file.
    makeLink(keep, t.filePath(u"side/filelink"_qs));
    EXPECT_TRUE(deleteEntity(t.filePath(u"side/filelink"_qs), false).isEmpty());
    EXPECT_FALSE(exists(t.filePath(u"side/filelink"_qs)));
    EXPECT_EQ(readAll(keep), "keep");
    EXPECT_EQ(namesIn(outside), QStringList{u"keep.txt"_qs});

    const QString file = t.write(u"side/f.txt"_qs, "f");
    EXPECT_TRUE(deleteEntity(file, false).isEmpty());
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(deleteEntity(file, false).isEmpty()) << "gone already is deleted";
}

TEST(DeleteEntity, AnEntryWhoseKindChangedSinceItWasListedIsLeft) {
    TempDir t;
    const QString nowDir = t.write(u"x/inside.txt"_qs, "i");
    const QString nowFile = t.write(u"y"_qs, "y");
    // The flag tells what the listing said while the disk says otherwise, here in both directions.
    // The refusal comes before anything is removed, so even the content of the folder survives.
    EXPECT_TRUE(deleteEntity(t.filePath(u"x"_qs), false).contains(u"is a folder now"_qs));
    EXPECT_TRUE(exists(nowDir));
    EXPECT_TRUE(deleteEntity(nowFile, true).contains(u"is no folder now"_qs));
    EXPECT_TRUE(exists(nowFile));
}

// --- Rename ------------------------------------------------------------------

TEST(RenameEntry, RefusesNamesThatAreNoNamesAndTouchesNothing) {
    TempDir t;
    const QString file = t.write(u"d/f.txt"_qs, "f");
    // Empty, the two dot names, names with a separator, and one with a NUL inside. As a C string
    // such a path ends at the NUL, so the last name would quietly turn into "a".
    const QString bad[] = {QString(), u"."_qs, u".."_qs,
                           u"a/b"_qs, u"/"_qs, u"a"_qs + QChar(u'\0') + u"b"_qs};
    for (const QString& name : bad) {
        const RenameResult result = renameEntry(file, name);
        EXPECT_FALSE(result.ok()) << name.toStdString();
        // The error is exactly the text renameRefusal gives, so asking it first predicts the
        // outcome for these names.
        EXPECT_EQ(result.error, renameRefusal(name));
    }
    EXPECT_EQ(namesIn(t.filePath(u"d"_qs)), QStringList{u"f.txt"_qs});
    // Near misses that are names.
    for (const QString& name : {u"..."_qs, u".hidden"_qs, u"a\\b"_qs, u"with space"_qs})
        EXPECT_TRUE(renameRefusal(name).isEmpty()) << name.toStdString();
}

TEST(RenameEntry, RenamesWithinTheFolderButNeverOntoAnExistingName) {
    TempDir t;
    const QString file = t.write(u"d/a.txt"_qs, "a");
    const QString other = t.write(u"d/b.txt"_qs, "b");
    t.write(u"d/sub/inner.txt"_qs, "inner");

    // A plain POSIX rename replaces an existing file without asking, so the operation has to guard
    // the new name itself. Tried here are a file onto a file, a file onto a folder and a folder
    // onto a file.
    RenameResult result = renameEntry(file, u"b.txt"_qs);
    EXPECT_EQ(result.error,
              u"Cannot rename \""_qs + file + u"\" to \"b.txt\": \"b.txt\" already exists"_qs);
    EXPECT_EQ(readAll(file), "a");
    EXPECT_EQ(readAll(other), "b");
    EXPECT_FALSE(renameEntry(file, u"sub"_qs).ok()) << "nor onto a folder";
    EXPECT_EQ(readAll(file), "a");
    EXPECT_FALSE(renameEntry(t.filePath(u"d/sub"_qs), u"b.txt"_qs).ok());

    result = renameEntry(file, u"c.txt"_qs);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.newPath, t.filePath(u"d/c.txt"_qs));
    EXPECT_EQ(readAll(result.newPath), "a");
    EXPECT_FALSE(exists(file));

    result = renameEntry(t.filePath(u"d/sub"_qs), u"renamed"_qs);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(readAll(t.filePath(u"d/renamed/inner.txt"_qs)), "inner");

    // The same name is no change at all.
    result = renameEntry(other, u"b.txt"_qs);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.newPath, other);

    // A link is renamed itself.
    makeLink(other, t.filePath(u"d/link"_qs));
    ASSERT_TRUE(renameEntry(t.filePath(u"d/link"_qs), u"link2"_qs).ok());
    EXPECT_TRUE(isLink(t.filePath(u"d/link2"_qs)));
    EXPECT_EQ(readAll(other), "b");
}

TEST(RenameEntry, ACaseOnlyRenameWorksAndStillNeverReplacesAnotherFile) {
    TempDir t;
    const QString readme = t.write(u"d/Readme"_qs, "mine");
    // Where case is ignored the new name seems to exist already, as this same file. A bare check
    // for existence would refuse the rename there.
    RenameResult result = renameEntry(readme, u"README"_qs);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(namesIn(t.filePath(u"d"_qs)), QStringList{u"README"_qs});

    // Where case matters, "readme" is another file and stays.
    const QString lower = t.write(u"d/readme"_qs, "other");
    result = renameEntry(t.filePath(u"d/README"_qs), u"readme"_qs);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(readAll(lower), "other");
    EXPECT_EQ(readAll(t.filePath(u"d/README"_qs)), "mine");

    // Two names of one file, as a file system that ignores case shows one
    // file under both: the rename goes through a name of its own, finds the
    // new name taken here, and puts everything back.
    ASSERT_EQ(::unlink(QFile::encodeName(lower).constData()), 0);
    // The hard link gives README and ReadMe one inode, so they look like one file under two
    // spellings. Both are real entries of the folder, though, so the rename has to fail.
    ASSERT_EQ(::link(QFile::encodeName(t.filePath(u"d/README"_qs)).constData(),
                     QFile::encodeName(t.filePath(u"d/ReadMe"_qs)).constData()),
              0);
    result = renameEntry(t.filePath(u"d/README"_qs), u"ReadMe"_qs);
    EXPECT_FALSE(result.ok());
    // The exact list also shows that the name used in between is gone again.
    EXPECT_EQ(namesIn(t.filePath(u"d"_qs)), (QStringList{u"README"_qs, u"ReadMe"_qs}));
}

} // namespace
} // namespace kestrany
