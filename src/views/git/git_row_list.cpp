/*
 * Draws a scrolling list of rows from nothing but their heights, leaving the look and the
 * reactions to the hooks. setRowHeights turns the heights into prefix sums, and painting, hit
 * testing and the scroll range read those same sums, so they agree on where a row lies. Content
 * pixels become viewport pixels by subtracting the scroll bar's value. A left press runs the click
 * hook at once or, when a double-click hook is set, waits in pendingClick_ until the timer fires.
 */
#include "views/git/git_row_list.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>

namespace kestrany {

GitRowList::GitRowList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    clickTimer_ = new QTimer(this);
    clickTimer_->setSingleShot(true);
    clickTimer_->setInterval(QApplication::styleHints()->mouseDoubleClickInterval());
    connect(clickTimer_, &QTimer::timeout, this, [this] {
        // The stored click is taken out before it runs, so hasPendingClick is already false inside
        // the hook and a click stored meanwhile is not wiped afterwards.
        std::function<void()> click = std::move(pendingClick_);
        pendingClick_ = nullptr;
        if (click)
            click();
    });
}

void GitRowList::setHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
}

void GitRowList::setRowHeights(QList<int> heights) {
    heights_ = std::move(heights);
    tops_.clear();
    tops_.reserve(heights_.size());
    int top = 0;
    for (int height : heights_) {
        // Heights 20, 30, 20 give tops 0, 20, 50 and a content height of 70.
        tops_.append(top);
        top += height;
    }
    if (hovered_ && *hovered_ >= rowCount())
        hovered_.reset();
    // A click held back for a row that may be gone is dropped.
    clickTimer_->stop();
    pendingClick_ = nullptr;
    updateScrollRange();
    viewport()->update();
}

void GitRowList::refresh() {
    viewport()->update();
}

int GitRowList::contentHeight() const {
    return heights_.isEmpty() ? 0 : tops_.last() + heights_.last();
}

QRect GitRowList::rowRect(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return QRect(0, tops_[row] - verticalScrollBar()->value(), viewport()->width(), heights_[row]);
}

std::optional<int> GitRowList::rowAt(const QPoint& viewportPoint) const {
    const int y = viewportPoint.y() + verticalScrollBar()->value();
    if (y < 0 || y >= contentHeight() || viewportPoint.x() < 0 ||
        viewportPoint.x() >= viewport()->width())
        return std::nullopt;
    // The row is the last one whose top is at or above y: with tops 0, 20, 50 and y = 35 the
    // search stops at index 2, so the row is 1.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return int(it - tops_.begin()) - 1;
}

void GitRowList::setDoubleClickInterval(int ms) {
    clickTimer_->setInterval(ms);
}

void GitRowList::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // Content of 500 in a viewport of 200 scrolls from 0 to 300; content that fits gets an empty
    // range.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
}

void GitRowList::paintEvent(QPaintEvent* event) {
    if (!hooks_.paint || heights_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const int offset = verticalScrollBar()->value();
    // Starts at the row holding the first dirty pixel, so a long list costs no walk over the rows
    // above it.
    auto first = std::upper_bound(tops_.begin(), tops_.end(), dirty.top() + offset);
    int row = std::max(0, int(first - tops_.begin()) - 1);
    for (; row < rowCount(); ++row) {
        const QRect rect = rowRect(row);
        if (rect.top() > dirty.bottom())
            break;
        // Each row gets its own painter state, so a pen or clip set by the hook does not reach the
        // next row.
        painter.save();
        painter.setClipRect(rect);
        hooks_.paint(painter, row, rect, hovered_ == row);
        painter.restore();
    }
}

void GitRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void GitRowList::setHovered(std::optional<int> row) {
    if (row == hovered_)
        return;
    hovered_ = row;
    viewport()->setCursor(row ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void GitRowList::mouseMoveEvent(QMouseEvent* event) {
    setHovered(rowAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void GitRowList::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void GitRowList::scrollContentsBy(int, int) {
    viewport()->update();
}

void GitRowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<int> row = rowAt(event->position().toPoint());
    event->accept();
    if (!row || !hooks_.click)
        return;
    const QRect rect = rowRect(*row);
    const QPoint at = event->position().toPoint() - rect.topLeft();
    const int index = *row;
    auto click = [this, index, at, rect] {
        if (hooks_.click && index < rowCount())
            hooks_.click(index, at, QRect(QPoint(0, 0), rect.size()));
    };
    if (!hooks_.doubleClick) {
        click();
        return;
    }
    pendingClick_ = std::move(click);
    clickTimer_->start();
}

void GitRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hooks_.doubleClick) {
        // Qt sends the second press of a fast pair as a double click; without a hook for it, that
        // press counts as another click.
        mousePressEvent(event);
        return;
    }
    event->accept();
    clickTimer_->stop();
    pendingClick_ = nullptr;
    if (const std::optional<int> row = rowAt(event->position().toPoint()))
        hooks_.doubleClick(*row);
}

} // namespace kestrany
