/*
 * Builds the editor for diff options and the frameless modal dialogs that create, edit or delete a
 * profile. A control in the editor turns its input into a change of one field; change() merges it
 * into the editor's options and hands the full set to the callback. In ProfileEditDialog that
 * callback updates a working copy, which reaches AppState when save() accepts the name. The delete
 * dialog merely reports the answer, so its caller has to do the deleting. Both dialogs run in a
 * nested event loop and may be destroyed while it runs, hence the guarded pointers.
 */
#include "views/settings/profile_dialogs.h"

#include "model/app_state.h"
#include "model/ignore_profiles.h"
#include "model/time_id.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/palette.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr qreal kDialogRadius = 6;
// Measuring and painting both use this side length and the gap after it, so a row's text starts 30
// px from the left in either case.
constexpr int kCheckBox = 20;
constexpr int kCheckGap = 10;
constexpr int kEditorWidth = 380;

QLabel* label(const QString& text, int pixels, const QColor& colour, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
    auto* shown = new QLabel(text, parent);
    shown->setFont(appFont(pixels, weight));
    // Wrapping makes the label's height depend on its width, so long translations grow downwards
    // instead of widening the dialog.
    shown->setWordWrap(true);
    setTextColour(shown, colour);
    return shown;
}

// The change of one field of the options.
template <typename T>
DiffOptionsChanges changeOf(std::optional<T> DiffOptionsChanges::*field, T value) {
    // The member pointer selects the field to set; the others stay as default-constructed. T is
    // deduced from both arguments, so the value must have exactly the field's type, such as bool
    // for ignoreCase.
    DiffOptionsChanges changes;
    changes.*field = std::move(value);
    return changes;
}

QFont rowFont() {
    return appFont(12);
}

// The dialogs' shared look: the surface with a thin border, rounded.
void paintDialogFrame(QWidget* dialog) {
    // The palette is looked up from the parent, the same widget the dialog constructors take their
    // colours from.
    const AppPalette& palette = paletteOf(dialog->parentWidget());
    QPainter painter(dialog);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.surface);
    // A pen 1 px wide is centred on its path, so the inset of half a pixel puts the border on
    // whole pixels: in a dialog 400 wide it runs from 0.5 to 399.5 and fills the first and last
    // pixel columns.
    painter.drawRoundedRect(QRectF(dialog->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDialogRadius,
                            kDialogRadius);
}

// One segment of the algorithm choice.
class AlgorithmSegment : public QAbstractButton {
  public:
    AlgorithmSegment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(appFont(12));
    }
    // The text is measured in the regular weight but drawn DemiBold when checked; the 28 px of
    // padding also absorb that difference, so a segment keeps its size when selected.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const AppPalette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(isChecked() ? palette.accent : palette.border, 1));
        QColor fill = palette.accent;
        // Alpha 0 leaves an unchecked segment with its frame alone.
        fill.setAlphaF(isChecked() ? 0.14 : 0);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        // The weight is changed on a copy. Setting it on the widget would alter sizeHint() and
        // trigger new layout and paint work from within painting.
        QFont font = this->font();
        if (isChecked())
            font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(isChecked() ? palette.accent : palette.text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// ---------------------------------------------------------------------------

OptionCheckRow::OptionCheckRow(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(rowFont());
    // Layouts ask for heightForWidth() when the size policy carries this flag; without it a
    // wrapped label would get the height of a single line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize OptionCheckRow::sizeHint() const {
    // The size with the label on one line: a text 100 wide and 15 high gives 130 by 26.
    return {kCheckBox + kCheckGap + fontMetrics().horizontalAdvance(text()),
            std::max(kCheckBox, fontMetrics().height()) + 6};
}

QSize OptionCheckRow::minimumSizeHint() const {
    // Leaves 80 px for the text, so a narrow layout can squeeze the row and make the label wrap
    // rather than force the full one-line width.
    return {kCheckBox + kCheckGap + 80, kCheckBox + 6};
}

int OptionCheckRow::heightForWidth(int width) const {
    // Measures the wrapped label in the width that paintEvent() gives it. The lower limit of 1
    // keeps the rectangle valid for widths of 30 or less, and 10000 is just a height that does not
    // restrict the text.
    const QRect text =
        fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - kCheckBox - kCheckGap), 10000),
                                   Qt::TextWordWrap, this->text());
    // At width 380 the text gets 350; two lines of 15 make 30, so the row is 36 high. A single
    // line of 15 still yields 26, because the box is taller.
    return std::max(kCheckBox, text.height()) + 6;
}

