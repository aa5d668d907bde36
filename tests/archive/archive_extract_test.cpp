/*
 * Builds small archives, extracts them into fresh folders below the runtime folder and compares
 * what lands on disk with what was packed. A result owns its folder through its archive member, so
 * a test reads the files while that object lives and expects the folder to go with it.
 * extractionFoldersLeft looks at the shared runtime folder, so a test has to drop its results
 * before it expects an empty list. The last tests leave old folders behind on purpose and check
 * which of them a cleanup may take, going by name, age and lock.
 */
#include "archive/archive_extract.h"

#include "archive_test_support.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

// Uses lstat, so a link would report its own mode and not its target's. The mask 07777 keeps the
// set-id and sticky bits: a file left at 04755 would differ from the expected 0755. A missing path
// gives -1, which equals no mode.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A missing path gives false as well, so a false result alone does not prove that a real file or
// folder is there.
bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// --- Names -------------------------------------------------------------------

TEST(ArchiveEntryPath, KeepsInsideNamesAndRefusesEveryWayOut) {
    // segments is compared only when refused is false; for a refused name the error text alone
    // decides.
    struct Case {
        QString name;
        QStringList segments; // when kept
        bool refused;
    };
    // Empty and "." parts are dropped, so "./a//b/" becomes a, b and "./" becomes an empty list
    // without an error. A ".." part is refused, not resolved: "a/../b" fails although it would end
    // up inside. For that check a backslash separates too, which is why "a/b\..\c" fails. A drive
    // letter counts as absolute only with a separator after it, so "C:name" stays and "c:/evil"
    // does not.
    const Case cases[] = {
        {u"a/b.txt"_qs, {u"a"_qs, u"b.txt"_qs}, false},
        {u"./a//b/"_qs, {u"a"_qs, u"b"_qs}, false},
        {u"./"_qs, {}, false},
        // A backslash without a ".." around it is part of the name.
        {u"dir\\file.txt"_qs, {u"dir\\file.txt"_qs}, false},
        {u"C:name"_qs, {u"C:name"_qs}, false},
        {u"..."_qs, {u"..."_qs}, false},
        {u"..a/b.."_qs, {u"..a"_qs, u"b.."_qs}, false},
        {u"../evil"_qs, {}, true},
        {u"a/../b"_qs, {}, true},
        {u"a/.."_qs, {}, true},
        {u"/etc/passwd"_qs, {}, true},
        {u"\\evil"_qs, {}, true},
        {u"C:\\evil"_qs, {}, true},
        {u"c:/evil"_qs, {}, true},
        {u"..\\evil"_qs, {}, true},
        {u"a\\..\\..\\evil"_qs, {}, true},
        {u"a/b\\..\\c"_qs, {}, true},
        {u"ok"_qs + QChar(u'\0') + u"/../../x"_qs, {}, true},
        {u"a"_qs + QChar(u'\0'), {}, true},
    };
    for (const Case& c : cases) {
        const EntryPath path = entryPathOf(c.name);
        EXPECT_EQ(!path.error.isEmpty(), c.refused) << c.name.toStdString();
        if (!c.refused) {
            EXPECT_EQ(path.segments, c.segments) << c.name.toStdString();
        }
    }
    // The two causes have different texts, and the extraction tests further down look for parts of
    // them in the full error.
    EXPECT_EQ(entryPathOf(u"../evil"_qs).error,
              u"Entry \"../evil\" would be written outside the extraction folder"_qs);
    EXPECT_EQ(entryPathOf(u"/etc/x"_qs).error, u"Entry \"/etc/x\" has an absolute name"_qs);
}

// --- Extracting --------------------------------------------------------------

struct FormatCase {
    // format is what the archive is written as, while the extension in name is what the extraction
    // picks its reader by; the two have to agree here.
    TestFormat format;
    const char* name;
};
// The order matters: the link test takes entries 1 and 2 as the two TAR forms.
const FormatCase kFormats[] = {
    {TestFormat::zip, "a.zip"}, {TestFormat::tar, "a.tar"}, {TestFormat::tarGz, "a.tar.gz"}};

