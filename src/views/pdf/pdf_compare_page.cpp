/*
 * Drives one PDF comparison from the tab's two paths to a shown result. loadComparison resets the
 * state and hands a request to the runner, whose progress and finished signals come back to
 * onProgress and onFinished. The optional fields and loading_ are the shared state, and showBody
 * derives the visible body from them, so the fields have to be changed before it is called. The
 * view's options callback leads back into setOptions and so into the next load, which can reuse
 * the two stored extractions.
 */
#include "views/pdf/pdf_compare_page.h"

#include "views/pdf/pdf_rendered_body.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/identical_notice.h"
#include "ui/views/material_icon.h"
#include "ui/views/page_keys.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kestrany {

namespace {

constexpr int kErrorIconSize = 32;
constexpr int kErrorGap = 12;
constexpr int kErrorTextSize = 12;
constexpr int kErrorMargin = 24;

// The load's steps that have a message of their own.
constexpr double kLeftStart = 0.1;
constexpr double kRightStart = 0.35;
constexpr double kDiffStart = 0.65;
constexpr double kDiffEnd = 0.9;

// The steps are doubles, so they are matched within a tolerance far smaller than the gap between
// two steps.
bool sameFraction(double a, double b) {
    return std::abs(a - b) < 1e-9;
}

} // namespace

// An error icon and, 12 below it, the failure's text, both in the palette's
// error colour, centred one under the other.
class PdfComparePage::ErrorPanel : public QWidget {
  public:
    explicit ErrorPanel(QWidget* parent) : QWidget(parent) {}
    void setText(const QString& text) {
        text_ = text;
        update();
    }
    QString text() const { return text_; }

  protected:
    // Measures the wrapped text first so that icon, gap and text can be centred as one block. With
    // text 30 high in a panel 200 high the total is 32 + 12 + 30 = 74, the icon starts at 63 and
    // the text at 107.
    void paintEvent(QPaintEvent*) override {
        const QColor colour = paletteOf(this).removedText;
        QPainter painter(this);
        const QFont font = appFont(kErrorTextSize);
        painter.setFont(font);
        const QRect textArea = rect().adjusted(kErrorMargin, 0, -kErrorMargin, 0);
        // The height of 10000 only gives the wrapping room. Width and flags must match those of
        // drawText below, or the measured height would not fit the drawn lines.
        const QRect textBounds = QFontMetrics(font).boundingRect(
            QRect(0, 0, textArea.width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text_);
        const int total = kErrorIconSize + kErrorGap + textBounds.height();
        int y = (height() - total) / 2;
        paintMaterialIcon(painter, QRectF(0, y, width(), kErrorIconSize),
                          QStringLiteral("error_outline"), colour, kErrorIconSize);
        y += kErrorIconSize + kErrorGap;
        painter.setPen(colour);
        painter.drawText(QRect(textArea.left(), y, textArea.width(), textBounds.height()),
                         Qt::AlignHCenter | Qt::TextWordWrap, text_);
    }

  private:
    QString text_;
};

PdfComparePage::PdfComparePage(const ComparisonTab& tab, PageHost& host, QWidget* parent,
                               QThreadPool* pool, PdfCompareView::RenderedBodyFactory renderedBody)
    : QWidget(parent), tab_(tab), host_(host), runner_(new PdfCompareRunner(pool, this)) {
    setFocusPolicy(Qt::StrongFocus);
    connect(runner_, &PdfCompareRunner::progress, this, &PdfComparePage::onProgress);
    connect(runner_, &PdfCompareRunner::finished, this, &PdfComparePage::onFinished);

    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickerMs);
    // A hidden page skips the repaint, but the timer runs on, so the elapsed time moves again
    // within one tick of the page being shown.
    connect(ticker_, &QTimer::timeout, this, [this] {
        if (isVisible())
            progressPanel_->refresh();
    });

