/*
 * Compares pairs of folder trees on disk and checks the rows, statuses, errors and flags that come
 * out. Two ways of running are held against each other: a runner that posts one result per folder
 * level and roll-ups afterwards, applied to two lists as they arrive, and a call that returns the
 * whole tree at once. Both results pass through the same row builder and become text lines for
 * comparison. Special folder sources make a listing fail, block, count its checks or report
 * another identity. The last tests scan both sides, compare the first level and then expand rows
 * directly.
 */
#include "folders/tree_compare.h"

#include "folder_test_support.h"
#include "support/temp_dir.h"

#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;
using kestrany::testing::waitUntil;

// Gives one line per row, indented by two spaces for each level and ending in the status. A file
// c.txt at depth 3 that differs becomes six spaces and "c.txt modified", so one list comparison
// covers nesting, order and status together.
QStringList describe(const std::vector<DirTreeRow>& rows) {
    QStringList out;
    for (const DirTreeRow& row : rows)
        out.append(QString(row.depth * 2, u' ') + row.name() + u' ' + memberName(rowStatus(row)));
    return out;
}

// The target is stored as given, so a relative one counts from the folder that holds the link: "."
// there means that folder and ".." its parent. A failed ASSERT returns from this helper only; the
// calling test goes on, marked as failed.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), at.toLocal8Bit().constData()), 0);
}

// Both sides of one comparison with every case the tree tells apart.
struct FixturePair {
    TempDir t;
    QString left;
    QString right;
    FixturePair() {
        t.write(u"L/same.txt"_qs, "same");
        t.write(u"R/same.txt"_qs, "same");
        // Both files are four bytes long and differ in the last one, so only reading them tells
        // them apart. The length.txt pair below has 3 bytes against 4, which the sizes already
        // settle.
        t.write(u"L/byte.txt"_qs, "abcd");
        t.write(u"R/byte.txt"_qs, "abce");
        t.write(u"L/length.txt"_qs, "abc");
        t.write(u"R/length.txt"_qs, "abcd");
        t.write(u"L/kind"_qs, "a file here");
        t.write(u"R/kind/child"_qs, "a folder there");
        t.write(u"L/leftonly.txt"_qs, "l");
        t.write(u"R/rightonly.txt"_qs, "r");
        t.write(u"L/leftdir/x"_qs, "x");
        t.write(u"R/rightdir/y"_qs, "y");
        // Three levels down one byte differs; every level above looks alike
        // by its direct contents (same names, same lengths).
        t.write(u"L/deep/a/b/c.txt"_qs, "1");
        t.write(u"R/deep/a/b/c.txt"_qs, "2");
        t.write(u"L/deep/a/same.txt"_qs, "s");
        t.write(u"R/deep/a/same.txt"_qs, "s");
        // The content is identical on both sides on purpose. Whatever the tree shows as different
        // in "locked" can only stem from the failed listing on the left.
        t.write(u"L/locked/f"_qs, "1");
        t.write(u"R/locked/f"_qs, "1");
        t.write(u"L/twin/t.txt"_qs, "t");
        t.write(u"R/twin/t.txt"_qs, "t");
        left = t.filePath(u"L"_qs);
        right = t.filePath(u"R"_qs);
    }
    // The left "locked" folder cannot be listed, as for a user without rights.
    std::shared_ptr<const FolderSource> source() const {
        return std::make_shared<kestrany::testing::FailingListSource>(
            QSet<QString>{t.filePath(u"L/locked"_qs)});
    }
};

// Folders come before files, each group by name. "kind" is a file on one side and a folder on the
// other and sorts among the files. "f" counts as added because the left "locked" yields no entries
// to match it. "leftdir" and "rightdir" have no rows below them, since this list is for a run that
// leaves folders of one side unlisted.
const QStringList kFixtureRows = {
    u"deep modified"_qs,       u"  a modified"_qs,
    u"    b modified"_qs,      u"      c.txt modified"_qs,
    u"    same.txt same"_qs,   u"leftdir removed"_qs,
    u"locked modified"_qs,     u"  f added"_qs,
    u"rightdir added"_qs,      u"twin same"_qs,
    u"  t.txt same"_qs,        u"byte.txt modified"_qs,
    u"kind modified"_qs,       u"leftonly.txt removed"_qs,
    u"length.txt modified"_qs, u"rightonly.txt added"_qs,
    u"same.txt same"_qs,
};

// The page's way: a runner's events applied to two lists as they come.
struct PageModel {
    DirEntryList left;
    DirEntryList right;
    QStringList events;
    bool finished = false;
    QString leftRootError;

    void connectTo(FolderCompareRunner& runner) {
        // The lambdas hold the address of this model and no context object ends the connections
        // with it. The model must therefore stay where it is, neither copied away nor destroyed,
        // for as long as the runner may emit.
        QObject::connect(&runner, &FolderCompareRunner::levelReady, [this](const auto& level) {
            events.append(u"level "_qs + level.at.join(u'/'));
            if (level.at.isEmpty())
                leftRootError = level.leftError;
            // Applying a level must succeed each time: the pair it belongs to has to be in the
            // lists already, so a parent's level must have been applied before the level of a
            // child.
            EXPECT_TRUE(applyLevelResult(left, right, level)) << level.at.join(u'/').toStdString();
        });
        QObject::connect(&runner, &FolderCompareRunner::rolledUp, [this](const auto& rollUp) {
            events.append(u"rollUp "_qs + rollUp.at.join(u'/'));
            EXPECT_TRUE(applyRollUp(left, right, rollUp));
        });
        QObject::connect(&runner, &FolderCompareRunner::finished, [this](quint64) {
            events.append(u"finished"_qs);
            finished = true;
        });
    }
    std::vector<DirTreeRow> rows() {
        return buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    }
};

