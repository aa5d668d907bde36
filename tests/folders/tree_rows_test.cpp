/*
 * Checks how two directory listings, a left and a right one, become the flat list of rows of a
 * comparison tree. Small builders make the entries, buildTreeRows merges and orders them, and
 * describe turns the rows into indented text, so one string list checks order, depth and status
 * together. Further tests take the pieces separately: the name comparison, the status derived from
 * which sides are present, row equality and hashing, and the status filter that visibleRows and
 * hasVisibleDescendant apply to rows already built. Rows point back into the lists they were built
 * from, so the tests keep those lists alive as long as the rows.
 */
#include "folders/tree_rows.h"

#include <QSet>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

// The path depends on the name alone, so two calls with the same name give separate entries with
// equal paths; the equality test relies on this. A nested file gets no folder part: main.c inside
// src still has the path /x/main.c.
DirEntryPtr file(const QString& name, std::optional<qint64> size = {}, QDateTime modified = {}) {
    return makeDirEntry(DirEntry(name, u"/x/"_qs + name, false, size, std::move(modified)));
}

// A directory can have children and still be collapsed, which is the default; its children then
// yield no rows unless the other side's directory is expanded.
DirEntryPtr dir(const QString& name, DirEntryList children = {}, bool expanded = false) {
    return makeDirEntry(
        DirEntry(name, u"/x/"_qs + name, true, {}, {}, expanded, std::move(children)));
}

// Changes the entry in place and returns the same pointer, so use it on a freshly built entry, not
// on one shared between lists.
DirEntryPtr withStatus(DirEntryPtr entry, DiffStatus status) {
    entry->status = status;
    return entry;
}

// One line per row: indentation by depth, the name, the row's status.
QStringList describe(const std::vector<DirTreeRow>& rows) {
    QStringList out;
    // A row at depth 1 named main.c that exists only on the left becomes "  main.c removed": two
    // spaces per level, then name and status.
    for (const DirTreeRow& row : rows)
        out.append(QString(row.depth * 2, u' ') + row.name() + u' ' + memberName(rowStatus(row)));
    return out;
}

TEST(BuildTreeRows, EmptyAndOneSidedLists) {
    DirEntryList none;
    DirEntryList some = {file(u"a"_qs)};
    EXPECT_TRUE(
        buildTreeRows(none, none, 0, DirSortColumn::name, DirSortDirection::ascending).empty());
    // The same list gives "removed" as the left argument and "added" as the right one: the side
    // decides, not the status stored in the entry.
    EXPECT_EQ(
        describe(buildTreeRows(some, none, 0, DirSortColumn::name, DirSortDirection::ascending)),
        QStringList{u"a removed"_qs});
    EXPECT_EQ(
        describe(buildTreeRows(none, some, 0, DirSortColumn::name, DirSortDirection::ascending)),
        QStringList{u"a added"_qs});
}

TEST(BuildTreeRows, MergesNamesAndDescendsIntoDirectoriesExpandedOnEitherSide) {
    // Only the left src is expanded, yet the children of both sides appear. docs is collapsed on
    // both sides and stays a single row.
    DirEntryList left = {file(u"b.txt"_qs), dir(u"src"_qs, {file(u"main.c"_qs)}, true),
                         dir(u"docs"_qs, {file(u"a.md"_qs)})};
    DirEntryList right = {file(u"B.txt"_qs), dir(u"src"_qs, {file(u"util.c"_qs)}),
                          dir(u"docs"_qs, {file(u"a.md"_qs)}), file(u"a.txt"_qs)};
    const auto rows =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    // Names are matched by exact case, so b.txt and B.txt are two one-sided rows, although the
    // ordering treats them as equal.
    EXPECT_EQ(describe(rows), (QStringList{u"docs same"_qs, u"src same"_qs, u"  main.c removed"_qs,
                                           u"  util.c added"_qs, u"a.txt added"_qs,
                                           u"B.txt added"_qs, u"b.txt removed"_qs}));
    // The children know where they came from, for a later copy.
    const DirTreeRow& child = rows[2];
    EXPECT_EQ(child.leftParent, left[1]);
    EXPECT_EQ(child.rightParent, right[1]);
    EXPECT_EQ(child.leftSiblings, &left[1]->children);
    EXPECT_EQ(child.rightSiblings, &right[1]->children);
    // A top-level row points at the caller's own list, not at a copy, and has no parent. The list
    // must therefore outlive the rows.
    EXPECT_EQ(rows[0].leftSiblings, &left);
    EXPECT_FALSE(rows[0].leftParent);
}

