/*
 * Paints and drives the toolbar's export and bookmarks buttons and the pop-up list of export
 * formats. The two buttons get their hover tint and click handling from one base class, then draw
 * icon and text over the tint. A click on the export control opens a fresh menu; a click on one of
 * its rows closes the menu and passes a format string to the callback the menu copied. Button
 * widths are fixed from measured text, so a new text or count must set the size again as well as
 * repaint.
 */
#include "views/text/view_chrome.h"

#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/text/line_painting.h"
#include "views/text/text_localizations.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr double kBoxRadius = 3.0;
constexpr double kExportHoverOpacity = 0.12;
constexpr int kIconSize = 13;
constexpr int kIconGap = 4;
constexpr int kLabelSize = 10;
constexpr int kButtonPadding = 6;
constexpr int kButtonHeight = 22;
constexpr int kRowHeight = 36;
constexpr int kRowInset = 16;
constexpr int kRowIconSize = 15;
constexpr int kRowIconGap = 10;
constexpr int kRowLabelSize = 12;
constexpr int kMenuWidth = 220;
constexpr int kMenuRadius = 6;
constexpr int kMenuPadding = 4;
constexpr double kRowHoverOpacity = 0.08;

// Scales the alpha the colour already has instead of replacing it: an opaque colour at 0.08 ends
// at 0.08, a half-transparent one at 0.04.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// Measuring and painting both take their font from here. Size and weight must agree between the
// two, or the text no longer fits the width reserved for it.
QFont labelFont(int size, QFont::Weight weight = QFont::Normal) {
    QFont font = lineFont(size);
    font.setWeight(weight);
    return font;
}

QString countText(int count) {
    return QString::number(count);
}

} // namespace

// --- ToolbarHoverButton ---------------------------------------------------------------

ToolbarHoverButton::ToolbarHoverButton(std::function<void()> onTap, double hoverOpacity,
                                       QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), hoverOpacity_(hoverOpacity) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the widget on enter and leave; the tint itself depends on hovered_, not on
    // this attribute.
    setAttribute(Qt::WA_Hover);
}

// An empty callback makes a tap do nothing.
void ToolbarHoverButton::tap() {
    if (onTap_)
        onTap_();
}

// Subclasses call this first in paintEvent so the tint lies beneath icon and text. The painter's
// state is restored, so their own pen, brush and render hints are unaffected.
void ToolbarHoverButton::paintBox(QPainter& painter) const {
    if (!hovered_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(AppColours::accent, hoverOpacity_));
    painter.drawRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
    painter.restore();
}

void ToolbarHoverButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void ToolbarHoverButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

// The tap happens on release, and only inside the widget, so pressing and then dragging off the
// button cancels it.
void ToolbarHoverButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// --- ExportButton ---------------------------------------------------------------------

ExportButton::ExportButton(const QString& label, const QString& tooltip,
                           std::function<void()> onTap, QWidget* parent)
    : ToolbarHoverButton(std::move(onTap), kExportHoverOpacity, parent), label_(label) {
    setObjectName(QStringLiteral("exportButton"));
    setToolTip(tooltip);
    // The fixed size keeps a layout from stretching or squeezing the button, which also means it
    // has to be set again whenever the label changes.
    setFixedSize(sizeHint());
}

void ExportButton::setTexts(const QString& label, const QString& tooltip) {
    // Set before the early return, because the tooltip can change while the label stays the same.
    setToolTip(tooltip);
    if (label == label_)
        return;
    label_ = label;
    setFixedSize(sizeHint());
    update();
}

QSize ExportButton::sizeHint() const {
    const double text = QFontMetricsF(labelFont(kLabelSize)).horizontalAdvance(label_);
    // Padding, icon, gap, text, padding: 6 + 13 + 4 + text + 6. A label 41.3 px wide gives 70.3,
    // rounded up to 71 so its last pixel is not cut off.
    return {int(std::ceil(2 * kButtonPadding + kIconSize + kIconGap + text)), kButtonHeight};
}

void ExportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBox(painter);
    const QColor colour = paletteOf(this).textSecondary;
    const QRectF icon(kButtonPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintMaterialIcon(painter, icon, QStringLiteral("download"), colour, kIconSize);
    painter.setFont(labelFont(kLabelSize));
    painter.setPen(colour);
    // The text starts at 6 + 13 + 4 = 23 px. The rectangle runs past the right edge, which is
    // harmless for left-aligned text whose width sizeHint already reserved.
    painter.drawText(QRectF(icon.right() + kIconGap, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// --- BookmarksButton ------------------------------------------------------------------

BookmarksButton::BookmarksButton(std::function<void()> onTap, QWidget* parent)
    : ToolbarHoverButton(std::move(onTap), kExportHoverOpacity, parent) {
    setObjectName(QStringLiteral("bookmarksButton"));
    setToolTip(textLocalizations(this).bookmarksHeader());
    setFixedSize(sizeHint());
}

// The button grows and shrinks with the digits, for example from 9 to 10, so a changed count needs
// a new fixed size. An unchanged count costs neither layout nor repaint.
void BookmarksButton::setCount(int count) {
    if (count == count_)
        return;
    count_ = count;
    setFixedSize(sizeHint());
    update();
}

QSize BookmarksButton::sizeHint() const {
    // Measured in bold because paintEvent draws the count in bold; the normal weight could give a
    // different width.
    const double text =
        QFontMetricsF(labelFont(kLabelSize, QFont::Bold)).horizontalAdvance(countText(count_));
    return {int(std::ceil(2 * kButtonPadding + kIconSize + kIconGap + text)), kButtonHeight};
}

void BookmarksButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBox(painter);
    const QColor colour = AppColours::accent;
    const QRectF icon(kButtonPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintMaterialIcon(painter, icon, QStringLiteral("bookmark"), colour, kIconSize);
    painter.setFont(labelFont(kLabelSize, QFont::Bold));
    painter.setPen(colour);
    painter.drawText(QRectF(icon.right() + kIconGap, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, countText(count_));
}

void BookmarksButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tooltip follows the language of the scope the button is placed in.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange)
        setToolTip(textLocalizations(this).bookmarksHeader());
}

// --- ExportOptionRow ------------------------------------------------------------------

ExportOptionRow::ExportOptionRow(const QString& icon, const QString& label,
                                 std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // Just the height is fixed; the width is left to the menu's layout, so the hover tint can span
    // the whole row.
    setFixedHeight(kRowHeight);
}

void ExportOptionRow::setLabel(const QString& label) {
    label_ = label;
    // The size hint depends on the label, so the layout has to be told to ask for it again.
    updateGeometry();
    update();
}

QSize ExportOptionRow::sizeHint() const {
    const double text = QFontMetricsF(labelFont(kRowLabelSize)).horizontalAdvance(label_);
    return {int(std::ceil(2 * kRowInset + kRowIconSize + kRowIconGap + text)), kRowHeight};
}

void ExportOptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    if (hovered_)
        painter.fillRect(rect(), withOpacity(palette.text, kRowHoverOpacity));
    const QRectF icon(kRowInset, (height() - kRowIconSize) / 2.0, kRowIconSize, kRowIconSize);
    paintMaterialIcon(painter, icon, icon_, palette.textSecondary, kRowIconSize);
    painter.setFont(labelFont(kRowLabelSize));
    painter.setPen(palette.text);
    const double x = icon.right() + kRowIconGap;
    // The label gets what remains between the icon and the right inset: in a 220 px row x is 16 +
    // 15 + 10 = 41, leaving 220 - 41 - 16 = 163 px.
    painter.drawText(QRectF(x, 0, width() - x - kRowInset, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label_);
}

void ExportOptionRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void ExportOptionRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

void ExportOptionRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

// --- ExportMenu -----------------------------------------------------------------------

ExportMenu::ExportMenu(std::function<void(const QString&)> onExport, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("exportMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Leaves the corners outside the rounded outline see-through; paintEvent draws the whole
    // background itself.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kMenuWidth);
    auto* column = new QVBoxLayout(this);
    // No side margins, so a row's tint reaches both edges. With two rows the menu is 4 + 36 + 36 +
    // 4 = 80 px high.
    column->setContentsMargins(0, kMenuPadding, 0, kMenuPadding);
    column->setSpacing(0);
    // Builds a row with an empty label, which retranslate() fills in later. The row's callback
    // holds its own copies of onExport and format, since the constructor's variables are gone by
    // the time of a click.
    const auto add = [&](const QString& icon, const QString& format) {
        auto* row = new ExportOptionRow(
            icon, QString(),
            [this, onExport, format] {
                // Close first: the export opens a dialog of its own.
                close();
                // Still valid after close(): delete-on-close goes through the event loop, so the
                // menu, this row and the captured values exist until the click has been handled.
                if (onExport)
                    onExport(format);
            },
            this);
        column->addWidget(row);
        return row;
    };
    html_ = add(QStringLiteral("code"), QStringLiteral("html"));
    patch_ = add(QStringLiteral("description"), QStringLiteral("patch"));
    // Must follow both add() calls, because it writes through html_ and patch_.
    retranslate();
}

// Looks the texts up from the parent, the widget the menu was opened for, so menu and button speak
// the same language.
void ExportMenu::retranslate() {
    const AppLocalizations& texts = textLocalizations(parentWidget());
    html_->setLabel(texts.htmlReportFormat());
    patch_->setLabel(texts.unifiedPatchFormat());
}

void ExportMenu::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// The rows come in the order they were added: html, then patch.
QList<ExportOptionRow*> ExportMenu::rows() const {
    return findChildren<ExportOptionRow*>(Qt::FindDirectChildrenOnly);
}

// Takes a screen position for the menu's top left corner. Size and position are settled before
// show(), so the menu does not appear elsewhere first and then jump.
void ExportMenu::popupAt(const QPoint& globalPos) {
    adjustSize();
    move(globalPos);
    show();
}

void ExportMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette& palette = paletteOf(parentWidget());
    painter.setPen(QPen(palette.border, 1.0));
    painter.setBrush(palette.surface);
    // A 1 px pen is centred on its path, so the half-pixel inset makes the border cover whole
    // pixels: at 220 px wide the path runs from 0.5 to 219.5 and the stroke fills 0 to 220.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kMenuRadius,
                            kMenuRadius);
}

// --- ExportControl --------------------------------------------------------------------

ExportControl::ExportControl(std::function<void(const QString&)> onExport, QWidget* parent)
    : ExportButton(
          textLocalizations(parent).exportAction(), textLocalizations(parent).exportEllipsis(),
          [this] { openMenu(); }, parent),
      onExport_(std::move(onExport)) {
    // Replaces the object name the base constructor has just set, so a lookup by name can tell
    // this control from a plain export button.
    setObjectName(QStringLiteral("exportControl"));
}

// Applies from the next opening on; a menu already open keeps the copy it was built with.
void ExportControl::setOnExport(std::function<void(const QString&)> onExport) {
    onExport_ = std::move(onExport);
}

void ExportControl::changeEvent(QEvent* event) {
    ExportButton::changeEvent(event);
    // Built before the view is placed in the window, and again on every change
    // of language.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
        const AppLocalizations& texts = textLocalizations(this);
        setTexts(texts.exportAction(), texts.exportEllipsis());
    }
}

ExportMenu* ExportControl::openMenu() {
    // The menu reaches the page through a copy of the callback, so it never
    // outlives what it calls into the button.
    auto* menu = new ExportMenu(onExport_, this);
    // The button's bottom left corner in screen coordinates, so the menu hangs directly below it.
    // The returned pointer is good until the menu closes and deletes itself.
    menu->popupAt(mapToGlobal(QPoint(0, height())));
    return menu;
}

} // namespace kestrany