void OptionCheckRow::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box has a fixed distance from the top, so it stays beside the first lines when the label
    // wraps. In a row of the minimum height, 26, it spans 3.5 to 22.5 and is vertically centred.
    const QRectF box(0.5, 3.5, kCheckBox - 1, kCheckBox - 1);
    painter.setPen(QPen(isChecked() ? palette.accent : palette.textMuted, 1.5));
    painter.setBrush(isChecked() ? palette.accent : Qt::transparent);
    painter.drawRoundedRect(box, 4, 4);
    if (isChecked()) {
        QPainterPath tick;
        // With the box at 0.5 .. 19.5 across and 3.5 .. 22.5 down, the tick runs from (5.5, 13)
        // through (9, 16.5) to (15, 9.5).
        tick.moveTo(box.left() + 5, box.center().y());
        tick.lineTo(box.left() + 8.5, box.center().y() + 3.5);
        tick.lineTo(box.right() - 4.5, box.top() + 6);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette.accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 5, 5);
    }
    painter.setPen(palette.text);
    painter.setFont(font());
    // This width and the wrap flag must match heightForWidth(), otherwise the text could break
    // into more lines than the row has room for.
    painter.drawText(QRect(kCheckBox + kCheckGap, 0, width() - kCheckBox - kCheckGap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

// ---------------------------------------------------------------------------

DefaultDiffOptionsEditor::DefaultDiffOptionsEditor(
    const DiffOptions& options, std::function<void(const DiffOptions&)> onChanged, QWidget* parent)
    : QWidget(parent), options_(options), onChanged_(std::move(onChanged)) {
    // Texts and colours are read from the parent once, here, so the parent must already be able to
    // supply them.
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // One entry per check box: object name, label, starting value, and the function that turns the
    // new state into a change of the matching field. A further boolean option needs just another
    // entry.
    const struct {
        const char16_t* name;
        QString label;
        bool value;
        std::function<DiffOptionsChanges(bool)> change;
    } checks[] = {
        {u"ignoreCaseCheck", texts.ignoreCaseLabel(), options_.ignoreCase,
         [](bool on) { return changeOf(&DiffOptionsChanges::ignoreCase, on); }},
        {u"ignoreLineEndingsCheck", texts.ignoreLineEndingsLabel(), options_.ignoreLineEndings,
         [](bool on) { return changeOf(&DiffOptionsChanges::ignoreLineEndings, on); }},
        {u"ignoreTrailingWhitespaceCheck", texts.ignoreTrailingWhitespaceLabel(),
         options_.ignoreTrailingWhitespace,
         [](bool on) { return changeOf(&DiffOptionsChanges::ignoreTrailingWhitespace, on); }},
        {u"ignoreAllWhitespaceCheck", texts.ignoreAllWhitespaceLabel(),
         options_.ignoreAllWhitespace,
         [](bool on) { return changeOf(&DiffOptionsChanges::ignoreAllWhitespace, on); }},
        {u"detectMovesCheck", texts.detectMovedBlocksLabel(), options_.detectMoves,
         [](bool on) { return changeOf(&DiffOptionsChanges::detectMoves, on); }},
    };
    for (const auto& check : checks) {
        auto* row = new OptionCheckRow(check.label, this);
        row->setObjectName(QString::fromUtf16(check.name));
        // Set before the signal is connected, so that showing the starting value does not call
        // onChanged_.
        row->setChecked(check.value);
        // The function is copied into the lambda because the table is gone once the constructor
        // returns. The captured name hides the member function, hence the explicit this->change.
        connect(row, &QAbstractButton::toggled, this,
                [this, change = check.change](bool on) { this->change(change(on)); });
        column->addWidget(row);
    }

    column->addSpacing(8);
    column->addWidget(label(texts.algorithmBadge(), 12, palette.textSecondary, this));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(4);
    auto* group = new QButtonGroup(this);
    // Checking one segment unchecks the others, and a click on the checked one leaves it checked.
    group->setExclusive(true);
    for (DiffAlgorithm algorithm :
         {DiffAlgorithm::myers, DiffAlgorithm::patience, DiffAlgorithm::histogram}) {
        auto* segment = new AlgorithmSegment(memberName(algorithm), this);
        segment->setObjectName(u"algorithm_"_qs + memberName(algorithm));
        // Semantic is no choice here: such a value shows histogram.
        const DiffAlgorithm shown = options_.diffAlgorithm == DiffAlgorithm::semantic
                                        ? DiffAlgorithm::histogram
                                        : options_.diffAlgorithm;
        segment->setChecked(algorithm == shown);
        group->addButton(segment);
        // Reacts to clicked rather than toggled, so neither the initial setChecked() nor the
        // unchecking of the previous segment is reported.
        connect(segment, &QAbstractButton::clicked, this, [this, algorithm] {
            // Compares with the stored value, not the displayed one. If semantic is stored,
            // histogram appears checked, yet a click on it still stores histogram; until then
            // semantic is kept.
            if (options_.diffAlgorithm != algorithm)
                change(changeOf(&DiffOptionsChanges::diffAlgorithm, algorithm));
        });
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    column->addLayout(segments);

    column->addSpacing(8);
    column->addWidget(label(texts.patternsLabel(), 12, palette.textSecondary, this));
    auto* patterns = new QPlainTextEdit(this);
    patterns->setObjectName(u"ignorePatternsField"_qs);
    patterns->setPlaceholderText(texts.patternsHint());
    patterns->setPlainText(options_.ignorePatterns);
    patterns->setFont(appFont(12));
    // Tab moves on to the next control instead of being typed into the patterns.
    patterns->setTabChangesFocus(true);
    const int lines = 3;
    const QMargins margins = patterns->contentsMargins();
    // Shows three lines and scrolls beyond that. With a line spacing of 15, a document margin of 4
    // and contents margins of 1, the height is 45 + 8 + 2 + 4 = 59.
    patterns->setFixedHeight(patterns->fontMetrics().lineSpacing() * lines +
                             int(patterns->document()->documentMargin() * 2) + margins.top() +
                             margins.bottom() + 4);
    // Connected after the initial text is set. The signal can also come from a mere formatting
    // change, so the comparison lets through real changes of the text alone.
    connect(patterns, &QPlainTextEdit::textChanged, this, [this, patterns] {
        if (patterns->toPlainText() != options_.ignorePatterns)
            change(changeOf(&DiffOptionsChanges::ignorePatterns, patterns->toPlainText()));
    });
    column->addWidget(patterns);
}

void DefaultDiffOptionsEditor::change(const DiffOptionsChanges& changes) {
    // Stored before the callback runs, so the callback receives the complete options, and later
    // comparisons in the controls see the new value. An empty callback is allowed.
    options_ = options_.copyWith(changes);
    if (onChanged_)
        onChanged_(options_);
}

// ---------------------------------------------------------------------------

ProfileEditDialog::ProfileEditDialog(AppState& state, std::optional<DiffProfile> profile,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), state_(state),
      profile_(std::move(profile)),
      options_(profile_ ? profileToOptions(*profile_) : DiffOptions::defaults()) {
    // No profile means a new one, starting from the default options. The initialisers read
    // profile_ rather than the argument, which has been moved from by then; profile_ must
    // therefore stay declared before options_.
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    setObjectName(u"profileEditDialog"_qs);
    // Keeps the corners outside the rounded frame transparent; paintDialogFrame() supplies the
    // visible surface.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    const QString title = profile_ ? texts.editProfile() : texts.newProfile();
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = label(title, 14, palette.text, this, QFont::DemiBold);
    heading->setObjectName(u"profileDialogTitle"_qs);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(24, 24, 24, 12);
    top->addWidget(heading);
    column->addLayout(top);

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    content->setFixedWidth(kEditorWidth);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    name_ = new QLineEdit(content);
    name_->setObjectName(u"profileNameField"_qs);
    name_->setPlaceholderText(texts.profileName());
    name_->setText(profile_ ? profile_->name : QString());
    rows->addWidget(name_);
    error_ = label(texts.profileNameEmpty(), 11, palette.removedStrong, content);
    error_->setObjectName(u"profileNameError"_qs);
    // Stays hidden until save() meets an empty name.
    error_->hide();
    rows->addWidget(error_);
    rows->addSpacing(8);
    // Constructed with the dialog as parent because content is not attached to anything yet and
    // the editor reads its texts and palette from its parent; it moves into content straight
    // afterwards. The callback changes the dialog's copy only, so cancelling discards the edits.
    auto* editor = new DefaultDiffOptionsEditor(
        options_, [this](const DiffOptions& options) { options_ = options; }, this);
    editor->setParent(content);
    rows->addWidget(editor);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the background fill on. With all three fills
    // off, the surface painted by the dialog shows through.
    content->setAutoFillBackground(false);
    // Room for a vertical bar beside the content, which wraps its long labels.
    scroll->setFixedWidth(kEditorWidth + scroll->verticalScrollBar()->sizeHint().width() + 2);
    // The height is computed for the fixed width, so wrapped labels are counted; if that gives
    // nothing usable, the size hint stands in. Content 300 high gets a minimum of 300, content 600
    // high gets 460 and scrolls.
    const int contentHeight = rows->totalHeightForWidth(kEditorWidth);
    scroll->setMinimumHeight(
        std::min(contentHeight > 0 ? contentHeight : content->sizeHint().height(), 460));
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(24, 0, 16, 8);
    middle->addWidget(scroll);
    column->addLayout(middle, 1);

    // The message disappears as soon as the user types again, even if the name is still blank;
    // save() checks it anew.
    connect(name_, &QLineEdit::textEdited, this, [this] { error_->hide(); });
    connect(name_, &QLineEdit::returnPressed, this, &ProfileEditDialog::save);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 8, 16, 12);
    actions->addStretch(1);
    auto* cancel = new AppTextButton(
        texts.cancelAction(), [this] { reject(); }, std::nullopt, std::nullopt, this);
    cancel->setObjectName(u"profileCancelButton"_qs);
    auto* saveButton = new AppTextButton(
        texts.saveAction(), [this] { save(); }, AppColours::accent, QFont::DemiBold, this);
    saveButton->setObjectName(u"profileSaveButton"_qs);
    actions->addWidget(cancel);
    actions->addWidget(saveButton);
    column->addLayout(actions);
    name_->setFocus();
}

void ProfileEditDialog::save() {
    // Surrounding spaces are dropped, so "  Work " is saved as "Work" and a name of spaces counts
    // as empty, which shows the error and keeps the dialog open.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_->show();
        return;
    }
    // Becomes null if the dialog is destroyed during the calls on the state below, in which case
    // accept() must not run.
    QPointer<ProfileEditDialog> alive(this);
    if (profile_) {
        // An edited profile keeps its id, while a new one takes a fresh id from nextTimeId().
        state_.updateProfile(profileFromOptions(profile_->id, name, options_));
    } else {
        state_.addProfile(profileFromOptions(nextTimeId(), name, options_));
    }
    if (alive)
        accept();
}

void ProfileEditDialog::paintEvent(QPaintEvent*) {
    paintDialogFrame(this);
}

// ---------------------------------------------------------------------------

ProfileDeleteDialog::ProfileDeleteDialog(const QString& name, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    const AppLocalizations& texts = localizationsOrEnglish(parent);
    const AppPalette& palette = paletteOf(parent);
    setObjectName(u"profileDeleteDialog"_qs);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(340);
    setWindowTitle(texts.deleteProfileQuestion());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 20);
    body->setSpacing(16);
    body->addWidget(label(texts.deleteProfileQuestion(), 14, palette.text, this));
    auto* question = label(texts.confirmDeleteNamed(name), 12, palette.textSecondary, this);
    question->setObjectName(u"profileDeleteQuestion"_qs);
    // The text contains a name chosen by the user. QLabel's automatic format could take a name
    // like "<b>x</b>" for markup and hide part of it.
    question->setTextFormat(Qt::PlainText);
    body->addWidget(question);
    column->addLayout(body);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 12);
    actions->addStretch(1);
    cancel_ = new AppTextButton(
        texts.cancelAction(), [this] { reject(); }, std::nullopt, std::nullopt, this);
    // Confirming just closes the dialog with Accepted; nothing is deleted here.
    confirm_ = new AppTextButton(
        texts.deleteProfileAction(), [this] { accept(); }, palette.removedStrong, std::nullopt,
        this);
    confirm_->setObjectName(u"profileDeleteConfirm"_qs);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);
    // Keyboard focus starts on Cancel, so a stray key press does not go to the delete button.
    cancel_->setFocus();
}

void ProfileDeleteDialog::paintEvent(QPaintEvent*) {
    paintDialogFrame(this);
}

// Blocks until the dialog closes and returns true if the deletion was confirmed. The caller must
// expect that parent may no longer exist afterwards.
bool askProfileDelete(QWidget* parent, const QString& name) {
    // On the heap: the parent may go away while the dialog waits, and takes
    // the dialog with it.
    QPointer<ProfileDeleteDialog> dialog = new ProfileDeleteDialog(name, parent);
    // The result is kept in a local because the dialog may be gone by now; exec() returns Rejected
    // if it was destroyed while waiting.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Deleting does nothing if the parent has already taken the dialog with it, as the guarded
    // pointer is then null.
    delete dialog.data();
    return accepted;
}

// Without a profile the dialog creates a new one. Nothing is returned: a successful save has
// already been passed to state when exec() ends, and the guarded pointer serves the same purpose
// as in askProfileDelete().
void runProfileEditor(QWidget* parent, AppState& state, const std::optional<DiffProfile>& profile) {
    QPointer<ProfileEditDialog> dialog = new ProfileEditDialog(state, profile, parent);
    dialog->exec();
    delete dialog.data();
}

} // namespace kestrany
