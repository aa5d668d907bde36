#pragma once

// Doubles for the folder page's tests: a file system whose listing of one
// folder waits until the test opens a gate, and a remote lister that answers
// from a table.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"
#include "folders/remote_lister.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace kestrany::testing {

// The local file system, except that listing the gated folder waits until
// open() (each listing of it while closed waits; none once open).
class GatedFolderSource : public FolderSource {
  public:
    explicit GatedFolderSource(QString gatedPath)
        : local_(localFolderSource()), gated_(std::move(gatedPath)) {}
    ~GatedFolderSource() override { open(); }

    FolderListing list(const QString& path) const override {
        if (path == gated_) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            --waiting_;
        }
        return local_->list(path);
    }
    std::optional<FolderId> folderId(const QString& path) const override {
        return local_->folderId(path);
    }
    PairCheck identical(const QString& leftPath, const QString& rightPath) const override {
        return local_->identical(leftPath, rightPath);
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Listings of the gated folder waiting now.
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::shared_ptr<const FolderSource> local_;
    QString gated_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int waiting_ = 0;
    bool open_ = false;
};

// A source whose listing of one folder fails with a reason.
class FailingFolderSource : public FolderSource {
  public:
    FailingFolderSource(QString failingPath, QString reason)
        : local_(localFolderSource()), failing_(std::move(failingPath)),
          reason_(std::move(reason)) {}
    FolderListing list(const QString& path) const override {
        if (path == failing_)
            return FolderListing{{}, reason_};
        return local_->list(path);
    }
    std::optional<FolderId> folderId(const QString& path) const override {
        return local_->folderId(path);
    }
    PairCheck identical(const QString& leftPath, const QString& rightPath) const override {
        return local_->identical(leftPath, rightPath);
    }

  private:
    std::shared_ptr<const FolderSource> local_;
    QString failing_;
    QString reason_;
};

// A remote lister answering from a table on the next turn of the event loop;
// a location missing from the table fails.
class TableLister : public RemoteLister {
  public:
    TableLister(QString location, QHash<QString, RemoteListResult> listings)
        : location_(std::move(location)), listings_(std::move(listings)) {}
    QString location() const override { return location_; }
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override {
        ++calls;
        RemoteListResult result = listings_.contains(pathOrLocation)
                                      ? listings_.value(pathOrLocation)
                                      : RemoteListResult{{}, QStringLiteral("no such folder")};
        QTimer::singleShot(0, context, [done, result] { done(result); });
    }
    int calls = 0;

  private:
    QString location_;
    QHash<QString, RemoteListResult> listings_;
};

inline DirEntry remoteFile(const QString& parent, const QString& name, std::optional<qint64> size) {
    return DirEntry(name, parent + QLatin1Char('/') + name, false, size, QDateTime());
}

inline DirEntry remoteFolder(const QString& parent, const QString& name) {
    return DirEntry(name, parent + QLatin1Char('/') + name, true, std::nullopt, QDateTime());
}

} // namespace kestrany::testing
