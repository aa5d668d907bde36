/*
 * Wraps each blocking git query in a lambda and hands it to runGitInBackground, which runs it on
 * the pool and passes the result to done. The functions keep no state of their own; the GitCancel
 * they return is a copy of the one the query receives, so the caller can stop a query that is
 * already running.
 */
#include "git/git_async.h"

namespace kestrany {

GitCancel gitTopLevelAsync(QObject* context, const QString& folder,
                           std::function<void(std::optional<QString>)> done, QThreadPool* pool) {
    // The result type is spelled out because the compiler can't deduce T from a lambda passed as a
    // std::function. The lambda captures folder by value, since it runs on a pool thread after
    // this function may have returned and a reference could dangle.
    return runGitInBackground<std::optional<QString>>(
        context, [folder](const GitCancel& cancel) { return gitTopLevel(folder, cancel); },
        std::move(done), pool);
}

// If the query throws, done gets an empty list, so an empty list alone doesn't prove that there
// are no commits.
GitCancel gitLogAsync(QObject* context, const QString& repo, const QString& ref,
                      std::function<void(QList<GitCommit>)> done, QThreadPool* pool) {
    return runGitInBackground<QList<GitCommit>>(
        context, [repo, ref](const GitCancel& cancel) { return gitLog(repo, ref, cancel); },
        std::move(done), pool);
}

GitCancel gitBranchesAsync(QObject* context, const QString& repo,
                           std::function<void(QList<GitBranch>)> done, QThreadPool* pool) {
    return runGitInBackground<QList<GitBranch>>(
        context, [repo](const GitCancel& cancel) { return gitBranches(repo, cancel); },
        std::move(done), pool);
}

// A query that throws reaches done as std::nullopt, so done must test the optional before reading
// it.
GitCancel gitCommitDetailAsync(QObject* context, const QString& repo, const QString& rev,
                               std::function<void(std::optional<GitCommitDetail>)> done,
                               QThreadPool* pool) {
    return runGitInBackground<std::optional<GitCommitDetail>>(
        context,
        [repo, rev](const GitCancel& cancel) { return gitCommitDetail(repo, rev, cancel); },
        std::move(done), pool);
}

GitCancel gitCommitChangesAsync(QObject* context, const QString& repo, const QString& parentRev,
                                const QString& rev, std::function<void(QList<GitChangedFile>)> done,
                                QThreadPool* pool) {
    return runGitInBackground<QList<GitChangedFile>>(
        context,
        [repo, parentRev, rev](const GitCancel& cancel) {
            // Both revisions are plain QStrings, so swapping them would still compile; the parent
            // goes first.
            return gitCommitChanges(repo, parentRev, rev, cancel);
        },
        std::move(done), pool);
}

// The query runs once a pool thread picks it up, so edits made after this call can still show in
// the answer.
GitCancel gitWorkingTreeChangesAsync(QObject* context, const QString& repo,
                                     std::function<void(QList<GitChangedFile>)> done,
                                     QThreadPool* pool) {
    return runGitInBackground<QList<GitChangedFile>>(
        context, [repo](const GitCancel& cancel) { return gitWorkingTreeChanges(repo, cancel); },
        std::move(done), pool);
}

GitCancel gitShowFileAsync(QObject* context, const QString& repo, const QString& rev,
                           const QString& path, std::function<void(QString)> done,
                           QThreadPool* pool) {
    return runGitInBackground<QString>(
        context,
        [repo, rev, path](const GitCancel& cancel) { return gitShowFile(repo, rev, path, cancel); },
        std::move(done), pool);
}

// The stage number is passed on as given, with no range check here.
GitCancel gitShowStageAsync(QObject* context, const QString& repo, int stage, const QString& path,
                            std::function<void(QString)> done, QThreadPool* pool) {
    return runGitInBackground<QString>(
        context,
        [repo, stage, path](const GitCancel& cancel) {
            return gitShowStage(repo, stage, path, cancel);
        },
        std::move(done), pool);
}

} // namespace kestrany
