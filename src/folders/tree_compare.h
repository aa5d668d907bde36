#pragma once

// Comparing two whole folder trees, and expanding rows of the merged tree.
//
// A run lists and compares both trees on pool workers, all branches at once,
// and reports as it goes:
//   1. a FolderLevelResult for the two roots as soon as their level is
//      compared (names, kinds, lengths, bytes), every two-sided directory pair
//      in it pending;
//   2. for every directory pair, a FolderLevelResult with its contents once
//      that level is compared, then a FolderRollUp once everything below it is:
//      the pair is same only when every entry below is same and readable;
//   3. finished.
// Events of one branch arrive in that order (a pair's level before its
// children's, its roll-up after theirs). Results are values; apply them to the
// page's entries with applyLevelResult and applyRollUp.
//
// Directory ids of the current path are kept per side, so a link back into an
// ancestor lists nothing instead of recursing forever. Byte checks read in
// chunks with a bounded number of files open at once.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"
#include "folders/level_compare.h"
#include "folders/tree_rows.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace kestrany {

inline constexpr int kDefaultMaxOpenFilePairs = 8;

// A directory a run found on one side only, as it hands it to
// FolderTreeRequest::oneSidedFolder.
struct OneSidedFolder {
    QString path;                            // as listed
    QStringList at;                          // names from the roots down to it, its own last
    DiffStatus status = DiffStatus::removed; // added on the right
    // Its identity when its parent's listing gave it (a link followed);
    // otherwise its own listing tells it.
    std::optional<FolderId> id;
    std::vector<FolderId> ancestors; // the directories above it on its side
};

struct FolderTreeRequest {
    QString leftRoot;  // empty: the side is absent (everything is added)
    QString rightRoot; // empty: everything is removed
    // Also list and compare below directories that exist on one side only (the
    // command line lists whole trees); the page leaves them for an expansion.
    bool descendOneSided = false;
    int maxOpenFilePairs = kDefaultMaxOpenFilePairs; // two files each
    std::shared_ptr<const FolderSource> source;      // the local file system when null
    // Size and time of every entry. Without, only entries that have a
    // counterpart of the same name are queried (the command line lists
    // one-sided entries by name and kind only).
    bool entryDetails = true;
    // When set, every directory found on one side only is handed here, on a
    // pool worker, as soon as its level is listed, and is not listed by the
    // run (descendOneSided is then ignored): the command line lists those
    // subtrees into its rows itself while the comparison goes on. Called from
    // several workers at once.
    std::function<void(OneSidedFolder)> oneSidedFolder = {};
};

// The contents of one directory pair (or of the roots) as compared: one level,
// values with no children; two-sided directory pairs (and, with
// descendOneSided, one-sided directories) that are compared further are
// pending.
struct FolderLevelResult {
    quint64 generation = 0;
    // Names from the roots down to the pair; empty for the roots themselves.
    QStringList at;
    std::vector<DirEntry> left;
    std::vector<DirEntry> right;
    // Why that side's folder could not be listed (it then lists nothing).
    QString leftError;
    QString rightError;
};

// The final status of a directory pair whose whole subtree is compared. The
// flags follow rollUpDirStatus, each side from its own children.
struct FolderRollUp {
    quint64 generation = 0;
    QStringList at; // never empty
    DiffStatus status = DiffStatus::same;
    bool leftHasOneSidedDescendant = false;
    bool rightHasOneSidedDescendant = false;
};

// Applies a level to the page's lists: the roots' level replaces both lists;
// a pair's level becomes both entries' children, the entries expanded (a
// side's listing error goes to its entry, which becomes modified). False, and
// nothing changed, when the pair is not in the lists (they were replaced).
bool applyLevelResult(DirEntryList& left, DirEntryList& right, const FolderLevelResult& level);
// Sets the pair's status and flags and clears pending on both entries.
bool applyRollUp(DirEntryList& left, DirEntryList& right, const FolderRollUp& rollUp);

// The whole comparison, waiting for it (the command line): both trees with
// every compared directory expanded and nothing pending.
struct FolderTree {
    DirEntryList left;
    DirEntryList right;
    QString leftError; // why a root could not be listed
    QString rightError;
};
FolderTree compareFolderTrees(const FolderTreeRequest& request, QThreadPool* pool = nullptr);

// Runs tree comparisons in the background for the page and hands their events
// over on its own thread, numbered by generation: only the newest run's events
// are emitted. A newer run, cancelAll or the runner's destruction stops older
// runs at their next step; nothing of a run reaches a destroyed runner.
class FolderCompareRunner : public QObject {
    Q_OBJECT
  public:
    explicit FolderCompareRunner(QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~FolderCompareRunner() override;

    // A new run number; older runs stop and their events are dropped.
    quint64 nextGeneration();
    quint64 currentGeneration() const { return generation_; }
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    // Drops every run still on its way (the page is closing).
    void cancelAll();

    void start(quint64 generation, FolderTreeRequest request);
    // The current generation's run has not finished.
    bool isBusy() const { return busyGeneration_ == generation_ && busy_; }

  Q_SIGNALS:
    void levelReady(const kestrany::FolderLevelResult& level);
    void rolledUp(const kestrany::FolderRollUp& rollUp);
    void finished(quint64 generation);

  private:
    struct Outbox;
    QThreadPool* pool_;
    quint64 generation_ = 0;
    quint64 busyGeneration_ = 0;
    bool busy_ = false;
    std::shared_ptr<Outbox> outbox_;
};

// --- Rows of the tree, on the user-interface thread --------------------------

// Expands one directory row and compares the level below on the calling
// thread: lists each present entry's children when empty and marks it
// expanded; both present: compareLevelSync on the children just listed; one
// side only: every child becomes removed or added. Then rollUpDirStatus on both
// entries and pending cleared. Nothing for a file row.
void expandRowSync(const DirTreeRow& row, const FolderSource& source = defaultLocalFolderSource());

// The same with the listing and the byte checks on pool workers; done follows
// on context's thread (never once context is gone). The caller sets and clears
// pending around it.
void expandFolderRow(const DirTreeRow& row, QObject* context, std::function<void()> done,
                     const LevelCompareOptions& options = {});

// Expands and compares every directory below both lists, synchronously, each
// level before the next and the roll-up after it, so a directory ends same only
// when everything below it is. A directory already on the path from the roots
// (a link loop) is not entered again.
void expandAllRows(DirEntryList& left, DirEntryList& right,
                   const FolderSource& source = defaultLocalFolderSource());
// Clears expanded on every directory of the list and below.
void collapseAllRows(const DirEntryList& list);

} // namespace kestrany
