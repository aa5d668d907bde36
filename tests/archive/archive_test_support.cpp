/*
 * Builds archives through libarchive, reads them back in two ways and gives the test program its
 * own runtime folder. The folder is set up by a global test environment before the first test
 * runs, and the helpers that look for extraction folders read its path from XDG_RUNTIME_DIR.
 * Writers return false on failure and free their libarchive objects on that path too. The listing
 * reader goes through libarchive, while the raw one scans the file's bytes, for checks where
 * libarchive's view of a name would differ.
 */
#include "archive_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace kestrany::testing {

namespace {

// XDG_RUNTIME_DIR of this test program: the extraction folders land below it,
// never in the user's own runtime folder.
class RuntimeFolderEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/kestrany_archive_rt_XXXXXX"_qs);
        // Checked before the path is used: without a folder there is nothing to restrict or to
        // export.
        ASSERT_TRUE(dir_->isValid());
        ::chmod(QFile::encodeName(dir_->path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->path()));
    }
    // Destroying the QTemporaryDir removes the folder with whatever is still inside.
    void TearDown() override { dir_.reset(); }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Registered while static objects are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kRuntimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

} // namespace

TestEntry fileEntry(const QByteArray& name, const QByteArray& content, int perm) {
    return {name, TestEntry::Kind::file, content, perm, {}};
}

TestEntry folderEntry(const QByteArray& name) {
    return {name, TestEntry::Kind::folder, {}, 0755, {}};
}

// The target is stored as given and need not exist, which lets a test point a link anywhere.
TestEntry symlinkEntry(const QByteArray& name, const QByteArray& target) {
    return {name, TestEntry::Kind::symlink, {}, 0777, target};
}

bool writeTestArchive(const QString& path, TestFormat format,
                      const std::vector<TestEntry>& entries) {
    struct archive* a = archive_write_new();
    if (format == TestFormat::zip) {
        archive_write_set_format_zip(a);
    } else {
        // Restricted pax writes plain ustar headers and adds extended ones only for entries that
        // need them.
        archive_write_set_format_pax_restricted(a);
        if (format == TestFormat::tarGz)
            archive_write_add_filter_gzip(a);
    }
    // From here on ok carries the first failure: the loop stops at it, but closing and freeing
    // still happen.
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const TestEntry& e : entries) {
        if (!ok)
            break;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case TestEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, mode_t(e.perm));
            // The size has to be known before the header is written, since the header comes ahead
            // of the data.
            archive_entry_set_size(entry, e.content.size());
            break;
        case TestEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, mode_t(e.perm));
            break;
        case TestEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.linkTarget.constData());
            break;
        case TestEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // A hard link carries no data of its own, hence the size of zero; the bytes belong to
            // the entry it names.
            archive_entry_set_hardlink(entry, e.linkTarget.constData());
            archive_entry_set_size(entry, 0);
            break;
        case TestEntry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            archive_entry_set_perm(entry, 0644);
            break;
        case TestEntry::Kind::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 3);
            break;
        }
        // libarchive's codes fall as they get worse: OK is 0, WARN is below it, and FAILED and
        // FATAL are lower still. An entry stored with a warning is therefore accepted.
        ok = archive_write_header(a, entry) >= ARCHIVE_WARN;
        // Only files with content have data to write, and a short count is a failure just as an
        // error code is.
        if (ok && e.kind == TestEntry::Kind::file && !e.content.isEmpty())
            ok = archive_write_data(a, e.content.constData(), size_t(e.content.size())) ==
                 la_ssize_t(e.content.size());
        archive_entry_free(entry);
    }
    // The close stands first in the condition so that it runs even after a failure. It writes the
    // end of the archive, so it can fail by itself.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

bool writeGzipFile(const QString& path, const QByteArray& content) {
    struct archive* a = archive_write_new();
    // The raw format stores one entry's bytes without name or header, so the gzip filter yields
    // just a compressed file.
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, content.size());
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK &&
         archive_write_data(a, content.constData(), size_t(content.size())) ==
             la_ssize_t(content.size());
    archive_entry_free(entry);
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

ListedArchive listTestArchive(const QString& path) {
    ListedArchive listed;
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 65536) != ARCHIVE_OK) {
        listed.error = QString::fromUtf8(archive_error_string(a));
        archive_read_free(a);
        return listed;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // Copied at once, because libarchive reuses the entry for the next header.
        const QByteArray name(archive_entry_pathname(entry));
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            listed.folders.append(QString::fromUtf8(name));
            continue;
        }
        // Whatever is not a folder lands here, links included. A name that occurs twice keeps its
        // last content and permissions.
        QByteArray content;
        char buffer[8192];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            content.append(buffer, qsizetype(n));
        listed.files[name] = content;
        listed.perms[name] = int(archive_entry_perm(entry));
    }
    archive_read_free(a);
    return listed;
}

std::vector<RawZipEntry> rawZipEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // ZIP numbers are little-endian: the bytes 08 00 give 8. The cast to uchar keeps bytes of 0x80
    // and above from turning negative.
    const auto u16 = [&](qsizetype at) {
        return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8;
    };
    std::vector<RawZipEntry> entries;
    // A central directory header has 46 fixed bytes, then the name. Flags are at offset 8, the
    // method at 10 and the name's length at 28. For a header at 100 with a length of 8, the name
    // is bytes 146 to 153.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4))
        entries.push_back({bytes.mid(at + 46, u16(at + 28)), u16(at + 8), u16(at + 10)});
    return entries;
}

std::vector<QByteArray> rawZipNames(const QString& path) {
    std::vector<QByteArray> names;
    for (const RawZipEntry& entry : rawZipEntries(path))
        names.push_back(entry.name);
    return names;
}

// Reads the variable on each call, so it gives the scratch folder only once the environment's
// SetUp() has run.
QString testRuntimeFolder() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/kestrany"_qs;
}

QStringList extractionFoldersLeft() {
    return QDir(testRuntimeFolder())
        .entryList({u"kestrany_archive_*"_qs}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Keys are cut from the full path: "/t/x/a/b.c" below "/t/x" becomes "a/b.c". The folder must
// therefore be passed without a trailing slash. A file that cannot be opened is left out.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[path.mid(folder.size() + 1)] = file.readAll();
    }
    return files;
}

} // namespace kestrany::testing
