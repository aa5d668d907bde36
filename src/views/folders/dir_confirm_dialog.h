#pragma once

// The two questions of the folder tree before files change: deleting entries,
// and overwriting files that already exist at the targets of a copy.

#include "views/folders/dir_tree_view.h"

#include <QDialog>

class QLabel;

namespace kestrany {

class AppLocalizations;
class AppTextButton;

// A title, a message that takes the count, "Cancel" (rejects, and has the
// focus) and the confirm action (accepts): "Delete" in the destructive colour,
// or "Overwrite" in the accent colour. Escape and closing count as "Cancel".
class DirConfirmDialog : public QDialog {
    Q_OBJECT
  public:
    DirConfirmDialog(DirConfirmation question, int count, const AppLocalizations& texts,
                     QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    AppTextButton* cancelButton() const { return cancel_; }
    AppTextButton* confirmButton() const { return confirm_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* title_;
    QLabel* message_;
    AppTextButton* cancel_;
    AppTextButton* confirm_;
};

// Shows the dialog modally over parent; true when the user confirmed.
bool askDirConfirmation(QWidget* parent, DirConfirmation question, int count,
                        const AppLocalizations& texts);

} // namespace kestrany
