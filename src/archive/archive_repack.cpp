/*
 * Packs a folder into a fresh ZIP beside the existing archive and swaps it in by rename. A request
 * passes the kind check, link resolution and a snapshot check before a temporary file is made. A
 * recursive walk then feeds the regular files to libarchive, whose output callback writes and
 * hashes the bytes in one pass. The writer must be closed before the hash is complete, and the
 * snapshot is checked again just before the rename. The asynchronous form runs this on a pool
 * thread and stores the new snapshot on the context's thread.
 */
#include "archive/archive_repack.h"

#include "archive/archive_kind.h"
#include "archive/posix_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrany {

using namespace archive_detail;

namespace {

constexpr qsizetype kCopyChunkBytes = 64 * 1024;

struct WriteArchiveDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using WriteArchive = std::unique_ptr<struct archive, WriteArchiveDeleter>;

struct EntryDeleter {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using Entry = std::unique_ptr<struct archive_entry, EntryDeleter>;

QString archiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("Failed to write the archive");
}

// Where libarchive's output goes: the temporary file, hashed on the way so
// that the new snapshot needs no second read.
struct Output {
    // Borrowed from the caller, which keeps it open for as long as the writer exists.
    int fd = -1;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    int error = 0;
};

la_ssize_t writeOutput(struct archive*, void* data, const void* buffer, size_t length) {
    auto* out = static_cast<Output*>(data);
    if (!writeAll(out->fd, static_cast<const char*>(buffer), qsizetype(length))) {
        // Kept here because later calls may overwrite errno before the failure is reported; the -1
        // makes libarchive fail the write.
        out->error = errno;
        return -1;
    }
    out->hash.addData(QByteArrayView(static_cast<const char*>(buffer), qsizetype(length)));
    return la_ssize_t(length);
}

// The names of one folder in code-unit order, "." and ".." left out.
std::vector<QByteArray> sortedNames(int dirFd, QString* error) {
    std::vector<QByteArray> names;
    // closedir also closes the descriptor the listing was opened on, so it gets a duplicate; the
    // caller still needs dirFd for fstatat and openat.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        *error = errnoText(errno);
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (true) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) {
            if (errno != 0)
                *error = errnoText(errno);
            break;
        }
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // Makes the entry order independent of the file system. Names are sorted per folder, not as
    // full paths: folder "a" precedes "a.txt", so "a/z" is stored before "a.txt".
    std::sort(names.begin(), names.end());
    return names;
}

class Packer {
  public:
    Packer(struct archive* a, qint64 now)
        : archive_(a), now_(now), buffer_(new char[kCopyChunkBytes]) {}

