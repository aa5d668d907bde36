/*
 * Shows two texts side by side as rows of a diff, with a strip between them, and turns mouse,
 * wheel and toolbar input into changes of one shared state. The panes, strip and toolbar keep
 * little of their own and read rows, offsets and config back from the view whenever they paint or
 * refresh. New rows, folds and wrap widths change the row geometry, so the connector index is
 * rebuilt first, then the scroll ranges, then the chrome and the painting. Wheel, scroll bars,
 * minimaps and animations meet in scrollSide, which writes the state and then copies its offsets
 * back to the widgets. Requests to the host leave through callbacks in the config, and new data
 * comes in through setConfig.
 */
#include "views/text/text_diff_view.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/palette.h"
#include "views/text/bookmarks_panel.h"
#include "views/text/hover_controls.h"
#include "views/text/line_painting.h"
#include "views/text/minimap.h"
#include "views/text/search_field.h"
#include "views/text/sticky_headers.h"
#include "views/text/text_localizations.h"
#include "views/text/view_chrome.h"

#include <QApplication>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

constexpr int kToolbarEdgeGap = 16;
constexpr int kCounterSpacing = 12;
constexpr int kCountFontSize = 12;
constexpr int kCaptionFontSize = 9;
constexpr double kCaptionLetterSpacing = 1.5;
constexpr int kFoldToggleFontSize = 11;
constexpr int kBusyRingSize = 10;
constexpr double kFoldBandOpacity = 0.5;
constexpr double kHoveredRunTint = 0.25;
constexpr double kCurrentBlockTint = 0.10;
constexpr int kChangeScrollMs = 200;
constexpr int kWheelRowsPerNotch = 3;
// Qt reports wheel rotation in eighths of a degree and a usual notch is 15 degrees, which gives
// 120 units. With 3 rows per notch, an angle of -120 moves the text 3 rows down and a fine wheel's
// -40 moves it one row.
constexpr double kAngleUnitsPerNotch = 120.0;
constexpr double kHorizontalWheelPixelsPerNotch = 40.0;
constexpr int kRevealMs = 180;
constexpr int kSearchGap = 60;
constexpr double kRowTapGutter = 52.0; // presses left of this toggle bookmarks
constexpr int kExportGap = 8;

// Gives rows() something to return by reference while the config holds no rows, so callers can ask
// for its size or index it without a null check. The static lives until the program ends, so the
// reference stays valid.
const DiffRows& noRows() {
    static const DiffRows none;
    return none;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with an opacity
// of 0.5 comes out at 0.25. The colour is taken by value, so the palette entry stays as it was.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// The cubic curve (0, 0, 0.58, 1): a fast start and a gentle end.
QEasingCurve changeScrollCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The start at (0, 0) is implicit; these are the two control points and the end point. Qt
    // expects the last segment to end at (1, 1), otherwise an animation would not arrive at its
    // end value.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// A still, three-quarter ring with a fixed size hint. It has no timer; the toolbar shows or hides
// it according to the config's busy flag.
class BusyRing : public QWidget {
  public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {kBusyRingSize, kBusyRingSize}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppColours::accent, 1.5));
        // QPainter counts angles in sixteenths of a degree, from three o'clock and
        // counter-clockwise. The arc therefore starts at twelve o'clock and runs 270 degrees
        // clockwise, leaving the upper left quarter open. The inset of 1 pixel keeps the 1.5 pixel
        // pen inside the widget.
        painter.drawArc(QRectF(1, 1, kBusyRingSize - 2, kBusyRingSize - 2), 90 * 16, -270 * 16);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The toolbar.

