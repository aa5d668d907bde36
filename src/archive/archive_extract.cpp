/*
 * Unpacks ZIP, TAR and GZip-compressed TAR archives into a new private folder, whose owner object
 * deletes it when destroyed. extractArchiveToTemp creates and locks the folder, lets
 * extractArchiveWorker check and open the archive, and on success passes folder and lock to an
 * ExtractedArchive; extractArchiveAsync runs the same on a thread pool. Inside the worker,
 * Extractor walks the entries, checks their names and enforces the limits. The lock marks a folder
 * as in use, which is how the cleanup of abandoned folders tells them apart. Errors travel as
 * text, and an empty text means success.
 */
#include "archive/archive_extract.h"

#include "archive/archive_kind.h"
#include "archive/posix_file.h"
#include "base/runtime_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {

using namespace archive_detail;

namespace {

// Names new folders, selects candidates for cleanup and guards deleteTempFolder. After a change,
// folders left under the old prefix would no longer be found or deleted.
const QLatin1String kFolderPrefix("kestrany_archive_");
constexpr size_t kReadBlockBytes = 64 * 1024;
constexpr qsizetype kCopyChunkBytes = 64 * 1024;

struct ReadArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ReadArchive = std::unique_ptr<struct archive, ReadArchiveDeleter>;

enum class Decoding { zip, tar, gzipTar, unsupported };

Decoding decodingOf(const QString& kind) {
    if (kind == u"zip" || kind == u"jar")
        return Decoding::zip;
    if (kind == u"tar")
        return Decoding::tar;
    // A plain gz is also read as a TAR inside GZip; a single compressed file has no decoding of
    // its own.
    if (kind == u"tgz" || kind == u"tar.gz" || kind == u"gz")
        return Decoding::gzipTar;
    return Decoding::unsupported;
}

// Only the formats of the kind, so that a file named .zip is never read as a
// TAR (or a TAR as anything compressed) behind the user's back.
void enableFormats(struct archive* a, Decoding decoding) {
    switch (decoding) {
    case Decoding::zip:
        archive_read_support_format_zip(a);
        break;
    case Decoding::tar:
        archive_read_support_format_tar(a);
        break;
    case Decoding::gzipTar:
        archive_read_support_filter_gzip(a);
        archive_read_support_format_tar(a);
        break;
    case Decoding::unsupported:
        break;
    }
}

QString archiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("Damaged archive");
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// The size test covers the three characters read here. "C:/x" and "C:\x" match, while "C:x" has no
// separator and does not.
bool isWindowsAbsolute(const QString& name) {
    return name.size() >= 3 && name[0].isLetter() && name[0].unicode() < 128 && name[1] == u':' &&
           (name[2] == u'/' || name[2] == u'\\');
}

// The directory below root at the given segments, made where missing; each
// level is opened without following a link, so nothing below root can lead
// out of it.
UniqueFd openFolders(int root, const QStringList& segments, qsizetype count, QString* error) {
    // Works on a duplicate, so the caller's root stays open and the result can be owned
    // separately. With count 0 the result is the root folder itself.
    UniqueFd current(::dup(root));
    if (!current.valid()) {
        *error = errnoText(errno);
        return {};
    }
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = encodedPath(segments[i]);
        // An existing folder is normal: entries share parents, and an archive may list a folder
        // after its files. If the name belongs to a file or a link instead, the openat below
        // fails.
        if (::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
            *error = errnoText(errno);
            return {};
        }
        UniqueFd next(::openat(current.get(), name.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            *error = errnoText(errno);
            return {};
        }
        current = std::move(next);
    }
    return current;
}

// Walks one opened reader from its current position to the end, so an instance serves a single
// run. The reader and the root descriptor are borrowed and must outlive it.
class Extractor {
  public:
    Extractor(struct archive* a, int root, const ExtractionLimits& limits)
        : archive_(a), root_(root), limits_(limits), buffer_(new char[kCopyChunkBytes]) {}

