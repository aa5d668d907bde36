/*
 * Draws the row of tabs and keeps it in step with the window's tab list. The strip holds no tab
 * data of its own: whenever the list reports a change, rebuild() throws the chips away and makes
 * new ones, each with its list index bound into its click handlers. Clicks go the other way, to
 * the list or the app state, and come back as a change that rebuilds the row. The chips and
 * buttons paint themselves, with hover colours driven by a HoverFlag, and the wheel scrolls the
 * row when it is wider than the strip.
 */
#include "shell/window/tab_strip.h"

#include "model/comparison_tab.h"
#include "model/exit_flow.h"
#include "model/unsaved_changes.h"
#include "shell/window/app_root.h"
#include "shell/window/exit_dialog.h"
#include "ui/views/app_theme.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// Layout of the strip, in logical pixels.
constexpr int stripHeight = 36;
// Caps the width a chip asks for. A longer title is elided when painted, while the tooltip keeps
// it whole.
constexpr int chipMaxWidth = 260;
constexpr int chipPaddingX = 12;
constexpr int chipIconPixels = 14;
constexpr int chipGap = 6;
constexpr int identicalGap = 4;
constexpr int titlePixels = 12;
constexpr int identicalPixels = 11;
constexpr int closePixels = 16;
constexpr int closeIconPixels = 12;
constexpr int newTabIconPixels = 16;
const QString identicalSign = u"≡"_qs;
constexpr std::chrono::milliseconds hoverFade(100);
constexpr std::chrono::milliseconds newTabHoverFade(120);

QString chipIcon(ComparisonType type) {
    switch (type) {
    case ComparisonType::directory:
        return u"folder_open"_qs;
    case ComparisonType::threeWay:
        return u"call_merge"_qs;
    case ComparisonType::git:
        return u"source"_qs;
    case ComparisonType::excel:
        return u"table_chart_outlined"_qs;
    case ComparisonType::file:
    case ComparisonType::archive:
        break;
    }
    return u"compare_arrows"_qs;
}

// Shared by sizeHint and paintEvent, so the width is measured in the weight that is drawn. With
// two different fonts, a title could be elided in a chip sized to fit it.
QFont titleFont(bool active) {
    return appFont(titlePixels, active ? QFont::Medium : QFont::Normal);
}

} // namespace

// A child button of the chip that takes its own left clicks, so closing a tab does not also select
// it. Without a focus policy, a click leaves the keyboard where it was.
TabCloseButton::TabCloseButton(QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverFlag(this, hoverFade)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(closePixels, closePixels);
}

void TabCloseButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const qreal hover = hoverProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(path, hoverFadeIn(palette.removedBackground, hover));
    // Centres the icon in the button: (16 - 12) / 2 leaves 2 px on each side.
    const qreal inset = (closePixels - closeIconPixels) / 2.0;
    paintMaterialIcon(painter, QRectF(inset, inset, closeIconPixels, closeIconPixels), u"close"_qs,
                      hoverBlend(palette.textMuted, palette.removedText, hover), closeIconPixels);
}

TabChip::TabChip(const ComparisonTab& tab, bool active, QWidget* parent)
    : QAbstractButton(parent), icon_(chipIcon(tab.type)), active_(active),
      identical_(tab.identical), hover_(new HoverFlag(this, hoverFade)),
      close_(new TabCloseButton(this)) {
    setText(tab.title);
    setToolTip(tab.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(stripHeight - 1);
}

qreal TabCloseButton::hoverProgress() const {
    return hover_->progress();
}

qreal TabChip::hoverProgress() const {
    return hover_->progress();
}

qreal NewTabButton::hoverProgress() const {
    return hover_->progress();
}

// Adds up the same pieces that paintEvent lays out, so a change to one needs the other. The fixed
// parts take 24 + 14 + 6 + 6 + 16 = 66 px; a title 80.2 px wide gives 146.2, rounded up to 147 so
// the text still fits. A 300 px title would need 366 and gets 260.
QSize TabChip::sizeHint() const {
    qreal width = chipPaddingX * 2 + chipIconPixels + chipGap +
                  QFontMetricsF(titleFont(active_)).horizontalAdvance(text()) + chipGap +
                  closePixels;
    if (identical_)
        width +=
            identicalGap + QFontMetricsF(appFont(identicalPixels)).horizontalAdvance(identicalSign);
    return QSize(std::min(chipMaxWidth, int(std::ceil(width))), stripHeight - 1);
}

// No layout manages the close button, so it is placed again on each resize. In a chip 260 px wide
// it sits at x = 260 - 12 - 16 = 232, which paintEvent reads back as the limit for the title.
void TabChip::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    close_->move(width() - chipPaddingX - closePixels, (height() - closePixels) / 2);
}

