#include "views/text/text_diff_view.h"

#include "ui/l10n/app_localizations.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/palette.h"
#include "views/text/hover_controls.h"
#include "views/text/line_painting.h"
#include "views/text/text_localizations.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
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
constexpr double kAngleUnitsPerNotch = 120.0;
constexpr double kHorizontalWheelPixelsPerNotch = 40.0;

const DiffRows& noRows() {
    static const DiffRows none;
    return none;
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// The cubic curve (0, 0, 0.58, 1): a fast start and a gentle end.
QEasingCurve changeScrollCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Each side's lines as the rows hold them, placed by line number, so the
// lines of a side are exactly the ones the rows carry whatever their order.
QStringList linesByNumber(const DiffRows& rows, bool isLeft) {
    int count = 0;
    for (const DiffLine& line : rows) {
        const std::optional<int>& number = isLeft ? line.leftLine : line.rightLine;
        if (number)
            count = std::max(count, *number);
    }
    QStringList lines(count);
    for (const DiffLine& line : rows) {
        const std::optional<int>& number = isLeft ? line.leftLine : line.rightLine;
        const std::optional<QString>& content = isLeft ? line.leftContent : line.rightContent;
        if (number && content && *number >= 1)
            lines[*number - 1] = *content;
    }
    return lines;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

class BusyRing : public QWidget {
  public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {kBusyRingSize, kBusyRingSize}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppColours::accent, 1.5));
        painter.drawArc(QRectF(1, 1, kBusyRingSize - 2, kBusyRingSize - 2), 90 * 16, -270 * 16);
    }
};

// The editor of one line: Enter commits, Escape cancels.
class InlineLineEditor : public QLineEdit {
  public:
    InlineLineEditor(QWidget* parent, std::function<void()> onCancel)
        : QLineEdit(parent), onCancel_(std::move(onCancel)) {
        setFrame(false);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            if (onCancel_)
                onCancel_();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

  private:
    std::function<void()> onCancel_;
};

} // namespace

// ---------------------------------------------------------------------------
// The toolbar.