    // Returns an empty text at the end of the archive, otherwise the reason for stopping. Whatever
    // was written before a failure stays on disk for the caller to delete, and stats keeps the
    // counts reached so far.
    QString run(ExtractionStats& stats) {
        struct archive_entry* entry = nullptr;
        while (true) {
            const int status = archive_read_next_header(archive_, &entry);
            if (status == ARCHIVE_EOF)
                return {};
            // libarchive's status codes fall as they get worse. An entry with a mere warning is
            // still usable, whereas anything below that ends the run.
            if (status < ARCHIVE_WARN)
                return archiveError(archive_);
            // Counts headers before looking at them, so skipped entries use up the limit too. With
            // a limit of 3, the fourth header stops the run.
            if (++stats.entries > limits_.maxEntries)
                return QStringLiteral("Extraction stopped: the archive holds more than %1 entries")
                    .arg(limits_.maxEntries);
            const QString name = nameOf(entry);
            if (name.isEmpty())
                return QStringLiteral("An entry of the archive has no name");
            const EntryPath place = entryPathOf(name);
            if (!place.error.isEmpty())
                return place.error;
            if (place.segments.isEmpty())
                continue; // "./": the folder itself
            const mode_t type = archive_entry_filetype(entry);
            // Links, devices and other special entries are counted and left out, so no extracted
            // name points elsewhere. Hard links need their own test because their file type may
            // say regular file.
            if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
                ++stats.skipped;
                continue; // the reader skips the entry's data at the next header
            }
            QString error;
            if (type == AE_IFDIR) {
                if (!openFolders(root_, place.segments, place.segments.size(), &error).valid())
                    return QStringLiteral("Failed to create %1: %2").arg(quoted(name), error);
                ++stats.folders;
                continue;
            }
            error = writeFile(entry, name, place.segments, stats);
            if (!error.isEmpty())
                return error;
            ++stats.files;
        }
    }

  private:
    // Prefers the UTF-8 form and falls back to the raw bytes in the local file name encoding. If
    // neither exists the result is empty, which run reports as an error.
    static QString nameOf(struct archive_entry* entry) {
        if (const char* utf8 = archive_entry_pathname_utf8(entry))
            return QString::fromUtf8(utf8);
        if (const char* raw = archive_entry_pathname(entry))
            return QFile::decodeName(raw);
        return {};
    }

    QString tooLarge() const {
        return QStringLiteral("Extraction stopped: the archive unpacks to more than %1 bytes")
            .arg(limits_.maxTotalBytes);
    }

    QString writeFile(struct archive_entry* entry, const QString& name, const QStringList& segments,
                      ExtractionStats& stats) {
        // Refuses early on the declared size: with a limit of 100 and 70 bytes written, an entry
        // declaring 31 fails before its file is created, and one declaring 30 goes on. The size
        // may be absent or wrong, so the loop below counts the real bytes as well.
        const qint64 remaining = limits_.maxTotalBytes - stats.bytes;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > remaining)
            return tooLarge();
        QString error;
        const UniqueFd parent = openFolders(root_, segments, segments.size() - 1, &error);
        if (!parent.valid())
            return QStringLiteral("Failed to create the folder of %1: %2").arg(quoted(name), error);
        // Of the stored permissions just the execute bits matter: 0750 becomes 0755 and 0640
        // becomes 0644.
        const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        // O_TRUNC lets a later entry of the same name replace the earlier file. O_NOFOLLOW makes
        // the open fail if the last segment is a link.
        UniqueFd file(::openat(parent.get(), encodedPath(segments.last()).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid())
            return QStringLiteral("Failed to write %1: %2").arg(quoted(name), errnoText(errno));
        while (true) {
            const la_ssize_t n = archive_read_data(archive_, buffer_.get(), kCopyChunkBytes);
            if (n < 0)
                return archiveError(archive_);
            if (n == 0)
                break;
            // Added before writing, so the chunk that crosses the limit never reaches the disk.
            stats.bytes += n;
            if (stats.bytes > limits_.maxTotalBytes)
                return tooLarge();
            if (!writeAll(file.get(), buffer_.get(), n))
                return QStringLiteral("Failed to write %1: %2").arg(quoted(name), errnoText(errno));
        }
        // Exactly the mode above, whatever the umask; no set-id bits.
        if (::fchmod(file.get(), mode) != 0)
            return QStringLiteral("Failed to write %1: %2").arg(quoted(name), errnoText(errno));
        if (archive_entry_mtime_is_set(entry)) {
            // The first slot is the access time, which stays as it is; the second is the
            // modification time. This has to follow the last write, which would otherwise set a
            // new modification time.
            const struct timespec times[2] = {
                {0, UTIME_OMIT},
                {time_t(archive_entry_mtime(entry)), long(archive_entry_mtime_nsec(entry))}};
            ::futimens(file.get(), times); // a time it cannot keep is no failure
        }
        // Closed explicitly because some file systems report a failed write only at this point.
        if (!file.close())
            return QStringLiteral("Failed to write %1: %2").arg(quoted(name), errnoText(errno));
        return {};
    }

    struct archive* archive_;
    int root_;
    ExtractionLimits limits_;
    std::unique_ptr<char[]> buffer_;
};

// A descriptor of the folder holding its exclusive flock; invalid (errno
// set) when the folder cannot be opened or someone else holds the lock.
UniqueFd lockFolder(const QByteArray& path) {
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return fd;
    // Does not wait: a folder locked elsewhere gives an invalid descriptor at once. The lock
    // belongs to the open descriptor and lasts until that is closed, so the caller must keep it
    // for as long as the folder is in use.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return fd;
}