class DiffToolbar : public QWidget {
  public:
    // Creates every control once and leaves texts, icons, colours and visibility to refresh. The
    // object names are set here because the controls exist for the toolbar's whole life.
    explicit DiffToolbar(TextDiffView* view) : QWidget(view), view_(view) {
        setFixedHeight(TextDiffView::kToolbarHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        auto* left = new QHBoxLayout;
        left->setContentsMargins(kToolbarEdgeGap, 0, 0, 0);
        left->setSpacing(0);
        export_ = new ExportControl(view_->config().onExport, this);
        left->addWidget(export_);
        // A widget and not layout spacing, because the gap has to vanish together with the export
        // control: a hidden widget takes no room in a box layout, while spacing would stay.
        // movedGap_, foldGap_ and navGap_ work the same way for their neighbours.
        exportGap_ = new QWidget(this);
        exportGap_->setFixedWidth(kExportGap);
        left->addWidget(exportGap_);
        bookmarks_ = new BookmarksButton([this] { view_->showBookmarksPanel(); }, this);
        bookmarks_->setObjectName(QStringLiteral("bookmarksButton"));
        left->addWidget(bookmarks_);
        left->addStretch(1);
        // The left and right halves get the same stretch, so the fixed-width lock cell between
        // them stays in the middle as long as neither half needs more than its share.
        row->addLayout(left, 1);

        lockCell_ = new QWidget(this);
        lockCell_->setFixedWidth(TextDiffView::kStripWidth);
        lock_ = new GutterIconButton(
            QStringLiteral("lock"), QString(), [this] { view_->toggleSyncScroll(); }, std::nullopt,
            GutterIconButton::kDefaultSize, lockCell_);
        lock_->setObjectName(QStringLiteral("syncScrollLock"));
        auto* lockRow = new QHBoxLayout(lockCell_);
        lockRow->setContentsMargins(0, 0, 0, 0);
        lockRow->addWidget(lock_, 0, Qt::AlignCenter);
        row->addWidget(lockCell_);

        auto* right = new QHBoxLayout;
        right->setContentsMargins(0, 0, kToolbarEdgeGap, 0);
        right->setSpacing(0);
        right->addStretch(1);
        caption_ = new QLabel(this);
        QFont captionFont = appFont(kCaptionFontSize, QFont::Bold);
        captionFont.setLetterSpacing(QFont::AbsoluteSpacing, kCaptionLetterSpacing);
        caption_->setFont(captionFont);
        right->addWidget(caption_);
        right->addSpacing(8);
        busy_ = new BusyRing(this);
        right->addWidget(busy_);
        right->addSpacing(8);
        QFont countFont = lineFont(kCountFontSize);
        // Walks over the addresses of the member pointers, so each new label is stored in its own
        // member and all four share one font.
        for (QLabel** label : {&modified_, &moved_, &same_, &total_}) {
            *label = new QLabel(this);
            (*label)->setFont(countFont);
        }
        modified_->setObjectName(QStringLiteral("modifiedCount"));
        moved_->setObjectName(QStringLiteral("movedCount"));
        same_->setObjectName(QStringLiteral("unchangedCount"));
        total_->setObjectName(QStringLiteral("totalCount"));
        right->addWidget(modified_);
        movedGap_ = new QWidget(this);
        movedGap_->setFixedWidth(kCounterSpacing);
        right->addWidget(movedGap_);
        right->addWidget(moved_);
        right->addSpacing(kCounterSpacing);
        right->addWidget(same_);
        right->addSpacing(kCounterSpacing);
        right->addWidget(total_);
        foldGap_ = new QWidget(this);
        foldGap_->setFixedWidth(kCounterSpacing);
        right->addWidget(foldGap_);
        foldToggle_ = new AppTextButton(
            QString(), [this] { view_->toggleAllFolds(); }, AppColours::accent, QFont::Medium,
            this);
        foldToggle_->setObjectName(QStringLiteral("foldAllToggle"));
        foldToggle_->setFont(appFont(kFoldToggleFontSize, QFont::Medium));
        right->addWidget(foldToggle_);
        navGap_ = new QWidget(this);
        navGap_->setFixedWidth(8);
        right->addWidget(navGap_);
        previous_ = new GutterIconButton(
            QStringLiteral("keyboard_arrow_up"), QString(), [this] { view_->previousChange(); },
            std::nullopt, GutterIconButton::kDefaultSize, this);
        next_ = new GutterIconButton(
            QStringLiteral("keyboard_arrow_down"), QString(), [this] { view_->nextChange(); },
            std::nullopt, GutterIconButton::kDefaultSize, this);
        previous_->setObjectName(QStringLiteral("previousChange"));
        next_->setObjectName(QStringLiteral("nextChange"));
        right->addWidget(previous_);
        right->addWidget(next_);
        row->addLayout(right, 1);
    }

    // Rewrites every label, colour and visibility from the model and the config, and remembers
    // nothing between calls. It can be called any number of times, and has to be called after
    // anything it reads has changed, since the child widgets hold copies.
    void refresh() {
        const AppLocalizations& texts = textLocalizations(this);
        const AppPalette& palette = paletteOf(this);
        const TextViewModel& model = view_->model();
        const StatusCounts& counts = model.counts();
        const TextDiffViewConfig& config = view_->config();

        const bool canExport = bool(config.onExport);
        export_->setOnExport(config.onExport);
        export_->setVisible(canExport);
        exportGap_->setVisible(canExport);
        const int bookmarkCount = int(config.leftBookmarks.size() + config.rightBookmarks.size());
        bookmarks_->setCount(bookmarkCount);
        bookmarks_->setVisible(bookmarkCount > 0);

        // Synchronised: a closed lock in textMuted; not: an open lock in the accent.
        // The tooltips are fixed English texts.
        const bool synced = view_->syncScroll();
        lock_->setIconName(synced ? QStringLiteral("lock") : QStringLiteral("lock_open"));
        lock_->setColour(synced ? std::nullopt : std::optional<QColor>(AppColours::accent));
        lock_->setRestColour(palette.textMuted);
        lock_->setToolTip(synced ? QStringLiteral("Unlock synchronized scrolling")
                                 : QStringLiteral("Lock synchronized scrolling"));

        caption_->setText(texts.diffStatsHeader());
        setTextColour(caption_, palette.textMuted);
        busy_->setVisible(view_->config().busy);

        // Added, removed and modified rows are shown as one number. With 2 added, 1 removed, 3
        // modified, 4 moved and 10 unchanged rows the toolbar shows 6 changed and a total of 20.
        const int changed = counts.added + counts.removed + counts.modified;
        modified_->setText(texts.changedCount(changed));
        setTextColour(modified_, palette.modifiedStrong);
        moved_->setText(texts.movedCount(counts.moved));
        setTextColour(moved_, palette.movedStrong);
        moved_->setVisible(counts.moved > 0);
        movedGap_->setVisible(counts.moved > 0);
        same_->setText(texts.unchangedCount(counts.same));
        setTextColour(same_, palette.textMuted);
        total_->setText(texts.totalCount(changed + counts.moved + counts.same));
        setTextColour(total_, palette.textSecondary);

        const bool hasRuns = !model.runs().empty();
        // The label names what a click will do, not the present state: with every run folded it
        // offers to expand.
        foldToggle_->setLabel(model.allCollapsed() ? texts.expandAll() : texts.collapseAll());
        foldToggle_->setVisible(hasRuns);
        foldGap_->setVisible(hasRuns);

        const bool hasBlocks = !model.blocks().empty();
        previous_->setToolTip(texts.previousChangeTooltip());
        next_->setToolTip(texts.nextChangeTooltip());
        previous_->setVisible(hasBlocks);
        next_->setVisible(hasBlocks);
        navGap_->setVisible(hasBlocks);
    }

    // Lists the texts in their order on the toolbar. isVisibleTo asks whether a label would show
    // if the view itself were shown, so the answer is right even before the window is on screen.
    QStringList shownTexts() const {
        QStringList shown;
        for (const QLabel* label : {modified_, moved_, same_, total_})
            if (label->isVisibleTo(view_))
                shown.append(label->text());
        if (foldToggle_->isVisibleTo(view_))
            shown.append(foldToggle_->label());
        return shown;
    }

    ExportControl* exportControl() const { return export_; }
    BookmarksButton* bookmarksButton() const { return bookmarks_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.surface);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), palette.border);
        // The lock cell's borders line up with the centre strip.
        const QRect r = lockCell_->geometry();
        painter.fillRect(QRectF(r.left(), 0, 1, height()), palette.border);
        // QRect::right() is left + width - 1, so this border fills the last pixel column inside
        // the cell. A cell at x 300 that is 40 wide gets its lines at 300 and 339.
        painter.fillRect(QRectF(r.right(), 0, 1, height()), palette.border);
    }

  private:
    // The parent widget and the source of all data; not owned. The child pointers below are owned
    // through Qt's parent chain, so nothing here deletes them.
    TextDiffView* view_;
    ExportControl* export_ = nullptr;
    QWidget* exportGap_ = nullptr;
    BookmarksButton* bookmarks_ = nullptr;
    GutterIconButton* lock_ = nullptr;
    QWidget* lockCell_ = nullptr;
    QLabel* caption_ = nullptr;
    BusyRing* busy_ = nullptr;
    QLabel* modified_ = nullptr;
    QLabel* moved_ = nullptr;
    QLabel* same_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* movedGap_ = nullptr;
    QWidget* foldGap_ = nullptr;
    QWidget* navGap_ = nullptr;
    AppTextButton* foldToggle_ = nullptr;
    GutterIconButton* previous_ = nullptr;
    GutterIconButton* next_ = nullptr;
};

// ---------------------------------------------------------------------------
// The panes: each paints only the view rows inside its viewport.

class TextPane : public QWidget {
  public:
    TextPane(TextDiffView* view, Side side) : QWidget(view), view_(view), side_(side) {
        // Without tracking, Qt sends move events only while a button is held, and the hover
        // effects would never start.
        setMouseTracking(true);
        // A promise to Qt that each paint covers all of the exposed area. paintEvent keeps it by
        // filling that area first, even with no rows; without the fill old pixels would stay
        // visible.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Keys go to the view, which holds the caret of both panes.
        setFocusPolicy(Qt::NoFocus);
        setObjectName(isLeft(side) ? QStringLiteral("leftPane") : QStringLiteral("rightPane"));
    }

    double offset() const { return view_->state_.offset(side_); }

