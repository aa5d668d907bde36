#pragma once

// The page of an Excel tab: both workbooks read and compared sheet by sheet,
// cell by cell, in a background job, then the summary bar and the sheet view
// with its synchronised grids. The job reads each file once and hands back the
// comparison together with the two decoded workbooks that the grids take the
// texts of equal cells from.
//
// The run counter makes only the newest run's answer count: F5 pressed
// repeatedly or quick path changes never show an older result over a newer
// one. A workbook that can't be read shows its reader's message. Equal
// workbooks end with a summary of zero changes; the page marks nothing on the
// tab. UI thread only.

#include "model/comparison_tab.h"
#include "views/host/page_host.h"
#include "views/office/sheet_diff_view.h"
#include "views/source/source_bar.h"

#include <QDateTime>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QThreadPool;
class QTimer;

namespace kestrany {

class ProgressPanel;

class ExcelComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;

    // The two path bars above the page, built by the window (they need its
    // remote fetches); each reports a committed path through the callback.
    // Without a factory the page has no bars.
    using SourceBarFactory =
        std::function<QWidget*(bool isLeft, const QString& path,
                               std::function<void(const QString&)> onPathChanged, QWidget* parent)>;

    // The host is not owned and outlives the page. The first run starts on the
    // next turn of the event loop; the pool runs it (the global one when null).
    // Above the page the source bars "L" and "R" show the two paths; a path
    // committed in one goes to the tab through the host. Inside a file tab,
    // whose page has bars of its own, the page goes without.
    ExcelComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr,
                     QThreadPool* pool = nullptr, bool withSourceBars = true);
    ~ExcelComparePage() override;

    // Another left or right path runs again.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }
    void runComparison();

    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const SharedExcelComparison& comparison() const { return comparison_; }
    int runCounter() const { return runCounter_; }
    int resultsApplied() const { return resultsApplied_; }

    ExcelSummaryBar* summaryBar() const { return summary_; }
    ProgressPanel* progressPanel() const { return progressPanel_; }
    QWidget* missingPathPanel() const { return missingPath_; }
    QLabel* errorLabel() const { return errorLabel_; }
    // Null until a comparison is shown; a new result gets a new view.
    SheetDiffView* sheetView() const { return sheetView_; }
    QWidget* shownBody() const;
    SourceBar* leftSourceBar() const { return leftBar_; }
    SourceBar* rightSourceBar() const { return rightBar_; }

    // The background job's answer.
    struct Answer;

  Q_SIGNALS:
    // After every run whose answer was applied.
    void runFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first time the page shows, it takes the keyboard (F5, F7) unless
    // something inside it already has it.
    void showEvent(QShowEvent* event) override;

  private:
    void finish(int run, const Answer& answer);
    void stopTicker();
    void showBody();
    void buildSourceBars(QHBoxLayout* row);
    SourceBarConfig barConfig(bool isLeft) const;

    ComparisonTab tab_;
    PageHost& host_;
    QThreadPool* pool_ = nullptr;
    SharedExcelComparison comparison_;
    bool loading_ = false;
    std::optional<QString> errorText_;
    QString errorDetail_;
    int runCounter_ = 0;
    int resultsApplied_ = 0;
    std::optional<QDateTime> runStarted_;

    SourceBar* leftBar_ = nullptr;
    SourceBar* rightBar_ = nullptr;
    ExcelSummaryBar* summary_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* missingPath_ = nullptr;
    QLabel* missingTitle_ = nullptr;
    QLabel* missingHint_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    SheetDiffView* sheetView_ = nullptr;
    QTimer* ticker_ = nullptr;
    bool focusedOnce_ = false;
};

} // namespace kestrany
