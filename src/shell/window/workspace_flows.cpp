/*
 * Runs the save and open dialogs for workspace files and passes the chosen path on to the
 * functions that write, read and restore them. Both flows take their texts and tabs from the
 * AppRoot and test the view again after a dialog or read, because it may have gone by then. Saving
 * writes the open tabs under WriteGuard; opening reads the whole file first and only then touches
 * the tabs, through hooks that ask about unsaved edits and save them.
 */
#include "shell/window/workspace_flows.h"

#include "base/file_io.h"
#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/exit_flow.h"
#include "model/unsaved_changes.h"
#include "model/workspace.h"
#include "shell/window/app_root.h"
#include "shell/window/exit_dialog.h"
#include "ui/l10n/app_localizations.h"
#include "ui/views/snack_bar.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace kestrany {

namespace {

QString workspaceFilter() {
    return QStringLiteral("Kestrany workspace (*.kestrany)");
}

// QPointer turns null when the widget is destroyed, so this covers a deleted view as well as one
// that is merely hidden. It must be asked before the view is used again after a dialog.
bool stillShown(const QPointer<QWidget>& view) {
    return view && view->isVisible();
}

} // namespace

WorkspacePickers WorkspacePickers::system() {
    WorkspacePickers pickers;
    pickers.saveFile = [](QWidget* parent, const QString& title, const QString& proposed,
                          const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, proposed, filter);
    };
    pickers.openFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    return pickers;
}

void saveWorkspace(QWidget* view, AppRoot& root, const WorkspacePickers& pickers) {
    const AppLocalizations& texts = root.texts();
    ComparisonTabs& tabs = root.tabs();
    if (tabs.tabs().isEmpty()) {
        showSnackBar(view, texts.noOpenTabsToSave(), kWorkspaceSnackBarMs);
        return;
    }
    const QPointer<QWidget> guard(view);
    const QString chosen =
        pickers.saveFile
            ? pickers.saveFile(view, texts.saveWorkspaceTitle(),
                               QString::fromLatin1(kWorkspaceProposedName), workspaceFilter())
            : QString();
    // A picker that is not set gives an empty path too, so it counts as cancelled.
    if (chosen.isEmpty() || !stillShown(guard))
        return;
    try {
        WriteGuard::run([&] { saveWorkspaceFile(chosen, tabs.tabs(), tabs.activeTabIndex()); });
        if (stillShown(guard))
            showSnackBar(view, texts.workspaceSaved(), kWorkspaceSnackBarMs);
    } catch (const UserFileWriteError& error) {
        if (stillShown(guard))
            showSnackBar(view, texts.saveFailed(QString::fromStdString(error.what())),
                         kWorkspaceSnackBarMs);
    }
}

void openWorkspace(QWidget* view, AppRoot& root, const WorkspacePickers& pickers) {
    const AppLocalizations& texts = root.texts();
    const QPointer<QWidget> guard(view);
    const QString chosen =
        pickers.openFile ? pickers.openFile(view, texts.openWorkspaceTitle(), workspaceFilter())
                         : QString();
    if (chosen.isEmpty() || !stillShown(guard))
        return;
    const std::optional<WorkspaceData> data = readWorkspaceFile(chosen);
    if (!stillShown(guard))
        return;
    // Tabs and state are still untouched here, so stopping leaves the open comparison as it was.
    if (!data) {
        showSnackBar(view, texts.couldNotReadWorkspace(), kWorkspaceSnackBarMs);
        return;
    }
    ComparisonTabs& tabs = root.tabs();
    AppState& state = root.appState();
    UnsavedChangesHooks hooks;
    hooks.ask = [&]() -> std::optional<bool> {
        QStringList sides;
        for (const ComparisonTab& tab : tabs.tabs())
            sides += unsavedSidesOf(tab, state);
        // One local file among the unsaved sides is enough to offer saving; the save hook then
        // passes over the sides that are not local files.
        const bool canSave = std::any_of(sides.begin(), sides.end(), isLocalFilePath);
        return unsavedChangesDialog(view, int(sides.size()), canSave, texts);
    };
    hooks.save = [&state](const QString& key) {
        if (isLocalFilePath(key))
            saveTextBuffer(state, key);
    };
    try {
        // A failed write from the save hook arrives here as UserFileWriteError and is shown like a
        // failed workspace save.
        restoreWorkspaceWithPrompt(tabs, state, *data, hooks);
    } catch (const UserFileWriteError& error) {
        if (stillShown(guard))
            showSnackBar(view, texts.saveFailed(QString::fromStdString(error.what())),
                         kWorkspaceSnackBarMs);
    }
}

} // namespace kestrany