TEST(FolderCompareRunner, TheFixtureGivesItsStatusesOrderAndCounts) {
    FixturePair pair;
    FolderCompareRunner runner;
    PageModel page;
    page.connectTo(runner);
    const quint64 generation = runner.nextGeneration();
    // With the third value false, folders of one side are not listed; other tests pass true to
    // list them as well. The fourth bounds how many file checks may be open at once, and the last
    // is where listings come from. The runner counts as busy straight after the start, before any
    // event has been delivered.
    runner.start(generation, {pair.left, pair.right, false, 4, pair.source()});
    EXPECT_TRUE(runner.isBusy());
    ASSERT_TRUE(waitUntil([&] { return page.finished; }));
    EXPECT_FALSE(runner.isBusy());

    EXPECT_EQ(describe(page.rows()), kFixtureRows);
    // Only the eleven rows of the top level are counted. Five are modified (deep, locked,
    // byte.txt, kind, length.txt) and two are same (twin, same.txt); the other four are split
    // evenly between added and removed.
    EXPECT_EQ(countFolderStatuses(page.left, page.right), (FolderStatusCounts{2, 2, 5, 2}));

    // The unreadable folder shows why, and is never same.
    const DirTreeRow locked = page.rows()[6];
    EXPECT_EQ(locked.left->error, u"Permission denied"_qs);
    EXPECT_TRUE(locked.right->error.isEmpty());
    EXPECT_TRUE(locked.right->hasOneSidedDescendant);
    EXPECT_FALSE(locked.left->hasOneSidedDescendant);
    // Nothing is left pending; one-sided folders stay for an expansion.
    for (const DirTreeRow& row : page.rows()) {
        EXPECT_FALSE((row.left && row.left->pending) || (row.right && row.right->pending))
            << row.name().toStdString();
    }
    EXPECT_FALSE(page.rows()[5].left->expanded);
    EXPECT_TRUE(page.rows()[5].left->children.empty());

    // The roots' level comes first; each pair's level before its children's,
    // its roll-up after theirs; finished last.
    ASSERT_FALSE(page.events.isEmpty());
    EXPECT_EQ(page.events.first(), u"level "_qs);
    EXPECT_EQ(page.events.last(), u"finished"_qs);
    // indexOf gives -1 for an event that did not come, which fails the check wherever that event
    // is expected to be the later one.
    const auto at = [&](const char16_t* event) {
        return page.events.indexOf(QString::fromUtf16(event));
    };
    EXPECT_LT(at(u"level deep"), at(u"level deep/a"));
    EXPECT_LT(at(u"level deep/a"), at(u"level deep/a/b"));
    EXPECT_LT(at(u"level deep/a/b"), at(u"rollUp deep/a/b"));
    EXPECT_LT(at(u"rollUp deep/a/b"), at(u"rollUp deep/a"));
    EXPECT_LT(at(u"rollUp deep/a"), at(u"rollUp deep"));
    EXPECT_EQ(page.events.count(u"level "_qs), 1);
    // A folder of one side was not listed in this run, so it has no level of its own to report.
    EXPECT_FALSE(page.events.contains(u"level leftdir"_qs));
}

TEST(FolderCompareRunner, TheFirstLevelShowsBeforeTheDeepComparisonEnds) {
    FixturePair pair;
    // The gate holds the worker at the left "deep" folder. That freezes the run at a point where
    // the roots' level can be delivered while the comparison below "deep" cannot go on.
    auto source = std::make_shared<kestrany::testing::GatedSource>(pair.t.filePath(u"L/deep"_qs));
    QThreadPool pool;
    FolderCompareRunner runner(&pool);
    PageModel page;
    page.connectTo(runner);
    runner.start(runner.nextGeneration(), {pair.left, pair.right, false, 4, source});
    // Both conditions are needed: the first level has to be applied to the lists, and a worker has
    // to stand at the gate. With only one of them the checks below would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return !page.left.empty() && source->waiting() > 0; }));
    EXPECT_FALSE(page.finished);
    const DirTreeRow deep = page.rows()[0];
    ASSERT_EQ(deep.name(), u"deep"_qs);
    // Both sides stay pending until the roll-up arrives, so a status shown before then is not yet
    // final. The file row checked next is settled with the first level and does not wait for
    // "deep".
    EXPECT_TRUE(deep.left->pending && deep.right->pending);
    EXPECT_EQ(rowStatus(page.rows().back()), DiffStatus::same) << "same.txt is compared already";
    source->release();
    ASSERT_TRUE(waitUntil([&] { return page.finished; }));
    EXPECT_FALSE(page.rows()[0].left->pending);
    EXPECT_EQ(rowStatus(page.rows()[0]), DiffStatus::modified);
}

