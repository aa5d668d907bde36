#pragma once

// What a comparison page needs of the window around it: its tab record and the
// tab list's updates, the text and byte buffers of the sides, the result cache,
// the active tab's undo history, bookmarks, the few settings a page shows, the
// fetch statuses of remote sides, and the save of an edited side. The shell
// implements it over the window's app-wide objects; tests hand in a memory
// host. Pages never see the app objects themselves.
//
// The signals tell the pages that something they may show changed, so they can
// rebuild from the host. UI thread only.

#include "diff/diff_types.h"
#include "model/comparison_tab.h"
#include "model/line_bookmark.h"
#include "model/remote/remote_fetch_status.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

using SharedDiffRows = std::shared_ptr<const DiffRows>;

// The settings a page reads.
struct PageSettings {
    double fontSize = 13;
    bool syntaxHighlighting = true;
    bool showMinimap = true;
    friend bool operator==(const PageSettings&, const PageSettings&) = default;
};

class PageHost : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~PageHost() override;

    // The open tab with that id as the tab list holds it now; none once closed.
    virtual std::optional<ComparisonTab> tab(const QString& id) const = 0;
    // Changes the tab's record; the tab list notifies and hands the new record
    // to the tab's page.
    virtual void updateTab(const QString& id, const TabChange& change) = 0;

    // The active tab's text-edit history. A snapshot empties the redo stack;
    // pushUndo and pushRedo leave the other stack as it is.
    virtual void pushUndoSnapshot(const QString& key, const QStringList& lines) = 0;
    virtual void pushUndo(const QString& key, const QStringList& lines) = 0;
    virtual void pushRedo(const QString& key, const QStringList& lines) = 0;
    virtual std::optional<UndoEntry> popUndo() = 0;
    virtual std::optional<UndoEntry> popRedo() = 0;

    // Text buffers by side key: a local side's unsaved lines, fetched text,
    // the clipboard side.
    virtual std::optional<QStringList> textBufferFor(const QString& key) const = 0;
    virtual bool hasTextBuffer(const QString& key) const = 0;
    virtual void setTextBuffer(const QString& key, const QStringList& lines) = 0;
    // Drops the key's text buffer and its entries of the active tab's history.
    virtual void discardBuffers(const QString& key) = 0;
    // Byte buffers: fetched remote content.
    virtual std::optional<QByteArray> bytesFor(const QString& key) const = 0;
    virtual bool hasBytes(const QString& key) const = 0;
    virtual void removeBytes(const QString& key) = 0;
    // Writes the key's text buffer to its local file with the file's own line
    // ending, then drops the buffer; a key that is not a local file is left
    // alone. Runs inside a save flow (WriteGuard::run); throws
    // UserFileWriteError when the file cannot be written, keeping the buffer.
    virtual void saveTextBuffer(const QString& key) = 0;
    virtual void addPathHistory(const QString& path) = 0;

    // The window's result cache of two-way comparisons.
    virtual SharedDiffRows cachedResult(const QString& key) = 0;
    virtual void cacheResult(const QString& key, SharedDiffRows rows) = 0;

    // Start flags: "--identical-popup", and a "--merge" start.
    virtual bool identicalPopup() const = 0;
    virtual bool mergeMode() const = 0;

    // Bookmarks per side key; an empty list removes the key's marks.
    virtual LineBookmarks bookmarksFor(const QString& key) const = 0;
    virtual void setBookmarks(const QString& key, const LineBookmarks& marks) = 0;

    virtual PageSettings settings() const = 0;
    // Clamped and stored by the host; settingsChanged follows a change.
    virtual void setFontSize(double size) = 0;

    // The fetch status of a remote location (idle when it has none).
    virtual RemoteFetchStatus remoteStatus(const QString& location) const = 0;

    // --- What the source bars ask (by default: no history, nothing remote) ---

    // The paths entered in path bars, most recent first.
    virtual QStringList pathHistory() const;
    // Starts the fetch of a remote location, asking credential questions over
    // the window, and returns at once; the status tells the outcome. A fetch of
    // the same location already running is superseded.
    virtual void fetchRemote(const QString& location);
    // Cancels the location's running fetch; its status becomes idle.
    virtual void cancelRemoteFetch(const QString& location);
    virtual bool isWatchingRemote(const QString& location) const;
    // Watches the location at the interval the settings hold at this moment.
    virtual void startRemoteWatch(const QString& location);
    virtual void stopRemoteWatch(const QString& location);
    // Opens the path in the external editor of the settings; done gets nothing
    // on success, else the error text.
    virtual void openInExternalEditor(const QString& path,
                                      std::function<void(std::optional<QString>)> done);

  Q_SIGNALS:
    // Buffers, tabs or anything else of the app state changed.
    void stateChanged();
    // The bookmarks of one side key changed (stateChanged follows too).
    void bookmarksChanged(const QString& key);
    void settingsChanged();
    // A remote fetch status changed.
    void remoteChanged();
};

} // namespace kestrany