// One entry list goes through all three formats. It mixes explicit folders, a file whose parents
// have no entries of their own ("deep/er/file.txt"), an empty folder, an executable and a set-id
// file.
TEST(ArchiveExtraction, WritesFilesAndFoldersWithPlainModesIntoAPrivateFolder) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir t;
        const QString archive = t.filePath(QString::fromUtf8(f.name));
        ASSERT_TRUE(writeTestArchive(archive, f.format,
                                     {folderEntry("src/"), fileEntry("src/main.c", "int main;\n"),
                                      fileEntry("run.sh", "#!/bin/sh\n", 0755),
                                      fileEntry("setuid", "x", 04755),
                                      fileEntry("deep/er/file.txt", "deep"), folderEntry("empty/"),
                                      fileEntry("dir\\name.txt", "bs")}));
        const ExtractionResult result = extractArchiveToTemp(archive);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QString folder = result.archive->folder();
        // absolutePath leaves off the last component, so this compares the parent of the
        // extraction folder.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), testRuntimeFolder());
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"kestrany_archive_"));
        // Only the owner may enter the folder, which keeps other users of the machine away from
        // the contents whatever modes the files inside have.
        EXPECT_EQ(modeOf(folder), 0700);
        // ZIP names use "/" only, and its reader takes a "\\" for one; a TAR
        // name keeps it.
        const QString backslashed =
            f.format == TestFormat::zip ? u"dir/name.txt"_qs : u"dir\\name.txt"_qs;
        // The whole map is compared, so an unexpected extra file fails the test too. Folders do
        // not appear in it, so the empty one needs its own check below.
        EXPECT_EQ(filesBelow(folder), (std::map<QString, QByteArray>{
                                          {u"deep/er/file.txt"_qs, "deep"},
                                          {backslashed, "bs"},
                                          {u"run.sh"_qs, "#!/bin/sh\n"},
                                          {u"setuid"_qs, "x"},
                                          {u"src/main.c"_qs, "int main;\n"},
                                      }));
        EXPECT_TRUE(QFileInfo(folder + u"/empty"_qs).isDir());
        EXPECT_EQ(modeOf(folder + u"/src/main.c"_qs), 0644);
        EXPECT_EQ(modeOf(folder + u"/run.sh"_qs), 0755);
        // The entry asks for 04755; the 04000 bit is dropped and the execute bits stay, giving
        // 0755.
        EXPECT_EQ(modeOf(folder + u"/setuid"_qs), 0755) << "never a set-id bit";
        // The file was written a moment ago, so a fixed time in the past can only have been set
        // from the archive entry.
        EXPECT_EQ(QFileInfo(folder + u"/src/main.c"_qs).lastModified().toSecsSinceEpoch(),
                  1700000000);
        // Folders are not counted as files, neither those with entries nor the parents made for
        // "deep/er/file.txt".
        EXPECT_EQ(result.stats.files, 5);
        // Unpacked content sizes in entry order: main.c 10, run.sh 10, setuid 1, file.txt 4 and
        // name.txt 2, 27 in all.
        EXPECT_EQ(result.stats.bytes, 10 + 10 + 1 + 4 + 2);
    }
}

