/*
 * Checks what is worked out from selected rows before any file is touched: the target path of a
 * row, the files a copy would write, the entries a delete would remove and the two files to open.
 * All but the remote rows come from one fixture tree, written to disk and compared when it is
 * built. A plan either lists its file pairs together with the rows to update afterwards, or
 * carries an error and no pairs. The lists are compared whole, so their order is checked as well.
 */
#include "folders/ops/copy_plan.h"

#include "folders/tree_compare.h"
#include "ops_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {

// Lets a failed comparison print readable paths. The test library finds it through the namespace
// of CopyPair, so it has to stay outside the unnamed namespace.
void PrintTo(const CopyPair& pair, std::ostream* out) {
    *out << pair.source.toStdString() << " -> " << pair.target.toStdString();
}
// Prints the kind as well as the path, because two targets with equal paths still differ if one is
// marked as a folder.
void PrintTo(const DeleteTarget& target, std::ostream* out) {
    *out << (target.isDirectory ? "folder " : "file ") << target.path.toStdString();
}

namespace {

using namespace kestrany::testing;

// Two compared folders with a row of every kind a copy tells apart, compared
// by the tree run the page uses (one-sided folders are left unlisted).
struct Tree {
    TempDir t;
    TreeRoots roots;
    DirEntryList left;
    DirEntryList right;
    // The files come first, then the roots, then the comparison, since compare() reads both.
    // Adding a file here changes the expected pairs and counts of the tests that take "both" or
    // "ldir".
    Tree() {
        t.write(u"L/only.txt"_qs, "o");
        t.write(u"L/same.txt"_qs, "s");
        t.write(u"R/same.txt"_qs, "s");
        t.write(u"L/both/same.txt"_qs, "s");
        t.write(u"R/both/same.txt"_qs, "s");
        t.write(u"L/both/diff.txt"_qs, "left");
        t.write(u"R/both/diff.txt"_qs, "right");
        t.write(u"L/both/leftonly.txt"_qs, "lo");
        t.write(u"R/both/rightonly.txt"_qs, "ro");
        t.write(u"L/both/nested/only.txt"_qs, "n");
        t.write(u"L/ldir/a.txt"_qs, "a");
        t.write(u"L/ldir/sub/b.txt"_qs, "b");
        // One name with two kinds: a file on the left and, through its child x, a folder on the
        // right. No copy can join the two.
        t.write(u"L/kind"_qs, "a file here");
        t.write(u"R/kind/x"_qs, "a folder there");
        roots = {t.filePath(u"L"_qs), t.filePath(u"R"_qs)};
        compare();
    }
    void compare() {
        FolderTreeRequest request;
        request.leftRoot = roots.left;
        request.rightRoot = roots.right;
        FolderTree tree = compareFolderTrees(request);
        left = std::move(tree.left);
        right = std::move(tree.right);
    }
    std::vector<DirTreeRow> rows() {
        return buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    }
    // The row at a path below the roots, e.g. "both/diff.txt".
    DirTreeRow row(const QString& relative) {
        for (const DirTreeRow& r : rows()) {
            const DirEntryPtr& e = r.left ? r.left : r.right;
            const QString& root = r.left ? roots.left : roots.right;
            if (e->path == root + u'/' + relative)
                return r;
        }
        ADD_FAILURE() << "no row " << relative.toStdString();
        return {};
    }
    // With its right-hand twin, builds the absolute path a test expects, from the same roots that
    // the plan is given.
    QString L(const QString& relative) const { return roots.left + u'/' + relative; }
    QString R(const QString& relative) const { return roots.right + u'/' + relative; }
};

TEST(CopyTargetPath, IsTheCounterpartOrTheSamePlaceOnTheOtherSide) {
    Tree tree;
    EXPECT_EQ(copyTargetPath(tree.row(u"only.txt"_qs), true, tree.roots), tree.R(u"only.txt"_qs));
    EXPECT_EQ(copyTargetPath(tree.row(u"both/diff.txt"_qs), true, tree.roots),
              tree.R(u"both/diff.txt"_qs));
    EXPECT_EQ(copyTargetPath(tree.row(u"both/leftonly.txt"_qs), true, tree.roots),
              tree.R(u"both/leftonly.txt"_qs));
    EXPECT_EQ(copyTargetPath(tree.row(u"both/rightonly.txt"_qs), false, tree.roots),
              tree.L(u"both/rightonly.txt"_qs));
    // Below a folder that exists on the left only: the same place below the
    // right root.
    tree.row(u"ldir"_qs).left->expanded = true;
    // The comparison left this folder unlisted, so its children are filled in by hand. row()
    // returns a copy, but its entry is shared with the list, and the next call therefore finds
    // ldir/a.txt.
    tree.row(u"ldir"_qs).left->children = scanEntries(tree.L(u"ldir"_qs));
    EXPECT_EQ(copyTargetPath(tree.row(u"ldir/a.txt"_qs), true, tree.roots),
              tree.R(u"ldir/a.txt"_qs));
    // Roots given with a trailing "/" change nothing.
    const TreeRoots slashed{tree.roots.left + u'/', tree.roots.right + u'/'};
    // Joining the root and the relative part carelessly would lose a character or double the slash
    // here. Both a nested and a top-level path are tried.
    EXPECT_EQ(copyTargetPath(tree.row(u"ldir/a.txt"_qs), true, slashed), tree.R(u"ldir/a.txt"_qs));
    EXPECT_EQ(copyTargetPath(tree.row(u"only.txt"_qs), true, slashed), tree.R(u"only.txt"_qs));
}

TEST(PlanCopy, AFolderNeverListedIsCopiedWhole) {
    Tree tree;
    const DirTreeRow ldir = tree.row(u"ldir"_qs);
    // A precondition: if the children were already in memory, the test would no longer show that
    // the plan reads the disk.
    ASSERT_TRUE(ldir.left->children.empty()) << "the run leaves one-sided folders unlisted";
    const CopyPlan plan = planCopy({ldir}, true, tree.roots);
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    // Read from disk in listing order: folders first.
    EXPECT_EQ(plan.pairs,
              (std::vector<CopyPair>{{tree.L(u"ldir/sub/b.txt"_qs), tree.R(u"ldir/sub/b.txt"_qs)},
                                     {tree.L(u"ldir/a.txt"_qs), tree.R(u"ldir/a.txt"_qs)}}));
    // One row was chosen, so there is one row to update, although it expands to two file pairs.
    ASSERT_EQ(plan.copiedRows.size(), 1u);
    EXPECT_EQ(plan.copiedRows[0].targetPath, tree.R(u"ldir"_qs));
    EXPECT_EQ(plan.existingTargets, 0);
}

TEST(PlanCopy, AFolderOnBothSidesCopiesWhatDiffersOntoItsCounterparts) {
    Tree tree;
    // The equal same.txt and the right-only file give no pair. The left-only file in nested comes
    // first, because folders go before files.
    const CopyPlan plan = planCopy({tree.row(u"both"_qs)}, true, tree.roots);
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    EXPECT_EQ(plan.pairs,
              (std::vector<CopyPair>{
                  {tree.L(u"both/nested/only.txt"_qs), tree.R(u"both/nested/only.txt"_qs)},
                  {tree.L(u"both/diff.txt"_qs), tree.R(u"both/diff.txt"_qs)},
                  {tree.L(u"both/leftonly.txt"_qs), tree.R(u"both/leftonly.txt"_qs)}}));
    EXPECT_EQ(plan.existingTargets, 1) << "diff.txt is there already";
}

TEST(PlanCopy, ChildrenOfAOneSidedFolderGoWhateverTheirStatusSays) {
    Tree tree;
    DirTreeRow ldir = tree.row(u"ldir"_qs);
    // Listed by expand-all, which compares nothing below a one-sided folder.
    ldir.left->children = scanEntries(tree.L(u"ldir"_qs));
    ldir.left->expanded = true;
    // Same is just the value a scan starts with. A plan that trusted it would skip these children
    // and copy nothing.
    for (const DirEntryPtr& child : ldir.left->children)
        EXPECT_EQ(child->status, DiffStatus::same);
    const CopyPlan plan = planCopy({ldir}, true, tree.roots);
    EXPECT_EQ(plan.pairs.size(), 2u) << "a.txt, and sub/b.txt read from disk";
}

TEST(PlanCopy, RowsThatTakeNoPartChangeNothing) {
    Tree tree;
    // Equal files are tried both at the top level and inside a folder, since neither place may
    // produce a pair.
    const CopyPlan same =
        planCopy({tree.row(u"same.txt"_qs), tree.row(u"both/same.txt"_qs)}, true, tree.roots);
    EXPECT_TRUE(same.isEmpty());
    EXPECT_TRUE(same.pairs.empty());
    // A left-only row has nothing to copy to the left.
    EXPECT_TRUE(planCopy({tree.row(u"only.txt"_qs)}, false, tree.roots).isEmpty());
    // The near miss: a changed pair takes part.
    EXPECT_FALSE(planCopy({tree.row(u"both/diff.txt"_qs)}, false, tree.roots).isEmpty());
}

TEST(PlanCopy, AFolderAndARowBelowItCopyEachFileOnce) {
    Tree tree;
    const CopyPlan plan =
        planCopy({tree.row(u"both"_qs), tree.row(u"both/diff.txt"_qs)}, true, tree.roots);
    // Three and not four: diff.txt is reached through the folder and again through its own row,
    // but is planned once.
    EXPECT_EQ(plan.pairs.size(), 3u);
    // Both chosen rows are kept, even though their files overlap, so the model update is given
    // each of them.
    EXPECT_EQ(plan.copiedRows.size(), 2u);
    // diff.txt is also counted once among the files that would be overwritten.
    EXPECT_EQ(plan.existingTargets, 1);
}

TEST(PlanCopy, AFileAgainstAFolderAndRemoteRowsAreRefusedWhole) {
    Tree tree;
    // only.txt could be copied by itself. Placed ahead of the clash, it shows that pairs already
    // found are dropped when a later row is refused.
    CopyPlan plan = planCopy({tree.row(u"only.txt"_qs), tree.row(u"kind"_qs)}, true, tree.roots);
    EXPECT_EQ(plan.error, u"\""_qs + tree.L(u"kind"_qs) +
                              u"\" is a file on one side and a folder on the other"_qs);
    EXPECT_TRUE(plan.pairs.empty());
    // A refused plan does not count as empty, so a caller can tell "not possible" from "nothing to
    // do".
    EXPECT_FALSE(plan.isEmpty());

    DirEntryList remoteLeft{makeDirEntry({u"f.txt"_qs, u"scp://host/dir/f.txt"_qs, false, 3, {}})};
    DirEntryList remoteRight;
    // Set by hand, as no comparison runs on these entries; without it the file would read same and
    // take no part in the copy.
    remoteLeft[0]->status = DiffStatus::removed;
    const std::vector<DirTreeRow> rows =
        buildTreeRows(remoteLeft, remoteRight, 0, DirSortColumn::name, DirSortDirection::ascending);
    plan = planCopy(rows, true, {u"scp://host/dir"_qs, u"scp://other/dir"_qs});
    EXPECT_TRUE(plan.error.contains(u"not in a local folder"_qs)) << plan.error.toStdString();
    // Deleting refuses remote rows with the same reason and, like the copy, gives no targets.
    EXPECT_TRUE(planDelete(rows, Side::left).error.contains(u"not in a local folder"_qs));
    EXPECT_TRUE(planDelete(rows, Side::left).targets.empty());
}

TEST(PlanDelete, TakesTheEntriesOfTheChosenSideByTheirOwnKind) {
    Tree tree;
    const std::vector<DirTreeRow> rows = {tree.row(u"only.txt"_qs), tree.row(u"kind"_qs),
                                          tree.row(u"both"_qs)};
    // The kind comes from the chosen side's own entry, so the same row is a folder here and a file
    // in the left list below. A folder is one target and its contents are not listed one by one.
    EXPECT_EQ(planDelete(rows, Side::right).targets,
              (std::vector<DeleteTarget>{{true, tree.R(u"kind"_qs)}, {true, tree.R(u"both"_qs)}}))
        << "only.txt has no right entry; the right kind is a folder";
    // All three rows have a left entry, and the targets keep the order in which the rows were
    // given.
    EXPECT_EQ(planDelete(rows, Side::left).targets,
              (std::vector<DeleteTarget>{{false, tree.L(u"only.txt"_qs)},
                                         {false, tree.L(u"kind"_qs)},
                                         {true, tree.L(u"both"_qs)}}));
}

TEST(PairToOpen, OpensTwoFilesOrNamesTheOneThereIs) {
    Tree tree;
    const PairToOpen both = pairToOpen(tree.row(u"both/diff.txt"_qs));
    EXPECT_TRUE(both.canOpen());
    EXPECT_EQ(both.leftPath, tree.L(u"both/diff.txt"_qs));
    EXPECT_EQ(both.rightPath, tree.R(u"both/diff.txt"_qs));
    // With one file missing there is nothing to set against the other, so the result gives the
    // bare name of the file that exists, without its path.
    const PairToOpen rightOnly = pairToOpen(tree.row(u"both/rightonly.txt"_qs));
    EXPECT_FALSE(rightOnly.canOpen());
    EXPECT_EQ(rightOnly.oneSidedName, u"rightonly.txt"_qs);
}

} // namespace
} // namespace kestrany
