#pragma once

// Extracting an archive into a private temporary folder of its own.
//
// The worker walks the entries itself rather than letting a library write to
// the disk, and writes only what is safe:
//   - a name is refused (and the whole extraction fails) when it holds NUL, is
//     absolute ("/x", "\x", "C:\x"), or has a ".." segment, also one smuggled
//     in with "\" ("a\..\..\x"); other "\" are kept as part of the name
//     (the ZIP reader itself takes every "\" for a "/", as ZIP names must
//     use "/");
//   - only regular files (0644, or 0755 when the entry had an execute bit;
//     never set-id) and folders are written; links, hard links, devices, FIFOs
//     and sockets are skipped;
//   - files are created below the folder through descriptors opened without
//     following links, one level at a time;
//   - the total of written bytes and the number of entries are capped, so an
//     archive bomb ends with a clear error instead of filling the disk;
//   - each kind reads only its own formats: ZIP for zip and jar, TAR for tar,
//     GZip-compressed TAR for tgz, tar.gz and gz.
//
// The folder is made with mkdtemp (mode 0700, a name beginning
// "kestrany_archive_") inside the program's private runtime folder. An
// ExtractedArchive owns it: the folder goes when the owner goes, also when an
// extraction finishes after the page that asked for it has closed.
//
// A program that crashes leaves its folders behind. So that they do not pile
// up, each folder is held with an exclusive flock on a descriptor of the
// folder itself for as long as it is in use (the system drops the lock when
// the process ends, however it ends), and every new extraction first removes
// the folders of the runtime folder that nobody holds (see
// removeAbandonedExtractionFolders). Other running instances hold theirs, so
// they are never touched.

#include "archive/archive_snapshot.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;

namespace kestrany {

// A 2 GiB cap still fits a large source tree (a kernel release unpacks to
// about 1.4 GB) and stops a bomb long before a typical disk is full.
inline constexpr qint64 kDefaultMaxExtractedBytes = qint64(2) << 30;
// A kernel release holds about 90,000 entries.
inline constexpr qint64 kDefaultMaxArchiveEntries = 250000;

struct ExtractionLimits {
    qint64 maxTotalBytes = kDefaultMaxExtractedBytes;
    qint64 maxEntries = kDefaultMaxArchiveEntries;
};

// An archive and the folder it is extracted into or re-packed from.
struct ArchiveJob {
    QString archivePath;
    QString tempDir;
};

// The place of an entry below the folder: its segments ("." and empty ones
// dropped; empty for the folder itself), or why the name is refused.
struct EntryPath {
    QStringList segments;
    QString error;
};
EntryPath entryPathOf(const QString& name);

struct ExtractionStats {
    int entries = 0; // every entry listed, skipped ones included
    int files = 0;
    int folders = 0;
    int skipped = 0; // links, devices, FIFOs, sockets
    qint64 bytes = 0;
};

struct ExtractionWorkerResult {
    QString error; // the cause; empty on success
    ExtractionStats stats;
    std::optional<ArchiveSnapshot> snapshot; // of the archive as it was read
};

// Extracts into an existing, empty folder. Any thread.
ExtractionWorkerResult extractArchiveWorker(const ArchiveJob& job,
                                            const ExtractionLimits& limits = {});

// Owns one extraction folder; destroying it removes the folder with all that
// is in it. The snapshot is what re-packing checks the archive against; only
// the thread that holds the owner (the user-interface thread) changes it.
class ExtractedArchive {
  public:
    // lockFd, when given, is a descriptor holding the folder's flock; the
    // owner closes it after removing the folder.
    ExtractedArchive(QString archivePath, QString folder, ArchiveSnapshot snapshot,
                     int lockFd = -1);
    ~ExtractedArchive();
    ExtractedArchive(const ExtractedArchive&) = delete;
    ExtractedArchive& operator=(const ExtractedArchive&) = delete;

    const QString& archivePath() const { return archivePath_; }
    const QString& folder() const { return folder_; }
    const ArchiveSnapshot& snapshot() const { return snapshot_; }
    // After the archive was written anew from the folder.
    void setSnapshot(ArchiveSnapshot snapshot) { snapshot_ = std::move(snapshot); }

  private:
    QString archivePath_;
    QString folder_;
    ArchiveSnapshot snapshot_;
    int lockFd_;
};
using ExtractedArchivePtr = std::shared_ptr<ExtractedArchive>;

struct ExtractionResult {
    ExtractedArchivePtr archive; // null on failure (the folder is gone then)
    // "Failed to extract "<archive path>": <cause>"; empty on success.
    QString error;
    ExtractionStats stats;
    bool ok() const { return archive != nullptr; }
    // The failure as the page shows it: "Bad state: " and the error.
    QString textForm() const;
};

// Makes the folder, extracts into it and hands it to an owner; on failure the
// folder is removed. Any thread; blocks.
ExtractionResult extractArchiveToTemp(const QString& archivePath,
                                      const ExtractionLimits& limits = {});

// The same on a pool worker; done gets the result on context's thread and is
// never called once context is gone (the folder of a result nobody takes is
// removed with it).
void extractArchiveAsync(const QString& archivePath, QObject* context,
                         std::function<void(ExtractionResult)> done,
                         const ExtractionLimits& limits = {}, QThreadPool* pool = nullptr);

// Removes the extraction folders directly inside parent that were left by a
// program that ended without cleaning up: real directories (not links) owned
// by this user, whose name begins "kestrany_archive_", unchanged for at least
// minAgeSeconds (a folder just made is not locked yet) and whose flock nobody
// holds. Anything else is left alone. The number of folders removed.
int removeAbandonedExtractionFolders(const QString& parent, qint64 minAgeSeconds = 60);

// Removes an extraction folder with everything in it, never following links;
// ignores failures, and touches nothing whose name does not begin
// "kestrany_archive_".
void deleteTempFolder(const QString& path);

} // namespace kestrany
