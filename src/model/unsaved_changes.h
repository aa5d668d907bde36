#pragma once

// Leaving tabs whose sides hold unsaved edits: closing one tab, or opening a
// workspace over the open ones. Both ask the user first through a hook the
// window supplies (the unsaved-changes dialog), then save, discard or stop.

#include "model/comparison_tab.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kestrany {

class AppState;
class ComparisonTabs;
struct WorkspaceData;

struct UnsavedChangesHooks {
    // The unsaved-changes dialog: none for "Cancel", true for "Save", false for "Discard".
    std::function<std::optional<bool>()> ask;
    // Writes one side's text buffer to its file; runs inside the write guard's flow
    // and throws on failure, which ends the flow with nothing closed.
    std::function<void(const QString& key)> save;
};

// The sides whose edits would be lost, in saving order: for a file tab its left
// then right path when it is not a remote location and has a text buffer; for a
// three-way tab its output path when it has a text buffer; none for other tabs.
QStringList unsavedSidesOf(const ComparisonTab& tab, const AppState& state);

// Closes the tab at the index, asking first when it has unsaved sides. Returns
// whether the tab was closed; "Cancel" keeps it open with its buffers. An
// exception from a save propagates and the tab stays open.
bool closeTabWithPrompt(ComparisonTabs& tabs, AppState& state, int index,
                        const UnsavedChangesHooks& hooks);

// Replaces the open tabs by the workspace's, asking first, as closing them would,
// when any open tab has unsaved sides (asked once for all of them). Returns
// whether the workspace was restored.
bool restoreWorkspaceWithPrompt(ComparisonTabs& tabs, AppState& state, const WorkspaceData& data,
                                const UnsavedChangesHooks& hooks);

} // namespace kestrany
