/*
 * Drives a text compare page the way a user would, with key events and mouse clicks on its view,
 * and checks the rows, the text buffers in the host and the bytes written by Ctrl+S. Each fixture
 * test calls open() first, which writes two files, adds a tab and waits for the first run to be
 * shown. An edit that keeps the line count is expected to re-evaluate its row in place, while
 * splits, copies and undo start a silent run that the tests wait for or hold back. One plain test
 * calls the static row rebuild directly, without a page.
 */
#include "views/text/text_compare_page.h"

#include "support/temp_dir.h"
#include "text/compared_files_watcher.h"
#include "text/text_compare_run.h"
#include "text/text_decoding.h"
#include "ui/l10n/localization_scope.h"
#include "views/host/memory_page_host.h"
#include "views/text/text_diff_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::readAll;
using testing::TempDir;

// An upper bound for one wait, not a delay: qWaitFor returns as soon as its condition holds, so
// only a failing wait uses the full time.
constexpr int kRunTimeoutMs = 20000;

// Sets just the line numbers, texts and status. Header, group and moved-block fields keep their
// defaults, so a test that needs them sets them on the returned line.
DiffLine row(std::optional<int> left, std::optional<QString> leftText, std::optional<int> right,
             std::optional<QString> rightText, DiffStatus status) {
    DiffLine line;
    line.leftLine = left;
    line.leftContent = std::move(leftText);
    line.rightLine = right;
    line.rightContent = std::move(rightText);
    line.status = status;
    return line;
}

