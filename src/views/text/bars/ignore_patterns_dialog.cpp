/*
 * Builds a modal dialog that edits private copies of the page's options and display flags. The
 * constructor lays out two toggles, a pattern editor and a fixed panel of examples, then connects
 * the editor so that its text is checked on each change. The check keeps one error message as
 * shared state: while it is set, the error label shows and applying is blocked. Toggles write only
 * to the working flags, and the editor's text is read back on apply, so cancelling leaves the page
 * as it was. On apply the results go out through two callbacks before the dialog closes.
 */
#include "views/text/bars/ignore_patterns_dialog.h"

#include "diff/line_normalizer.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/plain_text_box.h"
#include "views/text/bars/bar_texts.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace kestrany {

namespace {

// Layout in logical pixels.
constexpr int kContentWidth = 560;
// Taken out of kContentWidth together with kPanelGap, this leaves 560 - 220 - 12 = 328 pixels for
// the editor column.
constexpr int kExamplesWidth = 220;
// Inside the panel's margins 220 - 20 = 200 pixels remain; this column and the grid's spacing of 6
// leave 124 for the descriptions.
constexpr int kExamplesPatternColumn = 70;
constexpr int kPanelGap = 12;
constexpr int kEditorHeight = 200;
constexpr int kTitlePixels = 16;
constexpr int kSectionPixels = 10;
constexpr int kBodyPixels = 12;
constexpr int kMonoPixels = 12;
constexpr int kBoxPixels = 14;
constexpr int kToggleGap = 8;
constexpr int kToggleHeight = 24;
constexpr int kExamplePixels = 10;

// Both pointers refer to string literals, so the rows own nothing; the panel decodes them as
// UTF-8.
struct ExampleRow {
    const char* pattern;
    const char* description;
};

// Fixed texts: patterns are the same in every language.
constexpr ExampleRow kExamples[] = {
    {"^\\s*//.*$", "comment lines (// ...)"},  {"^\\s*#.*$", "comment lines (# ...)"},
    {"^\\s*$", "blank / whitespace-only"},     {"^\\d+", "lines starting w/ digit"},
    {"version:.*", "lines with \"version:\""},
};

// Two rows carry a second token inside the description, set apart by runs of blanks, so these
// texts rely on makeLabel showing them as plain text.
constexpr ExampleRow kQuickReference[] = {
    {"^", "start of line"},
    {"$", "end of line"},
    {".", "any character"},
    {".*", "anything (zero or more)"},
    {"\\s", "whitespace  \\d   digit"},
    {"\\w", "word char   |    or"},
    {"(?i)", "case-insensitive flag"},
};

// Uses the engine's own whitespace test rather than QString::trimmed(), so that the pattern
// checked here is cut at the same characters. A line of nothing but such whitespace moves begin up
// to end and yields an empty string.
QString trimmedAsEngine(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && detail::isTrimWhitespace(text.at(begin).unicode()))
        ++begin;
    // Stops at begin, not at 0, so the length passed to mid() cannot become negative.
    while (end > begin && detail::isTrimWhitespace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QFont monoFont(int pixels) {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(pixels);
    return font;
}

// The colour is written into the label's palette once, at creation; a later palette change in the
// program does not alter it.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // keeps the runs of blanks in the reference
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* makeDivider(const QColor& colour, QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    // A child widget does not paint its own background by default; without this the coloured
    // Window role below would not show and the line would be invisible.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, colour);
    divider->setPalette(palette);
    return divider;
}

// A read-only help panel: its labels are made once in the constructor and only the rounded box
// behind them is painted by hand.
class ExamplesPanel : public QFrame {
  public:
    explicit ExamplesPanel(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("ignorePatternsExamples"));
        setFixedWidth(kExamplesWidth);
        const AppPalette& palette = paletteOf(parent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(6);
        addSection(layout, QStringLiteral("EXAMPLES"), kExamples, palette);
        layout->addWidget(makeDivider(palette.border, this));
        addSection(layout, QStringLiteral("QUICK REFERENCE"), kQuickReference, palette);
        layout->addStretch(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the one-pixel pen on pixel centres: at a width of 220 the
        // outline runs from 0.5 to 219.5 and is neither blurred nor cut off at the edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(box, palette.backgroundDeep);
        painter.setPen(QPen(palette.border, 1));
        painter.drawPath(box);
    }

  private:
    // N is deduced from the array, so a row added to either table appears without a count to keep
    // in step.
    template <size_t N>
    void addSection(QVBoxLayout* layout, const QString& title, const ExampleRow (&rows)[N],
                    const AppPalette& palette) {
        layout->addWidget(
            makeLabel(title, appFont(kSectionPixels, QFont::Bold), palette.textMuted, this));
        // Made without a parent; addLayout at the end hands the grid to the panel's layout, while
        // the labels belong to the panel itself.
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(2);
        int row = 0;
        for (const ExampleRow& example : rows) {
            // A fixed column, so that both sections line up.
            QLabel* pattern = makeLabel(QString::fromUtf8(example.pattern),
                                        monoFont(kExamplePixels), palette.accent, this);
            pattern->setFixedWidth(kExamplesPatternColumn);
            grid->addWidget(pattern, row, 0);
            grid->addWidget(makeLabel(QString::fromUtf8(example.description),
                                      appFont(kExamplePixels), palette.textSecondary, this),
                            row, 1);
            ++row;
        }
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
    }
};

} // namespace

// Stops at the first bad line: for "^a", "(" and "[" on three lines the message names "(" and "["
// is not tested. Empty text splits into one empty line, which is skipped, so it counts as valid.
std::optional<QString> validateIgnorePatterns(const QString& text, const AppLocalizations& texts) {
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = trimmedAsEngine(rawLine);
        if (line.isEmpty())
            continue;
        if (!QRegularExpression(line).isValid())
            return texts.invalidPattern(line);
    }
    return std::nullopt;
}

// ---- ToggleRow

ToggleRow::ToggleRow(const QString& label, bool on, std::function<void(bool)> onChanged,
                     QWidget* parent)
    : QWidget(parent), label_(label), on_(on), onChanged_(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    // sizeHint and paintEvent both read font(), so the measured width and the drawn text agree.
    setFont(appFont(kBodyPixels));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes the text only: the state stays and onChanged_ is not called. The width depends on the
// label, hence updateGeometry.
void ToggleRow::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize ToggleRow::sizeHint() const {
    // For a text 80.3 pixels wide this gives 14 + 8 + 81 + 4 = 107; the last 4 are slack to the
    // right of the text.
    return {kBoxPixels + kToggleGap +
                int(std::ceil(QFontMetricsF(font()).horizontalAdvance(label_))) + 4,
            kToggleHeight};
}

void ToggleRow::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the box in the row: at the height of 24 its top is (24 - 14) / 2 + 0.5 = 5.5, and
    // the side of 13 plus the one-pixel pen covers 14 pixels.
    const QRectF box(0.5, (height() - kBoxPixels) / 2.0 + 0.5, kBoxPixels - 1, kBoxPixels - 1);
    if (on_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawRoundedRect(box, 3, 3);
        paintMaterialIcon(painter, box, QStringLiteral("check"), QColor(Qt::black), kBoxPixels - 2);
    } else {
        painter.setPen(QPen(palette.border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 3, 3);
    }
    painter.setFont(font());
    painter.setPen(on_ ? palette.text : palette.textSecondary);
    painter.drawText(
        QRectF(kBoxPixels + kToggleGap, 0, width() - kBoxPixels - kToggleGap, height()),
        Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// No press is recorded: Qt sends the release to the widget that was pressed, so the rectangle test
// is what lets the user drag off the row to call the click off.
void ToggleRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Inverted before the callback runs, so that isOn() and the value passed agree.
    on_ = !on_;
    update();
    if (onChanged_)
        onChanged_(on_);
}

// ---- IgnorePatternsDialog

IgnorePatternsDialog::IgnorePatternsDialog(const DiffOptions& options,
                                           const IgnorePatternFlags& flags,
                                           OptionsCallback onOptionsChanged,
                                           FlagsCallback onFlagsChanged, QWidget* parent)
    : QDialog(parent), options_(options), flags_(flags),
      onOptionsChanged_(std::move(onOptionsChanged)), onFlagsChanged_(std::move(onFlagsChanged)) {
    // Texts and colours come from the parent, the same widget that validate and retranslate ask
    // later through parentWidget().
    const AppLocalizations& texts = barTexts(parent);
    const AppPalette& palette = paletteOf(parent);
    setWindowTitle(texts.viewOptions());
    setModal(true);
    setAutoFillBackground(true);
    QPalette background = this->palette();
    background.setColor(QPalette::Window, palette.surface);
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    title_ = makeLabel(texts.viewOptions(), appFont(kTitlePixels, QFont::Bold), palette.text, this);
    layout->addWidget(title_);

    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(24);
    // Each toggle replaces just its own field of flags_: with {false, true}, switching this one on
    // gives {true, true}. The page is not told until apply.
    wrapToggle_ = new ToggleRow(
        texts.wrapLongLines(), flags_.firstSwitch,
        [this](bool on) { flags_ = flags_.copyWith(on); }, content);
    whitespaceToggle_ = new ToggleRow(
        texts.showWhitespace(), flags_.showWhitespace,
        [this](bool on) { flags_ = flags_.copyWith(std::nullopt, on); }, content);
    toggles->addWidget(wrapToggle_);
    toggles->addWidget(whitespaceToggle_);
    toggles->addStretch(1);
    column->addLayout(toggles);
    column->addWidget(makeDivider(palette.border, content));
    patternsLabel_ = makeLabel(texts.patternsLabel().toUpper(),
                               appFont(kSectionPixels, QFont::Bold), palette.textMuted, content);
    column->addWidget(patternsLabel_);

    auto* row = new QHBoxLayout();
    row->setSpacing(kPanelGap);
    auto* field = new QVBoxLayout();
    field->setSpacing(4);
    editor_ = new PlainTextBox(content);
    editor_->setObjectName(QStringLiteral("ignorePatternsEditor"));
    editor_->setFont(monoFont(kMonoPixels));
    editor_->setPlaceholderText(texts.patternsHint());
    editor_->setMinimumHeight(kEditorHeight);
    // Filled before textChanged is connected, so loading the stored patterns does not run the
    // check while the error label and the apply button are still missing.
    editor_->setPlainText(options_.ignorePatterns);
    field->addWidget(editor_, 1);
    errorLabel_ = makeLabel(QString(), appFont(11), palette.removedText, content);
    errorLabel_->setObjectName(QStringLiteral("ignorePatternsError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    field->addWidget(errorLabel_);
    row->addLayout(field, 1);
    // Aligned to the top, the panel keeps its natural height when the editor beside it grows.
    row->addWidget(new ExamplesPanel(content), 0, Qt::AlignTop);
    column->addLayout(row);
    layout->addWidget(content);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    cancelButton_ = new AppTextButton(
        texts.cancelAction(), [this] { reject(); }, std::nullopt, std::nullopt, this);
    applyButton_ = new PrimaryButton(
        texts.applyAction(), [this] { apply(); }, this);
    actions->addWidget(cancelButton_);
    actions->addWidget(applyButton_);
    layout->addLayout(actions);

    // Must follow the creation of errorLabel_ and applyButton_, which validate changes. The direct
    // call checks the stored patterns; when they are valid it returns early and the button keeps
    // the action given above.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { validate(); });
    validate();
}

// Sets each localised text again in place, so the typed patterns and the working flags survive a
// change of language.
void IgnorePatternsDialog::retranslate() {
    const AppLocalizations& texts = barTexts(parentWidget());
    setWindowTitle(texts.viewOptions());
    title_->setText(texts.viewOptions());
    wrapToggle_->setLabel(texts.wrapLongLines());
    whitespaceToggle_->setLabel(texts.showWhitespace());
    patternsLabel_->setText(texts.patternsLabel().toUpper());
    editor_->setPlaceholderText(texts.patternsHint());
    cancelButton_->setLabel(texts.cancelAction());
    applyButton_->setLabel(texts.applyAction());
    // The error names the pattern in the new language's words.
    errorText_.reset();
    errorLabel_->hide();
    validate();
}

void IgnorePatternsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The type test also protects construction: setPalette in the constructor already sends a
    // change event here, before the child pointers used by retranslate are set.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Runs on each edit and after a change of language. Label, stored message and button action change
// together, so the button has an empty action exactly while errorText_ is set.
void IgnorePatternsDialog::validate() {
    std::optional<QString> error =
        validateIgnorePatterns(editor_->toPlainText(), barTexts(parentWidget()));
    // Redrawn only when the message changes, so typing inside a valid text costs nothing.
    if (error == errorText_)
        return;
    errorText_ = std::move(error);
    errorLabel_->setText(errorText_.value_or(QString()));
    errorLabel_->setVisible(errorText_.has_value());
    applyButton_->setOnPressed(errorText_ ? ButtonAction() : ButtonAction([this] { apply(); }));
}

void IgnorePatternsDialog::apply() {
    // apply is public, so it checks for itself instead of relying on the button's empty action.
    if (errorText_)
        return;
    // Everything needed later is copied to locals first: a callback may destroy this dialog, and
    // then no member may be read. The second callback still runs from its copy, and self turns
    // null so that accept is skipped.
    const IgnorePatternFlags flags = flags_;
    DiffOptionsChanges changes;
    changes.ignorePatterns = editor_->toPlainText();
    const DiffOptions options = options_.copyWith(changes);
    const FlagsCallback onFlags = onFlagsChanged_;
    const OptionsCallback onOptions = onOptionsChanged_;
    const QPointer<IgnorePatternsDialog> self(this);
    // Flags first: the page redraws with them, then recomputes with the options
    // (handed on even when unchanged, so applying always runs the comparison).
    if (onFlags)
        onFlags(flags);
    if (onOptions)
        onOptions(options);
    if (self)
        accept();
}

} // namespace kestrany
