/*
 * Shows the encoding and line ending of both sides and lets the user override the encoding of
 * each. EncodingStatusBar owns one EncodingMenuButton per half and forwards the side states to
 * them. A press on a button opens a menu whose entries carry an override value, and a new choice
 * goes to that side's callback. The button does not change its own state then: the new text
 * appears once setSides delivers it. Measuring and painting share the same text and font helpers,
 * so they must stay in step.
 */
#include "views/text/bars/encoding_status_bar.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"
#include "views/text/bars/bar_texts.h"
#include "views/text/bars/popup_menu.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace kestrany {

namespace {

// Layout in logical pixels.
constexpr int kTextPixels = 11;
constexpr int kButtonHeight = 20;
constexpr int kBarPaddingY = 2;
constexpr int kMenuLabelPixels = 12;

const QString kNone = QStringLiteral("–");
const QString kDropMark = QStringLiteral(" ▾");
const QString kDot = QStringLiteral("  ·  ");

} // namespace

const QStringList& selectableEncodings() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList encodings{QStringLiteral("UTF-8"), QStringLiteral("UTF-16 LE"),
                                       QStringLiteral("UTF-16 BE"), QStringLiteral("Latin-1")};
    return encodings;
}

// ---- EncodingMenuButton

EncodingMenuButton::EncodingMenuButton(EncodingSelectCallback onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(barTexts(parent).reinterpretEncoding());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void EncodingMenuButton::setState(const EncodingSideState& state) {
    // The comparison covers the override too, as it changes the font weight and colour even when
    // the encoding's name is the same.
    if (state == state_)
        return;
    state_ = state;
    setToolTip(barTexts(this).reinterpretEncoding());
    // The size policy is fixed, so the layout takes the width from sizeHint and must be told that
    // the text may have changed it.
    updateGeometry();
    update();
}

QString EncodingMenuButton::encodingText() const {
    return state_.encoding.value_or(kNone) + kDropMark;
}

QString EncodingMenuButton::lineEndingText() const {
    return kDot + state_.lineEnding.value_or(kNone);
}

QFont EncodingMenuButton::encodingFont() const {
    // Semi-bold text is usually wider, so sizeHint and paintEvent must both use this font for
    // measuring.
    return appFont(kTextPixels, state_.override ? QFont::DemiBold : QFont::Normal);
}

QFont EncodingMenuButton::lineEndingFont() const {
    return appFont(kTextPixels);
}

QSize EncodingMenuButton::sizeHint() const {
    const qreal width = QFontMetricsF(encodingFont()).horizontalAdvance(encodingText()) +
                        QFontMetricsF(lineEndingFont()).horizontalAdvance(lineEndingText());
    // Rounded up, then widened by two pixels: a text width of 58.3 gives 59 + 2 = 61, so rounding
    // does not cut the last character.
    return {int(std::ceil(width)) + 2, kButtonHeight};
}

void EncodingMenuButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    const QFont first = encodingFont();
    const qreal firstWidth = QFontMetricsF(first).horizontalAdvance(encodingText());
    painter.setFont(first);
    painter.setPen(state_.override ? palette.accent : palette.textMuted);
    // The extra pixel gives the first text room for rounding; the second still starts exactly at
    // firstWidth.
    painter.drawText(QRectF(0, 0, firstWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     encodingText());
    painter.setFont(lineEndingFont());
    painter.setPen(palette.textMuted);
    painter.drawText(QRectF(firstWidth, 0, width() - firstWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lineEndingText());
}

void EncodingMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons get the default handling, which lets the press travel on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    openMenu(event->globalPosition().toPoint());
}

PopupMenu* EncodingMenuButton::openMenu(const QPoint& globalPos) {
    auto* menu = new PopupMenu(this);
    QFont labelFont = appFont(kMenuLabelPixels);
    const QPointer<EncodingMenuButton> guard(this);
    // The override as it was when the menu opened. Both the mark on the current entry and the test
    // for an unchanged choice use this copy.
    const std::optional<QString> current = state_.override;
    const auto add = [&](const QString& label, const std::optional<QString>& value) {
        PopupMenuItem item;
        item.label = label;
        // With no override both sides are empty and compare equal, which marks the automatic
        // entry.
        item.current = value == current;
        item.labelFont = labelFont;
        item.accentCurrentLabel = true;
        menu->addEntry(item, [guard, value, current] {
            // The guard comes first because the later test reads a member through it.
            if (!guard || value == current || !guard->onSelect_)
                return;
            guard->onSelect_(value);
        });
    };
    // The empty value stands for detection, so choosing this entry removes an override.
    add(barTexts(this).autoOption(), std::nullopt);
    menu->addDivider(9);
    for (const QString& encoding : selectableEncodings())
        add(encoding, encoding);
    menu->popupAt(globalPos);
    return menu;
}

// ---- EncodingStatusBar

EncodingStatusBar::EncodingStatusBar(EncodingSelectCallback onLeftSelect,
                                     EncodingSelectCallback onRightSelect, QWidget* parent)
    : QWidget(parent), left_(new EncodingMenuButton(std::move(onLeftSelect), this)),
      right_(new EncodingMenuButton(std::move(onRightSelect), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kBarPaddingY, 0, kBarPaddingY);
    row->setSpacing(0);
    // Two equal halves, each button centred in its own.
    row->addWidget(left_, 1, Qt::AlignCenter);
    // The equal stretch factors keep the halves the same width however long either text is, which
    // keeps the buttons clear of the divider painted in the middle.
    row->addWidget(right_, 1, Qt::AlignCenter);
}

void EncodingStatusBar::setSides(const EncodingSideState& left, const EncodingSideState& right) {
    left_->setState(left);
    right_->setState(right);
}

// The buttons took their tooltips during construction, perhaps before the bar was inside a
// localisation scope, so they are fetched again here.
void EncodingStatusBar::showEvent(QShowEvent* event) {
    left_->setToolTip(barTexts(this).reinterpretEncoding());
    right_->setToolTip(barTexts(this).reinterpretEncoding());
    QWidget::showEvent(event);
}

void EncodingStatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        left_->setToolTip(barTexts(this).reinterpretEncoding());
        right_->setToolTip(barTexts(this).reinterpretEncoding());
    }
}

void EncodingStatusBar::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, 0, width(), 1), palette.border);
    // The divider stops three pixels short of each edge: at a height of 24 (a 20-pixel button and
    // two paddings of 2) it is 18 pixels long.
    painter.fillRect(QRect(width() / 2, 3, 1, height() - 6), palette.border);
}

} // namespace kestrany