// The window's shared state on temporary files and one page in a shown root,
// with the view's typing clock in the test's hands.
class PageEditingTest : public ::testing::Test {
  protected:
    // The scope and the layout are created with root_ as parent, so root_ deletes them. The root
    // has a fixed size and is shown before a page is added, because the tests click at pixel
    // positions inside the laid-out view.
    PageEditingTest() {
        host_.setSyntaxHighlighting(false);
        new LocalizationScope(&root_, std::shared_ptr<const AppLocalizations>(
                                          AppLocalizations::delegate.load(u"en")));
        new QVBoxLayout(&root_);
        root_.resize(1000, 600);
        root_.show();
    }
    // The page goes first, then the wait lets tasks still in the global thread pool end while
    // host_ and dir_ exist; members are destroyed only after this body.
    ~PageEditingTest() override {
        page_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Replaces the current page with one on a new tab. The serial number gives every call its own
    // file names, so in a test that opens several pairs, buffers and bookmarks kept by path do not
    // carry over from the pair before.
    TextComparePage& open(const QByteArray& leftBytes, const QByteArray& rightBytes) {
        left_ = dir_.write(u"left%1.txt"_s.arg(serial_), leftBytes);
        right_ = dir_.write(u"right%1.txt"_s.arg(serial_), rightBytes);
        ++serial_;
        host_.addTab(left_, right_);
        host_.selectTab(host_.count() - 1);
        page_.reset();
        page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, &root_);
        root_.layout()->addWidget(page_.get());
        page_->watcher()->stopWatching();
        // The counter is reset and connected before the page is shown, since the wait below needs
        // the first run to finish after the connection exists.
        runs_ = 0;
        QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                         [this] { ++runs_; });
        page_->show();
        EXPECT_TRUE(waitForRuns(1));
        // The clock is a lambda that reads now_ on each call, so a test moves time by adding to
        // now_. open() does not set now_ back.
        view()->setClock([this] { return now_; });
        return *page_;
    }
    // The count is a total since open(), not a number of further runs: the first load is run 1, so
    // waitForRuns(2) waits for the first recompute after it. Returns false on timeout; events are
    // processed meanwhile.
    bool waitForRuns(int count) {
        return QTest::qWaitFor([&] { return runs_ >= count; }, kRunTimeoutMs);
    }
    TextDiffView* view() const { return page_->view(); }
    // The y of a row's middle in the pane, for mouse clicks. The index into the diff rows is
    // mapped to a view row first, then the scroll offset is taken off: a top of 140, an offset of
    // 100 and a line height of 20 give 50.
    int rowY(int row) const {
        const int viewRow = view()->model().viewRowOfRow(row);
        return int(view()->model().viewRowTop(viewRow) - view()->leftOffset() +
                   view()->model().lineRowHeight() / 2);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view(), Qt::Key(k), modifiers);
    }
    // Sends one press per QChar with an unknown key code, so the view can take the character only
    // from the event's text. No release events follow, and a character outside the BMP would
    // arrive as two surrogate halves.
    void type(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(view(), &press);
        }
    }
    void save() { QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier); }
    // A slow recompute on demand: every worker result waits in held_.
    void holdResults() {
        // The hold belongs to the current page, so call this after open(). The page hands over a
        // function that shows the result; keeping them in arrival order lets a test release them
        // oldest first.
        page_->setResultHold(
            [this](std::function<void()> release) { held_.push_back(std::move(release)); });
    }
    // Lets every held result go, oldest first, and later ones through at once;
    // true once a run has been shown.
    bool releaseResults() {
        // Read before releasing, because a release may finish a run at once and that run has to
        // count.
        const int before = runs_;
        page_->setResultHold({});
        // exchange empties held_ and the loop walks the returned vector, so nothing a release does
        // to held_ can disturb the iteration.
        for (const std::function<void()>& release : std::exchange(held_, {}))
            release();
        return waitForRuns(before + 1);
    }
    // The right chevron of the change block holding the left line (copies it
    // left to right), clicked in the centre strip.
    void copyBlockToRightAt(int leftLine) {
        // A failed ASSERT here leaves only this helper; the calling test continues and its own
        // checks then fail on the missing copy.
        const int row = rowOfLine(view()->rows(), true, leftLine);
        ASSERT_GE(row, 0);
        const int block = view()->model().blockOfRow(row);
        ASSERT_GE(block, 0);
        // The click goes to the block's first row, so any left line inside the block can be passed
        // in. In the strip, x 50 hits the right chevron, 30 the middle place and 10 the left
        // chevron.
        const int first = view()->model().blocks()[size_t(block)].start;
        QTest::mouseClick(view()->centreStrip(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(50, rowY(first)));
    }
    int undoDepth() {
        // Counted by popping, then put back in order.
        QList<UndoEntry> entries;
        // Entries pop newest first, so prepending leaves the oldest at the front and pushing from
        // the front rebuilds the same stack. This acts on the history of the active tab.
        while (std::optional<UndoEntry> entry = host_.popUndo())
            entries.prepend(*entry);
        for (const UndoEntry& entry : entries)
            host_.pushUndo(entry.path, entry.lines);
        return int(entries.size());
    }

    TempDir dir_;
    MemoryPageHost host_;
    QWidget root_;
    // Also a child widget of root_, so it must be destroyed before root_ or it would be deleted
    // twice. Being declared after root_ ensures that order too.
    std::unique_ptr<TextComparePage> page_;
    QString left_;
    QString right_;
    int serial_ = 0;
    int runs_ = 0;
    qint64 now_ = 0;
    // Results the page has computed but not yet shown, oldest first; filled only between
    // holdResults() and releaseResults().
    std::vector<std::function<void()>> held_;
};

TEST_F(PageEditingTest, ReplacingOneCharacterReevaluatesOnlyItsRowWithoutARun) {
    TextComparePage& page = open("abc\nsame\n", "abd\nsame\n");
    const SharedDiffRows before = page.rows();
    const int workers = page.workerRuns();
    // Delete turns "abc" into "ab" and the typed "d" makes "abd". These are two edits to the same
    // row, hence two re-evaluations below and no worker run.
    view()->moveCaret(0, true, 2);
    key(Qt::Key_Delete);
    type(u"d"_s);
    EXPECT_EQ(page.rowsReevaluated(), 2);
    EXPECT_EQ(page.workerRuns(), workers);
    EXPECT_EQ(page.silentRunsStarted(), 0);
    ASSERT_EQ(page.rows()->size(), before->size());
    EXPECT_EQ(page.rows()->front().status, DiffStatus::same);
    EXPECT_EQ(page.rows()->front().leftContent, u"abd"_s);
    // Every other row is the one the run gave.
    for (size_t i = 1; i < before->size(); ++i)
        EXPECT_EQ((*page.rows())[i], (*before)[i]);
    // The buffer's last, empty string stands for the text after the final newline; joining the
    // lines on save gives that newline back.
    EXPECT_EQ(host_.textBufferFor(left_), (QStringList{u"abd"_s, u"same"_s, QString()}));
}

