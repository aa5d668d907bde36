#pragma once

// Fixtures for the folder tests: sources that fail, wait or count, and a
// condition wait that drives the event loop.

#include "folders/folder_source.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace kestrany::testing {

// Runs the event loop until the condition holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The local file system, except that the named folders cannot be listed, as a
// folder without read permission behaves for anyone but root.
class FailingListSource final : public FolderSource {
  public:
    explicit FailingListSource(QSet<QString> unreadable) : unreadable_(std::move(unreadable)) {}
    FolderListing list(const QString& path) const override {
        if (unreadable_.contains(path))
            return {{}, QStringLiteral("Permission denied")};
        return defaultLocalFolderSource().list(path);
    }
    FolderListing listBrief(const QString& path) const override {
        if (unreadable_.contains(path))
            return {{}, QStringLiteral("Permission denied")};
        return defaultLocalFolderSource().listBrief(path);
    }
    void describe(ListedEntity& entity) const override {
        defaultLocalFolderSource().describe(entity);
    }
    std::optional<FolderId> folderId(const QString& path) const override {
        return defaultLocalFolderSource().folderId(path);
    }
    PairCheck identical(const QString& l, const QString& r) const override {
        return defaultLocalFolderSource().identical(l, r);
    }

  private:
    QSet<QString> unreadable_;
};

// The local file system, but listing the gated folder waits until released.
class GatedSource final : public FolderSource {
  public:
    explicit GatedSource(QString gated) : gated_(std::move(gated)) {}
    void release() { gate_.release(1000); }
    FolderListing list(const QString& path) const override {
        if (path == gated_) {
            ++waiting_;
            gate_.acquire();
            gate_.release();
        }
        return defaultLocalFolderSource().list(path);
    }
    std::optional<FolderId> folderId(const QString& path) const override {
        return defaultLocalFolderSource().folderId(path);
    }
    PairCheck identical(const QString& l, const QString& r) const override {
        return defaultLocalFolderSource().identical(l, r);
    }
    int waiting() const { return waiting_.load(); }

  private:
    QString gated_;
    mutable QSemaphore gate_;
    mutable std::atomic<int> waiting_{0};
};

// Byte checks that hold their pair open for a moment and record how many were
// open at once; with a barrier, each check waits until that many are open.
class CountingSource final : public FolderSource {
  public:
    explicit CountingSource(int barrier = 0) : barrier_(barrier) {}
    FolderListing list(const QString& path) const override {
        return defaultLocalFolderSource().list(path);
    }
    std::optional<FolderId> folderId(const QString& path) const override {
        return defaultLocalFolderSource().folderId(path);
    }
    PairCheck identical(const QString& l, const QString& r) const override {
        const int now = ++open_;
        int seen = maxOpen_.load();
        while (now > seen && !maxOpen_.compare_exchange_weak(seen, now)) {
        }
        if (barrier_ > 0) {
            QDeadlineTimer deadline(5000);
            while (maxOpen_.load() < barrier_ && !deadline.hasExpired())
                QThread::msleep(1);
            if (maxOpen_.load() < barrier_)
                barrierMissed_ = true;
        } else {
            QThread::msleep(2);
        }
        ++checks_;
        --open_;
        return defaultLocalFolderSource().identical(l, r);
    }
    int maxOpen() const { return maxOpen_.load(); }
    int checks() const { return checks_.load(); }
    bool barrierMissed() const { return barrierMissed_.load(); }

  private:
    int barrier_;
    mutable std::atomic<int> open_{0};
    mutable std::atomic<int> maxOpen_{0};
    mutable std::atomic<int> checks_{0};
    mutable std::atomic<bool> barrierMissed_{false};
};

} // namespace kestrany::testing
