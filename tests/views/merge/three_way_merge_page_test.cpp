/*
 * Drives the merge page through keys, clicks and direct calls, and compares the places where the
 * output lives: the session's merged text, the host's buffer of unsaved text and the file on disk.
 * Building a page starts a merge in the background, so a test has to wait for it before it reads
 * rows or counts. Resolving, undoing and editing then update the session and the buffer, and a
 * successful save writes the file. The fixture answers the save question and records the end of
 * the process, so that neither a dialog nor an exit interrupts a test.
 */
#include "views/merge/three_way_merge_page.h"

#include "diff/merge/merge_test_support.h"
#include "support/temp_dir.h"
#include "ui/views/buttons.h"
#include "views/host/memory_page_host.h"
#include "views/merge/conflict_resolution_bar.h"
#include "views/merge/merge_block_list.h"
#include "views/merge/merge_rows_view.h"
#include "views/merge/unresolved_save_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using testing::lines;
using testing::readAll;
using testing::TempDir;

// Both sides change the second line differently, which gives exactly one conflict between two
// unchanged lines. The markers put left before right and contain no base part.
const QByteArray kBase = "A\nB\nC\n";
const QByteArray kLeft = "A\nx\nC\n";
const QByteArray kRight = "A\ny\nC\n";
const QByteArray kMarkers = "A\n<<<<<<< LEFT\nx\n=======\ny\n>>>>>>> RIGHT\nC\n";

// A memory host on temporary files, and a merge page on one three-way tab of it.
class MergePageTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so the answer and the two records would go before
    // the page whose callbacks use them. Resetting the page here ends it while all of them exist.
    ~MergePageTest() override { page.reset(); }

    // Mind the order: here the output comes before the right input, while addMergeTab takes the
    // right input first. All four are strings, so the compiler would not notice a swap.
    void open(const QString& base, const QString& left, const QString& output,
              const QString& right) {
        host.addMergeTab(base, left, right, output);
        makePage();
        // Clicks and cell positions need real geometry, so the page gets a size and is shown
        // before anything is aimed at.
        page->resize(900, 700);
        page->show();
        waitForMerge();
    }

    // The output path is only named, not created; a test that finds the file there knows that a
    // save wrote it.
    void openFiles(const QString& outputName = QStringLiteral("out.txt")) {
        basePath = dir.write(QStringLiteral("base.txt"), kBase);
        leftPath = dir.write(QStringLiteral("left.txt"), kLeft);
        rightPath = dir.write(QStringLiteral("right.txt"), kRight);
        outputPath = dir.filePath(outputName);
        open(basePath, leftPath, outputPath, rightPath);
    }

    // The page on the last tab; saving with open conflicts answers saveAnyway,
    // and a "--merge" start's end is recorded instead of ending the test.
    void makePage() {
        // Takes the newest tab, so a tab must have been added before. This does not wait for the
        // merge, which lets a test look at the page while it is still loading.
        page = std::make_unique<ThreeWayMergePage>(host.tabs().last(), host);
        // saveAnyway is read when the question comes, not when the callback is set, so a test may
        // change the answer at any time before the save.
        page->setUnresolvedSaveQuestion([this](int unresolved) {
            asked.append(unresolved);
            return saveAnyway;
        });
        page->setEndProcess([this](int code) { endCodes.append(code); });
    }

    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
    // reports its own failures as well.
    void waitForMerge() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page->isLoading(); }, 10000));
        QCoreApplication::processEvents();
    }

    // Runs every merge worker to its end and delivers what it posted, turn
    // after turn: whatever a run would still do has been done, however slow
    // the machine.
    static void settle() {
        // Processing events can start a run, and a finished run can post a result that in turn has
        // to be delivered, so one pass may not be enough. The last call after the loop delivers
        // what the final wait left behind.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
        }
        QCoreApplication::processEvents();
    }

    // The group must still be open, since a resolved group has no bar. The click acts at once, so
    // callers check the result without waiting.
    void clickBar(int group, AcceptMode mode) {
        ConflictResolutionBar* bar = page->rowsView()->conflictBarFor(group);
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar->buttons()->button(mode), Qt::LeftButton);
    }

    // The key goes to the page itself, whichever child has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(page.get(), Qt::Key(key), modifiers);
    }

    TempDir dir;
    MemoryPageHost host;
    std::unique_ptr<ThreeWayMergePage> page;
    QString basePath, leftPath, rightPath, outputPath;
    bool saveAnyway = true;
    QList<int> asked;    // the open conflicts of each question
    QList<int> endCodes; // how a "--merge" start was ended
};

