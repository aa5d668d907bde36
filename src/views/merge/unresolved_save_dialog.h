#pragma once

// The question asked before the merged output is written while conflicts are
// still open: saving then writes the conflict markers into the file, which a
// version-control tool would otherwise take as a resolved merge.

#include <QDialog>

class QLabel;

namespace kestrany {

class AppLocalizations;
class AppTextButton;

// "Save with N unresolved conflicts?" with "Cancel" (rejects) and "Save anyway"
// (accepts). Cancel has the focus, so Return or Space without a choice keeps the
// file unwritten; Escape counts as "Cancel" too.
class UnresolvedSaveDialog : public QDialog {
    Q_OBJECT
  public:
    UnresolvedSaveDialog(int unresolved, const AppLocalizations& texts, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* contentLabel() const { return content_; }
    AppTextButton* cancelButton() const { return cancel_; }
    AppTextButton* saveButton() const { return save_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* title_;
    QLabel* content_;
    AppTextButton* cancel_;
    AppTextButton* save_;
};

// Shows the dialog modally over parent; true when the user chose "Save anyway".
bool askSaveWithUnresolvedConflicts(QWidget* parent, int unresolved, const AppLocalizations& texts);

} // namespace kestrany
