/*
 * Holds the open comparisons, the active one, their undo histories and the recent pairs, and
 * writes the session to an autosave file. The calls that open a tab build a record and pass it to
 * appendTab, which makes it active, notifies and starts the autosave timer; closing a tab saves at
 * once. The undo and redo calls work on the active tab, so the right tab must be selected before
 * them. restoreWorkspace goes around appendTab and rebuilds the whole list from stored records.
 * Recent pairs have their own path to disk, through the settings store.
 */
#include "model/comparison_tabs.h"

#include "base/file_kind.h"
#include "base/logger.h"
#include "base/runtime_dir.h"
#include "model/app_settings.h"
#include "model/time_id.h"
#include "remote/core/remote_location.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace kestrany {

namespace {

// A missing key, or a value that is not a string, reads as the empty text.
QString text(const QJsonObject& object, const char* key) {
    return object.value(QString::fromLatin1(key)).toString();
}

void pushBounded(QList<UndoEntry>& stack, const QString& key, const QStringList& lines) {
    stack.append({key, lines});
    // The 201st entry pushes out the oldest, so the steps nearest to the present text are the ones
    // kept.
    while (stack.size() > kUndoLimit)
        stack.removeFirst();
}

// A null stack stands for "no tab is open" and gives the same answer as an empty one.
std::optional<UndoEntry> popLast(QList<UndoEntry>* stack) {
    if (!stack || stack->isEmpty())
        return std::nullopt;
    return stack->takeLast();
}

// Restored tabs are built here as well, so they get fresh ids: an id from an earlier session does
// not find its tab again.
ComparisonTab newRecord(const QString& title, ComparisonType type) {
    ComparisonTab tab;
    tab.id = QString::number(nextTimeIdMicros());
    tab.title = title;
    tab.type = type;
    return tab;
}

ComparisonTab threeWayRecord(const QString& base, const QString& left, const QString& output,
                             const QString& right, const QString& title) {
    ComparisonTab tab = newRecord(title, ComparisonType::threeWay);
    tab.basePath = base;
    tab.leftPath = left;
    tab.outputPath = output;
    tab.rightPath = right;
    return tab;
}

ComparisonTab archiveRecord(const QString& leftArchive, const QString& rightArchive) {
    ComparisonTab tab = newRecord(joinedTitle(baseName(leftArchive), baseName(rightArchive)),
                                  ComparisonType::archive);
    tab.leftArchivePath = leftArchive;
    tab.rightArchivePath = rightArchive;
    return tab;
}

ComparisonTab gitRecord(const QString& repoPath) {
    ComparisonTab tab =
        newRecord(QStringLiteral("Git: ") + baseName(repoPath), ComparisonType::git);
    tab.repoPath = repoPath;
    return tab;
}

} // namespace

// The timer is built from autosaveConfig_, so the class must declare that member ahead of
// autosaveTimer_: members are initialised in the order of their declaration. The callback holds a
// bare this, which is why the timer must not outlive the object.
ComparisonTabs::ComparisonTabs(QSettings* store, AutosaveConfig autosave, QObject* parent)
    : ComparisonTabsBase(parent), store_(store), autosaveConfig_(std::move(autosave)),
      autosaveTimer_((autosaveConfig_.timers ? *autosaveConfig_.timers : systemTimers())
                         .oneShot(autosaveConfig_.delay, [this] { this->autosave(); })) {}

// The timer dies with this object, and a pending autosave with it.
ComparisonTabs::~ComparisonTabs() = default;

// selectTab stores its index unchecked, so it is brought into range here: with three tabs a stored
// 7 reads as 2 and -1 as 0. The early return is needed because std::clamp is undefined when the
// upper bound, here -1, lies below the lower. An answer of 0 therefore does not prove that a tab
// exists.
int ComparisonTabs::activeTabIndex() const {
    if (tabs_.isEmpty())
        return 0;
    return std::clamp(activeIndex_, 0, count() - 1);
}

std::optional<ComparisonTab> ComparisonTabs::activeTab() const {
    if (tabs_.isEmpty())
        return std::nullopt;
    // The caller gets a copy of the record, but the copy still points to the tab's own history.
    return tabs_.at(activeTabIndex());
}

