/*
 * Plays the window's part for a comparison page out of lists and hashes held in memory. Both ways
 * of adding a tab go through append, which numbers the tab and makes it active; the undo and redo
 * calls then act on the active tab's history, whatever key they carry. Text and byte buffers,
 * bookmarks and cached results are looked up by string key, independent of the tabs. Remote
 * fetches and editor opens are only recorded, and the caller sets their outcome through
 * setRemoteStatus and setEditorError. saveTextBuffer is the one method that writes to disk.
 */
#include "views/host/memory_page_host.h"

#include "base/file_io.h"
#include "model/app_settings.h"
#include "model/exit_flow.h"

#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// The newest entry sits at the end, where popLast takes it; beyond kUndoLimit the oldest entries
// fall off the front.
void pushBounded(QList<UndoEntry>& stack, const QString& key, const QStringList& lines) {
    stack.append({key, lines});
    while (stack.size() > kUndoLimit)
        stack.removeFirst();
}

// A null stack stands for having no active history, so the callers need no check of their own.
std::optional<UndoEntry> popLast(QList<UndoEntry>* stack) {
    if (!stack || stack->isEmpty())
        return std::nullopt;
    return stack->takeLast();
}

} // namespace

// The new tab is already stored and active when stateChanged goes out, so listeners can look it
// up. The returned reference points into tabs_, and adding another tab may invalidate it.
const ComparisonTab& MemoryPageHost::append(ComparisonTab tab) {
    // Distinct ids without a clock: the tab's number.
    tab.id = QString::number(tabs_.size() + 1);
    tabs_.append(std::move(tab));
    active_ = int(tabs_.size()) - 1;
    Q_EMIT stateChanged();
    return tabs_.last();
}

const ComparisonTab& MemoryPageHost::addTab(const QString& left, const QString& right,
                                            ComparisonType type) {
    ComparisonTab tab;
    // The number counts tabs of every type: after one file tab and one merge tab the next title is
    // "File #3".
    tab.title = QStringLiteral("File #") + QString::number(tabs_.size() + 1);
    tab.type = type;
    tab.leftPath = left;
    tab.rightPath = right;
    return append(std::move(tab));
}

const ComparisonTab& MemoryPageHost::addMergeTab(const QString& base, const QString& left,
                                                 const QString& right, const QString& output) {
    ComparisonTab tab;
    tab.title = QStringLiteral("Merge");
    tab.type = ComparisonType::threeWay;
    tab.basePath = base;
    tab.leftPath = left;
    tab.rightPath = right;
    tab.outputPath = output;
    return append(std::move(tab));
}

void MemoryPageHost::selectTab(int index) {
    active_ = std::clamp(index, 0, int(tabs_.size()) - 1);
    Q_EMIT stateChanged();
}

void MemoryPageHost::setSettings(const PageSettings& settings) {
    if (settings == settings_)
        return;
    settings_ = settings;
    Q_EMIT settingsChanged();
}

void MemoryPageHost::setSyntaxHighlighting(bool on) {
    PageSettings changed = settings_;
    changed.syntaxHighlighting = on;
    // Going through setSettings means that setting the value already held emits nothing.
    setSettings(changed);
}

void MemoryPageHost::setRemoteStatus(const QString& location, const RemoteFetchStatus& status) {
    statuses_.insert(location, status);
    Q_EMIT remoteChanged();
}

void MemoryPageHost::setBytes(const QString& key, const QByteArray& bytes) {
    bytes_.insert(key, bytes);
    Q_EMIT stateChanged();
}

std::optional<ComparisonTab> MemoryPageHost::tab(const QString& id) const {
    for (const ComparisonTab& tab : tabs_)
        if (tab.id == id)
            return tab;
    return std::nullopt;
}

void MemoryPageHost::updateTab(const QString& id, const TabChange& change) {
    // Counted before the lookup, so a call with an unknown id counts too, though it changes
    // nothing and emits nothing.
    ++tabUpdates_;
    for (ComparisonTab& tab : tabs_) {
        if (tab.id == id) {
            tab = tab.copyWith(change);
            Q_EMIT stateChanged();
            return;
        }
    }
}

TabHistory* MemoryPageHost::activeHistory() {
    if (active_ < 0 || active_ >= tabs_.size())
        return nullptr;
    return tabs_[active_].history.get();
}

void MemoryPageHost::pushUndoSnapshot(const QString& key, const QStringList& lines) {
    if (TabHistory* history = activeHistory()) {
        pushBounded(history->undoStack, key, lines);
        // A new edit makes the undone states unreachable. pushUndo and pushRedo skip this step, so
        // that moving an entry between the stacks keeps the rest of them.
        history->redoStack.clear();
    }
}

