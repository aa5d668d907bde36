/*
 * Paints a failure's text under an error icon, the two centred vertically as one block. setText
 * only stores the text and asks for a repaint; each paintEvent measures and places both anew, so
 * resizing needs nothing more.
 */
#include "views/office/office_error_panel.h"

#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetrics>
#include <QPainter>

namespace kestrany {

namespace {

constexpr int kIconSize = 32;
constexpr int kGap = 12;
constexpr int kTextSize = 12;
constexpr int kMargin = 24;

} // namespace

OfficeErrorPanel::OfficeErrorPanel(QWidget* parent) : QWidget(parent) {}

void OfficeErrorPanel::setText(const QString& text) {
    text_ = text;
    update();
}

void OfficeErrorPanel::paintEvent(QPaintEvent*) {
    const QColor colour = paletteOf(this).removedText;
    QPainter painter(this);
    const QFont font = appFont(kTextSize);
    painter.setFont(font);
    const QRect area = rect().adjusted(kMargin, 0, -kMargin, 0);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    // Uses the font, width and flags of the drawText below, so that the measured lines break where
    // the drawn ones do.
    const QRect bounds =
        QFontMetrics(font).boundingRect(QRect(0, 0, area.width(), 100000), flags, text_);
    const int total = kIconSize + kGap + bounds.height();
    // With a height of 200 and text 40 high, total is 84, so the icon starts at 58 and the text at
    // 102. A block taller than the panel starts at 0 and runs off the bottom.
    int y = std::max(0, (height() - total) / 2);
    paintMaterialIcon(painter, QRectF(0, y, width(), kIconSize), QStringLiteral("error_outline"),
                      colour, kIconSize);
    y += kIconSize + kGap;
    painter.setPen(colour);
    painter.drawText(QRect(area.left(), y, area.width(), bounds.height()), flags, text_);
}

} // namespace kestrany
