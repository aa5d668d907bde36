#pragma once

// The two user flows around workspace files: saving the open tabs to a file the
// user picks, and replacing the open tabs by those of a file the user picks.
// Both report through snack bars on the view that started them and stop
// quietly when that view is gone by the time a dialog or a read returns.
// UI thread only.

#include <QString>
#include <functional>

class QWidget;

namespace kestrany {

class AppRoot;

// The system file dialogs; tests replace them. An empty result means cancelled.
struct WorkspacePickers {
    // (parent, title, proposed file name, name filter) → chosen path
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFile;
    // (parent, title, name filter) → chosen path
    std::function<QString(QWidget*, const QString&, const QString&)> openFile;

    static WorkspacePickers system();
};

inline constexpr int kWorkspaceSnackBarMs = 4000;
inline constexpr const char* kWorkspaceProposedName = "workspace.kestrany";

// "No open tabs to save" without tabs; else asks for a path and writes the open
// tabs there (".kestrany" appended when missing), then "Workspace saved" or
// "Save failed: " with the reason.
void saveWorkspace(QWidget* view, AppRoot& root, const WorkspacePickers& pickers);

// Asks for a file, reads it and replaces the open tabs by its tabs. An
// unreadable or rejected file shows "Could not read workspace file" and keeps
// the tabs. Open tabs with unsaved edits are asked about first, as closing
// them would be; "Cancel" keeps everything as it is.
void openWorkspace(QWidget* view, AppRoot& root, const WorkspacePickers& pickers);

} // namespace kestrany
