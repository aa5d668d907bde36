/*
 * Drives a folder comparison page through whole runs, over real folders on disk and over tables
 * used as remote listings. open() adds a directory tab to an in-memory host and gives it to the
 * page, whose run lists and compares levels in the background and delivers them through the event
 * loop, so a test waits before it reads rows. What the page changes in its tab goes to the host,
 * and the test carries it back with handOverTab(). Where a state in the middle of a run matters, a
 * gated source holds one listing until the test opens it.
 */
#include "views/folders/folder_compare_page.h"

#include "folder_test_support.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "views/folders/dir_bars.h"
#include "views/folders/dir_tree_header.h"
#include "views/folders/dir_tree_view.h"
#include "views/folders/path_swap_button.h"
#include "views/host/memory_page_host.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::GatedFolderSource;
using testing::TempDir;

// Runs every background job and the events they queued, until nothing more
// is on its way: a check that something does not happen needs no guess at
// how long it might take.
void settle() {
    // A delivered event can start another job, so one round would not do. waitForDone() has no
    // time limit here: a job still held by a closed gate would block it for good, so gates are
    // opened before settle() is called.
    for (int turn = 0; turn < 3; ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

char statusMark(DiffStatus status) {
    // There is no default case, so the compiler can report a status added later; the question mark
    // after the switch covers a value outside the enumerators.
    switch (status) {
    case DiffStatus::same:
        return '=';
    case DiffStatus::added:
        return '+';
    case DiffStatus::removed:
        return '-';
    case DiffStatus::modified:
        return '~';
    case DiffStatus::moved:
        return 'm';
    }
    return '?';
}

// The tree's rows as text: indentation by depth, the name ("/" after a
// folder), the row's status mark.
QStringList shownRows(const DirTreeView& view) {
    QStringList lines;
    // A changed main.py one level down becomes two spaces, the name, a space and the mark ~, so
    // comparing the list checks depth, kind, status and order at once.
    for (const DirTreeRow& row : view.rows())
        lines.append(QString(row.depth * 2, u' ') + row.name() +
                     (row.isDirectory() ? u"/"_s : QString()) + u' ' +
                     QLatin1Char(statusMark(rowStatus(row))));
    return lines;
}

// Two folder trees on disk, a memory host with a directory tab for them, and
// the page shown in a localisation scope.
class FolderPageTest : public ::testing::Test {
  protected:
    FolderPageTest() {
        new LocalizationScope(&root_, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root_);
        root_.resize(1100, 700);
        root_.show();
        left = temp.mkdir(u"left"_s);
        right = temp.mkdir(u"right"_s);
    }
    // The order matters: the page goes first so that nothing is delivered to it any more, then the
    // gates open so that held jobs can finish, and after that settle() waits for them. The
    // members, temp among them, are destroyed after this body, when no job reads the folders.
    ~FolderPageTest() override {
        page.reset();
        for (const auto& gate : gates)
            gate->open(); // no listing may still wait when the test ends
        settle();
    }

    // A file system whose listing of path waits until the test opens it.
    std::shared_ptr<GatedFolderSource> gate(const QString& path) {
        // Kept in gates as well as returned, so the destructor can open it even when a failed
        // assertion ends the test early.
        gates.push_back(std::make_shared<GatedFolderSource>(path));
        return gates.back();
    }

    void writeBoth(const QString& relative, const QByteArray& leftBytes,
                   const QByteArray& rightBytes) {
        temp.write(u"left/"_s + relative, leftBytes);
        temp.write(u"right/"_s + relative, rightBytes);
    }

    // The usual fixture: one file the same, one changed at equal length, one
    // on each side only, and a folder on both sides with a changed file.
    void writeTrees() {
        writeBoth(u"same.txt"_s, "same\n", "same\n");
        writeBoth(u"changed.txt"_s, "one\n", "two\n");
        temp.write(u"left/only_left.md"_s, "l\n");
        temp.write(u"right/only_right.json"_s, "{}\n");
        writeBoth(u"src/main.py"_s, "print(1)\n", "print(2)\n");
        writeBoth(u"src/util.py"_s, "x\n", "x\n");
    }

    void open(const QString& leftPath, const QString& rightPath,
              std::shared_ptr<const FolderSource> source = {}) {
        const ComparisonTab& tab = host.addTab(leftPath, rightPath, ComparisonType::directory);
        tabId = tab.id;
        // The source must be in place before the first run: a page given a
        // source builds its runs on it; the default is the local file system.
        page = std::make_unique<FolderComparePage>(ComparisonTab{}, host, &root_);
        page->setFolderSource(std::move(source));
        root_.layout()->addWidget(page.get());
        // A run can start from here on; the page was made with an empty tab so that nothing began
        // before the source was set.
        page->setTab(tab);
    }

    void waitUntilDone() {
        // runsStarted() > 0 keeps the wait from ending at once on a page that is idle because it
        // has not begun. A failed ASSERT leaves just this helper, and the test goes on after it.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !page->isBusy() && !page->isScanning() && page->runsStarted() > 0; },
            10000));
    }

    // What the shell does when the host's tab changes.
    void handOverTab() { page->setTab(*host.tab(tabId)); }

    DirTreeView& tree() { return *page->treeView(); }

    QWidget root_;
    TempDir temp;
    QString left;
    QString right;
    MemoryPageHost host;
    QString tabId;
    std::vector<std::shared_ptr<GatedFolderSource>> gates;
    // Owned here although root_ is its Qt parent; a deleted child leaves its parent, so it is not
    // deleted twice. Declared after host, which it is given by reference, so that it is destroyed
    // before it.
    std::unique_ptr<FolderComparePage> page;
};

