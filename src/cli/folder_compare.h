#pragma once

#include "cli/output_writers.h"

#include <QString>
#include <QTextStream>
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

bool compareFoldersHeadless(const QString& leftRoot, const QString& rightRoot,
                            const QString& format, QTextStream& out);

// Why a folder cannot be listed, or nothing when it can.
std::optional<QString> folderReadError(const QString& path);

} // namespace kestrany::cli
