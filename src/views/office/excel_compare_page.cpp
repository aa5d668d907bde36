/*
 * Compares two workbooks on a thread pool and shows the outcome as a stack of bodies: a hint while
 * a path is missing, progress, an error or the sheet view. A path edited in a source bar goes to
 * the host; setTab brings the changed tab in and starts runComparison, whose answer returns to
 * finish on the UI thread. Each start raises runCounter_, and finish drops an answer whose number
 * is no longer current. State is changed first and showBody called afterwards, since it derives
 * the visible body from the paths, loading_, errorText_ and comparison_.
 */
#include "views/office/excel_compare_page.h"

#include "office/office_error.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/material_icon.h"
#include "ui/views/page_keys.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "views/source/source_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrany {

namespace {

QLabel* colouredLabel(QWidget* parent, const QString& text, int pointSize, QFont::Weight weight,
                      const QColor& colour) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // QLabel draws its text in the WindowText role, so only that role is replaced and the rest of
    // the inherited palette stays.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

} // namespace

// What a run hands back to the UI thread. A null comparison means failure; on success the error is
// empty.
struct ExcelComparePage::Answer {
    SharedExcelComparison comparison;
    QString error; // the readers' messages when comparison is null
};

namespace {

// The background job: both workbooks read once, then compared. Both sides are
// always read, so a failure names every side that could not be read.
ExcelComparePage::Answer compareWorkbooks(const QString& leftPath, const QString& rightPath) {
    QStringList failures;
    // Turns a failed read into a null pointer plus a line in failures, so the other side is still
    // read. With both unreadable the error has two lines, "Left file: ..." above "Right file:
    // ...".
    const auto read = [&](const QString& path, const QString& side) {
        try {
            return std::make_shared<const Workbook>(readWorkbook(path));
        } catch (const OfficeFormatException& error) {
            failures.append(side + error.message());
        } catch (const std::bad_alloc&) {
            failures.append(side + QStringLiteral("not enough memory to read the workbook"));
        }
        return std::shared_ptr<const Workbook>();
    };
    auto left = read(leftPath, QStringLiteral("Left file: "));
    auto right = read(rightPath, QStringLiteral("Right file: "));
    if (!left || !right)
        return {nullptr, failures.join(u'\n')};
    try {
        auto result = std::make_shared<ExcelComparison>();
        result->diff = diffWorkbooks(*left, *right);
        result->index = buildCellIndex(result->diff);
        // Comes after the diff, because the move leaves left and right null. Only the pointers
        // move: the workbooks stay at the address diffWorkbooks read them from, and live as long
        // as the result.
        result->left = std::move(left);
        result->right = std::move(right);
        return {std::move(result), QString()};
    } catch (const std::bad_alloc&) {
        return {nullptr, QStringLiteral("not enough memory to compare the workbooks")};
    }
}

} // namespace

