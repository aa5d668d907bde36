#pragma once

// The state of one merge between runs: the rows with the user's resolutions,
// the undo and redo history of those resolutions, and the run generation.
//
// History: every change of the resolutions first records a snapshot of the
// output text and of every row's resolution as they were. Undo and redo put
// both back together, so the rows, the output buffer built from them and every
// save agree after an undo; restoring only the text would let a save from the
// rows write something other than the buffer the exit flow saves.
//
// Runs: each run takes a new generation number when it starts and hands it back
// with its result; a result whose generation is no longer the newest is stale
// (an older run that finished late) and is dropped.
//
// Plain value logic, no Qt objects: the page owns one per tab, on the UI thread.

#include "diff/merge/merge_resolution.h"
#include "diff/merge/three_way_merge.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrany {

// The entries each history stack keeps, the oldest dropped first.
inline constexpr int kMergeHistoryLimit = 200;

// A row's resolution fields, as a snapshot keeps them.
struct RowResolution {
    std::optional<QStringList> resolvedLines;
    std::optional<AcceptMode> acceptMode;
    friend bool operator==(const RowResolution&, const RowResolution&) = default;
};

struct MergeSnapshot {
    QStringList outputLines;
    QList<RowResolution> resolutions; // one per row
    friend bool operator==(const MergeSnapshot&, const MergeSnapshot&) = default;
};

class MergeSession {
  public:
    const MergeRows& rows() const { return rows_; }
    int unresolvedCount() const { return countUnresolvedConflicts(rows_); }
    QStringList mergedText() const { return assembleMergedText(rows_); }
    const QList<MergeSnapshot>& undoStack() const { return undo_; }
    const QList<MergeSnapshot>& redoStack() const { return redo_; }

    // Takes the rows of a finished run (as computed, before autoResolve). When
    // they align the same texts as the rows shown (the same inputs merged again),
    // the user's resolutions and the history stay; otherwise the new rows are
    // auto-resolved, replacing every earlier choice, and the history is emptied
    // since its snapshots describe other rows. Returns whether the resolutions
    // were kept.
    bool takeComputedRows(const MergeRows& computed);

    // Each records a snapshot of the state before it and empties the redo stack.
    // A change that leaves the rows as they were records nothing.
    void applyResolution(int changeGroup, AcceptMode mode);
    void clearResolution(int changeGroup);
    void editOutputLine(int rowIndex, int lineInRow, const QString& text);

    // Restore the previous (next) snapshot; false when there is none.
    bool undo();
    bool redo();
    // After a save the saved text is the new starting point.
    void clearHistory();

    // Run generations.
    int beginRun() { return ++generation_; }
    bool isCurrentRun(int generation) const { return generation == generation_; }
    // Makes every run in flight stale (the page is closing).
    void invalidateRuns() { ++generation_; }

  private:
    MergeSnapshot snapshot() const;
    void restore(const MergeSnapshot& snapshot);
    void change(const MergeRows& next);

    MergeRows rows_;
    QList<MergeSnapshot> undo_;
    QList<MergeSnapshot> redo_;
    int generation_ = 0;
};

// The inputs of a merge tab; any of them may be empty.
struct MergeInputPaths {
    QString base;
    QString left;
    QString right;
    QString output;
};

enum class MergeSide { base = 0, left = 1, right = 2 };
QString pathOf(const MergeInputPaths& paths, MergeSide side);

// The identity of the text buffer stored for a side key (a new buffer has a new
// identity even with equal lines); none without a buffer.
using BufferIdentity = std::function<std::optional<QString>(const QString& key)>;

// For base, left and right in this order: the path, "#" and the identity of its
// text buffer, or the path and "#local" without one; joined by "|". An input
// that is also the output path (a git conflict's left side) reads "#output":
// that key's buffer holds the merged text, which changes with every
// resolution and must not look like a changed input.
QString mergeCacheKey(const MergeInputPaths& paths, const BufferIdentity& identity);

// The lines of each input for a run. The output buffer is never an input: an
// input whose path is the output path is pinned to the lines it had when it was
// first read (its buffer then, else its file), because afterwards the buffer
// under that key, and after a save the file too, hold the merged output, and
// merging that would merge the conflict markers and lose the resolutions.
class MergeInputPins {
  public:
    using Reader = std::function<std::optional<QStringList>(const QString& key)>;

    // The side's lines from its buffer, else its file; a side pinned for its
    // current path gives the pinned lines.
    std::optional<QStringList> linesFor(MergeSide side, const MergeInputPaths& paths,
                                        const Reader& buffer, const Reader& readFile);
    bool isPinned(MergeSide side) const { return pins_[int(side)].has_value(); }
    // Drops the pin of a side whose path changed.
    void forget(MergeSide side) { pins_[int(side)].reset(); }

  private:
    struct Pin {
        QString path;
        QStringList lines;
    };
    std::optional<Pin> pins_[3];
};

} // namespace kestrany
