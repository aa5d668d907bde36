#pragma once

// The page of a file tab whose two sides are PDF files: it extracts the text
// of both documents, compares them block by block in reading order on a
// worker, tells the tab whether the two are identical and shows the result in
// the PDF compare view. While it works the loading panel shows how far it got
// and the time elapsed; a file that cannot be read shows the error panel. F5
// extracts both files again; new options (the header-and-footer filter)
// reuse the extractions and only group and compare again.
//
// Every load is a new generation of the runner: a result or progress of an
// older load is dropped, so the newest load's result is the one shown,
// whichever worker finishes last. Closing the page cancels every load.
//
// A side that could not be opened as a PDF (not a PDF, damaged, encrypted)
// compares as a document without text; the view says which side could not be
// read, and the tab is never marked identical. UI thread only.

#include "diff/diff_types.h"
#include "model/comparison_tab.h"
#include "pdf/text/pdf_text_compare.h"
#include "views/host/page_host.h"
#include "views/pdf/pdf_compare_view.h"

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QStackedWidget;
class QThreadPool;
class QTimer;

namespace kestrany {

class ProgressPanel;

class PdfComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    // The load's first step, and the steps the runner reports.
    static constexpr double kStartProgress = 0.05;

    // The host is not owned and outlives the page. The first load starts on
    // the next turn of the event loop when both paths are set; until then the
    // page is already loading. The pool runs the loads (the global one when
    // null); the rendered factory builds the view's rendered pages (the two
    // page columns when none is given; a factory that builds no widget leaves
    // the view text only).
    PdfComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr,
                   QThreadPool* pool = nullptr,
                   PdfCompareView::RenderedBodyFactory renderedBody = {});
    ~PdfComparePage() override;

    // Another left or right path loads again; anything else of the tab only
    // is kept.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // The whole load: extraction (reused unless forced or the paths changed),
    // comparison, result. F5 forces.
    void loadComparison(bool force = false);
    void refresh() { loadComparison(true); }
    // The view's options callback: stores them and compares again.
    void setOptions(const DiffOptions& options);

    // State, for the host and for tests.
    const DiffOptions& options() const { return options_; }
    bool isLoading() const { return loading_; }
    const std::optional<double>& progress() const { return progress_; }
    const std::optional<QString>& progressMessage() const { return progressMessage_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const SharedPdfCompareResult& result() const { return result_; }
    // Loads started, and results applied (dropped ones are not counted).
    int loadsStarted() const { return loadsStarted_; }
    int resultsApplied() const { return resultsApplied_; }
    quint64 generation() const;

    PdfCompareView* view() const { return view_; }
    ProgressPanel* progressPanel() const { return progressPanel_; }
    QWidget* errorPanel() const { return errorPanel_; }
    // What the body shows: the progress panel, the error panel, the view, or
    // an empty box while a side is missing.
    QWidget* shownBody() const;

  Q_SIGNALS:
    // After every load that ended, with a result or an error (not for dropped
    // ones).
    void loadFinished();
    // After every progress step shown.
    void progressShown(double fraction);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void onProgress(quint64 generation, double fraction);
    void onFinished(const PdfCompareOutcome& outcome);
    void startProgressTicker();
    void stopProgressTicker();
    void showBody();
    // The message the load shows at a fraction; none for a step without one.
    std::optional<QString> messageFor(double fraction) const;

    ComparisonTab tab_;
    PageHost& host_;
    PdfCompareRunner* runner_ = nullptr;
    DiffOptions options_;
    bool loading_ = false;
    std::optional<double> progress_;
    std::optional<QString> progressMessage_;
    std::optional<QString> errorText_;
    // The failure as the load reported it, so a change of language can
    // build the message again.
    std::optional<QString> errorDetail_;
    SharedPdfCompareResult result_;
    std::shared_ptr<const PdfExtractionResult> leftExtraction_;
    std::shared_ptr<const PdfExtractionResult> rightExtraction_;
    std::optional<QString> leftExtractedPath_;
    std::optional<QString> rightExtractedPath_;
    std::optional<QDateTime> loadStarted_;
    int loadsStarted_ = 0;
    int resultsApplied_ = 0;
    bool focusedOnce_ = false;

    QStackedWidget* body_ = nullptr;
    QWidget* emptyBody_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    QWidget* errorPanel_ = nullptr;
    class ErrorPanel;
    ErrorPanel* errorLabel_ = nullptr;
    PdfCompareView* view_ = nullptr;
    QTimer* ticker_ = nullptr;
};

} // namespace kestrany