TEST(ArchiveExtraction, AHostileNameFailsTheWholeExtractionAndWritesNothingOutside) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir t;
        const QString outside = t.mkdir(u"outside"_qs);
        // The absolute name points into this test's own folder, so a file written there by mistake
        // can be looked for afterwards and goes away with the folder.
        const QByteArray absolute = QFile::encodeName(outside) + "/absolute.txt";
        const std::pair<QByteArray, QString> hostile[] = {
            {"../evil.txt", u"outside the extraction folder"_qs},
            {"../../evil.txt", u"outside the extraction folder"_qs},
            {"a/../../evil.txt", u"outside the extraction folder"_qs},
            {"..\\..\\evil.txt", u"outside the extraction folder"_qs},
            {absolute, u"has an absolute name"_qs}};
        for (const auto& [name, why] : hostile) {
            SCOPED_TRACE(name.toStdString());
            const QString archive = t.filePath(u"work/"_qs + QString::fromUtf8(f.name));
            QDir().mkpath(t.filePath(u"work"_qs));
            // The harmless entry comes first, so the checks below also show that a good file does
            // not survive when a later name is refused.
            ASSERT_TRUE(writeTestArchive(archive, f.format,
                                         {fileEntry("fine.txt", "fine"), fileEntry(name, "evil")}));
            const ExtractionResult result = extractArchiveToTemp(archive);
            EXPECT_FALSE(result.ok());
            EXPECT_TRUE(result.error.startsWith(u"Failed to extract \""_qs + archive + u"\": "_qs))
                << result.error.toStdString();
            EXPECT_TRUE(result.error.contains(why)) << result.error.toStdString();
            // The folder's own parents hold nothing but the (empty) folder of
            // the program's runtime files.
            EXPECT_TRUE(filesBelow(qEnvironmentVariable("XDG_RUNTIME_DIR")).empty());
            EXPECT_TRUE(extractionFoldersLeft().isEmpty()) << "the failed folder is removed";
            // Each round writes to the same archive path again, so the count stays at one through
            // the whole loop.
            EXPECT_EQ(filesBelow(t.path()).size(), 1u) << "only the archive itself";
            EXPECT_TRUE(QDir(outside).isEmpty());
            EXPECT_FALSE(QFile::exists(QFile::decodeName(absolute)));
        }
    }
}

// The symlink points at a real, writable folder. If it were created, "link/evil.txt" would be
// written through it and show up in outside, so that folder staying empty is the real proof.
TEST(ArchiveExtraction, LinksDevicesAndFifosAreSkippedSoNothingLeadsOutOfTheFolder) {
    TempDir t;
    const QString outside = t.mkdir(u"outside"_qs);
    const QByteArray target = QFile::encodeName(outside);
    // Only the two TAR forms take part here, with hard links, FIFOs and devices in the list; the
    // ZIP further down gets just the symlink and the file behind it.
    for (const FormatCase& f : {kFormats[1], kFormats[2]}) {
        SCOPED_TRACE(f.name);
        const QString archive = t.filePath(QString::fromUtf8(f.name));
        TestEntry hard{"hard", TestEntry::Kind::hardlink, {}, 0644, "/etc/passwd"};
        TestEntry fifo{"fifo", TestEntry::Kind::fifo, {}, 0644, {}};
        TestEntry device{"null", TestEntry::Kind::device, {}, 0644, {}};
        // The link is skipped, so "link/evil.txt" becomes a real folder inside.
        ASSERT_TRUE(writeTestArchive(archive, f.format,
                                     {symlinkEntry("link", target), fileEntry("link/evil.txt", "x"),
                                      hard, fifo, device, fileEntry("kept.txt", "kept")}));
        const ExtractionResult result = extractArchiveToTemp(archive);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QString folder = result.archive->folder();
        // The four are the symlink, the hard link, the FIFO and the device. Skipping them is not
        // an error: the extraction still succeeds and the later entry "kept.txt" is written.
        EXPECT_EQ(result.stats.skipped, 4);
        EXPECT_FALSE(isLink(folder + u"/link"_qs));
        EXPECT_TRUE(QFileInfo(folder + u"/link"_qs).isDir());
        EXPECT_EQ(filesBelow(folder), (std::map<QString, QByteArray>{{u"kept.txt"_qs, "kept"},
                                                                     {u"link/evil.txt"_qs, "x"}}));
        EXPECT_FALSE(QFileInfo::exists(folder + u"/hard"_qs));
        EXPECT_FALSE(QFileInfo::exists(folder + u"/fifo"_qs));
        EXPECT_FALSE(QFileInfo::exists(folder + u"/null"_qs));
        EXPECT_TRUE(QDir(outside).isEmpty());
    }
    // A ZIP stores its links the same way.
    const QString zip = t.filePath(u"links.zip"_qs);
    ASSERT_TRUE(writeTestArchive(zip, TestFormat::zip,
                                 {symlinkEntry("link", target), fileEntry("link/evil.txt", "x")}));
    const ExtractionResult result = extractArchiveToTemp(zip);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // isLink is also false for a missing path, so the empty outside folder below carries the rest
    // of the proof.
    EXPECT_FALSE(isLink(result.archive->folder() + u"/link"_qs));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(ArchiveExtraction, ABombEndsWithAClearErrorAtTheSizeOrEntryCap) {
    TempDir t;
    // One entry is 1048576 bytes, so the two together unpack to 2097152.
    const QByteArray zeros(1 << 20, '\0');
    const QString bomb = t.filePath(u"bomb.zip"_qs);
    ASSERT_TRUE(
        writeTestArchive(bomb, TestFormat::zip, {fileEntry("a", zeros), fileEntry("b", zeros)}));
    // The archive file itself stays far below the cap, so the failure has to come from counting
    // unpacked bytes and not from the file's size.
    ASSERT_LT(QFileInfo(bomb).size(), 20000) << "deflated zeros";

    ExtractionLimits limits;
    // The cap is 1048576 + 1000 = 1049576 bytes, the number quoted in the error. The first entry
    // fits and leaves 1000 bytes, which the second exceeds.
    limits.maxTotalBytes = (1 << 20) + 1000; // room for one entry, not two
    ExtractionResult result = extractArchiveToTemp(bomb, limits);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(u"unpacks to more than 1049576 bytes"_qs))
        << result.error.toStdString();
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
    // At the cap exactly it is no bomb.
    limits.maxTotalBytes = 2 << 20;
    // 2 << 20 is 2097152, the exact total, so the limit is inclusive. The result is a temporary,
    // and its folder goes at the end of the statement.
    EXPECT_TRUE(extractArchiveToTemp(bomb, limits).ok());

    std::vector<TestEntry> many;
    // Makes f0 to f10, eleven entries: one more than the first entry cap and exactly the second.
    for (int i = 0; i < 11; ++i)
        many.push_back(fileEntry("f" + QByteArray::number(i), "x"));
    const QString crowd = t.filePath(u"crowd.tgz"_qs);
    ASSERT_TRUE(writeTestArchive(crowd, TestFormat::tarGz, many));
    // Back to the default size cap, so that only the number of entries can end the next
    // extraction.
    limits = {};
    limits.maxEntries = 10;
    result = extractArchiveToTemp(crowd, limits);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(u"more than 10 entries"_qs)) << result.error.toStdString();
    limits.maxEntries = 11;
    EXPECT_TRUE(extractArchiveToTemp(crowd, limits).ok());
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
}

