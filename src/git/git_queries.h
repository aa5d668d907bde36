#pragma once

// One read-only query per git command. Blocking (run them on a worker, or use
// the background forms of git_async.h); every failure — git missing, not a
// repository, an unknown revision, a non-zero exit, a revision that begins with
// "-", a cancel — gives the failure value named with each query. repo is the
// repository folder (the top folder from gitTopLevel, except for that query).

#include "git/git_records.h"
#include "git/git_runner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kestrany {

// "rev-parse --show-toplevel" run in folder: the repository's top folder;
// absent when git cannot run, fails, prints nothing or takes over 10 seconds.
std::optional<QString> gitTopLevel(const QString& folder, const GitCancel& cancel = {});

// The last 200 commits of ref, newest first; empty on failure.
QList<GitCommit> gitLog(const QString& repo, const QString& ref, const GitCancel& cancel = {});

// Local branches, then remote-tracking ones; empty on failure.
QList<GitBranch> gitBranches(const QString& repo, const GitCancel& cancel = {});

// One commit with its body; absent on failure.
std::optional<GitCommitDetail> gitCommitDetail(const QString& repo, const QString& rev,
                                               const GitCancel& cancel = {});

// Files changed from parentRev to rev, renames detected; empty on failure (also
// for a root commit, whose parent git cannot find).
QList<GitChangedFile> gitCommitChanges(const QString& repo, const QString& parentRev,
                                       const QString& rev, const GitCancel& cancel = {});

// Staged, unstaged, untracked and unmerged paths; empty on failure.
QList<GitChangedFile> gitWorkingTreeChanges(const QString& repo, const GitCancel& cancel = {});

// The file at path in rev, exactly as stored; absent on failure.
std::optional<QByteArray> gitShowFileBytes(const QString& repo, const QString& rev,
                                           const QString& path, const GitCancel& cancel = {});
// The same as text: "" on failure, and "" for contents that are not UTF-8 (a
// binary file): callers that must keep such bytes use gitShowFileBytes.
QString gitShowFile(const QString& repo, const QString& rev, const QString& path,
                    const GitCancel& cancel = {});

// Stage 1 (base), 2 (ours) or 3 (theirs) of an unmerged path in the index;
// absent for another stage or on failure.
std::optional<QByteArray> gitShowStageBytes(const QString& repo, int stage, const QString& path,
                                            const GitCancel& cancel = {});
// The same as text; "" on failure or for contents that are not UTF-8.
QString gitShowStage(const QString& repo, int stage, const QString& path,
                     const GitCancel& cancel = {});

// Strict UTF-8: absent for bytes that are not.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);

} // namespace kestrany