void ComparisonTabs::openComparison(const QString& left, const QString& right) {
    const bool remote = isRemoteLocation(left) || isRemoteLocation(right);
    // Both sides must be local archives; one archive beside anything else goes on to the tests
    // below.
    if (!remote && isArchivePath(left) && isArchivePath(right)) {
        addArchiveTab(left, right);
        return;
    }
    // Only the left side decides whether the pair is a folder comparison.
    const bool leftIsFolder = !isRemoteLocation(left) && !left.isEmpty() && QFileInfo(left).isDir();
    ComparisonType type = ComparisonType::file;
    // The folder test comes before the extension test, so a left folder named "a.xlsx" opens as a
    // directory comparison.
    if (leftIsFolder)
        type = ComparisonType::directory;
    else if (!remote && isXlsxPath(left) && isXlsxPath(right))
        type = ComparisonType::excel;
    addTab(left, right, joinedTitle(displayName(left), displayName(right)), type);
}

void ComparisonTabs::addTab(const QString& left, const QString& right,
                            const std::optional<QString>& title, ComparisonType type) {
    // The number counts tabs opened, not tabs now open: closing "File #2" does not free the 2, and
    // the next untitled tab goes on from there.
    const QString prefix =
        type == ComparisonType::directory ? QStringLiteral("Dir #") : QStringLiteral("File #");
    ComparisonTab tab = newRecord(title.value_or(prefix + QString::number(nextTabNumber_)), type);
    tab.leftPath = left;
    tab.rightPath = right;
    appendTab(std::move(tab));
    // Excel pairs and tabs with an empty side are not listed as recent.
    if ((type == ComparisonType::file || type == ComparisonType::directory) && !left.isEmpty() &&
        !right.isEmpty())
        addRecentComparison(left, right, type);
}

void ComparisonTabs::openFilePair(const QString& left, const QString& right) {
    addTab(left, right, joinedTitle(baseName(left), baseName(right)), ComparisonType::file);
}

// Builds the record itself because addTab would list the pair as recent. The mark is set before
// appendTab, so that listeners and the autosave find it in place.
void ComparisonTabs::openTemporaryFilePair(const QString& left, const QString& right) {
    ComparisonTab tab =
        newRecord(joinedTitle(baseName(left), baseName(right)), ComparisonType::file);
    tab.leftPath = left;
    tab.rightPath = right;
    tab.onTemporaryCopies = true;
    appendTab(std::move(tab));
}

void ComparisonTabs::addArchiveTab(const QString& leftArchive, const QString& rightArchive) {
    appendTab(archiveRecord(leftArchive, rightArchive));
}

void ComparisonTabs::addThreeWayTab(const QString& base, const QString& left, const QString& output,
                                    const QString& right, const std::optional<QString>& title) {
    appendTab(threeWayRecord(base, left, output, right,
                             title.value_or(QStringLiteral("3-way: ") + baseName(base))));
}

void ComparisonTabs::addMergeStartTab(const QString& base, const QString& left,
                                      const QString& output, const QString& right) {
    ComparisonTab tab =
        threeWayRecord(base, left, output, right, QStringLiteral("3-way: ") + baseName(base));
    // Has to be set before the record is moved into the list, where the autosave looks for it.
    tab.fromMergeStart = true;
    appendTab(std::move(tab));
}

void ComparisonTabs::addGitTab(const QString& repoPath) {
    appendTab(gitRecord(repoPath));
}

void ComparisonTabs::appendTab(ComparisonTab tab) {
    // Tabs of every type raise the number, titled or not: after one git tab, the first untitled
    // file tab is "File #2".
    ++nextTabNumber_;
    tabs_.append(std::move(tab));
    // Set before the signal, so that a listener asking for the active tab already gets the new
    // one.
    activeIndex_ = count() - 1;
    Q_EMIT changed();
    scheduleAutosave();
}

void ComparisonTabs::updateTab(const QString& id, const TabChange& change) {
    const auto it = std::find_if(tabs_.begin(), tabs_.end(),
                                 [&](const ComparisonTab& tab) { return tab.id == id; });
    // The tab may have been closed since the caller took its id; nothing is changed or notified
    // then.
    if (it == tabs_.end())
        return;
    TabChange applied = change;
    // A new path without a new title renames the tab from both sides, the unchanged one included:
    // "a.txt" and "b.txt" with a new right path "c.txt" give "a.txt ↔ c.txt". A title given by the
    // caller wins. When neither path has a name, the old title stays.
    if (!change.title && (change.leftPath || change.rightPath)) {
        const QString autoTitle = tabTitleFromPaths(change.leftPath.value_or(it->leftPath),
                                                    change.rightPath.value_or(it->rightPath));
        if (!autoTitle.isEmpty())
            applied.title = autoTitle;
    }
    *it = it->copyWith(applied);
    Q_EMIT changed();
}