// The file name's extension alone chooses the reader and the content is not probed, so a valid
// archive under another format's name fails.
TEST(ArchiveExtraction, EachKindReadsOnlyItsOwnFormat) {
    TempDir t;
    const std::vector<TestEntry> entries = {fileEntry("x.txt", "x")};
    const QString tar = t.filePath(u"real.tar"_qs);
    const QString tgz = t.filePath(u"real.tgz"_qs);
    const QString zip = t.filePath(u"real.zip"_qs);
    ASSERT_TRUE(writeTestArchive(tar, TestFormat::tar, entries));
    ASSERT_TRUE(writeTestArchive(tgz, TestFormat::tarGz, entries));
    ASSERT_TRUE(writeTestArchive(zip, TestFormat::zip, entries));
    struct Case {
        QString source;
        const char* as;
        bool ok;
    };
    // The rows also show which extensions share a reader: "jar" is read as a ZIP, "gz" and "tgz"
    // as a compressed TAR. The source is a valid archive in each row, so a failure comes from the
    // name.
    const Case cases[] = {
        {tar, "named.tar", true},  {tar, "named.zip", false}, {tar, "named.tgz", false},
        {tgz, "named.tgz", true},  {tgz, "named.gz", true},   {tgz, "named.tar", false},
        {tgz, "named.jar", false}, {zip, "named.jar", true},  {zip, "named.tar.gz", false},
        {zip, "named.tar", false},
    };
    for (const Case& c : cases) {
        const QString renamed = t.filePath(QString::fromUtf8(c.as));
        // QFile::copy refuses to overwrite, and names such as "named.tar" come up more than once
        // in the table.
        QFile::remove(renamed);
        ASSERT_TRUE(QFile::copy(c.source, renamed));
        const ExtractionResult result = extractArchiveToTemp(renamed);
        EXPECT_EQ(result.ok(), c.ok) << QFileInfo(c.source).fileName().toStdString() << " as "
                                     << c.as << ": " << result.error.toStdString();
    }
    // A compressed plain file is read as a compressed TAR, and is none.
    const QString gz = t.filePath(u"file.txt.gz"_qs);
    // The gzip layer is valid here, so the failure comes from the unpacked text not being a TAR.
    ASSERT_TRUE(writeGzipFile(gz, "just some text\n"));
    EXPECT_FALSE(extractArchiveToTemp(gz).ok());
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
}

