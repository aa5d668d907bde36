/*
 * Paints an endlessly sweeping progress line and a centred, wrapped message. The line's timer does
 * no more than ask for repaints; each paint works out the segment's place from the elapsed time,
 * so late or dropped frames do not slow the sweep.
 */
#include "views/folders/folder_page_parts.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QPainter>
#include <QTimer>

namespace kestrany {

namespace {
constexpr int kProgressLineHeight = 2;
constexpr int kProgressFrameMs = 16;
constexpr int kProgressSweepMs = 1200;
} // namespace

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent), frame_(new QTimer(this)) {
    setFixedHeight(kProgressLineHeight);
    frame_->setInterval(kProgressFrameMs);
    connect(frame_, &QTimer::timeout, this, [this] { QWidget::update(); });
    clock_.start();
}

void ProgressLine::showEvent(QShowEvent*) {
    frame_->start();
}

void ProgressLine::hideEvent(QHideEvent*) {
    frame_->stop();
}

void ProgressLine::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    const double phase = double(clock_.elapsed() % kProgressSweepMs) / kProgressSweepMs;
    const double segment = width() * 0.3;
    // On a 200 px wide line the segment is 60 px, so x runs from -60 at phase 0 through 70 at
    // phase 0.5 towards 200. It starts and ends outside the band, which hides the jump back.
    const double x = -segment + phase * (width() + segment);
    painter.fillRect(QRectF(x, 0, segment, height()), palette.accent);
}

CentredText::CentredText(QWidget* parent) : QWidget(parent) {}

void CentredText::setText(const QString& text) {
    text_ = text;
    QWidget::update();
}

void CentredText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(appFont(12));
    painter.setPen(paletteOf(this).removedText);
    painter.drawText(rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

} // namespace kestrany