void ComparisonTabs::selectTab(int index) {
    activeIndex_ = index;
    Q_EMIT changed();
}

void ComparisonTabs::closeTab(int index) {
    if (index < 0 || index >= count())
        return;
    tabs_.removeAt(index);
    // Closing the only tab leaves -1 here, which activeTabIndex reads as 0.
    if (activeIndex_ >= count())
        activeIndex_ = count() - 1;
    Q_EMIT changed();
    // Saves at once instead of through the timer. After the last tab is closed, this call removes
    // the autosave file rather than writing it.
    autosave();
}

// The pointer belongs to the tab's shared history: use it at once and do not keep it, since
// closing the tab can free it.
TabHistory* ComparisonTabs::activeHistory() {
    if (tabs_.isEmpty())
        return nullptr;
    return tabs_[activeTabIndex()].history.get();
}

void ComparisonTabs::pushUndoSnapshot(const QString& key, const QStringList& lines) {
    TabHistory* history = activeHistory();
    if (!history)
        return;
    pushBounded(history->undoStack, key, lines);
    // A new edit starts a new line of history, so the steps undone before it can no longer be
    // redone. pushUndo and pushRedo leave the other stack alone, which lets an undo or redo step
    // move a text across without losing the remaining steps.
    history->redoStack.clear();
}

void ComparisonTabs::pushUndo(const QString& key, const QStringList& lines) {
    if (TabHistory* history = activeHistory())
        pushBounded(history->undoStack, key, lines);
}

void ComparisonTabs::pushRedo(const QString& key, const QStringList& lines) {
    if (TabHistory* history = activeHistory())
        pushBounded(history->redoStack, key, lines);
}

// Just takes the entry off. For the step to be redoable, the caller must put the present text on
// the other stack with pushRedo; popRedo and pushUndo pair up the same way.
std::optional<UndoEntry> ComparisonTabs::popUndo() {
    TabHistory* history = activeHistory();
    return popLast(history ? &history->undoStack : nullptr);
}

std::optional<UndoEntry> ComparisonTabs::popRedo() {
    TabHistory* history = activeHistory();
    return popLast(history ? &history->redoStack : nullptr);
}

// Entries of the tab's other side keep their order. No signal is sent from here;
// AppState::discardBuffers notifies after the call.
void ComparisonTabs::removeHistoryFor(const QString& key) {
    TabHistory* history = activeHistory();
    if (!history)
        return;
    const auto ofKey = [&](const UndoEntry& entry) { return entry.path == key; };
    history->undoStack.removeIf(ofKey);
    history->redoStack.removeIf(ofKey);
}

// Appends to the list directly, so that listeners hear one signal at the end instead of one per
// tab, no autosave is scheduled and no pair is listed as recent.
void ComparisonTabs::restoreWorkspace(const WorkspaceData& data) {
    tabs_.clear();
    nextTabNumber_ = 1;
    for (const QJsonObject& stored : data.tabs) {
        // Each stored tab takes a number, whatever its type, so a directory tab stored third is
        // titled "Dir #3". Afterwards the counter stands one past the last tab, ready for the next
        // one opened.
        const int number = nextTabNumber_++;
        const QJsonValue typeValue = stored.value(QStringLiteral("type"));
        const QString typeName =
            typeValue.isString() ? typeValue.toString() : QStringLiteral("file");
        // The three types with paths of their own are picked out first; the rest need just a left
        // and a right path.
        if (typeName == memberName(ComparisonType::threeWay)) {
            const QString base = text(stored, "basePath");
            tabs_.append(threeWayRecord(base, text(stored, "leftPath"), text(stored, "outputPath"),
                                        text(stored, "rightPath"),
                                        QStringLiteral("3-way: ") + baseName(base)));
        } else if (typeName == memberName(ComparisonType::git)) {
            tabs_.append(gitRecord(text(stored, "repoPath")));
        } else if (typeName == memberName(ComparisonType::archive)) {
            tabs_.append(
                archiveRecord(text(stored, "leftArchivePath"), text(stored, "rightArchivePath")));
        } else {
            const ComparisonType type = comparisonTypeFromName(typeName);
            const QString left = text(stored, "leftPath");
            const QString right = text(stored, "rightPath");
            // Titles are rebuilt from the paths, not read back, so a title set by a caller does
            // not survive a restore.
            const QString title = type == ComparisonType::directory
                                      ? QStringLiteral("Dir #") + QString::number(number)
                                      : joinedTitle(baseName(left), baseName(right));
            ComparisonTab tab = newRecord(title, type);
            tab.leftPath = left;
            tab.rightPath = right;
            tabs_.append(std::move(tab));
        }
    }
    // The stored index may not fit the list: 5 with two tabs becomes 1.
    activeIndex_ = tabs_.isEmpty() ? 0 : std::clamp(data.activeIndex, 0, count() - 1);
    Q_EMIT changed();
}