TEST_F(PageEditingTest, EnterSplitsTheLineAndRunsSilently) {
    TextComparePage& page = open("onetwo\n", "one\ntwo\n");
    view()->moveCaret(0, true, 3);
    key(Qt::Key_Return);
    // The split changes the number of lines, so the rows cannot be patched in place: a silent run
    // starts and the re-evaluation count stays at 0.
    EXPECT_EQ(page.silentRunsStarted(), 1);
    EXPECT_EQ(page.rowsReevaluated(), 0);
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_TRUE(allRowsSame(*page.rows()));
    // The caret follows the split-off line into the new rows.
    ASSERT_TRUE(view()->caret());
    EXPECT_EQ(page.rows()->at(size_t(view()->caret()->row)).leftLine, 2);
    save();
    EXPECT_EQ(readAll(left_), QByteArray("one\ntwo\n"));
}

TEST_F(PageEditingTest, UndoRestoresTheSideBeforeTheLastBurstAndRedoTheEditAgain) {
    TextComparePage& page = open("x\n", "x\n");
    view()->moveCaret(0, true, 1);
    // The keys fall at 0, 400 and 1000. A gap of 400 continues the burst and one of 600 starts
    // another, so the undo stack holds "x" (before a) and "xab" (before c).
    type(u"a"_s);
    now_ += 400;
    type(u"b"_s); // the same burst
    now_ += 600;
    type(u"c"_s); // a new one
    EXPECT_EQ(undoDepth(), 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host_.textBufferFor(left_), (QStringList{u"xab"_s, QString()}));
    // Typing within the line started no run, so the undo's recompute is the second one since
    // open().
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(page.rows()->front().leftContent, u"xab"_s);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host_.textBufferFor(left_), (QStringList{u"x"_s, QString()}));
    ASSERT_TRUE(waitForRuns(3));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(host_.textBufferFor(left_), (QStringList{u"xab"_s, QString()}));
    ASSERT_TRUE(waitForRuns(4));
    // A new edit clears what redo could bring back.
    view()->moveCaret(0, true, 0);
    // The clock has not moved since "c" was typed, yet this key must not join that burst: it needs
    // an undo entry of its own after the undo and redo steps.
    type(u"n"_s);
    EXPECT_FALSE(host_.popRedo());
    // The redo step put the older side back on the undo stack; the edit adds one.
    EXPECT_EQ(undoDepth(), 2);
}

TEST_F(PageEditingTest, TheHistoryBelongsToTheActiveTab) {
    TextComparePage& page = open("x\n", "x\n");
    view()->moveCaret(0, true, 1);
    type(u"a"_s);
    ASSERT_EQ(undoDepth(), 1);
    // Only the host's active tab changes; page_ stays the page of the first pair, and the keys
    // below still go to its view.
    host_.addTab(u"/elsewhere/a"_s, u"/elsewhere/b"_s);
    host_.selectTab(host_.count() - 1);
    const int silent = page.silentRunsStarted();
    key(Qt::Key_Z, Qt::ControlModifier); // the other tab has nothing to undo
    EXPECT_EQ(page.silentRunsStarted(), silent);
    EXPECT_EQ(host_.textBufferFor(left_), (QStringList{u"xa"_s, QString()}));
    // The extra tab was appended last, so the page's own tab is the one before it. Its single undo
    // entry must have survived the Ctrl+Z pressed while the other tab was active.
    host_.selectTab(host_.count() - 2);
    EXPECT_EQ(undoDepth(), 1);
}

struct CopyCase {
    const char* name;
    QByteArray left;
    QByteArray right;
    enum Kind { row, menuRow, selection, block } kind;
    bool fromLeft;
    // 0 means the case has no source line to look up: the row with status added is used, as its
    // left side is a gap.
    int line;            // the source line of the copied row or block (1-based)
    bool savesLeft;      // which file receives the copy
    QByteArray expected; // its bytes after Ctrl+S
};

