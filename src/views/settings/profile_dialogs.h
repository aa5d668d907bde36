#pragma once

// The dialogs of the ignore profiles: the editor of one profile (its name and
// the comparison options it saves) and the question before a profile is
// deleted; and the options editor the profile editor holds.

#include "diff/diff_types.h"
#include "model/diff_profile.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestrany {

class AppState;
class AppTextButton;

// A whole-row checkbox: a 20-px box in the accent and its label; a click
// anywhere on the row toggles it.
class OptionCheckRow : public QAbstractButton {
    Q_OBJECT
  public:
    OptionCheckRow(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Edits one options value: the four ignore switches and moved-block detection,
// the line-diff algorithm (myers, patience or histogram; a value holding
// semantic shows histogram and keeps semantic until another is picked) and the
// ignore patterns. Every edit reports the whole new value.
class DefaultDiffOptionsEditor : public QWidget {
    Q_OBJECT
  public:
    DefaultDiffOptionsEditor(const DiffOptions& options,
                             std::function<void(const DiffOptions&)> onChanged,
                             QWidget* parent = nullptr);
    const DiffOptions& options() const { return options_; }

  private:
    void change(const DiffOptionsChanges& changes);

    DiffOptions options_;
    std::function<void(const DiffOptions&)> onChanged_;
};

// Creates a profile (none given) or edits the given one. Save trims the name
// and refuses an empty one with an error under the field; otherwise it adds a
// new profile under a fresh id, or replaces the edited one keeping its id, and
// closes. Cancel, Escape or closing the window changes nothing.
class ProfileEditDialog : public QDialog {
    Q_OBJECT
  public:
    ProfileEditDialog(AppState& state, std::optional<DiffProfile> profile,
                      QWidget* parent = nullptr);
    void save();
    bool isEditing() const { return profile_.has_value(); }
    const DiffOptions& workingOptions() const { return options_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppState& state_;
    std::optional<DiffProfile> profile_;
    DiffOptions options_;
    QLineEdit* name_;
    QLabel* error_;
};

// "Delete profile?" with the question naming the profile, "Cancel" (rejects,
// has the focus) and "Delete profile" in the danger colour (accepts).
class ProfileDeleteDialog : public QDialog {
    Q_OBJECT
  public:
    ProfileDeleteDialog(const QString& name, QWidget* parent = nullptr);
    AppTextButton* confirmButton() const { return confirm_; }
    AppTextButton* cancelButton() const { return cancel_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppTextButton* cancel_;
    AppTextButton* confirm_;
};

// Modal; true when the user chose to delete.
bool askProfileDelete(QWidget* parent, const QString& name);

// Opens the editor modally over parent.
void runProfileEditor(QWidget* parent, AppState& state, const std::optional<DiffProfile>& profile);

} // namespace kestrany