TEST_F(MergePageTest, ResolvingOnTheBarAndSavingWritesTheChosenText) {
    openFiles();
    EXPECT_EQ(page->unresolvedCount(), 1);
    // The first run leaves the merged text, markers included, as unsaved output.
    EXPECT_EQ(host.textBufferFor(outputPath),
              lines({"A", "<<<<<<< LEFT", "x", "=======", "y", ">>>>>>> RIGHT", "C", ""}));

    clickBar(0, AcceptMode::right);
    EXPECT_EQ(page->unresolvedCount(), 0);
    EXPECT_EQ(page->rowsView()->conflictBarFor(0), nullptr);

    // A spy records only what is emitted after its creation, so it has to exist before the save.
    QSignalSpy saved(page.get(), &ThreeWayMergePage::mergeSaved);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(outputPath), QByteArray("A\ny\nC\n"));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.first().first().toString(), outputPath);
    // Once written, the output no longer counts as unsaved.
    EXPECT_FALSE(host.hasTextBuffer(outputPath));
}

TEST_F(MergePageTest, UndoRestoresTheResolutionsSoEverySaveWritesTheMarkers) {
    openFiles();
    clickBar(0, AcceptMode::left);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(page->unresolvedCount(), 1);
    // The exit flow saves this buffer; Ctrl+S saves from the rows: both agree.
    EXPECT_EQ(host.textBufferFor(outputPath), page->session().mergedText());
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(outputPath), kMarkers);

    // Redo still works after the save above, so saving must not clear the history. Below,
    // Ctrl+Shift+Z is checked as a second key for redo.
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(page->unresolvedCount(), 0);
    EXPECT_EQ(host.textBufferFor(outputPath), lines({"A", "x", "C", ""}));
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(page->unresolvedCount(), 0);
}

