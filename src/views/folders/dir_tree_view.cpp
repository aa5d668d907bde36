#include "views/folders/dir_tree_view.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/folders/dir_tree_header.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace kestrany {

namespace {

constexpr int kNamePixels = 12;
constexpr int kValuePixels = 10;
constexpr int kValuePadding = 4;
constexpr int kPendingGap = 6;
constexpr int kPendingPixels = 9;
constexpr qreal kPendingStroke = 1.5;
constexpr int kBadgePixels = 9;
constexpr qreal kBadgeSpacing = 0.3;
constexpr int kBadgePaddingX = 4;
constexpr int kBadgeHeight = 14;
constexpr int kBadgeGap = 4;
constexpr qreal kBadgeRadius = 3;
constexpr qreal kBadgeFillAlpha = 0.15;
constexpr qreal kBadgeBorderAlpha = 0.35;
constexpr int kArrowBox = 18;
constexpr int kArrowIconPixels = 13;
constexpr qreal kArrowRadius = 3;
constexpr qreal kArrowHoverFill = 0.18;
constexpr qreal kArrowHoverBorder = 0.5;
constexpr qreal kArrowDisabledAlpha = 0.4;
constexpr int kSpinFrameMs = 40;

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

QFont badgeFont() {
    QFont font = appFont(kBadgePixels, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kBadgeSpacing);
    return font;
}

QFont valueFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(kValuePixels);
    return font;
}

int badgeWidth(const QFont& font, const DirBadge& badge) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(badge.text))) + 2 * kBadgePaddingX;
}

// The room of the two value columns and their separators at a cell's right end.
int valuesWidth(const DirColumnLayout& layout) {
    return 2 * kDirHandleWidth + int(layout.size) + int(layout.time);
}

void paintSeparator(QPainter& painter, int x, int top, int height, const QColor& colour) {
    painter.fillRect(QRect(x + kDirHandleWidth / 2, top, 1, height), colour);
}

} // namespace

DirTreeView::DirTreeView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), header_(new DirTreeHeader(this)),
      list_(new DirTreeList(*this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(list_, 1);
    header_->onSortChanged = [this](DirSortColumn sortColumn, DirSortDirection direction) {
        if (callbacks_.onSortChanged)
            callbacks_.onSortChanged(sortColumn, direction);
    };
    header_->onHandleDragged = [this](DirTreeHeader::Handle handle, double dx) {
        dragHandle(int(handle), dx);
    };
    header_->setSort(sortColumn_, sortDirection_);
}

DirTreeView::~DirTreeView() = default;

void DirTreeView::setEntries(DirEntryList* left, DirEntryList* right) {
    left_ = left;
    right_ = right;
}

void DirTreeView::setRoots(const QString& leftRoot, const QString& rightRoot) {
    leftRoot_ = leftRoot;
    rightRoot_ = rightRoot;
}

void DirTreeView::setStatusFilter(const DiffStatusSet& filter) {
    filter_ = filter;
}

void DirTreeView::setSort(DirSortColumn column, DirSortDirection direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    header_->setSort(column, direction);
}

void DirTreeView::setBusyMessage(const std::optional<QString>& message) {
    busyMessage_ = message;
    header_->setBusy(message.has_value());
    list_->viewport()->update();
}

void DirTreeView::rebuild() {
    if (left_ == nullptr || right_ == nullptr) {
        rows_.clear();
    } else {
        rows_ =
            visibleRows(buildTreeRows(*left_, *right_, 0, sortColumn_, sortDirection_), filter_);
    }
    list_->rowsChanged();
}

DirColumnLayout DirTreeView::columnLayout() const {
    return layoutDirColumns(list_->viewport()->width(), widths_);
}

void DirTreeView::relayoutColumns() {
    header_->setColumns(list_->viewport()->width(), columnLayout());
    list_->viewport()->update();
}

void DirTreeView::dragHandle(int handle, double dx) {
    if (handle == int(DirTreeHeader::Handle::size))
        widths_ = dragSizeHandle(widths_, columnLayout().valueRoom, dx);
    else
        widths_ = dragBetweenHandle(widths_, dx);
    relayoutColumns();
}

DirCellLook DirTreeView::cellLook(std::size_t index, DirSide side) const {
    if (index >= rows_.size())
        return {};
    return dirCellLook(rows_[index], side, paletteOf(this), localizationsOrEnglish(this));
}

DirGutterLook DirTreeView::gutterLook(std::size_t index) const {
    if (index >= rows_.size())
        return {};
    return dirGutterLook(rows_[index], isBusy(), paletteOf(this), localizationsOrEnglish(this));
}

DirTreeList::DirTreeList(DirTreeView& view)
    : QAbstractScrollArea(&view), view_(view), spin_(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kDirRowHeight);
    spin_->setInterval(kSpinFrameMs);
    connect(spin_, &QTimer::timeout, viewport(), [this] { viewport()->update(); });
}

