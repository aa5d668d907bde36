/*
 * Builds, paints and words the bars and the small widgets on them. The setters store a value, and
 * where it changes a text or a chip's look they pass it on to the labels or chips, which measure
 * themselves again so the row layout can follow. Taps run the other way: a press and release on a
 * chip or the refresh icon ends in its click(), which runs the callback handed in at construction.
 * A status chip's callback works out a new filter but leaves the stored one alone, so the chip
 * looks different only once setStatusFilter() is called. Colours come from the palette and texts
 * from the localizations, and change events bring both up to date.
 */
#include "views/folders/dir_bars.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/elided_path_text.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "views/folders/state_fade.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace kestrany {

namespace {

constexpr int kBarPadding = 16;
constexpr int kTitlePixels = 9;
constexpr qreal kTitleSpacing = 1.5;
constexpr int kCountPixels = 11;
constexpr int kCountGap = 12;
constexpr int kChipGap = 6;
constexpr int kChipPixels = 10;
constexpr int kChipPaddingX = 8;
constexpr int kChipPaddingY = 3;
constexpr qreal kChipRadius = 4;
constexpr qreal kChipFillAlpha = 0.15;
constexpr qreal kChipBorderAlpha = 0.6;
constexpr int kCopyIconPixels = 11;
constexpr int kCopyPathPixels = 10;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.15 ends at 0.075.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

QFont titleFont() {
    QFont font = appFont(kTitlePixels, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleSpacing);
    return font;
}

QFont courier(int pixels) {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(pixels);
    return font;
}

// The band both bars sit on, with the border line along the bottom.
void paintBarBackground(QWidget& bar) {
    const AppPalette& palette = paletteOf(&bar);
    QPainter painter(&bar);
    painter.fillRect(bar.rect(), palette.backgroundDeep);
    painter.fillRect(QRect(0, bar.height() - 1, bar.width(), 1), palette.border);
}

QHBoxLayout* barRow(QWidget* bar) {
    bar->setFixedHeight(kDirBarHeight);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(bar);
    // The bottom margin of 1 keeps the children off the border line that paintBarBackground()
    // draws in the last pixel row.
    row->setContentsMargins(kBarPadding, 0, kBarPadding, 1);
    row->setSpacing(0);
    return row;
}

// A small icon that only paints.
class IconMark : public QWidget {
  public:
    IconMark(const QString& name, int pixels, QWidget* parent)
        : QWidget(parent), name_(name), pixels_(pixels) {
        setFixedSize(pixels, pixels);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialIcon(painter, QRectF(rect()), name_, paletteOf(this).textMuted, pixels_);
    }

  private:
    QString name_;
    int pixels_;
};

} // namespace

// The choice between removing and adding is settled before the copy changes, so all the statuses
// move the same way. With a filter of added and modified, toggling added and same adds same;
// toggling them again removes both and leaves modified. An empty list returns the filter
// unchanged.
DiffStatusSet toggleStatusFilter(const DiffStatusSet& filter,
                                 const std::vector<DiffStatus>& chipStatuses) {
    DiffStatusSet copy = filter;
    bool holdsAll = true;
    for (DiffStatus status : chipStatuses)
        holdsAll = holdsAll && copy.contains(status);
    for (DiffStatus status : chipStatuses) {
        if (holdsAll)
            copy.remove(status);
        else
            copy.insert(status);
    }
    return copy;
}

BarText::BarText(const QFont& font, ColourRole colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BarText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // A new text can need another width, so the layout has to ask for sizeHint() again; update()
    // covers the case where the size stays the same and no resize would cause a paint.
    updateGeometry();
    update();
}

QColor BarText::colour() const {
    return colour_(paletteOf(this));
}

QSize BarText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up, with one spare pixel in width so that the last glyph is not cut: an advance of
    // 41.2 gives 43.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
}

void BarText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(colour());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

DirRefreshButton::DirRefreshButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), hover_(new HoverFlag(this)) {
    // The size is set once from the constants: 14 pixels of icon plus 4 make a square of 18.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

bool DirRefreshButton::isHovered() const {
    return hover_->value();
}

QColor DirRefreshButton::iconColour() const {
    const AppPalette& palette = paletteOf(this);
    return isHovered() ? palette.accent : palette.textMuted;
}

void DirRefreshButton::click() {
    if (onTap_)
        onTap_();
}

void DirRefreshButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMaterialIcon(painter, QRectF(rect()), QStringLiteral("refresh"), iconColour(),
                      kIconPixels);
}

