#pragma once

// The file-system half of the tree's copy, delete and rename, one entry at a
// time. Each returns why it failed, or an empty text.
//
// Only local entries are touched: an entry of a remote folder (its path is a
// remote location) is refused by every operation.
//
//   copy     into a temporary file beside the target, then renamed onto it: a
//            copy that fails part-way leaves an old target as it was, and
//            without the overwrite flag an existing target is never replaced
//   delete   a link is removed itself, never what it points to; a folder with
//            all it holds, never following a link inside it
//   rename   within the entry's folder; never onto an existing name
//            (renameat2 with RENAME_NOREPLACE, else link and unlink); a
//            rename that changes only the case of letters also works where the
//            file system ignores case

#include <QString>
#include <functional>

namespace kestrany {

// Absolute and not a remote location.
bool isLocalEntryPath(const QString& path);
// The refusal for an entry that is not local.
QString remoteEntryRefusal(const QString& path);

using CopyProgress = std::function<void(const QString& sourcePath)>;

// Creates the target's missing parent folders, calls progress with the source
// path, then copies the content (the mode without set-id bits goes with it).
QString copyOneFile(const CopyProgress& progress, bool overwrite, const QString& source,
                    const QString& target);

// A path that is gone already counts as deleted. A folder is deleted only with
// the flag set, a file or link only without it (a link to a folder is removed
// either way), so an entry that changed its kind since it was listed is left.
QString deleteEntity(const QString& path, bool isDirectory);

// Why a name cannot be given to an entry: empty, "." or "..", or holding "/"
// or NUL; empty when it can.
QString renameRefusal(const QString& newName);

struct RenameResult {
    QString newPath; // the parent folder, "/", the new name
    QString error;
    bool ok() const { return error.isEmpty(); }
};
RenameResult renameEntry(const QString& path, const QString& newName);

} // namespace kestrany
