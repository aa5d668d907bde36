#pragma once

// The node of one side of a folder, archive or remote comparison, and the four
// counts a page shows of its top level.
//
// Entries are mutable and shared: the page owns each side's top-level list,
// every entry owns its children, and the tree rows and the view hold the same
// instances, so a status changed in place shows at the next rebuild. They are
// only ever touched on the user-interface thread. Background work never sees
// them: it returns plain DirEntry values (children empty) that the
// user-interface thread turns into nodes (toEntryList).

#include "diff/diff_types.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

struct DirEntry;
using DirEntryPtr = std::shared_ptr<DirEntry>;
using DirEntryList = std::vector<DirEntryPtr>;

struct DirEntry {
    DirEntry() = default;
    DirEntry(QString name, QString path, bool isDirectory, std::optional<qint64> size,
             QDateTime modified, bool expanded = false, DirEntryList children = {});

    QString name; // last non-empty segment of the path ("/" or "\" separated)
    QString path; // full local path, or the remote location text of a remote entry
    bool isDirectory = false;
    DiffStatus status = DiffStatus::same;
    bool expanded = false;      // the children are shown in the tree
    DirEntryList children;      // one level down; empty until the directory is listed
    std::optional<qint64> size; // bytes, regular files only
    QDateTime modified;         // UTC; invalid when the status query failed
    // Somewhere below this two-sided directory an entry exists on one side only.
    bool hasOneSidedDescendant = false;
    // The deeper comparison of this directory pair has not finished yet, or its
    // row is being expanded.
    bool pending = false;
    // Why this entry could not be listed (a directory) or read (a file), for the
    // row's tooltip; empty when nothing failed. A pair holding such an entry is
    // modified, never same.
    QString error;
};

// Shares each value as a new node; the values' own children are kept.
DirEntryList toEntryList(std::vector<DirEntry> values);
DirEntryPtr makeDirEntry(DirEntry value);

// The last non-empty segment of a path split at "/" or "\".
QString entryNameOfPath(const QString& path);

// Top-level counts of a page: left entries by their status (same, removed as
// left only, modified as changed), right entries only when added. Children are
// never counted.
struct FolderStatusCounts {
    int rightOnly = 0;
    int leftOnly = 0;
    int changed = 0;
    int same = 0;
    friend bool operator==(const FolderStatusCounts&, const FolderStatusCounts&) = default;
};
FolderStatusCounts countFolderStatuses(const DirEntryList& left, const DirEntryList& right);
// The archive page counts by the same rule.
inline FolderStatusCounts countArchiveStatuses(const DirEntryList& left,
                                               const DirEntryList& right) {
    return countFolderStatuses(left, right);
}

// A set of statuses, as the status filter of a page holds it.
class DiffStatusSet {
  public:
    DiffStatusSet() = default;
    DiffStatusSet(std::initializer_list<DiffStatus> statuses);
    // same, added, removed and modified: what both pages start with.
    static DiffStatusSet folderDefault();

    bool contains(DiffStatus status) const { return bits_ & bit(status); }
    void insert(DiffStatus status) { bits_ |= bit(status); }
    void remove(DiffStatus status) { bits_ &= ~bit(status); }
    bool isEmpty() const { return bits_ == 0; }
    friend bool operator==(const DiffStatusSet&, const DiffStatusSet&) = default;

  private:
    static unsigned bit(DiffStatus status) { return 1u << unsigned(status); }
    unsigned bits_ = 0;
};

} // namespace kestrany
