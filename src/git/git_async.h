#pragma once

// The background form of the git queries, for the pages and the toolbar: the
// blocking query runs on a thread pool (git is a child process; the UI thread
// never waits for it) and its answer comes back on the caller's thread through
// that thread's event loop.
//
// Nothing is delivered once the request is cancelled or its context object is
// destroyed; destroying the context also cancels the request, which kills its
// child. Call these on the thread context lives on.

#include "git/git_queries.h"
#include "git/git_records.h"
#include "git/git_runner.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

namespace kestrany {

// Runs work(cancel) on pool (the global one when null) and done(result) on
// context's thread. An exception from work counts as T{}, every query's
// failure value.
template <typename T>
GitCancel runGitInBackground(QObject* context, std::function<T(const GitCancel&)> work,
                             std::function<void(T)> done, QThreadPool* pool = nullptr) {
    GitCancel cancel;
    // The watcher lives on context's thread and dies with context.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QObject::destroyed, [cancel] { cancel.cancel(); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, cancel, done = std::move(done)] {
                         T result = watcher->result();
                         watcher->deleteLater();
                         if (!cancel.isCancelled())
                             done(std::move(result));
                     });
    watcher->setFuture(QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                         [work = std::move(work), cancel]() -> T {
                                             try {
                                                 return work(cancel);
                                             } catch (...) {
                                                 return T{};
                                             }
                                         }));
    return cancel;
}

// The newest request of one kind (a page's log, its changed files, …): start
// cancels the one before, so only the newest answer is ever delivered.
// Destroying it cancels the one in flight. Use on one thread.
class GitLatest {
  public:
    GitLatest() = default;
    GitLatest(const GitLatest&) = delete;
    GitLatest& operator=(const GitLatest&) = delete;
    ~GitLatest() { current_.cancel(); }

    // The request's generation: 1 for the first.
    template <typename T>
    quint64 start(QObject* context, std::function<T(const GitCancel&)> work,
                  std::function<void(T)> done, QThreadPool* pool = nullptr) {
        current_.cancel();
        current_ = runGitInBackground<T>(context, std::move(work), std::move(done), pool);
        return ++generation_;
    }
    // Drops the request in flight, if any.
    void cancel() { current_.cancel(); }
    quint64 generation() const { return generation_; }

  private:
    GitCancel current_;
    quint64 generation_ = 0;
};

// The queries of git_queries.h in the background, each answering with its
// failure value on failure.
GitCancel gitTopLevelAsync(QObject* context, const QString& folder,
                           std::function<void(std::optional<QString>)> done,
                           QThreadPool* pool = nullptr);
GitCancel gitLogAsync(QObject* context, const QString& repo, const QString& ref,
                      std::function<void(QList<GitCommit>)> done, QThreadPool* pool = nullptr);
GitCancel gitBranchesAsync(QObject* context, const QString& repo,
                           std::function<void(QList<GitBranch>)> done, QThreadPool* pool = nullptr);
GitCancel gitCommitDetailAsync(QObject* context, const QString& repo, const QString& rev,
                               std::function<void(std::optional<GitCommitDetail>)> done,
                               QThreadPool* pool = nullptr);
GitCancel gitCommitChangesAsync(QObject* context, const QString& repo, const QString& parentRev,
                                const QString& rev, std::function<void(QList<GitChangedFile>)> done,
                                QThreadPool* pool = nullptr);
GitCancel gitWorkingTreeChangesAsync(QObject* context, const QString& repo,
                                     std::function<void(QList<GitChangedFile>)> done,
                                     QThreadPool* pool = nullptr);
GitCancel gitShowFileAsync(QObject* context, const QString& repo, const QString& rev,
                           const QString& path, std::function<void(QString)> done,
                           QThreadPool* pool = nullptr);
GitCancel gitShowStageAsync(QObject* context, const QString& repo, int stage, const QString& path,
                            std::function<void(QString)> done, QThreadPool* pool = nullptr);

} // namespace kestrany
