#pragma once

// Watches the two files of a text comparison for changes made by other programs.
//
// Each side's parent folder is watched (and the file itself, for writes in
// place), so an editor's atomic save (write a temporary file, rename it over)
// is seen like any other change. Whether a side changed is decided by the
// file's own state (existence, size, modification time, inode): events about
// other files of the folder change nothing, and a deleted file is not a change.
// A burst of changes of one side gives one externallyChanged, debounceMs
// (300 ms) after its last change. UI thread only.

#include "base/timers.h"
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace kestrany {

class ComparedFilesWatcher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultDebounceMs = 300;

    explicit ComparedFilesWatcher(QObject* parent = nullptr);
    // Debounces on the given timers (tests drive a manual clock).
    explicit ComparedFilesWatcher(TimerSource& timers, QObject* parent = nullptr);
    ~ComparedFilesWatcher() override;

    // For tests; takes effect for the next change.
    void setDebounceInterval(int ms);
    int debounceInterval() const { return debounceMs_; }

    // Stops watching, then watches leftPath and rightPath. Empty paths and the
    // clipboard side are skipped; a side whose folder cannot be watched (a remote
    // location, a missing folder) is simply not watched.
    void watchComparedFiles(const QString& leftPath, const QString& rightPath);
    // Forgets both sides and cancels both pending debounces.
    void stopWatching();

    bool isWatching(bool isLeft) const;
    // Time left of the side's pending debounce; zero when none is pending.
    std::chrono::milliseconds debounceRemaining(bool isLeft) const;

    // Takes the side's current file state as known and cancels its pending
    // debounce: the page calls it right after writing the file itself, so its
    // own save is not reported as an outside change.
    void acceptCurrentState(bool isLeft);

  Q_SIGNALS:
    // The side's file was changed by someone else (debounced).
    void externallyChanged(bool isLeft);

  public:
    // Existence, size, modification time and inode of a file; no file is the
    // default value.
    struct FileState {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        quint64 inode = 0;
        quint64 device = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
    };
    static FileState fileStateOf(const QString& path);

  private:
    struct Side {
        QString path;
        QString folder;
        FileState state;
        std::unique_ptr<OneShotTimer> debounce; // made with the interval of its start
        bool watching = false;
    };

    void onPathChanged(const QString& path);
    void checkSide(int index);
    void rearm();

    void startDebounce(int index);

    TimerSource& timers_;
    QFileSystemWatcher* watcher_;
    std::array<Side, 2> sides_; // [0] left, [1] right
    int debounceMs_ = kDefaultDebounceMs;
};

} // namespace kestrany
