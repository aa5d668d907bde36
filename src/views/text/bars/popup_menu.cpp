/*
 * Shows a frameless pop-up of selectable entries at a point on the screen. The owner adds entries
 * and dividers first and opens the menu last, because its size is measured at that moment. Each
 * entry measures and paints itself, wrapping its description to the width it gets, while the menu
 * paints the shared box and the divider lines behind them. Choosing an entry closes the menu,
 * which deletes itself, and then runs the entry's callback.
 */
#include "views/text/bars/popup_menu.h"

#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace kestrany {

namespace {

// Layout in logical pixels.
constexpr int kMenuPaddingY = 4;
constexpr int kEntryPaddingX = 12;
constexpr int kEntryPaddingY = 6;
// Reserved in each entry, with or without a check mark, so that the labels line up; the 14-pixel
// mark leaves 8 pixels before the text.
constexpr int kCheckColumn = 22;
constexpr int kCheckPixels = 14;
constexpr int kDescriptionPixels = 11;
constexpr int kDescriptionGap = 2;
constexpr qreal kMenuRadius = 6;
constexpr qreal kDisabledOpacity = 0.5;

QFont descriptionFont() {
    return appFont(kDescriptionPixels);
}

// Measuring and painting both take the font from here; otherwise a current item with a heavier
// weight would be measured too narrow.
QFont effectiveLabelFont(const PopupMenuItem& item) {
    QFont font = item.labelFont;
    if (item.current)
        font.setWeight(item.currentWeight);
    return font;
}

} // namespace

PopupMenuEntry::PopupMenuEntry(PopupMenuItem item, std::function<void()> onChoose, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), onChoose_(std::move(onChoose)) {
    // The constructor's argument has been moved from by now, so only item_ may be read.
    setEnabled(item_.enabled);
    setAccessibleName(item_.label);
    setCursor(item_.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!item_.description.isEmpty())
        setToolTip(item_.description);
}

// The natural size, with the description on a single line. For a label of 80 pixels and a
// description of 130 the width is the larger of 126 and 12 + 22 + 130 + 12 = 176.
QSize PopupMenuEntry::sizeHint() const {
    const QFontMetricsF label(effectiveLabelFont(item_));
    int width = kEntryPaddingX + kCheckColumn +
                int(std::ceil(label.horizontalAdvance(item_.label))) + kEntryPaddingX;
    int height = int(std::ceil(label.height()));
    if (!item_.description.isEmpty()) {
        const QFontMetricsF description(descriptionFont());
        width =
            std::max(width, kEntryPaddingX + kCheckColumn +
                                int(std::ceil(description.horizontalAdvance(item_.description))) +
                                kEntryPaddingX);
        height += kDescriptionGap + int(std::ceil(description.height()));
    }
    return {width, height + 2 * kEntryPaddingY};
}

// Only a description can wrap; a label that is too long is cut with an ellipsis and keeps its one
// line.
bool PopupMenuEntry::hasHeightForWidth() const {
    return !item_.description.isEmpty();
}

namespace {

// The height of 1e6 stands for no limit, and the width is kept at 1 or more for very narrow
// entries. The alignment and wrap flags have to match those in paintEvent, or the text would break
// differently from how it was measured.
QRectF wrappedDescription(const QString& description, qreal width) {
    return QFontMetricsF(descriptionFont())
        .boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
}

} // namespace

int PopupMenuEntry::heightForWidth(int width) const {
    const QFontMetricsF label(effectiveLabelFont(item_));
    int height = int(std::ceil(label.height()));
    if (!item_.description.isEmpty()) {
        // The same text width that paintEvent uses: an entry 200 pixels wide leaves 200 - 12 - 22
        // - 12 = 154.
        const qreal textWidth = width - kEntryPaddingX - kCheckColumn - kEntryPaddingX;
        height += kDescriptionGap +
                  int(std::ceil(wrappedDescription(item_.description, textWidth).height()));
    }
    return height + 2 * kEntryPaddingY;
}

