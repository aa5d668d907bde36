#pragma once

// The page of a three-way merge tab: the three input paths, the aligned rows of
// the three versions above the merged output, resolution of conflicts by change
// group, undo and redo of the resolutions, and saving the output.
//
// The merge runs in a background worker on copies of the three line lists
// whenever the inputs are complete or change (F5, a changed path, a changed
// input file, a changed input buffer). Runs are numbered; only the newest run's
// result is applied. A rerun over the same inputs keeps the user's resolutions.
//
// The merged text lives in the app state as the output path's text buffer, where
// the exit flow finds it as unsaved. Saving while conflicts are open asks first:
// the markers reach the file only when the user chooses so, and a "--merge"
// start then ends with 1, so the calling tool does not take the file as merged.
//
// Texts come from the catalogue of the localisation scope above the page: they
// are set again when the page is placed under a scope and whenever its language
// changes. An input whose path is the output path
// (always so for a git conflict) is read once and kept apart from that buffer.
//
// UI thread only.

#include "diff/merge/merge_session.h"
#include "model/comparison_tab.h"
#include "views/host/page_host.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;

namespace kestrany {

class AppLocalizations;
class ComparedFilesWatcher;
class HoverIconButton;
class IconTextButton;
class LocalizationScope;
class MergeBlockList;
class MergeRowsView;
class MergeSplit;
class ProgressPanel;
class SourceBar;
struct SourceBarConfig;

class ThreeWayMergePage : public QWidget {
    Q_OBJECT
  public:
    // The host is not owned and outlives the page.
    ThreeWayMergePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr);
    ~ThreeWayMergePage() override;

    // The tab host hands over the changed tab; a changed base, left or right
    // path rewatches the inputs and reruns the merge.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // Operations of the page (also reached by keys and buttons).
    void runMerge();
    void applyResolution(int changeGroup, AcceptMode mode);
    void clearResolution(int changeGroup);
    void editOutputLine(int rowIndex, int lineInRow, const QString& text);
    void undoMergeOutput();
    void redoMergeOutput();
    // Writes the merged output to the tab's output path (asking for a path when
    // it has none or it is remote) inside WriteGuard::run. True when written;
    // nothing is written while a run is in progress or after a failed one. With
    // open conflicts it asks first; "Cancel" writes nothing. A file saved with
    // open conflicts ends a "--merge" start with 1.
    bool saveMergedOutput();
    void changeMergeInput(MergeSide side, const QString& path);
    // F5, Ctrl+Z, Ctrl+Shift+Z / Ctrl+Y, Ctrl+S; true when the key was handled.
    bool handleMergeKey(const QKeyEvent& event);

    // Where a save without a local output path writes; the save dialog by
    // default. An empty answer cancels the save.
    using SaveTargetChooser = std::function<QString()>;
    void setSaveTargetChooser(SaveTargetChooser chooser) { chooseSaveTarget_ = std::move(chooser); }
    // Whether to save with the given number of open conflicts (markers
    // included); the question dialog by default.
    using UnresolvedSaveQuestion = std::function<bool(int unresolved)>;
    void setUnresolvedSaveQuestion(UnresolvedSaveQuestion ask) { askUnresolved_ = std::move(ask); }
    // How a "--merge" start ends after a save with open conflicts; by default
    // the event loop returns the code.
    using EndProcess = std::function<void(int code)>;
    void setEndProcess(EndProcess end) { endProcess_ = std::move(end); }

    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const MergeSession& session() const { return session_; }
    int unresolvedCount() const { return session_.unresolvedCount(); }
    MergeInputPaths inputPaths() const;
    QString mergeCacheKey() const;

    MergeRowsView* rowsView() const { return rowsView_; }
    MergeBlockList* blockList() const { return blockList_; }
    // The source bar of an input, its path editor and its label chip.
    SourceBar* inputBar(MergeSide side) const { return inputs_[int(side)]; }
    QLineEdit* inputField(MergeSide side) const;
    QLabel* inputLabel(MergeSide side) const;
    QLabel* outputLabel() const { return outputLabel_; }
    IconTextButton* saveButton() const { return saveButton_; }
    HoverIconButton* previousConflictButton() const { return previousButton_; }
    HoverIconButton* nextConflictButton() const { return nextButton_; }
    QLabel* statusChip() const { return statusChip_; }
    MergeSplit* split() const { return split_; }
    ProgressPanel* progressPanel() const { return progressPanel_; }
    // The language of the texts on the page now.
    QString shownLanguage() const { return shownLanguage_; }

  Q_SIGNALS:
    // After the merged output, every conflict resolved, was written to outputPath.
    void mergeSaved(const QString& outputPath);
    // After the user chose to write the output with open conflicts (markers).
    void mergeSavedWithConflicts(const QString& outputPath, int unresolved);
    // After every run, resolution, undo or redo has been shown.
    void mergeUpdated();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct RunOutcome {
        MergeResult result;
        std::optional<QString> error;
    };

    void buildLayout();
    void watchMergeInputs();
    SourceBarConfig barConfig(MergeSide side, const QString& label) const;
    void fetchMissingRemoteInputs();
    bool allInputsReady() const;
    void onStateChanged();
    void finishRun(int generation, const RunOutcome& outcome);
    void failRun(const QString& message);
    void storeOutputBuffer();
    void showSession();
    void showBody();
    void startTicker();
    void stopTicker();
    // Finds the localisation scope above the page and follows its changes.
    void followLanguage();
    void applyTexts();
    QString errorMessage(const AppLocalizations& texts) const;
    QString progressMessage(const AppLocalizations& texts) const;

    ComparisonTab tab_;
    PageHost& host_;

    MergeSession session_;
    MergeInputPins pins_;
    QString lastInputsKey_;
    bool loading_ = false;
    std::optional<QString> error_;
    // What error_ says, so that a change of language can say it again: a read
    // failure, or a failure with its detail.
    bool readFailed_ = false;
    QString errorDetail_;
    std::optional<double> progress_;
    enum class Step { merging, reading, computing };
    Step step_ = Step::merging;
    QDateTime loadStart_;
    SaveTargetChooser chooseSaveTarget_;
    UnresolvedSaveQuestion askUnresolved_;
    EndProcess endProcess_;
    QPointer<LocalizationScope> scope_;
    QString shownLanguage_;
    // The output text last written to the output path by this page.
    std::optional<QStringList> savedText_;

    SourceBar* inputs_[3] = {};
    QStackedWidget* body_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    MergeSplit* split_ = nullptr;
    MergeRowsView* rowsView_ = nullptr;
    MergeBlockList* blockList_ = nullptr;
    QLabel* outputLabel_ = nullptr;
    QLabel* statusChip_ = nullptr;
    HoverIconButton* previousButton_ = nullptr;
    HoverIconButton* nextButton_ = nullptr;
    IconTextButton* saveButton_ = nullptr;
    QTimer* ticker_ = nullptr;
    ComparedFilesWatcher* leftRightWatcher_ = nullptr;
    ComparedFilesWatcher* baseWatcher_ = nullptr;
};

} // namespace kestrany