TEST(FolderCompareRunner, AStaleRunNeverApplies) {
    FixturePair first;
    TempDir second;
    second.write(u"L/only.txt"_qs, "1");
    second.write(u"R/only.txt"_qs, "1");
    QThreadPool pool;
    FolderCompareRunner runner(&pool);
    PageModel page;
    QList<quint64> generations;
    page.connectTo(runner);
    // These listeners sit on the runner itself beside the model, so they see whether an outdated
    // event is emitted at all, not merely whether it does harm once applied.
    QObject::connect(&runner, &FolderCompareRunner::levelReady,
                     [&](const FolderLevelResult& level) { generations.append(level.generation); });
    QObject::connect(&runner, &FolderCompareRunner::rolledUp,
                     [&](const FolderRollUp& rollUp) { generations.append(rollUp.generation); });
    const quint64 stale = runner.nextGeneration();
    runner.start(stale, {first.left, first.right, false, 4, {}});
    // The first run ends on the pool and posts everything before the second
    // starts: its events are on their way, none delivered yet.
    pool.waitForDone();
    // Taking a new number is what makes the first run outdated. The wait above blocked without
    // driving the event loop, so the old events are still queued and have to be dropped when they
    // are delivered.
    const quint64 current = runner.nextGeneration();
    runner.start(current, {second.filePath(u"L"_qs), second.filePath(u"R"_qs), false, 4, {}});
    // Being started last does not help: the number decides. If this call took effect, rows of the
    // first fixture would replace the single "only.txt".
    runner.start(stale, {first.left, first.right, false, 4, {}}); // a late start of an old run
    ASSERT_TRUE(waitUntil([&] { return page.finished; }));
    // Waiting for the pool and draining the loop once more gives any outdated event its chance to
    // turn up before the checks.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(describe(page.rows()), QStringList{u"only.txt same"_qs});
    EXPECT_FALSE(generations.isEmpty());
    for (quint64 g : generations)
        EXPECT_EQ(g, current);
    EXPECT_EQ(page.events.count(u"finished"_qs), 1);
}

TEST(FolderCompareRunner, NothingReachesARunnerDestroyedMidRun) {
    FixturePair pair;
    auto source = std::make_shared<kestrany::testing::GatedSource>(pair.t.filePath(u"R/deep"_qs));
    // The pool is declared outside the block so that it outlives the runner. The runner is
    // destroyed while a worker still stands at the gate, and that worker finishes only afterwards.
    QThreadPool pool;
    int events = 0;
    {
        FolderCompareRunner runner(&pool);
        QObject::connect(&runner, &FolderCompareRunner::levelReady, [&] { ++events; });
        runner.start(runner.nextGeneration(), {pair.left, pair.right, false, 4, source});
        ASSERT_TRUE(waitUntil([&] { return source->waiting() > 0; }));
        // The roots' level was posted, maybe delivered; the deep pair waits.
    }
    // The count may be 0 or 1 here, as the wait drives the event loop and may have delivered the
    // roots' level. Only the difference after the release matters.
    const int before = events;
    source->release();
    pool.waitForDone();
    // Whatever the worker posted after the runner was gone would be delivered by these two calls
    // and raise the count.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(events, before);
}

TEST(FolderCompareRunner, CancelAllDropsTheRunningComparison) {
    FixturePair pair;
    QThreadPool pool;
    FolderCompareRunner runner(&pool);
    PageModel page;
    page.connectTo(runner);
    runner.start(runner.nextGeneration(), {pair.left, pair.right, false, 4, {}});
    // The event loop has not run since the start, so results posted so far are still queued.
    // Cancelling must discard those too, not only stop the work that is left, which is why the
    // model must end with no events at all.
    runner.cancelAll();
    EXPECT_FALSE(runner.isBusy());
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.events.isEmpty());
}