TEST(ArchiveExtraction, FailuresNameTheArchiveAndTheCause) {
    TempDir t;
    const QString bz2 = t.write(u"backup.tar.bz2"_qs, "BZh9");
    const ExtractionResult unsupported = extractArchiveToTemp(bz2);
    // The extension is reported with both of its parts, "tar.bz2" and not just "bz2".
    EXPECT_EQ(unsupported.error, u"Failed to extract \""_qs + bz2 +
                                     u"\": Bad state: Unsupported archive format: tar.bz2"_qs);
    // textForm puts "Bad state: " before the complete error, so in this case the words appear
    // twice: once in front and once before the cause.
    EXPECT_EQ(unsupported.textForm(), u"Bad state: "_qs + unsupported.error);

    const QString notes = t.write(u"notes"_qs, "text");
    // The path appears twice, first as the archive's name and then as part of the cause.
    EXPECT_EQ(extractArchiveToTemp(notes).error,
              u"Failed to extract \""_qs + notes +
                  u"\": Invalid argument(s): No extension found in path: "_qs + notes);

    const QString missing = t.filePath(u"missing.zip"_qs);
    EXPECT_EQ(extractArchiveToTemp(missing).error,
              u"Failed to extract \""_qs + missing + u"\": No such file or directory"_qs);

    // The file exists and has a supported extension, so this failure comes from reading the
    // content. Only the start of the message is compared; the cause that follows is left open.
    const QString damaged = t.write(u"damaged.zip"_qs, QByteArray(4096, 'z'));
    const ExtractionResult broken = extractArchiveToTemp(damaged);
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error.startsWith(u"Failed to extract \""_qs + damaged + u"\": "_qs));
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
    EXPECT_TRUE(unsupported.textForm().startsWith(u"Bad state: Failed to extract"_qs));
    // A result without an error gives an empty text, not a bare "Bad state: " prefix.
    EXPECT_TRUE(ExtractionResult{}.textForm().isEmpty());
}

// --- The folder's owner ------------------------------------------------------

TEST(ExtractedArchive, TheFolderGoesWithItsOwnerAndLinksInItAreNotFollowed) {
    TempDir t;
    const QString keep = t.write(u"keep/precious.txt"_qs, "precious");
    const QString archive = t.filePath(u"a.zip"_qs);
    ASSERT_TRUE(writeTestArchive(archive, TestFormat::zip, {fileEntry("sub/x.txt", "x")}));
    ExtractionResult result = extractArchiveToTemp(archive);
    ASSERT_TRUE(result.ok());
    // The path is copied out because the archive object that knows it is gone after the reset
    // below.
    const QString folder = result.archive->folder();
    // Something later put a link in the folder (a copy of one, say).
    ASSERT_EQ(::symlink(QFile::encodeName(t.filePath(u"keep"_qs)).constData(),
                        QFile::encodeName(folder + u"/sub/link"_qs).constData()),
              0);
    EXPECT_EQ(extractionFoldersLeft().size(), 1);
    // Dropping the owner deletes the folder tree. The link in it has to be removed as a link:
    // going into it would delete precious.txt, which lies outside.
    result.archive.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
    EXPECT_EQ(readAll(keep), "precious");
}