void DirRefreshButton::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class, which ignores them, so they can still reach the parent
    // widget.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void DirRefreshButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a left press that began on this widget.
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    // The press is cleared before click(), so the button is back at rest when the callback runs.
    // Dragging off the icon before letting go drops the tap.
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        click();
}

DirSummaryBar::DirSummaryBar(std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent), title_(new BarText(
                           titleFont(), [](const AppPalette& p) { return p.textMuted; }, this)),
      refresh_(new DirRefreshButton(std::move(onRefresh), this)) {
    QHBoxLayout* row = barRow(this);
    row->addWidget(title_);
    row->addStretch(1);
    // The order here must match labels_ and the texts set in applyTexts(): right only in the added
    // colour, left only in the removed colour, then changed and same.
    const BarText::ColourRole colours[] = {
        [](const AppPalette& p) { return p.addedText; },
        [](const AppPalette& p) { return p.removedText; },
        [](const AppPalette& p) { return p.modifiedText; },
        [](const AppPalette& p) { return p.textMuted; },
    };
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            row->addSpacing(kCountGap);
        labels_[i] = new BarText(courier(kCountPixels), colours[i], this);
        row->addWidget(labels_[i]);
    }
    row->addSpacing(kBarPadding);
    row->addWidget(refresh_);
    // Must come after the loop, since applyTexts() writes to all four labels.
    applyTexts();
}

void DirSummaryBar::setCounts(const Counts& counts) {
    if (counts == counts_)
        return;
    counts_ = counts;
    applyTexts();
}

void DirSummaryBar::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    title_->setText(texts.dirDiffBadge());
    labels_[0]->setText(texts.rightOnlyCount(counts_.rightOnly));
    labels_[1]->setText(texts.leftOnlyCount(counts_.leftOnly));
    labels_[2]->setText(texts.changedEntriesCount(counts_.changed));
    labels_[3]->setText(texts.sameEntriesCount(counts_.same));
    refresh_->setToolTip(texts.refreshAction());
}

void DirSummaryBar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

void DirSummaryBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The localizations are looked up through this widget, so a new parent may bring another
    // language just as a language change does.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        applyTexts();
}

DirFilterChip::DirFilterChip(const QString& label, bool selected, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)),
      fade_(new StateFade(this, kFade, selected)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void DirFilterChip::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void DirFilterChip::setSelected(bool selected) {
    // Keeps a repeated value from starting the fade again.
    if (selected == fade_->value())
        return;
    fade_->set(selected);
    updateGeometry(); // the weight changes the label's width
}

bool DirFilterChip::isSelected() const {
    return fade_->value();
}

QFont DirFilterChip::labelFont() const {
    // The weight follows the selected state itself, while the three colours below follow the
    // fade's progress.
    return appFont(kChipPixels, isSelected() ? QFont::DemiBold : QFont::Normal);
}

QColor DirFilterChip::labelColour() const {
    const AppPalette& palette = paletteOf(this);
    return hoverBlend(palette.textMuted, palette.accent, fade_->progress());
}

QColor DirFilterChip::fillColour() const {
    return hoverFadeIn(withAlpha(paletteOf(this).accent, kChipFillAlpha), fade_->progress());
}

QColor DirFilterChip::borderColour() const {
    const AppPalette& palette = paletteOf(this);
    return hoverBlend(palette.border, withAlpha(palette.accent, kChipBorderAlpha),
                      fade_->progress());
}

// Only reports the tap. The selection stays as it is until setSelected() is called.
void DirFilterChip::click() {
    if (onTap_)
        onTap_();
}

QSize DirFilterChip::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    return {int(std::ceil(metrics.horizontalAdvance(label_))) + 2 * kChipPaddingX,
            int(std::ceil(metrics.height())) + 2 * kChipPaddingY};
}

void DirFilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColour(), 1));
    painter.setBrush(fillColour());
    // A one pixel pen is centred on its path, so the half pixel inset puts the outline on whole
    // pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius,
                            kChipRadius);
    painter.setFont(labelFont());
    painter.setPen(labelColour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

void DirFilterChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void DirFilterChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        click();
}