TEST(CompareFolderTrees, ListsWholeTreesAndDirectoryPairsAreSameOnlyWhenEverythingBelowIs) {
    FixturePair pair;
    // Here the third value is true: folders of one side are listed to the bottom. The expected
    // rows are those of the fixture with "x" put below "leftdir" and "y" below "rightdir".
    FolderTreeRequest request{pair.left, pair.right, true, 4, pair.source()};
    FolderTree tree = compareFolderTrees(request);
    const QStringList rows = describe(
        buildTreeRows(tree.left, tree.right, 0, DirSortColumn::name, DirSortDirection::ascending));
    QStringList expected = kFixtureRows;
    expected.insert(expected.indexOf(u"leftdir removed"_qs) + 1, u"  x removed"_qs);
    expected.insert(expected.indexOf(u"rightdir added"_qs) + 1, u"  y added"_qs);
    EXPECT_EQ(rows, expected);
    // This error is for the root alone. The unreadable "locked" further down reports its failure
    // on its own entry and leaves this text empty.
    EXPECT_TRUE(tree.leftError.isEmpty());

    // The rows handed over one at a time are the same rows in the same order.
    std::vector<DirTreeRow> visited;
    visitTreeRows(tree.left, tree.right, DirSortColumn::name, DirSortDirection::ascending,
                  [&](const DirTreeRow& row) { visited.push_back(row); });
    EXPECT_EQ(describe(visited), rows);
    const auto built =
        buildTreeRows(tree.left, tree.right, 0, DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(visited.size(), built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(visited[i], built[i]) << i;
        // The links to the parent and to the sibling list are checked one by one besides the rows
        // themselves. Both walks go over the same unchanged tree, so they have to point at the
        // same places.
        EXPECT_EQ(visited[i].leftParent, built[i].leftParent) << i;
        EXPECT_EQ(visited[i].rightSiblings, built[i].rightSiblings) << i;
    }
}

// Without entry details only names with a counterpart are queried; every
// status stays as with them.
TEST(CompareFolderTrees, BriefListingsGiveTheSameStatuses) {
    FixturePair pair;
    FolderTreeRequest request{pair.left, pair.right, true, 4, pair.source()};
    FolderTree full = compareFolderTrees(request);
    request.entryDetails = false;
    FolderTree brief = compareFolderTrees(request);
    const auto rows = [](FolderTree& tree) {
        return buildTreeRows(tree.left, tree.right, 0, DirSortColumn::name,
                             DirSortDirection::ascending);
    };
    EXPECT_EQ(describe(rows(brief)), describe(rows(full)));
    // The name must be in the list: the result of the search is dereferenced without a check for
    // the end.
    const auto find = [](const std::vector<DirTreeRow>& list, const QString& name) {
        return *std::find_if(list.begin(), list.end(),
                             [&](const DirTreeRow& row) { return row.name() == name; });
    };
    const auto briefRows = rows(brief);
    // "leftonly.txt" has no counterpart, so the brief run does not query it and its size stays
    // unset, where the full run finds 1 byte. "byte.txt" exists on both sides and has its 4 bytes
    // in the brief run too.
    EXPECT_FALSE(find(briefRows, u"leftonly.txt"_qs).left->size.has_value());
    EXPECT_EQ(find(briefRows, u"byte.txt"_qs).left->size, 4);
    EXPECT_EQ(find(rows(full), u"leftonly.txt"_qs).left->size, 1);
}

TEST(CompareFolderTrees, AnUnreadableRootSaysWhy) {
    FixturePair pair;
    auto source = std::make_shared<kestrany::testing::FailingListSource>(QSet<QString>{pair.right});
    // One failed root does not stop the other from being listed: the right side ends empty with
    // its error while the left keeps its entries.
    FolderTree tree = compareFolderTrees({pair.left, pair.right, false, 4, source});
    EXPECT_EQ(tree.rightError, u"Permission denied"_qs);
    EXPECT_TRUE(tree.right.empty());
    EXPECT_FALSE(tree.left.empty());
}

TEST(CompareFolderTrees, ALinkBackIntoAnAncestorEndsTheDescent) {
    TempDir t;
    t.write(u"L/sub/f"_qs, "1");
    t.write(u"R/sub/f"_qs, "1");
    // "self" leads to its own root and "sub/up" to the root above it, on both sides alike.
    // Followed blindly, self/self/self would go on without end. Expected instead is one row for
    // each link with nothing below it.
    link(u"."_qs, t.filePath(u"L/self"_qs));
    link(u".."_qs, t.filePath(u"L/sub/up"_qs));
    link(u"."_qs, t.filePath(u"R/self"_qs));
    link(u".."_qs, t.filePath(u"R/sub/up"_qs));
    // On a worker, so that a loop fails the test instead of hanging it.
    QFuture<FolderTree> future = QtConcurrent::run([&] {
        return compareFolderTrees({t.filePath(u"L"_qs), t.filePath(u"R"_qs), true, 4, {}});
    });
    // A descent without end would use up these 20 seconds and fail here, while a direct call would
    // not return.
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    FolderTree tree = future.result();
    const QStringList rows = describe(
        buildTreeRows(tree.left, tree.right, 0, DirSortColumn::name, DirSortDirection::ascending));
    EXPECT_EQ(rows,
              (QStringList{u"self same"_qs, u"sub same"_qs, u"  up same"_qs, u"  f same"_qs}));
}

// Every entry of both trees with what the tree keeps of it, in row order.
QStringList describeEntries(DirEntryList& left, DirEntryList& right) {
    QStringList out;
    // Describes one side of a row, such as "removed expanded one-sided below (2)", where the
    // number counts direct children. A side without an entry is a null pointer and becomes "-".
    // Sizes are left out, so full and brief listings can be compared by this text.
    const auto entry = [](const DirEntryPtr& e) {
        if (!e)
            return u"-"_qs;
        return memberName(e->status) + (e->expanded ? u" expanded"_qs : QString()) +
               (e->pending ? u" pending"_qs : QString()) +
               (e->hasOneSidedDescendant ? u" one-sided below"_qs : QString()) +
               (e->error.isEmpty() ? QString() : u" error "_qs + e->error) + u" ("_qs +
               QString::number(e->children.size()) + u")"_qs;
    };
    for (const DirTreeRow& row :
         buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending))
        out.append(QString(row.depth * 2, u' ') + row.name() + u": "_qs + entry(row.left) +
                   u" | "_qs + entry(row.right));
    return out;
}