class DiffToolbar : public QWidget {
  public:
    explicit DiffToolbar(TextDiffView* view) : QWidget(view), view_(view) {
        setFixedHeight(TextDiffView::kToolbarHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);

        auto* left = new QHBoxLayout;
        left->setContentsMargins(kToolbarEdgeGap, 0, 0, 0);
        left->addStretch(1);
        row->addLayout(left, 1);

        lockCell_ = new QWidget(this);
        lockCell_->setFixedWidth(TextDiffView::kStripWidth);
        lock_ = new GutterIconButton(QStringLiteral("lock"), QString(),
                                     [this] { view_->toggleSyncScroll(); }, std::nullopt,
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
        foldToggle_ = new AppTextButton(QString(), [this] { view_->toggleAllFolds(); },
                                        AppColours::accent, QFont::Medium, this);
        foldToggle_->setObjectName(QStringLiteral("foldAllToggle"));
        foldToggle_->setFont(appFont(kFoldToggleFontSize, QFont::Medium));
        right->addWidget(foldToggle_);
        navGap_ = new QWidget(this);
        navGap_->setFixedWidth(8);
        right->addWidget(navGap_);
        previous_ = new GutterIconButton(QStringLiteral("keyboard_arrow_up"), QString(),
                                         [this] { view_->previousChange(); }, std::nullopt,
                                         GutterIconButton::kDefaultSize, this);
        next_ = new GutterIconButton(QStringLiteral("keyboard_arrow_down"), QString(),
                                     [this] { view_->nextChange(); }, std::nullopt,
                                     GutterIconButton::kDefaultSize, this);
        previous_->setObjectName(QStringLiteral("previousChange"));
        next_->setObjectName(QStringLiteral("nextChange"));
        right->addWidget(previous_);
        right->addWidget(next_);
        row->addLayout(right, 1);
    }

    void refresh() {
        const AppLocalizations& texts = view_->texts();
        const AppPalette& palette = paletteOf(this);
        const TextViewModel& model = view_->model();
        const StatusCounts& counts = model.counts();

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

    QStringList shownTexts() const {
        QStringList shown;
        for (const QLabel* label : {modified_, moved_, same_, total_})
            if (label->isVisibleTo(view_))
                shown.append(label->text());
        if (foldToggle_->isVisibleTo(view_))
            shown.append(foldToggle_->label());
        return shown;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.surface);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), palette.border);
        // The lock cell's borders line up with the centre strip.
        const QRect r = lockCell_->geometry();
        painter.fillRect(QRectF(r.left(), 0, 1, height()), palette.border);
        painter.fillRect(QRectF(r.right(), 0, 1, height()), palette.border);
    }

  private:
    TextDiffView* view_;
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
    TextPane(TextDiffView* view, bool isLeft) : QWidget(view), view_(view), isLeft_(isLeft) {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::ClickFocus);
        setObjectName(isLeft ? QStringLiteral("leftPane") : QStringLiteral("rightPane"));
    }

    double offset() const { return isLeft_ ? view_->leftOffset_ : view_->rightOffset_; }

    // The view row under a pane y, or -1 below the content.
    int viewRowAtY(double y) const {
        const TextViewModel& model = view_->model_;
        const double contentY = y + offset();
        if (model.viewRowCount() == 0 || contentY < 0 || contentY >= model.contentHeight())
            return -1;
        return model.viewRowAt(contentY);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(event->rect(), palette.surface);
        const TextViewModel& model = view_->model_;
        if (model.viewRowCount() == 0)
            return;
        const double top = offset() + event->rect().top();
        const double bottom = offset() + event->rect().bottom() + 1;
        const AppLocalizations& texts = view_->texts();
        for (int viewRow = model.viewRowAt(std::max(0.0, top)); viewRow < model.viewRowCount();
             ++viewRow) {
            const double rowTop = model.viewRowTop(viewRow);
            if (rowTop >= bottom)
                break;
            const QRectF cell(0, rowTop - offset(), width(), model.viewRowHeight(viewRow));
            const int row = model.rowOfViewRow(viewRow);
            if (row < 0) {
                const int run = std::get<FoldRow>(model.viewRows()[size_t(viewRow)]).run;
                if (isLeft_)
                    paintFoldBar(painter, cell,
                                 texts.unchangedLinesFolded(hiddenCount(model.runs()[size_t(run)])),
                                 view_->hoveredFoldRow_ == viewRow, palette);
                else
                    painter.fillRect(cell, withOpacity(palette.backgroundDeep, kFoldBandOpacity));
                continue;
            }
            paintLineRow(painter, cell, view_->paneRow(row, isLeft_), palette);
            if (isLeft_ && view_->hoveredRun_ && model.hiddenRowRun(row) == *view_->hoveredRun_)
                painter.fillRect(cell, withOpacity(palette.backgroundDeep, kHoveredRunTint));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int viewRow = viewRowAtY(event->position().y());
        const TextViewModel& model = view_->model_;
        const int row = viewRow < 0 ? -1 : model.rowOfViewRow(viewRow);
        if (isLeft_) {
            view_->setHoveredFoldRow(viewRow >= 0 && row < 0 ? std::optional<int>(viewRow)
                                                              : std::nullopt);
            const int run = row < 0 ? -1 : model.hiddenRowRun(row);
            view_->setHoveredRun(run >= 0 ? std::optional<int>(run) : std::nullopt);
        }
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        if (isLeft_) {
            view_->setHoveredFoldRow(std::nullopt);
            view_->setHoveredRun(std::nullopt);
        }
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && isLeft_) {
            const int viewRow = viewRowAtY(event->position().y());
            const TextViewModel& model = view_->model_;
            if (viewRow >= 0 && model.rowOfViewRow(viewRow) < 0) {
                view_->expandRun(std::get<FoldRow>(model.viewRows()[size_t(viewRow)]).run);
                return;
            }
        }
        QWidget::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const int viewRow = viewRowAtY(event->position().y());
        if (event->button() == Qt::LeftButton && viewRow >= 0 &&
            event->position().x() >= kTextStart) {
            const int row = view_->model_.rowOfViewRow(viewRow);
            if (row >= 0 && view_->beginEdit(row, isLeft_))
                return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }

    void wheelEvent(QWheelEvent* event) override { view_->handleWheel(isLeft_, event); }

  private:
    TextDiffView* view_;
    bool isLeft_;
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

    int rowAtY(double y) const {
        const TextViewModel& model = view_->model_;
        const double contentY = y + view_->leftOffset_;
        if (model.viewRowCount() == 0 || contentY < 0 || contentY >= model.contentHeight())
            return -1;
        return model.rowOfViewRow(model.viewRowAt(contentY));
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const AppPalette& palette = paletteOf(this);
        painter.fillRect(event->rect(), palette.backgroundDeep);
        const TextViewModel& model = view_->model_;
        const DiffRows& rows = view_->rows();
        const double offset = view_->leftOffset_;
        if (model.viewRowCount() > 0) {
            std::optional<ChangeBlock> current;
            if (view_->currentChange_ && *view_->currentChange_ < int(model.blocks().size()))
                current = model.blocks()[size_t(*view_->currentChange_)];
            const QFont markerFont = gutterFont(view_->config_.fontSize, true);
            painter.setFont(markerFont);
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
                if (current && row >= current->start && row < current->end)
                    painter.fillRect(cell, withOpacity(palette.accent, kCurrentBlockTint));
                if (rows[size_t(row)].movedBlockId) {
                    painter.setPen(palette.movedStrong);
                    painter.drawText(cell, Qt::AlignCenter, QStringLiteral("⇕"));
                }
            }
        }
        ConnectorInputs inputs;
        inputs.rows = &rows;
        inputs.model = &model;
        inputs.index = &view_->connectorIndex_;
        inputs.scrollOffset = offset;
        inputs.highlightedRow = view_->hoveredRow_;
        paintConnector(painter, QSizeF(size()), inputs, palette);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int row = rowAtY(event->position().y());
        view_->setHoveredRow(row >= 0 ? std::optional<int>(row) : std::nullopt);
        const int run = row < 0 ? -1 : view_->model_.hiddenRowRun(row);
        if (run >= 0)
            view_->setHoveredRun(run);
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        view_->setHoveredRow(std::nullopt);
        QWidget::leaveEvent(event);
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
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new DiffToolbar(this);
    column->addWidget(toolbar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    leftVScroll_ = new QScrollBar(Qt::Vertical, this);
    leftVScroll_->setObjectName(QStringLiteral("leftVerticalScrollBar"));
    leftVScroll_->hide();
    leftPane_ = new TextPane(this, true);
    strip_ = new CentreStrip(this);
    rightPane_ = new TextPane(this, false);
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
    for (QScrollBar* bar : {leftHScroll_, rightHScroll_}) {
        bar->setFixedHeight(kHScrollHeight);
        bottom->addWidget(bar, 1);
    }
    column->addLayout(bottom);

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
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setLeftOffset(value.toDouble()); });

    connect(rightVScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { setRightOffset(value); });
    connect(leftVScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { setLeftOffset(value); });
    connect(leftHScroll_, &QScrollBar::valueChanged, this, [this](int value) {
        leftHOffset_ = value;
        leftPane_->update();
        Q_EMIT viewChanged();
    });
    connect(rightHScroll_, &QScrollBar::valueChanged, this, [this](int value) {
        rightHOffset_ = value;
        rightPane_->update();
        Q_EMIT viewChanged();
    });

    rebuildModel(false);
}

