/*
 * Lays out the PDF toolbar once and afterwards only shows, hides and relabels its pieces. Data
 * comes in through setState, which stores the state and lets applyState bring every piece in line
 * with it; clicks go out through the callbacks in actions_. A click does not change the bar's own
 * state, so a button looks different only after the owner has called setState. Translated texts
 * are set apart from that in applyTexts, apart from the change count, which depends on both.
 */
#include "views/pdf/pdf_compare_toolbar.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/palette.h"
#include "views/pdf/pdf_toolbar_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kestrany {

namespace {

constexpr int kPageCountsTextSize = 12;
constexpr int kBadgeGap = 8;
constexpr int kNavigationGap = 12;
constexpr int kArrowGap = 4;
constexpr int kToolGap = 12;
constexpr int kPanSelectGap = 2;

// A widget instead of layout spacing, because it can be hidden together with the piece it
// separates.
QWidget* gap(int width, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedWidth(width);
    return space;
}

// Sets only the font; the colour follows the theme and is set in applyState.
QLabel* secondaryLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(appFont(kPageCountsTextSize));
    return label;
}

} // namespace

QString PdfCompareToolbar::pageCountsText(int left, int right) {
    return QString::number(left) + QStringLiteral("p  \u2194  ") + QString::number(right) +
           QStringLiteral("p");
}

// The pair index counts from zero and the text from one: index 1 of 5 pairs reads 2 / 5.
// applyState calls this only when there are pairs, so the index -1 is not turned into a 0.
QString PdfCompareToolbar::positionText(int currentPair, int pairCount) {
    return QString::number(currentPair + 1) + QStringLiteral("\u200A/\u200A") +
           QString::number(pairCount);
}

// Builds the row from left to right. applyTexts and applyState come last because they reach into
// every piece and would meet null pointers earlier.
PdfCompareToolbar::PdfCompareToolbar(PdfToolbarActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setFixedHeight(kHeight);
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(0);

    badge_ = new ChangeCountBadge(this);
    badgeGap_ = gap(kBadgeGap, this);
    pageCounts_ = secondaryLabel(this);
    pageCounts_->setObjectName(QStringLiteral("pdfPageCounts"));
    row->addWidget(badge_);
    row->addWidget(badgeGap_);
    row->addWidget(pageCounts_);

    // The arrows and the position share one container, so one setVisible call removes them all.
    // The gap to the page counts is the container's left margin and disappears with it.
    navigation_ = new QWidget(this);
    auto* navigation = new QHBoxLayout(navigation_);
    navigation->setContentsMargins(kNavigationGap, 0, 0, 0);
    navigation->setSpacing(0);
    // The tooltip stays empty here and is filled by applyTexts, which also runs when the language
    // changes.
    previous_ = new HoverIconButton(QStringLiteral("arrow_upward"), QString(), AppColours::accent,
                                    navigation_);
    next_ = new HoverIconButton(QStringLiteral("arrow_downward"), QString(), AppColours::accent,
                                navigation_);
    position_ = secondaryLabel(navigation_);
    position_->setObjectName(QStringLiteral("pdfPairPosition"));
    navigation->addWidget(previous_);
    navigation->addSpacing(kArrowGap);
    navigation->addWidget(position_);
    navigation->addSpacing(kArrowGap);
    navigation->addWidget(next_);
    row->addWidget(navigation_);
    // Each callback is tested first, since calling an empty std::function throws.
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onPrevious)
            actions_.onPrevious();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onNext)
            actions_.onNext();
    });

    // Takes up the free width, so what follows is pushed to the right edge.
    row->addStretch(1);

    modeSwitch_ = new ContentModeSwitch(
        [this](PdfContentMode mode) {
            if (actions_.onContentModeChanged)
                actions_.onContentModeChanged(mode);
        },
        this);
    switchGap_ = gap(kToolGap, this);
    row->addWidget(modeSwitch_);
    row->addWidget(switchGap_);

    // The right margin keeps the distance to the chip and goes away with the tools when the
    // container is hidden.
    renderedTools_ = new QWidget(this);
    auto* tools = new QHBoxLayout(renderedTools_);
    tools->setContentsMargins(0, 0, kToolGap, 0);
    tools->setSpacing(0);
    outline_ = new ToolbarToggleButton(
        QStringLiteral("toc"), QString(),
        [this] {
            if (actions_.onToggleOutline)
                actions_.onToggleOutline();
        },
        renderedTools_);
    // Pan and select each report a fixed mode instead of toggling, so clicking the selected tool
    // again asks for the same mode.
    pan_ = new ToolbarToggleButton(
        QStringLiteral("pan_tool"), QStringLiteral("Pan (drag to move)"),
        [this] {
            if (actions_.onViewModeChanged)
                actions_.onViewModeChanged(PdfViewMode::pan);
        },
        renderedTools_);
    select_ = new ToolbarToggleButton(
        QStringLiteral("text_fields"),
        QStringLiteral("Select text (drag to highlight, Ctrl+C to copy)"),
        [this] {
            if (actions_.onViewModeChanged)
                actions_.onViewModeChanged(PdfViewMode::select);
        },
        renderedTools_);
    tools->addWidget(outline_);
    tools->addSpacing(kToolGap);
    tools->addWidget(pan_);
    tools->addSpacing(kPanSelectGap);
    tools->addWidget(select_);
    row->addWidget(renderedTools_);

    chip_ = new HeaderFooterChip(
        [this] {
            if (!actions_.onOptionsChanged)
                return;
            // Flips the filter in a copy of the current options: with the filter on, the owner
            // receives options with it off, while state_ and the chip stay as they are until the
            // next setState.
            DiffOptionsChanges flip;
            flip.filterHeadersFooters = !state_.options.filterHeadersFooters;
            actions_.onOptionsChanged(state_.options.copyWith(flip));
        },
        this);
    row->addWidget(chip_);

    applyTexts(localizationsOrEnglish(this));
    applyState();
}