TEST_F(FolderPageTest, AMissingSideShowsThePlaceholderAndStartsNoRun) {
    for (const auto& [leftPath, rightPath] :
         {std::pair{QString(), QString()}, std::pair{left, QString()},
          std::pair{QString(), right}}) {
        open(leftPath, rightPath);
        settle();
        EXPECT_EQ(page->shownBody(), page->placeholder());
        EXPECT_EQ(page->runsStarted(), 0);
        // isVisibleTo() answers for the bar relative to the page, whether or not the page itself
        // is on screen yet.
        EXPECT_FALSE(page->summaryBar()->isVisibleTo(page.get()));
    }
}

TEST_F(FolderPageTest, ShowsBothTreesMergedWithStatusesCountsAndEveryPairCompared) {
    writeTrees();
    open(left, right);
    waitUntilDone();
    EXPECT_EQ(page->shownBody(), page->treeView()->parentWidget());
    EXPECT_TRUE(page->filterBar()->isVisibleTo(page.get()));
    // Folders first, then names; the folder pair was compared all the way
    // down and is expanded.
    EXPECT_EQ(shownRows(tree()),
              (QStringList{u"src/ ~"_s, u"  main.py ~"_s, u"  util.py ="_s, u"changed.txt ~"_s,
                           u"only_left.md -"_s, u"only_right.json +"_s, u"same.txt ="_s}));
    // Counts cover the top level, folders included: src and changed.txt make 2 changed, and
    // src/util.py does not raise same above 1.
    EXPECT_EQ(page->counts(),
              (FolderStatusCounts{.rightOnly = 1, .leftOnly = 1, .changed = 2, .same = 1}));
    const auto& labels = page->summaryBar()->countLabels();
    EXPECT_EQ(labels[0]->text(), u"1 right only"_s);
    EXPECT_EQ(labels[2]->text(), u"2 changed"_s);
    EXPECT_TRUE(page->summaryBar()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->progressLine()->isVisibleTo(page.get()));
    for (const DirTreeRow& row : tree().rows()) {
        EXPECT_FALSE(row.left && row.left->pending) << row.name().toStdString();
        EXPECT_FALSE(row.right && row.right->pending) << row.name().toStdString();
    }
    EXPECT_EQ(tree().leftRoot(), left);
    EXPECT_EQ(tree().rightRoot(), right);
}