TextDiffView::~TextDiffView() = default;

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
    const bool rowsChanged = config.rows != config_.rows;
    const bool fontChanged = config.fontSize != config_.fontSize;
    config_ = std::move(config);
    if (rowsChanged) {
        rebuildModel(keepViewState_);
        keepViewState_ = false;
    } else if (fontChanged) {
        model_.setFontSize(rows(), config_.fontSize);
        connectorIndex_ = ConnectorIndex::build(rows(), model_);
        updateScrollRanges();
    }
    toolbar_->refresh();
    repaintAll();
}

void TextDiffView::rebuildModel(bool keepViewState) {
    cancelEdit();
    const DiffRows& current = rows();
    if (keepViewState) {
        model_ = TextViewModel::rebuildKeepingFolds(current, config_.fontSize, model_);
    } else {
        model_ = TextViewModel::build(current, config_.fontSize);
        currentChange_.reset();
        hoveredRun_.reset();
        hoveredRow_.reset();
        hoveredFoldRow_.reset();
        leftHScroll_->setValue(0);
        rightHScroll_->setValue(0);
        leftHOffset_ = 0;
        rightHOffset_ = 0;
    }
    // The rows now carry every edit the host has taken.
    editedLines_.reset();
    connectorIndex_ = ConnectorIndex::build(current, model_);
    updateScrollRanges();
    toolbar_->refresh();
}

double TextDiffView::viewportHeight() const {
    return leftPane_->height();
}

