#pragma once

// The page of an archive tab. Both archives are extracted, left then right,
// into private temporary folders on pool workers; the two folders are then
// compared like two folders (the same summary bar, filter bar and tree), and
// after a copy between the sides the changed folder is written back into its
// archive (ZIP and JAR only), right before left.
//
// The temporary folders live exactly as long as the page, or until a retry
// starts over: each is owned by an ExtractedArchive, which removes it when it
// goes, also when an extraction ends after the page has closed. Comparison
// runs are numbered like the folder page's; a refresh (F5, the summary bar,
// the tree after a rename or delete) compares the folders again without
// extracting. UI thread only.

#include "archive/archive_extract.h"
#include "folders/dir_entry.h"
#include "folders/ops/copy_plan.h"
#include "folders/tree_compare.h"
#include "folders/tree_rows.h"
#include "model/comparison_tab.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;

namespace kestrany {

class DirFilterBar;
class DirSummaryBar;
class DirTreeView;
class ProgressPanel;

enum class ExtractionPhase { idle, extracting, done, error };
// "_ExtractionState." and the member name.
QString toString(ExtractionPhase phase);

class ArchiveComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr int kRepackSnackMs = 4000;
    static constexpr int kOneSideNoticeMs = 2000;

    // The first extraction starts on the next turn of the event loop when
    // both archive paths are set.
    explicit ArchiveComparePage(const ComparisonTab& tab, QWidget* parent = nullptr);
    ~ArchiveComparePage() override;

    // The archive paths of a tab never change; the record is kept.
    void setTab(const ComparisonTab& tab) { tab_ = tab; }
    const ComparisonTab& tab() const { return tab_; }

    using OpenPathsHandler = std::function<void(const QString& left, const QString& right)>;
    void setOpenPathsHandler(OpenPathsHandler handler) { openPaths_ = std::move(handler); }
    using OpenExternallyHandler =
        std::function<void(const QString& path, std::function<void(std::optional<QString>)> done)>;
    void setOpenExternallyHandler(OpenExternallyHandler handler) {
        openExternally_ = std::move(handler);
    }

    // Extracts both archives anew (the first start and the retry button).
    void startArchiveComparison();
    // Compares the two extraction folders again; nothing while one is missing.
    void compareArchiveRoots();
    // After a copy: the tree at once, then the archives re-packed.
    void repackAfterCopy(std::vector<CopiedRow> rows);
    void setStatusFilter(const DiffStatusSet& filter);
    void toggleAllExpanded();
    void toggleRowExpanded(DirTreeRow row);

    ExtractionPhase phase() const { return phase_; }
    const std::optional<QString>& extractionError() const { return extractionError_; }
    const std::optional<double>& extractionProgress() const { return progress_; }
    const std::optional<QString>& extractionMessage() const { return message_; }
    QString leftTempFolder() const;
    QString rightTempFolder() const;
    const DirEntryList& leftEntries() const { return left_; }
    const DirEntryList& rightEntries() const { return right_; }
    bool isComparing() const { return comparing_; }
    bool isRepacking() const { return repacking_; }
    const std::optional<QString>& comparisonError() const { return comparisonError_; }
    const FolderStatusCounts& counts() const { return counts_; }
    bool allExpanded() const { return allExpanded_; }
    // The newest run's number; -1 once the page is closing.
    qint64 generation() const;
    int runsStarted() const { return runsStarted_; }
    // Work handed to the event loop while the page waits for workers.
    int turnsWhileBusy() const { return turnsWhileBusy_; }

    DirTreeView* treeView() const { return tree_; }
    DirSummaryBar* summaryBar() const { return summary_; }
    QWidget* retryButton() const { return retry_; }
    QWidget* shownBody() const;
    QWidget* errorPanel() const { return errorPanel_; }
    QWidget* resultPanel() const { return result_; }
    ProgressPanel* extractionPanel() const { return extractionPanel_; }

  Q_SIGNALS:
    void stateChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    void applyTexts();
    void startTicker();
    void stopTicker();
    void extractRight(quint64 start);
    void failExtraction(const QString& text);
    void onLevel(const FolderLevelResult& level);
    void onRollUp(const FolderRollUp& rollUp);
    void onRunFinished(quint64 generation);
    void repackNext(bool right, bool left);
    void openPairInTab(const DirTreeRow& row);
    void recount();
    void showState();

    ComparisonTab tab_;
    OpenPathsHandler openPaths_;
    OpenExternallyHandler openExternally_;
    FolderCompareRunner* runner_;
    bool closing_ = false;
    bool startedOnce_ = false;

    ExtractionPhase phase_ = ExtractionPhase::idle;
    quint64 extraction_ = 0; // number of the newest start; older extractions drop out
    std::optional<QString> extractionError_;
    ExtractedArchivePtr leftArchive_;
    ExtractedArchivePtr rightArchive_;
    std::optional<double> progress_;
    std::optional<QString> message_;
    std::optional<QDateTime> started_;
    DirEntryList left_;
    DirEntryList right_;
    std::optional<quint64> shownRun_;
    bool comparing_ = false;
    std::optional<QString> comparisonError_;
    QString comparisonDetail_;
    FolderStatusCounts counts_;
    std::optional<QString> copyProgress_;
    bool repacking_ = false;
    DiffStatusSet filter_ = DiffStatusSet::folderDefault();
    DirSortColumn sortColumn_ = DirSortColumn::name;
    DirSortDirection sortDirection_ = DirSortDirection::ascending;
    bool allExpanded_ = true;
    int runsStarted_ = 0;
    int turnsWhileBusy_ = 0;

    QLabel* leftPath_ = nullptr;
    QLabel* rightPath_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* idle_ = nullptr;
    ProgressPanel* extractionPanel_ = nullptr;
    QWidget* errorPanel_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* retry_ = nullptr;
    QWidget* result_ = nullptr;
    QWidget* comparingLine_ = nullptr;
    DirSummaryBar* summary_ = nullptr;
    QStackedWidget* resultBody_ = nullptr;
    QWidget* comparisonErrorPanel_ = nullptr;
    QWidget* treeBox_ = nullptr;
    QWidget* repackLine_ = nullptr;
    DirFilterBar* filterBar_ = nullptr;
    DirTreeView* tree_ = nullptr;
    ProgressPanel* scanningPanel_ = nullptr;
    QTimer* ticker_ = nullptr;
};

} // namespace kestrany
