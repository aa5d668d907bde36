/*
 * Builds the two PDF columns and keeps them in step with each other and with the compare view.
 * Data enters through readView, which caches the result and paths and hands each side its page
 * sizes, boxes and bookmarks. Movement enters through a controller's changed signal: syncScroll
 * maps the moved side's offset onto the other side, then updatePageNumber refreshes the moved
 * side's bar. Typed page numbers, bookmarks and page pairs all move a column through its
 * controller's jumpToPage, so they take that same path. Those jumps check ready() first and do
 * nothing until it holds.
 */
#include "views/pdf/pdf_rendered_body.h"

#include "ui/views/icon_buttons.h"
#include "ui/views/palette.h"
#include "views/pdf/pdf_outline_panel.h"
#include "views/pdf/pdf_page_column.h"
#include "views/pdf/pdf_page_view.h"
#include "views/pdf/pdf_viewport_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

namespace kestrany {

namespace {

const QChar kThinSpace(0x2009);

QFont smallFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPixelSize(11);
    return font;
}

} // namespace

// The stretches before the label and after the count centre the page group in the room the buttons
// leave at the right end. The controller is kept as a plain pointer, so it must stay alive as long
// as the bar can be used.
PdfPageBar::PdfPageBar(PdfViewportController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setFixedHeight(kHeight);
    const AppPalette& palette = paletteOf(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addStretch(1);
    auto* label = new QLabel(QStringLiteral("Page") + kThinSpace, this);
    label->setFont(smallFont(this));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textSecondary.name()));
    row->addWidget(label);
    field_ = new QLineEdit(QStringLiteral("1"), this);
    field_->setObjectName(QStringLiteral("pdfPageField"));
    field_->setFixedSize(44, 20);
    field_->setFont(smallFont(this));
    field_->setAlignment(Qt::AlignCenter);
    field_->setTextMargins(4, 2, 4, 2);
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 3px; padding: 0; }"
                       "QLineEdit:focus { border-color: #F85000; }")
            .arg(palette.border.name()));
    connect(field_, &QLineEdit::returnPressed, this, &PdfPageBar::submit);
    row->addWidget(field_);
    count_ = new QLabel(this);
    count_->setFont(smallFont(this));
    count_->setStyleSheet(label->styleSheet());
    row->addWidget(count_);
    row->addStretch(1);
    // The table is local, but connect copies each action, so the buttons keep working after the
    // constructor returns. The tooltip text doubles as the button's object name.
    const struct {
        const char* icon;
        const char* tooltip;
        std::function<void()> action;
    } buttons[] = {{"remove", "Zoom out", [this] { controller_->zoomOut(); }},
                   {"fit_screen", "Fit width", [this] { controller_->fitToWidth(); }},
                   {"add", "Zoom in", [this] { controller_->zoomIn(); }}};
    bool first = true;
    for (const auto& b : buttons) {
        if (!first)
            row->addSpacing(2);
        first = false;
        auto* button = new HoverIconButton(
            QString::fromLatin1(b.icon), QString::fromLatin1(b.tooltip), AppColours::accent, this);
        button->setObjectName(QString::fromLatin1(b.tooltip));
        connect(button, &QAbstractButton::clicked, this, b.action);
        row->addWidget(button);
    }
    // Must come after count_ is created. With a count of 0 no typed number passes the range check
    // in submit.
    setPageCount(0);
}

void PdfPageBar::setPageCount(int count) {
    pageCount_ = count;
    count_->setText(QString(kThinSpace) + u'/' + kThinSpace + QString::number(count));
}

// The number is stored even while the field is being edited, so submit can show the right page
// once editing ends.
void PdfPageBar::setCurrentPage(int page) {
    current_ = page;
    if (!field_->hasFocus())
        field_->setText(QString::number(page));
}

// Typed numbers start at 1 and the controller's pages at 0. With 10 pages, "3" jumps to page index
// 2, while "0", "11" or "abc" brings back the current number. A valid number entered before the
// controller is ready moves nothing, and the field returns to the current page as well.
void PdfPageBar::submit() {
    bool ok = false;
    const int n = field_->text().trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= pageCount_) {
        if (controller_->ready())
            controller_->jumpToPage(n - 1);
    } else {
        field_->setText(QString::number(current_));
    }
    field_->clearFocus();
    // The jump may have moved the page while the field had the focus.
    field_->setText(QString::number(current_));
}

void PdfPageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).surface);
}

// The view is held by reference and must outlive this widget's use of it. Both sides are built
// before the rows are filled, because the layouts only place widgets that buildSide has created.
PdfRenderedBody::PdfRenderedBody(PdfCompareView& view, QWidget* parent, QThreadPool* pool)
    : QWidget(parent), view_(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildSide(left_, true, pool);
    buildSide(right_, false, pool);
    row->addWidget(left_.outline);
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(0);
    leftColumn->addWidget(left_.column, 1);
    leftColumn->addWidget(left_.bar);
    row->addLayout(leftColumn, 1);
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("pdfColumnDivider"));
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, paletteOf(this).border);
    divider->setPalette(dividerPalette);
    row->addWidget(divider);
    row->addWidget(right_.outline);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(0);
    rightColumn->addWidget(right_.column, 1);
    rightColumn->addWidget(right_.bar);
    row->addLayout(rightColumn, 1);

    connect(&view_, &PdfCompareView::inputsChanged, this, &PdfRenderedBody::readView);
    connect(&view_, &PdfCompareView::currentPairChanged, this, &PdfRenderedBody::scrollToPair);
    // The signals report later changes only, so what the view already holds is read once here.
    readView();
}

