/*
 * Settles unsaved edits before tabs go away. Each entry point gathers the affected sides, passes
 * them to one shared step that asks and then saves or discards, and changes the tabs only after
 * that step returns true. Cancelling, or an exception that leaves the step, therefore finds the
 * tabs as they were. The buffers are looked up in AppState by path, so two tabs on one path refer
 * to the same buffer.
 */
#include "model/unsaved_changes.h"

#include "base/write_guard.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "remote/core/remote_location.h"

namespace kestrany {

namespace {

// Asks about the sides and saves or discards them. False when the user cancelled.
bool settleUnsavedSides(const QStringList& sides, AppState& state,
                        const UnsavedChangesHooks& hooks) {
    // With nothing unsaved the user is not asked and the write guard is not entered.
    if (sides.isEmpty())
        return true;
    // An unset ask hook counts as "Cancel", so edits are kept when nobody can be asked.
    const std::optional<bool> answer = hooks.ask ? hooks.ask() : std::nullopt;
    if (!answer)
        return false;
    if (*answer) {
        WriteGuard::run([&] {
            for (const QString& side : sides)
                hooks.save(side);
        });
    } else {
        for (const QString& side : sides)
            state.discardBuffers(side);
    }
    return true;
}

} // namespace

QStringList unsavedSidesOf(const ComparisonTab& tab, const AppState& state) {
    QStringList sides;
    if (tab.type == ComparisonType::file) {
        for (const QString& side : {tab.leftPath, tab.rightPath}) {
            if (!isRemoteLocation(side) && state.hasTextBuffer(side))
                sides.append(side);
        }
    } else if (tab.type == ComparisonType::threeWay) {
        if (state.hasTextBuffer(tab.outputPath))
            sides.append(tab.outputPath);
    }
    return sides;
}

bool closeTabWithPrompt(ComparisonTabs& tabs, AppState& state, int index,
                        const UnsavedChangesHooks& hooks) {
    if (index < 0 || index >= tabs.count())
        return false;
    if (!settleUnsavedSides(unsavedSidesOf(tabs.tabs().at(index), state), state, hooks))
        return false;
    tabs.closeTab(index);
    return true;
}

bool restoreWorkspaceWithPrompt(ComparisonTabs& tabs, AppState& state, const WorkspaceData& data,
                                const UnsavedChangesHooks& hooks) {
    QStringList sides;
    for (const ComparisonTab& tab : tabs.tabs()) {
        for (const QString& side : unsavedSidesOf(tab, state)) {
            // Two tabs on one path would list it twice; keeping the first saves or discards that
            // buffer once.
            if (!sides.contains(side))
                sides.append(side);
        }
    }
    if (!settleUnsavedSides(sides, state, hooks))
        return false;
    tabs.restoreWorkspace(data);
    return true;
}

} // namespace kestrany