// Each case opens its own pair, performs one kind of copy, waits for its recompute, saves and
// compares bytes. In the block case, left lines b and x replace B, so the right file becomes a, b,
// x, c.
TEST_F(PageEditingTest, CopyingToTheOtherSideThenSavingWritesExactlyTheExpectedFile) {
    const CopyCase cases[] = {
        {"an added row from the right", "a\nc\n", "a\nb\nc\n", CopyCase::row, false, 2, true,
         "a\nb\nc\n"},
        {"an added row from the left drops it on the right", "a\nc\n", "a\nb\nc\n",
         CopyCase::menuRow, true, 0, false, "a\nc\n"},
        {"a selection from the right", "a\nb\nc\n", "a\nB\nc\n", CopyCase::selection, false, 2,
         true, "a\nB\nc\n"},
        {"a block of a modified and a removed row", "a\nb\nx\nc\n", "a\nB\nc\n", CopyCase::block,
         true, 2, false, "a\nb\nx\nc\n"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextComparePage& page = open(c.left, c.right);
        // A reference into the page's current rows, read only to find the target; the copy that
        // follows may put other rows in their place.
        const DiffRows& rows = *page.rows();
        int target = -1;
        if (c.line > 0) {
            target = rowOfLine(rows, c.fromLeft, c.line);
        } else {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].status == DiffStatus::added)
                    target = int(i);
        }
        ASSERT_GE(target, 0);
        QWidget* pane = c.fromLeft ? view()->leftPane() : view()->rightPane();
        QWidget* strip = view()->centreStrip();
        switch (c.kind) {
        case CopyCase::row:
            // Picking the row offers its copy in the strip's middle place.
            QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, QPoint(80, rowY(target)));
            ASSERT_EQ(view()->selectedRow(), target);
            QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(30, rowY(target)));
            break;
        case CopyCase::menuRow: {
            // A gap cell cannot be picked: the row menu offers the copy.
            bool ran = false;
            // The item is found by its exact label, and the ran flag makes the case fail if no
            // item has that text, rather than saving an unchanged file.
            for (const TextDiffView::RowMenuItem& item : view()->rowMenuItems(target, c.fromLeft))
                if (item.label == u"Copy line left ➜ right"_s) {
                    item.action();
                    ran = true;
                }
            ASSERT_TRUE(ran);
            break;
        }
        case CopyCase::selection:
            QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, QPoint(80, rowY(target)));
            // Home and then Shift+End select the whole text of the clicked line, here "B", so the
            // strip's middle place copies the selection.
            key(Qt::Key_Home);
            key(Qt::Key_End, Qt::ShiftModifier);
            ASSERT_TRUE(view()->hasSelection());
            QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(30, rowY(target)));
            break;
        case CopyCase::block: {
            const int block = page.view()->model().blockOfRow(target);
            ASSERT_GE(block, 0);
            const int first = page.view()->model().blocks()[size_t(block)].start;
            // The right chevron copies left to right, the left one right to left.
            QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier,
                              QPoint(c.fromLeft ? 50 : 10, rowY(first)));
            break;
        }
        }
        const QString saved = c.savesLeft ? left_ : right_;
        // The receiving side must have its buffer as soon as the copy is made, before any
        // recompute has finished.
        ASSERT_TRUE(host_.hasTextBuffer(saved));
        ASSERT_TRUE(waitForRuns(2));
        save();
        EXPECT_EQ(readAll(saved), c.expected);
        page_.reset();
    }
}

// Copies and keys while the recompute after an earlier copy or key is still
// running: each applies to the rows it was made from, and nothing is lost.
TEST_F(PageEditingTest, TwoBlockCopiesBeforeTheRecomputeEndsAreBothSaved) {
    TextComparePage& page = open("a\nL1\nb\nc\nL2\nd\n", "a\nR1\nb\nc\nR2\nd\n");
    holdResults();
    copyBlockToRightAt(2);
    ASSERT_EQ(page.silentRunsStarted(), 1);
    // The copy shows before its recompute ends.
    EXPECT_EQ(view()->sideLines(false).at(1), u"L1"_s);
    copyBlockToRightAt(5);
    // Runs are counted when they start, so the count rises although both results are still held.
    ASSERT_EQ(page.silentRunsStarted(), 2);
    EXPECT_EQ(host_.textBufferFor(right_),
              (QStringList{u"a"_s, u"L1"_s, u"b"_s, u"c"_s, u"L2"_s, u"d"_s, QString()}));
    // The first copy's result is released first and knows nothing of the second copy; showing it
    // must not undo L2 in the buffer.
    ASSERT_TRUE(releaseResults());
    save();
    EXPECT_EQ(readAll(right_), QByteArray("a\nL1\nb\nc\nL2\nd\n"));
}

