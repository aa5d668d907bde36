#pragma once

// The two versions of a changed file (older on the left, newer on the right)
// and the three index stages of a conflicted one, read as bytes so that a
// binary or non-UTF-8 file keeps its contents; the names under which both
// versions are opened side by side; the buffer keys of a conflict's merge.
// Blocking, like the queries (run them on a worker). QtCore only.

#include "git/git_records.h"
#include "git/git_runner.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrany {

// The selection that stands for the uncommitted changes of the working tree.
inline const QString kGitWorkingTreeRevision = QStringLiteral("__working_tree__");

struct GitFileVersions {
    QByteArray left;  // the older version: HEAD, or the commit's first parent
    QByteArray right; // the newer version: the working-tree file, or the commit's
    friend bool operator==(const GitFileVersions&, const GitFileVersions&) = default;
};

// The older path of a change: its path before a rename or copy, else its path.
QString gitOlderPath(const GitChangedFile& file);

// Both versions of file under revision (a full commit hash or
// kGitWorkingTreeRevision) in the repository's top folder. A version git
// cannot produce (an added or deleted file, a root commit, a path missing
// from HEAD) is empty; so is a working-tree file that does not exist. Absent
// when a working-tree file exists but cannot be read, or when cancelled.
std::optional<GitFileVersions> loadGitFileVersions(const QString& repo, const QString& revision,
                                                   const GitChangedFile& file,
                                                   const GitCancel& cancel = {});

struct GitConflictStages {
    QByteArray base;   // stage 1, empty without a common ancestor
    QByteArray ours;   // stage 2
    QByteArray theirs; // stage 3
    friend bool operator==(const GitConflictStages&, const GitConflictStages&) = default;
};

// The three stages of an unmerged path; a missing stage is empty.
GitConflictStages loadGitConflictStages(const QString& repo, const QString& path,
                                        const GitCancel& cancel = {});

// A file name split at its last "." unless that is its first character:
// "main.c" → main + .c, "archive.tar.gz" → archive.tar + .gz, ".gitignore"
// and "Makefile" → the whole name and no extension.
struct GitNameParts {
    QString base;
    QString ext; // with its "."
    friend bool operator==(const GitNameParts&, const GitNameParts&) = default;
};
GitNameParts gitNameParts(const QString& name);

// The last component of a repository path (the text after its last "/").
QString gitFileName(const QString& path);

// The names of both versions' files: base "@" label ext, the labels being
// "HEAD" and "working-tree" for the working tree, else the hash's first
// seven characters with and without a trailing "^".
struct GitVersionNames {
    QString left;
    QString right;
    friend bool operator==(const GitVersionNames&, const GitVersionNames&) = default;
};
GitVersionNames gitVersionFileNames(const QString& path, const QString& revision);

// Where a conflict's merge takes its inputs: the base and theirs keys name no
// real file (they are text-buffer entries); the working file is both the left
// input and the merge's output.
struct GitConflictKeys {
    QString base;
    QString workingFile;
    QString theirs;
    QString title; // "Conflict: " and the file's name
    friend bool operator==(const GitConflictKeys&, const GitConflictKeys&) = default;
};
GitConflictKeys gitConflictKeys(const QString& repo, const QString& path);

} // namespace kestrany