TEST_F(FolderPageTest, TwoIdenticalTreesEndExpandedNotPendingAndSameWithOnlySameCounted) {
    writeBoth(u"a/b/c.txt"_s, "c\n", "c\n");
    writeBoth(u"a/d.txt"_s, "d\n", "d\n");
    writeBoth(u"e.txt"_s, "e\n", "e\n");
    open(left, right);
    waitUntilDone();
    EXPECT_EQ(shownRows(tree()), (QStringList{u"a/ ="_s, u"  b/ ="_s, u"    c.txt ="_s,
                                              u"  d.txt ="_s, u"e.txt ="_s}));
    // Two and not three: a/ and e.txt are the top level, while c.txt and d.txt lie below it.
    EXPECT_EQ(page->counts(), (FolderStatusCounts{.same = 2}));
}

TEST_F(FolderPageTest, TheTopLevelShowsWhileTheDeepComparisonStillRuns) {
    writeTrees();
    // The gate is on the left src folder alone, so the root level is listed and shown while the
    // level below it hangs.
    auto source = gate(left + u"/src"_s);
    open(left, right, source);
    // Scanning: the progress panel with the scanning message and the time.
    EXPECT_EQ(page->shownBody(), page->progressPanel());
    EXPECT_EQ(page->progressPanel()->message(), u"Scanning directories…"_s);
    EXPECT_NE(page->progressPanel()->elapsedLabel(), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree().rows().empty(); }, 10000));
    EXPECT_EQ(source->waiting(), 1); // the folder pair's level is not listed yet
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(page->progressLine()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->isScanning());
    // A reference into the view's rows; changing the filter further down makes new rows, so the
    // later checks fetch front() again.
    const DirTreeRow& src = tree().rows().front();
    EXPECT_EQ(src.name(), u"src"_s);
    EXPECT_TRUE(src.left->pending);
    EXPECT_TRUE(src.right->pending);
    EXPECT_EQ(tree().rows().size(), 5u); // not expanded yet

    // The page answers while the run waits: a filter change shows at once.
    page->setStatusFilter({DiffStatus::added});
    EXPECT_EQ(shownRows(tree()), (QStringList{u"only_right.json +"_s}));
    page->setStatusFilter(DiffStatusSet::folderDefault());

    source->open();
    waitUntilDone();
    EXPECT_FALSE(tree().rows().front().left->pending);
    EXPECT_TRUE(tree().rows().front().left->expanded);
    EXPECT_EQ(tree().rows().size(), 7u);
    EXPECT_FALSE(page->progressLine()->isVisibleTo(page.get()));
}

TEST_F(FolderPageTest, RefreshingTwiceQuicklyDropsTheFirstRunsResults) {
    writeTrees();
    // The first run waits at the left root; the second lists it at once.
    auto source = gate(left);
    open(left, right, source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->waiting() == 1; }, 10000));
    // The change applies to runs started from now on; the first run stays with its gated source
    // and is still waiting there.
    page->setFolderSource({});
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(page.get(), &f5);
    EXPECT_TRUE(f5.isAccepted());
    EXPECT_EQ(page->runsStarted(), 2);
    waitUntilDone();
    // A level taken over from the stale run would raise levelsApplied() or replace the entries, so
    // the counter and the address of the first entry are noted here and compared after that run
    // has ended.
    const int applied = page->levelsApplied();
    const DirEntry* shown = page->leftEntries().front().get();

    source->open(); // the first run goes on, finds itself stale and stops
    settle();
    EXPECT_EQ(page->levelsApplied(), applied);
    EXPECT_EQ(page->leftEntries().front().get(), shown);
    EXPECT_FALSE(page->isBusy());
}