void PdfCompareToolbar::setState(const PdfToolbarState& state) {
    state_ = state;
    applyState();
}

// Sets every piece from state_ and depends on nothing from an earlier run, so it can be repeated
// after a language or palette change.
void PdfCompareToolbar::applyState() {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    const bool hasChanges = state_.changeCount > 0;
    badge_->setVisible(hasChanges);
    badgeGap_->setVisible(hasChanges);
    // At zero the badge keeps its old text, which does no harm because it is hidden.
    if (hasChanges)
        badge_->setText(texts.modifiedRegions(state_.changeCount));
    pageCounts_->setText(pageCountsText(state_.leftPageCount, state_.rightPageCount));

    navigation_->setVisible(state_.pairCount > 0);
    if (state_.pairCount > 0)
        position_->setText(positionText(state_.currentPair, state_.pairCount));

    modeSwitch_->setVisible(state_.renderedAvailable);
    switchGap_->setVisible(state_.renderedAvailable);
    modeSwitch_->setMode(state_.contentMode);
    // The content mode alone is not enough: without rendered pages the tools stay hidden whatever
    // mode the state names.
    const bool rendered =
        state_.renderedAvailable && state_.contentMode == PdfContentMode::rendered;
    renderedTools_->setVisible(rendered);
    outline_->setSelected(state_.outlineVisible);
    pan_->setSelected(state_.viewMode == PdfViewMode::pan);
    select_->setSelected(state_.viewMode == PdfViewMode::select);
    chip_->setActive(state_.options.filterHeadersFooters);

    // The colour goes into a copy of the palette that is set on the two labels. Setting it on the
    // bar itself would raise PaletteChange here and call applyState again.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, paletteOf(this).textSecondary);
    pageCounts_->setPalette(colours);
    position_->setPalette(colours);
}

void PdfCompareToolbar::applyTexts(const AppLocalizations& texts) {
    previous_->setToolTip(texts.previousChangeTooltip());
    next_->setToolTip(texts.nextChangeTooltip());
    modeSwitch_->setLabels(texts.renderedMode(), texts.textMode());
    outline_->setToolTip(texts.toggleBookmarks());
    chip_->setToolTip(texts.filterHeadersFootersLabel());
}

void PdfCompareToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).backgroundDeep);
}

// applyState follows applyTexts because the badge holds a translated count. A palette change needs
// only applyState, which colours the labels anew.
void PdfCompareToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
        applyTexts(localizationsOrEnglish(this));
        applyState();
    }
    if (event->type() == QEvent::PaletteChange)
        applyState();
}

} // namespace kestrany
