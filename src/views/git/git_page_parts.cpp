/*
 * Three small hand-painted widgets: a turning arc, a title strip with such an arc at its right
 * end, and a draggable divider. The strip shows or hides its arc, and the arc's timer follows
 * those show and hide events. The divider resizes nothing itself: it turns mouse movement into
 * pixel steps along one axis and passes them to a callback.
 */
#include "views/git/git_page_parts.h"

#include "ui/views/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace kestrany {

namespace {
constexpr int kSpinnerStepMs = 50;
constexpr int kSpinnerStepDegrees = 30;
} // namespace

GitSpinner::GitSpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    timer_ = new QTimer(this);
    timer_->setInterval(kSpinnerStepMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms makes a full turn in 12 ticks, about 600 ms; the modulo keeps the
        // angle below 360.
        angle_ = (angle_ + kSpinnerStepDegrees) % 360;
        update();
    });
}

QSize GitSpinner::sizeHint() const {
    return QSize(diameter_, diameter_);
}

void GitSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void GitSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void GitSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = std::min({diameter_, width(), height()});
    // The 2-pixel pen straddles the outline, so the box is inset by 1 on each side: a size of 12
    // gives a box of 10.
    const QRectF box((width() - size) / 2.0 + 1, (height() - size) / 2.0 + 1, size - 2, size - 2);
    QPen pen(AppColours::accent, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the arc turn clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

GitSectionHeader::GitSectionHeader(QWidget* parent) : QWidget(parent) {
    spinner_ = new GitSpinner(12, this);
    spinner_->hide();
    setFixedHeight(kHeight);
}

void GitSectionHeader::setTitle(const QString& title) {
    title_ = title;
    update();
}

void GitSectionHeader::setBusy(bool busy) {
    spinner_->setVisible(busy);
}

// Asks for the spinner's own hidden flag, not isVisible(), which would be false whenever the
// header itself is not on screen.
bool GitSectionHeader::isBusy() const {
    return !spinner_->isHidden();
}

QSize GitSectionHeader::sizeHint() const {
    return QSize(120, kHeight);
}

void GitSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    spinner_->setGeometry(width() - 22, (kHeight - 12) / 2, 12, 12);
}

void GitSectionHeader::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
    QFont font = this->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(font);
    painter.setPen(palette.textMuted);
    // Ends 28 pixels before the right edge, clear of the spinner: at width 200 the text spans 12
    // to 172 and the spinner starts at 178.
    const QRect text(12, 0, width() - 40, height() - 1);
    painter.drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(title_.toUpper(), Qt::ElideRight, text.width()));
}

GitSplitter::GitSplitter(Qt::Orientation movement, std::function<void(int)> dragged,
                         QWidget* parent)
    : QWidget(parent), movement_(movement), dragged_(std::move(dragged)) {
    setCursor(movement == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void GitSplitter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).border);
}

void GitSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    // Global position, because the divider may move under the pointer during the drag, which would
    // shift local coordinates.
    const QPointF global = event->globalPosition();
    last_ = int(movement_ == Qt::Horizontal ? global.x() : global.y());
    event->accept();
}

void GitSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    const QPointF global = event->globalPosition();
    const int now = int(movement_ == Qt::Horizontal ? global.x() : global.y());
    const int delta = now - last_;
    // Steps are relative to the previous move, not the press: 100, 103, 101 reports 3, then -2.
    last_ = now;
    if (delta != 0 && dragged_)
        dragged_(delta);
    event->accept();
}

void GitSplitter::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

} // namespace kestrany