TEST_F(MergePageTest, LeftThatIsTheOutputKeepsItsResolutionsOverRerunsAndSaves) {
    // Two conflicts; one stays open, so the output holds markers.
    basePath = dir.write(QStringLiteral("base.txt"), "A\nB\nC\nD\nE\n");
    // This file is both the left input and the output. Its path therefore stands for two texts,
    // and a rerun must not take the merged one for the left side.
    leftPath = dir.write(QStringLiteral("work.txt"), "A\nx\nC\nu\nE\n");
    rightPath = dir.write(QStringLiteral("right.txt"), "A\ny\nC\nv\nE\n");
    open(basePath, leftPath, leftPath, rightPath);
    ASSERT_EQ(page->unresolvedCount(), 2);
    clickBar(0, AcceptMode::right);
    // Storing the output under the left key is not a changed input.
    EXPECT_FALSE(page->isLoading());
    const QStringList expected =
        lines({"A", "y", "C", "<<<<<<< LEFT", "u", "=======", "v", ">>>>>>> RIGHT", "E", ""});
    ASSERT_EQ(page->session().mergedText(), expected);

    // The first round reruns while the output is an unsaved buffer, the second after it has been
    // saved over the left file. Both must give the same text with one conflict still open. In the
    // second round the output equals the file, so no unsaved buffer is expected.
    for (int round = 0; round < 2; ++round) {
        press(Qt::Key_F5);
        waitForMerge();
        EXPECT_EQ(page->unresolvedCount(), 1) << round;
        EXPECT_EQ(page->session().mergedText(), expected) << round;
        EXPECT_EQ(host.textBufferFor(leftPath),
                  round == 0 ? std::optional<QStringList>(expected) : std::nullopt);
        // If a rerun read its own output as the left input, the marker lines would turn up as left
        // text.
        for (const MergeLine& row : page->session().rows())
            EXPECT_NE(row.leftText, std::optional<QString>(QStringLiteral("<<<<<<< LEFT")))
                << round;
        // The second round reruns after the output overwrote the left file.
        if (round == 0)
            press(Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_EQ(readAll(leftPath),
              QByteArray("A\ny\nC\n<<<<<<< LEFT\nu\n=======\nv\n>>>>>>> RIGHT\nE\n"));
}

TEST_F(MergePageTest, GitConflictTakesOursFromItsBufferOnce) {
    const QString repo = dir.mkdir(QStringLiteral("repo"));
    // The file on disk holds markers, while the buffer set under the same path below holds our
    // side. The base and theirs paths exist as buffers only, so all three inputs have to come from
    // the host.
    const QString work = dir.write(QStringLiteral("repo/f.txt"), kMarkers); // git's own markers
    const QString base = repo + QStringLiteral("/__git_base__/f.txt");
    const QString theirs = repo + QStringLiteral("/__git_theirs__/f.txt");
    host.setTextBuffer(base, lines({"A", "B", "C"}));
    host.setTextBuffer(work, lines({"A", "x", "C"}));
    host.setTextBuffer(theirs, lines({"A", "y", "C"}));
    open(base, work, work, theirs);
    EXPECT_EQ(page->unresolvedCount(), 1);
    // Storing this choice replaces our text in the buffer, because the output has the same path.
    // The rerun must keep the choice instead of reading "x, y" as the new left input.
    clickBar(0, AcceptMode::bothLeftFirst);
    press(Qt::Key_F5);
    waitForMerge();
    EXPECT_EQ(host.textBufferFor(work), lines({"A", "x", "y", "C"}));
    press(Qt::Key_S, Qt::ControlModifier);
    // The buffers end with "C" and no empty last line, so the file has no final newline. In the
    // other tests an empty last entry in the list stands for it.
    EXPECT_EQ(readAll(work), QByteArray("A\nx\ny\nC"));
}

TEST_F(MergePageTest, OnlyTheNewestRunIsShown) {
    openFiles();
    // Two runs are started without waiting in between, so the older one may finish at any moment,
    // even last. Its result must not replace the newer one.
    dir.write(QStringLiteral("left.txt"), "A\nold\nC\n");
    page->runMerge();
    dir.write(QStringLiteral("left.txt"), "A\nnew\nC\n");
    page->runMerge();
    waitForMerge();
    settle(); // any older run finishes too
    // Row 1 is the second line, the one that differs between the two versions.
    EXPECT_EQ(page->session().rows().at(1).leftText, std::optional<QString>(QStringLiteral("new")));
}

TEST_F(MergePageTest, NoSavedSignalWithoutAWrittenFile) {
    // The folders in this path do not exist, so opening the file for writing fails.
    openFiles(QStringLiteral("missing/dir/out.txt"));
    QSignalSpy saved(page.get(), &ThreeWayMergePage::mergeSaved);
    EXPECT_FALSE(page->saveMergedOutput());
    EXPECT_EQ(saved.count(), 0);
    // The output stays unsaved for the exit flow.
    EXPECT_TRUE(host.hasTextBuffer(outputPath));
}

// Before a run has merged the inputs (and after a failed one) Ctrl+S writes
// nothing: an empty output would end a "--merge" start as saved.
TEST_F(MergePageTest, NothingIsSavedBeforeTheMergeOrAfterAFailedOne) {
    // The setup is written out because openFiles waits for the merge, and this test needs the page
    // while it is still loading.
    basePath = dir.write(QStringLiteral("base.txt"), kBase);
    leftPath = dir.write(QStringLiteral("left.txt"), kLeft);
    rightPath = dir.write(QStringLiteral("right.txt"), kRight);
    outputPath = dir.filePath(QStringLiteral("out.txt"));
    host.addMergeTab(basePath, leftPath, rightPath, outputPath);
    makePage();
    QSignalSpy saved(page.get(), &ThreeWayMergePage::mergeSavedWithConflicts);
    ASSERT_TRUE(page->isLoading());
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(QFile::exists(outputPath));
    EXPECT_TRUE(asked.isEmpty()); // nothing to save yet, so nothing to ask
    waitForMerge();
    // The same key that did nothing a moment ago now saves, markers included, since the fixture
    // answers yes by default.
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(outputPath), kMarkers);
    EXPECT_EQ(saved.count(), 1);

    // A left input that does not exist makes the next run fail after an earlier one has succeeded.
    // The old result must not be saved in its place.
    page->changeMergeInput(MergeSide::left, dir.filePath(QStringLiteral("gone.txt")));
    waitForMerge();
    ASSERT_TRUE(page->errorText().has_value());
    // The first save left this file behind; without removing it the check below could not tell
    // whether a second save wrote anything.
    QFile::remove(outputPath);
    EXPECT_FALSE(page->saveMergedOutput());
    EXPECT_FALSE(QFile::exists(outputPath));
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(MergePageTest, AnEmptyOutputPathAsksEverySaveAndKeepsTheTabs) {
    basePath = dir.write(QStringLiteral("base.txt"), kBase);
    leftPath = dir.write(QStringLiteral("left.txt"), kLeft);
    rightPath = dir.write(QStringLiteral("right.txt"), kRight);
    open(basePath, leftPath, QString(), rightPath);
    QSignalSpy saved(page.get(), &ThreeWayMergePage::mergeSavedWithConflicts);
    // This counter hides the fixture's list of the same name: it counts requests for a target
    // path, not questions about conflicts.
    int asked = 0;
    QString answer;
    // Both variables are captured by reference, so the answer can change between saves. It starts
    // empty, which counts as cancelled.
    page->setSaveTargetChooser([&] {
        ++asked;
        return answer;
    });
    EXPECT_FALSE(page->saveMergedOutput()); // cancelled
    answer = dir.filePath(QStringLiteral("merged.txt"));
    EXPECT_TRUE(page->saveMergedOutput());
    EXPECT_TRUE(page->saveMergedOutput());
    // Three saves ask three times because the chosen path is not kept in the tab, but only the two
    // that wrote a file are signalled.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(readAll(answer), kMarkers);
    EXPECT_TRUE(host.tabs().last().outputPath.isEmpty());
}

TEST_F(MergePageTest, EditingAnOutputLineIsSavedAndUndoable) {
    openFiles();
    clickBar(0, AcceptMode::left);
    MergeBlockList* list = page->blockList();
    ASSERT_FALSE(list->blocks().isEmpty());
    // The arguments are the block and the line within it, both counted from 0.
    list->editLine(0, 0); // "A"
    ASSERT_TRUE(list->lineEditor()->isVisible());
    list->lineEditor()->setText(QStringLiteral("A edited"));
    // Return goes to the editor, not the page, and commits the line.
    QTest::keyClick(list->lineEditor(), Qt::Key_Return);
    EXPECT_EQ(host.textBufferFor(outputPath), lines({"A edited", "x", "C", ""}));
    // Takes back the edit alone: the choice of the left side made earlier is a step of its own and
    // stays.
    page->undoMergeOutput();
    EXPECT_EQ(host.textBufferFor(outputPath), lines({"A", "x", "C", ""}));
    page->redoMergeOutput();
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(outputPath), QByteArray("A edited\nx\nC\n"));
}

TEST_F(MergePageTest, ChangingAnInputPathUpdatesTheTabAndReruns) {
    openFiles();
    // This text equals the right input, so the new run finds nothing to decide.
    const QString other = dir.write(QStringLiteral("other.txt"), "A\ny\nC\n");
    page->inputField(MergeSide::left)->setText(other);
    page->changeMergeInput(MergeSide::left, other);
    waitForMerge();
    // The page must pass the new path on to the host's tab and not just keep it for itself.
    EXPECT_EQ(host.tabs().last().leftPath, other);
    EXPECT_EQ(page->unresolvedCount(), 0); // both sides now make the same change
    EXPECT_EQ(page->session().mergedText(), lines({"A", "y", "C", ""}));
}

TEST_F(MergePageTest, AMissingInputShowsTheReadError) {
    basePath = dir.write(QStringLiteral("base.txt"), kBase);
    rightPath = dir.write(QStringLiteral("right.txt"), kRight);
    // The left file is never written. The failed run must also leave no output buffer, or the exit
    // flow would offer to save a merge that never took place.
    open(basePath, dir.filePath(QStringLiteral("gone.txt")),
         dir.filePath(QStringLiteral("out.txt")), rightPath);
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), QStringLiteral("Failed to read one or both files."));
    EXPECT_FALSE(host.hasTextBuffer(dir.filePath(QStringLiteral("out.txt"))));
}