    // The view row under a pane y, or -1 below the content.
    int viewRowAtY(double y) const {
        const TextViewModel& model = view_->model();
        // From pane to content coordinates: y 30 in a pane scrolled by 100 is content position
        // 130. The end is exclusive, so a position equal to contentHeight belongs to no row.
        const double contentY = y + offset();
        if (model.viewRowCount() == 0 || contentY < 0 || contentY >= model.contentHeight())
            return -1;
        return model.viewRowAt(contentY);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The clip tells a wrapped row which of its screen lines are exposed.
        painter.setClipRect(event->rect());
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(event->rect(), palette.surface);
        const TextViewModel& model = view_->model();
        if (model.viewRowCount() == 0)
            return;
        const double top = offset() + event->rect().top();
        // QRect::bottom() is the last row of pixels inside the rectangle, so one is added for an
        // exclusive end. An exposed area at top 40 with height 20 has bottom() 59 and ends at 60.
        const double bottom = offset() + event->rect().bottom() + 1;
        const AppLocalizations& texts = view_->texts();
        const bool left = isLeft(side_);
        // Starts at the view row that holds the top of the exposed area and stops at the first one
        // that begins at or below its end, so the cost depends on the exposed height and not on
        // the length of the text. The position is kept from going below zero before the lookup.
        for (int viewRow = model.viewRowAt(std::max(0.0, top)); viewRow < model.viewRowCount();
             ++viewRow) {
            const double rowTop = model.viewRowTop(viewRow);
            if (rowTop >= bottom)
                break;
            const QRectF cell(0, rowTop - offset(), width(), model.viewRowHeight(viewRow));
            const int row = model.rowOfViewRow(viewRow);
            // A negative row means this view row is a folded run and holds a FoldRow, which
            // std::get relies on; it throws for any other alternative. The left pane writes the
            // number of hidden lines, while the right pane shows a plain band of the same height.
            if (row < 0) {
                const int run = std::get<FoldRow>(model.viewRows()[size_t(viewRow)]).run;
                if (left)
                    paintFoldBar(painter, cell,
                                 texts.unchangedLinesFolded(hiddenCount(model.runs()[size_t(run)])),
                                 view_->hoveredFoldRow_ == viewRow, palette);
                else
                    painter.fillRect(cell, withOpacity(palette.backgroundDeep, kFoldBandOpacity));
                continue;
            }
            paintLineRow(painter, cell, view_->paneRow(row, side_), palette);
            // Laid over the finished row, so it has to be translucent for the text to stay
            // readable. It marks the lines the collapse button would fold.
            if (left && view_->hoveredRun_ && model.hiddenRowRun(row) == *view_->hoveredRun_)
                painter.fillRect(cell, withOpacity(palette.backgroundDeep, kHoveredRunTint));
        }
    }

    // Tells three places apart: below the content (viewRow and row both -1), a fold bar (viewRow
    // set, row negative) and a line (both set). Only the left pane reports hover, because the fold
    // text and the run tint are drawn there.
    void mouseMoveEvent(QMouseEvent* event) override {
        const int viewRow = viewRowAtY(event->position().y());
        const TextViewModel& model = view_->model();
        const int row = viewRow < 0 ? -1 : model.rowOfViewRow(viewRow);
        if (isLeft(side_)) {
            view_->setHoveredFoldRow(viewRow >= 0 && row < 0 ? std::optional<int>(viewRow)
                                                             : std::nullopt);
            const int run = row < 0 ? -1 : model.hiddenRowRun(row);
            view_->setHoveredRun(run >= 0 ? std::optional<int>(run) : std::nullopt);
            view_->hoveredLeftRow_ = row >= 0 ? std::optional<int>(row) : std::nullopt;
        }
        // During a drag the view gets the row of the press and the pointer's distance from that
        // row's top. The distance turns negative above the row and exceeds its height below it.
        if (pressRow_ && event->buttons().testFlag(Qt::LeftButton)) {
            const double dy = event->position().y() - pressRowTop_;
            view_->dragCaretFromRow(*pressRow_, side_, event->position().x(), dy);
        }
        QWidget::mouseMoveEvent(event);
    }

    // The pointer may leave without a last move event, so the left pane's hover is cleared here.
    // The strip's hovered row is left alone, as it belongs to the strip.
    void leaveEvent(QEvent* event) override {
        if (isLeft(side_)) {
            view_->setHoveredFoldRow(std::nullopt);
            view_->setHoveredRun(std::nullopt);
            view_->hoveredLeftRow_.reset();
        }
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        const int viewRow = viewRowAtY(event->position().y());
        const TextViewModel& model = view_->model();
        const int row = viewRow < 0 ? -1 : model.rowOfViewRow(viewRow);
        // A fold bar opens on the press. It returns before a press row is recorded, so the
        // matching release is not taken for a tap, and the row numbers looked up above are not
        // used again once the expansion has shifted them.
        if (event->button() == Qt::LeftButton && isLeft(side_) && viewRow >= 0 && row < 0) {
            view_->expandRun(std::get<FoldRow>(model.viewRows()[size_t(viewRow)]).run);
            return;
        }
        pressRow_.reset();
        tapX_.reset();
        if (event->button() != Qt::LeftButton || row < 0) {
            QWidget::mousePressEvent(event);
            return;
        }
        view_->setFocus(Qt::MouseFocusReason);
        tapX_ = event->position().x();
        pressRow_ = row;
        // A row at content position 440 in a pane scrolled by 400 has its top at 40; a press at y
        // 55 is then 15 pixels into the row. A wrapped row is several screen lines tall, so the
        // column lookup gets this distance as well as x.
        pressRowTop_ = model.viewRowTop(viewRow) - offset();
        const DiffLine& line = view_->rows()[size_t(row)];
        // The caret moves only when this side has a line in the row and the press is right of the
        // gutter. Other presses on a row are still remembered, so that the release can pass them
        // on as a tap.
        const bool hasLine = (isLeft(side_) ? line.leftLine : line.rightLine).has_value();
        if (hasLine && event->position().x() >= kRowTapGutter)
            view_->placeCaretFromRow(row, side_,
                                     view_->columnAtX(row, side_, event->position().x(),
                                                      event->position().y() - pressRowTop_),
                                     isShiftPressed(event->modifiers()));
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        view_->dragging_ = false;
        // The row is looked up again at the release. Below the content the lookup gives -1, which
        // never equals a recorded press row, so a drag that ends there is no tap.
        if (event->button() == Qt::LeftButton && pressRow_ && tapX_) {
            const int viewRow = viewRowAtY(event->position().y());
            const int row = viewRow < 0 ? -1 : view_->model().rowOfViewRow(viewRow);
            // A tap is a press and a release on the same row.
            if (row == *pressRow_)
                view_->handleRowTap(row, isLeft(side_), *tapX_,
                                    isControlPressed(event->modifiers()));
        }
        pressRow_.reset();
        tapX_.reset();
        QWidget::mouseReleaseEvent(event);
    }

    // Offers the menu on real lines only, but accepts the event in any case, so it does not travel
    // on to a parent widget.
    void contextMenuEvent(QContextMenuEvent* event) override {
        const int viewRow = viewRowAtY(event->pos().y());
        const int row = viewRow < 0 ? -1 : view_->model().rowOfViewRow(viewRow);
        if (row >= 0)
            view_->showRowMenu(row, side_, event->globalPos());
        event->accept();
    }

    void wheelEvent(QWheelEvent* event) override { view_->handleWheel(side_, event); }

    // The layout resizes the panes without resizing the view when the search row,
    // a minimap or the left scroll bar comes or goes: the scroll ranges, the wrap
    // width, the minimap frames and the header overlay follow the pane itself.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Needed even though applyWrap can lead to the same update: applyWrap returns early when
        // the column count is unchanged, and a new pane height or width still changes the scroll
        // ranges.
        view_->updateScrollRanges();
        view_->applyWrap();
        view_->placeStickyOverlay();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // A pane can move without changing size, and then no resize event comes; the overlay is
        // placed from the panes' geometry and would stay behind.
        view_->placeStickyOverlay();
    }

  private:
    TextDiffView* view_;
    Side side_;
    std::optional<int> pressRow_; // the row of the last press, while the button is down
    double pressRowTop_ = 0;      // that row's top in pane coordinates at the press
    std::optional<double> tapX_;  // x of the last press, consumed by the tap
};

// ---------------------------------------------------------------------------
// The centre strip: one cell per view row, always scrolled with the left pane,
// and the connector painted over it.

class CentreStrip : public QWidget {
  public:
    explicit CentreStrip(TextDiffView* view) : QWidget(view), view_(view) {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedWidth(TextDiffView::kStripWidth);
        setObjectName(QStringLiteral("centreStrip"));
    }