void DirTreeList::rowsChanged() {
    const int total = int(view_.rows_.size()) * kDirRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    if (hoveredRow_ && *hoveredRow_ >= view_.rows_.size())
        setHovered(std::nullopt, std::nullopt);
    view_.relayoutColumns();
    updateSpinner();
}

void DirTreeList::updateSpinner() {
    bool pending = false;
    for (const DirTreeRow& row : view_.rows_) {
        if ((row.left && row.left->pending) || (row.right && row.right->pending)) {
            pending = true;
            break;
        }
    }
    if (pending && !spin_->isActive())
        spin_->start();
    else if (!pending)
        spin_->stop();
}

void DirTreeList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    rowsChanged();
}

void DirTreeList::scrollContentsBy(int, int) {
    viewport()->update();
}

QRect DirTreeList::lineRect(std::size_t index) const {
    return {0, int(index) * kDirRowHeight - verticalScrollBar()->value(), viewport()->width(),
            kDirRowHeight};
}

QRect DirTreeList::cellRect(std::size_t index, DirSide side) const {
    const QRect line = lineRect(index);
    const int sideWidth = int(view_.columnLayout().sideWidth);
    if (side == DirSide::left)
        return {line.left(), line.top(), sideWidth, line.height()};
    const int x = sideWidth + kDirGutterWidth;
    return {x, line.top(), line.width() - x, line.height()};
}

QRect DirTreeList::gutterRect(std::size_t index) const {
    const QRect line = lineRect(index);
    return {int(view_.columnLayout().sideWidth), line.top(), kDirGutterWidth, line.height()};
}

QRect DirTreeList::arrowRect(std::size_t index, bool toRight) const {
    // Two boxes spaced evenly across the gutter.
    const QRect gutter = gutterRect(index);
    const double gap = (kDirGutterWidth - 2.0 * kArrowBox) / 3.0;
    const double x = gutter.left() + gap + (toRight ? kArrowBox + gap : 0);
    return {int(std::lround(x)), gutter.top() + (kDirRowHeight - kArrowBox) / 2, kArrowBox,
            kArrowBox};
}

std::optional<std::size_t> DirTreeList::rowAt(const QPoint& position) const {
    if (position.y() < 0)
        return std::nullopt;
    const int y = position.y() + verticalScrollBar()->value();
    const std::size_t index = std::size_t(y / kDirRowHeight);
    if (index >= view_.rows_.size())
        return std::nullopt;
    return index;
}

std::optional<DirTreeList::Press> DirTreeList::pressAt(const QPoint& position) const {
    const std::optional<std::size_t> row = rowAt(position);
    if (!row)
        return std::nullopt;
    Press press;
    press.row = *row;
    for (bool toRight : {false, true})
        if (arrowRect(*row, toRight).contains(position))
            press.arrowToRight = toRight;
    for (DirSide side : {DirSide::left, DirSide::right}) {
        const QRect cell = cellRect(*row, side);
        if (cell.contains(position)) {
            press.side = side;
            press.xInCell = position.x() - cell.left();
        }
    }
    return press;
}

void DirTreeList::setHovered(std::optional<std::size_t> row, std::optional<bool> arrow) {
    if (row == hoveredRow_ && arrow == hoveredArrow_)
        return;
    hoveredRow_ = row;
    hoveredArrow_ = arrow;
    viewport()->update();
}

void DirTreeList::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    // Keys of the tree work without a click first, except that a path being
    // typed keeps the keyboard: passing over the tree must not commit it.
    if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        setFocus(Qt::MouseFocusReason);
}

void DirTreeList::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    setHovered(std::nullopt, std::nullopt);
}

