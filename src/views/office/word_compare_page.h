#pragma once

// The page of a file tab whose two sides are Word documents (.docx): the
// paragraph texts of both documents compared as lines in a background job,
// shown read-only in the side-by-side text view, with the unified patch and
// HTML report exports of the text page.
//
// Every run is a new generation: an answer of an older run is dropped, so
// pressing F5 repeatedly or changing a path quickly never shows an older
// result over a newer one. A side that can't be read (missing, no ZIP archive,
// no main document part, a part over the size limit, text that isn't UTF-8)
// shows the error panel naming the side and the cause. UI thread only.

#include "diff/diff_types.h"
#include "model/comparison_tab.h"
#include "views/host/page_host.h"
#include "views/text/bars/export_comparison.h"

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
class TextDiffView;
class OfficeErrorPanel;

class WordComparePage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickerMs = 250;
    static constexpr double kRunProgress = 0.1;

    // The host is not owned and outlives the page. The first run starts on the
    // next turn of the event loop; until then the page is already loading. The
    // pool runs the comparisons (the global one when null); the picker asks
    // for an export's target file.
    WordComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent = nullptr,
                    QThreadPool* pool = nullptr,
                    SaveFilePicker pickSaveFile = platformSaveFilePicker());
    ~WordComparePage() override;

    // Another left or right path runs again; anything else is only kept.
    void setTab(const ComparisonTab& tab);
    const ComparisonTab& tab() const { return tab_; }

    // Reads and compares both documents again (also F5).
    void runComparison();
    // The text view's export: "html" gives the report, anything else the patch.
    ExportOutcome exportAs(const QString& format);

    // State, for the host and for tests.
    bool isLoading() const { return loading_; }
    const std::optional<double>& progress() const { return progress_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const DiffRows& rows() const { return *rows_; }
    int runsStarted() const { return runsStarted_; }
    int resultsApplied() const { return resultsApplied_; }

    ProgressPanel* progressPanel() const { return progressPanel_; }
    QWidget* errorPanel() const;
    TextDiffView* textView() const { return view_; }
    // The progress panel, the error panel, the text view, or an empty box
    // while a path is missing.
    QWidget* shownBody() const;

  Q_SIGNALS:
    // After every run whose answer was applied (not for dropped ones).
    void runFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first time the page shows, it takes the keyboard (F5, F7) unless
    // something inside it already has it.
    void showEvent(QShowEvent* event) override;

  private:
    struct Answer;
    void finishRun(quint64 generation, const Answer& answer);
    void stopTicker();
    void updateView();
    void showBody();
    void rebuildErrorText();

    ComparisonTab tab_;
    PageHost& host_;
    QThreadPool* pool_ = nullptr;
    SaveFilePicker pickSaveFile_;
    quint64 generation_ = 0;
    // Shared with the text view, which keeps them as they are.
    std::shared_ptr<const DiffRows> rows_ = std::make_shared<const DiffRows>();
    // Paths the rows belong to: the export and the view name these.
    QString rowsLeftPath_;
    QString rowsRightPath_;
    bool haveRows_ = false;
    bool loading_ = false;
    std::optional<double> progress_;
    std::optional<QString> errorText_;
    // What the failure was, so a change of language can build the text again:
    // a reader failure (true, with the sides' reasons) or a thrown error.
    bool errorIsReadFailure_ = false;
    QString errorDetail_;
    std::optional<QDateTime> runStarted_;
    int runsStarted_ = 0;
    int resultsApplied_ = 0;

    QStackedWidget* body_ = nullptr;
    QWidget* emptyBody_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    OfficeErrorPanel* errorPanel_ = nullptr;
    TextDiffView* view_ = nullptr;
    QTimer* ticker_ = nullptr;
    bool focusedOnce_ = false;
};

} // namespace kestrany