// deleteTempFolder goes by the folder's name. "mine" and an empty path are left alone, while a
// folder that no extraction made is deleted because its name starts with "kestrany_archive_".
TEST(ExtractedArchive, DeletingTouchesOnlyExtractionFolders) {
    TempDir t;
    const QString other = t.write(u"mine/file.txt"_qs, "mine");
    deleteTempFolder(t.filePath(u"mine"_qs));
    deleteTempFolder(QString());
    EXPECT_EQ(readAll(other), "mine");
    const QString looksLikeOne = t.write(u"kestrany_archive_x/file.txt"_qs, "x");
    deleteTempFolder(t.filePath(u"kestrany_archive_x"_qs));
    EXPECT_FALSE(QFileInfo::exists(looksLikeOne));
}

TEST(ExtractedArchive, AsyncResultsArriveOnTheCallersThread) {
    TempDir t;
    const QString archive = t.filePath(u"a.tgz"_qs);
    ASSERT_TRUE(writeTestArchive(archive, TestFormat::tarGz, {fileEntry("x.txt", "x")}));
    // The callback is tied to this object, which therefore has to live until the result has
    // arrived; the next test shows what happens when it does not.
    QObject context;
    std::optional<ExtractionResult> got;
    QThread* deliveredOn = nullptr;
    extractArchiveAsync(archive, &context, [&](ExtractionResult result) {
        deliveredOn = QThread::currentThread();
        // Moving the result out keeps the folder's owner alive after the callback returns, so the
        // files can still be read below.
        got = std::move(result);
    });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    ASSERT_TRUE(got->ok());
    EXPECT_EQ(readAll(got->archive->folder() + u"/x.txt"_qs), "x");
    EXPECT_EQ(extractionFoldersLeft().size(), 1);
    got.reset();
    // The check polls, so it also passes when the removal finishes a little after the reset.
    EXPECT_TRUE(waitUntil([] { return extractionFoldersLeft().isEmpty(); }));
}

TEST(ExtractedArchive, AnExtractionThatEndsAfterItsPageClosedRemovesItsFolder) {
    TempDir t;
    const QString archive = t.filePath(u"big.zip"_qs);
    std::vector<TestEntry> entries;
    // 300 files of 4096 bytes make 1228800 bytes of work, so the extraction is likely still
    // running when the page goes. The letters repeat after 26 files.
    for (int i = 0; i < 300; ++i)
        entries.push_back(
            fileEntry("f" + QByteArray::number(i), QByteArray(4096, char('a' + i % 26))));
    ASSERT_TRUE(writeTestArchive(archive, TestFormat::zip, entries));
    // With a pool of its own the test can wait for exactly this job and not for unrelated work in
    // the global pool.
    QThreadPool pool;
    bool called = false;
    {
        QObject page;
        extractArchiveAsync(
            archive, &page, [&](ExtractionResult) { called = true; }, {}, &pool);
    } // the page closes while its archive is extracted
    // The worker has to be finished first. Before that its folder may not exist yet, and an empty
    // list would prove nothing.
    pool.waitForDone();
    EXPECT_TRUE(waitUntil([] { return extractionFoldersLeft().isEmpty(); }));
    EXPECT_FALSE(called);
}

// --- Folders left by a crash -------------------------------------------------