void TabChip::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_)
        painter.fillRect(rect(), palette.surface);
    else
        painter.fillRect(rect(), hoverFadeIn(palette.surfaceRaised, hoverProgress()));
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
    // Painted after the divider, so the accent line runs the full width of the active chip.
    if (active_)
        painter.fillRect(QRect(0, height() - 2, width(), 2), palette.accent);

    const qreal middle = height() / 2.0;
    qreal x = chipPaddingX;
    paintMaterialIcon(painter,
                      QRectF(x, middle - chipIconPixels / 2.0, chipIconPixels, chipIconPixels),
                      icon_, active_ ? palette.accent : palette.textMuted, chipIconPixels);
    x += chipIconPixels + chipGap;
    // The title gets what is left between the icon and the close button. At 260 px that is from 32
    // to 226, or 194 px; an identical sign 7 px wide takes 7 + 4 more and leaves 183.
    qreal right = close_->x() - chipGap;
    const QFont identicalFont = appFont(identicalPixels);
    const qreal identicalWidth = QFontMetricsF(identicalFont).horizontalAdvance(identicalSign);
    if (identical_)
        right -= identicalWidth + identicalGap;
    const QFont font = titleFont(active_);
    // A chip squeezed below its fixed parts would give a negative width; zero keeps the text
    // rectangle valid.
    const qreal available = std::max<qreal>(0, right - x);
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, available);
    painter.setFont(font);
    painter.setPen(active_ ? palette.text : palette.textSecondary);
    painter.drawText(QRectF(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (identical_) {
        painter.setFont(identicalFont);
        painter.setPen(palette.textMuted);
        // The sign stands in the space reserved before the close button, even when the title is
        // elided. The extra pixel leaves room for fractional text widths.
        painter.drawText(QRectF(right + identicalGap, 0, identicalWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, identicalSign);
    }
}

NewTabButton::NewTabButton(QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverFlag(this, newTabHoverFade)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void NewTabButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const qreal hover = hoverProgress();
    QPainter painter(this);
    painter.fillRect(rect(), hoverFadeIn(palette.surface, hover));
    const QRectF box((width() - newTabIconPixels) / 2.0, (height() - newTabIconPixels) / 2.0,
                     newTabIconPixels, newTabIconPixels);
    paintMaterialIcon(painter, box, u"add"_qs,
                      hoverBlend(palette.textSecondary, palette.text, hover), newTabIconPixels);
}

ComparisonTabStrip::ComparisonTabStrip(AppRoot& root, QWidget* parent)
    : QWidget(parent), root_(root) {
    setObjectName(u"tabStrip"_qs);
    setFixedHeight(stripHeight);
    auto* layout = new QHBoxLayout(this);
    // The bottom pixel stays free of chips, because paintEvent draws the strip's border line
    // there. Chips are therefore stripHeight - 1 high.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar in a 36 px strip: the wheel scrolls the chips sideways (eventFilter).
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->installEventFilter(this);
    scroll_->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_qs);
    row_ = new QWidget(scroll_);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    // Created once and reused by each rebuild, so it must exist before the first rebuild() below.
    newTab_ = new NewTabButton(row_);
    connect(newTab_, &QAbstractButton::clicked, this,
            [this] { root_.appState().newTab(ComparisonType::file); });
    scroll_->setWidget(row_);
    layout->addWidget(scroll_);
    connect(&root_.tabs(), &ComparisonTabsBase::changed, this, &ComparisonTabStrip::rebuild);
    rebuild();
}

// Reads the chips from the layout in display order, skipping the new-tab button and the stretch.
// After a rebuild, a chip's position in the result is its tab index.
QList<TabChip*> ComparisonTabStrip::chips() const {
    QList<TabChip*> result;
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* chip = qobject_cast<TabChip*>(rowLayout_->itemAt(i)->widget()))
            result.append(chip);
    return result;
}

// Runs on each change of the tab list, selection included. Old chips are hidden at once because
// their deletion waits for the event loop, and until then they would still show in the row.
void ComparisonTabStrip::rebuild() {
    for (TabChip* chip : chips()) {
        rowLayout_->removeWidget(chip);
        chip->hide();
        chip->deleteLater(); // may be the sender of the click that got here
    }
    rowLayout_->removeWidget(newTab_);
    // takeAt hands the layout item over to the caller, so it is deleted here. The new-tab button
    // was taken out beforehand and survives.
    while (QLayoutItem* item = rowLayout_->takeAt(0))
        delete item;
    const ComparisonTabs& tabs = root_.tabs();
    const int active = tabs.activeTabIndex();
    for (int index = 0; index < tabs.count(); ++index) {
        auto* chip = new TabChip(tabs.tabs()[index], index == active, row_);
        // The index is captured by value and holds only until the list changes. After tab 1 of
        // three closes, the former tab 2 is number 1, and the rebuilt chips carry the new numbers.
        connect(chip, &QAbstractButton::clicked, this,
                [this, index] { root_.tabs().selectTab(index); });
        connect(chip->closeButton(), &QAbstractButton::clicked, this,
                [this, index] { closeTab(index); });
        rowLayout_->addWidget(chip);
    }
    rowLayout_->addWidget(newTab_);
    // Takes up the spare width, so a few chips stay at the left instead of spreading over the
    // strip.
    rowLayout_->addStretch(1);
    setVisible(tabs.count() > 0);
    // value() gives null for an index outside the list, such as -1, and then nothing is scrolled.
    if (TabChip* shown = chips().value(active))
        scroll_->ensureWidgetVisible(shown, 0, 0);
}

void ComparisonTabStrip::closeTab(int index) {
    closeTabAskingFirst(root_.tabs(), root_.appState(), index, root_.texts(), this);
}

bool ComparisonTabStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas are used as they come; otherwise the angle is scaled, so a usual wheel
        // notch of 120 moves the row 30 px.
        const QPoint delta =
            wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
        QScrollBar* bar = scroll_->horizontalScrollBar();
        // A sideways delta wins over a vertical one. Turning the wheel down gives a negative
        // delta, which raises the bar's value and shows the chips further right; the bar clamps
        // the value at both ends.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ComparisonTabStrip::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
}

} // namespace kestrany
