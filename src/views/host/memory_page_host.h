#pragma once

// A page host that keeps everything in memory: tabs with their histories,
// buffers, bookmarks, an unbounded result cache, settings and remote statuses.
// Saving writes the buffer to the local file exactly as the window does. For
// tests and benchmarks of the pages, which need no window around them.

#include "views/host/page_host.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace kestrany {

class MemoryPageHost : public PageHost {
    Q_OBJECT
  public:
    using PageHost::PageHost;

    // A new file tab (or of the given type) at the end; it becomes the active tab.
    const ComparisonTab& addTab(const QString& left, const QString& right,
                                ComparisonType type = ComparisonType::file);
    // A three-way tab: the base, the two versions and the output path.
    const ComparisonTab& addMergeTab(const QString& base, const QString& left, const QString& right,
                                     const QString& output);
    const QList<ComparisonTab>& tabs() const { return tabs_; }
    int count() const { return int(tabs_.size()); }
    void selectTab(int index);
    int activeTabIndex() const { return active_; }
    // How many times updateTab was called.
    int tabUpdates() const { return tabUpdates_; }

    void setSettings(const PageSettings& settings);
    void setSyntaxHighlighting(bool on);
    void setRemoteStatus(const QString& location, const RemoteFetchStatus& status);
    void setBytes(const QString& key, const QByteArray& bytes);
    void setIdenticalPopup(bool on) { identicalPopup_ = on; }
    void setMergeMode(bool on) { mergeMode_ = on; }
    // What the source bars asked for, in order.
    const QStringList& fetchRequests() const { return fetchRequests_; }
    const QStringList& cancelRequests() const { return cancelRequests_; }
    const QStringList& editorOpens() const { return editorOpens_; }
    // The answer of the next external editor opens (nothing: success).
    void setEditorError(std::optional<QString> error) { editorError_ = std::move(error); }
    int cachedResults() const { return int(cache_.size()); }

    std::optional<ComparisonTab> tab(const QString& id) const override;
    void updateTab(const QString& id, const TabChange& change) override;
    void pushUndoSnapshot(const QString& key, const QStringList& lines) override;
    void pushUndo(const QString& key, const QStringList& lines) override;
    void pushRedo(const QString& key, const QStringList& lines) override;
    std::optional<UndoEntry> popUndo() override;
    std::optional<UndoEntry> popRedo() override;
    std::optional<QStringList> textBufferFor(const QString& key) const override;
    bool hasTextBuffer(const QString& key) const override { return buffers_.contains(key); }
    void setTextBuffer(const QString& key, const QStringList& lines) override;
    void discardBuffers(const QString& key) override;
    std::optional<QByteArray> bytesFor(const QString& key) const override;
    bool hasBytes(const QString& key) const override { return bytes_.contains(key); }
    void removeBytes(const QString& key) override;
    void saveTextBuffer(const QString& key) override;
    void addPathHistory(const QString& path) override;
    SharedDiffRows cachedResult(const QString& key) override { return cache_.value(key); }
    void cacheResult(const QString& key, SharedDiffRows rows) override;
    bool identicalPopup() const override { return identicalPopup_; }
    bool mergeMode() const override { return mergeMode_; }
    LineBookmarks bookmarksFor(const QString& key) const override { return bookmarks_.value(key); }
    void setBookmarks(const QString& key, const LineBookmarks& marks) override;
    PageSettings settings() const override { return settings_; }
    void setFontSize(double size) override;
    RemoteFetchStatus remoteStatus(const QString& location) const override {
        return statuses_.value(location);
    }
    QStringList pathHistory() const override { return pathHistory_; }
    // Recorded; the status is left to the test.
    void fetchRemote(const QString& location) override;
    // Recorded; the status becomes idle, as the controller's does.
    void cancelRemoteFetch(const QString& location) override;
    bool isWatchingRemote(const QString& location) const override {
        return watched_.contains(location);
    }
    void startRemoteWatch(const QString& location) override;
    void stopRemoteWatch(const QString& location) override;
    void openInExternalEditor(const QString& path,
                              std::function<void(std::optional<QString>)> done) override;

  private:
    TabHistory* activeHistory();
    const ComparisonTab& append(ComparisonTab tab);

    QList<ComparisonTab> tabs_;
    int active_ = -1;
    int tabUpdates_ = 0;
    QHash<QString, QStringList> buffers_;
    QHash<QString, QByteArray> bytes_;
    QHash<QString, LineBookmarks> bookmarks_;
    QHash<QString, SharedDiffRows> cache_;
    QHash<QString, RemoteFetchStatus> statuses_;
    QStringList pathHistory_;
    QStringList fetchRequests_;
    QStringList cancelRequests_;
    QStringList editorOpens_;
    std::optional<QString> editorError_;
    QSet<QString> watched_;
    PageSettings settings_;
    bool identicalPopup_ = false;
    bool mergeMode_ = false;
};

} // namespace kestrany
