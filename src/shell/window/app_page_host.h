#pragma once

// The window's page host: what the pages ask for, answered by the app-wide
// objects the root view owns (tab list, app state, settings, remote sources),
// whose notifications it passes on to the pages. UI thread only.

#include "model/remote/remote_auth.h"
#include "views/host/page_host.h"

namespace kestrany {

class AppSettings;
class AppState;
class ComparisonTabs;
class RemoteSourceController;

class AppPageHost : public PageHost {
    Q_OBJECT
  public:
    // None is owned; all outlive the host.
    AppPageHost(ComparisonTabs& tabs, AppState& state, AppSettings& settings,
                RemoteSourceController& remote, QObject* parent = nullptr);

    std::optional<ComparisonTab> tab(const QString& id) const override;
    void updateTab(const QString& id, const TabChange& change) override;
    void pushUndoSnapshot(const QString& key, const QStringList& lines) override;
    void pushUndo(const QString& key, const QStringList& lines) override;
    void pushRedo(const QString& key, const QStringList& lines) override;
    std::optional<UndoEntry> popUndo() override;
    std::optional<UndoEntry> popRedo() override;
    std::optional<QStringList> textBufferFor(const QString& key) const override;
    bool hasTextBuffer(const QString& key) const override;
    void setTextBuffer(const QString& key, const QStringList& lines) override;
    void discardBuffers(const QString& key) override;
    std::optional<QByteArray> bytesFor(const QString& key) const override;
    bool hasBytes(const QString& key) const override;
    void removeBytes(const QString& key) override;
    void saveTextBuffer(const QString& key) override;
    void addPathHistory(const QString& path) override;
    SharedDiffRows cachedResult(const QString& key) override;
    void cacheResult(const QString& key, SharedDiffRows rows) override;
    bool identicalPopup() const override;
    bool mergeMode() const override;
    LineBookmarks bookmarksFor(const QString& key) const override;
    void setBookmarks(const QString& key, const LineBookmarks& marks) override;
    PageSettings settings() const override;
    void setFontSize(double size) override;
    RemoteFetchStatus remoteStatus(const QString& location) const override;
    QStringList pathHistory() const override;
    void fetchRemote(const QString& location) override;
    void cancelRemoteFetch(const QString& location) override;
    bool isWatchingRemote(const QString& location) const override;
    void startRemoteWatch(const QString& location) override;
    void stopRemoteWatch(const QString& location) override;
    void openInExternalEditor(const QString& path,
                              std::function<void(std::optional<QString>)> done) override;

    // The credential questions of the fetches the pages start: the window
    // opens its dialog. Without one every question is answered with nothing.
    void setCredentialPrompt(RemoteCredentialPrompt prompt) { prompt_ = std::move(prompt); }

  private:
    ComparisonTabs& tabs_;
    AppState& state_;
    AppSettings& settings_;
    RemoteSourceController& remote_;
    RemoteCredentialPrompt prompt_;
};

} // namespace kestrany