// Chooses the menu entry labelled `label` of the popup that opens next.
void chooseFromNextMenu(const QString& label, bool* sawMenu, QStringList* entries) {
    // An open menu runs its own event loop and blocks the caller, so the choice has to be queued
    // before the menu opens. The timer then fires inside that loop. If no menu opens, it fires at
    // the next event processing and changes nothing. Both pointers must stay valid until then.
    QTimer::singleShot(0, [label, sawMenu, entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        *sawMenu = true;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries->append(action->text());
            if (action->text() == label)
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // Without a matching entry the menu is closed, since it would otherwise keep its loop
            // running and the test would hang.
            menu->close();
        }
    });
}

TEST_F(MergePageTest, CellMenusResolveTheWholeGroupAndUnchangedRowsHaveNone) {
    openFiles();
    MergeRowsView* rows = page->rowsView();
    bool sawMenu = false;
    QStringList entries;
    chooseFromNextMenu(QStringLiteral("Both (R+L)"), &sawMenu, &entries);
    const QRect base = rows->cellRect(1, 1);
    // The event carries a position within the viewport, which finds the cell, and a global one for
    // placing the menu.
    QContextMenuEvent onBase(QContextMenuEvent::Mouse, base.center(),
                             rows->viewport()->mapToGlobal(base.center()));
    QApplication::sendEvent(rows->viewport(), &onBase);
    EXPECT_TRUE(sawMenu);
    EXPECT_EQ(entries, QStringList({QStringLiteral("Accept left"), QStringLiteral("Accept right"),
                                    QStringLiteral("Both (L+R)"), QStringLiteral("Both (R+L)")}));
    // Right before left puts y ahead of x.
    EXPECT_EQ(host.textBufferFor(outputPath), lines({"A", "y", "x", "C", ""}));

    // The flag still holds the result of the first menu and has to be cleared for the second check
    // to mean anything.
    sawMenu = false;
    chooseFromNextMenu(QString(), &sawMenu, &entries);
    const QRect unchanged = rows->cellRect(0, 1);
    QContextMenuEvent onUnchanged(QContextMenuEvent::Mouse, unchanged.center(),
                                  rows->viewport()->mapToGlobal(unchanged.center()));
    QApplication::sendEvent(rows->viewport(), &onUnchanged);
    // With no menu there is no inner loop, so the queued timer fires here, while the flag and the
    // list it writes to still exist.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sawMenu);
}