TEST(BuildTreeRows, AFileAgainstAFolderIsOneFileRowNeverExpanded) {
    DirEntryList left = {file(u"x"_qs)};
    DirEntryList right = {dir(u"x"_qs, {file(u"inner"_qs)}, true)};
    const auto rows =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(rows.size(), 1u);
    // The right folder is marked expanded and has a child, but a folder on one side is not enough:
    // the row holds both entries, counts as a file, and inner gets no row.
    EXPECT_FALSE(rows[0].isDirectory());
    EXPECT_TRUE(rows[0].left && rows[0].right);
}

TEST(BuildTreeRows, AChildOfAOneSidedExpansionHasNoSiblingListOnTheOtherSide) {
    DirEntryList left;
    DirEntryList right = {dir(u"only"_qs, {file(u"f"_qs)}, true)};
    const auto rows =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(rows.size(), 2u);
    // With no left folder called "only" there is no list to point at, so the pointer is null
    // rather than the address of an empty list.
    EXPECT_EQ(rows[1].leftSiblings, nullptr);
    EXPECT_FALSE(rows[1].leftParent);
    EXPECT_EQ(rows[1].rightParent, right[0]);
}

// Two left entries share a name but yield one row holding the second of them, whether or not the
// right side has that name too.
TEST(BuildTreeRows, ALaterEntryOfTheSameNameWins) {
    DirEntryList left = {withStatus(file(u"a"_qs), DiffStatus::same),
                         withStatus(file(u"a"_qs), DiffStatus::modified)};
    DirEntryList right = {file(u"a"_qs)};
    const auto rows =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].left, left[1]);
    DirEntryList none;
    const auto oneSided =
        buildTreeRows(left, none, 0, DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(oneSided.size(), 1u);
    EXPECT_EQ(oneSided[0].left, left[1]);
}

TEST(BuildTreeRows, OrdersByEachColumnWithDirectoriesFirstInBothDirections) {
    const QDateTime early = QDateTime::fromMSecsSinceEpoch(1'000'000'000'000, Qt::UTC);
    const QDateTime late = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    DirEntryList left = {file(u"big"_qs, 300, early),
                         file(u"small"_qs, 10, late),
                         file(u"tieB"_qs, 50, early),
                         file(u"tiea"_qs, 50, early),
                         dir(u"zdir"_qs),
                         dir(u"adir"_qs),
                         file(u"notime"_qs, 20)};
    DirEntryList right = {file(u"sizeless"_qs)}; // no size: counts as 0
    // Each call rebuilds from the same two lists, so no ordering depends on the result of an
    // earlier sort.
    const auto order = [&](DirSortColumn column, DirSortDirection direction) {
        QStringList names;
        for (const DirTreeRow& row : buildTreeRows(left, right, 0, column, direction))
            names.append(row.name());
        return names;
    };
    // tiea comes before tieB because case is ignored; by character code the capital B would come
    // first.
    EXPECT_EQ(order(DirSortColumn::name, DirSortDirection::ascending),
              (QStringList{u"adir"_qs, u"zdir"_qs, u"big"_qs, u"notime"_qs, u"sizeless"_qs,
                           u"small"_qs, u"tiea"_qs, u"tieB"_qs}));
    EXPECT_EQ(order(DirSortColumn::name, DirSortDirection::descending),
              (QStringList{u"zdir"_qs, u"adir"_qs, u"tieB"_qs, u"tiea"_qs, u"small"_qs,
                           u"sizeless"_qs, u"notime"_qs, u"big"_qs}));
    // The sizes read 0, 10, 20, 50, 50, 300 after the directories. The two files of size 50 fall
    // back to the name order, as do the directories, which have no size.
    EXPECT_EQ(order(DirSortColumn::size, DirSortDirection::ascending),
              (QStringList{u"adir"_qs, u"zdir"_qs, u"sizeless"_qs, u"small"_qs, u"notime"_qs,
                           u"tiea"_qs, u"tieB"_qs, u"big"_qs}));
    // Descending reverses the whole comparison, the name tie-break included,
    // and leaves the directories first.
    EXPECT_EQ(order(DirSortColumn::size, DirSortDirection::descending),
              (QStringList{u"zdir"_qs, u"adir"_qs, u"big"_qs, u"tieB"_qs, u"tiea"_qs, u"notime"_qs,
                           u"small"_qs, u"sizeless"_qs}));
    // An absent time counts as the epoch: before both times.
    EXPECT_EQ(order(DirSortColumn::modified, DirSortDirection::ascending),
              (QStringList{u"adir"_qs, u"zdir"_qs, u"notime"_qs, u"sizeless"_qs, u"big"_qs,
                           u"tiea"_qs, u"tieB"_qs, u"small"_qs}));
}

