#pragma once

// The open comparisons: the tabs in strip order, the shown tab, the running tab
// number of default titles, the text-edit history of each tab, the recent
// comparisons and the autosave of the open set.
//
// Observable: changed is emitted synchronously, once at the end of each
// operation that changes the tabs (the history and recent lists do not notify).
// UI thread only.

#include "base/timers.h"
#include "model/comparison_tab.h"
#include "model/comparison_tabs_base.h"
#include "model/workspace.h"

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QSettings;

namespace kestrany {

inline constexpr int kRecentComparisonLimit = 10;
inline constexpr std::chrono::milliseconds kAutosaveDelay{2000};

// Where and when the open set is written; tests point it at their own folder and
// hand in a clock of their own.
struct AutosaveConfig {
    // None: the autosave file in the per-user runtime folder, looked up at each use.
    std::optional<QString> path;
    std::chrono::milliseconds delay = kAutosaveDelay;
    // Not owned; must outlive the tabs. None: Qt's timers.
    TimerSource* timers = nullptr;
};

class ComparisonTabs final : public ComparisonTabsBase {
    Q_OBJECT
  public:
    // The store (not owned, may be null until loadRecentComparisons gives one)
    // receives the recent comparisons.
    explicit ComparisonTabs(QSettings* store = nullptr, AutosaveConfig autosave = {},
                            QObject* parent = nullptr);
    // A pending autosave is dropped, not written.
    ~ComparisonTabs() override;

    const QList<ComparisonTab>& tabs() const { return tabs_; }
    int count() const { return int(tabs_.size()); }
    // The stored index clamped to the open tabs; 0 without tabs.
    int activeTabIndex() const;
    std::optional<ComparisonTab> activeTab() const;
    int nextTabNumber() const { return nextTabNumber_; }
    QList<RecentComparison> recentComparisonList() const { return recentComparisons_; }

    // An archive pair, a local folder on the left, a workbook pair, else a file
    // tab; titled by the two display names.
    void openComparison(const QString& left, const QString& right);
    void addTab(const QString& left, const QString& right, const std::optional<QString>& title,
                ComparisonType type) override;
    void openFilePair(const QString& left, const QString& right);
    // A file tab over temporary copies: titled as openFilePair does, kept out
    // of the autosave and the recent comparisons.
    void openTemporaryFilePair(const QString& left, const QString& right);
    void addArchiveTab(const QString& leftArchive, const QString& rightArchive) override;
    void addThreeWayTab(const QString& base, const QString& left, const QString& output,
                        const QString& right, const std::optional<QString>& title) override;
    void addMergeStartTab(const QString& base, const QString& left, const QString& output,
                          const QString& right) override;
    void addGitTab(const QString& repoPath);
    // Replaces the tab of that id by a changed copy; retitles from the paths when a
    // path but no title is given. An unknown id changes nothing.
    void updateTab(const QString& id, const TabChange& change);
    void selectTab(int index); // not range-checked: activeTabIndex clamps
    // Removes the tab and writes the autosave at once. An index out of range does nothing.
    void closeTab(int index);

    // History of the active tab; nothing happens without a tab. At most 200 entries
    // a stack, the oldest dropped first.
    void pushUndoSnapshot(const QString& key, const QStringList& lines); // empties the redo stack
    void pushUndo(const QString& key, const QStringList& lines);         // leaves the redo stack
    void pushRedo(const QString& key, const QStringList& lines);
    std::optional<UndoEntry> popUndo();
    std::optional<UndoEntry> popRedo();
    void removeHistoryFor(const QString& key) override;

    // Replaces every tab by the stored ones (fresh ids, empty history, numbers from
    // 1 again) and notifies once. Neither autosaves nor touches the recent list.
    void restoreWorkspace(const WorkspaceData& data);

    // Recent comparisons: newest first, one entry per pair, at most 10 after an addition.
    void addRecentComparison(const QString& left, const QString& right, ComparisonType type);
    void saveRecentComparisons();
    // Reads "recentComparisons"; a malformed value is logged and reads as empty.
    // The store is kept for later saves.
    void loadRecentComparisons(QSettings& store) override;

    // The autosave file's path in effect; none when the runtime folder is unusable.
    std::optional<QString> autosaveFilePath() const;
    bool autosaveHasContent() const override;
    bool autosavePending() const;
    // Restarts the delay before the next autosave.
    void scheduleAutosave();
    // Writes the open tabs, or removes the file when none are open, and cancels a
    // pending autosave; failures are logged and otherwise ignored.
    void autosave();

  private:
    void appendTab(ComparisonTab tab);
    TabHistory* activeHistory();

    QList<ComparisonTab> tabs_;
    int activeIndex_ = 0;
    int nextTabNumber_ = 1;
    QList<RecentComparison> recentComparisons_;
    QSettings* store_;
    AutosaveConfig autosaveConfig_;
    std::unique_ptr<OneShotTimer> autosaveTimer_;
};

} // namespace kestrany