void MemoryPageHost::pushUndo(const QString& key, const QStringList& lines) {
    if (TabHistory* history = activeHistory())
        pushBounded(history->undoStack, key, lines);
}

void MemoryPageHost::pushRedo(const QString& key, const QStringList& lines) {
    if (TabHistory* history = activeHistory())
        pushBounded(history->redoStack, key, lines);
}

std::optional<UndoEntry> MemoryPageHost::popUndo() {
    TabHistory* history = activeHistory();
    return popLast(history ? &history->undoStack : nullptr);
}

std::optional<UndoEntry> MemoryPageHost::popRedo() {
    TabHistory* history = activeHistory();
    return popLast(history ? &history->redoStack : nullptr);
}

std::optional<QStringList> MemoryPageHost::textBufferFor(const QString& key) const {
    const auto it = buffers_.constFind(key);
    // A missing key gives no value, which callers can tell apart from a buffer that exists but has
    // no lines.
    if (it == buffers_.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryPageHost::setTextBuffer(const QString& key, const QStringList& lines) {
    buffers_.insert(key, lines);
    Q_EMIT stateChanged();
}

void MemoryPageHost::discardBuffers(const QString& key) {
    buffers_.remove(key);
    if (TabHistory* history = activeHistory()) {
        // Only the active tab's history is filtered; entries for other keys stay in their order.
        const auto ofKey = [&](const UndoEntry& entry) { return entry.path == key; };
        history->undoStack.removeIf(ofKey);
        history->redoStack.removeIf(ofKey);
    }
    Q_EMIT stateChanged();
}

std::optional<QByteArray> MemoryPageHost::bytesFor(const QString& key) const {
    const auto it = bytes_.constFind(key);
    if (it == bytes_.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryPageHost::removeBytes(const QString& key) {
    bytes_.remove(key);
    Q_EMIT stateChanged();
}

void MemoryPageHost::saveTextBuffer(const QString& key) {
    if (!isLocalFilePath(key))
        return;
    const std::optional<QStringList> lines = textBufferFor(key);
    if (!lines)
        return;
    // The terminator is read from the file before the write replaces its content. The buffer is
    // discarded last, so a write that throws leaves the unsaved lines and their history in place.
    writeUserTextFile(key, joinBufferLines(*lines, lineTerminatorOfFile(key)));
    discardBuffers(key);
}

void MemoryPageHost::addPathHistory(const QString& path) {
    if (path.isEmpty())
        return;
    // Removing the path first moves a repeated one to the front instead of listing it twice: A, B,
    // C plus C becomes C, A, B.
    pathHistory_.removeAll(path);
    pathHistory_.prepend(path);
    // As the window keeps it: the 20 most recent distinct paths.
    while (pathHistory_.size() > 20)
        pathHistory_.removeLast();
}

void MemoryPageHost::fetchRemote(const QString& location) {
    fetchRequests_.append(location);
}

void MemoryPageHost::cancelRemoteFetch(const QString& location) {
    cancelRequests_.append(location);
    setRemoteStatus(location, RemoteFetchStatus{});
}

void MemoryPageHost::startRemoteWatch(const QString& location) {
    watched_.insert(location);
    Q_EMIT remoteChanged();
}

void MemoryPageHost::stopRemoteWatch(const QString& location) {
    // Emits only when the location was really being watched, while startRemoteWatch emits on each
    // call.
    if (watched_.remove(location))
        Q_EMIT remoteChanged();
}

void MemoryPageHost::openInExternalEditor(const QString& path,
                                          std::function<void(std::optional<QString>)> done) {
    editorOpens_.append(path);
    // The answer comes before this method returns, and editorError_ is not used up: it answers
    // later opens too until it is set anew.
    if (done)
        done(editorError_);
}

void MemoryPageHost::cacheResult(const QString& key, SharedDiffRows rows) {
    cache_.insert(key, std::move(rows));
}

// The key's own signal goes out before the general one, and both follow the store, so a listener
// of either reads the new marks.
void MemoryPageHost::setBookmarks(const QString& key, const LineBookmarks& marks) {
    if (marks.isEmpty())
        bookmarks_.remove(key);
    else
        bookmarks_.insert(key, marks);
    Q_EMIT bookmarksChanged(key);
    Q_EMIT stateChanged();
}

void MemoryPageHost::setFontSize(double size) {
    // NaN would pass through the clamp and, being unequal to itself, would count as a change on
    // each call.
    if (!std::isfinite(size))
        return;
    const double clamped = std::clamp(size, kMinFontSize, kMaxFontSize);
    // Compares the clamped size, so asking for more at the maximum emits no settingsChanged.
    if (clamped == settings_.fontSize)
        return;
    settings_.fontSize = clamped;
    Q_EMIT settingsChanged();
}

} // namespace kestrany