TEST(CompareRowNames, ReadsTheLeftValueElseTheRightAndIgnoresCase) {
    // The name a has size 5 on the left and 1 on the right, so comparing it with b, size 3, shows
    // which side was read. The right map holds b and B as separate keys.
    DirNameMap left{{u"a"_qs, file(u"a"_qs, 5)}, {u"d"_qs, dir(u"d"_qs)}};
    DirNameMap right{
        {u"a"_qs, file(u"a"_qs, 1)}, {u"b"_qs, file(u"b"_qs, 3)}, {u"B"_qs, file(u"B"_qs, 3)}};
    const auto cmp = [&](const char16_t* a, const char16_t* b, DirSortColumn column,
                         DirSortDirection direction = DirSortDirection::ascending) {
        return compareRowNames(QString::fromUtf16(a), QString::fromUtf16(b), left, right, column,
                               direction);
    };
    EXPECT_GT(cmp(u"a", u"b", DirSortColumn::size), 0) << "a's size is the left one, 5";
    // By size alone, descending order would put a (5) before the sizeless d. The negative result
    // shows that the directory rule is applied before the direction.
    EXPECT_LT(cmp(u"d", u"a", DirSortColumn::size, DirSortDirection::descending), 0);
    EXPECT_EQ(cmp(u"b", u"B", DirSortColumn::name), 0);
    EXPECT_LT(cmp(u"a", u"b", DirSortColumn::name), 0);
    EXPECT_GT(cmp(u"a", u"b", DirSortColumn::name, DirSortDirection::descending), 0);
}

// With both sides present the left entry's status is used and the right one's ignored. With one
// side missing, the stored status, here "same", gives way to removed or added.
TEST(RowStatus, PresenceFirstThenTheLeftStatus) {
    DirTreeRow row;
    row.left = withStatus(file(u"a"_qs), DiffStatus::modified);
    row.right = withStatus(file(u"a"_qs), DiffStatus::same);
    EXPECT_EQ(rowStatus(row), DiffStatus::modified);
    DirTreeRow leftOnly;
    leftOnly.left = withStatus(file(u"a"_qs), DiffStatus::same);
    EXPECT_EQ(rowStatus(leftOnly), DiffStatus::removed);
    DirTreeRow rightOnly;
    rightOnly.right = withStatus(file(u"a"_qs), DiffStatus::same);
    EXPECT_EQ(rowStatus(rightOnly), DiffStatus::added);
}

TEST(DirTreeRowEquality, SamePathsAndDepthAreTheSameRowAcrossRebuilds) {
    DirEntryList left = {file(u"a"_qs)};
    DirEntryList right = {file(u"a"_qs)};
    const auto before =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    DirEntryList newLeft = {file(u"a"_qs)};
    DirEntryList newRight = {file(u"a"_qs)};
    const auto after =
        buildTreeRows(newLeft, newRight, 0, DirSortColumn::name, DirSortDirection::ascending);
    // The second build uses new entry objects, so equality has to come from paths and depth, not
    // from pointers. This lets a selection survive a rebuild.
    EXPECT_EQ(before[0], after[0]);
    // Equal rows must hash alike, or the QSet lookup below could miss a row that compares equal.
    EXPECT_EQ(qHash(before[0]), qHash(after[0]));
    QSet<DirTreeRow> selection{before[0]};
    EXPECT_TRUE(selection.contains(after[0]));

    DirTreeRow deeper = after[0];
    deeper.depth = 1;
    EXPECT_FALSE(before[0] == deeper);
    DirTreeRow leftOnly = after[0];
    leftOnly.right.reset();
    EXPECT_FALSE(before[0] == leftOnly);
    DirTreeRow otherPath = after[0];
    otherPath.right = file(u"b"_qs);
    EXPECT_FALSE(before[0] == otherPath);
    // An absent entry is not an entry with an empty path.
    DirTreeRow empty;
    // One row has an empty path on the left and nothing on the right, the other the reverse. If a
    // missing entry were read as an empty path, both would be the same pair and compare equal.
    empty.left = makeDirEntry(DirEntry(u""_qs, u""_qs, false, {}, {}));
    DirTreeRow absent;
    absent.right = makeDirEntry(DirEntry(u""_qs, u""_qs, false, {}, {}));
    EXPECT_FALSE(empty == absent);
}