// Below a one-sided folder the run waited for leaves in the entries what the
// run the page watches level by level leaves, links back into an ancestor and
// folders that cannot be listed included.
TEST(CompareFolderTrees, DeepOneSidedTreesEndAsTheLevelByLevelRunLeavesThem) {
    TempDir t;
    t.write(u"L/common.txt"_qs, "c");
    t.write(u"R/common.txt"_qs, "c");
    t.write(u"L/only/a/b/c/deep.txt"_qs, "d");
    t.write(u"L/only/a/b/file.txt"_qs, "f");
    t.write(u"L/only/a/locked/hidden.txt"_qs, "h");
    t.write(u"L/only/a/empty/.keep"_qs, "");
    t.write(u"L/only/top.txt"_qs, "t");
    t.write(u"R/mirror/x/y/z.txt"_qs, "z");
    link(u"../.."_qs, t.filePath(u"L/only/a/b/up"_qs));        // back to "only"
    link(u"../../.."_qs, t.filePath(u"R/mirror/x/y/root"_qs)); // back to the root
    link(u".."_qs, t.filePath(u"L/only/a/b/c/back"_qs));       // back to "b"
    // "sideways" leads to its sibling "b", which is not above it, so the content of "b" appears a
    // second time below it. Inside, "c/back" leads to "b" again. That is now an ancestor under the
    // name "sideways", so it lists nothing: ancestors are told by identity, not by path.
    link(u"b"_qs, t.filePath(u"L/only/a/sideways"_qs));        // a second name, no loop
    const auto source = std::make_shared<kestrany::testing::FailingListSource>(
        QSet<QString>{t.filePath(u"L/only/a/locked"_qs)});
    const FolderTreeRequest request{t.filePath(u"L"_qs), t.filePath(u"R"_qs), true, 4, source};

    // The same request goes through both ways of running. Their texts are compared first with each
    // other and then with the written list, so a failure shows whether the two ways disagree or
    // share a mistake.
    QFuture<FolderTree> future = QtConcurrent::run([&] { return compareFolderTrees(request); });
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    FolderTree whole = future.result();

    FolderCompareRunner runner;
    PageModel page;
    page.connectTo(runner);
    runner.start(runner.nextGeneration(), request);
    ASSERT_TRUE(waitUntil([&] { return page.finished; }, 20000));

    const std::string entries = describeEntries(whole.left, whole.right).join(u'\n').toStdString();
    EXPECT_EQ(entries, describeEntries(page.left, page.right).join(u'\n').toStdString());
    // A link back to an ancestor ends as "expanded" with 0 children, the mark of a folder that was
    // dealt with and gave nothing. "locked" looks alike but carries its error. "empty" has one
    // child, because the file ".keep" counts as an entry.
    const QStringList expected = {
        u"mirror: - | added expanded one-sided below (1)"_qs,
        u"  x: - | added expanded one-sided below (1)"_qs,
        u"    y: - | added expanded one-sided below (2)"_qs,
        u"      root: - | added expanded (0)"_qs,
        u"      z.txt: - | added (0)"_qs,
        u"only: removed expanded one-sided below (2) | -"_qs,
        u"  a: removed expanded one-sided below (4) | -"_qs,
        u"    b: removed expanded one-sided below (3) | -"_qs,
        u"      c: removed expanded one-sided below (2) | -"_qs,
        u"        back: removed expanded (0) | -"_qs,
        u"        deep.txt: removed (0) | -"_qs,
        u"      up: removed expanded (0) | -"_qs,
        u"      file.txt: removed (0) | -"_qs,
        u"    empty: removed expanded one-sided below (1) | -"_qs,
        u"      .keep: removed (0) | -"_qs,
        u"    locked: removed expanded error Permission denied (0) | -"_qs,
        u"    sideways: removed expanded one-sided below (3) | -"_qs,
        u"      c: removed expanded one-sided below (2) | -"_qs,
        u"        back: removed expanded (0) | -"_qs,
        u"        deep.txt: removed (0) | -"_qs,
        u"      up: removed expanded (0) | -"_qs,
        u"      file.txt: removed (0) | -"_qs,
        u"  top.txt: removed (0) | -"_qs,
        u"common.txt: same (0) | same (0)"_qs,
    };
    EXPECT_EQ(entries, expected.join(u'\n').toStdString());
}

// A one-sided package folder far larger than the rest is split among the
// workers while they would wait. However many there are, the run ends only
// once every directory is listed, and a link back into an ancestor found in a
// split-off listing still lists nothing.
TEST(CompareFolderTrees, OneSidedSubtreesSplitAmongWorkersEndWhole) {
    TempDir t;
    t.write(u"L/same.txt"_qs, "s");
    t.write(u"R/same.txt"_qs, "s");
    t.write(u"R/lib/small/one.txt"_qs, "1");
    for (int i = 0; i < 12; ++i) {
        // "lib" exists on both sides, so the folders of one side begin below it: "big" on the left
        // with all twelve packages, "small" on the right with a single file. That makes the work
        // very uneven.
        const QString package = u"L/lib/big/p"_qs + QString::number(i);
        t.write(package + u"/m/n/leaf.txt"_qs, "x");
        t.write(package + u"/m/other.txt"_qs, "y");
        t.mkdir(package + u"/m/n/empty"_qs);
        // From m/n the three steps lead over m and the package to "big". The link is found four
        // levels below its target, so the chain of ancestors must survive when a subtree is handed
        // to another worker.
        link(u"../../.."_qs, t.filePath(package + u"/m/n/up"_qs)); // back to "big"
    }
    const FolderTreeRequest request{t.filePath(u"L"_qs), t.filePath(u"R"_qs), true, 4, {}};

    FolderCompareRunner runner;
    PageModel page;
    page.connectTo(runner);
    runner.start(runner.nextGeneration(), request);
    ASSERT_TRUE(waitUntil([&] { return page.finished; }, 20000));
    const QStringList levelByLevel = describeEntries(page.left, page.right);
    // lib, big, small, one.txt, same.txt, and per package p, m, n, empty, up,
    // leaf.txt, other.txt.
    ASSERT_EQ(levelByLevel.size(), 5 + 12 * 7);
    EXPECT_TRUE(levelByLevel.contains(u"          up: removed expanded (0) | -"_qs))
        << levelByLevel.join(u'\n').toStdString();

    // One thread must finish without a second one to share with, two can split, and eight may
    // outnumber the work at hand. The call itself runs on another pool, so waiting for the result
    // takes no thread from the one under test.
    for (const int threads : {1, 2, 8}) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        QFuture<FolderTree> future =
            QtConcurrent::run([&] { return compareFolderTrees(request, &pool); });
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000)) << threads;
        FolderTree whole = future.result();
        EXPECT_EQ(describeEntries(whole.left, whole.right).join(u'\n').toStdString(),
                  levelByLevel.join(u'\n').toStdString())
            << threads << " threads";
    }
}

