/*
 * Shows a finished comparison as text or, if the factory supplied a widget, as rendered pages
 * under one toolbar. setInputs takes the result and derives the rows and the differing page pairs
 * from it; toolbar actions, keys and render errors then change single fields. applyState carries
 * those fields to the toolbar, the stack and the banners, and signals tell listeners what changed.
 * Options are the exception: a change goes out to the owner and comes back through setInputs with
 * a new result.
 */
#include "views/pdf/pdf_compare_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/palette.h"
#include "views/pdf/pdf_compare_toolbar.h"
#include "views/pdf/pdf_garbled_dialog.h"
#include "views/pdf/pdf_toolbar_controls.h"
#include "views/text/text_diff_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

PdfCompareView::PdfCompareView(PageHost& host,
                               std::function<void(const DiffOptions&)> onOptionsChanged,
                               RenderedBodyFactory renderedBody, QWidget* parent)
    : QWidget(parent), host_(host), onOptionsChanged_(std::move(onOptionsChanged)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PdfToolbarActions actions;
    actions.onPrevious = [this] { previousDifference(); };
    actions.onNext = [this] { nextDifference(); };
    actions.onOptionsChanged = [this](const DiffOptions& options) {
        // The page stores the options and compares again; it hands them back
        // with the new result.
        if (onOptionsChanged_)
            onOptionsChanged_(options);
    };
    actions.onViewModeChanged = [this](PdfViewMode mode) { setViewMode(mode); };
    actions.onContentModeChanged = [this](PdfContentMode mode) { setContentMode(mode); };
    actions.onToggleOutline = [this] { toggleOutline(); };
    toolbar_ = new PdfCompareToolbar(std::move(actions), this);
    column->addWidget(toolbar_);

    // Sits above the stack, so it shows in both presentations. The fallback banner further down
    // belongs to the text body and is seen only there.
    unreadableBanner_ = new TextModeBanner(this);
    unreadableBanner_->setObjectName(QStringLiteral("pdfUnreadableBanner"));
    column->addWidget(unreadableBanner_);

    body_ = new QStackedWidget(this);
    textBody_ = new QWidget(body_);
    auto* textColumn = new QVBoxLayout(textBody_);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    fallbackBanner_ = new TextModeBanner(textBody_);
    fallbackBanner_->setObjectName(QStringLiteral("pdfTextModeBanner"));
    textView_ = new TextDiffView(textBody_);
    textColumn->addWidget(fallbackBanner_);
    textColumn->addWidget(textView_, 1);
    body_->addWidget(textBody_);
    // The factory may be empty or return null; both leave the view with text only. It runs inside
    // the constructor, when the toolbar and the text view exist but no inputs are set yet.
    if (renderedBody) {
        renderedBody_ = renderedBody(*this, body_);
        if (renderedBody_) {
            body_->addWidget(renderedBody_);
            contentMode_ = PdfContentMode::rendered;
        }
    }
    column->addWidget(body_, 1);

    // Font size and minimap are read from the host again, with the current rows and paths.
    connect(&host_, &PageHost::settingsChanged, this, [this] { updateTextView(); });
    // applyTexts goes first because applyState reads the unreadable banner's text to decide
    // whether to show it.
    applyTexts();
    applyState();
}

PdfCompareView::~PdfCompareView() = default;

// Takes over a result and starts again at the first differing pair. Content mode, tool and outline
// are left as the user set them. A null result is allowed and gives empty rows and no pairs.
void PdfCompareView::setInputs(const QString& leftPath, const QString& rightPath,
                               SharedPdfCompareResult result, const DiffOptions& options) {
    options_ = options;
    // Results are compared by pointer, not by content. For the same one only the options reach the
    // toolbar, so the current pair is kept and no dialog or signal follows.
    if (leftPath == leftPath_ && rightPath == rightPath_ && result == result_) {
        applyState();
        return;
    }
    leftPath_ = leftPath;
    rightPath_ = rightPath;
    result_ = std::move(result);
    rows_ = result_ ? std::make_shared<const DiffRows>(result_->rows)
                    : std::make_shared<const DiffRows>();
    differingPages_ = result_ ? collectDifferingPages(result_->hunks) : std::vector<PdfPagePair>{};
    // Keeps the rule the navigation relies on: -1 without pairs, otherwise an index inside
    // differingPages_.
    currentPair_ = differingPages_.empty() ? -1 : 0;
    updateTextView();
    applyTexts();
    applyState();
    scheduleGarbledDialog();
    Q_EMIT inputsChanged();
}

void PdfCompareView::scheduleGarbledDialog() {
    if (!result_ || (!result_->leftGarbled && !result_->rightGarbled))
        return;
    // The page calls setInputs before it brings the view to the front, so a visibility test made
    // at once would fail on a first load. The captured pointer keeps the result alive, so no later
    // result can have the same address.
    QTimer::singleShot(0, this, [this, result = result_] {
        // Only for the result still shown, and only while the view is.
        if (result == result_ && isVisible())
            showGarbledDialog();
    });
}