TEST_F(PageEditingTest, ALineSplitThenACopyBeforeTheRecomputeEndsKeepsBoth) {
    TextComparePage& page = open("a\nL1\nb\nc\n", "a\nR1\nb\nc\n");
    holdResults();
    view()->moveCaret(rowOfLine(view()->rows(), false, 4), false, 0);
    key(Qt::Key_Return); // a new line count: the rows wait for the recompute
    ASSERT_EQ(page.silentRunsStarted(), 1);
    copyBlockToRightAt(2); // made from the rows without the split
    ASSERT_TRUE(releaseResults());
    save();
    EXPECT_EQ(readAll(right_), QByteArray("a\nL1\nb\n\nc\n"));
}

TEST_F(PageEditingTest, TypingAfterACopyBeforeTheRecomputeEndsKeepsBoth) {
    TextComparePage& page = open("a\nL1\nb\nc\n", "a\nR1\nb\nc\n");
    holdResults();
    copyBlockToRightAt(2);
    // Same line count: taken in place, so the copy's recompute, which read the
    // side before the key, is not shown; another run follows.
    view()->moveCaret(rowOfLine(view()->rows(), false, 3), false, 1);
    type(u"!"_s);
    // Only the typed key counts as a re-evaluation; the copy before it went through a silent run.
    EXPECT_EQ(page.rowsReevaluated(), 1);
    ASSERT_TRUE(releaseResults());
    EXPECT_EQ(page.rows()->at(2).rightContent, u"b!"_s);
    save();
    EXPECT_EQ(readAll(right_), QByteArray("a\nL1\nb!\nc\n"));
}

TEST_F(PageEditingTest, TypingAfterAnUndoBeforeTheRecomputeEndsKeepsTheUndo) {
    open("a\nL1\nb\n", "a\nR1\nb\n");
    // This copy is allowed to finish before holding begins, so the only result outstanding when
    // "?" is typed comes from the undo and what follows it.
    copyBlockToRightAt(2);
    ASSERT_TRUE(waitForRuns(2));
    holdResults();
    key(Qt::Key_Z, Qt::ControlModifier); // the right side is R1 again
    view()->moveCaret(rowOfLine(view()->rows(), false, 3), false, 1);
    type(u"?"_s);
    ASSERT_TRUE(releaseResults());
    save();
    EXPECT_EQ(readAll(right_), QByteArray("a\nR1\nb?\n"));
}

TEST_F(PageEditingTest, ARowWithALineOnOneSideOnlyAddsNoBlankLineToTheOtherWhenSaved) {
    // A semantic-style result: a header row and a same row that holds only a
    // left line, handed to the page through the result cache.
    const QByteArray leftBytes = "fn a\nbody\n";
    const QByteArray rightBytes = "fn a\n";
    const QString leftPath = dir_.write(u"seed_left.txt"_s, leftBytes);
    const QString rightPath = dir_.write(u"seed_right.txt"_s, rightBytes);
    // The header row holds no line on either side, so it shifts row indexes: "fn a" is row 1 and
    // "body" is row 2 in the caret moves below.
    DiffLine header;
    header.isHeader = true;
    header.groupId = 1;
    const DiffRows rows{header, row(1, u"fn a"_s, 1, u"fn a"_s, DiffStatus::same),
                        row(2, u"body"_s, std::nullopt, std::nullopt, DiffStatus::same),
                        row(3, QString(), 2, QString(), DiffStatus::same)};
    // Reading the files through the decoder gives the same line lists the page will get, including
    // the empty last line: three on the left, two on the right.
    const QStringList leftLines = readTextFile(leftPath)->lines;
    const QStringList rightLines = readTextFile(rightPath)->lines;
    // The pair the page opens has the same content, so the same cache key.
    host_.cacheResult(diffResultCacheKey(leftLines, rightLines, DiffOptions::defaults(),
                                         std::nullopt, std::nullopt),
                      std::make_shared<const DiffRows>(rows));
    TextComparePage& page = open(leftBytes, rightBytes);
    // Zero worker runs shows the cached rows were used. With a different key the page would
    // compute its own rows, and the one-sided row would not be tested.
    ASSERT_EQ(page.workerRuns(), 0);
    ASSERT_EQ(*page.rows(), rows);

    view()->moveCaret(1, false, 4);
    type(u"!"_s);
    EXPECT_EQ(page.rowsReevaluated(), 1);
    // Still two lines: the row holding only "body" on the left adds nothing to the right buffer.
    EXPECT_EQ(host_.textBufferFor(right_), (QStringList{u"fn a!"_s, QString()}));
    view()->moveCaret(2, true, 4);
    type(u"?"_s);
    // Both sides have been edited, and one Ctrl+S writes both files.
    save();
    EXPECT_EQ(readAll(right_), QByteArray("fn a!\n"));
    EXPECT_EQ(readAll(left_), QByteArray("fn a\nbody?\n"));
}

