#pragma once

// The two entry trees of a page shown as one list of rows: a row stands for
// one name at one place and holds the left entry, the right entry or both.
// Rows are computed afresh from the entries on every build of the view; they
// refer to the page's entries and own none of them.

#include "folders/dir_entry.h"

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

namespace kestrany {

enum class DirSortColumn { name = 0, size = 1, modified = 2 };
enum class DirSortDirection { ascending = 0, descending = 1 };
QString memberName(DirSortColumn column);
QString memberName(DirSortDirection direction);
QString toString(DirSortColumn column);       // "DirSortColumn.name"
QString toString(DirSortDirection direction); // "DirSortDirection.ascending"

struct DirTreeRow {
    DirEntryPtr left;  // absent when the name exists on the right only
    DirEntryPtr right; // absent when the name exists on the left only
    int depth = 0;     // 0 directly under the two roots
    // The entry lists of the level the row was built from (a parent's children,
    // or the page's top-level list); null when the enclosing row has no entry on
    // that side. A copy appends the new entry here.
    DirEntryList* leftSiblings = nullptr;
    DirEntryList* rightSiblings = nullptr;
    DirEntryPtr leftParent; // absent at depth 0 and when the enclosing row has no left entry
    DirEntryPtr rightParent;

    // The left entry's kind, or the right's when there is no left entry.
    bool isDirectory() const;
    // Either entry is expanded.
    bool isExpanded() const;
    // The left entry's name, else the right's.
    QString name() const;

    // Equal when both left paths (or both absent), both right paths and the
    // depths are equal: a row rebuilt over new entries with the same paths is
    // the same row, so a selection survives a rebuild.
    friend bool operator==(const DirTreeRow& a, const DirTreeRow& b);
};
size_t qHash(const DirTreeRow& row, size_t seed = 0);

// added without a left entry, removed without a right entry, else the left
// entry's status.
DiffStatus rowStatus(const DirTreeRow& row);

using DirNameMap = QHash<QString, DirEntryPtr>;

// The order of one level's names: directories first (in both directions), then
// by the column (name lower-cased; size, absent as 0; modified, absent as the
// epoch; ties by lower-cased name), negated for descending. Each value is read
// from the left entry of the name, or the right one's when the left is absent.
// Names equal but for case compare equal.
int compareRowNames(const QString& a, const QString& b, const DirNameMap& leftByName,
                    const DirNameMap& rightByName, DirSortColumn column,
                    DirSortDirection direction);

// The rows of both lists in depth-first order: every directory row whose left
// or right entry is expanded is followed by the rows of its contents. When a
// list holds a name twice the later entry wins. Names that compareRowNames
// calls equal keep their code-unit order (reversed when descending).
std::vector<DirTreeRow> buildTreeRows(DirEntryList& left, DirEntryList& right, int depth,
                                      DirSortColumn column, DirSortDirection direction,
                                      const DirEntryPtr& leftParent = {},
                                      const DirEntryPtr& rightParent = {});
// The same rows from depth 0, handed over one at a time and none kept: a walk
// over a whole large tree that reads each row once (the command line's
// listing) builds no list of them.
void visitTreeRows(DirEntryList& left, DirEntryList& right, DirSortColumn column,
                   DirSortDirection direction, const std::function<void(const DirTreeRow&)>& visit);

// The rows the filter keeps, in order and with their depths: a row whose
// status is in the filter, or a directory row with such a row below it.
std::vector<DirTreeRow> visibleRows(const std::vector<DirTreeRow>& rows,
                                    const DiffStatusSet& statusFilter);
// Whether a row below the directory row at index (in the unfiltered list)
// passes the filter.
bool hasVisibleDescendant(const std::vector<DirTreeRow>& rows, std::size_t index,
                          const DiffStatusSet& statusFilter);

} // namespace kestrany
