/*
 * Holds a shared reference to each folder under its tab's id; letting go of the last reference
 * deletes the folder from disk.
 */
#include "views/git/git_scratch_folders.h"

#include <QTemporaryDir>

namespace kestrany {

GitScratchFolders::GitScratchFolders(std::function<bool(const QString&)> isOpen, QObject* parent)
    : QObject(parent), isOpen_(std::move(isOpen)) {}

GitScratchFolders::~GitScratchFolders() = default;

void GitScratchFolders::keep(const QString& tabId, std::shared_ptr<QTemporaryDir> folder) {
    if (!folder)
        return;
    if (tabId.isEmpty() || !isOpen_(tabId))
        return; // dropping the last reference removes the folder
    // The multi-hash adds a second folder for the same tab beside the first instead of replacing
    // it.
    folders_.insert(tabId, std::move(folder));
}

void GitScratchFolders::sweep() {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (isOpen_(it.key()))
            ++it;
        else
            it = folders_.erase(it);
    }
}

} // namespace kestrany
