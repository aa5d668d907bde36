#pragma once

// What the open comparisons share for the life of the window: the tab list, the
// in-memory text and byte buffers of the compared sides, the ignore profiles, the
// history of typed paths and the launch request of the command line.
//
// Buffers are keyed by the side key: the text a tab holds as that side's path (a
// local path, a remote location as typed, or a pseudo-path such as
// "__clipboard__"), used as is. A text buffer for a local path means that side
// has unsaved edits.
//
// Observable: changed is emitted synchronously. UI thread only; background
// workers get copies, never this object.

#include "base/file_view_type.h" // kClipboardSideKey
#include "launch/startup.h"
#include "model/comparison_tabs_base.h"
#include "model/comparison_type.h"
#include "model/diff_profile.h"
#include "model/diff_result_cache.h"
#include "model/line_bookmark.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

namespace kestrany {

inline constexpr int kPathHistoryLimit = 20;
// Where a stored profile list that could not be read is kept, untouched.
inline constexpr const char* kUnreadableProfilesKey = "diffProfilesUnreadable";
inline constexpr int kDefaultDiffCacheSize = 50;

// The command line's request, handed over once by the root view.
struct AppLaunch {
    QStringList paths;                  // non-option paths in order; only the first two are used
    std::optional<ComparisonType> type; // of the first path; none without paths
    bool identicalPopup = false;
    bool mergeMode = false;
    std::optional<MergeArguments> mergeArguments;
};

class AppState : public QObject {
    Q_OBJECT
  public:
    // Neither tabs nor store is owned; both must outlive this object. Subscribes to
    // tabs and queues loadAppState for the next turn of the event loop: until it
    // has run, every field holds its initial value.
    AppState(ComparisonTabsBase* tabs, QSettings* store, AppLaunch launch,
             QObject* parent = nullptr);
    // Stops listening to the tabs; notifies no more.
    ~AppState() override;

    // Reads the saved lists, decides on the restore offer, notifies, then opens the
    // launch tab and the merge tab. Runs once.
    void loadAppState();
    bool isLoaded() const { return loaded_; }

    ComparisonTabsBase* tabs() const { return tabs_; }
    bool identicalPopup() const { return launch_.identicalPopup; }
    bool mergeMode() const { return launch_.mergeMode; }
    const QStringList& launchPaths() const { return launch_.paths; }
    const std::optional<ComparisonType>& launchType() const { return launch_.type; }
    const std::optional<MergeArguments>& mergeArguments() const { return launch_.mergeArguments; }
    // The result cache's capacity: 50 until the load reads "diffCacheSize"; a
    // stored size below 1 reads as 1.
    int diffCacheCapacity() const { return diffCacheCapacity_; }
    // The window's line-diff results. The load replaces the first cache by an
    // empty one of the configured capacity.
    SharedDiffRows cacheGet(const QString& key) { return diffCache_.cacheGet(key); }
    void cachePut(const QString& key, SharedDiffRows rows) {
        diffCache_.cachePut(key, std::move(rows));
    }

    // Text buffers: a side's lines without terminators.
    std::optional<QStringList> textBufferFor(const QString& key) const;
    bool hasTextBuffer(const QString& key) const { return textBuffers_.contains(key); }
    void setTextBuffer(const QString& key, const QStringList& lines);
    // Drops the text buffer and the active tab's undo and redo entries of the key,
    // and notifies, also when the key had no buffer. Bytes and bookmarks stay.
    void discardBuffers(const QString& key);

    // Bookmarks per side key, in the order they were set; they live as long as
    // the window and are never stored. Setting an empty list removes the key's
    // entry. Both notify, with bookmarksChanged for the key, so that every page
    // showing that side shows the same marks.
    LineBookmarks bookmarksFor(const QString& key) const { return bookmarks_.value(key); }
    void setBookmarks(const QString& key, const LineBookmarks& bookmarks) {
        if (bookmarks.isEmpty())
            bookmarks_.remove(key);
        else
            bookmarks_.insert(key, bookmarks);
        Q_EMIT bookmarksChanged(key);
        Q_EMIT changed();
    }
    void removeBookmarks(const QString& key) { setBookmarks(key, {}); }

    // Byte buffers: fetched remote content, a binary side edited in the hex view.
    std::optional<QByteArray> bytesFor(const QString& key) const;
    bool hasBytes(const QString& key) const { return byteBuffers_.contains(key); }
    void setBytes(const QString& key, const QByteArray& bytes);
    void removeBytes(const QString& key);

    // Forwarded to the tab list, which notifies; this object re-notifies.
    void newTab(ComparisonType type, const std::optional<QString>& title = std::nullopt,
                const QString& left = QString(), const QString& right = QString());
    void openThreeWayTab(const QString& base, const QString& left, const QString& output,
                         const QString& right, const std::optional<QString>& title = std::nullopt);
    // A merge that a version-control tool waits for (a "--merge" start, or
    // one handed over by another such start): never autosaved.
    void openMergeStartTab(const QString& base, const QString& left, const QString& output,
                           const QString& right);

    // Newest first, no duplicates, at most 20.
    const QStringList& pathHistory() const { return pathHistory_; }
    // Moves or inserts the path at the front and saves; the empty text does
    // nothing. Does not notify.
    void addPathHistory(const QString& path);
    void savePathHistory();

    const QList<DiffProfile>& profiles() const { return profiles_; }
    const std::optional<QString>& defaultProfileId() const { return defaultProfileId_; }
    // Each changes memory, notifies, then saves both profile keys.
    void addProfile(const DiffProfile& profile);
    void updateProfile(const DiffProfile& profile); // replaces every profile of its id
    void deleteProfile(const QString& id);          // clears the default when it was that id
    void setDefaultProfile(const std::optional<QString>& id); // the empty text means none
    void saveProfiles();

    bool restoreOfferPending() const { return restoreOfferPending_; }
    void clearRestoreOffer() { restoreOfferPending_ = false; } // does not notify

  Q_SIGNALS:
    void changed();
    void bookmarksChanged(const QString& key);

  private:
    ComparisonTabsBase* tabs_;
    QSettings* store_;
    AppLaunch launch_;
    bool loadStarted_ = false;
    bool loaded_ = false;

    int diffCacheCapacity_ = kDefaultDiffCacheSize;
    DiffResultCache diffCache_{kDefaultDiffCacheSize};
    QList<DiffProfile> profiles_;
    std::optional<QString> defaultProfileId_;
    QStringList pathHistory_;
    bool restoreOfferPending_ = false;
    QHash<QString, QStringList> textBuffers_;
    QHash<QString, QByteArray> byteBuffers_;
    QHash<QString, LineBookmarks> bookmarks_;
};

} // namespace kestrany
