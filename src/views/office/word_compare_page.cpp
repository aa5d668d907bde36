/*
 * Compares two Word documents on a thread pool and shows the outcome in one of four stacked
 * bodies. runComparison puts the page into loading, takes a fresh generation number and hands
 * copies of the paths to the job; a watcher brings the answer back to the page, where finishRun
 * applies it only if that number is still current. State fields are written first and showBody
 * then picks the body from them, so a change of state has to end with that call. The last good
 * rows stay stored with their own paths through later runs and failures, until a new result
 * replaces them.
 */
#include "views/office/word_compare_page.h"

#include "office/docx_reader.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/identical_notice.h"
#include "ui/views/page_keys.h"
#include "ui/views/progress_panel.h"
#include "views/office/office_error_panel.h"
#include "views/text/text_diff_view.h"

#include <QApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

namespace kestrany {

// The job's answer as the page takes it over: the worker's result, or the text
// of anything the job threw.
struct WordComparePage::Answer {
    WordDiffResult result;
    // Set only when the job caught an exception; result then keeps its default state.
    std::optional<QString> thrown;
};

WordComparePage::WordComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent,
                                 QThreadPool* pool, SaveFilePicker pickSaveFile)
    : QWidget(parent), tab_(tab), host_(host),
      pool_(pool != nullptr ? pool : QThreadPool::globalInstance()),
      pickSaveFile_(std::move(pickSaveFile)) {
    setFocusPolicy(Qt::StrongFocus);
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        if (isVisible())
            progressPanel_->refresh();
    });

    const AppLocalizations& texts = localizationsOrEnglish(this);
    body_ = new QStackedWidget(this);
    emptyBody_ = new QWidget(body_);
    progressPanel_ = new ProgressPanel(texts.comparingFiles(), std::nullopt, std::nullopt, body_);
    errorPanel_ = new OfficeErrorPanel(body_);
    view_ = new TextDiffView(body_);
    body_->addWidget(emptyBody_);
    body_->addWidget(progressPanel_);
    body_->addWidget(errorPanel_);
    body_->addWidget(view_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(body_);

    // Before the first result the view has nothing to configure; finishRun's updateView reads the
    // settings then.
    connect(&host_, &PageHost::settingsChanged, this, [this] {
        if (haveRows_)
            updateView();
    });

    if (!tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        // Loading from the first frame; the run waits for the event loop, so
        // the panel is on screen before any file is read.
        loading_ = true;
        QTimer::singleShot(0, this, [this] { runComparison(); });
    }
    showBody();
}

WordComparePage::~WordComparePage() {
    // Jobs still on their way find no newer generation to match and no page.
    ++generation_;
    ticker_->stop();
}

void WordComparePage::setTab(const ComparisonTab& tab) {
    // Has to be worked out before tab_ is overwritten, and tab_ has to be set before the run,
    // which reads its paths from there.
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    if (pathsChanged)
        runComparison();
}

QWidget* WordComparePage::errorPanel() const {
    return errorPanel_;
}

QWidget* WordComparePage::shownBody() const {
    return body_->currentWidget();
}

void WordComparePage::runComparison() {
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty()) {
        // Nothing to compare: whatever an older run still delivers is dropped.
        ++generation_;
        stopTicker();
        loading_ = false;
        progress_.reset();
        errorText_.reset();
        showBody();
        return;
    }
    // Captured by value in the finished handler. After two quick refreshes the handlers hold 1 and
    // 2 while generation_ is 2, so the first answer is dropped; its job isn't cancelled and runs
    // to its end.
    const quint64 generation = ++generation_;
    ++runsStarted_;
    loading_ = true;
    // A fixed value, not a measurement; having one at all also switches showBody to the document
    // extraction message.
    progress_ = kRunProgress;
    errorText_.reset();
    errorDetail_.clear();
    ticker_->stop();
    runStarted_ = QDateTime::currentDateTime();
    ticker_->start();
    showBody();

    WordDiffRequest request{tab_.leftPath, tab_.rightPath, DiffOptions::defaults()};
    auto* watcher = new QFutureWatcher<Answer>(this);
    // Connected before setFuture, so even a job that ends at once is noticed. The watcher is
    // emitting when this runs, hence deleteLater instead of delete.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        finishRun(generation, watcher->result());
    });
    // Captures the request alone and nothing of the page, since the job may outlive it.
    watcher->setFuture(QtConcurrent::run(pool_, [request = std::move(request)] {
        Answer answer;
        try {
            answer.result = runWordDiff(request);
        } catch (const std::exception& error) {
            answer.thrown = QString::fromUtf8(error.what());
        }
        return answer;
    }));
}