// The command line lists briefly: folders come with their kinds only and
// their identities from their own listings. Split among any number of
// workers, the tree still ends as the level-by-level run with every entry
// described leaves it, links back into ancestors listing nothing.
TEST(CompareFolderTrees, BriefOneSidedListingsSplitAmongWorkersEndWhole) {
    TempDir t;
    t.write(u"L/same.txt"_qs, "s");
    t.write(u"R/same.txt"_qs, "s");
    for (int i = 0; i < 9; ++i) {
        const QString package = u"L/lib/p"_qs + QString::number(i);
        for (int j = 0; j < 4; ++j)
            t.write(package + u"/m"_qs + QString::number(j) + u"/n/leaf.txt"_qs, "x");
        t.mkdir(package + u"/empty"_qs);
        // From m0 the two steps lead over the package to "lib", the topmost folder of this
        // one-sided tree. Its identity has to be known there, although a brief listing names
        // folders without it.
        link(u"../.."_qs, t.filePath(package + u"/m0/up"_qs));     // back to "lib"
        link(u"../m1"_qs, t.filePath(package + u"/m0/n/side"_qs)); // a second name, no loop
    }
    FolderTreeRequest request{t.filePath(u"L"_qs), t.filePath(u"R"_qs), true, 4, {}};

    FolderCompareRunner runner;
    PageModel page;
    page.connectTo(runner);
    runner.start(runner.nextGeneration(), request);
    ASSERT_TRUE(waitUntil([&] { return page.finished; }, 20000));
    const std::string levelByLevel =
        describeEntries(page.left, page.right).join(u'\n').toStdString();
    // Makes sure the reference really holds such a link that lists nothing; otherwise the
    // comparisons below could agree without having tested it.
    ASSERT_NE(levelByLevel.find("up: removed expanded (0)"), std::string::npos) << levelByLevel;

    // Switched only after the runner has finished, so the reference comes from full listings and
    // the runs below from brief ones.
    request.entryDetails = false;
    for (const int threads : {1, 2, 3, 8}) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        // How the work is split depends on timing, so each thread count runs three times, twelve
        // runs in all.
        for (int repeat = 0; repeat < 3; ++repeat) {
            QFuture<FolderTree> future =
                QtConcurrent::run([&] { return compareFolderTrees(request, &pool); });
            ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000)) << threads;
            FolderTree brief = future.result();
            EXPECT_EQ(describeEntries(brief.left, brief.right).join(u'\n').toStdString(),
                      levelByLevel)
                << threads << " threads";
        }
    }
}

// The local file system, except that one folder, once opened, turns out to
// be another one (a folder mounted inside itself): its listing says so only
// through the identity it reports.
class MountedInsideSource final : public FolderSource {
  public:
    MountedInsideSource(QString mount, QString target)
        : mount_(std::move(mount)), target_(std::move(target)) {}
    // Listings without identity are passed on unchanged, even for the mount point. The parent's
    // listing therefore shows an ordinary folder, and nothing gives the loop away before the
    // folder is opened.
    FolderListing list(const QString& path) const override { return local().list(path); }
    FolderListing listBrief(const QString& path) const override { return local().listBrief(path); }
    FolderListing listBriefWithId(const QString& path, std::optional<FolderId>& id) const override {
        // Paths are compared as text, so the mount has to be spelled the way the run builds it
        // from the root and the names. For that one path, both the identity and the entries come
        // from the target.
        if (path != mount_)
            return local().listBriefWithId(path, id);
        id = local().folderId(target_);
        return local().listBrief(target_);
    }
    void describe(ListedEntity& entity) const override { local().describe(entity); }
    // Asking for the identity alone gives the same answer as opening the folder, so the two ways
    // cannot contradict each other.
    std::optional<FolderId> folderId(const QString& path) const override {
        return local().folderId(path == mount_ ? target_ : path);
    }
    PairCheck identical(const QString& l, const QString& r) const override {
        return local().identical(l, r);
    }

  private:
    static const FolderSource& local() { return defaultLocalFolderSource(); }
    QString mount_;
    QString target_;
};

TEST(CompareFolderTrees, AFolderThatIsItsOwnAncestorOnceOpenedListsNothing) {
    TempDir t;
    t.write(u"L/only/a/mount/f.txt"_qs, "f");
    t.write(u"L/only/a/b/mount/g.txt"_qs, "g");
    // The right root exists but is empty, which makes the whole left tree one-sided.
    t.mkdir(u"R"_qs);
    struct Case {
        const char* name;
        QString mount;  // lists as the target once opened
        QString target; // an ancestor of the mount point
        QString expected;
    };
    // Both cases use the same tree. If the loop went unnoticed, the first mount would show the
    // content of "a", which is "b" and "mount", and end with (2); the second would show the
    // content of "only", which is "a", and end with (1). Expected is (0) in both. The indentation
    // is two spaces per level: depth 2 in the first case, 3 in the second.
    const Case cases[] = {
        {"one level up", u"L/only/a/mount"_qs, u"L/only/a"_qs,
         u"    mount: removed expanded (0) | -"_qs},
        {"the top one-sided folder", u"L/only/a/b/mount"_qs, u"L/only"_qs,
         u"      mount: removed expanded (0) | -"_qs},
    };
    for (const Case& c : cases) {
        FolderTreeRequest request{
            t.filePath(u"L"_qs), t.filePath(u"R"_qs), true, 4,
            std::make_shared<MountedInsideSource>(t.filePath(c.mount), t.filePath(c.target))};
        request.entryDetails = false;
        QFuture<FolderTree> future = QtConcurrent::run([&] { return compareFolderTrees(request); });
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000)) << c.name;
        FolderTree tree = future.result();
        const QStringList entries = describeEntries(tree.left, tree.right);
        EXPECT_TRUE(entries.contains(c.expected)) << c.name << "\n"
                                                  << entries.join(u'\n').toStdString();
    }
}