    // Gives the row and not the view row, so a negative result stands both for a fold bar and for
    // the space below the content. The strip's callers treat the two alike.
    int rowAtY(double y) const {
        const TextViewModel& model = view_->model();
        const double contentY = y + view_->leftOffset();
        if (model.viewRowCount() == 0 || contentY < 0 || contentY >= model.contentHeight())
            return -1;
        return model.rowOfViewRow(model.viewRowAt(contentY));
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(event->rect(), palette.backgroundDeep);
        const TextViewModel& model = view_->model();
        const DiffRows& rows = view_->rows();
        const double offset = view_->leftOffset();
        if (model.viewRowCount() > 0) {
            const std::optional<ChangeBlock> current = view_->state_.currentBlock();
            const QFont markerFont = gutterFont(view_->config_.fontSize, true);
            painter.setFont(markerFont);
            // Walks the whole visible height whatever the exposed area is, starting with the row
            // cut by the upper edge. The connector comes after the loop because it lies over the
            // cells.
            for (int viewRow = model.viewRowAt(std::max(0.0, offset));
                 viewRow < model.viewRowCount(); ++viewRow) {
                const double rowTop = model.viewRowTop(viewRow) - offset;
                if (rowTop >= height())
                    break;
                const QRectF cell(0, rowTop, width(), model.viewRowHeight(viewRow));
                const int row = model.rowOfViewRow(viewRow);
                if (row < 0) {
                    painter.fillRect(cell, withOpacity(palette.backgroundDeep, kFoldBandOpacity));
                    continue;
                }
                // The block is half open: one with start 5 and end 8 tints rows 5, 6 and 7. The
                // tint goes below the cell's own content, so it is painted first.
                if (current && row >= current->start && row < current->end)
                    painter.fillRect(cell, withOpacity(palette.accent, kCurrentBlockTint));
                view_->paintStripCell(painter, cell, row, palette);
            }
        }
        ConnectorInputs inputs;
        inputs.rows = &rows;
        inputs.model = &model;
        // The connector gets the addresses of the rows, the model and the index. The index has to
        // be built from the same rows and geometry as are being painted, which is why model
        // changes rebuild it before they ask for a repaint.
        inputs.index = &view_->connectorIndex_;
        inputs.scrollOffset = offset;
        inputs.highlightedRow = view_->connectorRow();
        paintConnector(painter, QSizeF(size()), inputs, palette);
    }

    // Sets the hovered run when the row belongs to one but never clears it. The collapse button
    // sits on the strip, so it stays in place while the pointer crosses rows outside the run on
    // its way there.
    void mouseMoveEvent(QMouseEvent* event) override {
        const int row = rowAtY(event->position().y());
        view_->setHoveredRow(row >= 0 ? std::optional<int>(row) : std::nullopt);
        const int run = row < 0 ? -1 : view_->model().hiddenRowRun(row);
        if (run >= 0)
            view_->setHoveredRun(run);
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        // Only the row hover ends here. The hovered run stays until the left pane replaces or
        // clears it, or the run is collapsed.
        view_->setHoveredRow(std::nullopt);
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        const int row = rowAtY(event->position().y());
        // The strip acts on the press and needs no matching release. Fold bars and other buttons
        // go to the base class.
        if (event->button() == Qt::LeftButton && row >= 0) {
            view_->stripTap(row, event->position().x());
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

    // The strip only ever follows the left pane; the user does not scroll it.
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

  private:
    TextDiffView* view_;
};

// ---------------------------------------------------------------------------
// The view.

TextDiffView::TextDiffView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("textDiffView"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    searchBar_ = new QWidget(this);
    searchBar_->setObjectName(QStringLiteral("searchBar"));
    auto* searchRow = new QHBoxLayout(searchBar_);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(kSearchGap);
    // Builds the callbacks for one search field. The side is captured by value because the
    // callbacks outlive this call; closing takes no side, as one call closes the search for both
    // fields.
    const auto searchActions = [this](bool isLeft) {
        SearchField::Actions actions;
        const Side side = sideOf(isLeft);
        actions.onText = [this, side](const QString& text) {
            if (state_.setSearchQuery(side, text))
                runSideSearch(side);
        };
        actions.onStep = [this, side](int step) { stepSearchMatch(side, step); };
        actions.onClose = [this] { closeSearch(); };
        return actions;
    };
    leftSearch_ =
        new SearchField(QStringLiteral("leftSearchField"), searchActions(true), searchBar_);
    rightSearch_ =
        new SearchField(QStringLiteral("rightSearchField"), searchActions(false), searchBar_);
    searchRow->addWidget(leftSearch_, 1);
    searchRow->addWidget(rightSearch_, 1);
    searchBar_->hide();
    column->addWidget(searchBar_);

    toolbar_ = new DiffToolbar(this);
    column->addWidget(toolbar_);

    auto* body = new QHBoxLayout;
    // Kept so that refreshChrome can later put the minimaps directly beside the panes.
    body_ = body;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    leftVScroll_ = new QScrollBar(Qt::Vertical, this);
    leftVScroll_->setObjectName(QStringLiteral("leftVerticalScrollBar"));
    // toggleSyncScroll shows this bar while the two sides scroll apart.
    leftVScroll_->hide();
    leftPane_ = new TextPane(this, Side::left);
    strip_ = new CentreStrip(this);
    rightPane_ = new TextPane(this, Side::right);
    rightVScroll_ = new QScrollBar(Qt::Vertical, this);
    rightVScroll_->setObjectName(QStringLiteral("rightVerticalScrollBar"));
    body->addWidget(leftVScroll_);
    body->addWidget(leftPane_, 1);
    body->addWidget(strip_);
    body->addWidget(rightPane_, 1);
    body->addWidget(rightVScroll_);
    column->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    leftHScroll_ = new QScrollBar(Qt::Horizontal, this);
    rightHScroll_ = new QScrollBar(Qt::Horizontal, this);
    leftHScroll_->setObjectName(QStringLiteral("leftHorizontalScrollBar"));
    rightHScroll_->setObjectName(QStringLiteral("rightHorizontalScrollBar"));
    leftHSpacer_ = new QWidget(this);
    rightHSpacer_ = new QWidget(this);
    for (QWidget* spacer : {leftHSpacer_, rightHSpacer_}) {
        // As wide as a minimap: while the minimaps are shown they take room beside the panes, and
        // these spacers keep the horizontal bars lined up under the panes.
        spacer->setFixedSize(kMinimapWidth, kHScrollHeight);
        spacer->hide();
    }
    bottom->addWidget(leftHSpacer_);
    for (QScrollBar* bar : {leftHScroll_, rightHScroll_}) {
        bar->setFixedHeight(kHScrollHeight);
        bottom->addWidget(bar, 1);
    }
    bottom->addWidget(rightHSpacer_);
    column->addLayout(bottom);

    // A child of the strip, so its position is in strip coordinates. Its action reads the hovered
    // run at the moment of the click, so one button serves every run.
    collapseButton_ = new GutterIconButton(
        QStringLiteral("keyboard_arrow_up"), QString(),
        [this] {
            if (hoveredRun_)
                collapseRun(*hoveredRun_);
        },
        std::nullopt, GutterIconButton::kDefaultSize, strip_);
    collapseButton_->setObjectName(QStringLiteral("collapseRunButton"));
    collapseButton_->hide();

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(kChangeScrollMs);
    scrollAnimation_->setEasingCurve(changeScrollCurve());
    // Calls scrollSide and not scrollTo, because scrollTo stops this very animation and would end
    // it on the first step. Only the left side is driven.
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scrollSide(Side::left, value.toDouble()); });
    revealAnimation_ = new QVariantAnimation(this);
    revealAnimation_->setDuration(kRevealMs);
    revealAnimation_->setEasingCurve(changeScrollCurve());
    connect(revealAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scrollSide(Side::left, value.toDouble()); });

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(kCaretBlinkMs);
    // Each tick flips the shown state and repaints only the pane that holds the caret. Without a
    // caret the flag still flips but nothing is painted.
    connect(blinkTimer_, &QTimer::timeout, this, [this] {
        caretVisible_ = !caretVisible_;
        if (const std::optional<CaretPosition>& caret = state_.caret())
            (isLeft(caret->side) ? leftPane_ : rightPane_)->update();
    });
    // Ctrl+F is the view's wherever the focus is in its window.
    qApp->installEventFilter(this);

    // A move of the bar goes to the state, and scrollSide then writes both bars back with their
    // signals blocked, so the two directions do not feed each other.
    connect(rightVScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { scrollSide(Side::right, value); });
    connect(leftVScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { scrollSide(Side::left, value); });
    // The header chips fade by what text they would cover, which moves with
    // the horizontal offsets.
    const auto passHOffsets = [this] {
        if (stickyOverlay_)
            stickyOverlay_->setContent(
                model(), config_.rows, config_.fontSize, leftMinimap_ ? kMinimapWidth : 0,
                leftMinimap_ ? kMinimapWidth : 0, horizontalOffset(true), horizontalOffset(false));
    };
    // passHOffsets is a local lambda, so each slot keeps its own copy of it. Sideways scrolling
    // belongs to one side: the other pane is neither moved nor repainted.
    connect(leftHScroll_, &QScrollBar::valueChanged, this, [this, passHOffsets](int value) {
        state_.setHorizontalOffset(Side::left, value);
        leftPane_->update();
        passHOffsets();
        Q_EMIT viewChanged();
    });
    connect(rightHScroll_, &QScrollBar::valueChanged, this, [this, passHOffsets](int value) {
        state_.setHorizontalOffset(Side::right, value);
        rightPane_->update();
        passHOffsets();
        Q_EMIT viewChanged();
    });

    // Comes last because it reaches into the search fields, bars, strip and toolbar, which must
    // all exist. refreshChrome follows, since it reads the model's headers and the scroll range
    // set here.
    rebuildModel();
    refreshChrome();
}

