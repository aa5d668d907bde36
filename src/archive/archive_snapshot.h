#pragma once

// What an archive file looked like when it was extracted, so that writing it
// anew after a copy never overwrites changes made to it since by someone else.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrany {

struct ArchiveSnapshot {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // st_mtim
    qint64 changedNs = 0;  // st_ctim: moves on every write, and no tool can set it back
    QByteArray sha256;     // of the whole content
    friend bool operator==(const ArchiveSnapshot&, const ArchiveSnapshot&) = default;
};

struct SnapshotResult {
    std::optional<ArchiveSnapshot> snapshot;
    QString error;
};

// Hashes the open file from its start and leaves the offset at its start again.
SnapshotResult snapshotOfDescriptor(int fd);
SnapshotResult snapshotOfFile(const QString& path);

enum class SnapshotCheck { unchanged, changed, unreadable };

// Unchanged when the file has the same identity, size and times, or else, as
// after a touch or a chmod, still the same bytes.
SnapshotCheck checkSnapshot(const ArchiveSnapshot& then, const QString& path,
                            QString* error = nullptr);

} // namespace kestrany