void TextDiffView::updateScrollRanges() {
    const double viewport = viewportHeight();
    const int maxV = int(std::max(0.0, std::ceil(model_.contentHeight() - viewport)));
    const int rowStep = int(model_.lineRowHeight());
    for (QScrollBar* bar : {leftVScroll_, rightVScroll_}) {
        QSignalBlocker block(bar);
        bar->setRange(0, maxV);
        bar->setPageStep(std::max(1, int(viewport)));
        bar->setSingleStep(rowStep);
    }
    const auto horizontal = [](QScrollBar* bar, double contentWidth, int paneWidth) {
        bar->setRange(0, int(std::max(0.0, std::ceil(contentWidth - paneWidth))));
        bar->setPageStep(std::max(1, paneWidth));
    };
    horizontal(leftHScroll_, model_.leftContentWidth(), leftPane_->width());
    horizontal(rightHScroll_, model_.rightContentWidth(), rightPane_->width());
    leftOffset_ = std::clamp(leftOffset_, 0.0, double(maxV));
    rightOffset_ = std::clamp(rightOffset_, 0.0, double(maxV));
    {
        QSignalBlocker blockLeft(leftVScroll_);
        QSignalBlocker blockRight(rightVScroll_);
        leftVScroll_->setValue(int(leftOffset_));
        rightVScroll_->setValue(int(rightOffset_));
    }
    placeCollapseButton();
}

void TextDiffView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollRanges();
}

void TextDiffView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && toolbar_)
        toolbar_->refresh();
}

void TextDiffView::setLeftOffset(double offset) {
    const double clamped = std::clamp(offset, 0.0, double(rightVScroll_->maximum()));
    leftOffset_ = clamped;
    {
        QSignalBlocker block(leftVScroll_);
        leftVScroll_->setValue(int(std::lround(clamped)));
    }
    if (syncScroll_ && !syncing_) {
        syncing_ = true;
        rightOffset_ = clamped;
        QSignalBlocker block(rightVScroll_);
        rightVScroll_->setValue(int(std::lround(clamped)));
        syncing_ = false;
    }
    repaintAll();
}

void TextDiffView::setRightOffset(double offset) {
    const double clamped = std::clamp(offset, 0.0, double(rightVScroll_->maximum()));
    rightOffset_ = clamped;
    {
        QSignalBlocker block(rightVScroll_);
        rightVScroll_->setValue(int(std::lround(clamped)));
    }
    if (syncScroll_ && !syncing_) {
        syncing_ = true;
        leftOffset_ = clamped;
        QSignalBlocker block(leftVScroll_);
        leftVScroll_->setValue(int(std::lround(clamped)));
        syncing_ = false;
    }
    repaintAll();
}

void TextDiffView::scrollTo(double offset) {
    scrollAnimation_->stop();
    setLeftOffset(offset);
}

void TextDiffView::repaintAll() {
    leftPane_->update();
    rightPane_->update();
    strip_->update();
    placeCollapseButton();
    if (editing_ && editing_->editor) {
        const int viewRow = model_.viewRowOfRow(editing_->row);
        TextPane* pane = editing_->isLeft ? leftPane_ : rightPane_;
        if (viewRow < 0) {
            cancelEdit();
        } else {
            const double top = model_.viewRowTop(viewRow) - pane->offset();
            editing_->editor->setGeometry(int(kTextStart), int(top),
                                          std::max(1, pane->width() - int(kTextStart)),
                                          int(model_.lineRowHeight()));
        }
    }
    Q_EMIT viewChanged();
}

