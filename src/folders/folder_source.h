#pragma once

// Where a folder comparison reads from: one directory level at a time, the
// identity of a directory (for link loops) and byte checks of two files. The
// local file system is the one real source; tests hand in their own (a folder
// that fails to list, even for root; files that count how many are open).
//
// A source is called from several pool threads at once: every method is
// const and must be safe to call concurrently.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

// Device and inode of a directory, links followed.
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
    friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

// One entity of a listed directory, links followed: a link to a directory is a
// directory, to a file a file; a broken link is neither (no size, error set).
struct ListedEntity {
    QString name;
    QString path; // the listed directory's path, "/", the name
    bool isDirectory = false;
    std::optional<qint64> size;       // regular files only
    QDateTime modified;               // UTC; invalid when the status query failed
    std::optional<FolderId> folderId; // directories only
    QString error;                    // why the status query failed; empty when it worked
    // The status query has run. A brief listing may leave regular files
    // undescribed (no size, no time) until FolderSource::describe.
    bool described = true;
};

struct FolderListing {
    std::vector<ListedEntity> entities; // in the source's order
    // Why the directory could not be listed. A path that is missing or no
    // directory lists nothing and is no error.
    QString error;
};

// The answer of one byte check: identical only when both files could be read
// whole and every byte is equal. A failed read names its side (the left one
// when the left failed first; the right is then not tried).
struct PairCheck {
    bool identical = false;
    QString leftError;
    QString rightError;
    friend bool operator==(const PairCheck&, const PairCheck&) = default;
};

class FolderSource {
  public:
    virtual ~FolderSource();
    virtual FolderListing list(const QString& path) const = 0;
    // Nothing when the path is no directory or the source cannot tell.
    virtual std::optional<FolderId> folderId(const QString& path) const = 0;
    // Compares two files of equal length in chunks; never holds either whole.
    virtual PairCheck identical(const QString& leftPath, const QString& rightPath) const = 0;

    // One level where only the kinds are needed: regular files and
    // directories may come undescribed. The default lists in full.
    virtual FolderListing listBrief(const QString& path) const { return list(path); }
    // listBrief, and the listed directory's own identity taken from the
    // directory as opened (links followed) when the source can tell: the
    // identity of a directory a brief listing left undescribed. The default
    // tells nothing.
    virtual FolderListing listBriefWithId(const QString& path, std::optional<FolderId>& id) const {
        (void)id;
        return listBrief(path);
    }
    // Runs the status query of an undescribed entity; nothing for the others.
    virtual void describe(ListedEntity& entity) const { (void)entity; }
};

// Whether a directory of that identity is one of the directories above it
// on the way down from the root.
bool onFolderPath(const std::vector<FolderId>& ancestors, const std::optional<FolderId>& id);

// Lists a directory briefly unless it is one of the directories above it (a
// link back into an ancestor, or a folder mounted inside itself): that lists
// nothing. A directory whose identity was not known before (listed briefly by
// its parent) takes it from its own listing, before any of it is used.
FolderListing listBriefOffPath(const FolderSource& source, const QString& path,
                               std::optional<FolderId>& id, const std::vector<FolderId>& ancestors);

// How local names become text and back. The default is Qt's (UTF-8); the
// command line passes its own, which keeps the bytes of names that are not
// UTF-8.
struct LocalNameCodec {
    QString (*decode)(QByteArrayView bytes) = nullptr;
    QByteArray (*encode)(const QString& name) = nullptr;
};

// The local file system through getdents64 and fstatat, links followed.
// A brief listing takes the kinds of files and directories from the directory
// itself and queries only links and entries of unknown kind.
// Byte checks read both files in chunks of kByteCheckChunkBytes; two names of
// one file (same device and inode) are identical without reading.
std::shared_ptr<const FolderSource> localFolderSource(LocalNameCodec codec = {});
const FolderSource& defaultLocalFolderSource();

inline constexpr qint64 kByteCheckChunkBytes = 64 * 1024;

} // namespace kestrany
