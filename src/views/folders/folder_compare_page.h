#pragma once

// The page of a directory tab: a path field per side with the swap button
// between them, a thin progress line while the deep comparison runs, the
// summary bar, the filter bar and the merged tree. It compares the tab's two
// folders in the background and shows the top level as soon as both roots are
// listed and compared; deeper levels fill in as their branches finish.
//
// Runs are numbered (the runner's generation): a refresh while a run is under
// way starts a new one whose number makes every older run stop and drop its
// results; closing the page drops every run. Expanding a row, expanding all
// and collapsing all work on the page's own entry lists, which the tree view
// reads directly.
//
// A tab whose left side turns out to be a file becomes a file tab (after the
// current event, while the page is still the tab's). Remote folders are listed
// one level at a time through listers that the window hands in; without them a
// remote run ends quietly with nothing listed. UI thread only.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"
#include "folders/ops/copy_plan.h"
#include "folders/remote_lister.h"
#include "folders/tree_compare.h"
#include "folders/tree_rows.h"
#include "model/comparison_tab.h"
#include "views/host/page_host.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QTimer;

namespace kestrany {

class DirFilterBar;
class DirSummaryBar;
class DirTreeView;
class PathSwapButton;
class ProgressPanel;
class SourceBar;
struct SourceBarConfig;

class FolderComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr int kSnackMs = 3000;
    static constexpr int kOneSideNoticeMs = 2000;
    static constexpr int kOpenFailureMs = 4000;

    // Opens a lister for a remote folder location; null when the location is
    // of no listable kind or the user cancelled its credential prompt.
    using RemoteListerFactory =
        std::function<std::shared_ptr<RemoteLister>(const QString& location, QWidget* page)>;

