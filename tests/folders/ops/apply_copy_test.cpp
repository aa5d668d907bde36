/*
 * Checks that the compared lists still match the disk after a copy, without comparing the folders
 * again. Each test builds two trees, compares them, picks rows and runs plan, copy and model
 * update in that order through one fixture. It then checks both the files written and the entries,
 * statuses and folder roll-ups in memory. Rows and lists share their entries, so an update made
 * through a row shows in the lists and in rows built later.
 */
#include "folders/ops/apply_copy.h"

#include "folders/ops/file_jobs.h"
#include "folders/tree_compare.h"
#include "ops_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

// Indents by two spaces a level and adds the status, so one list comparison checks order, nesting
// and status together.
QStringList describe(std::vector<DirTreeRow> rows) {
    QStringList out;
    for (const DirTreeRow& row : rows)
        out.append(QString(row.depth * 2, u' ') + row.name() + u' ' + memberName(rowStatus(row)));
    return out;
}

// Holds both roots and the two lists that the copy updates. Write the files first and then call
// compare(), because the roots and lists are empty until it has run.
struct Page {
    TempDir t;
    TreeRoots roots;
    DirEntryList left;
    DirEntryList right;
    // Replaces both lists, so rows taken before a new call still point to the old entries. With
    // descendOneSided set, folders found on one side only get their children listed too.
    void compare(bool descendOneSided = false) {
        roots = {t.filePath(u"L"_qs), t.filePath(u"R"_qs)};
        FolderTreeRequest request;
        request.leftRoot = roots.left;
        request.rightRoot = roots.right;
        request.descendOneSided = descendOneSided;
        FolderTree tree = compareFolderTrees(request);
        left = std::move(tree.left);
        right = std::move(tree.right);
    }
    // Built anew from the lists on each call, so the rows show what the latest model update did.
    std::vector<DirTreeRow> rows() {
        return buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    }
    // Matches the bare name and takes the first hit, so it suits names that occur once. With
    // diff.txt in both d and e, it would find the one in d.
    DirTreeRow row(const QString& name) {
        for (const DirTreeRow& r : rows())
            if (r.name() == name)
                return r;
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    // The whole flow without the view: plan, copy, then the model update.
    void copy(const std::vector<DirTreeRow>& taken, bool toRight) {
        const CopyPlan plan = planCopy(taken, toRight, roots);
        // An ASSERT leaves only this helper and not the calling test, and it needs a function that
        // returns void. The model is not touched unless both the plan and the copy succeeded.
        ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
        const CopyJobResult copied = copyFiles(plan.pairs, true, {});
        ASSERT_TRUE(copied.ok()) << copied.error.toStdString();
        std::vector<CopiedRow> rows = plan.copiedRows;
        applyCopiedRows(rows);
    }
};

TEST(ApplyCopyToModel, ALeftOnlyFileAtTheTopLandsInTheRightList) {
    Page page;
    page.t.write(u"L/only.txt"_qs, "o");
    page.t.write(u"L/same.txt"_qs, "s");
    page.t.write(u"R/same.txt"_qs, "s");
    page.compare();
    // One second of slack for file systems with coarse times: a file written at 5.9 s may be
    // stamped 5.0, which is still later than 4.9.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    page.copy({page.row(u"only.txt"_qs)}, true);
    EXPECT_EQ(readAll(page.roots.right + u"/only.txt"_qs), "o");
    ASSERT_EQ(page.right.size(), 2u);
    // The new entry is appended, although only.txt sorts before same.txt. The order is restored
    // when rows are built, as the description below shows.
    const DirEntryPtr added = page.right.back();
    EXPECT_EQ(added->path, page.roots.right + u"/only.txt"_qs);
    EXPECT_EQ(added->status, DiffStatus::same);
    EXPECT_GE(added->modified, before);
    EXPECT_EQ(describe(page.rows()), (QStringList{u"only.txt same"_qs, u"same.txt same"_qs}));
    EXPECT_EQ(countFolderStatuses(page.left, page.right), (FolderStatusCounts{0, 0, 0, 2}));
}

TEST(ApplyCopyToModel, AListedLeftOnlyFolderBecomesAWholeSameTreeUnderTheTarget) {
    Page page;
    page.t.write(u"L/dir/a.txt"_qs, "a");
    page.t.write(u"L/dir/sub/b.txt"_qs, "b");
    page.t.mkdir(u"R"_qs);
    page.compare(true); // lists the one-sided folder, as an expansion would
    // Taken before the folder is expanded, yet it sees the change, because the row and the list
    // point to the same entry.
    DirTreeRow dir = page.row(u"dir"_qs);
    for (const DirEntryPtr& entry : page.left)
        entry->expanded = true;
    page.copy({dir}, true);
    EXPECT_EQ(readAll(page.roots.right + u"/dir/sub/b.txt"_qs), "b");
    ASSERT_EQ(page.right.size(), 1u);
    const DirEntryPtr copied = page.right[0];
    // The copied children keep the order of the source, folder first, so index 0 is sub and not
    // a.txt.
    ASSERT_EQ(copied->children.size(), 2u);
    EXPECT_EQ(copied->children[0]->path, page.roots.right + u"/dir/sub"_qs);
    EXPECT_EQ(copied->children[0]->children[0]->path, page.roots.right + u"/dir/sub/b.txt"_qs);
    for (const DirTreeRow& row : page.rows())
        EXPECT_EQ(rowStatus(row), DiffStatus::same) << row.name().toStdString();
}

TEST(ApplyCopyToModel, FolderPairsMergeAndKeepWhatOnlyTheTargetHolds) {
    Page page;
    page.t.write(u"L/d/diff.txt"_qs, "left");
    page.t.write(u"R/d/diff.txt"_qs, "right!");
    page.t.write(u"L/d/leftonly.txt"_qs, "l");
    page.t.write(u"L/e/diff.txt"_qs, "left");
    page.t.write(u"R/e/diff.txt"_qs, "right!");
    page.t.write(u"L/e/leftonly.txt"_qs, "l");
    page.t.write(u"R/e/rightonly.txt"_qs, "r");
    page.compare();
    // The folders differ in one point: e has a file on the right that the copy must leave alone.
    // So d ends up same, while e cannot.
    page.copy({page.row(u"d"_qs), page.row(u"e"_qs)}, true);
    EXPECT_EQ(readAll(page.roots.right + u"/d/diff.txt"_qs), "left");
    EXPECT_EQ(readAll(page.roots.right + u"/d/leftonly.txt"_qs), "l");
    // The file copied into the folder shows on both sides, and a folder that
    // still holds something of its own does not read same.
    EXPECT_EQ(describe(page.rows()),
              (QStringList{u"d same"_qs, u"  diff.txt same"_qs, u"  leftonly.txt same"_qs,
                           u"e removed"_qs, u"  diff.txt same"_qs, u"  leftonly.txt same"_qs,
                           u"  rightonly.txt added"_qs}));
    // The description gives one status per row, so the target's own entry is checked separately.
    EXPECT_EQ(page.row(u"e"_qs).right->status, DiffStatus::removed);
}

TEST(ApplyCopyToModel, ModifiedFilesBecomeSameAndTheirParentsAreRolledUp) {
    Page page;
    page.t.write(u"L/d/x.txt"_qs, "left");
    page.t.write(u"R/d/x.txt"_qs, "right");
    page.t.write(u"L/d/y.txt"_qs, "l");
    page.compare();
    const DirTreeRow x = page.row(u"x.txt"_qs);
    ASSERT_EQ(rowStatus(x), DiffStatus::modified);
    ASSERT_EQ(page.row(u"d"_qs).left->status, DiffStatus::modified);
    // Copies from right to left, so the left file takes over the right one's text.
    page.copy({x}, false);
    EXPECT_EQ(readAll(page.roots.left + u"/d/x.txt"_qs), "right");
    EXPECT_EQ(rowStatus(page.row(u"x.txt"_qs)), DiffStatus::same);
    // The roll-up never makes a folder same, and y.txt is still left only.
    EXPECT_TRUE(page.row(u"d"_qs).left->hasOneSidedDescendant);
}

TEST(ApplyCopyToModel, AFolderAndARowBelowItInOneCopyMakeOneEntry) {
    Page page;
    page.t.write(u"L/dir/a.txt"_qs, "a");
    page.t.mkdir(u"R"_qs);
    page.compare(true);
    // Gives a.txt a row of its own, which the selection below needs.
    page.left[0]->expanded = true;
    // Copying the folder already brings a.txt along. The second row must therefore find the entry
    // that is there and not add another.
    page.copy({page.row(u"dir"_qs), page.row(u"a.txt"_qs)}, true);
    ASSERT_EQ(page.right.size(), 1u);
    EXPECT_EQ(page.right[0]->children.size(), 1u);
}

TEST(ApplyCopyToModel, ARowWithoutASourceEntryChangesNothing) {
    Page page;
    page.t.write(u"R/r.txt"_qs, "r");
    page.t.mkdir(u"L"_qs);
    page.compare();
    DirTreeRow row = page.row(u"r.txt"_qs);
    // Calls the model update directly, because a plan would leave this row out. Copying to the
    // right takes the left entry as its source, and this row has none.
    applyCopyToModel(true, row, page.roots.right + u"/r.txt"_qs);
    EXPECT_TRUE(page.left.empty());
    EXPECT_EQ(page.right[0]->status, DiffStatus::added);
}

} // namespace
} // namespace kestrany