TEST_F(FolderPageTest, F5PressedInTheTreeReachesThePageAndOtherKeysPassOn) {
    writeTrees();
    open(left, right);
    waitUntilDone();
    QTest::keyClick(tree().list(), Qt::Key_F5);
    EXPECT_EQ(page->runsStarted(), 2);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QCoreApplication::sendEvent(page.get(), &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(page->runsStarted(), 2);
    waitUntilDone();
}

TEST_F(FolderPageTest, ClosingThePageDuringARunLeavesNothingBehind) {
    writeTrees();
    auto source = gate(left + u"/src"_s);
    open(left, right, source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->waiting() == 1; }, 10000));
    QPointer<FolderComparePage> watched(page.get());
    const int updates = host.tabUpdates();
    // The run is still held at the gate, so a destructor that waited for its jobs would hang here;
    // the page has to let go of the run and leave it to end alone.
    page.reset();
    EXPECT_TRUE(watched.isNull());
    source->open();
    settle(); // the run's last levels go nowhere
    EXPECT_EQ(host.tabUpdates(), updates);
}

TEST_F(FolderPageTest, ALeftFileTurnsTheTabIntoAFileTabAfterTheCurrentEvent) {
    const struct {
        const char* left;
        const char* right;
        const char* title;
    } cases[] = {
        {"one/a.txt", "two/a.txt", "a.txt"},
        {"one/a.txt", "two/b.txt", "a.txt ↔ b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString leftFile = temp.write(QString::fromUtf8(c.left), "x");
        const QString rightFile = temp.write(QString::fromUtf8(c.right), "y");
        open(leftFile, rightFile);
        // Checked before any event is processed: the tab still has its old type when open()
        // returns, and the wait below lets the change happen.
        EXPECT_EQ(host.tab(tabId)->type, ComparisonType::directory);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return host.tab(tabId)->type == ComparisonType::file; }, 10000));
        EXPECT_EQ(host.tab(tabId)->title, QString::fromUtf8(c.title));
        EXPECT_EQ(page->runsStarted(), 0);
    }
}

TEST_F(FolderPageTest, SwapExchangesThePathsAndRunsAgainWhileTheOldTreeStays) {
    writeTrees();
    open(left, right);
    waitUntilDone();
    page->swapButton()->click();
    // The click changes the tab in the host at once; the second run starts when handOverTab()
    // gives the changed tab back to the page.
    EXPECT_EQ(host.tab(tabId)->leftPath, right);
    EXPECT_EQ(host.tab(tabId)->rightPath, left);
    EXPECT_EQ(page->swapButton()->toolTip(), u"Swap sides"_s);
    handOverTab();
    EXPECT_EQ(page->runsStarted(), 2);
    // The old tree stays on screen until the new run delivers.
    EXPECT_EQ(page->shownBody(), page->treeView()->parentWidget());
    waitUntilDone();
    EXPECT_EQ(page->leftPathField()->text(), right);
    // With one file on each side only, these counts are the same before and after a swap, so the
    // mark of only_right.json, now - where it was +, is what shows the exchange.
    EXPECT_EQ(page->counts(),
              (FolderStatusCounts{.rightOnly = 1, .leftOnly = 1, .changed = 2, .same = 1}));
    EXPECT_EQ(shownRows(tree()).at(5), u"only_right.json -"_s); // now on the left
}

TEST_F(FolderPageTest, ADroppedFolderReplacesItsSideAndAFileChangesNothing) {
    writeTrees();
    const QString other = temp.mkdir(u"other"_s);
    const QString file = temp.write(u"loose.txt"_s, "x");
    open(left, right);
    const int before = host.tabUpdates();
    // The flag names the side, false for right and true for left. A file and a path that does not
    // exist both leave the tab alone, so the host sees no update.
    page->dropPath(file, false);
    page->dropPath(temp.filePath(u"missing"_s), true);
    EXPECT_EQ(host.tabUpdates(), before);
    page->dropPath(other, false);
    EXPECT_EQ(host.tab(tabId)->leftPath, left);
    EXPECT_EQ(host.tab(tabId)->rightPath, other);
}

