/*
 * Builds the row of diff option chips and turns taps into changed copies of the current options. A
 * tap never alters the bar's own state: the changed copy goes to the page's callback, and the
 * chips follow only when the page calls setOptions or setFlags, which run refresh. The algorithm
 * and ignore-patterns chips hold their own copies of the state for their menu and dialog, so
 * refresh must pass every change on to them. Texts are set separately by retranslate, at
 * construction, on show and on a language change.
 */
#include "views/text/bars/diff_options_bar.h"

#include "ui/views/buttons.h"
#include "ui/views/palette.h"
#include "views/text/bars/bar_texts.h"
#include "views/text/bars/ignore_patterns_dialog.h"
#include "views/text/bars/popup_menu.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kestrany {

namespace {

// Layout in logical pixels.
constexpr int kBarPaddingX = 8;
constexpr int kBarPaddingY = 4;
constexpr int kChipGap = 4;
constexpr int kSeparatorHeight = 14;

class Separator : public QWidget {
  public:
    // Nine pixels wide, so the painted line sits at x = 9 / 2 = 4 with four empty pixels on either
    // side.
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedSize(9, kSeparatorHeight); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(width() / 2, 0, 1, height()), paletteOf(this).border);
    }
};

} // namespace

// ---- AlgorithmSelector

AlgorithmSelector::AlgorithmSelector(DiffOptionsCallback onOptionsChanged, QWidget* parent)
    : OptionChip(QString(), QString(), {}, parent), onOptionsChanged_(std::move(onOptionsChanged)) {
    setTrailingIcon(QStringLiteral("expand_more"));
    // Set here because the base constructor was given an empty tap handler.
    setOnTap([this] { openMenu(); });
    retranslate();
}

// Keeps copies of both values, since openMenu later builds the menu from them and not from the
// bar. The label depends on the algorithm, so it is renewed here as well as in retranslate.
void AlgorithmSelector::setState(const DiffOptions& options,
                                 const std::optional<QString>& semanticLanguage) {
    options_ = options;
    semanticLanguage_ = semanticLanguage;
    setActive(options.diffAlgorithm != DiffAlgorithm::histogram);
    setLabel(algorithmLabel(options.diffAlgorithm, this));
}

PopupMenu* AlgorithmSelector::openMenu() {
    return showAlgorithmMenu(this, options_, semanticLanguage_, onOptionsChanged_);
}

void AlgorithmSelector::retranslate() {
    // The catalogue has no entry for this tooltip: it stays English, like the
    // algorithm names beside it.
    setToolTip(QStringLiteral("Diff algorithm"));
    setLabel(algorithmLabel(options_.diffAlgorithm, this));
}

// ---- IgnorePatternsChip

IgnorePatternsChip::IgnorePatternsChip(DiffOptionsCallback onOptionsChanged,
                                       IgnorePatternFlagsCallback onFlagsChanged, QWidget* parent)
    : OptionChip(QString(), QString(), {}, parent), onOptionsChanged_(std::move(onOptionsChanged)),
      onFlagsChanged_(std::move(onFlagsChanged)) {
    setOnTap([this] { openDialog(); });
    retranslate();
}

// The copies are what the next dialog starts from. Either source alone lights the chip: a flag
// with no patterns, or patterns with no flag.
void IgnorePatternsChip::setState(const DiffOptions& options, const IgnorePatternFlags& flags) {
    options_ = options;
    flags_ = flags;
    setActive(flags.any() || !options.ignorePatterns.isEmpty());
}

IgnorePatternsDialog* IgnorePatternsChip::openDialog() {
    auto* dialog =
        new IgnorePatternsDialog(options_, flags_, onOptionsChanged_, onFlagsChanged_, this);
    // The dialog is created anew for each tap and deletes itself on closing, so the returned
    // pointer must not be kept beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() is modal but returns at once, unlike exec(), so the caller gets the dialog while it
    // is still showing.
    dialog->open();
    return dialog;
}

void IgnorePatternsChip::retranslate() {
    const AppLocalizations& texts = barTexts(this);
    setLabel(texts.viewOptions());
    setToolTip(texts.viewOptionsTooltip());
}

// ---- DiffOptionsBar

