#pragma once

// The ignore-patterns dialog: the regular expressions whose matching lines the
// diff compares as equal, one a line, and the two display switches of the
// page. Every edit is checked; apply is possible only while every pattern
// compiles. Nothing reaches the page before apply.

#include "diff/diff_types.h"
#include "ui/views/plain_text_box.h"
#include "views/text/bars/ignore_pattern_flags.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

namespace kestrany {

class AppLocalizations;
class AppTextButton;
class PrimaryButton;

// Splits text at LF, trims each line as the diff engine does and skips empty
// ones; the rest must compile as regular expressions with the default flags.
// None when all do, else the localised invalid-pattern message naming the
// first trimmed line that does not.
std::optional<QString> validateIgnorePatterns(const QString& text, const AppLocalizations& texts);

// One switch of the dialog: a small box that fills with the accent and shows a
// check mark while on, then the label; a click anywhere on the row inverts it.
class ToggleRow : public QWidget {
    Q_OBJECT
  public:
    ToggleRow(const QString& label, bool on, std::function<void(bool)> onChanged,
              QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    QString label() const { return label_; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString label_;
    bool on_;
    std::function<void(bool)> onChanged_;
};

class IgnorePatternsDialog : public QDialog {
    Q_OBJECT
  public:
    using OptionsCallback = std::function<void(const DiffOptions&)>;
    using FlagsCallback = std::function<void(const IgnorePatternFlags&)>;

    IgnorePatternsDialog(const DiffOptions& options, const IgnorePatternFlags& flags,
                         OptionsCallback onOptionsChanged, FlagsCallback onFlagsChanged,
                         QWidget* parent);

    PlainTextBox* editor() const { return editor_; }
    ToggleRow* wrapToggle() const { return wrapToggle_; }
    ToggleRow* whitespaceToggle() const { return whitespaceToggle_; }
    PrimaryButton* applyButton() const { return applyButton_; }
    AppTextButton* cancelButton() const { return cancelButton_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const IgnorePatternFlags& workingFlags() const { return flags_; }

    // Hands the working flags, then the options with the editor's text exactly
    // as typed, to the page and closes. Does nothing while a pattern is invalid.
    void apply();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void validate();
    void retranslate();

    DiffOptions options_;
    IgnorePatternFlags flags_;
    OptionsCallback onOptionsChanged_;
    FlagsCallback onFlagsChanged_;
    std::optional<QString> errorText_;
    PlainTextBox* editor_;
    QLabel* errorLabel_;
    QLabel* title_ = nullptr;
    QLabel* patternsLabel_ = nullptr;
    ToggleRow* wrapToggle_;
    ToggleRow* whitespaceToggle_;
    PrimaryButton* applyButton_;
    AppTextButton* cancelButton_;
};

} // namespace kestrany