TEST_F(FolderPageTest, ATypedPathChangesTheTabAndRunsAgain) {
    writeTrees();
    const QString other = temp.mkdir(u"other"_s);
    temp.write(u"other/new.txt"_s, "n");
    open(left, right);
    waitUntilDone();
    // The blanks around the path are cut off before it reaches the tab and the history.
    page->rightPathField()->setText(u"  "_s + other + u" "_s);
    // Setting text in code does not send editingFinished(), so the test sends it as leaving the
    // field or pressing Enter would.
    Q_EMIT page->rightPathField()->editingFinished();
    EXPECT_EQ(host.tab(tabId)->rightPath, other);
    EXPECT_TRUE(host.pathHistory().contains(other));
    handOverTab();
    waitUntilDone();
    EXPECT_EQ(page->counts().rightOnly, 1);
    // Against a folder with new.txt alone, the left top level is unmatched: same.txt, changed.txt,
    // only_left.md and src as one entry.
    EXPECT_EQ(page->counts().leftOnly, 4);
}

TEST_F(FolderPageTest, TheExpandAllToggleCollapsesFirstAndThenExpandsAndComparesAgain) {
    writeTrees();
    writeBoth(u"src/deep/x.txt"_s, "1\n", "1\n");
    open(left, right);
    waitUntilDone();
    EXPECT_TRUE(page->allExpanded());
    EXPECT_EQ(page->filterBar()->toggleAllChip()->label(), u"Collapse all"_s);
    QTest::mouseClick(page->filterBar()->toggleAllChip(), Qt::LeftButton);
    EXPECT_FALSE(page->allExpanded());
    EXPECT_EQ(page->filterBar()->toggleAllChip()->label(), u"Expand all"_s);
    EXPECT_EQ(shownRows(tree()).size(), 5);
    for (const DirEntryPtr& entry : page->leftEntries())
        EXPECT_FALSE(entry->expanded);

    QTest::mouseClick(page->filterBar()->toggleAllChip(), Qt::LeftButton);
    EXPECT_TRUE(page->allExpanded());
    // Read right after the click without a wait, so the nested rows have to be back at once and
    // not when a new run delivers them.
    EXPECT_EQ(shownRows(tree()).mid(0, 5),
              (QStringList{u"src/ ~"_s, u"  deep/ ="_s, u"    x.txt ="_s, u"  main.py ~"_s,
                           u"  util.py ="_s}));
}

TEST_F(FolderPageTest, ALeftOnlyFolderStaysClosedAndListsItsChildrenAsRemovedWhenExpanded) {
    temp.write(u"left/gone/a.txt"_s, "a");
    temp.write(u"left/gone/b.txt"_s, "b");
    temp.write(u"right/kept.txt"_s, "k");
    open(left, right);
    waitUntilDone();
    EXPECT_EQ(shownRows(tree()), (QStringList{u"gone/ -"_s, u"kept.txt +"_s}));
    // The run does not descend into a folder that has no partner, so its children are listed on
    // the first expansion.
    EXPECT_TRUE(page->leftEntries().front()->children.empty());

    page->toggleRowExpanded(tree().rows().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree().rows().size() == 4; }, 10000));
    EXPECT_EQ(shownRows(tree()),
              (QStringList{u"gone/ -"_s, u"  a.txt -"_s, u"  b.txt -"_s, u"kept.txt +"_s}));
    EXPECT_FALSE(page->leftEntries().front()->pending);

    page->toggleRowExpanded(tree().rows().front());
    EXPECT_EQ(shownRows(tree()), (QStringList{u"gone/ -"_s, u"kept.txt +"_s}));
}

TEST_F(FolderPageTest, ExpandingMarksTheRowPendingUntilItsLevelIsCompared) {
    temp.write(u"left/gone/a.txt"_s, "a");
    temp.write(u"right/x.txt"_s, "x");
    auto source = gate(left + u"/gone"_s);
    open(left, right, source);
    // This ends although the gate is closed, because a left-only folder is not listed by the run;
    // the listing that waits is the one started by the toggle below.
    waitUntilDone();
    page->toggleRowExpanded(tree().rows().front());
    EXPECT_TRUE(page->leftEntries().front()->pending);
    EXPECT_TRUE(tree().cellLook(0, DirSide::left).pending);
    source->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->leftEntries().front()->pending; }, 10000));
    EXPECT_EQ(tree().rows().size(), 3u);
}