TextDiffView::~TextDiffView() {
    // Taken off before the members go, so that no application event reaches a partly destroyed
    // view.
    qApp->removeEventFilter(this);
    // The panel calls into the view; it goes first.
    delete bookmarksPanel_;
}

const AppLocalizations& TextDiffView::texts() const {
    return textLocalizations(this);
}

const DiffRows& TextDiffView::rows() const {
    return config_.rows ? *config_.rows : noRows();
}

QWidget* TextDiffView::leftPane() const {
    return leftPane_;
}
QWidget* TextDiffView::rightPane() const {
    return rightPane_;
}
QWidget* TextDiffView::centreStrip() const {
    return strip_;
}

void TextDiffView::setConfig(TextDiffViewConfig config) {
    // The comparisons have to come before the move: afterwards config_ holds the new values and
    // nothing would count as changed.
    const bool rowsChanged = config.rows != config_.rows;
    const bool fontChanged = config.fontSize != config_.fontSize;
    const bool wrapChanged = config.wrapLines != config_.wrapLines;
    config_ = std::move(config);
    state_.setEditable(Side::left, config_.leftEditable);
    state_.setEditable(Side::right, config_.rightEditable);
    state_.setAnchors(config_.anchors);
    // Reduces bookmarks to their line numbers, which is all the state needs in order to mark
    // lines; labels are dropped and a line listed twice counts once.
    const auto lineSet = [](const LineBookmarks& marks) {
        QSet<int> lines;
        for (const LineBookmark& mark : marks)
            lines.insert(mark.line);
        return lines;
    };
    state_.setBookmarkedLines(Side::left, lineSet(config_.leftBookmarks));
    state_.setBookmarkedLines(Side::right, lineSet(config_.rightBookmarks));
    // New rows are handed over together with the font size, so rebuildModel covers a change of
    // both. A new size alone keeps the rows and needs only new row heights, and with them a new
    // connector index and new ranges.
    if (rowsChanged) {
        rebuildModel();
    } else if (fontChanged) {
        state_.setFontSize(config_.fontSize);
        connectorIndex_ = ConnectorIndex::build(rows(), model());
        updateScrollRanges();
    }
    // The number of columns depends on the font's width as well as on the wrap setting. applyWrap
    // reads config_, so it has to run after the assignment above, and it does nothing when the
    // number stays the same.
    if (rowsChanged || fontChanged || wrapChanged)
        applyWrap();
    toolbar_->refresh();
    refreshChrome();
    if (bookmarksPanel_)
        bookmarksPanel_->setBookmarks(config_.leftBookmarks, config_.rightBookmarks);
    // Needed even when no step above repainted, because whitespace marks and highlights, for
    // example, are read only while painting. Several update calls in a row are merged by Qt.
    repaintAll();
}

void TextDiffView::rebuildModel() {
    // setRows reports whether the view state was carried over to the new rows. That answer decides
    // whether the widgets are reset or only brought up to date.
    const bool kept = state_.setRows(config_.rows, config_.fontSize);
    if (!kept) {
        // A fresh result: no caret, no selection, no search, no hover.
        blinkTimer_->stop();
        // The timer may have stopped in the hidden phase; the next caret has to start visible.
        caretVisible_ = true;
        dragging_ = false;
        syncSearchFields();
        searchBar_->hide();
        hoveredRun_.reset();
        hoveredRow_.reset();
        hoveredFoldRow_.reset();
        // The signals are left on here on purpose of the slots: if a bar stood elsewhere, its slot
        // also stores the 0 in the state and repaints the pane.
        leftHScroll_->setValue(0);
        rightHScroll_->setValue(0);
    } else {
        // The search goes on with the new rows, so the fields are given the match count and
        // current match that the state now holds.
        leftSearch_->setMatches(int(state_.search(Side::left).matches.size()),
                                state_.search(Side::left).current);
        rightSearch_->setMatches(int(state_.search(Side::right).matches.size()),
                                 state_.search(Side::right).current);
    }
    // Built from the model that setRows has just replaced, and before the ranges, whose update
    // also places the collapse button.
    connectorIndex_ = ConnectorIndex::build(rows(), model());
    updateScrollRanges();
    toolbar_->refresh();
}

LineSpan TextDiffView::visibleLines(bool isLeft) const {
    const TextViewModel& model = this->model();
    if (!config_.rows || model.viewRowCount() == 0)
        return {};
    const double offset = state_.offset(sideOf(isLeft));
    const int top = model.viewRowAt(offset);
    // The row that holds the viewport's lower edge counts as visible, even if the edge only
    // touches it. The minimum of 1 gives a usable position while the pane has no height yet.
    const int bottom = model.viewRowAt(offset + std::max(1.0, viewportHeight()));
    const DiffRows& rows = *config_.rows;
    int first = -1;
    int last = -1;
    for (int k = top; k >= 0 && k <= bottom; ++k) {
        const int row = model.rowOfViewRow(k);
        if (row < 0 || row >= int(rows.size()))
            continue;
        const std::optional<int>& number =
            isLeft ? rows[size_t(row)].leftLine : rows[size_t(row)].rightLine;
        if (!number)
            continue;
        // Line numbers count from 1 and the result from 0 with an exclusive end. Visible numbers
        // 11, 12 and 14 give first 10 and last 13, returned as {10, 14}. Fold bars and rows
        // without a line on this side are skipped, and if nothing is left the span is empty.
        if (first < 0 || *number - 1 < first)
            first = *number - 1;
        last = std::max(last, *number - 1);
    }
    if (first < 0)
        return {};
    return {first, last + 1};
}

