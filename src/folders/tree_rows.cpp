/*
 * Merges two entry trees into one depth-first list of rows and filters that list by status. For
 * one level, appendRows pairs the entries by name, reads a sort key for each name, sorts, and
 * hands each row to a sink before descending into an expanded directory. buildTreeRows collects
 * what the sink receives, while visitTreeRows passes it straight to a callback. The filter
 * functions then work on the flat list alone, finding a directory's contents by comparing depths.
 * Rows carry raw pointers to the entry lists they came from, so those lists must outlive the rows.
 */
#include "folders/tree_rows.h"

#include "folders/level_plan.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <numeric>

namespace kestrany {

QString memberName(DirSortColumn column) {
    switch (column) {
    case DirSortColumn::name:
        return QStringLiteral("name");
    case DirSortColumn::size:
        return QStringLiteral("size");
    case DirSortColumn::modified:
        return QStringLiteral("modified");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new column is left out.
    return QString();
}

QString memberName(DirSortDirection direction) {
    return direction == DirSortDirection::ascending ? QStringLiteral("ascending")
                                                    : QStringLiteral("descending");
}

QString toString(DirSortColumn column) {
    return QStringLiteral("DirSortColumn.") + memberName(column);
}

QString toString(DirSortDirection direction) {
    return QStringLiteral("DirSortDirection.") + memberName(direction);
}

bool DirTreeRow::isDirectory() const {
    return left ? left->isDirectory : (right && right->isDirectory);
}

bool DirTreeRow::isExpanded() const {
    return (left && left->expanded) || (right && right->expanded);
}

QString DirTreeRow::name() const {
    return left ? left->name : (right ? right->name : QString());
}

namespace {

// Two absent entries match, an absent and a present one do not. Only paths count, so a changed
// status or size leaves a row equal to its earlier self.
bool samePath(const DirEntryPtr& a, const DirEntryPtr& b) {
    if (!a || !b)
        return !a && !b;
    return a->path == b->path;
}

} // namespace

bool operator==(const DirTreeRow& a, const DirTreeRow& b) {
    return a.depth == b.depth && samePath(a.left, b.left) && samePath(a.right, b.right);
}

size_t qHash(const DirTreeRow& row, size_t seed) {
    // An absent entry hashes apart from every path, the empty one included.
    const auto part = [](const DirEntryPtr& entry) {
        return entry ? ::qHash(entry->path) : size_t(0x9e3779b97f4a7c15ull);
    };
    // Mixes exactly the fields operator== compares, so equal rows hash equally; a change to one
    // needs the same change to the other.
    return qHashMulti(seed, part(row.left), part(row.right), row.depth);
}

DiffStatus rowStatus(const DirTreeRow& row) {
    if (!row.left)
        return DiffStatus::added;
    if (!row.right)
        return DiffStatus::removed;
    // With both entries present only the left status is read, so a status set on the right entry
    // alone does not show.
    return row.left->status;
}

namespace {

// The values one name is ordered by, read once: from the left entry, or the
// right one's where the left is absent or lacks the value.
struct RowKey {
    // Points at a string held elsewhere, an entry's name or an argument of compareRowNames, which
    // must outlive the key.
    const QString* name = nullptr;
    bool isDirectory = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

qint64 epochLocalMs() {
    // Midnight in local time, not UTC: in a zone one hour ahead of UTC that day this is -3600000,
    // not 0. Computed once, on first use.
    static const qint64 ms =
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    return ms;
}

// Only the column sorted by is read: a tree of many thousands of rows sorted by
// name never converts a time.
RowKey keyFor(const QString& name, const DirEntry* left, const DirEntry* right,
              DirSortColumn column) {
    RowKey key;
    key.name = &name;
    key.isDirectory = left ? left->isDirectory : (right && right->isDirectory);
    if (column == DirSortColumn::name)
        return key;
    // The right size is used also when the left entry exists but has none: left unknown and right
    // 500 sorts as 500. A left size of 0 counts as known and stays 0.
    const std::optional<qint64> size =
        (left && left->size) ? left->size : (right ? right->size : std::nullopt);
    key.size = size.value_or(0);
    const QDateTime* modified = (left && left->modified.isValid()) ? &left->modified
                                : right                            ? &right->modified
                                                                   : nullptr;
    key.modifiedMs =
        modified && modified->isValid() ? modified->toMSecsSinceEpoch() : epochLocalMs();
    return key;
}

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareKeys(const RowKey& a, const RowKey& b, DirSortColumn column,
                DirSortDirection direction) {
    // Directories first, in both directions.
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory ? -1 : 1;
    int c = 0;
    switch (column) {
    case DirSortColumn::name:
        break;
    case DirSortColumn::size:
        c = threeWay(a.size, b.size);
        break;
    case DirSortColumn::modified:
        c = threeWay(a.modifiedMs, b.modifiedMs);
        break;
    }
    // Equal sizes or times, and every comparison by name, are settled here. threeWay reduces the
    // result to -1, 0 or 1, so it can be negated without overflow.
    if (c == 0)
        c = threeWay(compareLowerCased(*a.name, *b.name), 0);
    // The negation covers the name tie-break too: of two 10-byte files a and b, descending puts b
    // first. The directory test returned earlier and so is not reversed.
    return direction == DirSortDirection::descending ? -c : c;
}

const DirEntry* lookup(const DirNameMap& map, const QString& name) {
    const auto it = map.constFind(name);
    return it == map.constEnd() ? nullptr : it->get();
}

// One name of a level: its entries (indexes into the two lists) and its key.
struct Slot {
    // -1 means the name is absent on that side. appendRows sets at least one of the two for every
    // slot.
    int left = -1;
    int right = -1;
    RowKey key;
};

// Hands each row to the sink in depth-first order, a directory's contents
// right after it.
template <typename Sink>
void appendRows(Sink& sink, DirEntryList* left, DirEntryList* right, int depth,
                DirSortColumn column, DirSortDirection direction, const DirEntryPtr& leftParent,
                const DirEntryPtr& rightParent) {
    const std::size_t leftCount = left ? left->size() : 0;
    const std::size_t rightCount = right ? right->size() : 0;
    // Past this point at least one list is non-null and not empty, which the choice of side below
    // relies on.
    if (leftCount + rightCount == 0)
        return;
    // The union of names; when a list holds a name twice the later entry wins.
    std::vector<Slot> slots;
    slots.reserve(leftCount + rightCount);
    if (leftCount == 0 || rightCount == 0) {
        // One side only (most of a one-sided subtree): no names to pair.
        const DirEntryList& list = leftCount ? *left : *right;
        int Slot::*side = leftCount ? &Slot::left : &Slot::right;
        for (std::size_t i = 0; i < list.size(); ++i) {
            slots.emplace_back();
            slots.back().*side = int(i);
        }
    } else {
        // Maps a name to its slot's position. Left [a, b] and right [b, c] give a (0, -1), b (1,
        // 0) and c (-1, 1). A repeated name in one list overwrites the index, which makes the
        // later entry win.
        QHash<QString, int> slotOfName;
        slotOfName.reserve(qsizetype(leftCount + rightCount));
        const auto add = [&](const DirEntryList& list, int Slot::*side) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto it = slotOfName.find(list[i]->name);
                if (it == slotOfName.end()) {
                    it = slotOfName.insert(list[i]->name, int(slots.size()));
                    slots.emplace_back();
                }
                slots[std::size_t(*it)].*side = int(i);
            }
        };
        add(*left, &Slot::left);
        add(*right, &Slot::right);
    }
    for (Slot& slot : slots) {
        const DirEntry* l = slot.left >= 0 ? (*left)[std::size_t(slot.left)].get() : nullptr;
        const DirEntry* r = slot.right >= 0 ? (*right)[std::size_t(slot.right)].get() : nullptr;
        // Keys wait until pairing is complete because a value missing on the left may come from
        // the right entry.
        slot.key = keyFor(l ? l->name : r->name, l, r, column);
    }
    const auto before = [&](const Slot& a, const Slot& b) {
        if (const int c = compareKeys(a.key, b.key, column, direction); c != 0)
            return c < 0;
        // Names differing only in case compare equal above, and std::sort does not keep the order
        // of equal items. Comparing code units makes the order definite: README before readme
        // ascending, after it descending.
        const int tie = QString::compare(*a.key.name, *b.key.name);
        return direction == DirSortDirection::descending ? tie > 0 : tie < 0;
    };
    // A level listed by the tree comparison comes in this order already.
    if (!std::is_sorted(slots.begin(), slots.end(), before))
        std::sort(slots.begin(), slots.end(), before);
    if (leftCount == 0 || rightCount == 0) {
        // A name the list holds twice sorts next to itself: the later entry wins.
        int Slot::*side = leftCount ? &Slot::left : &Slot::right;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (kept > 0 && *slots[kept - 1].key.name == *slots[i].key.name &&
                slots[kept - 1].key.isDirectory == slots[i].key.isDirectory) {
                // The sort may leave equal names in either order, so the larger list index, not
                // the position, tells the later entry: 5 and 2 keep 5.
                slots[kept - 1].*side = std::max(slots[kept - 1].*side, slots[i].*side);
                continue;
            }
            if (kept != i)
                slots[kept] = std::move(slots[i]);
            ++kept;
        }
        slots.resize(kept);
    }

    for (const Slot& slot : slots) {
        DirTreeRow row;
        if (slot.left >= 0)
            row.left = (*left)[std::size_t(slot.left)];
        if (slot.right >= 0)
            row.right = (*right)[std::size_t(slot.right)];
        row.depth = depth;
        // Null only when the enclosing row lacks that side; a list that is present but empty is
        // still passed on.
        row.leftSiblings = left;
        row.rightSiblings = right;
        row.leftParent = leftParent;
        row.rightParent = rightParent;
        if (!(row.isDirectory() && row.isExpanded())) {
            sink(std::move(row));
            continue;
        }
        // Copied before the row is moved into the sink, since the recursion needs both entries for
        // their children and as parents.
        const DirEntryPtr l = row.left;
        const DirEntryPtr r = row.right;
        sink(std::move(row));
        // One expanded side is enough to get here, and both sides' children are passed, so names
        // below are still paired.
        appendRows(sink, l ? &l->children : nullptr, r ? &r->children : nullptr, depth + 1, column,
                   direction, l, r);
    }
}

} // namespace