PdfRenderedBody::~PdfRenderedBody() = default;

// The controller is made first because the view, the column and the bar all take it. The callbacks
// capture the left flag by value and pick the side when they run.
void PdfRenderedBody::buildSide(Side& side, bool left, QThreadPool* pool) {
    side.controller = new PdfViewportController(this);
    side.view = new PdfPageView(
        side.controller, [this](const QString& error) { view_.onPdfError(error); }, nullptr, pool);
    side.view->setObjectName(left ? QStringLiteral("pdfLeftPages")
                                  : QStringLiteral("pdfRightPages"));
    side.column = new PdfPageColumn(side.view, side.controller, this);
    side.bar = new PdfPageBar(side.controller, this);
    side.outline = new PdfOutlinePanel(
        [this, left](int page) {
            PdfViewportController* controller = left ? left_.controller : right_.controller;
            if (controller->ready())
                controller->jumpToPage(page);
        },
        this);
    side.outline->hide();
    connect(side.controller, &PdfViewportController::changed, this, [this, left] {
        syncScroll(left);
        updatePageNumber(left);
    });
}

// Boxes, anchors and bookmarks are rebuilt only when the result or a path differs. The modes and
// the bookmark panels' visibility are read on every call.
void PdfRenderedBody::readView() {
    const SharedPdfCompareResult& result = view_.result();
    const bool fresh =
        result != result_ || view_.leftPath() != leftPath_ || view_.rightPath() != rightPath_;
    // Choosing rendered again after a file failed to open tries it again.
    const bool reshown =
        lastMode_ == PdfContentMode::text && view_.contentMode() == PdfContentMode::rendered;
    // Stored after the test above, which needs the previous mode. The member starts as rendered,
    // so the first call is not taken for a return from text.
    lastMode_ = view_.contentMode();
    if (fresh) {
        result_ = result;
        leftPath_ = view_.leftPath();
        rightPath_ = view_.rightPath();
        boxes_ = result ? buildHighlightBoxes(result->hunks) : PdfChangeBoxes{};
        // Without a result, the single anchor {0, 0} ties the tops of the two columns together.
        anchors_ = result ? computeScrollAnchors(*result) : std::vector<ScrollAnchor>{{0, 0}};
        left_.outline->setEntries(result ? result->leftOutline : std::vector<PdfOutlineEntry>{});
        right_.outline->setEntries(result ? result->rightOutline : std::vector<PdfOutlineEntry>{});
    }
    for (bool left : {true, false}) {
        Side& side = left ? left_ : right_;
        // Setting the same path again does not reopen the file, so a retry has to call open
        // itself.
        if (reshown && side.view->renderer().openError())
            side.view->renderer().open(side.view->inputs().path);
        PdfPageView::Inputs inputs;
        inputs.path = left ? leftPath_ : rightPath_;
        if (result_) {
            inputs.pageSizes = left ? result_->leftPageSizes : result_->rightPageSizes;
            inputs.pageCount = left ? result_->leftPageCount : result_->rightPageCount;
        }
        inputs.highlights = left ? boxes_.left : boxes_.right;
        inputs.viewMode = view_.viewMode();
        // With an empty path the page view keeps its earlier inputs, though the bar below still
        // gets the new count.
        if (!inputs.path.isEmpty())
            side.view->setInputs(inputs);
        side.bar->setPageCount(inputs.pageCount);
        side.outline->setVisible(view_.outlineShown());
    }
}

// Both controllers must be ready, since one is read and the other is moved. While syncing_ is set,
// the target's own change signal comes back here for the opposite side and returns at once.
void PdfRenderedBody::syncScroll(bool fromLeft) {
    if (syncing_ || !left_.controller->ready() || !right_.controller->ready())
        return;
    Side& source = fromLeft ? left_ : right_;
    Side& target = fromLeft ? right_ : left_;
    const double y = source.controller->contentOffsetY();
    const double mapped =
        fromLeft ? mapLeftOffsetToRight(anchors_, y) : mapRightOffsetToLeft(anchors_, y);
    syncing_ = true;
    target.controller->scrollToContentY(mapped);
    syncing_ = false;
}

// The stored number starts at 1, as the bar's does, so a column still on its first page needs no
// update. Later the bar is told only when the number changes.
void PdfRenderedBody::updatePageNumber(bool fromLeft) {
    Side& side = fromLeft ? left_ : right_;
    if (!side.controller->ready())
        return;
    const PdfPageView::Inputs& inputs = side.view->inputs();
    const int page =
        pageNumberAtOffset(inputs.pageSizes, inputs.pageCount, side.controller->contentOffsetY());
    if (page != side.pageNumber) {
        side.pageNumber = page;
        side.bar->setCurrentPage(page);
    }
}

// An index outside the list, such as -1, or 3 with three pairs, is ignored. The right column is
// moved by syncScroll alone, so it follows only if its controller is ready too.
void PdfRenderedBody::scrollToPair(int pair) {
    const auto& pairs = view_.differingPages();
    if (pair < 0 || pair >= int(pairs.size()) || !left_.controller->ready())
        return;
    left_.controller->jumpToPage(pairs[size_t(pair)].leftPage);
}

// The pool is captured as a plain pointer and passed to each body made, so it must still exist
// whenever the factory runs.
PdfCompareView::RenderedBodyFactory pdfRenderedBodyFactory(QThreadPool* pool) {
    return [pool](PdfCompareView& view, QWidget* parent) -> QWidget* {
        return new PdfRenderedBody(view, parent, pool);
    };
}

} // namespace kestrany
