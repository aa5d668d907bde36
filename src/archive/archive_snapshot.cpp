/*
 * Records a file's identity, size, times and SHA-256, and later tells whether its content is still
 * the same. The check first compares what fstat reports and reads the file again only when that
 * differs while the size matches.
 */
#include "archive/archive_snapshot.h"

#include "archive/posix_file.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {

using namespace archive_detail;

namespace {

constexpr qsizetype kHashChunkBytes = 256 * 1024;

qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

ArchiveSnapshot statPart(const struct stat& st) {
    ArchiveSnapshot snapshot;
    snapshot.device = quint64(st.st_dev);
    snapshot.inode = quint64(st.st_ino);
    snapshot.size = qint64(st.st_size);
    snapshot.modifiedNs = nanoseconds(st.st_mtim);
    snapshot.changedNs = nanoseconds(st.st_ctim);
    return snapshot;
}

// Opens for reading without waiting on a pipe that took the file's name.
UniqueFd openForReading(const QString& path) {
    return UniqueFd(::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

} // namespace

// Reads from the start wherever the descriptor stood, and on success leaves it rewound for the
// caller. The stat precedes the reading, so a write during it leaves older times in the snapshot.
SnapshotResult snapshotOfDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {std::nullopt, errnoText(errno)};
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, QStringLiteral("Not a regular file")};
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return {std::nullopt, errnoText(errno)};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::unique_ptr<char[]> buffer(new char[kHashChunkBytes]);
    while (true) {
        const qsizetype n = readUpTo(fd, buffer.get(), kHashChunkBytes);
        if (n < 0)
            return {std::nullopt, errnoText(errno)};
        hash.addData(QByteArrayView(buffer.get(), n));
        // A short read marks the end. A file of exactly 256 KiB needs a second pass, which reads 0
        // bytes.
        if (n < kHashChunkBytes)
            break;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return {std::nullopt, errnoText(errno)};
    ArchiveSnapshot snapshot = statPart(st);
    snapshot.sha256 = hash.result();
    return {snapshot, {}};
}

SnapshotResult snapshotOfFile(const QString& path) {
    UniqueFd fd = openForReading(path);
    if (!fd.valid())
        return {std::nullopt, errnoText(errno)};
    return snapshotOfDescriptor(fd.get());
}

SnapshotCheck checkSnapshot(const ArchiveSnapshot& then, const QString& path, QString* error) {
    UniqueFd fd = openForReading(path);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        const int failure = errno;
        if (error)
            *error = errnoText(failure);
        // A file that is gone was changed by someone else; anything else is a
        // failure to tell.
        return failure == ENOENT ? SnapshotCheck::changed : SnapshotCheck::unreadable;
    }
    ArchiveSnapshot now = statPart(st);
    // The old hash is copied in so that the comparison turns on the stat fields alone.
    now.sha256 = then.sha256;
    if (now == then)
        return SnapshotCheck::unchanged;
    // Another size already proves other content, which saves the hashing.
    if (now.size != then.size)
        return SnapshotCheck::changed;
    const SnapshotResult hashed = snapshotOfDescriptor(fd.get());
    if (!hashed.snapshot) {
        if (error)
            *error = hashed.error;
        return SnapshotCheck::unreadable;
    }
    // A file that was only touched, or replaced by an identical copy, still counts as unchanged.
    return hashed.snapshot->sha256 == then.sha256 ? SnapshotCheck::unchanged
                                                  : SnapshotCheck::changed;
}

} // namespace kestrany
