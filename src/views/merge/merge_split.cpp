/*
 * Divides two stacked panes by a share of the height instead of by fixed pixel sizes. The share
 * lives in fraction_: a drag of the handle sets it within its limits, and a resize applies it
 * again to the new height. The handle paints itself and keeps a dragging flag between press and
 * release of the left button, which changes its colours.
 */
#include "views/merge/merge_split.h"

#include "ui/views/palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrany {

namespace {

constexpr qreal kGripWidth = 32;
constexpr qreal kGripHeight = 2;

} // namespace

MergeSplitHandle::MergeSplitHandle(QSplitter* parent) : QSplitterHandle(Qt::Vertical, parent) {
    setCursor(Qt::SplitVCursor);
}

QSize MergeSplitHandle::sizeHint() const {
    return {QSplitterHandle::sizeHint().width(), kHeight};
}

QColor MergeSplitHandle::fillColour() const {
    if (!dragging_)
        return paletteOf(this).border;
    QColor tint = AppColours::accent;
    tint.setAlphaF(kDragTint);
    return tint;
}

// Centred in the handle: at 400 by 6 px the grip starts at (184, 2) and measures 32 by 2.
QRectF MergeSplitHandle::gripRect() const {
    return {(width() - kGripWidth) / 2.0, (height() - kGripHeight) / 2.0, kGripWidth, kGripHeight};
}

void MergeSplitHandle::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint lies over the page background, as the panes' own colour.
    painter.fillRect(rect(), palette.background);
    painter.fillRect(rect(), fillColour());
    painter.setPen(Qt::NoPen);
    painter.setBrush(dragging_ ? AppColours::accent : palette.textMuted);
    painter.drawRoundedRect(gripRect(), 1, 1);
}

void MergeSplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        update();
    }
    QSplitterHandle::mousePressEvent(event);
}

void MergeSplitHandle::mouseReleaseEvent(QMouseEvent* event) {
    QSplitterHandle::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        update();
    }
}

MergeSplit::MergeSplit(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    setHandleWidth(MergeSplitHandle::kHeight);
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] { clampToLimits(); });
}

QSplitterHandle* MergeSplit::createHandle() {
    return new MergeSplitHandle(this);
}

// QSplitter's handle(1) lies between the first and second widget; handle(0) is hidden, so with
// fewer than two widgets there is none to return.
MergeSplitHandle* MergeSplit::mergeHandle() const {
    return count() > 1 ? qobject_cast<MergeSplitHandle*>(handle(1)) : nullptr;
}

double MergeSplit::splitFraction() const {
    return fraction_;
}

void MergeSplit::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    applyFraction(); // the share stays the same when the body changes height
}

void MergeSplit::applyFraction() {
    if (count() < 2)
        return;
    const QList<int> sizes = this->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0)
        return;
    // The second pane gets the remainder, so rounding loses no pixel: a total of 500 at 0.55 gives
    // 275 and 225.
    const int top = qRound(total * fraction_);
    if (top != sizes.value(0))
        setSizes({top, total - top});
}

// Runs after each move of the handle. Dragged to 450 of 500, the share 0.9 is cut to 0.8 and the
// panes go back to 400 and 100. setSizes does not emit splitterMoved, so this does not call itself
// again.
void MergeSplit::clampToLimits() {
    const QList<int> sizes = this->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0)
        return;
    fraction_ = qBound(kMinFraction, double(sizes.value(0)) / total, kMaxFraction);
    applyFraction();
}

} // namespace kestrany