void DirTreeList::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<Press> at = pressAt(event->position().toPoint());
    std::optional<bool> arrow;
    bool overCell = false;
    if (at) {
        const DirGutterLook gutter = view_.gutterLook(at->row);
        if (at->arrowToRight && gutter.showsArrows &&
            (*at->arrowToRight ? gutter.copyToRightEnabled : gutter.copyToLeftEnabled))
            arrow = at->arrowToRight;
        overCell = at->side && view_.cellLook(at->row, *at->side).present;
    }
    setHovered(at ? std::optional<std::size_t>(at->row) : std::nullopt, arrow);
    viewport()->setCursor(arrow || overCell ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DirTreeList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    press_ = pressAt(event->position().toPoint());
    event->accept();
}

void DirTreeList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const std::optional<Press> pressed = press_;
    press_.reset();
    const std::optional<Press> released = pressAt(event->position().toPoint());
    if (!pressed || !released || pressed->row != released->row)
        return;
    const DirTreeRow row = view_.rows_[pressed->row];
    if (pressed->arrowToRight && pressed->arrowToRight == released->arrowToRight) {
        const DirGutterLook gutter = view_.gutterLook(pressed->row);
        const bool toRight = *pressed->arrowToRight;
        const bool enabled = toRight ? gutter.copyToRightEnabled : gutter.copyToLeftEnabled;
        if (gutter.showsArrows && enabled && view_.callbacks_.onCopyRequested)
            view_.callbacks_.onCopyRequested(row, toRight);
        return;
    }
    if (!pressed->side || pressed->side != released->side)
        return;
    const DirEntryPtr& entry = *pressed->side == DirSide::left ? row.left : row.right;
    if (!entry)
        return; // an empty cell reacts to nothing
    // A directory opens and closes from its stripe, indentation, arrow and icon;
    // a press further right only selects.
    if (row.isDirectory() && pressed->xInCell < row.depth * kDirIndentStep + kDirExpandHitWidth &&
        view_.callbacks_.onToggleExpand)
        view_.callbacks_.onToggleExpand(row);
}

bool DirTreeList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<Press> at = pressAt(help->pos());
        QString text;
        if (at && at->arrowToRight) {
            const DirGutterLook gutter = view_.gutterLook(at->row);
            if (gutter.showsArrows)
                text = *at->arrowToRight ? gutter.copyToRightToolTip : gutter.copyToLeftToolTip;
        } else if (at && at->side) {
            text = view_.cellLook(at->row, *at->side).toolTip;
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DirTreeList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(viewport()->rect(), palette.surface);
    if (view_.rows_.empty())
        return;
    const int scroll = verticalScrollBar()->value();
    const std::size_t first = std::size_t(scroll / kDirRowHeight);
    const std::size_t last = std::min(
        view_.rows_.size(), std::size_t((scroll + viewport()->height()) / kDirRowHeight + 1));
    for (std::size_t index = first; index < last; ++index)
        paintLine(painter, index);
}

void DirTreeList::paintLine(QPainter& painter, std::size_t index) const {
    const AppPalette& palette = paletteOf(this);
    const QRect line = lineRect(index);
    QColor background = index % 2 == 0 ? palette.surface : palette.backgroundDeep;
    if (hoveredRow_ == index)
        background = palette.surfaceRaised;
    painter.fillRect(line, background);
    const DirTreeRow& row = view_.rows_[index];
    for (DirSide side : {DirSide::left, DirSide::right})
        paintCell(painter, cellRect(index, side), view_.cellLook(index, side), row.depth);
    paintGutter(painter, gutterRect(index), index);
}