// The panes sit in one layout row and share its height, so the left one speaks for both.
double TextDiffView::viewportHeight() const {
    return leftPane_->height();
}

void TextDiffView::updateScrollRanges() {
    const double viewport = viewportHeight();
    // The state has to know the viewport height before it is asked for maxOffset below.
    state_.setViewportHeight(viewport);
    const TextViewModel& model = this->model();
    const int maxV = int(state_.maxOffset());
    const int rowStep = int(model.lineRowHeight());
    for (QScrollBar* bar : {leftVScroll_, rightVScroll_}) {
        // setRange pulls the value into the new range and would signal that. A bar at 500 whose
        // maximum drops to 300 would otherwise start a scroll in the middle of this update.
        QSignalBlocker block(bar);
        bar->setRange(0, maxV);
        bar->setPageStep(std::max(1, int(viewport)));
        bar->setSingleStep(rowStep);
    }
    const bool wrapping = state_.wrapColumns() > 0;
    // These bars keep their signals, so a value cut by a smaller range also reaches the state
    // through its slot. Content 812.3 wide in a pane of 600 gives a maximum of 213; rounding up
    // keeps the last part of a pixel reachable.
    const auto horizontal = [wrapping](QScrollBar* bar, double contentWidth, int paneWidth) {
        // A wrapped pane shows every column: nothing to scroll sideways.
        bar->setRange(0, wrapping ? 0 : int(std::max(0.0, std::ceil(contentWidth - paneWidth))));
        bar->setPageStep(std::max(1, paneWidth));
    };
    horizontal(leftHScroll_, model.leftContentWidth(), leftPane_->width());
    horizontal(rightHScroll_, model.rightContentWidth(), rightPane_->width());
    // After the ranges, because a bar cuts its value to the range it has at that moment.
    syncScrollBars();
    placeCollapseButton();
    updateChromeScroll();
}

void TextDiffView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollRanges();
    applyWrap();
}

int TextDiffView::wrapColumnsForPanes() const {
    if (!config_.wrapLines)
        return 0;
    // Both sides wrap at the same column, so a row's two halves break alike;
    // the narrower pane decides.
    const double area =
        std::min(leftPane_->width(), rightPane_->width()) - kLineTextInset - kCaretWidth - 1;
    // One letter's advance stands for every column, which fits a fixed-pitch font. An area of 403
    // pixels with an advance of 8 gives 50 columns.
    const double advance = QFontMetricsF(lineFont(config_.fontSize)).horizontalAdvance(u'x');
    if (area <= 0 || advance <= 0)
        return 1;
    // Never 0 while wrapping is on, since 0 columns means no wrapping; a very narrow pane wraps
    // after each character.
    return std::max(1, int(std::floor(area / advance)));
}

void TextDiffView::applyWrap() {
    const int columns = wrapColumnsForPanes();
    // Also ends a loop: foldsChanged may change the layout, which resizes the panes, which call
    // applyWrap again. Once the number of columns settles, the chain stops here.
    if (columns == state_.wrapColumns())
        return;
    state_.setWrapColumns(columns);
    if (columns > 0) {
        // Silent, because each slot would repaint and signal by itself, while foldsChanged below
        // does both for the whole view.
        QSignalBlocker blockLeft(leftHScroll_);
        QSignalBlocker blockRight(rightHScroll_);
        leftHScroll_->setValue(0);
        rightHScroll_->setValue(0);
    }
    // Wrapping changes row heights just as folding does, so the same chain of updates is needed.
    foldsChanged();
}

void TextDiffView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The toolbar's labels hold copies of texts and colours, so they must be set again; the
    // painted parts read the palette on each paint. The event can come while the constructor is
    // still running, before there is a toolbar.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) &&
        toolbar_)
        toolbar_->refresh();
}

void TextDiffView::syncScrollBars() {
    // The bars hold whole pixels and the state holds fractions. With signals on, an offset of
    // 100.4 would be shown as 100, come back as a scroll to 100 and lose its fraction.
    QSignalBlocker blockLeft(leftVScroll_);
    QSignalBlocker blockRight(rightVScroll_);
    leftVScroll_->setValue(int(std::lround(state_.offset(Side::left))));
    rightVScroll_->setValue(int(std::lround(state_.offset(Side::right))));
}

// The offset is given to the state first, and everything after reads both sides back from it, so a
// side that moved along with this one is updated as well.
void TextDiffView::scrollSide(Side side, double offset) {
    state_.scrollTo(side, offset);
    syncScrollBars();
    updateChromeScroll();
    repaintAll();
}

void TextDiffView::scrollTo(double offset) {
    // A running animation would overwrite the jump with its next step.
    scrollAnimation_->stop();
    scrollSide(Side::left, offset);
}

void TextDiffView::repaintAll() {
    leftPane_->update();
    rightPane_->update();
    strip_->update();
    // The collapse button is a widget and not part of the strip's painting, so it has to be moved
    // by hand whenever the rows under it may have moved.
    placeCollapseButton();
    Q_EMIT viewChanged();
}