TEST_F(FolderPageTest, TheFilterKeepsFoldersWithAShownRowBelowThem) {
    writeTrees();
    temp.write(u"right/src/extra.py"_s, "e");
    open(left, right);
    waitUntilDone();
    page->setStatusFilter({DiffStatus::added});
    // src is itself changed and so outside the filter; it stays because extra.py below it passes,
    // while main.py and util.py go.
    EXPECT_EQ(shownRows(tree()),
              (QStringList{u"src/ ~"_s, u"  extra.py +"_s, u"only_right.json +"_s}));
    EXPECT_FALSE(page->filterBar()->statusChips()[2]->isSelected());
    // The changed chip asks the page, which hands the new filter to both.
    page->setStatusFilter(DiffStatusSet::folderDefault());
    QTest::mouseClick(page->filterBar()->statusChips()[2], Qt::LeftButton);
    EXPECT_FALSE(page->statusFilter().contains(DiffStatus::modified));
    EXPECT_FALSE(tree().statusFilter().contains(DiffStatus::modified));
    // An empty filter hides every row.
    page->setStatusFilter({});
    EXPECT_TRUE(tree().rows().empty());
}

TEST_F(FolderPageTest, SortingBySizeKeepsFoldersFirstInBothDirections) {
    writeBoth(u"dir/x"_s, "x", "x");
    writeBoth(u"big.txt"_s, "12345678", "12345678");
    writeBoth(u"small.txt"_s, "1", "1");
    writeBoth(u"mid.txt"_s, "1234", "1234");
    open(left, right);
    waitUntilDone();
    page->toggleAllExpanded(); // collapse, so only the top level shows
    page->setSort(DirSortColumn::size, DirSortDirection::ascending);
    EXPECT_EQ(shownRows(tree()),
              (QStringList{u"dir/ ="_s, u"small.txt ="_s, u"mid.txt ="_s, u"big.txt ="_s}));
    page->setSort(DirSortColumn::size, DirSortDirection::descending);
    EXPECT_EQ(shownRows(tree()),
              (QStringList{u"dir/ ="_s, u"big.txt ="_s, u"mid.txt ="_s, u"small.txt ="_s}));
    EXPECT_EQ(tree().header()->sortButtonText(DirSortColumn::size), u"Size ▼"_s);
}

TEST_F(FolderPageTest, ARootThatCannotBeListedShowsTheErrorInPlaceOfTheTree) {
    writeTrees();
    auto source = std::make_shared<testing::FailingFolderSource>(left, u"Permission denied"_s);
    open(left, right, source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->errorText().has_value(); }, 10000));
    EXPECT_EQ(*page->errorText(), u"Error loading directories: Permission denied"_s);
    EXPECT_EQ(page->shownBody(), page->errorPanel());
    EXPECT_FALSE(page->isScanning());
    // A later run that lists the root clears it.
    page->setFolderSource({});
    page->refreshFolderComparison();
    waitUntilDone();
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->shownBody(), page->treeView()->parentWidget());
}

TEST_F(FolderPageTest, AnEmptyLeftFolderStillShowsTheTreeOnceTheRunHasDelivered) {
    temp.write(u"right/only.txt"_s, "o");
    open(left, right);
    waitUntilDone();
    // leftEntries() is empty here, so whether to show the tree has to depend on a delivered run
    // and not on the left list having entries.
    EXPECT_EQ(page->shownBody(), page->treeView()->parentWidget());
    EXPECT_EQ(shownRows(tree()), (QStringList{u"only.txt +"_s}));
    EXPECT_EQ(page->counts().rightOnly, 1);
}