TEST_F(MergePageTest, EveryGroupWithAnOpenConflictHasItsBar) {
    // Here the group of the conflict begins with a one-sided row.
    basePath = dir.write(QStringLiteral("base.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
    // Right alone changes line four, and both sides change line five. The two rows are adjacent,
    // so they fall into one group whose first row is not a conflict.
    leftPath = dir.write(QStringLiteral("left.txt"), "one\nTWO\nthree\nfour\nfive-left\nsix\n");
    rightPath = dir.write(QStringLiteral("right.txt"), "one\ntwo\nthree\n4\nfive-right\nsix\n");
    open(basePath, leftPath, dir.filePath(QStringLiteral("out.txt")), rightPath);
    // Collects the group numbers of conflict rows; a group with several such rows is checked once.
    QSet<int> open;
    for (const MergeLine& row : page->session().rows())
        if (row.status == ThreeWayStatus::conflict)
            open.insert(*row.changeGroup);
    // Without this the loop below could run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(open.isEmpty());
    for (int group : open)
        EXPECT_NE(page->rowsView()->conflictBarFor(group), nullptr) << group;
}

TEST_F(MergePageTest, ARemoteInputWaitsForItsContentThenMerges) {
    basePath = dir.write(QStringLiteral("base.txt"), kBase);
    leftPath = dir.write(QStringLiteral("left.txt"), kLeft);
    const QString remote = QStringLiteral("https://127.0.0.1:9/right.txt");
    host.addMergeTab(basePath, leftPath, remote, dir.filePath(QStringLiteral("out.txt")));
    makePage();
    page->show();
    // waitForMerge would run into its time limit here, because the merge cannot finish without the
    // content. Settling instead shows that the page is waiting and not merely slow.
    settle();
    EXPECT_TRUE(page->isLoading()); // on the progress panel until the content arrives
    // The missing input is fetched through the host, once, and only it.
    EXPECT_EQ(host.fetchRequests(), QStringList{remote});
    // Delivering the bytes is enough: no run is started by hand, so the page must notice the
    // content by itself.
    host.setBytes(remote, kRight);
    waitForMerge();
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_EQ(page->unresolvedCount(), 1);
}

TEST_F(MergePageTest, HoveringAnOpenConflictInTheOutputOffersTheChoices) {
    openFiles();
    MergeBlockList* list = page->blockList();
    ASSERT_EQ(list->conflictBlocks().size(), 1);
    const QRect conflict = list->blockRect(list->conflictBlocks().first());
    QTest::mouseMove(list->viewport(), conflict.center());
    // The buttons need not appear within the mouse move itself, so the test waits until they can
    // be clicked.
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->hoverButtons()->isVisible(); }, 10000));
    QTest::mouseClick(list->hoverButtons()->button(AcceptMode::left), Qt::LeftButton);
    EXPECT_EQ(page->unresolvedCount(), 0);
    EXPECT_EQ(host.textBufferFor(outputPath), lines({"A", "x", "C", ""}));
}