// The command line lists folders of one side itself: the run hands each over
// once, with where it lies and what lies above it on its side, and never lists
// below it. A name that is a folder on one side and a file on the other, or a
// folder on both, is no such folder.
TEST(CompareFolderTrees, HandsOverEveryFolderOfOneSideAndListsNothingBelowIt) {
    TempDir t;
    t.write(u"L/only/inner/f"_qs, "1");
    t.write(u"L/both/leftonly/g"_qs, "1");
    t.write(u"R/both/rightonly/h"_qs, "1");
    t.write(u"L/both/same.txt"_qs, "s");
    t.write(u"R/both/same.txt"_qs, "s");
    t.write(u"L/clash/c"_qs, "1");
    t.write(u"R/clash"_qs, "a file");
    t.mkdir(u"R/empty"_qs);
    const QString l = t.filePath(u"L"_qs);
    const QString r = t.filePath(u"R"_qs);
    // Dereferences the result directly, so it may only be used for folders that exist.
    const auto id = [](const QString& path) { return *defaultLocalFolderSource().folderId(path); };

    for (const int threads : {1, 4}) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        FolderTreeRequest request{l, r, true, 4, {}};
        request.entryDetails = false;
        QMutex lock;
        std::vector<OneSidedFolder> found;
        // Workers may call this at the same time, hence the lock around the shared list. The list
        // is read without it once the comparison has returned.
        request.oneSidedFolder = [&](OneSidedFolder folder) {
            QMutexLocker locked(&lock);
            found.push_back(std::move(folder));
        };
        FolderTree tree = compareFolderTrees(request, &pool);
        // The order of arrival depends on the workers. Sorting by path gives a fixed order, left
        // before right, in which the expected entries are written.
        std::sort(found.begin(), found.end(),
                  [](const OneSidedFolder& a, const OneSidedFolder& b) { return a.path < b.path; });
        // A hard stop, because the loop below uses the same index for the expected array, which
        // has four entries.
        ASSERT_EQ(found.size(), 4u) << threads;
        const struct {
            QString path;
            QStringList at;
            DiffStatus status;
            // The ancestors run from the root down to the direct parent and leave out the folder
            // itself. For both/leftonly they are the identities of L and of L/both, in that order.
            std::vector<FolderId> ancestors;
        } expected[] = {
            {l + u"/both/leftonly"_qs,
             {u"both"_qs, u"leftonly"_qs},
             DiffStatus::removed,
             {id(l), id(l + u"/both"_qs)}},
            {l + u"/only"_qs, {u"only"_qs}, DiffStatus::removed, {id(l)}},
            {r + u"/both/rightonly"_qs,
             {u"both"_qs, u"rightonly"_qs},
             DiffStatus::added,
             {id(r), id(r + u"/both"_qs)}},
            {r + u"/empty"_qs, {u"empty"_qs}, DiffStatus::added, {id(r)}},
        };
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].path, expected[i].path) << threads;
            EXPECT_EQ(found[i].at, expected[i].at) << found[i].path.toStdString();
            EXPECT_EQ(found[i].status, expected[i].status) << found[i].path.toStdString();
            EXPECT_EQ(found[i].ancestors, expected[i].ancestors) << found[i].path.toStdString();
        }
        const QString entries = describeEntries(tree.left, tree.right).join(u'\n');
        // There is no "expanded" in this text: the folder was handed over and not listed, unlike a
        // folder that was listed and found empty. "clash" stays closed as well, being a folder on
        // one side only by kind, not by name.
        EXPECT_TRUE(entries.contains(u"only: removed (0) | -"_qs)) << entries.toStdString();
        EXPECT_TRUE(entries.contains(u"  leftonly: removed (0) | -"_qs)) << entries.toStdString();
        EXPECT_TRUE(entries.contains(u"clash: modified (0) | modified (0)"_qs))
            << entries.toStdString();
        EXPECT_FALSE(entries.contains(u"inner"_qs)) << entries.toStdString();
    }
}

TEST(CompareFolderTrees, KeepsTheOpenFilesWithinTheBound) {
    TempDir t;
    for (int i = 0; i < 60; ++i) {
        const QString name = u"f"_qs + QString::number(i);
        t.write(u"L/"_qs + name, "ab");
        t.write(u"R/"_qs + name, "ab");
        t.write(u"L/sub/"_qs + name, "cd");
        t.write(u"R/sub/"_qs + name, "cd");
    }
    QThreadPool pool;
    // Eight threads against a bound of three, so the limit has to come from the request and not
    // from a shortage of workers.
    pool.setMaxThreadCount(8);
    auto source = std::make_shared<kestrany::testing::CountingSource>();
    FolderTree tree =
        compareFolderTrees({t.filePath(u"L"_qs), t.filePath(u"R"_qs), false, 3, source}, &pool);
    // 60 files in the root and 60 in "sub" make 120 pairs. The lengths are equal within each pair,
    // so every one of them needs its content checked.
    EXPECT_EQ(source->checks(), 120);
    EXPECT_LE(source->maxOpen(), 3);
    // 61 is the 60 files of the root plus "sub" as one row; the files inside it are not counted.
    EXPECT_EQ(countFolderStatuses(tree.left, tree.right), (FolderStatusCounts{0, 0, 0, 61}));
}

