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
// old rows stay until the new ones arrive). Its rows are shown as soon as the
// diff is done; syntax colouring follows in the background, the lines on
// screen first (SideColouring). UI thread only.

#include "diff/diff_types.h"
#include "model/comparison_tab.h"
#include "model/line_bookmark.h"
#include "model/remote/remote_fetch_status.h"
#include "text/text_compare_run.h"
#include "ui/views/palette.h"
#include "views/host/page_host.h"
#include "views/text/bars/export_comparison.h"
#include "views/text/bars/ignore_pattern_flags.h"
#include "views/text/external_change_dialog.h"
#include "views/text/side_colouring.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;

namespace kestrany {

class ComparedFilesWatcher;
class DiffOptionsBar;
class EncodingStatusBar;
class ProgressPanel;
class TextDiffView;
struct TextDiffViewConfig;

class TextComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr int kSaveFailedSnackMs = 3000;

    // The host is not owned and must outlive the page. The first run starts on
    // the next turn of the event loop when both paths are set.
    TextComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr);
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

    // For tests: every worker result is handed to the hold, which applies it by
    // calling release, at once or later (a slow recompute on demand). A result
    // released after a newer run started is dropped as usual.
    using ResultHold = std::function<void(std::function<void()> release)>;
    void setResultHold(ResultHold hold) { resultHold_ = std::move(hold); }

    // The view's export command: "html" for the report, anything else for the
    // unified patch; the target comes from the save-file picker.
    ExportOutcome exportComparison(const QString& format);
    // Tests hand in a picker that answers without a dialog.
    void setSaveFilePicker(SaveFilePicker picker) { savePicker_ = std::move(picker); }

    // The bars around the view: options above, encodings below (hidden until a
    // run has given a side an encoding).
    DiffOptionsBar* optionsBar() const { return optionsBar_; }
    EncodingStatusBar* encodingBar() const { return encodingBar_; }
    const IgnorePatternFlags& ignoreFlags() const { return ignoreFlags_; }
    // Each side's syntax pieces, null while it is not coloured, and the
    // language each was coloured for. The rows are shown before the colours:
    // while isColouring, lines not reached yet have no pieces (or, after a
    // silent run or a theme change, the ones they had).
    const SharedHighlights& highlights(bool isLeft) const {
        return isLeft ? leftHighlights_ : rightHighlights_;
    }
    const std::optional<QString>& syntaxLanguage(bool isLeft) const {
        return isLeft ? leftSyntaxLanguage_ : rightSyntaxLanguage_;
    }
    // How many times both sides were coloured anew for another theme brightness.
    int recolourings() const { return recolourings_; }
    // A side's colouring is still on its way (the rows are shown meanwhile).
    bool isColouring() const;
    // For tests: every coloured chunk of either side is handed to the hold,
    // which applies it by calling release, at once or later.
    void setChunkHold(SideColouring::ChunkHold hold);

    // Editing, undo, anchors and bookmarks: what the view reports and asks for.
    // A side's key is its path; a remote side is never edited.
    //
    // The rows a recompute replaces stay on screen while it runs, and a copy to
    // the other side is built from the rows on screen. So a copy applies to the
    // rows it was made from: what it changed there is carried into the side's
    // current lines, keeping every edit the rows do not show yet, and the view
    // is given rows with the copy at once (and after undo and redo), so the next
    // copy or key starts from lines that hold it. A result read before an edit
    // the page absorbed without a run is not shown; a new run follows.
    void recomputeSilently();
    void storeEditedLines(bool isLeft, const QStringList& lines);
    void recordUndoSnapshot(bool isLeft, const QStringList& lines);
    // An edit that kept the side's line count: the row of that line is
    // evaluated again in place; whatever cannot be (a moved row, a missing
    // other side, no such row) gives a silent run.
    void reevaluateEditedLine(bool isLeft, int lineIndex, const QStringList& lines);
    // The rows with the row of the 0-based line rebuilt from the lines, or none.
    static std::optional<DiffRows> rebuildRow(int lineIndex, bool isLeft,
                                              const QStringList& leftLines, const DiffRows& rows,
                                              const DiffOptions& options,
                                              const QStringList& rightLines);
    // The active tab's history: each restores one side's snapshot and runs silently.
    void undoEdit();
    void redoEdit();
    // Each changes the options' anchors and starts a visible run.
    void addAnchor(const LineAnchor& anchor);
    void removeAnchor(const LineAnchor& anchor);
    LineBookmarks bookmarksFor(const QString& path) const;
    void toggleBookmark(int line, bool isLeft, const QString& label);
    void renameBookmark(int line, bool isLeft, const QString& label);
    // None: both sides; true: the left; false: the right.
    void clearBookmarks(std::optional<bool> isLeft);
    // How many rows were evaluated again in place, without a run.
    int rowsReevaluated() const { return rowsReevaluated_; }

  Q_SIGNALS:
    // After every finished run, applied or failed (not for dropped results).
    void runFinished();
    // After colouring for another theme brightness replaced the pieces.
    void highlightsRecoloured();
    // New pieces arrived for some lines of a side.
    void highlightsChanged();
    // Both sides are coloured as far as they can be.
    void colouringFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The page takes the focus when it is shown, so F5 and Ctrl+S reach it.
    void showEvent(QShowEvent* event) override;
    // A change of theme brightness colours both sides again, without a new diff.
    void changeEvent(QEvent* event) override;

  private:
    struct PendingRun {
        quint64 generation = 0;
        bool silent = false;
        std::optional<QString> cacheKey;
        ComparedSideText left;
        ComparedSideText right;
        quint64 editSerial = 0; // the edits the run read
    };

    void applyResult(const PendingRun& run, SharedDiffRows rows);
    // Shows the rows of a finished run, then colours both sides in the background.
    void applyThenColour(const PendingRun& run, SharedDiffRows rows);
    void startColouring();
    void onColouringChanged();
    void onColouringFinished();
    Brightness currentBrightness() const;
    void recolourForTheme();
    void updateBars();
    // The view's editing, undo, anchor and bookmark callbacks.
    void installEditingCallbacks(TextDiffViewConfig& config);
    void failRun(const QString& message);
    void onWorkerFinished(const TextDiffResult& result);
    void takeWorkerResult(const TextDiffResult& result);
    // Rows that show both sides' current lines, in place of rows a run has not
    // caught up with yet.
    void showEditedRows();
    void onExternalAnswer(bool isLeft, ExternalChangeAction action);
    void onRemoteStatusChanged();
    void recordRemotePhases();
    void watchComparedFiles();
    void startProgressTicker();
    void stopProgressTicker();
    void showBody();
    void updateView();
    void scheduleViewUpdate();
    QString sidePath(bool isLeft) const { return isLeft ? tab_.leftPath : tab_.rightPath; }

    ComparisonTab tab_;
    PageHost& host_;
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
    int rowsReevaluated_ = 0;
    std::optional<PendingRun> pending_;
    bool viewUpdateQueued_ = false;
    // Counts every change of a side's lines made here; rowsSerial_ is the count
    // the rows on screen show.
    quint64 editSerial_ = 0;
    quint64 rowsSerial_ = 0;
    ResultHold resultHold_;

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

    IgnorePatternFlags ignoreFlags_;
    SharedHighlights leftHighlights_;
    SharedHighlights rightHighlights_;
    std::optional<QString> leftSyntaxLanguage_;
    std::optional<QString> rightSyntaxLanguage_;
    std::optional<Brightness> spanBrightness_; // the brightness the pieces were coloured for
    SideColouring* leftColouring_ = nullptr;
    SideColouring* rightColouring_ = nullptr;
    bool themeRecolouring_ = false; // the colouring under way is for a theme change
    int recolourings_ = 0;
    SaveFilePicker savePicker_;
    DiffOptionsBar* optionsBar_ = nullptr;
    EncodingStatusBar* encodingBar_ = nullptr;
    // The language the page's texts were last given in.
    QString shownLanguage_;
};

} // namespace kestrany