DiffOptionsBar::DiffOptionsBar(const DiffOptions& options, const IgnorePatternFlags& flags,
                               DiffOptionsCallback onOptionsChanged,
                               IgnorePatternFlagsCallback onFlagsChanged, const QString& leftPath,
                               const QString& rightPath, QWidget* parent)
    : QWidget(parent), options_(options), flags_(flags),
      onOptionsChanged_(std::move(onOptionsChanged)), onFlagsChanged_(std::move(onFlagsChanged)),
      leftPath_(leftPath), rightPath_(rightPath) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBarPaddingX, kBarPaddingY, kBarPaddingX, kBarPaddingY);
    row->setSpacing(kChipGap);

    // The glyph labels are the same in every language.
    ignoreCase_ = new OptionChip(
        QStringLiteral("aA"), QString(),
        [this] {
            DiffOptionsChanges changes;
            // Reads options_ when tapped, not when the chip was built, so the toggle is relative
            // to the latest state from setOptions. The other switches work the same way.
            changes.ignoreCase = !options_.ignoreCase;
            hand(changes);
        },
        this);
    ignoreLineEndings_ = new OptionChip(
        QStringLiteral("¶"), QString(),
        [this] {
            DiffOptionsChanges changes;
            changes.ignoreLineEndings = !options_.ignoreLineEndings;
            hand(changes);
        },
        this);
    ignoreTrailingWhitespace_ = new OptionChip(
        QStringLiteral("·⎵"), QString(),
        [this] {
            DiffOptionsChanges changes;
            changes.ignoreTrailingWhitespace = !options_.ignoreTrailingWhitespace;
            hand(changes);
        },
        this);
    ignoreAllWhitespace_ = new OptionChip(
        QStringLiteral("⎵⎵"), QString(),
        [this] {
            DiffOptionsChanges changes;
            changes.ignoreAllWhitespace = !options_.ignoreAllWhitespace;
            hand(changes);
        },
        this);
    // The selector hands over complete options, so they go straight to the callback; hand() is for
    // partial changes. Going through the member also lets an empty callback be ignored.
    algorithm_ = new AlgorithmSelector(
        [this](const DiffOptions& changed) {
            if (onOptionsChanged_)
                onOptionsChanged_(changed);
        },
        this);
    moves_ = new OptionChip(
        QString(), QString(),
        [this] {
            DiffOptionsChanges changes;
            changes.detectMoves = !options_.detectMoves;
            hand(changes);
        },
        this);
    anchorsSeparator_ = new Separator(this);
    clearAnchors_ = new AppTextButton(
        QString(),
        [this] {
            DiffOptionsChanges changes;
            // An explicit empty list replaces the anchors; leaving the field alone would keep
            // them.
            changes.anchors = QList<LineAnchor>();
            hand(changes);
        },
        AppColours::accent, std::nullopt, this);
    ignorePatterns_ = new IgnorePatternsChip(
        [this](const DiffOptions& changed) {
            if (onOptionsChanged_)
                onOptionsChanged_(changed);
        },
        [this](const IgnorePatternFlags& changed) {
            if (onFlagsChanged_)
                onFlagsChanged_(changed);
        },
        this);

    row->addWidget(ignoreCase_);
    row->addWidget(ignoreLineEndings_);
    row->addWidget(ignoreTrailingWhitespace_);
    row->addWidget(ignoreAllWhitespace_);
    row->addWidget(new Separator(this));
    row->addWidget(algorithm_);
    row->addWidget(new Separator(this));
    row->addWidget(moves_);
    row->addWidget(anchorsSeparator_);
    row->addWidget(clearAnchors_);
    row->addWidget(new Separator(this));
    row->addWidget(ignorePatterns_);
    row->addStretch(1);

    // Both calls dereference the child pointers, which have no initial value, so they must come
    // after every chip has been created.
    retranslate();
    refresh();
}

// Updates the display without calling onOptionsChanged_, so the page can call it from inside that
// callback without starting a loop. The same holds for setFlags and setPaths.
void DiffOptionsBar::setOptions(const DiffOptions& options) {
    options_ = options;
    refresh();
}

void DiffOptionsBar::setFlags(const IgnorePatternFlags& flags) {
    flags_ = flags;
    refresh();
}

// The paths matter only for the semantic language: refresh derives it again, so the next algorithm
// menu offers or disables the semantic entry to suit the new pair.
void DiffOptionsBar::setPaths(const QString& leftPath, const QString& rightPath) {
    leftPath_ = leftPath;
    rightPath_ = rightPath;
    refresh();
}

// options_ is deliberately not assigned. Example: with ignoreCase false, a tap sends a copy with
// true, while options_ and the chip stay false until the page answers with setOptions. A page that
// refuses the change therefore needs to do nothing.
void DiffOptionsBar::hand(const DiffOptionsChanges& changes) {
    if (onOptionsChanged_)
        onOptionsChanged_(options_.copyWith(changes));
}

void DiffOptionsBar::refresh() {
    ignoreCase_->setActive(options_.ignoreCase);
    ignoreLineEndings_->setActive(options_.ignoreLineEndings);
    ignoreTrailingWhitespace_->setActive(options_.ignoreTrailingWhitespace);
    ignoreAllWhitespace_->setActive(options_.ignoreAllWhitespace);
    algorithm_->setState(options_, semanticLanguageFor(leftPath_, rightPath_));
    moves_->setActive(options_.detectMoves);
    // Move detection cannot be switched while the semantic algorithm is chosen. The setting itself
    // is kept, so the chip still shows it and it applies again after a return to a line algorithm.
    moves_->setChipDisabled(options_.diffAlgorithm == DiffAlgorithm::semantic);
    const bool hasAnchors = !options_.anchors.isEmpty();
    // The separator goes with the button; left visible alone, it would stand directly beside the
    // one before the ignore-patterns chip.
    anchorsSeparator_->setVisible(hasAnchors);
    clearAnchors_->setVisible(hasAnchors);
    ignorePatterns_->setState(options_, flags_);
}

void DiffOptionsBar::retranslate() {
    const AppLocalizations& texts = barTexts(this);
    ignoreCase_->setToolTip(texts.ignoreCaseLabel());
    ignoreLineEndings_->setToolTip(texts.ignoreLineEndingsLabel());
    ignoreTrailingWhitespace_->setToolTip(texts.ignoreTrailingWhitespaceLabel());
    ignoreAllWhitespace_->setToolTip(texts.ignoreAllWhitespaceLabel());
    moves_->setLabel(texts.movesOption());
    moves_->setToolTip(texts.detectMovedBlocksLabel());
    clearAnchors_->setLabel(texts.anchorsLabel());
    clearAnchors_->setToolTip(texts.clearAllAnchorPairs());
    // These two set their own labels and tooltips, and only this call tells them to.
    algorithm_->retranslate();
    ignorePatterns_->retranslate();
}

void DiffOptionsBar::showEvent(QShowEvent* event) {
    // Built before the page was placed in the window, the bar may have taken
    // the English fallback; the scope is known now.
    retranslate();
    QWidget::showEvent(event);
}

void DiffOptionsBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event to widgets when the language changes; the labels are plain strings, so
    // they must be fetched again.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void DiffOptionsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    // A one-pixel line on the bottom row, drawn after the background so that it is not covered.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
}

} // namespace kestrany