namespace {

// Backdates path (not following a link) by seconds.
bool age(const QString& path, int seconds) {
    // utimensat takes the access time first and the modification time second. Both get the same
    // value in whole seconds; 3600 means one hour ago.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

} // namespace

// Each folder or file that has to stay fails one condition: held is locked, young is too new,
// other_folder has another name, and the last two are a plain file and a link. Only crash1 meets
// them all.
TEST(AbandonedExtractionFolders, OnlyOldUnlockedFoldersOfOursAreRemoved) {
    TempDir t;
    const QString outside = t.write(u"outside/keep.txt"_qs, "keep");
    const QString abandoned = t.write(u"parent/kestrany_archive_crash1/sub/file.txt"_qs, "x");
    const QString parent = t.filePath(u"parent"_qs);
    const QString held = t.write(u"parent/kestrany_archive_held/file.txt"_qs, "h");
    const QString young = t.write(u"parent/kestrany_archive_young/file.txt"_qs, "y");
    const QString notOurs = t.write(u"parent/other_folder/file.txt"_qs, "o");
    const QString plainFile = t.write(u"parent/kestrany_archive_file"_qs, "f");
    const QString link = parent + u"/kestrany_archive_link"_qs;
    ASSERT_EQ(::symlink(QFile::encodeName(t.filePath(u"outside"_qs)).constData(),
                        QFile::encodeName(link).constData()),
              0);
    // Backdating comes after the contents are written, because adding an entry to a folder renews
    // its modification time. The young folder is left out on purpose.
    for (const QString& name :
         {u"kestrany_archive_crash1"_qs, u"kestrany_archive_held"_qs, u"other_folder"_qs,
          u"kestrany_archive_file"_qs, u"kestrany_archive_link"_qs})
        ASSERT_TRUE(age(parent + u'/' + name, 3600)) << name.toStdString();
    // The link's target is made old as well, so its age cannot be what protects it if the cleanup
    // were to follow the link.
    ASSERT_TRUE(age(t.filePath(u"outside"_qs), 3600));
    // A running extraction holds its folder's lock.
    const int lock = ::open(QFile::encodeName(parent + u"/kestrany_archive_held"_qs).constData(),
                            O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    // A flock belongs to the open file description, so the cleanup's own open of this folder
    // conflicts with it even though both happen in the same process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // The entries were set back 3600 seconds against a limit of 60, so age rules out only the
    // young folder. The return value counts removed folders, here crash1 alone.
    EXPECT_EQ(removeAbandonedExtractionFolders(parent, 60), 1);
    EXPECT_FALSE(QFileInfo::exists(parent + u"/kestrany_archive_crash1"_qs));
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_EQ(readAll(held), "h");
    EXPECT_EQ(readAll(young), "y");
    EXPECT_EQ(readAll(notOurs), "o");
    EXPECT_EQ(readAll(plainFile), "f");
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(readAll(outside), "keep");

    // Once its holder ends, the old folder is abandoned too.
    ::close(lock);
    // Closing the only descriptor released the lock, and the folder is still an hour old, so now
    // it is the one removed. The young folder is still under 60 seconds.
    EXPECT_EQ(removeAbandonedExtractionFolders(parent, 60), 1);
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_EQ(readAll(young), "y");
    // A parent that does not exist counts as nothing to remove.
    EXPECT_EQ(removeAbandonedExtractionFolders(t.filePath(u"missing"_qs), 60), 0);
}

// Here the cleanup is not called directly: starting an extraction has to run it on the runtime
// folder, with a default age limit below one hour.
TEST(AbandonedExtractionFolders, ANewExtractionClearsThemButNotAFolderStillInUse) {
    TempDir t;
    const QString archive = t.filePath(u"a.zip"_qs);
    ASSERT_TRUE(writeTestArchive(archive, TestFormat::zip, {fileEntry("x.txt", "x")}));
    ExtractionResult first = extractArchiveToTemp(archive);
    ASSERT_TRUE(first.ok());
    // With this the first folder is as old as the crashed one made below, so its age cannot save
    // it; what sets it apart is that its owner is still alive.
    ASSERT_TRUE(age(first.archive->folder(), 3600)); // in use for an hour
    const QString crashed = testRuntimeFolder() + u"/kestrany_archive_crash2"_qs;
    // The inner folder is made before the backdating, since creating it later would make the outer
    // one look new again.
    ASSERT_TRUE(QDir().mkpath(crashed + u"/deep"_qs));
    ASSERT_TRUE(age(crashed, 3600));

    ExtractionResult second = extractArchiveToTemp(archive);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_EQ(readAll(first.archive->folder() + u"/x.txt"_qs), "x");
    // The two are the folders of first and second; the crashed one is no longer counted.
    EXPECT_EQ(extractionFoldersLeft().size(), 2);
    first.archive.reset();
    second.archive.reset();
    EXPECT_TRUE(extractionFoldersLeft().isEmpty());
}

} // namespace
} // namespace kestrany