class VisibleRowsTest : public ::testing::Test {
  protected:
    // docs (same, expanded): a.md same, new.md right only; lib (same, collapsed);
    // x.txt modified; gone.txt left only.
    void SetUp() override {
        left = {dir(u"docs"_qs, {file(u"a.md"_qs)}, true), dir(u"lib"_qs, {file(u"f"_qs)}),
                withStatus(file(u"x.txt"_qs), DiffStatus::modified), file(u"gone.txt"_qs)};
        right = {dir(u"docs"_qs, {file(u"a.md"_qs), file(u"new.md"_qs)}),
                 dir(u"lib"_qs, {file(u"f"_qs), file(u"g"_qs)}), file(u"x.txt"_qs)};
        // The resulting indexes are 0 docs, 1 a.md, 2 new.md, 3 lib, 4 gone.txt and 5 x.txt; the
        // tests below address rows by them. The lists are members because the rows point into
        // them.
        rows = buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    }
    QStringList shown(const DiffStatusSet& filter) { return describe(visibleRows(rows, filter)); }
    DirEntryList left;
    DirEntryList right;
    std::vector<DirTreeRow> rows;
};

TEST_F(VisibleRowsTest, KeepsMatchingRowsAndTheDirectoriesAboveThem) {
    EXPECT_EQ(shown(DiffStatusSet::folderDefault()),
              (QStringList{u"docs same"_qs, u"  a.md same"_qs, u"  new.md added"_qs, u"lib same"_qs,
                           u"gone.txt removed"_qs, u"x.txt modified"_qs}));
    // A collapsed same directory is hidden even with a one-sided child; the
    // expanded one stays for its right-only file, without its same child.
    EXPECT_EQ(shown({DiffStatus::added}), (QStringList{u"docs same"_qs, u"  new.md added"_qs}));
    EXPECT_EQ(shown({DiffStatus::modified}), QStringList{u"x.txt modified"_qs});
    // An empty filter matches no status, and directories do not stay on their own account, so
    // nothing is left.
    EXPECT_TRUE(shown({}).isEmpty());
}

TEST_F(VisibleRowsTest, HasVisibleDescendantLooksOnlyInsideTheRowsSubtree) {
    EXPECT_TRUE(hasVisibleDescendant(rows, 0, {DiffStatus::added}));
    // The subtree of docs is rows 1 and 2, at depth 1. Row 4, gone.txt, has the wanted status but
    // is back at depth 0.
    EXPECT_FALSE(hasVisibleDescendant(rows, 0, {DiffStatus::removed}))
        << "gone.txt lies after the subtree";
    // lib has the status "same" itself, but a row does not count as its own descendant, and its
    // children have no rows while it is collapsed.
    EXPECT_FALSE(hasVisibleDescendant(rows, 3, {DiffStatus::same})) << "lib is collapsed";
    // An index one past the last row is accepted and has no descendants.
    EXPECT_FALSE(hasVisibleDescendant(rows, rows.size(), {DiffStatus::same}));
}

TEST(DiffStatusSetTest, InsertRemoveContains) {
    DiffStatusSet set = DiffStatusSet::folderDefault();
    EXPECT_TRUE(set.contains(DiffStatus::same));
    EXPECT_FALSE(set.contains(DiffStatus::moved));
    set.remove(DiffStatus::modified);
    EXPECT_FALSE(set.contains(DiffStatus::modified));
    EXPECT_TRUE(set.contains(DiffStatus::added));
    EXPECT_FALSE(set.isEmpty());
    EXPECT_TRUE(DiffStatusSet().isEmpty());
    // toString puts the enum's name before the member, unlike the bare member name that describe
    // prints for a status.
    EXPECT_EQ(toString(DirSortColumn::modified), u"DirSortColumn.modified"_qs);
    EXPECT_EQ(toString(DirSortDirection::descending), u"DirSortDirection.descending"_qs);
}

} // namespace
} // namespace kestrany