struct RebuildCase {
    const char* name;
    DiffLine before;
    int lineIndex;
    bool isLeft;
    QStringList left;
    QStringList right;
    std::optional<DiffStatus> status; // none: no in-place rebuild
};

TEST(RebuildRow, KeepsAddedAndRemovedAndComparesTheRestUnderTheOptions) {
    DiffOptionsChanges ignoreCase;
    ignoreCase.ignoreCase = true;
    const DiffOptions options = DiffOptions::defaults().copyWith(ignoreCase);
    DiffLine moved = row(1, u"a"_s, 1, u"a"_s, DiffStatus::moved);
    moved.movedBlockId = 1;
    const RebuildCase cases[] = {
        {"same after a change of case",
         row(1, u"a"_s, 1, u"b"_s, DiffStatus::modified),
         0,
         true,
         {u"B"_s},
         {u"b"_s},
         DiffStatus::same},
        {"modified",
         row(1, u"a"_s, 1, u"a"_s, DiffStatus::same),
         0,
         false,
         {u"a"_s},
         {u"z"_s},
         DiffStatus::modified},
        {"removed stays removed",
         row(1, u"a"_s, std::nullopt, std::nullopt, DiffStatus::removed),
         0,
         true,
         {u"q"_s},
         {},
         DiffStatus::removed},
        {"a moved row needs a run", moved, 0, true, {u"b"_s}, {u"a"_s}, std::nullopt},
        {"no row holds the line",
         row(1, u"a"_s, 1, u"a"_s, DiffStatus::same),
         4,
         true,
         {u"a"_s},
         {u"a"_s},
         std::nullopt},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Group fields are filled in so that the checks below can show the rebuilt row drops them;
        // a row without a group would pass either way.
        DiffLine grouped = c.before;
        grouped.groupId = 7;
        grouped.isGroupStart = true;
        const std::optional<DiffRows> rows =
            TextComparePage::rebuildRow(c.lineIndex, c.isLeft, c.left, {grouped}, options, c.right);
        ASSERT_EQ(rows.has_value(), c.status.has_value());
        // Cases that expect no rebuild end here, as there is no row to look at.
        if (!rows)
            continue;
        EXPECT_EQ(rows->front().status, *c.status);
        EXPECT_FALSE(rows->front().groupId);
        EXPECT_FALSE(rows->front().isGroupStart);
        EXPECT_EQ(rows->front().leftLine, c.before.leftLine);
    }
}

TEST_F(PageEditingTest, AnchorsAddAndRemoveWithAVisibleRunEach) {
    TextComparePage& page = open("a\nb\nc\n", "x\ny\nc\n");
    // Taken after the first load, so the final count covers just the two anchor changes.
    const int visible = page.visibleRunsStarted();
    page.addAnchor({1, 2});
    EXPECT_EQ(page.options().anchors, (QList<LineAnchor>{{1, 2}}));
    EXPECT_EQ(view()->config().anchors, (QList<LineAnchor>{{1, 2}}));
    ASSERT_TRUE(waitForRuns(2));
    page.removeAnchor({1, 2});
    EXPECT_TRUE(page.options().anchors.isEmpty());
    // Runs are counted at their start, so the removal's run need not finish; the fixture's
    // destructor waits for its worker.
    EXPECT_EQ(page.visibleRunsStarted(), visible + 2);
}

