#pragma once

// The temporary folders holding the two versions of git files opened in
// comparison tabs. Each folder is kept while the tab showing it is open and
// removed with its contents once that tab has closed, or when the window's
// folders go (at the latest when the program ends). UI thread only.

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTemporaryDir;

namespace kestrany {

class GitScratchFolders : public QObject {
    Q_OBJECT
  public:
    // isOpen tells whether the tab with that id is still open.
    explicit GitScratchFolders(std::function<bool(const QString& tabId)> isOpen,
                               QObject* parent = nullptr);
    ~GitScratchFolders() override;

    // Keeps folder while the tab is open; a folder without a tab is removed now.
    void keep(const QString& tabId, std::shared_ptr<QTemporaryDir> folder);
    // Removes the folders whose tab has closed (call after every tab change).
    void sweep();
    int count() const { return int(folders_.size()); }

  private:
    std::function<bool(const QString&)> isOpen_;
    QMultiHash<QString, std::shared_ptr<QTemporaryDir>> folders_;
};

} // namespace kestrany
