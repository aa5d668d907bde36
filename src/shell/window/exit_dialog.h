#pragma once

// The question asked when the window closes with unsaved text edits, and the
// exit request that asks it. The window's closeEvent calls handleExitRequest and
// ignores the event when the answer is cancel.

#include "model/exit_flow.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;

namespace kestrany {

class AppLocalizations;
class AppState;
class AppTextButton;

// Which question the dialog asks: the window's, about the unsaved files of all
// open tabs, or one tab's as it closes.
enum class UnsavedQuestion { exit, closeTab };

// "Unsaved changes" with the actions "Cancel" (no result), a discard action
// (false) and a save action (true). Asked on exit it counts the files across the
// open tabs and offers "Discard all" / "Save all"; asked for one closing tab it
// asks whether to save before closing and offers "Discard" / "Save". A click
// outside does not dismiss it; Escape and the window's close button count as
// "Cancel". Without canSave (no buffer has a file to write to) the save action
// is not offered.
class UnsavedChangesDialog : public QDialog {
    Q_OBJECT
  public:
    UnsavedChangesDialog(int count, bool canSave, const AppLocalizations& texts,
                         QWidget* parent = nullptr)
        : UnsavedChangesDialog(UnsavedQuestion::exit, count, canSave, texts, parent) {}
    UnsavedChangesDialog(UnsavedQuestion question, int count, bool canSave,
                         const AppLocalizations& texts, QWidget* parent = nullptr);

    // The action chosen; none until then and after "Cancel".
    std::optional<bool> choice() const { return choice_; }

    // For tests.
    QLabel* titleLabel() const { return title_; }
    QLabel* contentLabel() const { return content_; }
    const QString& message() const { return message_; }
    AppTextButton* cancelButton() const { return cancel_; }
    AppTextButton* discardButton() const { return discard_; }
    AppTextButton* saveButton() const { return save_; } // null without canSave

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void choose(std::optional<bool> choice);

    std::optional<bool> choice_;
    QString message_;
    QLabel* title_ = nullptr;
    QLabel* content_ = nullptr;
    AppTextButton* cancel_ = nullptr;
    AppTextButton* discard_ = nullptr;
    AppTextButton* save_ = nullptr;
};

// Shows the dialog modally over parent and waits for the user: true saves all,
// false discards all, none cancels.
std::optional<bool> unsavedChangesDialog(QWidget* parent, int count, bool canSave,
                                         const AppLocalizations& texts);
// The same for closing one tab: true saves, false discards, none cancels.
std::optional<bool> closeTabDialog(QWidget* parent, bool canSave, const AppLocalizations& texts);

class ComparisonTabs;

// Closes a tab, asking first about its unsaved sides with the tab's own
// question (save, discard, cancel).
// Returns whether the tab was closed. A save that fails keeps the tab open with
// its edits and says why in a snack bar. ask replaces the dialog (tests).
bool closeTabAskingFirst(ComparisonTabs& tabs, AppState& state, int index,
                         const AppLocalizations& texts, QWidget* parent,
                         std::function<std::optional<bool>()> ask = {});

// How the process ends after the exit flow in merge mode: 0 after saving, 1
// after discarding. The default asks the event loop to return that code.
using EndProcess = std::function<void(int code)>;

// The window's answer to a close request. Asks about unsaved edits of the open
// tabs (home is where the dialog opens; a hidden home exits without asking),
// then saves or discards them. In merge mode it calls endProcess with the exit
// code and answers exit. A save that fails keeps the window open (cancel): the
// files saved before it are saved, the rest keep their edits, and the failure is
// logged as a warning. choose replaces the dialog (tests); by default it is
// unsavedChangesDialog.
ExitAnswer handleExitRequest(QWidget* home, AppState& state, const QList<ExitTab>& tabs,
                             const AppLocalizations& texts, EndProcess endProcess = {},
                             UnsavedChangesChooser choose = {});

} // namespace kestrany