// Another tab of the same file sets its marks in the app state: this page
// shows them at once, and a change to an unrelated file leaves it alone.
TEST_F(PageEditingTest, BookmarksSetElsewhereShowInThePage) {
    open("a\nb\n", "a\nc\n");
    host_.setBookmarks(left_, LineBookmarks{{2, u"from another tab"_s}});
    EXPECT_EQ(view()->config().leftBookmarks, (LineBookmarks{{2, u"from another tab"_s}}));
    host_.setBookmarks(right_, LineBookmarks{{1, u"r"_s}});
    EXPECT_EQ(view()->config().rightBookmarks, (LineBookmarks{{1, u"r"_s}}));
    host_.setBookmarks(left_, {});
    EXPECT_TRUE(view()->config().leftBookmarks.isEmpty());
    int configs = 0;
    // Connected after the earlier changes, so it counts only the unrelated file's notice. A count
    // of 1 shows the signal is sent for that path too, and that the page has to tell its own paths
    // apart.
    QObject::connect(&host_, &PageHost::bookmarksChanged, &host_, [&] { ++configs; });
    const LineBookmarks before = view()->config().rightBookmarks;
    host_.setBookmarks(u"/elsewhere/other.txt"_s, LineBookmarks{{1, u"x"_s}});
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(view()->config().rightBookmarks, before);
    EXPECT_TRUE(view()->config().leftBookmarks.isEmpty());
}

TEST_F(PageEditingTest, BookmarksLiveInTheHostPerPath) {
    TextComparePage& page = open("a\nb\n", "a\nc\n");
    int notified = 0;
    QObject::connect(&host_, &PageHost::stateChanged, &host_, [&] { ++notified; });
    page.toggleBookmark(2, true, u"b"_s);
    page.toggleBookmark(1, false, u"a"_s);
    EXPECT_EQ(page.bookmarksFor(left_), (LineBookmarks{{2, u"b"_s}}));
    EXPECT_EQ(view()->config().rightBookmarks, (LineBookmarks{{1, u"a"_s}}));
    page.renameBookmark(2, true, u"named"_s);
    EXPECT_EQ(host_.bookmarksFor(left_), (LineBookmarks{{2, u"named"_s}}));
    const int before = notified;
    page.renameBookmark(9, true, u"none"_s); // no bookmark there: nothing, no notice
    EXPECT_EQ(notified, before);
    page.toggleBookmark(2, true, u"again"_s); // an existing one is removed
    EXPECT_TRUE(page.bookmarksFor(left_).isEmpty());
    page.toggleBookmark(2, true, u"b"_s);
    // false limits the clearing to the right side, so the left bookmark survives; std::nullopt,
    // used below, names no side and clears the left one as well.
    page.clearBookmarks(false);
    EXPECT_TRUE(page.bookmarksFor(right_).isEmpty());
    EXPECT_EQ(page.bookmarksFor(left_).size(), 1);
    page.clearBookmarks(std::nullopt);
    EXPECT_TRUE(page.bookmarksFor(left_).isEmpty());
}

TEST_F(PageEditingTest, TheShownViewHasTheKeysAndLeavesF5AndCtrlSToThePage) {
    TextComparePage& page = open("a\nb\nc\n", "a\nB\nc\n");
    // Qt reports a focus widget only while a window of the application is active, so activation
    // has to complete before the focus is read.
    root_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root_));
    QWidget* focused = QApplication::focusWidget();
    // The view has the focus without a click, so the keys work as soon as the page is shown.
    ASSERT_EQ(focused, view());
    QTest::keyClick(focused, Qt::Key_F7);
    EXPECT_EQ(view()->currentChange(), 0);
    const int visible = page.visibleRunsStarted();
    // Sent to the view, not the page: a new visible run shows that the view let F5 through.
    QTest::keyClick(focused, Qt::Key_F5);
    EXPECT_EQ(page.visibleRunsStarted(), visible + 1);
}

} // namespace
} // namespace kestrany