// A new folder of mode 0700 with a unique name inside the private runtime
// folder, locked as in use; empty with error set when there is none.
QString createExtractionFolder(UniqueFd* lock, QString* error) {
    const std::optional<QString> runtime = runtimeFolder();
    if (!runtime) {
        *error = QStringLiteral("No private runtime folder to extract into");
        return {};
    }
    // Each new extraction first clears out what earlier runs left behind.
    removeAbandonedExtractionFolders(*runtime);
    // mkdtemp overwrites the six X in place, so from there on pattern holds the real path.
    QByteArray pattern = encodedPath(*runtime + u'/' + kFolderPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *error = errnoText(errno);
        return {};
    }
    *lock = lockFolder(pattern);
    // Without its lock the folder would look abandoned to a later cleanup, so it is given up right
    // away.
    if (!lock->valid()) {
        *error = errnoText(errno);
        QDir(QFile::decodeName(pattern)).removeRecursively();
        return {};
    }
    return QFile::decodeName(pattern);
}

} // namespace

// Splits an entry name into segments below the extraction folder, or explains why it is refused.
// "a/./b//c.txt" gives a, b, c.txt, and "./" gives no segments and no error. "a/../b" is refused
// even though it would stay inside.
EntryPath entryPathOf(const QString& name) {
    // System calls end a name at the first NUL, so the name checked here and the one created would
    // differ.
    if (name.contains(QChar(u'\0')))
        return {{}, QStringLiteral("Entry %1 holds a NUL character").arg(quoted(name))};
    if (name.startsWith(u'/') || name.startsWith(u'\\') || isWindowsAbsolute(name))
        return {{}, QStringLiteral("Entry %1 has an absolute name").arg(quoted(name))};
    EntryPath path;
    for (const QString& segment : name.split(u'/', Qt::SkipEmptyParts)) {
        // Readers on other systems take "\" for a separator, so a ".." between
        // backslashes climbs there just as well.
        for (const QString& piece : segment.split(u'\\'))
            if (piece == u"..")
                return {{},
                        QStringLiteral("Entry %1 would be written outside the extraction folder")
                            .arg(quoted(name))};
        if (segment != u".")
            path.segments.append(segment);
    }
    return path;
}

