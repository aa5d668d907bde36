#include "text/compared_files_watcher.h"

#include "text/text_compare_run.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>

#include <sys/stat.h>

namespace kestrany {

ComparedFilesWatcher::ComparedFilesWatcher(QObject* parent)
    : ComparedFilesWatcher(systemTimers(), parent) {}

ComparedFilesWatcher::ComparedFilesWatcher(TimerSource& timers, QObject* parent)
    : QObject(parent), timers_(timers), watcher_(new QFileSystemWatcher(this)) {
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            &ComparedFilesWatcher::onPathChanged);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ComparedFilesWatcher::onPathChanged);
}

void ComparedFilesWatcher::startDebounce(int index) {
    Side& side = sides_[size_t(index)];
    const std::chrono::milliseconds interval(debounceMs_);
    if (!side.debounce || side.debounce->interval() != interval)
        side.debounce =
            timers_.oneShot(interval, [this, index] { Q_EMIT externallyChanged(index == 0); });
    side.debounce->start();
}

std::chrono::milliseconds ComparedFilesWatcher::debounceRemaining(bool isLeft) const {
    const Side& side = sides_[isLeft ? 0 : 1];
    return side.debounce && side.debounce->isActive() ? side.debounce->remaining()
                                                      : std::chrono::milliseconds(0);
}

ComparedFilesWatcher::~ComparedFilesWatcher() = default;

void ComparedFilesWatcher::setDebounceInterval(int ms) {
    debounceMs_ = std::max(0, ms);
}

ComparedFilesWatcher::FileState ComparedFilesWatcher::fileStateOf(const QString& path) {
    FileState state;
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return state;
    state.exists = true;
    state.size = qint64(info.st_size);
#if defined(__APPLE__)
    state.modifiedNs = qint64(info.st_mtimespec.tv_sec) * 1'000'000'000 + info.st_mtimespec.tv_nsec;
#else
    state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
    state.inode = quint64(info.st_ino);
    state.device = quint64(info.st_dev);
    return state;
}

void ComparedFilesWatcher::watchComparedFiles(const QString& leftPath, const QString& rightPath) {
    stopWatching();
    const QString paths[2] = {leftPath, rightPath};
    for (int i = 0; i < 2; ++i) {
        const QString& path = paths[i];
        if (path.isEmpty() || path == clipboardSidePath())
            continue;
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isDir())
            continue; // a remote location or a missing folder: not watched
        Side& side = sides_[size_t(i)];
        side.path = path;
        side.folder = folder;
        side.state = fileStateOf(path);
        side.watching = true;
    }
    rearm();
}

void ComparedFilesWatcher::stopWatching() {
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    for (Side& side : sides_) {
        if (side.debounce)
            side.debounce->stop();
        side.watching = false;
        side.path.clear();
        side.folder.clear();
        side.state = FileState();
    }
}

bool ComparedFilesWatcher::isWatching(bool isLeft) const {
    return sides_[isLeft ? 0 : 1].watching;
}

void ComparedFilesWatcher::acceptCurrentState(bool isLeft) {
    Side& side = sides_[isLeft ? 0 : 1];
    if (!side.watching)
        return;
    if (side.debounce)
        side.debounce->stop();
    side.state = fileStateOf(side.path);
    rearm();
}

// The folder watch sees renames and new entries (an atomic save); the file watch
// sees writes in place. A replaced or deleted file drops out of the file watch,
// so after every event the file is added again when it exists.
void ComparedFilesWatcher::rearm() {
    const QStringList files = watcher_->files();
    const QStringList folders = watcher_->directories();
    for (const Side& side : sides_) {
        if (!side.watching)
            continue;
        if (!folders.contains(side.folder))
            watcher_->addPath(side.folder);
        if (side.state.exists && !files.contains(side.path))
            watcher_->addPath(side.path);
    }
}

void ComparedFilesWatcher::onPathChanged(const QString&) {
    // Which side an event concerns is decided by each side's own state, not by
    // the event's path: two sides may share a folder, and a folder event does
    // not say which entry changed.
    for (int i = 0; i < 2; ++i)
        checkSide(i);
    rearm();
}

void ComparedFilesWatcher::checkSide(int index) {
    Side& side = sides_[size_t(index)];
    if (!side.watching)
        return;
    const FileState now = fileStateOf(side.path);
    if (now == side.state)
        return;
    side.state = now;
    if (!now.exists)
        return; // deleted (or renamed away): not a change; its return will be
    startDebounce(index);
}

} // namespace kestrany