void WordComparePage::finishRun(quint64 generation, const Answer& answer) {
    // Comes before any change of state: a stale answer must not stop the ticker or end the loading
    // of the newer run.
    if (generation != generation_)
        return; // a newer run has started, or the page's paths went away
    stopTicker();
    loading_ = false;
    progress_.reset();
    ++resultsApplied_;
    if (answer.thrown || !answer.result.rows) {
        // Missing rows without an exception mean a reader failure. The kind and the detail are
        // kept apart from the finished text so that it can be rebuilt.
        errorIsReadFailure_ = !answer.thrown;
        errorDetail_ = answer.thrown ? *answer.thrown : answer.result.errorDetail;
        rebuildErrorText();
        showBody();
        Q_EMIT runFinished();
        return;
    }
    rows_ = std::make_shared<const DiffRows>(*answer.result.rows);
    // The tab's paths are still those the job read, because setTab starts a new generation
    // whenever one changes.
    rowsLeftPath_ = tab_.leftPath;
    rowsRightPath_ = tab_.rightPath;
    haveRows_ = true;
    updateView();
    showBody();

    // Also true for an empty row list.
    const bool identical = std::all_of(rows_->begin(), rows_->end(), [](const DiffLine& row) {
        return row.status == DiffStatus::same;
    });
    // The tab list notifies its listeners, and the host may rebuild its pages
    // in response: touch nothing of this page once it is gone.
    const QPointer<WordComparePage> alive(this);
    host_.updateTab(tab_.id, TabChange{.identical = identical});
    if (!alive)
        return;
    if (identical) {
        const AppLocalizations& texts = localizationsOrEnglish(this);
        showIdenticalNotice(this, host_.identicalPopup(), texts.filesAreIdentical(),
                            texts.okAction());
    }
    Q_EMIT runFinished();
}

// Uses the stored rows and their paths, not the tab's, so after a failed run it still exports the
// previous result. rows_ starts as an empty list, so the dereference holds before the first result
// too.
ExportOutcome WordComparePage::exportAs(const QString& format) {
    return exportComparison(this, *rows_, rowsLeftPath_, rowsRightPath_, format, pickSaveFile_);
}

void WordComparePage::stopTicker() {
    ticker_->stop();
    runStarted_.reset();
}

// Builds a whole new configuration each time, for new rows as well as changed settings. A font
// size chosen in the view goes to the host instead of being kept here.
void WordComparePage::updateView() {
    const PageSettings settings = host_.settings();
    TextDiffViewConfig config;
    config.rows = rows_;
    config.leftPath = rowsLeftPath_;
    config.rightPath = rowsRightPath_;
    config.fontSize = settings.fontSize;
    config.showMinimap = settings.showMinimap;
    config.onFontSizeChange = [this](double size) { host_.setFontSize(size); };
    config.onExport = [this](const QString& format) { exportAs(format); };
    view_->setConfig(std::move(config));
}

void WordComparePage::rebuildErrorText() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (errorIsReadFailure_) {
        QString text = texts.failedToReadFiles();
        // A reader failure without a detail shows the general sentence alone.
        if (!errorDetail_.isEmpty())
            text += u'\n' + errorDetail_;
        errorText_ = text;
    } else {
        errorText_ = texts.errorWithDetail(errorDetail_);
    }
}

// Order decides: loading hides an earlier error, and an error hides rows kept from an earlier run.
// The path check is needed because those rows also survive a path being cleared.
void WordComparePage::showBody() {
    if (loading_) {
        const AppLocalizations& texts = localizationsOrEnglish(this);
        // Before the first run starts, the generic loading message.
        progressPanel_->setMessage(progress_ ? texts.extractingDocumentText()
                                             : texts.comparingFiles());
        progressPanel_->setProgress(progress_);
        progressPanel_->setStartTime(runStarted_);
        body_->setCurrentWidget(progressPanel_);
    } else if (errorText_) {
        errorPanel_->setText(*errorText_);
        body_->setCurrentWidget(errorPanel_);
    } else if (haveRows_ && !tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        body_->setCurrentWidget(view_);
    } else {
        body_->setCurrentWidget(emptyBody_);
    }
}

void WordComparePage::keyPressEvent(QKeyEvent* event) {
    if (takeRefreshKey(*event, [this] { runComparison(); }))
        return;
    QWidget::keyPressEvent(event);
}

void WordComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFocusOnFirstShow(*this, focusedOnce_);
}

// Texts are looked up through this widget, so a new parent is handled like a new language. The
// error is rebuilt from its stored kind and detail, and showBody sets the panel texts again
// without a new run.
void WordComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::ParentChange)
        return;
    if (errorText_)
        rebuildErrorText();
    showBody();
}

} // namespace kestrany