TEST_F(FolderPageTest, RemoteFoldersAreComparedOneLevelBySizeAndExpandedThroughTheirListers) {
    using testing::remoteFile;
    using testing::remoteFolder;
    const QString l = u"scp://me@host/left"_s;
    const QString r = u"scp://me@host/right"_s;
    // Each table maps a location to its listing and an absent error, so the lister answers for the
    // root and for docs without a network.
    QHash<QString, RemoteListResult> leftTable{
        {l,
         {{remoteFolder(l, u"docs"_s), remoteFile(l, u"a.bin"_s, 3),
           remoteFile(l, u"b.bin"_s, std::nullopt)},
          std::nullopt}},
        {l + u"/docs"_s, {{remoteFile(l + u"/docs"_s, u"x.txt"_s, 1)}, std::nullopt}},
    };
    QHash<QString, RemoteListResult> rightTable{
        {r,
         {{remoteFolder(r, u"docs"_s), remoteFile(r, u"a.bin"_s, 3), remoteFile(r, u"b.bin"_s, 5)},
          std::nullopt}},
        {r + u"/docs"_s, {{remoteFile(r + u"/docs"_s, u"x.txt"_s, 2)}, std::nullopt}},
    };
    auto leftLister = std::make_shared<testing::TableLister>(l, leftTable);
    auto rightLister = std::make_shared<testing::TableLister>(r, rightTable);
    // open() is not used here because the lister factory has to be in place before setTab() starts
    // the run.
    const ComparisonTab& tab = host.addTab(l, r, ComparisonType::directory);
    tabId = tab.id;
    page = std::make_unique<FolderComparePage>(ComparisonTab{}, host, &root_);
    page->setRemoteListerFactory(
        [&](const QString& location, QWidget*) -> std::shared_ptr<RemoteLister> {
            return location == l ? leftLister : rightLister;
        });
    page->setTab(tab);
    EXPECT_TRUE(page->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, 10000));
    // One level was compared, so docs is shown as the same although the two x.txt inside differ in
    // size; that comes out when the folder is opened below.
    EXPECT_FALSE(page->allExpanded());
    // A size that is not known is never the same.
    EXPECT_EQ(shownRows(tree()), (QStringList{u"docs/ ="_s, u"a.bin ="_s, u"b.bin ~"_s}));

    page->toggleRowExpanded(tree().rows().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree().rows().size() == 4; }, 10000));
    EXPECT_EQ(shownRows(tree()).at(1), u"  x.txt ~"_s);
    // One listing for the root and one for docs: the first run did not look into the folder ahead
    // of time.
    EXPECT_EQ(leftLister->calls, 2);
    EXPECT_FALSE(page->leftEntries().front()->pending);
}

TEST_F(FolderPageTest, ARemoteRunWithoutAListerEndsQuietly) {
    const ComparisonTab& tab =
        host.addTab(u"scp://me@host/a"_s, u"scp://me@host/b"_s, ComparisonType::directory);
    tabId = tab.id;
    page = std::make_unique<FolderComparePage>(ComparisonTab{}, host, &root_);
    int asked = 0;
    page->setRemoteListerFactory([&](const QString&, QWidget*) -> std::shared_ptr<RemoteLister> {
        ++asked; // the user cancelled the credential prompt
        return nullptr;
    });
    page->setTab(tab);
    settle();
    EXPECT_EQ(asked, 1); // the right side is not asked after the left failed
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_TRUE(page->leftEntries().empty());
}

TEST_F(FolderPageTest, TextsFollowTheLanguage) {
    open(QString(), QString());
    auto* scope = LocalizationScope::on(&root_);
    ASSERT_NE(scope, nullptr);
    // The widgets already exist, so the new texts have to reach them through the scope; the
    // progress panel follows although it is not the body shown.
    scope->setLocalizations(lookupAppLocalizations(u"de"));
    EXPECT_EQ(page->swapButton()->toolTip(), u"Seiten tauschen"_s);
    EXPECT_EQ(page->progressPanel()->message(), u"Verzeichnisse werden gescannt…"_s);
    EXPECT_EQ(page->filterBar()->title()->text(), u"FILTER"_s);
    // Chip 0 is left only, whereas label 0 of the summary bar is right only; the two rows do not
    // share an order.
    EXPECT_EQ(page->filterBar()->statusChips()[0]->label(), u"Nur links"_s);
}

} // namespace
} // namespace kestrany
