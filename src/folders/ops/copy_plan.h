#pragma once

// What a copy, delete or open of tree rows works on, worked out from the rows
// and their entries before anything on disk changes: the files to copy and
// where to, the entries to delete, the pair to open.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"
#include "folders/tree_rows.h"
#include "text/side.h"

#include <QString>
#include <vector>

namespace kestrany {

// One file to copy: the existing file and the path it is copied to.
struct CopyPair {
    QString source;
    QString target;
    friend bool operator==(const CopyPair&, const CopyPair&) = default;
};

// One row a copy handled, for the model update afterwards.
struct CopiedRow {
    bool toRight = true;
    DirTreeRow row;
    QString targetPath;
};

// The folders the tree's depth-0 rows sit in: the two compared folders, or
// an archive page's two extraction folders.
struct TreeRoots {
    QString left;
    QString right;
};

// A row takes part in a copy when it has an entry on the source side, unless
// both entries are present and the left one is same.
bool takesPartInCopy(const DirTreeRow& row, bool toRight);

// The path the row's source entry is copied to: the target-side entry's path
// when there is one; else, below the target-side parent entry, or the target
// root at depth 0, the row's name. A nested row with no enclosing entry on the
// target side lands at the same place below the target root as its source
// lies below the source root. Empty when there is no such place.
QString copyTargetPath(const DirTreeRow& row, bool toRight, const TreeRoots& roots);

// Adds the files of a source directory to copy below targetDir. With a
// counterpart (the directory on the target side), a child that is same and
// has a counterpart child is skipped and a child with one goes onto its path.
// Without one, every child goes, whatever its status (nothing of it exists on
// the target side). Children that were never listed (an empty list) are read
// from disk: the whole folder for a one-sided directory, the differing files
// for a two-sided one. Folders themselves are never copied. Returns why the
// files cannot be gathered (a file against a folder of the same name, a
// folder that cannot be read), or an empty text.
QString collectCopyTargets(std::vector<CopyPair>& pairs, const DirEntry& sourceDir,
                           const QString& targetDir, const DirEntry* counterpart,
                           const FolderSource& source = defaultLocalFolderSource());

struct CopyPlan {
    std::vector<CopyPair> pairs;       // in row order, each target once
    std::vector<CopiedRow> copiedRows; // one per row that takes part
    // Pairs whose target is a file already: the overwrite question's count.
    int existingTargets = 0;
    // Why the copy is refused as a whole (an entry of a remote folder, a file
    // against a folder of the same name); nothing is copied then.
    QString error;
    // No row takes part: the copy ends without a question or a change.
    bool isEmpty() const { return copiedRows.empty() && error.isEmpty(); }
};
CopyPlan planCopy(const std::vector<DirTreeRow>& rows, bool toRight, const TreeRoots& roots,
                  const FolderSource& source = defaultLocalFolderSource());

// One entry to delete, by its own kind.
struct DeleteTarget {
    bool isDirectory = false;
    QString path;
    friend bool operator==(const DeleteTarget&, const DeleteTarget&) = default;
};

struct DeletePlan {
    std::vector<DeleteTarget> targets; // the rows' entries on the chosen side, in order
    QString error;                     // an entry of a remote folder: nothing is deleted
};
DeletePlan planDelete(const std::vector<DirTreeRow>& rows, Side side);

// Opening a row's pair of files in a tab: both paths, or, for a row with one
// entry, the name the notice tells of.
struct PairToOpen {
    QString leftPath;
    QString rightPath;
    QString oneSidedName; // empty when both entries exist
    bool canOpen() const { return oneSidedName.isEmpty(); }
};
PairToOpen pairToOpen(const DirTreeRow& row);

} // namespace kestrany