void PopupMenuEntry::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims the check mark and both texts alike.
    if (!item_.enabled)
        painter.setOpacity(kDisabledOpacity);
    if (hovered_ && item_.enabled)
        painter.fillRect(rect(), palette.surfaceRaised);

    const int textLeft = kEntryPaddingX + kCheckColumn;
    const int textWidth = width() - textLeft - kEntryPaddingX;
    const QFont labelFont = effectiveLabelFont(item_);
    const QFontMetricsF labelMetrics(labelFont);
    const qreal labelHeight = labelMetrics.height();
    if (item_.current) {
        // Centred on the label's line and not on the whole entry, so a description below does not
        // pull it down: with a label 16 pixels high the top is 6 + (16 - 14) / 2 = 7.
        const QRectF checkBox(kEntryPaddingX, kEntryPaddingY + (labelHeight - kCheckPixels) / 2,
                              kCheckPixels, kCheckPixels);
        paintMaterialIcon(painter, checkBox, QStringLiteral("check"), palette.accent, kCheckPixels);
    }
    QColor labelColour = palette.text;
    if (!item_.enabled)
        labelColour = palette.textMuted;
    else if (item_.current && item_.accentCurrentLabel)
        labelColour = palette.accent;
    painter.setFont(labelFont);
    painter.setPen(labelColour);
    // In a menu of fixed width the label may get less room than sizeHint asked for, so it is
    // shortened to fit.
    painter.drawText(QRectF(textLeft, kEntryPaddingY, textWidth, labelHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(item_.label, Qt::ElideRight, textWidth));
    if (!item_.description.isEmpty()) {
        painter.setFont(descriptionFont());
        painter.setPen(item_.enabled ? palette.textSecondary : palette.textMuted);
        const qreal top = kEntryPaddingY + labelHeight + kDescriptionGap;
        painter.drawText(QRectF(textLeft, top, textWidth, height() - top),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item_.description);
    }
}

void PopupMenuEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !item_.enabled ||
        !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The menu is a window of its own, so window() returns the menu and not the window of the page
    // that opened it.
    QWidget* menu = window();
    // The choice runs once the menu is closed, so that whatever it opens or
    // rebuilds does not meet a pop-up still grabbing the pointer.
    const std::function<void()> choose = onChoose_;
    // Closing also disposes of the menu and this entry with it, so from here on only the local
    // copy of the callback is used.
    menu->close();
    if (choose)
        choose();
}

// Only records the state and repaints; paintEvent decides whether an entry shows it.
void PopupMenuEntry::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PopupMenuEntry::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- PopupMenu

PopupMenu::PopupMenu(QWidget* parent, int fixedWidth)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      layout_(new QVBoxLayout(this)) {
    // Makes each menu good for one showing: closing it, by a choice or by a click outside, deletes
    // it, so its owner must not keep the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Leaves the corners outside the rounded box clear instead of filling the window's rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    layout_->setContentsMargins(0, kMenuPaddingY, 0, kMenuPaddingY);
    layout_->setSpacing(0);
    // Zero or less leaves the width to the widest entry.
    if (fixedWidth > 0)
        setFixedWidth(fixedWidth);
}

// The entry is made a direct child of the menu, which owns it; entries() depends on that.
PopupMenuEntry* PopupMenu::addEntry(PopupMenuItem item, std::function<void()> onChoose) {
    auto* entry = new PopupMenuEntry(std::move(item), std::move(onChoose), this);
    layout_->addWidget(entry);
    return entry;
}

void PopupMenu::addDivider(int height) {
    auto* divider = new QWidget(this);
    // paintEvent finds the dividers by this name, so both places must use the same one. The widget
    // draws nothing itself and only keeps the space free.
    divider->setObjectName(QStringLiteral("popupMenuDivider"));
    divider->setFixedHeight(height);
    layout_->addWidget(divider);
}

QList<PopupMenuEntry*> PopupMenu::entries() const {
    // Children come in the order they were created, so the list follows the order of adding;
    // dividers are left out by their type.
    return findChildren<PopupMenuEntry*>(Qt::FindDirectChildrenOnly);
}

void PopupMenu::popupAt(const QPoint& globalPos) {
    // The size has to be final before the position is worked out, since the clamping below uses
    // width() and height().
    adjustSize();
    // A top-level window's size hint ignores wrapped descriptions: the height
    // follows from the width the menu has.
    if (layout_->hasHeightForWidth())
        resize(width(), std::max(height(), layout_->totalHeightForWidth(width())));
    QPoint at = globalPos;
    // For a point outside every screen there is no area to clamp to, and the menu opens at the
    // point as given.
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // With an area from 0 to 1919 and a menu 200 wide, a request for x = 1800 becomes 1719.
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a menu wider than the area starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

void PopupMenu::paintEvent(QPaintEvent*) {
    // Colours come from the widget that opened the menu, so the parent must not be null in
    // practice.
    const AppPalette& palette = paletteOf(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    painter.drawRoundedRect(box, kMenuRadius, kMenuRadius);
    painter.setPen(QPen(palette.border, 1));
    for (const QWidget* divider :
         findChildren<QWidget*>(QStringLiteral("popupMenuDivider"), Qt::FindDirectChildrenOnly)) {
        // A divider 9 pixels high at y = 30 has its centre at 34; the added half puts the
        // one-pixel line on the middle of that row.
        const qreal y = divider->geometry().center().y() + 0.5;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

} // namespace kestrany