// Does the whole extraction on the calling thread. job.tempDir must already exist; this function
// neither creates nor deletes it, so cleaning up after an error is left to the caller.
ExtractionWorkerResult extractArchiveWorker(const ArchiveJob& job, const ExtractionLimits& limits) {
    ExtractionWorkerResult result;
    const ArchiveKindResult kind = archiveKindOf(job.archivePath);
    if (!kind.ok()) {
        result.error = QStringLiteral("Invalid argument(s): ") + kind.error;
        return result;
    }
    const Decoding decoding = decodingOf(kind.kind);
    if (decoding == Decoding::unsupported) {
        result.error = QStringLiteral("Bad state: Unsupported archive format: ") + kind.kind;
        return result;
    }
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer.
    UniqueFd file(
        ::open(encodedPath(job.archivePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        result.error = errnoText(errno);
        return result;
    }
    // Taken from the same descriptor the reader uses, so it describes the file being unpacked even
    // if the path is replaced meanwhile.
    SnapshotResult snapshot = snapshotOfDescriptor(file.get());
    if (!snapshot.snapshot) {
        result.error = snapshot.error;
        return result;
    }
    UniqueFd root(::open(encodedPath(job.tempDir).constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        result.error = errnoText(errno);
        return result;
    }
    // Declared after file, so it is freed first, while the descriptor it reads from is still open.
    ReadArchive reader(archive_read_new());
    if (!reader) {
        result.error = QStringLiteral("Out of memory");
        return result;
    }
    enableFormats(reader.get(), decoding);
    if (archive_read_open_fd(reader.get(), file.get(), kReadBlockBytes) != ARCHIVE_OK) {
        result.error = archiveError(reader.get());
        return result;
    }
    // A reader with the GZip filter still takes data that is not compressed;
    // a .tgz must be GZip.
    if (decoding == Decoding::gzipTar &&
        archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
        result.error = QStringLiteral("The archive is not GZip-compressed");
        return result;
    }
    Extractor extractor(reader.get(), root.get(), limits);
    result.error = extractor.run(result.stats);
    // The snapshot is set exactly when there is no error; extractArchiveToTemp relies on this and
    // dereferences it without a further test.
    if (result.error.isEmpty())
        result.snapshot = std::move(snapshot.snapshot);
    return result;
}

// Takes ownership of lockFd as a plain number; the destructor closes it, so the caller must have
// released it.
ExtractedArchive::ExtractedArchive(QString archivePath, QString folder, ArchiveSnapshot snapshot,
                                   int lockFd)
    : archivePath_(std::move(archivePath)), folder_(std::move(folder)),
      snapshot_(std::move(snapshot)), lockFd_(lockFd) {}

ExtractedArchive::~ExtractedArchive() {
    deleteTempFolder(folder_);
    // Released only once the folder is gone, so no cleaner races the removal.
    UniqueFd lock(lockFd_);
}

QString ExtractionResult::textForm() const {
    return error.isEmpty() ? QString() : QStringLiteral("Bad state: ") + error;
}

// Blocks until the archive is unpacked. On failure the folder is removed and the result has no
// archive, but once the worker has run its stats still show how far it got.
ExtractionResult extractArchiveToTemp(const QString& archivePath, const ExtractionLimits& limits) {
    ExtractionResult result;
    const auto failed = [&](const QString& cause) {
        result.error = QStringLiteral("Failed to extract %1: %2").arg(quoted(archivePath), cause);
        return result;
    };
    QString error;
    UniqueFd lock;
    const QString folder = createExtractionFolder(&lock, &error);
    if (folder.isEmpty())
        return failed(error);
    ExtractionWorkerResult worker = extractArchiveWorker({archivePath, folder}, limits);
    result.stats = worker.stats;
    if (!worker.error.isEmpty()) {
        deleteTempFolder(folder);
        return failed(worker.error);
    }
    // From here the shared object owns both folder and lock; the folder is deleted when the last
    // copy of the pointer goes.
    result.archive = std::make_shared<ExtractedArchive>(
        archivePath, folder, std::move(*worker.snapshot), lock.release());
    return result;
}

// Must be called on the thread of context, since the watcher becomes its child. done runs on that
// thread too, and not at all if context is destroyed first.
void extractArchiveAsync(const QString& archivePath, QObject* context,
                         std::function<void(ExtractionResult)> done, const ExtractionLimits& limits,
                         QThreadPool* pool) {
    // The watcher dies with context. The result then stays only in the
    // future's store, which drops it (and so removes its folder) once the
    // worker has finished too.
    auto* watcher = new QFutureWatcher<ExtractionResult>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)] {
                         // This copy shares the archive with the future's store. Deleting the
                         // watcher lets go of that store, after which the copies made by done
                         // decide how long the folder lives.
                         ExtractionResult result = watcher->result();
                         watcher->deleteLater();
                         done(std::move(result));
                     });
    // Set after connecting, so that even a very quick extraction cannot finish unnoticed.
    watcher->setFuture(
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [archivePath, limits] {
            return extractArchiveToTemp(archivePath, limits);
        }));
}

// Returns how many folders are really gone. One that cannot be examined, locked or fully deleted
// is passed over without an error.
int removeAbandonedExtractionFolders(const QString& parent, qint64 minAgeSeconds) {
    const QByteArray parentPath = encodedPath(parent);
    UniqueFd parentFd(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid())
        return 0;
    // Names are collected before anything is deleted, so the directory does not change while it is
    // being listed.
    QStringList candidates;
    {
        // The directory stream takes over its descriptor and closedir closes it; the duplicate
        // keeps parentFd usable for the checks below.
        DIR* listing = ::fdopendir(::dup(parentFd.get()));
        if (!listing)
            return 0;
        while (const dirent* item = ::readdir(listing)) {
            const QString name = QFile::decodeName(item->d_name);
            if (name.startsWith(kFolderPrefix))
                candidates.append(name);
        }
        ::closedir(listing);
    }
    const time_t now = std::time(nullptr);
    int removed = 0;
    for (const QString& name : candidates) {
        const QByteArray encoded = QFile::encodeName(name);
        struct stat info {};
        if (::fstatat(parentFd.get(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The check does not follow links, so a link with a matching name is left alone, as are
        // folders of other users.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // With a minimum of 3600, a folder changed 3599 seconds ago stays and one of 3600 goes on
        // to the lock test. A minimum above zero also protects a folder that was just created and
        // is not yet locked.
        if (now - info.st_mtime < minAgeSeconds)
            continue;
        // Held by a running extraction (of this or another instance): in use.
        const QString path = parent + u'/' + name;
        const UniqueFd lock = lockFolder(encodedPath(path));
        if (!lock.valid())
            continue;
        deleteTempFolder(path);
        // Removal may fail part way, so the folder is looked up again and counted if it is no
        // longer there.
        if (::fstatat(parentFd.get(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            ++removed;
    }
    return removed;
}

// Refuses any path whose last part lacks the prefix, so a wrong argument cannot wipe another
// folder. A trailing slash makes that last part empty, and then nothing is deleted either.
void deleteTempFolder(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).fileName().startsWith(kFolderPrefix))
        return;
    QDir(path).removeRecursively();
}

} // namespace kestrany
