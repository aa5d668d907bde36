#pragma once

// Archives for the tests, written entry by entry with libarchive's own writer
// so that hostile names and entry kinds no well-behaved tool makes are easy to
// produce; a reader that lists what an archive holds; the private runtime
// folder pointed at a scratch folder of this test program.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace kestrany::testing {

struct TestEntry {
    enum class Kind { file, folder, symlink, hardlink, fifo, device };
    QByteArray name;
    Kind kind = Kind::file;
    QByteArray content;    // files
    int perm = 0644;       // files and folders
    QByteArray linkTarget; // links
};

TestEntry fileEntry(const QByteArray& name, const QByteArray& content, int perm = 0644);
TestEntry folderEntry(const QByteArray& name);
TestEntry symlinkEntry(const QByteArray& name, const QByteArray& target);

enum class TestFormat { zip, tar, tarGz };

// A GZip-compressed plain file (no archive inside).
bool writeGzipFile(const QString& path, const QByteArray& content);

// Writes the entries in order; false when libarchive refused one.
bool writeTestArchive(const QString& path, TestFormat format,
                      const std::vector<TestEntry>& entries);

// What a readable archive holds: entry name to content, folders as "<dir>".
struct ListedArchive {
    std::map<QByteArray, QByteArray> files;
    QStringList folders;
    std::map<QByteArray, int> perms;
    QString error;
};
ListedArchive listTestArchive(const QString& path);

// A ZIP's central directory as written, byte for byte (libarchive's reader
// would show every "\\" as "/").
struct RawZipEntry {
    QByteArray name;
    int flags = 0;  // bit 11: the name is UTF-8
    int method = 0; // 8: deflate
};
std::vector<RawZipEntry> rawZipEntries(const QString& path);
std::vector<QByteArray> rawZipNames(const QString& path);

// The program's private runtime folder while these tests run.
QString testRuntimeFolder();
// Entries of the runtime folder whose names begin "kestrany_archive_".
QStringList extractionFoldersLeft();

// Every regular file below a folder: relative path to content.
std::map<QString, QByteArray> filesBelow(const QString& folder);

// Runs the event loop, deferred deletions included, until the condition holds
// or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace kestrany::testing
