#pragma once

// Inside the folders library: the parts of a level comparison that the level
// operations and the tree comparison share, so both follow one rule.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"

#include <utility>
#include <vector>

namespace kestrany {

using EntryPair = std::pair<DirEntryPtr, DirEntryPtr>;

// What a level comparison decides before any bytes are read. The statuses of
// one-sided entries, kind clashes, unreadable and unequal-length file pairs are
// already set; the pairs below are left to the caller.
struct LevelPlan {
    std::vector<EntryPair> directoryPairs; // two directories of one name
    std::vector<EntryPair> byteChecks;     // two regular files of equal length
};
LevelPlan planLevel(const DirEntryList& left, const DirEntryList& right);

// Both entries same or modified by the answer; a side's read error is kept on
// its entry.
void applyPairCheck(DirEntry& left, DirEntry& right, const PairCheck& check);

struct ShallowStatus {
    DiffStatus status = DiffStatus::same;
    QString leftError; // the folder could not be listed
    QString rightError;
};
ShallowStatus shallowStatusOf(const QString& leftPath, const QString& rightPath,
                              const FolderSource& source);

// Compares two names as their lower-cased texts compare in code-unit order,
// without making the lower-cased copies while both are ASCII (most names are):
// negative, zero or positive.
int compareLowerCased(const QString& a, const QString& b);

DirEntry entryOf(const ListedEntity& entity);
// The same, taking the entity's texts over.
DirEntry entryOf(ListedEntity&& entity);

} // namespace kestrany
