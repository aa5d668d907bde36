#pragma once

// What happens to unsaved text edits when the window is about to close: which
// buffers count as unsaved, writing one buffer back to its file, and the save-all
// and discard-all choices. The dialog that asks the user lives with the window;
// here the user's choice is a function, so every path runs without a screen.
//
// UI thread only, like the app state it changes.

#include "model/comparison_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrany {

class AppState;

// What the platform is told: close the window (and the program), or stay.
enum class ExitAnswer { exit, cancel };

// The part of an open tab that the exit flow examines: a file tab's two sides,
// a three-way merge tab's output. The paths are the tabs' side keys.
struct ExitTab {
    ComparisonType type = ComparisonType::file;
    QString leftPath;
    QString rightPath;
    QString outputPath; // three-way merge tabs only
};

// The exit flow's view of a list of tab records that carry type, leftPath,
// rightPath and outputPath, as the comparison tabs' records do.
template <typename TabRecords> QList<ExitTab> exitTabsOf(const TabRecords& records) {
    QList<ExitTab> tabs;
    for (const auto& record : records)
        tabs.append({record.type, record.leftPath, record.rightPath, record.outputPath});
    return tabs;
}

// The text buffers that the user would lose, in the order of the tabs (left
// before right), each key once.
struct UnsavedPaths {
    // Local files: written back by "Save all".
    QStringList files;
    // Buffers with no file behind them ("__clipboard__", a git stage, a remote
    // merge output): never written, only ever discarded.
    QStringList discardOnly;

    int count() const { return static_cast<int>(files.size() + discardOnly.size()); }
    bool isEmpty() const { return count() == 0; }
    // Whether "Save all" has anything to write.
    bool canSave() const { return !files.isEmpty(); }
};

// True for a side key that names a file on this machine: not empty, not a remote
// location, not "__clipboard__" and not one of the git page's stage keys.
bool isLocalFilePath(const QString& key);

// Collects the keys of the open tabs that hold a text buffer. File tabs give
// their left and right sides, except remote ones (their buffer is the fetched
// content, not an edit); three-way merge tabs give their output; every other
// kind of tab is not examined.
UnsavedPaths collectUnsavedPaths(const QList<ExitTab>& tabs, const AppState& state);

// The terminator to save with, judged from the first bytes of the file on disk:
// "\r\n" when they hold CR LF, else "\r" when they hold a CR, else "\n".
QString lineTerminatorOf(const QByteArray& head);
// The same for the file at path; "\n" when it cannot be read.
QString lineTerminatorOfFile(const QString& path);

// The lines joined by terminator, without one after the last line. A line that
// kept the CR of its CR LF (lines split at LF alone do) loses it when the
// terminator brings its own CR, so no line ever ends in two.
QString joinBufferLines(const QStringList& lines, const QString& terminator);

// Writes the path's text buffer back to the file with the file's own line
// terminator (UTF-8), then drops the buffer and the active tab's undo and redo
// entries for it, and notifies. Nothing happens without a buffer. Must run inside
// WriteGuard::run; a path that is not a local file is never written (its buffer
// stays). Throws UserFileWriteError when the file cannot be written, and then
// leaves the buffer as it was.
void saveTextBuffer(AppState& state, const QString& path);

// The outcome of "Save all".
struct SaveAllResult {
    int savedCount = 0;           // files written and dropped from memory, in order
    std::optional<QString> error; // why the flow stopped; none when every file was saved
    QString failedPath;           // the file that could not be saved (empty when none)
    bool ok() const { return !error.has_value(); }
};

// One save flow (WriteGuard::run) that saves the files in order, each finished
// before the next. The first failure ends it: the files before it are saved and
// dropped from memory, it and those after it keep their buffers, and nothing is
// discarded. A save flow already running fails it before anything is written.
// Once every file is saved, the discard-only buffers are dropped.
SaveAllResult saveAllUnsaved(AppState& state, const UnsavedPaths& unsaved);

// Drops every buffer of unsaved with its undo and redo entries; files on disk
// are not touched.
void discardAllUnsaved(AppState& state, const UnsavedPaths& unsaved);

// The user's answer to the unsaved-changes question: true saves all, false
// discards all, none cancels the exit.
using UnsavedChangesChooser = std::function<std::optional<bool>(const UnsavedPaths& unsaved)>;

struct ExitOutcome {
    ExitAnswer answer = ExitAnswer::exit;
    // In merge mode: the code the process must end with at once (0 after saving,
    // 1 after discarding, and 1 after saving a merge output that still holds an
    // open conflict block, so the calling tool does not take it as merged). None outside merge
    // mode, and after cancel or a failure.
    std::optional<int> processExitCode;
    // A save that failed; the answer is then cancel, so the window stays open
    // with the buffers that were not saved.
    std::optional<QString> error;
};

// Whether the lines hold an open conflict block as the merge writes it: the
// start, middle and end markers on lines of their own, in this order.
bool holdsOpenConflict(const QStringList& lines);

// The whole exit decision. homeShown false (the window's content is already
// gone) exits without asking; so does a state without unsaved buffers.
ExitOutcome runExitFlow(AppState& state, const QList<ExitTab>& tabs, bool homeShown,
                        const UnsavedChangesChooser& choose);

} // namespace kestrany