TEST_F(MergePageTest, ConflictNavigationStopsAtTheEnds) {
    basePath = dir.write(QStringLiteral("base.txt"), "A\nB\nC\nD\nE\n");
    leftPath = dir.write(QStringLiteral("left.txt"), "A\nx\nC\nu\nE\n");
    rightPath = dir.write(QStringLiteral("right.txt"), "A\ny\nC\nv\nE\n");
    open(basePath, leftPath, dir.filePath(QStringLiteral("out.txt")), rightPath);
    MergeBlockList* list = page->blockList();
    ASSERT_EQ(list->conflictBlocks().size(), 2);
    // The index counts conflicts, not blocks, and starts at the first one. A step back stays at 0,
    // and of two steps forward the second stays at 1: navigation does not wrap round.
    EXPECT_EQ(list->currentConflict(), 0);
    list->jumpToConflict(-1);
    EXPECT_EQ(list->currentConflict(), 0);
    list->jumpToConflict(1);
    list->jumpToConflict(1);
    EXPECT_EQ(list->currentConflict(), 1);
}

// Two open conflicts, so the question counts them.
const QByteArray kTwoBase = "A\nB\nC\nD\nE\n";
// Lines two and four conflict, and the unchanged C between them keeps them apart as two groups.
const QByteArray kTwoLeft = "A\nx\nC\nu\nE\n";
const QByteArray kTwoRight = "A\ny\nC\nv\nE\n";
const QByteArray kTwoMarkers = "A\n<<<<<<< LEFT\nx\n=======\ny\n>>>>>>> RIGHT\nC\n"
                               "<<<<<<< LEFT\nu\n=======\nv\n>>>>>>> RIGHT\nE\n";