    body_ = new QStackedWidget(this);
    const AppLocalizations& texts = localizationsOrEnglish(this);
    emptyBody_ = new QWidget(body_);
    progressPanel_ = new ProgressPanel(texts.comparingFiles(), std::nullopt, std::nullopt, body_);
    errorLabel_ = new ErrorPanel(body_);
    // Both pointers name the same widget: ErrorPanel is private to the page, so callers get it as
    // a plain QWidget while showBody needs setText.
    errorPanel_ = errorLabel_;
    view_ = new PdfCompareView(
        host_, [this](const DiffOptions& options) { setOptions(options); },
        renderedBody ? std::move(renderedBody) : pdfRenderedBodyFactory(), body_);
    body_->addWidget(emptyBody_);
    body_->addWidget(progressPanel_);
    body_->addWidget(errorPanel_);
    body_->addWidget(view_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(body_);

    if (!tab_.leftPath.isEmpty() && !tab_.rightPath.isEmpty()) {
        // Loading from the first frame; the load itself waits for the event
        // loop, so the panel is on screen before any file is read.
        loading_ = true;
        progress_ = kStartProgress;
        progressMessage_ = texts.extractingLeftPdf();
        // With the page as context object, the queued call is dropped if the page is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { loadComparison(false); });
    }
    // Needs the four bodies to be in the stack already. loadStarted_ is still empty here, so the
    // panel gets no start time until loadComparison runs.
    showBody();
}

PdfComparePage::~PdfComparePage() {
    // Loads still on their way end without touching the page, the tab or the
    // notice.
    runner_->cancelAll();
    ticker_->stop();
}

quint64 PdfComparePage::generation() const {
    return runner_->currentGeneration();
}

void PdfComparePage::setTab(const ComparisonTab& tab) {
    // Compared before tab_ is overwritten, since afterwards the old paths are gone.
    const bool pathsChanged = tab.leftPath != tab_.leftPath || tab.rightPath != tab_.rightPath;
    tab_ = tab;
    if (pathsChanged)
        loadComparison(false);
}

void PdfComparePage::setOptions(const DiffOptions& options) {
    options_ = options;
    loadComparison(false);
}

// Clears the previous outcome, shows the loading panel and only then starts the runner. The stored
// extractions survive the reset, also when a side is missing, so setting the same two paths again
// can still use them.
void PdfComparePage::loadComparison(bool force) {
    if (tab_.leftPath.isEmpty() || tab_.rightPath.isEmpty()) {
        // Nothing to compare: whatever an older load still delivers is dropped.
        runner_->cancelAll();
        stopProgressTicker();
        loading_ = false;
        progress_.reset();
        progressMessage_.reset();
        errorText_.reset();
        errorDetail_.reset();
        result_.reset();
        showBody();
        return;
    }
    const AppLocalizations& texts = localizationsOrEnglish(this);
    ++loadsStarted_;
    loading_ = true;
    progress_ = kStartProgress;
    progressMessage_ = texts.extractingLeftPdf();
    errorText_.reset();
    errorDetail_.reset();
    result_.reset();
    // Must come before showBody, which passes loadStarted_ on to the panel; the other way round
    // the panel would show the previous start time or none.
    startProgressTicker();
    showBody();
    Q_EMIT progressShown(kStartProgress);

    PdfCompareRequest request;
    request.leftPath = tab_.leftPath;
    request.rightPath = tab_.rightPath;
    request.options = options_;
    // The extractions are reused as a pair or not at all: if only the right path changed, the left
    // file is extracted again too. The stored paths tell whether the extractions still belong to
    // the tab.
    const bool cached = !force && leftExtraction_ && rightExtraction_ &&
                        leftExtractedPath_ == tab_.leftPath &&
                        rightExtractedPath_ == tab_.rightPath;
    if (cached) {
        request.cachedLeft = leftExtraction_;
        request.cachedRight = rightExtraction_;
    }
    runner_->start(std::move(request));
}

// Turns a step into its message by exact step, not by range: 0.35 gives the text for the right
// file and 0.9 still the one for the diff, while 0.5 gives none and showBody falls back to the
// general comparing text.
std::optional<QString> PdfComparePage::messageFor(double fraction) const {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (sameFraction(fraction, kStartProgress) || sameFraction(fraction, kLeftStart))
        return texts.extractingLeftPdf();
    if (sameFraction(fraction, kRightStart))
        return texts.extractingRightPdf();
    if (sameFraction(fraction, kDiffStart) || sameFraction(fraction, kDiffEnd))
        return texts.computingDiff();
    return std::nullopt;
}

void PdfComparePage::onProgress(quint64 generation, double fraction) {
    // The loading_ check also drops a step of the current load that arrives after its result,
    // which would otherwise set progress_ again on a finished page.
    if (generation != runner_->currentGeneration() || !loading_)
        return;
    progress_ = fraction;
    progressMessage_ = messageFor(fraction);
    showBody();
    Q_EMIT progressShown(fraction);
}

// Ends the current load: keeps the extractions, clears the progress, then shows either the error
// or the result. The host is told last, because that call may destroy the page.
void PdfComparePage::onFinished(const PdfCompareOutcome& outcome) {
    if (outcome.generation != runner_->currentGeneration())
        return;
    // The extractions stay for the next options change, also after a failure
    // of the comparison itself.
    if (outcome.leftExtraction && outcome.rightExtraction) {
        // tab_ still holds the paths this load was started with, because setTab starts a new load
        // or cancels when a path changes.
        leftExtraction_ = outcome.leftExtraction;
        rightExtraction_ = outcome.rightExtraction;
        leftExtractedPath_ = tab_.leftPath;
        rightExtractedPath_ = tab_.rightPath;
    }
    stopProgressTicker();
    loading_ = false;
    progress_.reset();
    progressMessage_.reset();
    if (!outcome.result) {
        // The raw detail is kept next to the finished message so that changeEvent can build the
        // message in another language.
        errorDetail_ = outcome.errorText;
        errorText_ = localizationsOrEnglish(this).errorWithDetail(outcome.errorText);
        showBody();
        Q_EMIT loadFinished();
        return;
    }
    // Every load gets a new shared object, even for equal contents. The view compares results by
    // pointer, so it takes this one as new.
    result_ = std::make_shared<const PdfCompareResult>(*outcome.result);
    ++resultsApplied_;
    // The view is filled while the loading panel still covers it, and showBody switches to it
    // afterwards.
    view_->setInputs(tab_.leftPath, tab_.rightPath, result_, options_);
    showBody();

    const bool identical = result_->identical();
    // The tab list notifies its listeners, and the host may rebuild its pages
    // in response: touch nothing of this page once it is gone.
    const QPointer<PdfComparePage> alive(this);
    host_.updateTab(tab_.id, TabChange{.identical = identical});
    if (!alive)
        return;
    if (identical) {
        const AppLocalizations& texts = localizationsOrEnglish(this);
        showIdenticalNotice(this, host_.identicalPopup(), texts.filesAreIdentical(),
                            texts.okAction());
    }
    Q_EMIT loadFinished();
}

void PdfComparePage::startProgressTicker() {
    ticker_->stop();
    loadStarted_ = QDateTime::currentDateTime();
    ticker_->start();
}

void PdfComparePage::stopProgressTicker() {
    ticker_->stop();
    loadStarted_.reset();
}

QWidget* PdfComparePage::shownBody() const {
    return body_->currentWidget();
}

// Picks the body by priority: loading, then error, then result, then the empty box. It only reads
// the state, so calling it again is harmless.
void PdfComparePage::showBody() {
    if (loading_) {
        progressPanel_->setMessage(
            progressMessage_.value_or(localizationsOrEnglish(this).comparingFiles()));
        progressPanel_->setProgress(progress_);
        progressPanel_->setStartTime(loadStarted_);
        body_->setCurrentWidget(progressPanel_);
    } else if (errorText_) {
        errorLabel_->setText(*errorText_);
        body_->setCurrentWidget(errorPanel_);
    } else if (result_) {
        body_->setCurrentWidget(view_);
    } else {
        body_->setCurrentWidget(emptyBody_);
    }
}

void PdfComparePage::keyPressEvent(QKeyEvent* event) {
    if (takeRefreshKey(*event, [this] { refresh(); }))
        return;
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void PdfComparePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFocusOnFirstShow(*this, focusedOnce_);
}

// Texts are looked up from this widget, so a new parent can change them as well as a new language.
// The messages are built again from the stored fraction and error detail, since a finished string
// cannot be translated.
void PdfComparePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::ParentChange)
        return;
    if (progress_)
        progressMessage_ = messageFor(*progress_);
    if (errorDetail_)
        errorText_ = localizationsOrEnglish(this).errorWithDetail(*errorDetail_);
    showBody();
}

} // namespace kestrany