ExcelComparePage::ExcelComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent,
                                   QThreadPool* pool, bool withSourceBars)
    : QWidget(parent), tab_(tab), host_(host),
      pool_(pool != nullptr ? pool : QThreadPool::globalInstance()) {
    setFocusPolicy(Qt::StrongFocus);
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickerMs);
    connect(ticker_, &QTimer::timeout, this, [this] {
        // A hidden page skips the repaint, but the timer keeps running, so the elapsed time is
        // current again soon after the page is shown.
        if (isVisible())
            progressPanel_->refresh();
    });

    const AppLocalizations& texts = localizationsOrEnglish(this);
    const AppPalette& palette = paletteOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bars = new QHBoxLayout();
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    column->addLayout(bars);
    if (withSourceBars)
        buildSourceBars(bars);
    summary_ = new ExcelSummaryBar(this);
    summary_->hide();
    column->addWidget(summary_);
    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    missingPath_ = new QWidget(body_);
    auto* missingColumn = new QVBoxLayout(missingPath_);
    missingColumn->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(QStringLiteral("table_chart"), missingPath_);
    icon->setFont(materialIconFont(40));
    icon->setAlignment(Qt::AlignCenter);
    QPalette iconColours = icon->palette();
    iconColours.setColor(QPalette::WindowText, palette.textMuted);
    icon->setPalette(iconColours);
    missingColumn->addWidget(icon);
    missingColumn->addSpacing(12);
    missingTitle_ =
        colouredLabel(missingPath_, texts.selectTwoFiles(), 15, QFont::DemiBold, palette.text);
    missingColumn->addWidget(missingTitle_);
    missingColumn->addSpacing(4);
    missingHint_ = colouredLabel(missingPath_, texts.selectFilesHint(), 12, QFont::Normal,
                                 palette.textSecondary);
    missingColumn->addWidget(missingHint_);

    errorLabel_ = colouredLabel(body_, QString(), 13, QFont::Normal, palette.textSecondary);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progressPanel_ = new ProgressPanel(texts.comparingFiles(), std::nullopt, std::nullopt, body_);
    body_->addWidget(missingPath_);
    body_->addWidget(errorLabel_);
    body_->addWidget(progressPanel_);

    // The first run waits until control is back in the event loop, and is dropped if the page is
    // destroyed before that. runComparison reads tab_ when it fires, so paths set in the meantime
    // are the ones compared.
    if (!tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        loading_ = true;
        QTimer::singleShot(0, this, [this] { runComparison(); });
    }
    showBody();
}

ExcelComparePage::~ExcelComparePage() {
    ++runCounter_; // an answer still on its way matches no run
    ticker_->stop();
}

void ExcelComparePage::buildSourceBars(QHBoxLayout* row) {
    for (const bool isLeft : {true, false}) {
        auto* bar = new SourceBar(host_, barConfig(isLeft), this);
        // Only the edited side is set in the change. tab_ is left alone here: the new path counts
        // once setTab delivers it, and that call sees the difference and starts the run.
        bar->setOnPathChanged([this, isLeft](const QString& path) {
            TabChange change;
            (isLeft ? change.leftPath : change.rightPath) = path;
            host_.updateTab(tab_.id, change);
        });
        row->addWidget(bar, 1);
        (isLeft ? leftBar_ : rightBar_) = bar;
    }
}

SourceBarConfig ExcelComparePage::barConfig(bool isLeft) const {
    return SourceBarConfig{.path = isLeft ? tab_.leftPath : tab_.rightPath,
                           .label = isLeft ? QStringLiteral("L") : QStringLiteral("R"),
                           .selectsDirectory = false,
                           .hasUnsavedEdits = false};
}

void ExcelComparePage::setTab(const ComparisonTab& tab) {
    // Must be worked out before tab_ is overwritten. A tab that differs in other fields only
    // updates the bars and keeps the result on show.
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    if (leftBar_) {
        leftBar_->setConfig(barConfig(true));
        rightBar_->setConfig(barConfig(false));
    }
    if (pathsChanged)
        runComparison();
}

void ExcelComparePage::runComparison() {
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty()) {
        // Makes a run still in progress outdated, so its answer cannot replace the missing-path
        // hint after a path was cleared.
        ++runCounter_;
        stopTicker();
        loading_ = false;
        showBody();
        return;
    }
    // The number of this run, captured by the handler below. If run 1 is still reading when run 2
    // starts, runCounter_ is 2 and the answer carrying 1 is ignored, whichever finishes first.
    const int run = ++runCounter_;
    loading_ = true;
    errorText_.reset();
    errorDetail_.clear();
    ticker_->stop();
    runStarted_ = QDateTime::currentDateTime();
    ticker_->start();
    showBody();

    auto* watcher = new QFutureWatcher<Answer>(this);
    // Connected before setFuture, so that even a job that ends at once is reported. deleteLater
    // only takes effect back in the event loop, which leaves the watcher valid for the result call
    // after it.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        finish(run, watcher->result());
    });
    // The job gets copies of the paths and never touches the page, so the tab may change or the
    // page close while it runs. A job already running is not stopped; its answer is just not used.
    watcher->setFuture(QtConcurrent::run(pool_, [left = tab_.leftPath, right = tab_.rightPath] {
        return compareWorkbooks(left, right);
    }));
}