void ComparisonTabs::addRecentComparison(const QString& typedLeft, const QString& typedRight,
                                         ComparisonType type) {
    // Kept on disk: without a password typed into a location.
    const QString left = withoutLocationPassword(typedLeft);
    const QString right = withoutLocationPassword(typedRight);
    if (left.isEmpty() || right.isEmpty())
        return;
    // The type is not compared: a pair opened again as another type replaces its old entry and
    // moves to the front. The same two paths with the sides swapped count as a different pair.
    recentComparisons_.removeIf([&](const RecentComparison& recent) {
        return recent.leftPath == left && recent.rightPath == right;
    });
    recentComparisons_.prepend({left, right, type, QDateTime::currentDateTime()});
    if (recentComparisons_.size() > kRecentComparisonLimit)
        recentComparisons_.removeLast();
    saveRecentComparisons();
}

void ComparisonTabs::saveRecentComparisons() {
    // Without a store the list lives in memory only.
    if (!store_)
        return;
    store_->setValue(QString::fromLatin1(SettingsKey::recentComparisons),
                     recentComparisonsToJsonText(recentComparisons_));
}

void ComparisonTabs::loadRecentComparisons(QSettings& store) {
    // The store is kept for later saves too, so it must outlive this object or be replaced by
    // another load.
    store_ = &store;
    const QString stored =
        store.value(QString::fromLatin1(SettingsKey::recentComparisons), QStringLiteral("[]"))
            .toString();
    QString error;
    if (std::optional<QList<RecentComparison>> list =
            recentComparisonsFromJsonText(stored, &error)) {
        recentComparisons_ = std::move(*list);
    } else {
        logWarning(QStringLiteral("Failed to parse recent comparisons"), error);
        recentComparisons_.clear();
    }
}

// A configured path comes first. No path at all means there is nowhere to save: autosave logs
// that, and autosaveHasContent answers false.
std::optional<QString> ComparisonTabs::autosaveFilePath() const {
    if (autosaveConfig_.path)
        return autosaveConfig_.path;
    return autosavePath();
}

bool ComparisonTabs::autosaveHasContent() const {
    const std::optional<QString> path = autosaveFilePath();
    if (!path)
        return false;
    const QFileInfo info(*path);
    // Goes by size without reading the file, so a true answer does not promise that its content
    // can be restored.
    return info.isFile() && info.size() > 0;
}

bool ComparisonTabs::autosavePending() const {
    return autosaveTimer_->isActive();
}

void ComparisonTabs::scheduleAutosave() {
    autosaveTimer_->start();
}

void ComparisonTabs::autosave() {
    autosaveTimer_->stop(); // this write supersedes a pending one
    const std::optional<QString> path = autosaveFilePath();
    QList<ComparisonTab> kept;
    int activeKept = 0;
    for (int i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].fromMergeStart || tabs_[i].onTemporaryCopies)
            continue;
        // Finds the active tab's place among the kept ones, or that of the nearest kept tab before
        // it. With A, a skipped M, and B: active B gives 1, active M gives 0 for A. When the tabs
        // up to the active one are all skipped, it stays 0, the first kept tab.
        if (i <= activeTabIndex())
            activeKept = int(kept.size());
        kept.append(tabs_[i]);
    }
    if (!kept.isEmpty()) {
        // A failed save is just logged; the open tabs are not touched, and a later save tries
        // again.
        if (!path) {
            logWarning(QStringLiteral("Autosave failed"),
                       QStringLiteral("No private runtime folder"));
        } else if (!writeRuntimeFile(*path, workspaceToJson(kept, activeKept))) {
            logWarning(QStringLiteral("Autosave failed"), QStringLiteral("Cannot write ") + *path);
        }
        return;
    }
    // Only merges of a "--merge" start or tabs over temporary copies are
    // open: the autosave of an earlier session stays as it was, for the next
    // ordinary start to offer.
    if (!tabs_.isEmpty())
        return;
    // No tab is open at this point, so the old file is removed and the next start has no session
    // to offer.
    if (!path || !QFileInfo::exists(*path))
        return;
    QFile file(*path);
    if (!file.remove())
        logWarning(QStringLiteral("Autosave clear failed"), file.errorString());
}

} // namespace kestrany