int compareRowNames(const QString& a, const QString& b, const DirNameMap& leftByName,
                    const DirNameMap& rightByName, DirSortColumn column,
                    DirSortDirection direction) {
    // A name found in neither map is ordered as a file of size 0 dated at the epoch.
    return compareKeys(keyFor(a, lookup(leftByName, a), lookup(rightByName, a), column),
                       keyFor(b, lookup(leftByName, b), lookup(rightByName, b), column), column,
                       direction);
}

std::vector<DirTreeRow> buildTreeRows(DirEntryList& left, DirEntryList& right, int depth,
                                      DirSortColumn column, DirSortDirection direction,
                                      const DirEntryPtr& leftParent,
                                      const DirEntryPtr& rightParent) {
    std::vector<DirTreeRow> rows;
    const auto keep = [&rows](DirTreeRow&& row) { rows.push_back(std::move(row)); };
    appendRows(keep, &left, &right, depth, column, direction, leftParent, rightParent);
    return rows;
}

void visitTreeRows(DirEntryList& left, DirEntryList& right, DirSortColumn column,
                   DirSortDirection direction,
                   const std::function<void(const DirTreeRow&)>& visit) {
    // The row lives only for this call, so a visitor that wants it later must copy it. The visitor
    // must not add or remove entries in the lists being walked, as the walk still holds indexes
    // into them.
    const auto hand = [&visit](DirTreeRow&& row) { visit(row); };
    appendRows(hand, &left, &right, 0, column, direction, DirEntryPtr(), DirEntryPtr());
}

bool hasVisibleDescendant(const std::vector<DirTreeRow>& rows, std::size_t index,
                          const DiffStatusSet& statusFilter) {
    if (index >= rows.size())
        return false;
    const int depth = rows[index].depth;
    // A subtree is the unbroken run of deeper rows after its directory. With depths 0, 1, 2, 1, 0,
    // index 1 covers only index 2. A collapsed directory has no rows below it and gives false,
    // whatever its entries hold.
    for (std::size_t i = index + 1; i < rows.size() && rows[i].depth > depth; ++i)
        if (statusFilter.contains(rowStatus(rows[i])))
            return true;
    return false;
}

std::vector<DirTreeRow> visibleRows(const std::vector<DirTreeRow>& rows,
                                    const DiffStatusSet& statusFilter) {
    std::vector<DirTreeRow> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DirTreeRow& row = rows[i];
        // The whole subtree is searched, so every directory above a matching row is kept as well.
        // The search must run on the full list, because kept may already lack rows.
        if (statusFilter.contains(rowStatus(row)) ||
            (row.isDirectory() && hasVisibleDescendant(rows, i, statusFilter)))
            kept.push_back(row);
    }
    return kept;
}

} // namespace kestrany