void ExcelComparePage::finish(int run, const Answer& answer) {
    if (run != runCounter_)
        return; // a newer run has started, or the page is going away
    stopTicker();
    loading_ = false;
    // Counts failed runs too, but not outdated ones, which have returned above.
    ++resultsApplied_;
    if (!answer.comparison) {
        // The detail is stored apart from the finished sentence so that changeEvent can word it
        // again in another language. An earlier comparison_ and its view are kept, hidden behind
        // the error.
        errorDetail_ = answer.error;
        errorText_ = localizationsOrEnglish(this).errorWithDetail(errorDetail_);
    } else {
        comparison_ = answer.comparison;
        summary_->setDiff(comparison_->diff);
        // removeWidget takes the old view out of the stack without deleting it, so it is disposed
        // of separately. The new view is built around the new comparison.
        if (sheetView_) {
            body_->removeWidget(sheetView_);
            sheetView_->deleteLater();
        }
        sheetView_ = new SheetDiffView(comparison_, body_);
        body_->addWidget(sheetView_);
    }
    // Read before showBody, because switching the page of a stack can move the focus.
    const bool hadFocus = hasFocus() || (sheetView_ && sheetView_->hasFocus());
    showBody();
    if (sheetView_ && hadFocus && body_->currentWidget() == sheetView_)
        sheetView_->setFocus(Qt::OtherFocusReason);
    Q_EMIT runFinished();
}

// Clearing the start time as well keeps a finished run's time from being shown as the start of the
// next one.
void ExcelComparePage::stopTicker() {
    ticker_->stop();
    runStarted_.reset();
}

QWidget* ExcelComparePage::shownBody() const {
    return body_->currentWidget();
}

// The order of the tests sets the priority: a missing path hides everything else, a run in
// progress hides an older result or error, and an error hides an older comparison. It changes no
// state of the run, so it can be called again at any point once the constructor has built the
// bodies.
void ExcelComparePage::showBody() {
    const bool missing = tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty();
    summary_->setVisible(!missing && comparison_ && !loading_ && !errorText_);
    if (missing) {
        body_->setCurrentWidget(missingPath_);
    } else if (loading_ || (!errorText_ && !comparison_)) {
        progressPanel_->setMessage(localizationsOrEnglish(this).comparingFiles());
        progressPanel_->setProgress(std::nullopt);
        progressPanel_->setStartTime(runStarted_);
        body_->setCurrentWidget(progressPanel_);
    } else if (errorText_) {
        errorLabel_->setText(*errorText_);
        body_->setCurrentWidget(errorLabel_);
    } else {
        // Reached only with a comparison, and finish sets comparison_ and sheetView_ together, so
        // the view is not null here.
        body_->setCurrentWidget(sheetView_);
    }
}

void ExcelComparePage::keyPressEvent(QKeyEvent* event) {
    if (takeRefreshKey(*event, [this] { runComparison(); }))
        return;
    // F7 steps forward and Shift+F7 back, but only while the sheet view is the visible body; a
    // view hidden behind progress or an error does not move. Otherwise the key goes on to QWidget.
    if (event->key() == Qt::Key_F7 && sheetView_ && body_->currentWidget() == sheetView_) {
        if (event->modifiers() & Qt::ShiftModifier)
            sheetView_->previousDifference();
        else
            sheetView_->nextDifference();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExcelComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFocusOnFirstShow(*this, focusedOnce_);
}

void ExcelComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent counts like a change of language, since the texts are looked up starting from
    // this widget. The check also keeps other changes, such as fonts or palettes, from resetting
    // the texts.
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::ParentChange)
        return;
    const AppLocalizations& texts = localizationsOrEnglish(this);
    missingTitle_->setText(texts.selectTwoFiles());
    missingHint_->setText(texts.selectFilesHint());
    if (errorText_)
        errorText_ = texts.errorWithDetail(errorDetail_);
    // Puts the reworded error or progress message on the visible body.
    showBody();
}

} // namespace kestrany
