#pragma once

// The page of a file tab whose two sides are text: it reads both sides, has
// them diffed in a background worker (or answers from the window's result
// cache), hosts the side-by-side TextDiffView, keeps the tab's identical flag
// current, watches both files for changes made by other programs, and saves
// edited sides on Ctrl+S or Cmd+S.
//
// Every run takes a new generation number; a result that comes back after a
// newer run started is dropped, so the rows shown are always those of the
// newest run, whichever worker finishes last.
//
// A run is visible (the progress panel takes the view's place) or silent (the
// old rows stay until the new ones arrive). UI thread only.

#include "app/state/comparison_tab.h"
#include "engine/diff_types.h"
#include "remote/controller/remote_fetch_status.h"
#include "views/text/core/text_compare_run.h"
#include "views/text/external_change_dialog.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QTimer;

namespace kestrany {

class AppSettings;
class AppState;
class ComparedFilesWatcher;
class ComparisonTabs;
class ProgressPanel;
class RemoteSourceController;
class TextDiffView;

class TextComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr int kSaveFailedSnackMs = 3000;

    // None of the shared objects is owned; all must outlive the page. The first
    // run starts on the next turn of the event loop when both paths are set.
    TextComparePage(const ComparisonTab& tab, AppState& state, ComparisonTabs& tabs,
                    AppSettings& settings, RemoteSourceController& remote,
                    QWidget* parent = nullptr);
    ~TextComparePage() override;

    // The file page hands over a changed tab record. Other paths (only possible
    // when the identity key stays the same) clear the anchors and start a
    // visible run; a record with the same paths is only kept.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // The home screen's key while this page's tab is the active one, else null;
    // handed unchanged to the view.
    void setActivePageKey(const QObject* key);
    const QObject* activePageKey() const { return activePageKey_; }

    // The options bar's changes. New options start a visible run; the
    // whitespace switch only redraws.
    void setOptions(const DiffOptions& options);
    void setShowWhitespace(bool show);
    // The status bar's encoding choice for a side (none: detect): drops that
    // side's unsaved buffer, then a visible run decodes the file anew.
    void setEncodingOverride(bool isLeft, const std::optional<QString>& encoding);
    const std::optional<QString>& encodingOverride(bool isLeft) const {
        return isLeft ? leftEncodingOverride_ : rightEncodingOverride_;
    }

    // F5: a visible run.
    void refresh();
    // Ctrl+S / Cmd+S: inside one save flow, writes back each side that holds an
    // unsaved buffer. A failed write shows a snack bar; the buffer stays.
    void saveEditedSides();
    // A run of the comparison; see the class comment.
    void recomputeDiff(bool silent = false);

    // State, for the host and for tests.
    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const SharedDiffRows& rows() const { return rows_; }
    const DiffOptions& options() const { return options_; }
    const std::optional<QString>& encoding(bool isLeft) const {
        return isLeft ? leftEncoding_ : rightEncoding_;
    }
    const std::optional<QString>& lineEnding(bool isLeft) const {
        return isLeft ? leftLineEnding_ : rightLineEnding_;
    }
    // How many diffs this page has handed to a background worker.
    int workerRuns() const { return workerRuns_; }
    // How many runs the page started, visible and silent (cache hits included).
    int visibleRunsStarted() const { return visibleRuns_; }
    int silentRunsStarted() const { return silentRuns_; }
    // Results dropped because a newer run had started.
    int staleResultsDropped() const { return staleDropped_; }
    TextDiffView* view() const { return view_; }
    ProgressPanel* progressPanel() const { return progressPanel_; }
    QWidget* errorPanel() const { return errorPanel_; }
    // The body shown: the progress panel, the error panel or the view.
    QWidget* shownBody() const;
    ComparedFilesWatcher* watcher() const { return watcher_; }
    ExternalChangeDialog* externalChangeDialog() const { return externalDialog_; }

    // Asks about an outside change of one side (the watcher calls it after its
    // debounce). Nothing while a dialog is open: at most one per page.
    void promptExternalChange(bool isLeft);

  Q_SIGNALS:
    // After every finished run, applied or failed (not for dropped results).
    void runFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The page takes the focus when it is shown, so F5 and Ctrl+S reach it.
    void showEvent(QShowEvent* event) override;

  private:
    struct PendingRun {
        quint64 generation = 0;
        bool silent = false;
        std::optional<QString> cacheKey;
        ComparedSideText left;
        ComparedSideText right;
    };

    void applyResult(const PendingRun& run, SharedDiffRows rows);
    void failRun(const QString& message);
    void onWorkerFinished(const TextDiffResult& result);
    void onExternalAnswer(bool isLeft, ExternalChangeAction action);
    void onRemoteStatusChanged();
    void recordRemotePhases();
    void watchComparedFiles();
    void startProgressTicker();
    void stopProgressTicker();
    void showBody();
    void updateView();
    QString sidePath(bool isLeft) const { return isLeft ? tab_.leftPath : tab_.rightPath; }

    ComparisonTab tab_;
    AppState& state_;
    ComparisonTabs& tabs_;
    AppSettings& settings_;
    RemoteSourceController& remote_;
    const QObject* activePageKey_ = nullptr;

    SharedDiffRows rows_;
    bool loading_ = false;
    std::optional<QString> errorText_;
    DiffOptions options_;
    std::optional<QStringList> leftLines_;
    std::optional<QStringList> rightLines_;
    std::optional<QString> leftEncoding_;
    std::optional<QString> rightEncoding_;
    std::optional<QString> leftLineEnding_;
    std::optional<QString> rightLineEnding_;
    std::optional<QString> leftEncodingOverride_;
    std::optional<QString> rightEncodingOverride_;
    bool showWhitespace_ = false;
    std::optional<double> progress_;
    std::optional<QString> progressMessage_;
    std::optional<QDateTime> progressStart_;
    QHash<QString, RemoteFetchPhase> lastRemotePhase_;
    bool externalPromptShowing_ = false;
    int workerRuns_ = 0;
    int visibleRuns_ = 0;
    int silentRuns_ = 0;
    int staleDropped_ = 0;
    std::optional<PendingRun> pending_;

    TextDiffRunner* runner_ = nullptr;
    ComparedFilesWatcher* watcher_ = nullptr;
    QTimer* ticker_ = nullptr;
    QWidget* progressLine_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    QWidget* errorPanel_ = nullptr;
    class ErrorText;
    ErrorText* errorLabel_ = nullptr;
    TextDiffView* view_ = nullptr;
    QPointer<ExternalChangeDialog> externalDialog_;
};

} // namespace kestrany