TEST_F(MergePageTest, SavingWithOpenConflictsWritesTheMarkersOnlyWhenTheUserSaysSo) {
    // In merge mode a save with open conflicts ends the process with 1. Cancelling ends nothing in
    // either mode, and neither does saving outside merge mode.
    const struct {
        const char* name;
        bool mergeMode;
        bool saveAnyway;
        bool written;
        QList<int> endCodes;
    } cases[] = {
        {"cancel", false, false, false, {}},
        {"cancel in merge mode", true, false, false, {}},
        {"save anyway", false, true, true, {}},
        {"save anyway in merge mode ends with 1", true, true, true, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass adds another tab to the same host and works on that one. The mode is set
        // before its page is built.
        host.setMergeMode(c.mergeMode);
        basePath = dir.write(QStringLiteral("base.txt"), kTwoBase);
        leftPath = dir.write(QStringLiteral("left.txt"), kTwoLeft);
        rightPath = dir.write(QStringLiteral("right.txt"), kTwoRight);
        outputPath = dir.filePath(QStringLiteral("out.txt"));
        // Passes share the output path, so a file left by an earlier one would make a cancelled
        // save look written.
        QFile::remove(outputPath);
        asked.clear();
        endCodes.clear();
        saveAnyway = c.saveAnyway;
        open(basePath, leftPath, outputPath, rightPath);
        QSignalSpy resolved(page.get(), &ThreeWayMergePage::mergeSaved);
        QSignalSpy withConflicts(page.get(), &ThreeWayMergePage::mergeSavedWithConflicts);

        press(Qt::Key_S, Qt::ControlModifier);
        // One question with the count of open conflicts is expected, whether or not the answer is
        // yes.
        EXPECT_EQ(asked, QList<int>({2}));
        EXPECT_EQ(QFile::exists(outputPath), c.written);
        if (c.written) {
            EXPECT_EQ(readAll(outputPath), kTwoMarkers);
            ASSERT_EQ(withConflicts.count(), 1);
            // The second argument of the signal is the number of conflicts left open.
            EXPECT_EQ(withConflicts.first().at(1).toInt(), 2);
        } else {
            // The merged text stays unsaved for the exit flow.
            EXPECT_TRUE(host.hasTextBuffer(outputPath));
            EXPECT_EQ(withConflicts.count(), 0);
        }
        // A file with markers is never reported as a finished merge.
        EXPECT_EQ(resolved.count(), 0);
        EXPECT_EQ(endCodes, c.endCodes);
        // Ends this page before the next pass rewrites the files and changes the host, so that two
        // pages never work on the same output.
        page.reset();
    }
}

TEST_F(MergePageTest, ResolvingEveryConflictFirstSavesWithoutAsking) {
    host.setMergeMode(true);
    openFiles();
    clickBar(0, AcceptMode::left);
    QSignalSpy resolved(page.get(), &ThreeWayMergePage::mergeSaved);
    QSignalSpy withConflicts(page.get(), &ThreeWayMergePage::mergeSavedWithConflicts);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(readAll(outputPath), QByteArray("A\nx\nC\n"));
    // The window ends a merge that was saved resolved with 0.
    EXPECT_EQ(resolved.count(), 1);
    EXPECT_EQ(withConflicts.count(), 0);
    // The page itself ends the process only after saving with open conflicts. Here it just emits
    // mergeSaved and leaves the exit code to the receiver.
    EXPECT_TRUE(endCodes.isEmpty());
}

// Answers the next save question through its buttons, or with a key.
void answerNextQuestion(std::function<void(UnresolvedSaveDialog&)> answer, QString* title) {
    // The modal dialog blocks the save that opens it, so the answer is queued first and runs
    // inside the dialog's event loop. It is moved into the timer because this function has
    // returned by then.
    QTimer::singleShot(0, [answer = std::move(answer), title] {
        auto* dialog = qobject_cast<UnresolvedSaveDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        *title = dialog->titleLabel()->text();
        // Runs after the title has been copied, since the answer closes the dialog.
        answer(*dialog);
    });
}

TEST_F(MergePageTest, TheSaveQuestionKeepsTheFileUnlessSaveAnywayIsChosen) {
    openFiles();
    page->setUnresolvedSaveQuestion({}); // the real dialog
    QString title;
    // Return on the question as it opens takes the focused "Cancel".
    answerNextQuestion(
        [](UnresolvedSaveDialog& dialog) {
            // The focus decides what Return does, so it is checked first: a hasty Return must not
            // write a file with markers.
            EXPECT_EQ(dialog.focusWidget(), dialog.cancelButton());
            QTest::keyClick(&dialog, Qt::Key_Return);
        },
        &title);
    EXPECT_FALSE(page->saveMergedOutput());
    EXPECT_EQ(title, QStringLiteral("Save with 1 unresolved conflict?"));
    EXPECT_FALSE(QFile::exists(outputPath));

    // Escape has to count as a refusal too. The earlier refusal must not have used up the merge
    // either, because the third save still writes it.
    answerNextQuestion(
        [](UnresolvedSaveDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, &title);
    EXPECT_FALSE(page->saveMergedOutput());
    EXPECT_FALSE(QFile::exists(outputPath));

    answerNextQuestion([](UnresolvedSaveDialog& dialog) { dialog.saveButton()->click(); }, &title);
    EXPECT_TRUE(page->saveMergedOutput());
    EXPECT_EQ(readAll(outputPath), kMarkers);
}

} // namespace
} // namespace kestrany
