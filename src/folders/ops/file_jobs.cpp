/*
 * Runs lists of copies and deletions one by one, on the calling thread or on a pool worker that
 * reports to a context object's thread. The asynchronous functions wrap the synchronous ones and
 * share a Mailbox with the calls they queue. When the context is destroyed, the Mailbox drops
 * later calls and sets closed, which a copy job uses as its cancel flag and a delete job does not
 * consult.
 */
#include "folders/ops/file_jobs.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace kestrany {

namespace {

// Hands calls from a worker to context's thread. Posting and the context's
// destruction take the same lock, so nothing is posted to a context that is
// going, and once it is gone the worker sees closed.
class Mailbox {
  public:
    // The context must be alive here and stay so until the connection is made. The handler holds
    // the box weakly, because a strong hold would keep the box for as long as the context lives,
    // even after its job ended.
    static std::shared_ptr<Mailbox> to(QObject* context) {
        auto box = std::make_shared<Mailbox>();
        box->target_ = context;
        box->connection_ =
            QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr(box)] {
                if (const std::shared_ptr<Mailbox> box = weak.lock())
                    box->close();
            });
        return box;
    }
    void post(std::function<void()> call) {
        QMutexLocker lock(&mutex_);
        if (target_)
            QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
    // The last call: afterwards the context holds no connection to this job.
    void postLast(std::function<void()> call) {
        QMutexLocker lock(&mutex_);
        if (!target_)
            return;
        // The connection is captured by value, since the worker may have let go of the box before
        // this call runs.
        QMetaObject::invokeMethod(
            target_,
            [call = std::move(call), connection = connection_] {
                QObject::disconnect(connection);
                call();
            },
            Qt::QueuedConnection);
    }
    const std::atomic<bool>& closed() const { return closed_; }

  private:
    // Runs directly in the thread that destroys the context and waits for a post under way.
    // closed_ is atomic because copyFiles reads it without the lock.
    void close() {
        QMutexLocker lock(&mutex_);
        target_ = nullptr;
        closed_ = true;
    }
    QMutex mutex_;
    QObject* target_ = nullptr;
    QMetaObject::Connection connection_;
    std::atomic<bool> closed_{false};
};

QThreadPool* poolOr(QThreadPool* pool) {
    return pool ? pool : QThreadPool::globalInstance();
}

} // namespace

CopyJobResult copyFiles(const std::vector<CopyPair>& pairs, bool overwrite,
                        const CopyProgress& progress, const std::atomic<bool>* cancelled) {
    CopyJobResult result;
    for (const CopyPair& pair : pairs) {
        // Looked at between files, so a copy under way is finished first, and copied still tells
        // how many were done.
        if (cancelled && *cancelled) {
            result.error = QStringLiteral("The copy was stopped");
            return result;
        }
        result.error = copyOneFile(progress, overwrite, pair.source, pair.target);
        if (!result.error.isEmpty())
            return result;
        ++result.copied;
    }
    return result;
}

void copyFilesAsync(std::vector<CopyPair> pairs, bool overwrite, QObject* context,
                    std::function<void(const QString& sourcePath)> progress,
                    std::function<void(CopyJobResult)> done, QThreadPool* pool) {
    const std::shared_ptr<Mailbox> box = Mailbox::to(context);
    // Shared, so each queued progress call refers to one function instead of carrying its own
    // copy.
    auto shown = std::make_shared<std::function<void(const QString&)>>(std::move(progress));
    // The future is not kept: the mailbox carries the result.
    (void)QtConcurrent::run(poolOr(pool), [box, shown, pairs = std::move(pairs), overwrite,
                                           done = std::move(done)]() mutable {
        // If closed is set during a file, that file is completed and the next pair is not begun;
        // postLast then finds no target and drops the result.
        const CopyJobResult result = copyFiles(
            pairs, overwrite,
            [&](const QString& source) {
                // The path is captured by value because the call runs later, when the worker may
                // have moved on.
                if (*shown)
                    box->post([shown, source] { (*shown)(source); });
            },
            &box->closed());
        // Queued to the same receiver as the progress calls, so done runs after those already
        // posted.
        box->postLast([done = std::move(done), result] { done(result); });
    });
}

DeleteJobResult deleteEntities(const std::vector<DeleteTarget>& targets) {
    DeleteJobResult result;
    for (const DeleteTarget& target : targets) {
        result.error = deleteEntity(target.path, target.isDirectory);
        if (!result.error.isEmpty())
            return result;
        ++result.deleted;
    }
    return result;
}

void deleteEntitiesAsync(std::vector<DeleteTarget> targets, QObject* context,
                         std::function<void(DeleteJobResult)> done, QThreadPool* pool) {
    // Made before the worker starts, while the caller still has the context at hand.
    const std::shared_ptr<Mailbox> box = Mailbox::to(context);
    (void)QtConcurrent::run(poolOr(pool),
                            [box, targets = std::move(targets), done = std::move(done)]() mutable {
                                const DeleteJobResult result = deleteEntities(targets);
                                box->postLast([done = std::move(done), result] { done(result); });
                            });
}

} // namespace kestrany