    // Every regular file below the folder, depth first in name order; links
    // are neither followed nor stored, folders only walked.
    QString packFolder(int dirFd, const QString& prefix) {
        // The prefix is empty at the top and otherwise ends with "/": "lib" is walked with prefix
        // "lib/", and its "a.txt" becomes "lib/a.txt". The first error ends the whole walk; an
        // empty folder leaves no trace in the archive.
        QString error;
        const std::vector<QByteArray> names = sortedNames(dirFd, &error);
        if (!error.isEmpty())
            return error;
        for (const QByteArray& raw : names) {
            struct stat st {};
            // Looks at the name itself, so a link is neither a directory nor a regular file here
            // and falls through both branches.
            if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errnoText(errno);
            const QString name = prefix + QFile::decodeName(raw);
            if (S_ISDIR(st.st_mode)) {
                UniqueFd sub(::openat(dirFd, raw.constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.valid())
                    return QStringLiteral("%1: %2").arg(name, errnoText(errno));
                error = packFolder(sub.get(), name + u'/');
                if (!error.isEmpty())
                    return error;
            } else if (S_ISREG(st.st_mode)) {
                error = packFile(dirFd, raw, name);
                if (!error.isEmpty())
                    return error;
                ++files;
            }
        }
        return {};
    }

    int files = 0;

  private:
    QString packFile(int dirFd, const QByteArray& raw, const QString& name) {
        // The name may have been replaced since fstatat. O_NOFOLLOW refuses a link, O_NONBLOCK
        // keeps a FIFO from blocking the open, and the type is tested again on the open
        // descriptor.
        UniqueFd file(
            ::openat(dirFd, raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0)
            return QStringLiteral("%1: %2").arg(name, errnoText(errno));
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("%1: not a regular file").arg(name);
        Entry entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size is announced before the data, so the loop below must deliver exactly this many
        // bytes. Bytes appended after the fstat are left out; a file that shrank is an error.
        archive_entry_set_size(entry.get(), la_int64_t(st.st_size));
        archive_entry_set_mtime(entry.get(), time_t(now_), 0);
        // libarchive's codes fall with severity, so a mere warning passes and only results worse
        // than ARCHIVE_WARN stop the packing.
        if (archive_write_header(archive_, entry.get()) < ARCHIVE_WARN)
            return QStringLiteral("%1: %2").arg(name, archiveError(archive_));
        qint64 left = qint64(st.st_size);
        // A file of 150000 bytes goes out as 65536, 65536 and 18928. An empty file skips the loop
        // and is stored as a header alone.
        while (left > 0) {
            const qsizetype want = qsizetype(std::min<qint64>(left, kCopyChunkBytes));
            const qsizetype n = readUpTo(file.get(), buffer_.get(), want);
            if (n < 0)
                return QStringLiteral("%1: %2").arg(name, errnoText(errno));
            if (n < want)
                return QStringLiteral("%1 changed while the archive was written").arg(name);
            if (archive_write_data(archive_, buffer_.get(), size_t(n)) < 0)
                return QStringLiteral("%1: %2").arg(name, archiveError(archive_));
            left -= n;
        }
        return {};
    }

    struct archive* archive_;
    qint64 now_;
    std::unique_ptr<char[]> buffer_;
};

QString changedText(const QString& archivePath) {
    return QStringLiteral("The archive \"%1\" changed on disk since it was extracted; "
                          "compare it again before copying into it")
        .arg(archivePath);
}

RepackResult failedWith(RepackFailure failure, QString message) {
    RepackResult result;
    result.failure = failure;
    result.message = std::move(message);
    return result;
}

// Must stay the same formula as in the snapshot code, since checkSnapshot compares its own values
// with those stored from here.
qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

QString RepackResult::textForm() const {
    if (failure == RepackFailure::unsupportedKind)
        return QStringLiteral("Unsupported operation: ") + message;
    return message;
}

RepackResult repackArchive(const RepackRequest& request) {
    // Judged by the name in the request, not by that of the file a link leads to.
    const ArchiveKindResult kind = archiveKindOf(request.archivePath);
    if (!kind.ok())
        return failedWith(RepackFailure::failed,
                          QStringLiteral("Invalid argument(s): ") + kind.error);
    if (!isRepackableKind(kind.kind))
        return failedWith(
            RepackFailure::unsupportedKind,
            QStringLiteral("Re-packing is only supported for ZIP/JAR archives, got: ") + kind.kind);

    // A link keeps pointing at the archive: the file it names is replaced.
    char* resolved = ::realpath(encodedPath(request.archivePath).constData(), nullptr);
    if (!resolved) {
        // An archive that no longer exists counts as changed, as it does in checkSnapshot.
        if (errno == ENOENT)
            return failedWith(RepackFailure::changedOnDisk, changedText(request.archivePath));
        return failedWith(RepackFailure::failed,
                          QStringLiteral("%1: %2").arg(request.archivePath, errnoText(errno)));
    }
    const QByteArray target(resolved);
    std::free(resolved);
    const QString targetPath = QFile::decodeName(target);

    // An empty optional means go on; otherwise the caller returns the refusal it holds. It is run
    // once before any work and once right before the rename.
    const auto checkUnchanged = [&]() -> std::optional<RepackResult> {
        QString error;
        switch (checkSnapshot(request.expected, targetPath, &error)) {
        case SnapshotCheck::unchanged:
            return std::nullopt;
        case SnapshotCheck::changed:
            return failedWith(RepackFailure::changedOnDisk, changedText(request.archivePath));
        case SnapshotCheck::unreadable:
            break;
        }
        return failedWith(RepackFailure::failed,
                          QStringLiteral("%1: %2").arg(request.archivePath, error));
    };
    if (std::optional<RepackResult> refused = checkUnchanged())
        return *refused;
    // Read now for its mode, because after the rename this path names the new file.
    struct stat old {};
    if (::stat(target.constData(), &old) != 0)
        return failedWith(RepackFailure::failed,
                          QStringLiteral("%1: %2").arg(request.archivePath, errnoText(errno)));

    UniqueFd folder(::open(encodedPath(request.folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return failedWith(RepackFailure::failed,
                          QStringLiteral("%1: %2").arg(request.folder, errnoText(errno)));

    // realpath gives an absolute path, so a slash is found. "/d/a.zip" yields
    // "/d/.a.zip.kestrany-XXXXXX", whose six X mkstemp replaces in place, so temp then holds the
    // real name. The same directory matters: rename cannot cross file systems.
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temp = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".kestrany-XXXXXX";
    Output output;
    UniqueFd tempFd(::mkstemp(temp.data()));
    if (!tempFd.valid())
        return failedWith(RepackFailure::failed,
                          QStringLiteral("%1: %2").arg(request.archivePath, errnoText(errno)));
    output.fd = tempFd.get();
    // From here on the temporary file goes unless it replaced the archive.
    bool renamed = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!renamed)
            ::unlink(temp.constData());
    });

    // Freeing an unclosed writer closes it, which can still call writeOutput. It is therefore
    // declared after output, tempFd and the clean-up guard: on an early return it is destroyed
    // first, while the descriptor is open, and the file is unlinked afterwards.
    WriteArchive writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_options(writer.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8");
    // No padding after the central directory.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &output, nullptr, writeOutput, nullptr) != ARCHIVE_OK)
        return failedWith(RepackFailure::failed, archiveError(writer.get()));
    Packer packer(writer.get(), QDateTime::currentSecsSinceEpoch());
    QString error = packer.packFolder(folder.get(), QString());
    // Closing writes the central directory, so the archive is incomplete without it and its
    // failure has to be seen here rather than lost in the deleter. A saved errno from writeOutput
    // is preferred to libarchive's text.
    if (error.isEmpty() && archive_write_close(writer.get()) != ARCHIVE_OK)
        error = output.error ? errnoText(output.error) : archiveError(writer.get());
    if (!error.isEmpty())
        return failedWith(RepackFailure::failed,
                          QStringLiteral("Failed to write %1: %2").arg(request.archivePath, error));
    // mkstemp creates the file with mode 0600; the mask keeps the old permission bits and drops
    // the file type, so 0100644 gives 0644. The sync comes before the rename so that the archive's
    // name is not moved to data that has yet to reach the disk.
    if (::fchmod(tempFd.get(), old.st_mode & 07777) != 0 || ::fsync(tempFd.get()) != 0)
        return failedWith(
            RepackFailure::failed,
            QStringLiteral("Failed to write %1: %2").arg(request.archivePath, errnoText(errno)));
    // Someone may have written the archive while this one was packed.
    if (std::optional<RepackResult> refused = checkUnchanged())
        return *refused;
    if (::rename(temp.constData(), target.constData()) != 0)
        return failedWith(
            RepackFailure::failed,
            QStringLiteral("Failed to write %1: %2").arg(request.archivePath, errnoText(errno)));
    // The temporary name is gone now, so the guard has nothing left to unlink.
    renamed = true;

    RepackResult result;
    result.files = packer.files;
    struct stat st {};
    // Taken through the still open descriptor, which follows the file rather than the name, and
    // after the rename, since renaming can update the change time.
    if (::fstat(tempFd.get(), &st) == 0) {
        ArchiveSnapshot snapshot;
        snapshot.device = quint64(st.st_dev);
        snapshot.inode = quint64(st.st_ino);
        snapshot.size = qint64(st.st_size);
        snapshot.modifiedNs = nanoseconds(st.st_mtim);
        snapshot.changedNs = nanoseconds(st.st_ctim);
        // Complete only because the writer was closed above: every byte of the file passed through
        // writeOutput in order.
        snapshot.sha256 = output.hash.result();
        result.snapshot = std::move(snapshot);
    } else if (SnapshotResult taken = snapshotOfFile(targetPath); taken.snapshot) {
        result.snapshot = std::move(taken.snapshot);
    }
    return result;
}

RepackRequest repackRequestFor(const ExtractedArchive& archive) {
    return {archive.folder(), archive.archivePath(), archive.snapshot()};
}

void repackArchiveAsync(const ExtractedArchivePtr& archive, QObject* context,
                        std::function<void(RepackResult)> done, QThreadPool* pool) {
    auto* watcher = new QFutureWatcher<RepackResult>(context);
    // Connected before setFuture, so that a job that finishes at once is not missed. With context
    // as both parent and receiver, its destruction ends the delivery.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, archive, done = std::move(done)] {
                         RepackResult result = watcher->result();
                         // Deferred because this runs inside the watcher's own signal; the result
                         // has been copied out already.
                         watcher->deleteLater();
                         if (result.ok() && result.snapshot)
                             archive->setSnapshot(*result.snapshot);
                         done(std::move(result));
                     });
    // The request is built on the calling thread and copied into the job, so the worker never
    // reads the object whose snapshot setSnapshot replaces.
    watcher->setFuture(QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(),
        [request = repackRequestFor(*archive)] { return repackArchive(request); }));
}

} // namespace kestrany