    // The host is not owned and outlives the page. The first run starts on the
    // next turn of the event loop when both paths are set.
    FolderComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr);
    ~FolderComparePage() override;

    // The tab host hands over the changed tab; another left or right path
    // starts a new run, the old tree staying until it delivers.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // Tests read another file system; the window uses the local one.
    void setFolderSource(std::shared_ptr<const FolderSource> source);
    void setRemoteListerFactory(RemoteListerFactory factory) {
        listerFactory_ = std::move(factory);
    }
    // Opens two files in a new file tab; the window hands it in.
    using OpenPathsHandler = std::function<void(const QString& left, const QString& right)>;
    void setOpenPathsHandler(OpenPathsHandler handler) { openPaths_ = std::move(handler); }
    // Opens a path with the external editor; done gets nothing, or the error.
    using OpenExternallyHandler =
        std::function<void(const QString& path, std::function<void(std::optional<QString>)> done)>;
    void setOpenExternallyHandler(OpenExternallyHandler handler) {
        openExternally_ = std::move(handler);
    }

    // The tree's file operations, as its callbacks run them.
    void openPairInTab(const DirTreeRow& row);
    void onOpenExternally(const QString& path);
    void applyCopiedRows(std::vector<CopiedRow> rows);
    const std::optional<QString>& copyProgressPath() const { return copyProgress_; }

    // Operations of the page; the buttons, bars, drops and F5 call them.
    void refreshFolderComparison();
    void swapSides();
    // A path dropped on the left or the right half: an existing folder replaces
    // that side; anything else is ignored.
    void dropPath(const QString& path, bool onLeftHalf);
    void setStatusFilter(const DiffStatusSet& filter);
    void setSort(DirSortColumn column, DirSortDirection direction);
    void toggleAllExpanded();
    // Takes its own copy: the rows the argument may come from are rebuilt here.
    void toggleRowExpanded(DirTreeRow row);

    // State, for the shell and for tests.
    const DirEntryList& leftEntries() const { return left_; }
    const DirEntryList& rightEntries() const { return right_; }
    bool isBusy() const { return busy_; }
    // The top level has not been shown yet for the current run.
    bool isScanning() const { return scanStarted_.has_value(); }
    const std::optional<QString>& errorText() const { return error_; }
    const FolderStatusCounts& counts() const { return counts_; }
    const DiffStatusSet& statusFilter() const { return filter_; }
    DirSortColumn sortColumn() const { return sortColumn_; }
    DirSortDirection sortDirection() const { return sortDirection_; }
    bool allExpanded() const { return allExpanded_; }
    // The newest run's number; -1 once the page is closing.
    qint64 generation() const;
    // Runs started and levels applied, for tests of staleness.
    int runsStarted() const { return runsStarted_; }
    int levelsApplied() const { return levelsApplied_; }

    SourceBar* leftBar() const { return leftBar_; }
    SourceBar* rightBar() const { return rightBar_; }
    // The bars' path editors.
    QLineEdit* leftPathField() const;
    QLineEdit* rightPathField() const;
    PathSwapButton* swapButton() const { return swap_; }
    QWidget* progressLine() const { return progressLine_; }
    DirSummaryBar* summaryBar() const { return summary_; }
    DirFilterBar* filterBar() const { return filterBar_; }
    DirTreeView* treeView() const { return tree_; }
    ProgressPanel* progressPanel() const { return progressPanel_; }
    QWidget* placeholder() const { return placeholder_; }
    QWidget* errorPanel() const { return errorPanel_; }
    // What the body shows now: the placeholder, the error, the tree (with its
    // filter bar) or the progress panel.
    QWidget* shownBody() const;

  Q_SIGNALS:
    // After every change of what the page shows (a level, a roll-up, a run's
    // end, an expansion).
    void treeChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    void applyTexts();
    SourceBarConfig barConfig(bool left) const;
    void submitPath(bool left, const QString& text);
    bool stillShown() const;
    void turnIntoFileTab();
    void startTicker();
    void stopTicker();
    void onLevel(const FolderLevelResult& level);
    void onRollUp(const FolderRollUp& rollUp);
    void onRunFinished(quint64 generation);
    void compareRemoteFolders();
    void listRemoteRoots(quint64 generation);
    void expandLocalRow(const DirTreeRow& row);
    void expandRemoteRow(const DirTreeRow& row);
    void finishExpansion(const DirTreeRow& row);
    void recount();
    void failRun(const QString& detail);
    // Shows the state now; scheduleShow shows it soon, once for many events
    // that arrive together.
    void showState();
    void scheduleShow();

    ComparisonTab tab_;
    PageHost& host_;
    std::shared_ptr<const FolderSource> source_;
    RemoteListerFactory listerFactory_;
    FolderCompareRunner* runner_;

    DirEntryList left_;
    DirEntryList right_;
    bool busy_ = false;
    bool closing_ = false;
    // The run whose roots are on screen; its later levels apply to them.
    std::optional<quint64> shownRun_;
    std::optional<QString> error_;
    QString errorDetail_; // what failed, so a change of language can say it again
    std::optional<QDateTime> scanStarted_;
    FolderStatusCounts counts_;
    DiffStatusSet filter_ = DiffStatusSet::folderDefault();
    DirSortColumn sortColumn_ = DirSortColumn::name;
    DirSortDirection sortDirection_ = DirSortDirection::ascending;
    bool allExpanded_ = true;
    OpenPathsHandler openPaths_;
    OpenExternallyHandler openExternally_;
    std::optional<QString> copyProgress_;
    std::shared_ptr<RemoteLister> leftLister_;
    std::shared_ptr<RemoteLister> rightLister_;
    int runsStarted_ = 0;
    int levelsApplied_ = 0;
    bool focusedOnce_ = false;

    SourceBar* leftBar_ = nullptr;
    SourceBar* rightBar_ = nullptr;
    PathSwapButton* swap_ = nullptr;
    QWidget* progressLine_ = nullptr;
    DirSummaryBar* summary_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* errorPanel_ = nullptr;
    QWidget* treeBox_ = nullptr;
    DirFilterBar* filterBar_ = nullptr;
    DirTreeView* tree_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    QTimer* ticker_ = nullptr;
    QTimer* showTimer_ = nullptr;
    qint64 lastShowMs_ = 0;
};

} // namespace kestrany
