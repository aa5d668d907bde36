/*
 * Extracts small archives, edits the extraction folders, packs them again and reads the archives
 * back from disk. The path is the same in most cases: Extracted writes and extracts a ZIP, put()
 * changes files in the extraction folder, and repackArchive() takes a request built from the
 * owner. That request depends on the owner's snapshot of the archive, so a write is refused once
 * the file on disk no longer matches it. Build the request after the edits and after any
 * setSnapshot().
 */
#include "archive/archive_repack.h"

#include "archive_test_support.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

// The mask keeps the permission bits along with set-user-ID, set-group-ID and sticky. A failed
// stat gives -1, which no real mode can equal, so a comparison with it fails.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Files beside the archive other than the archive itself: a re-packing must
// leave no temporary file behind.
QStringList besides(const QString& archive) {
    // Hidden brings in dot files and System brings in broken links and special files, so a
    // leftover of those sorts is seen too.
    QStringList names = QDir(QFileInfo(archive).absolutePath())
                            .entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QFileInfo(archive).fileName());
    return names;
}

// Members are destroyed in reverse order, so the owner lets go of the extraction before the
// TempDir holding the archive is removed. The starting archive has two files, one of them with
// mode 0755, and an empty folder.
struct Extracted {
    TempDir t;
    QString archive;
    ExtractedArchivePtr owner;
    explicit Extracted(const QString& name = u"a.zip"_qs) {
        archive = t.filePath(name);
        EXPECT_TRUE(writeTestArchive(archive, TestFormat::zip,
                                     {fileEntry("keep.txt", "keep"),
                                      fileEntry("src/old.c", "old", 0755), folderEntry("empty/")}));
        // The checks here are EXPECT ones because the ASSERT macros return from the function,
        // which a constructor does not allow. folder() and put() dereference the owner, so they
        // need this extraction to have succeeded.
        ExtractionResult result = extractArchiveToTemp(archive);
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        owner = result.archive;
    }
    QString folder() const { return owner->folder(); }
    // Changes the extraction folder, not the archive. Missing parent folders are made first, and
    // an existing file is replaced whole. The file closes when the function returns, so its bytes
    // are on disk before a re-packing reads them.
    void put(const QString& relative, const QByteArray& bytes) const {
        const QString path = folder() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

TEST(ArchiveRepack, WritesExactlyThePlainFilesOfTheFolderAndKeepsBackslashes) {
    Extracted x;
    ASSERT_EQ(::chmod(QFile::encodeName(x.archive).constData(), 0640), 0);
    x.put(u"src/old.c"_qs, "changed");
    x.put(u"new/added.txt"_qs, "added");
    x.put(u"back\\slash.txt"_qs, "bs");
    ASSERT_EQ(::symlink("keep.txt", QFile::encodeName(x.folder() + u"/link"_qs).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(x.archive).constData(), 0640), 0);

    const RepackResult result = repackArchive(repackRequestFor(*x.owner));
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    // keep.txt, src/old.c, new/added.txt and back\slash.txt make four. The link and the empty
    // folder are not counted.
    EXPECT_EQ(result.files, 4);
    // Two readers are used on the result: libarchive gives contents and permissions, while the raw
    // directory gives the stored names and methods. The raw names are compared as a vector, so
    // their sorted order is part of the expectation.
    const ListedArchive listed = listTestArchive(x.archive);
    ASSERT_TRUE(listed.error.isEmpty()) << listed.error.toStdString();
    // Written as it is named: a "\\" never becomes a "/" (the reader here
    // shows it as one, so the central directory says what was written).
    EXPECT_EQ(rawZipNames(x.archive), (std::vector<QByteArray>{"back\\slash.txt", "keep.txt",
                                                               "new/added.txt", "src/old.c"}));
    EXPECT_EQ(listed.files, (std::map<QByteArray, QByteArray>{{"back/slash.txt", "bs"},
                                                              {"keep.txt", "keep"},
                                                              {"new/added.txt", "added"},
                                                              {"src/old.c", "changed"}}));
    EXPECT_TRUE(listed.folders.isEmpty()) << "folders and links are not kept";
    // src/old.c went into the first archive as 0755, so this shows that permissions are set afresh
    // and not carried over.
    for (const auto& [name, perm] : listed.perms)
        EXPECT_EQ(perm, 0644) << name.toStdString();
    for (const RawZipEntry& entry : rawZipEntries(x.archive))
        EXPECT_EQ(entry.method, 8) << "deflated: " << entry.name.toStdString();
    EXPECT_EQ(modeOf(x.archive), 0640) << "the archive keeps its own mode";
    EXPECT_TRUE(besides(x.archive).isEmpty());

    // The archive as written extracts again.
    const ExtractionResult again = extractArchiveToTemp(x.archive);
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_EQ(filesBelow(again.archive->folder()).size(), 4u);
}

TEST(ArchiveRepack, NamesBeyondAsciiAreWrittenAsUtf8AndSaySo) {
    Extracted x;
    x.put(u"Übersicht/naïve.txt"_qs, "u");
    ASSERT_TRUE(repackArchive(repackRequestFor(*x.owner)).ok());
    // Without this flag the test would pass when the name is missing altogether, since the loop
    // would skip every entry.
    bool found = false;
    for (const RawZipEntry& entry : rawZipEntries(x.archive)) {
        if (entry.name != u"Übersicht/naïve.txt"_qs.toUtf8())
            continue;
        found = true;
        EXPECT_TRUE(entry.flags & 0x800) << "the UTF-8 flag";
    }
    EXPECT_TRUE(found);
    const ExtractionResult again = extractArchiveToTemp(x.archive);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(readAll(again.archive->folder() + u"/Übersicht/naïve.txt"_qs), "u");
}

TEST(ArchiveRepack, OnlyZipAndJarAreRepackedAndTheOthersStayUntouched) {
    TempDir t;
    const QString tgz = t.filePath(u"a.tar.gz"_qs);
    // A tar.gz extracts like the others; it is the re-packing that refuses it, and the bytes read
    // before and after prove that nothing was written.
    ASSERT_TRUE(writeTestArchive(tgz, TestFormat::tarGz, {fileEntry("x", "x")}));
    ExtractionResult extracted = extractArchiveToTemp(tgz);
    ASSERT_TRUE(extracted.ok());
    const QByteArray before = readAll(tgz);
    const RepackResult result = repackArchive(repackRequestFor(*extracted.archive));
    EXPECT_EQ(result.failure, RepackFailure::unsupportedKind);
    EXPECT_EQ(result.message, u"Re-packing is only supported for ZIP/JAR archives, got: tar.gz"_qs);
    EXPECT_EQ(result.textForm(), u"Unsupported operation: Re-packing is only supported for "
                                 u"ZIP/JAR archives, got: tar.gz"_qs);
    EXPECT_EQ(readAll(tgz), before);

    // The upper-case extension must still count as jar. The content is an ordinary ZIP, as
    // Extracted always writes one.
    Extracted jar(u"lib.JAR"_qs);
    jar.put(u"added.txt"_qs, "a");
    const RepackResult packed = repackArchive(repackRequestFor(*jar.owner));
    EXPECT_TRUE(packed.ok()) << packed.message.toStdString();
    EXPECT_EQ(packed.textForm(), QString());
    EXPECT_EQ(listTestArchive(jar.archive).files.count("added.txt"), 1u);
}

TEST(ArchiveRepack, AnArchiveChangedOnDiskSinceItWasExtractedIsNeverOverwritten) {
    Extracted x;
    x.put(u"copied.txt"_qs, "copied");
    // Someone else saved a new version of the archive meanwhile.
    ASSERT_TRUE(writeTestArchive(x.archive, TestFormat::zip, {fileEntry("theirs.txt", "theirs")}));
    // Taken after the foreign save, so the comparison below proves that this newer version
    // survives and not the extracted one.
    const QByteArray theirs = readAll(x.archive);
    const RepackResult result = repackArchive(repackRequestFor(*x.owner));
    EXPECT_EQ(result.failure, RepackFailure::changedOnDisk);
    EXPECT_TRUE(result.message.contains(u"changed on disk since it was extracted"_qs));
    EXPECT_EQ(readAll(x.archive), theirs);
    EXPECT_TRUE(besides(x.archive).isEmpty());

    // Gone is changed too.
    QFile::remove(x.archive);
    // A missing archive is reported as changed, not as a general failure, and the refusal must not
    // create the file again.
    EXPECT_EQ(repackArchive(repackRequestFor(*x.owner)).failure, RepackFailure::changedOnDisk);
    EXPECT_FALSE(QFileInfo::exists(x.archive));
}

TEST(ArchiveRepack, ATouchIsNoChangeButTheOwnWriteMovesTheSnapshotOn) {
    Extracted x;
    // New times, the same bytes: still the archive that was extracted.
    QFile file(x.archive);
    // ReadWrite without Truncate keeps the bytes, and setFileTime() needs an open file. The time
    // moves back one hour, so a check going by time alone would refuse the write below.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();
    x.put(u"one.txt"_qs, "1");
    const RepackResult first = repackArchive(repackRequestFor(*x.owner));
    ASSERT_TRUE(first.ok()) << first.message.toStdString();
    ASSERT_TRUE(first.snapshot.has_value());

    // The owner still holds the snapshot of the extraction: the archive it
    // describes is gone, so the next write is refused...
    x.put(u"two.txt"_qs, "2");
    EXPECT_EQ(repackArchive(repackRequestFor(*x.owner)).failure, RepackFailure::changedOnDisk);
    // ...until the owner learns the snapshot of its own write.
    x.owner->setSnapshot(*first.snapshot);
    // The refused attempt wrote nothing, so the snapshot from the first write still describes the
    // file. The request is built anew here because it has to pick up the snapshot just set.
    EXPECT_TRUE(repackArchive(repackRequestFor(*x.owner)).ok());
    EXPECT_EQ(listTestArchive(x.archive).files.count("two.txt"), 1u);
}

TEST(ArchiveRepack, AsyncRepackingKeepsTheSnapshotSoCopiesMayFollowOneAnother) {
    Extracted x;
    QObject page;
    for (const char* name : {"first.txt", "second.txt"}) {
        x.put(QString::fromUtf8(name), name);
        // The callback writes to this local by reference, so the loop waits for the answer before
        // the next round. No setSnapshot() is called here: the second round succeeds only if the
        // asynchronous call has updated the owner itself.
        std::optional<RepackResult> got;
        repackArchiveAsync(x.owner, &page, [&](RepackResult result) { got = std::move(result); });
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        EXPECT_TRUE(got->ok()) << name << ": " << got->message.toStdString();
    }
    const ListedArchive listed = listTestArchive(x.archive);
    EXPECT_EQ(listed.files.count("first.txt"), 1u);
    EXPECT_EQ(listed.files.count("second.txt"), 1u);
}

TEST(ArchiveRepack, AWriteThatFailsPartWayLeavesTheOldArchiveIntact) {
    Extracted x;
    // Random bytes do not deflate: the archive must grow past the limit below.
    QByteArray noise(2 << 20, '\0');
    // The fixed seed gives the same bytes in each run. 2 << 20 is 2097152 bytes, filled as 524288
    // words of four bytes.
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    x.put(u"large.bin"_qs, noise);
    const QByteArray before = readAll(x.archive);
    // A file-size limit makes the write fail even for root.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the code under test can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 256 KiB is far below the 2 MiB of noise. Only the soft limit is lowered, because an
    // unprivileged process could not raise the hard one again.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so no check stands between here and the restoring: an
    // early return would leave it in force for later tests.
    const RepackResult result = repackArchive(repackRequestFor(*x.owner));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored after the limit, so that no write can meet the small limit while the signal is
    // deadly again.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.failure, RepackFailure::failed);
    EXPECT_TRUE(result.message.startsWith(u"Failed to write "_qs)) << result.message.toStdString();
    EXPECT_EQ(readAll(x.archive), before);
    EXPECT_TRUE(besides(x.archive).isEmpty());
}

TEST(ArchiveRepack, ALinkToTheArchiveStaysALinkAndItsTargetIsReplaced) {
    Extracted x;
    TempDir other;
    const QString link = other.filePath(u"link.zip"_qs);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(x.archive).constData(), QFile::encodeName(link).constData()),
        0);
    // This extraction knows the archive by the link's path, and its folder is separate from the
    // one x holds.
    ExtractionResult viaLink = extractArchiveToTemp(link);
    ASSERT_TRUE(viaLink.ok());
    QFile added(viaLink.archive->folder() + u"/added.txt"_qs);
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("added");
    // Closed before the re-packing so that buffered bytes reach the disk.
    added.close();
    ASSERT_TRUE(repackArchive(repackRequestFor(*viaLink.archive)).ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Read through the real path, which shows that the new content went to the target while the
    // link stayed in place.
    EXPECT_EQ(listTestArchive(x.archive).files.count("added.txt"), 1u);
    EXPECT_TRUE(besides(link).isEmpty());
}

} // namespace
} // namespace kestrany