void TextDiffView::handleWheel(Side side, QWheelEvent* event) {
    // Accepted before any branch, so a wheel turn over a pane is never passed on to scroll a
    // parent, even at the end of the text.
    event->accept();
    const QPoint angle = event->angleDelta();
    // The view does not change its own size. It asks the host for one step per event, however
    // large the turn, and a new size arrives through setConfig.
    if (isControlPressed(event->modifiers())) {
        // Control+wheel only sizes the text; the panes do not scroll.
        if (angle.y() != 0 && config_.onFontSizeChange)
            config_.onFontSizeChange(angle.y() < 0 ? config_.fontSize - 1 : config_.fontSize + 1);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    if (angle.x() != 0 || pixels.x() != 0) {
        // Pixel deltas from precise devices win over angles. The sign is turned because Qt's
        // positive delta moves the content right, which means a smaller offset; an angle of 120
        // gives -40 pixels.
        const double dx = pixels.x() != 0
                              ? -pixels.x()
                              : -angle.x() / kAngleUnitsPerNotch * kHorizontalWheelPixelsPerNotch;
        QScrollBar* bar = isLeft(side) ? leftHScroll_ : rightHScroll_;
        // Only the bar is set. Its slot passes the value to the state and repaints, and no signal
        // comes when the bar is already at its end.
        bar->setValue(std::clamp(int(std::lround(bar->value() + dx)), 0, bar->maximum()));
    }
    if (angle.y() != 0 || pixels.y() != 0) {
        const double dy = pixels.y() != 0 ? -pixels.y()
                                          : -angle.y() / kAngleUnitsPerNotch * kWheelRowsPerNotch *
                                                model().lineRowHeight();
        // The user's turn takes over from a running jump to a change, which would otherwise pull
        // the text back.
        scrollAnimation_->stop();
        scrollSide(side, state_.offset(side) + dy);
    }
}

void TextDiffView::toggleSyncScroll() {
    state_.toggleSyncScroll();
    // Showing the bar takes width from the left pane, whose resize event then updates ranges,
    // wrapping and the overlay.
    leftVScroll_->setVisible(!state_.syncScroll());
    toolbar_->refresh();
    Q_EMIT viewChanged();
}

void TextDiffView::setHoveredRow(std::optional<int> row) {
    // Move events come for every few pixels; without this check each would repaint the strip and
    // signal a change.
    if (hoveredRow_ == row)
        return;
    hoveredRow_ = row;
    strip_->update();
    Q_EMIT viewChanged();
}

void TextDiffView::setHoveredRun(std::optional<int> run) {
    if (hoveredRun_ == run)
        return;
    hoveredRun_ = run;
    // Only the left pane draws the run's tint. On the strip just the button changes, and it is
    // placed separately.
    leftPane_->update();
    placeCollapseButton();
    Q_EMIT viewChanged();
}

void TextDiffView::setHoveredFoldRow(std::optional<int> viewRow) {
    if (hoveredFoldRow_ == viewRow)
        return;
    hoveredFoldRow_ = viewRow;
    leftPane_->setCursor(viewRow ? Qt::PointingHandCursor : Qt::ArrowCursor);
    leftPane_->update();
}

void TextDiffView::placeCollapseButton() {
    if (!collapseButton_)
        return;
    const TextViewModel& viewModel = model();
    // The hovered index can outlast the runs it was taken from, so it is checked against the
    // present list before use. A run that is already folded has nothing to collapse.
    if (!hoveredRun_ || *hoveredRun_ >= int(viewModel.runs().size()) ||
        viewModel.runs()[size_t(*hoveredRun_)].collapsed) {
        collapseButton_->hide();
        return;
    }
    const FoldableRun& run = viewModel.runs()[size_t(*hoveredRun_)];
    // The end is exclusive: a run with start 10 and end 15 covers rows 10 to 14 and its middle is
    // (10 + 15 - 1) / 2 = 12.
    const int middle = (run.start + run.end - 1) / 2;
    const int viewRow = viewModel.viewRowOfRow(middle);
    if (viewRow < 0) {
        collapseButton_->hide();
        return;
    }
    const double top = viewModel.viewRowTop(viewRow) - leftOffset();
    const QSize hint = collapseButton_->sizeHint();
    collapseButton_->setToolTip(texts().collapseAll());
    // Centred across the strip and on the height of a single line. In a 20 pixel row a 16 pixel
    // button starts 2 pixels below the row's top; in a wrapped row it stays at the first screen
    // line.
    collapseButton_->setGeometry((kStripWidth - hint.width()) / 2,
                                 int(top + (viewModel.lineRowHeight() - hint.height()) / 2),
                                 hint.width(), hint.height());
    collapseButton_->show();
}

// The common end of every fold and wrap change. The index and the ranges come first because the
// minimaps, the pinned headers and the painting depend on the new geometry.
void TextDiffView::foldsChanged() {
    connectorIndex_ = ConnectorIndex::build(rows(), model());
    updateScrollRanges();
    toolbar_->refresh();
    refreshChrome();
    repaintAll();
}

void TextDiffView::toggleAllFolds() {
    state_.toggleAllFolds();
    foldsChanged();
}

void TextDiffView::expandRun(int runIndex) {
    if (!state_.expandRun(runIndex))
        return;
    // The value is a view row number, and expanding the run shifts those numbers, so it would now
    // point at some other row.
    hoveredFoldRow_.reset();
    foldsChanged();
}

void TextDiffView::collapseRun(int runIndex) {
    if (!state_.collapseRun(runIndex))
        return;
    // Hides the button as well, since foldsChanged places it again and finds no hovered run.
    hoveredRun_.reset();
    foldsChanged();
}

void TextDiffView::nextChange() {
    if (const std::optional<int> row = state_.nextChange())
        scrollToRow(*row);
}

void TextDiffView::previousChange() {
    if (const std::optional<int> row = state_.previousChange())
        scrollToRow(*row);
}

void TextDiffView::scrollToRow(int row) {
    // Done before the early return, because the current block may have changed, and with it the
    // tint, even when there is no position to scroll to.
    strip_->update();
    const std::optional<double> target = state_.blockTarget(row);
    if (!target)
        return;
    scrollAnimation_->stop();
    // Starts from where the left side is now, so a second jump during the first goes on smoothly
    // from the point reached.
    scrollAnimation_->setStartValue(leftOffset());
    scrollAnimation_->setEndValue(*target);
    scrollAnimation_->start();
}

TextDiffView::LineCell TextDiffView::lineCell(int row, bool isLeft) const {
    LineCell cell;
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return cell;
    const DiffLine& line = all[size_t(row)];
    // A side's text as the view holds it now: its own edited line when it has
    // one, else the row's content.
    const auto currentText = [&](bool left) -> std::optional<QString> {
        const std::optional<QString>& content = left ? line.leftContent : line.rightContent;
        if (!content)
            return std::nullopt;
        const std::optional<int>& number = left ? line.leftLine : line.rightLine;
        // Edited lines win over the row's content, but only for numbers from 1 to the count of
        // lines held. With 5 lines held, a row numbered 7 falls back to its content. A side
        // without content stays empty in either case.
        if (state_.holdsOwnLines() && number) {
            const QString text = state_.lineText(row, sideOf(left));
            const int count = int(state_.sideLines(sideOf(left)).size());
            if (*number >= 1 && *number <= count)
                return text;
        }
        return content;
    };
    cell.lineNumber = isLeft ? line.leftLine : line.rightLine;
    cell.text = currentText(isLeft);
    cell.sideEmpty = !cell.text.has_value();
    // An empty side has no text that could differ, so it is reported as unchanged whatever the
    // row's status is.
    cell.status = cell.sideEmpty ? DiffStatus::same : line.status;
    // The other side's text is needed only to compare words within a modified row; other rows
    // leave it unset.
    if (line.status == DiffStatus::modified)
        cell.otherText = currentText(!isLeft);
    return cell;
}

// Collects all that the painter needs for one side of one row, so painting itself does not touch
// the state. The row must be valid here: lineCell checks it, but the direct access to the row does
// not.
LineTextRow TextDiffView::paneRow(int row, Side side) const {
    const bool left = isLeft(side);
    const LineCell cell = lineCell(row, left);
    const DiffLine& line = rows()[size_t(row)];
    LineTextRow painted;
    painted.lineNumber = cell.lineNumber;
    painted.text = cell.text;
    painted.status = cell.status;
    painted.sideEmpty = cell.sideEmpty;
    painted.otherText = cell.otherText;
    painted.isLeft = left;
    painted.horizontalOffset = state_.horizontalOffset(side);
    painted.fontSize = config_.fontSize;
    painted.showWhitespace = config_.showWhitespace;
    painted.wrapColumns = state_.wrapColumns();
    painted.lineHeight = model().lineRowHeight();
    painted.isGroupStart = line.isGroupStart;
    painted.groupId = line.groupId;
    painted.wordDiffs = &wordDiffs_;
    painted.highlighted = state_.selectedRow() == row && state_.selectedRowSide() == side;
    painted.bookmarked = cell.lineNumber && state_.isBookmarked(side, *cell.lineNumber);
    const std::optional<CaretPosition>& caret = state_.caret();
    if (caret && caret->row == row && caret->side == side) {
        painted.caretColumn = caret->column;
        painted.caretVisible = caretVisible_;
    }
    // Relies on a selection existing only together with a caret, whose side is the side of the
    // selection.
    if (const std::optional<SelectionRange> range = state_.selectionRange();
        range && caret->side == side && cell.text && row >= range->start.row &&
        row <= range->end.row) {
        const int length = editableLength(*cell.text);
        // The first row is selected from the start column, the last up to the end column, and rows
        // between in full. A selection from row 3, column 4 to row 5, column 2 takes row 3 from 4
        // on, all of row 4 and columns 0 to 1 of row 5. Columns are cut to the line's length, and
        // an empty line gets no selection.
        const int from = row == range->start.row ? std::min(range->start.column, length) : 0;
        const int to = row == range->end.row ? std::min(range->end.column, length) : length;
        if (from < to) {
            painted.selectionStart = from;
            painted.selectionEnd = to;
        }
    }
    const SideSearch& search = state_.search(side);
    const std::vector<SearchMatch>& matches = search.matches;
    // The matches have to be sorted by row. The search then finds the first one of this row
    // without walking the whole list for every row painted.
    const auto first = std::lower_bound(matches.begin(), matches.end(), row,
                                        [](const SearchMatch& m, int r) { return m.row < r; });
    for (auto it = first; it != matches.end() && it->row == row; ++it) {
        const ColumnRange hit{it->start, it->end};
        painted.searchMatches.push_back(hit);
        // The current match is an index into the whole list, not into this row's matches, so the
        // position is counted from the list's beginning.
        if (int(it - matches.begin()) == search.current)
            painted.currentMatch = hit;
    }
    const SharedHighlights& spans = left ? config_.leftHighlights : config_.rightHighlights;
    // Line numbers start at 1 and the highlights at 0. The highlights may cover fewer lines than
    // the text, and lines beyond them keep no colours.
    if (spans && cell.lineNumber && *cell.lineNumber >= 1 && *cell.lineNumber <= spans->size())
        painted.colours = spans->line(*cell.lineNumber - 1);
    return painted;
}

QStringList TextDiffView::sideLines(bool isLeft) const {
    return state_.sideLines(sideOf(isLeft));
}

QStringList TextDiffView::toolbarTexts() const {
    return toolbar_->shownTexts();
}

// ---------------------------------------------------------------------------
// The chrome: minimaps, pinned headers, export and bookmarks.

void TextDiffView::refreshChrome() {
    const bool showMinimap = config_.showMinimap;
    // The two minimaps are created and deleted together, so a test of the left pointer answers for
    // both throughout the view.
    if (showMinimap && !leftMinimap_) {
        // A jump moves one pane; the other follows while scrolling is synchronised.
        leftMinimap_ = new Minimap(
            true,
            [this](double offset) {
                revealAnimation_->stop();
                scrollTo(offset);
            },
            this);
        rightMinimap_ = new Minimap(
            false,
            [this](double offset) {
                // The left callback goes through scrollTo, which stops this animation itself. This
                // one calls scrollSide directly and has to stop both.
                scrollAnimation_->stop();
                revealAnimation_->stop();
                scrollSide(Side::right, offset);
            },
            this);
        body_->insertWidget(body_->indexOf(leftPane_), leftMinimap_);
        // The left map goes before its pane and the right one after its own. The position is asked
        // for again here because the first insertion has moved the right pane along.
        body_->insertWidget(body_->indexOf(rightPane_) + 1, rightMinimap_);
        leftMinimap_->show();
        rightMinimap_->show();
    } else if (!showMinimap && leftMinimap_) {
        // Deleting a widget also takes it out of the layout. The pointers are cleared because
        // other methods use them to tell whether the maps exist.
        delete leftMinimap_;
        delete rightMinimap_;
        leftMinimap_ = nullptr;
        rightMinimap_ = nullptr;
    }
    leftHSpacer_->setVisible(showMinimap);
    rightHSpacer_->setVisible(showMinimap);
    if (leftMinimap_) {
        leftMinimap_->setContent(model(), config_.rows, config_.leftHighlights,
                                 state_.bookmarkedLines(Side::left));
        rightMinimap_->setContent(model(), config_.rows, config_.rightHighlights,
                                  state_.bookmarkedLines(Side::right));
    }

    // The overlay exists only while the model has headers, so texts without any pay nothing for
    // it.
    if (model().hasHeaders() && !stickyOverlay_) {
        stickyOverlay_ = new StickyHeaderOverlay(this);
        stickyOverlay_->setObjectName(QStringLiteral("stickyHeaderOverlay"));
        stickyOverlay_->show();
    } else if (!model().hasHeaders() && stickyOverlay_) {
        delete stickyOverlay_;
        stickyOverlay_ = nullptr;
    }
    if (stickyOverlay_) {
        const double inset = showMinimap ? kMinimapWidth : 0;
        stickyOverlay_->setContent(model(), config_.rows, config_.fontSize, inset, inset,
                                   horizontalOffset(true), horizontalOffset(false));
        placeStickyOverlay();
    }
    // Last, because minimaps and an overlay created above do not know the scroll position yet.
    updateChromeScroll();
}

void TextDiffView::updateChromeScroll() {
    // updateScrollRanges gives both vertical bars the same range, so the right one speaks for both
    // sides. The ranges must be up to date before this is read.
    const double maxScroll = rightVScroll_->maximum();
    if (leftMinimap_) {
        leftMinimap_->setScroll(leftOffset(), leftPane_->height(), maxScroll);
        rightMinimap_->setScroll(rightOffset(), rightPane_->height(), maxScroll);
    }
    if (stickyOverlay_)
        stickyOverlay_->setScroll(leftOffset());
}

void TextDiffView::placeStickyOverlay() {
    if (!stickyOverlay_)
        return;
    // Over both panes and the strip, and over the minimaps while they show, so
    // the overlay's insets line the chips up with the panes' text.
    const int inset = leftMinimap_ ? kMinimapWidth : 0;
    const QRect left = leftPane_->geometry();
    const QRect right = rightPane_->geometry();
    // With an inset of 80 and a left pane starting at x 80, the overlay starts at 0. The height is
    // the panes' own, so the toolbar and the bottom bars stay uncovered.
    stickyOverlay_->setGeometry(QRect(QPoint(left.left() - inset, left.top()),
                                      QPoint(right.right() + inset, left.bottom())));
    // Widgets created later, such as the minimaps, lie above earlier ones, so the overlay is
    // brought to the front each time.
    stickyOverlay_->raise();
}

ExportControl* TextDiffView::exportControl() const {
    return toolbar_->exportControl();
}

BookmarksButton* TextDiffView::bookmarksButton() const {
    return toolbar_->bookmarksButton();
}

BookmarksPanel* TextDiffView::bookmarksPanel() const {
    return bookmarksPanel_;
}

BookmarksPanel* TextDiffView::showBookmarksPanel() {
    // There is at most one panel; a second request brings the open one forward.
    if (bookmarksPanel_) {
        bookmarksPanel_->raise();
        bookmarksPanel_->activateWindow();
        return bookmarksPanel_;
    }
    // The callbacks are copied before the call: the host may hand the view a
    // new config (and so new callbacks) from inside them.
    BookmarksPanelActions actions;
    actions.rename = [this](int line, bool isLeft, const std::optional<QString>& label) {
        if (const auto rename = config_.onRenameBookmark)
            rename(line, isLeft, label.value_or(QString()));
    };
    // There is no separate callback for removal: the panel lists lines that have a bookmark, and
    // toggling one of those takes it away. The label is left empty.
    actions.remove = [this](int line, bool isLeft) {
        if (const auto toggle = config_.onToggleBookmark)
            toggle(line, isLeft, QString());
    };
    actions.clear = [this](BookmarkSide side) {
        const auto clear = config_.onClearBookmarks;
        if (!clear)
            return;
        // The host gets no value for both sides, true for the left and false for the right.
        clear(side == BookmarkSide::both ? std::nullopt
                                         : std::optional<bool>(side == BookmarkSide::left));
    };
    actions.goTo = [this](int row) {
        // The panel closes first, so it does not cover the row being scrolled to. It is still
        // alive while this callback runs, as Qt deletes it later through the event loop.
        if (bookmarksPanel_)
            bookmarksPanel_->close();
        scrollToRow(row);
    };
    auto* panel = new BookmarksPanel(config_.rows, config_.leftBookmarks, config_.rightBookmarks,
                                     std::move(actions), this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so that setConfig can hand new bookmarks to the open panel and the destructor can
    // delete it.
    bookmarksPanel_ = panel;
    panel->show();
    return panel;
}

} // namespace kestrany