void DirTreeList::paintCell(QPainter& painter, const QRect& box, const DirCellLook& look,
                            int depth) const {
    const AppPalette& palette = paletteOf(this);
    if (!look.present) {
        painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), palette.border);
        return;
    }
    painter.save();
    painter.setClipRect(box);
    painter.fillRect(QRect(box.left(), box.top(), kDirStripeWidth, box.height()), look.stripe);
    int x = box.left() + kDirStripeWidth + dirIndentation(depth);
    const int top = box.top();
    const int height = box.height();
    if (!look.expanderIcon.isEmpty())
        paintMaterialIcon(painter, QRectF(x, top, kDirExpanderWidth, height), look.expanderIcon,
                          palette.textSecondary, kDirIconPixels);
    x += kDirExpanderWidth;
    paintMaterialIcon(painter, QRectF(x, top, kDirIconPixels, height), look.icon, look.iconColour,
                      kDirIconPixels);
    x += kDirIconPixels + kDirIconGap;

    // The values sit at the cell's right end; the badges just before them.
    const DirColumnLayout layout = view_.columnLayout();
    const int valuesLeft = box.right() + 1 - valuesWidth(layout);
    const QFont badges = badgeFont();
    int badgesWidth = 0;
    for (const DirBadge& badge : look.badges)
        badgesWidth += badgeWidth(badges, badge) + kBadgeGap;
    const int badgesLeft = std::max(x, valuesLeft - badgesWidth);

    // The name, cut with an ellipsis, then the pending spinner.
    const int pendingWidth = look.pending ? kPendingGap + kPendingPixels : 0;
    const QFont nameFont = appFont(kNamePixels, look.nameMedium ? QFont::Medium : QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    const int nameRoom = std::max(0, badgesLeft - x - pendingWidth - kBadgeGap);
    const QString name = nameMetrics.elidedText(look.name, Qt::ElideRight, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(look.nameColour);
    painter.drawText(QRect(x, top, nameRoom, height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (look.pending) {
        const int spinX = x + int(std::ceil(nameMetrics.horizontalAdvance(name))) + kPendingGap;
        paintSpinnerArc(
            painter,
            QRectF(spinX, top + (height - kPendingPixels) / 2.0, kPendingPixels, kPendingPixels),
            kPendingStroke, palette.textMuted);
    }

    int badgeX = badgesLeft;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const DirBadge& badge : look.badges) {
        const int width = badgeWidth(badges, badge);
        const QRectF frame(badgeX, top + (height - kBadgeHeight) / 2.0, width, kBadgeHeight);
        painter.setPen(QPen(withAlpha(badge.strong, kBadgeBorderAlpha), 1));
        painter.setBrush(withAlpha(badge.strong, kBadgeFillAlpha));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius, kBadgeRadius);
        painter.setFont(badges);
        painter.setPen(badge.light);
        painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, badge.text);
        badgeX += width + kBadgeGap;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Separator, size, separator, time, lined up with the header's handles.
    int valueX = valuesLeft;
    paintSeparator(painter, valueX, top, height, palette.border);
    valueX += kDirHandleWidth;
    const QFont values = valueFont();
    const QFontMetricsF valueMetrics(values);
    const auto paintValue = [&](int width, const QString& text, bool highlighted) {
        const QRect cell(valueX, top, width - kValuePadding, height);
        painter.setFont(values);
        painter.setPen(highlighted ? palette.modifiedText : palette.textMuted);
        painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         valueMetrics.elidedText(text, Qt::ElideRight, cell.width()));
    };
    if (look.showsValues)
        paintValue(int(layout.size), look.sizeText, look.sizeHighlighted);
    valueX += int(layout.size);
    paintSeparator(painter, valueX, top, height, palette.border);
    valueX += kDirHandleWidth;
    if (look.showsValues)
        paintValue(int(layout.time), look.timeText, look.timeHighlighted);
    painter.restore();
}

void DirTreeList::paintGutter(QPainter& painter, const QRect& box, std::size_t index) const {
    const AppPalette& palette = paletteOf(this);
    const DirGutterLook look = view_.gutterLook(index);
    painter.fillRect(box, look.background);
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), palette.border);
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), palette.border);
    if (!look.showsArrows)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (bool toRight : {false, true}) {
        const QRect arrow = arrowRect(index, toRight);
        const bool enabled = toRight ? look.copyToRightEnabled : look.copyToLeftEnabled;
        const bool hovered = enabled && hoveredRow_ == index && hoveredArrow_ == toRight;
        if (hovered) {
            painter.setPen(QPen(withAlpha(palette.accent, kArrowHoverBorder), 1));
            painter.setBrush(withAlpha(palette.accent, kArrowHoverFill));
            painter.drawRoundedRect(QRectF(arrow).adjusted(0.5, 0.5, -0.5, -0.5), kArrowRadius,
                                    kArrowRadius);
        }
        const QColor colour = !enabled  ? withAlpha(palette.textMuted, kArrowDisabledAlpha)
                              : hovered ? palette.accent
                                        : palette.textSecondary;
        paintMaterialIcon(painter, QRectF(arrow),
                          toRight ? QStringLiteral("chevron_right")
                                  : QStringLiteral("chevron_left"),
                          colour, kArrowIconPixels);
    }
    painter.restore();
}

} // namespace kestrany