// Reads result_ without a test, so it may be called only while there is a result. The names are
// listed left before right.
void PdfCompareView::showGarbledDialog() {
    QStringList names;
    if (result_->leftGarbled)
        names.append(pdfFileName(leftPath_));
    if (result_->rightGarbled)
        names.append(pdfFileName(rightPath_));
    if (garbledDialog_)
        garbledDialog_->deleteLater();
    garbledDialog_ = new PdfGarbledTextDialog(names, this);
    garbledDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the comparison's remaining steps are not held up by the dialog.
    garbledDialog_->open();
}

// Wraps at the end: with 3 pairs, index 2 goes to 0. With a single pair the index stays 0, but the
// signal is still sent.
void PdfCompareView::nextDifference() {
    const int count = int(differingPages_.size());
    if (count == 0)
        return;
    currentPair_ = (currentPair_ + 1) % count;
    applyState();
    Q_EMIT currentPairChanged(currentPair_);
}

void PdfCompareView::previousDifference() {
    const int count = int(differingPages_.size());
    if (count == 0)
        return;
    // Adding count before the remainder avoids a negative index: with 3 pairs, 0 gives (0 + 3 - 1)
    // % 3 = 2. The second addition and remainder leave a value in range as it is.
    currentPair_ = ((currentPair_ + count - 1) % count + count) % count;
    applyState();
    Q_EMIT currentPairChanged(currentPair_);
}

void PdfCompareView::setViewMode(PdfViewMode mode) {
    viewMode_ = mode;
    applyState();
    Q_EMIT inputsChanged();
}

void PdfCompareView::setContentMode(PdfContentMode mode) {
    // Refusing the mode here keeps contentMode_ from naming a body that does not exist.
    if (mode == PdfContentMode::rendered && !renderedBody_)
        return;
    contentMode_ = mode;
    applyState();
    Q_EMIT inputsChanged();
}

void PdfCompareView::toggleOutline() {
    outlineShown_ = !outlineShown_;
    applyState();
    Q_EMIT inputsChanged();
}

// Switches to the text body after a render error and records why, so that the banner explains the
// change. Errors while the view is hidden are ignored.
void PdfCompareView::onPdfError(const QString&) {
    if (!isVisible())
        return;
    // Further errors after the switch change nothing, so they send no more signals. If the user
    // chose text without a failure before, the first error still passes and brings up the banner.
    if (contentMode_ == PdfContentMode::text && renderFallback_)
        return;
    contentMode_ = PdfContentMode::text;
    renderFallback_ = true;
    applyState();
    Q_EMIT inputsChanged();
}

QWidget* PdfCompareView::shownBody() const {
    return body_->currentWidget();
}

void PdfCompareView::updateTextView() {
    const PageSettings settings = host_.settings();
    TextDiffViewConfig config;
    config.rows = rows_ ? rows_ : std::make_shared<const DiffRows>();
    config.leftPath = leftPath_;
    config.rightPath = rightPath_;
    config.fontSize = settings.fontSize;
    config.showMinimap = settings.showMinimap;
    // The new size goes to the host instead of into the view; this method reads it back from the
    // settings.
    config.onFontSizeChange = [this](double size) { host_.setFontSize(size); };
    textView_->setConfig(std::move(config));
}

void PdfCompareView::applyState() {
    PdfToolbarState state;
    if (result_) {
        state.leftPageCount = result_->leftPageCount;
        state.rightPageCount = result_->rightPageCount;
        state.changeCount = result_->changeCount();
    }
    state.pairCount = int(differingPages_.size());
    state.currentPair = currentPair_;
    state.options = options_;
    state.contentMode = contentMode_;
    state.renderedAvailable = renderedBody_ != nullptr;
    state.viewMode = viewMode_;
    state.outlineVisible = outlineShown_;
    toolbar_->setState(state);

    // Without a rendered body this is true whatever the mode, so the stack is not handed a null
    // widget.
    const bool text = contentMode_ == PdfContentMode::text || !renderedBody_;
    body_->setCurrentWidget(text ? textBody_ : renderedBody_);
    // The banner needs both conditions: it disappears while rendered pages are shown and returns
    // with the text, as renderFallback_ stays set.
    fallbackBanner_->setVisible(text && renderFallback_);
    unreadableBanner_->setVisible(!unreadableBanner_->text().isEmpty());
}

void PdfCompareView::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    fallbackBanner_->setText(texts.renderFailedShowingText());
    // Up to two lines, left before right. With both sides readable the joined text is empty, which
    // is what hides the banner here and in applyState.
    QStringList unreadable;
    if (result_ && result_->leftOpenError)
        unreadable.append(texts.pdfLeftUnreadable(*result_->leftOpenError));
    if (result_ && result_->rightOpenError)
        unreadable.append(texts.pdfRightUnreadable(*result_->rightOpenError));
    unreadableBanner_->setText(unreadable.join(u'\n'));
    unreadableBanner_->setVisible(!unreadable.isEmpty());
}

void PdfCompareView::keyPressEvent(QKeyEvent* event) {
    // F7 moves between pairs only in the rendered presentation; in text mode the key goes on to
    // the base class.
    if (event->key() == Qt::Key_F7 && contentMode_ == PdfContentMode::rendered && renderedBody_) {
        if (event->modifiers().testFlag(Qt::ShiftModifier))
            previousDifference();
        else
            nextDifference();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The banner texts are built from the stored result, so they can be made again without a new
// comparison.
void PdfCompareView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        applyTexts();
}

} // namespace kestrany
