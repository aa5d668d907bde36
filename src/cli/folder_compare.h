#pragma once

#include "cli/output_writers.h"
#include "folders/folder_source.h"
#include "folders/remote_lister.h"

#include <QString>
#include <QTextStream>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany::cli {

// Both trees flattened into one pre-order list. An empty root means that side is
// absent at this level. Symbolic links are followed, but never into a directory
// that is already on the current path (a link to a parent would recurse forever).
// A directory that exists but cannot be listed makes its entry modified.
std::vector<HeadlessFolderEntry> listFolderDiff(const QString& leftRoot, const QString& rightRoot,
                                                const QString& prefix);

// Byte-for-byte identity, sizes first, then the contents in chunks.
bool filesIdentical(const QString& leftPath, const QString& rightPath);

// A file or folder inside the trees that could not be read: it is listed as
// modified, and the caller reports it.
struct FolderProblem {
    QString path;
    QString reason;
};

// The listers of the remote sides of a folder comparison; a side without one
// is a local folder.
struct RemoteFolderSides {
    std::shared_ptr<RemoteLister> left;
    std::shared_ptr<RemoteLister> right;
};

// Lists a path that begins with a lister's scheme ("s3://", "scp://", ...)
// through that lister, waiting for its answer on the calling thread, and
// everything else as a local folder. Remote listings carry no contents, so a
// pair with a remote file is judged by its size alone (the comparison only
// asks about pairs of equal size).
std::shared_ptr<const FolderSource> remoteFolderSource(RemoteFolderSides sides);

// With retainUntilExit the trees are handed over instead of torn down: the
// process ends with _Exit, and freeing a large tree entry by entry costs more
// than listing it.
bool compareFoldersHeadless(const QString& leftRoot, const QString& rightRoot,
                            const QString& format, QTextStream& out,
                            std::vector<FolderProblem>* problems = nullptr,
                            std::vector<std::shared_ptr<void>>* retainUntilExit = nullptr,
                            const RemoteFolderSides& remote = {});

} // namespace kestrany::cli