void TextDiffView::handleWheel(bool isLeft, QWheelEvent* event) {
    event->accept();
    const QPoint angle = event->angleDelta();
    if (isControlPressed(event->modifiers())) {
        // Control+wheel only sizes the text; the panes do not scroll.
        if (angle.y() != 0 && config_.onFontSizeChange)
            config_.onFontSizeChange(angle.y() < 0 ? config_.fontSize - 1 : config_.fontSize + 1);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    if (angle.x() != 0 || pixels.x() != 0) {
        const double dx = pixels.x() != 0
                              ? -pixels.x()
                              : -angle.x() / kAngleUnitsPerNotch * kHorizontalWheelPixelsPerNotch;
        QScrollBar* bar = isLeft ? leftHScroll_ : rightHScroll_;
        bar->setValue(std::clamp(int(std::lround(bar->value() + dx)), 0, bar->maximum()));
    }
    if (angle.y() != 0 || pixels.y() != 0) {
        const double dy = pixels.y() != 0 ? -pixels.y()
                                          : -angle.y() / kAngleUnitsPerNotch * kWheelRowsPerNotch *
                                                model_.lineRowHeight();
        scrollAnimation_->stop();
        if (isLeft || syncScroll_)
            setLeftOffset(leftOffset_ + dy);
        else
            setRightOffset(rightOffset_ + dy);
    }
}

void TextDiffView::toggleSyncScroll() {
    syncScroll_ = !syncScroll_;
    leftVScroll_->setVisible(!syncScroll_);
    toolbar_->refresh();
    Q_EMIT viewChanged();
}

void TextDiffView::setHoveredRow(std::optional<int> row) {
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
    if (!hoveredRun_ || *hoveredRun_ >= int(model_.runs().size()) ||
        model_.runs()[size_t(*hoveredRun_)].collapsed) {
        collapseButton_->hide();
        return;
    }
    const FoldableRun& run = model_.runs()[size_t(*hoveredRun_)];
    const int middle = (run.start + run.end - 1) / 2;
    const int viewRow = model_.viewRowOfRow(middle);
    if (viewRow < 0) {
        collapseButton_->hide();
        return;
    }
    const double top = model_.viewRowTop(viewRow) - leftOffset_;
    const QSize hint = collapseButton_->sizeHint();
    collapseButton_->setToolTip(texts().collapseAll());
    collapseButton_->setGeometry((kStripWidth - hint.width()) / 2,
                                 int(top + (model_.lineRowHeight() - hint.height()) / 2),
                                 hint.width(), hint.height());
    collapseButton_->show();
}

void TextDiffView::foldsChanged() {
    connectorIndex_ = ConnectorIndex::build(rows(), model_);
    updateScrollRanges();
    toolbar_->refresh();
    repaintAll();
}

void TextDiffView::toggleAllFolds() {
    model_.setAllCollapsed(rows(), !model_.allCollapsed());
    foldsChanged();
}

void TextDiffView::expandRun(int runIndex) {
    if (runIndex < 0 || runIndex >= int(model_.runs().size()))
        return;
    model_.setRunCollapsed(rows(), runIndex, false);
    hoveredFoldRow_.reset();
    foldsChanged();
}

void TextDiffView::collapseRun(int runIndex) {
    if (runIndex < 0 || runIndex >= int(model_.runs().size()))
        return;
    model_.setRunCollapsed(rows(), runIndex, true);
    hoveredRun_.reset();
    foldsChanged();
}

void TextDiffView::nextChange() {
    const int count = int(model_.blocks().size());
    if (count == 0)
        return;
    const int index = currentChange_ ? (*currentChange_ + 1) % count : 0;
    currentChange_ = std::clamp(index, 0, count - 1);
    scrollToRow(model_.blocks()[size_t(*currentChange_)].start);
}

void TextDiffView::previousChange() {
    const int count = int(model_.blocks().size());
    if (count == 0)
        return;
    const int index = currentChange_ ? (*currentChange_ - 1 + count) % count : count - 1;
    currentChange_ = std::clamp(index, 0, count - 1);
    scrollToRow(model_.blocks()[size_t(*currentChange_)].start);
}

void TextDiffView::scrollToRow(int row) {
    const int viewRow = model_.viewRowOfRow(row);
    strip_->update();
    if (viewRow < 0)
        return;
    const double target = std::clamp(model_.viewRowTop(viewRow) - viewportHeight() / 4.0, 0.0,
                                      double(rightVScroll_->maximum()));
    scrollAnimation_->stop();
    scrollAnimation_->setStartValue(leftOffset_);
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

TextDiffView::LineCell TextDiffView::lineCell(int row, bool isLeft) const {
    LineCell cell;
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return cell;
    const DiffLine& line = all[size_t(row)];
    const auto currentText = [&](bool left) -> std::optional<QString> {
        const std::optional<QString>& content = left ? line.leftContent : line.rightContent;
        const std::optional<int>& number = left ? line.leftLine : line.rightLine;
        if (!content)
            return std::nullopt;
        if (editedLines_ && number) {
            const QStringList& lines = left ? editedLines_->left : editedLines_->right;
            if (*number >= 1 && *number <= lines.size())
                return lines[*number - 1];
        }
        return content;
    };
    cell.lineNumber = isLeft ? line.leftLine : line.rightLine;
    cell.text = currentText(isLeft);
    cell.sideEmpty = !cell.text.has_value();
    cell.status = cell.sideEmpty ? DiffStatus::same : line.status;
    if (line.status == DiffStatus::modified)
        cell.otherText = currentText(!isLeft);
    return cell;
}

LineTextRow TextDiffView::paneRow(int row, bool isLeft) const {
    const LineCell cell = lineCell(row, isLeft);
    const DiffLine& line = rows()[size_t(row)];
    LineTextRow painted;
    painted.lineNumber = cell.lineNumber;
    painted.text = cell.text;
    painted.status = cell.status;
    painted.sideEmpty = cell.sideEmpty;
    painted.otherText = cell.otherText;
    painted.isLeft = isLeft;
    painted.horizontalOffset = isLeft ? leftHOffset_ : rightHOffset_;
    painted.fontSize = config_.fontSize;
    painted.showWhitespace = config_.showWhitespace;
    painted.isGroupStart = line.isGroupStart;
    painted.groupId = line.groupId;
    painted.wordDiffs = &wordDiffs_;
    return painted;
}

QStringList TextDiffView::sideLines(bool isLeft) const {
    if (editedLines_)
        return isLeft ? editedLines_->left : editedLines_->right;
    return linesByNumber(rows(), isLeft);
}

bool TextDiffView::beginEdit(int row, bool isLeft) {
    if (!(isLeft ? config_.leftEditable : config_.rightEditable))
        return false;
    const LineCell cell = lineCell(row, isLeft);
    if (cell.sideEmpty || !cell.lineNumber)
        return false;
    if (model_.viewRowOfRow(row) < 0)
        return false;
    cancelEdit();
    TextPane* pane = isLeft ? leftPane_ : rightPane_;
    auto* editor = new InlineLineEditor(pane, [this] { cancelEdit(); });
    editor->setObjectName(QStringLiteral("inlineLineEditor"));
    editor->setFont(lineFont(config_.fontSize));
    editor->setText(displayedLine(*cell.text));
    editing_ = Editing{row, isLeft, editor};
    connect(editor, &QLineEdit::returnPressed, this, [this, editor] {
        if (!editing_ || editing_->editor != editor)
            return;
        const Editing done = *editing_;
        const QString text = editor->text();
        editing_.reset();
        editor->deleteLater();
        commitEdit(done.row, done.isLeft, text);
    });
    repaintAll();
    editor->show();
    editor->setFocus();
    editor->selectAll();
    return true;
}

QLineEdit* TextDiffView::activeEditor() const {
    return editing_ ? editing_->editor.data() : nullptr;
}

void TextDiffView::commitPendingEdit() {
    if (!editing_ || !editing_->editor)
        return;
    const Editing done = *editing_;
    const QString text = done.editor->text();
    editing_.reset();
    done.editor->deleteLater();
    commitEdit(done.row, done.isLeft, text);
}

void TextDiffView::cancelEdit() {
    if (!editing_)
        return;
    QPointer<QLineEdit> editor = editing_->editor;
    editing_.reset();
    if (editor) {
        editor->hide();
        editor->deleteLater();
    }
    (editor && editor->parentWidget() ? editor->parentWidget() : this)->update();
}

void TextDiffView::dropEditedLines() {
    cancelEdit();
    editedLines_.reset();
    keepViewState_ = false;
    repaintAll();
}

void TextDiffView::commitEdit(int row, bool isLeft, const QString& text) {
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return;
    const std::optional<int>& number = isLeft ? all[size_t(row)].leftLine
                                              : all[size_t(row)].rightLine;
    if (!number)
        return;
    if (!editedLines_)
        editedLines_ = SideLines{linesByNumber(all, true), linesByNumber(all, false)};
    QStringList& lines = isLeft ? editedLines_->left : editedLines_->right;
    const int index = *number - 1;
    if (index < 0 || index >= lines.size())
        return;
    // A line read with its CR keeps it: the edit changes the text, not the
    // line's ending.
    QString edited = text;
    if (lines[index].endsWith(u'\r') && !edited.endsWith(u'\r'))
        edited += u'\r';
    if (edited == lines[index])
        return;
    if (config_.onBeforeEdit)
        config_.onBeforeEdit(isLeft, lines);
    lines[index] = edited;
    keepViewState_ = true;
    const QStringList changed = lines;
    if (config_.onSideEdited)
        config_.onSideEdited(isLeft, changed);
    repaintAll();
    if (config_.onRequestRecompute)
        config_.onRequestRecompute();
}

QStringList TextDiffView::toolbarTexts() const {
    return toolbar_->shownTexts();
}

} // namespace kestrany