DirFilterBar::DirFilterBar(std::function<void(const DiffStatusSet&)> onFilterChanged,
                           std::function<void()> onToggleAll, QWidget* parent)
    : QWidget(parent), filter_(DiffStatusSet::folderDefault()),
      onFilterChanged_(std::move(onFilterChanged)),
      title_(new BarText(
          titleFont(), [](const AppPalette& p) { return p.textMuted; }, this)),
      copyIcon_(new IconMark(QStringLiteral("content_copy"), kCopyIconPixels, this)),
      copyPath_(new ElidedPathText(QString(), TextStyle{courier(kCopyPathPixels), QColor()},
                                   QString(), std::nullopt, 1.0, this)),
      stretch_(new QWidget(this)),
      toggleAll_(new DirFilterChip(QString(), false, std::move(onToggleAll), this)) {
    QHBoxLayout* row = barRow(this);
    row->addWidget(title_);
    row->addSpacing(12);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            row->addSpacing(kChipGap);
        // Copied into the callback by value, because the callback outlives this loop. filter_ is
        // read through the bar at the time of the tap, so the toggle starts from the newest
        // filter: with removed and added set, a tap on the added chip reports removed alone.
        const DiffStatus status = kChipStatuses[i];
        chips_[i] = new DirFilterChip(
            QString(), true,
            [this, status] {
                if (onFilterChanged_)
                    onFilterChanged_(toggleStatusFilter(filter_, {status}));
            },
            this);
        row->addWidget(chips_[i]);
    }
    // The copy path and the flexible space take turns at the same place.
    row->addSpacing(12);
    row->addWidget(copyIcon_);
    row->addSpacing(4);
    copyPath_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(copyPath_, 1);
    stretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(stretch_, 1);
    row->addSpacing(8);
    // This chip is a plain action: the bar never selects it, and only its label changes.
    row->addWidget(toggleAll_);
    // Hides the icon and the path, so the bar starts with the flexible space in their place.
    setCopyProgressPath(std::nullopt);
    applyTexts();
}

void DirFilterBar::setStatusFilter(const DiffStatusSet& filter) {
    filter_ = filter;
    // No check against the old filter is needed, as a chip ignores a value it already has.
    for (int i = 0; i < 4; ++i)
        chips_[i]->setSelected(filter_.contains(kChipStatuses[i]));
}

void DirFilterBar::setAllExpanded(bool allExpanded) {
    if (allExpanded == allExpanded_)
        return;
    allExpanded_ = allExpanded;
    applyTexts();
}

void DirFilterBar::setCopyProgressPath(const std::optional<QString>& path) {
    // Exactly one of the path and the flexible space is shown. A hidden widget takes no room in
    // the layout, so the other gets the free width and the toggle chip stays at the right edge.
    const bool shown = path && !path->isEmpty();
    copyPath_->setText(shown ? *path : QString());
    // The path is muted like the icon before it; the palette is read as the
    // theme is now.
    copyPath_->setStyle(TextStyle{courier(kCopyPathPixels), paletteOf(this).textMuted});
    copyIcon_->setVisible(shown);
    copyPath_->setVisible(shown);
    stretch_->setVisible(!shown);
}

bool DirFilterBar::showsCopyProgress() const {
    // Asks for the widget's own hidden flag, because isVisible() would also be false while the bar
    // or a parent of it is not shown.
    return !copyPath_->isHidden();
}

void DirFilterBar::applyTexts() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    title_->setText(texts.filterHeader());
    // The labels must keep the order of kChipStatuses, where removed is left only and added is
    // right only. The summary bar starts with right only instead.
    chips_[0]->setLabel(texts.leftOnly());
    chips_[1]->setLabel(texts.rightOnly());
    chips_[2]->setLabel(texts.changedStatus());
    chips_[3]->setLabel(texts.sameStatus());
    // The label names what a tap will do, not the present state.
    toggleAll_->setLabel(allExpanded_ ? texts.collapseAll() : texts.expandAll());
}

void DirFilterBar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

void DirFilterBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        applyTexts();
    // The path's style holds a finished colour, unlike BarText, which looks its colour up at each
    // paint, so a theme change has to set it again. A hidden path can wait, since
    // setCopyProgressPath() reads the palette whenever it runs.
    if (event->type() == QEvent::PaletteChange && showsCopyProgress())
        copyPath_->setStyle(TextStyle{courier(kCopyPathPixels), paletteOf(this).textMuted});
}

} // namespace kestrany