TEST(ApplyLevelResult, APairNoLongerInTheListsChangesNothing) {
    DirEntryList left = {makeDirEntry(DirEntry(u"d"_qs, u"/l/d"_qs, true, {}, {}))};
    DirEntryList right;
    FolderLevelResult level;
    level.at = {u"gone"_qs};
    level.left = {DirEntry(u"f"_qs, u"/l/gone/f"_qs, false, 1, {})};
    // The pair may have left the lists while its result was on the way. The answer is then false
    // and nothing is inserted; the roll-up below behaves the same.
    EXPECT_FALSE(applyLevelResult(left, right, level));
    FolderRollUp rollUp;
    rollUp.at = {u"gone"_qs};
    EXPECT_FALSE(applyRollUp(left, right, rollUp));
    level.at = {u"d"_qs};
    // The same level, now aimed at "d". One side with that entry is enough: the right list is
    // empty, yet the children are attached and the left entry counts as expanded.
    EXPECT_TRUE(applyLevelResult(left, right, level));
    EXPECT_TRUE(left[0]->expanded);
    ASSERT_EQ(left[0]->children.size(), 1u);
}

// --- Expanding rows ------------------------------------------------------------

TEST(ExpandAllRows, ComparesEveryLevelAndRollsUpFromTheBottom) {
    FixturePair pair;
    const auto source = pair.source();
    DirEntryList left = scanEntries(pair.left, nullptr, *source);
    DirEntryList right = scanEntries(pair.right, nullptr, *source);
    compareLevelSync(left, right, *source);
    // By its direct contents the deep pair looks same.
    EXPECT_EQ(left[0]->name, u"deep"_qs);
    // Names and lengths agree at every level of "deep", so it looks the same until c.txt is read.
    // The expansion below has to carry that difference up through "b" and "a" and correct this
    // status.
    EXPECT_EQ(left[0]->status, DiffStatus::same);
    expandAllRows(left, right, *source);
    // Expanding everything opens the folders of one side too, so "x" and "y" join the rows of the
    // fixture.
    QStringList expected = kFixtureRows;
    expected.insert(expected.indexOf(u"leftdir removed"_qs) + 1, u"  x removed"_qs);
    expected.insert(expected.indexOf(u"rightdir added"_qs) + 1, u"  y added"_qs);
    EXPECT_EQ(
        describe(buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending)),
        expected);
    collapseAllRows(left);
    collapseAllRows(right);
    // With every folder closed only the top level gives rows: five folders and six names that are
    // a file on at least one side.
    EXPECT_EQ(
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending).size(),
        11u);
}

TEST(ExpandAllRows, ALinkLoopEnds) {
    TempDir t;
    t.write(u"L/f"_qs, "1");
    t.mkdir(u"R"_qs);
    link(u"."_qs, t.filePath(u"L/self"_qs));
    link(u"."_qs, t.filePath(u"R/self"_qs));
    DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    compareLevelSync(left, right);
    // Each "self" leads back to its own root, so expanding all rows would not end if links were
    // followed without a check. On a worker, such a loop fails the wait instead of blocking the
    // test.
    QFuture<void> future = QtConcurrent::run([&] { expandAllRows(left, right); });
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    const QStringList rows =
        describe(buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending));
    EXPECT_EQ(rows, (QStringList{u"self removed"_qs, u"  self removed"_qs, u"  f removed"_qs,
                                 u"f removed"_qs}));
}

TEST(ExpandRowSync, OneSidedChildrenTakeTheSideAndComparedLevelsKeepTheirStatuses) {
    TempDir t;
    t.write(u"L/only/a"_qs, "1");
    t.write(u"L/pair/x"_qs, "1");
    t.write(u"R/pair/x"_qs, "2");
    DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    compareLevelSync(left, right);
    auto rows = buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    // The rows hold pointers to the entries in the lists. Expanding a row changes those entries,
    // so the lists show the new children while the rows built earlier remain usable for the second
    // call.
    expandRowSync(rows[0]);
    expandRowSync(rows[1]);
    EXPECT_EQ(
        describe(buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending)),
        (QStringList{u"only removed"_qs, u"  a removed"_qs, u"pair modified"_qs,
                     u"  x modified"_qs}));
    // Collapsed and expanded again: the level is not compared again.
    rows = buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    // The left list holds "only" and "pair", the right one "pair" alone, hence index 1 on one side
    // and 0 on the other. Clearing the flags closes the pair but keeps its children.
    left[1]->expanded = right[0]->expanded = false;
    left[1]->children[0]->status = DiffStatus::same; // as a copy would have left it
    // Row 2 is "pair", after "only" and its child "a". On disk the two x files still differ, so
    // comparing again would bring back "modified"; the planted status survives only if the kept
    // children are shown as they are.
    expandRowSync(rows[2]);
    EXPECT_EQ(left[1]->children[0]->status, DiffStatus::same);
    EXPECT_FALSE(left[1]->pending);
}

TEST(ExpandFolderRow, ListsAndComparesInTheBackground) {
    TempDir t;
    t.write(u"L/pair/x"_qs, "ab");
    t.write(u"R/pair/x"_qs, "ac");
    t.write(u"R/pair/y"_qs, "new");
    DirEntryList left = scanEntries(t.filePath(u"L"_qs));
    DirEntryList right = scanEntries(t.filePath(u"R"_qs));
    const auto rows =
        buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending);
    QObject context;
    bool done = false;
    // The call returns before the work is done, and the callback sets the flag while waitUntil
    // drives the event loop. The rows built before the expansion are outdated afterwards, so the
    // check builds them anew.
    expandFolderRow(rows[0], &context, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(
        describe(buildTreeRows(left, right, 0, DirSortColumn::name, DirSortDirection::ascending)),
        (QStringList{u"pair modified"_qs, u"  x modified"_qs, u"  y added"_qs}));
    // "y" exists only on the right, so the flag belongs to the right entry. The "x" files have
    // equal lengths and differ in their second byte.
    EXPECT_TRUE(right[0]->hasOneSidedDescendant);
}

} // namespace
} // namespace kestrany
