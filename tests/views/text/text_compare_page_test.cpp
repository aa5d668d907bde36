/*
 * Drives a real comparison page against temporary files and an in-memory host, and checks what the
 * page shows, writes and reports back. A test writes its files, adds them as a tab and opens a
 * page on it; the comparison runs on the global thread pool, and its end arrives as a signal that
 * the fixture counts. Tests read the count before they act and wait for a higher one, so a run
 * that ended earlier is not taken for the new one. Unsaved text sits in the host's buffers, so
 * page and host are checked together.
 */
#include "views/text/text_compare_page.h"

#include "support/temp_dir.h"
#include "text/compared_files_watcher.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/host/memory_page_host.h"
#include "views/text/external_change_dialog.h"
#include "views/text/text_diff_view.h"

#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::readAll;
using testing::TempDir;

// An upper bound only: the waits return as soon as their condition holds, so a generous value
// costs time just when a test fails.
constexpr int kRunTimeoutMs = 20000;

QByteArray numberedBytes(int count, const QByteArray& changedEvery = {}, int every = 0) {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        if (every > 0 && i % every == 0)
            bytes += changedEvery + QByteArray::number(i) + '\n';
        else
            bytes += "line " + QByteArray::number(i) + '\n';
    }
    return bytes;
}

// The window's shared state on temporary files, a localisation scope and a
// shown root widget the pages live in.
class TextComparePageTest : public ::testing::Test {
  protected:
    // The scope and the layout are children of the root widget, which deletes them. Fixing the
    // language to English lets the tests compare message texts literally.
    TextComparePageTest() {
        new LocalizationScope(&root_, std::shared_ptr<const AppLocalizations>(
                                          AppLocalizations::delegate.load(u"en")));
        new QVBoxLayout(&root_);
        root_.resize(1000, 600);
        root_.show();
    }

    // The page goes first and the pool is drained next, so no job is still running when the host
    // and the temporary folder are destroyed after this body.
    ~TextComparePageTest() override {
        page_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Relies on the host appending new tabs at the end of its list.
    const ComparisonTab& addTab(const QString& left, const QString& right) {
        host_.addTab(left, right);
        return host_.tabs().last();
    }

    // Returns without waiting, so a test can look at the page while its first run is still
    // pending. The signal is connected before the page is shown and before the event loop turns
    // again, so the first run is counted too.
    TextComparePage& open(const ComparisonTab& tab) {
        page_ = std::make_unique<TextComparePage>(tab, host_, &root_);
        root_.layout()->addWidget(page_.get());
        // A short debounce lets the tests on outside changes see their question soon after the
        // write.
        page_->watcher()->setDebounceInterval(20);
        // A new page may reuse a deleted one's address: count afresh.
        counted_.insert(page_.get(), 0);
        // The page is also the context object, so the connection ends with it. The lambda keeps
        // the raw pointer as its key because `page_` may hold another page later.
        QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                         [this, p = page_.get()] { ++counted_[p]; });
        page_->show();
        return *page_;
    }

    // Waits for the page's next applied or failed run.
    bool waitForRun(TextComparePage& page, int runsBefore) {
        return QTest::qWaitFor([&] { return runs(page) > runsBefore; }, kRunTimeoutMs);
    }
    // A page that was never counted reads as 0.
    int runs(TextComparePage& page) { return counted_.value(&page); }
    // Runs every background job to its end and delivers what it posted, turn
    // after turn, so whatever a run would still do has been done: checks that
    // something does not happen do not depend on how fast the machine is.
    static void settle() {
        // A turn delivers queued events, which may start jobs, and then waits for those jobs. What
        // they post is delivered in the next turn and may start more work, hence several turns.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
        }
        // Delivers what the jobs of the last turn posted.
        QCoreApplication::processEvents();
    }
    TextComparePage& openAndWait(const ComparisonTab& tab) {
        TextComparePage& page = open(tab);
        // Read after open() has set the count to 0. This works because the first run starts from
        // the event loop and not inside open(); otherwise it would already be counted here and the
        // wait would run into its timeout.
        const int before = runs(page);
        EXPECT_TRUE(waitForRun(page, before));
        return page;
    }

    // Looks the record up anew on each call, because a run changes the host's record and not the
    // copy a test holds. An unknown id gives a default tab, static so that the reference stays
    // valid.
    const ComparisonTab& tabById(const QString& id) {
        for (const ComparisonTab& tab : host_.tabs())
            if (tab.id == id)
                return tab;
        static const ComparisonTab none;
        return none;
    }

    // Clicks the left line `line` (1-based), selects it with Home and Shift+End
    // and types text over it.
    void editLeftLine(TextComparePage& page, int line, const QString& text) {
        TextDiffView* view = page.view();
        int row = -1;
        for (int i = 0; i < int(view->rows().size()); ++i)
            if (view->rows()[size_t(i)].leftLine == line)
                row = i;
        // In a helper this assertion leaves only the helper, so the calling test goes on after the
        // failure is recorded.
        ASSERT_GE(row, 0);
        // Folding makes a row's place on screen differ from its index in the diff. The click aims
        // at the middle of the row, with the scroll offset taken off.
        const int viewRow = view->model().viewRowOfRow(row);
        const int y = int(view->model().viewRowTop(viewRow) - view->leftOffset() +
                          view->model().lineRowHeight() / 2);
        QTest::mouseClick(view->leftPane(), Qt::LeftButton, Qt::NoModifier, QPoint(120, y));
        ASSERT_TRUE(view->caret());
        // The selection covers the text of the line but not its line break, so typing over it
        // keeps the number of lines.
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        typeText(view, text);
    }

    // Each code unit as a key with that text, so any character can be typed.
    static void typeText(QWidget* target, const QString& text) {
        // The key code is unknown and only the text is set, so no shortcut can match. A character
        // outside the basic plane would arrive as two events, one for each surrogate.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &release);
        }
    }

    TempDir dir_;
    MemoryPageHost host_;
    QWidget root_;
    // Declared after the root widget and so destroyed before it. The other way round, the root
    // would delete its child page and this pointer would delete it again.
    std::unique_ptr<TextComparePage> page_;
    // Finished runs by page address, including runs that failed.
    QHash<TextComparePage*, int> counted_;
};

TEST_F(TextComparePageTest, IdenticalFilesMarkTheTabAndShowTheNotice) {
    const QString left = dir_.write(u"a.txt"_s, "same\ntext\n");
    const QString right = dir_.write(u"b.txt"_s, "same\ntext\n");
    const ComparisonTab tab = addTab(left, right);
    TextComparePage& page = open(tab);
    // The page opens on the progress panel.
    EXPECT_TRUE(page.isLoading());
    // Checked before the event loop turns, while the run cannot have delivered anything yet.
    EXPECT_EQ(page.shownBody(), page.progressPanel());
    ASSERT_TRUE(waitForRun(page, 0));

    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.shownBody(), page.view());
    ASSERT_TRUE(page.rows());
    // The final newline leaves an empty last line, so "same\ntext\n" makes three rows: "same",
    // "text" and "".
    EXPECT_EQ(page.rows()->size(), 3u);
    EXPECT_TRUE(tabById(tab.id).identical);
    EXPECT_EQ(shownSnackBarText(&page), u"Files are identical"_s);
    EXPECT_EQ(page.encoding(true), u"UTF-8"_s);
    EXPECT_EQ(page.lineEnding(false), u"LF"_s);
}

TEST_F(TextComparePageTest, DifferentFilesAreNotIdenticalAndShowNoNotice) {
    const QString left = dir_.write(u"a.txt"_s, "one\ntwo\n");
    const QString right = dir_.write(u"b.txt"_s, "one\n2\n");
    const ComparisonTab tab = addTab(left, right);
    // The mark is set beforehand, so the check below proves that the run clears it and not just
    // that it was never set.
    host_.updateTab(tab.id, TabChange{.identical = true});
    TextComparePage& page = openAndWait(tab);
    EXPECT_FALSE(tabById(tab.id).identical);
    EXPECT_TRUE(shownSnackBarText(&page).isEmpty());
    // "two" against "2" is paired into one modified row, not counted as a removal and an addition.
    EXPECT_EQ(page.view()->model().counts().modified, 1);
}

TEST_F(TextComparePageTest, AnUnreadableSideShowsTheErrorPanel) {
    const QString left = dir_.write(u"a.txt"_s, "one\n");
    const ComparisonTab tab = addTab(left, dir_.filePath(u"missing.txt"_s));
    // A failed run also ends with the signal, so the ordinary wait works here.
    TextComparePage& page = openAndWait(tab);
    EXPECT_EQ(page.errorText(), u"Failed to read one or both files."_s);
    EXPECT_EQ(page.shownBody(), page.errorPanel());
    EXPECT_FALSE(page.isLoading());
}

TEST_F(TextComparePageTest, AnEmptyPathStartsNoRun) {
    const QString left = dir_.write(u"a.txt"_s, "one\n");
    // Uses open() alone, since waiting for a run that never comes would last the whole timeout.
    TextComparePage& page = open(addTab(left, QString()));
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.shownBody(), page.view());
    settle(); // a first run would start on the next turn of the loop
    EXPECT_EQ(page.workerRuns(), 0);
    EXPECT_FALSE(page.rows());
}

TEST_F(TextComparePageTest, ReopeningTheSamePairIsAnsweredFromTheCache) {
    const QString left = dir_.write(u"a.txt"_s, "one\ntwo\nthree\n");
    const QString right = dir_.write(u"b.txt"_s, "one\n2\nthree\n");
    const ComparisonTab tab = addTab(left, right);
    TextComparePage& first = openAndWait(tab);
    EXPECT_EQ(first.workerRuns(), 1);
    // Holding the rows keeps them alive after the page is gone, so the pointer comparison below
    // cannot succeed by a reused address.
    const SharedDiffRows firstRows = first.rows();
    page_.reset();

    TextComparePage& second = openAndWait(tab);
    // The counter belongs to the page, so 0 means that this page needed no worker although its run
    // finished.
    EXPECT_EQ(second.workerRuns(), 0);
    EXPECT_EQ(second.rows(), firstRows); // the very rows the cache keeps

    // An unsaved buffer bypasses the cache.
    host_.setTextBuffer(left, {u"one"_s, u"TWO"_s, u"three"_s, QString()});
    // Above, the buffer's empty last string stands for the final newline, as in the lines read
    // from a file.
    const int before = runs(second);
    second.recomputeDiff(true);
    ASSERT_TRUE(waitForRun(second, before));
    EXPECT_EQ(second.workerRuns(), 1);
}

TEST_F(TextComparePageTest, AnOlderRunNeverReplacesTheRowsOfANewerOne) {
    // A slow first run (a large file with scattered edits) and a fast second
    // one over small buffers, started before the first has finished.
    const QString left = dir_.write(u"a.txt"_s, numberedBytes(20000));
    const QString right = dir_.write(u"b.txt"_s, numberedBytes(20000, "edit ", 7));
    TextComparePage& page = open(addTab(left, right));
    const int before = runs(page);
    QCoreApplication::processEvents(); // the first run starts its worker
    // Makes sure that the race is real: the first worker has been started before the second run is
    // requested.
    ASSERT_EQ(page.workerRuns(), 1);
    host_.setTextBuffer(left, {u"tiny"_s});
    host_.setTextBuffer(right, {u"tiny"_s});
    page.recomputeDiff(true);
    ASSERT_EQ(page.workerRuns(), 2);

    ASSERT_TRUE(waitForRun(page, before));
    settle(); // whatever the first worker still delivers
    ASSERT_TRUE(page.rows());
    // One buffer line without an empty one after it gives one row; rows of the large files would
    // number in the thousands.
    ASSERT_EQ(page.rows()->size(), 1u);
    EXPECT_EQ(page.rows()->front().leftContent, u"tiny"_s);
    // The superseded run must not signal its end either, so the count rises by exactly one.
    EXPECT_EQ(runs(page), before + 1);
}

// One edit and the bytes expected on disk. `line` is 1-based, `text` is UTF-8, and `before` and
// `after` are raw bytes so that line endings and marks count in the comparison.
struct SaveCase {
    const char* name;
    QByteArray before;
    int line;
    const char* text;
    QByteArray after;
};

TEST_F(TextComparePageTest, EditingARowAndPressingCtrlSWritesExactlyTheEditedFile) {
    // The byte-order mark is a literal of its own because a hex escape takes in all hex digits
    // that follow: joined to "alpha", its last escape would swallow the "a".
    const SaveCase cases[] = {
        {"CRLF stays CRLF", "one\r\ntwo\r\nthree\r\n", 2, "TWO", "one\r\nTWO\r\nthree\r\n"},
        {"no final newline stays without", "a\nb", 1, "A", "A\nb"},
        {"LF with a final newline", "a\nb\n", 2, "B", "a\nB\n"},
        // Saved text is UTF-8 without a byte-order mark.
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF"
         "alpha\nbeta\n",
         2, "BETA", "alpha\nBETA\n"},
        {"non-ASCII text", "gr\xC3\xBC\xC3\x9F\n", 1, "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\n"},
    };
    // Gives each case its own file names, so that no buffer or cached result of an earlier case
    // can answer for it.
    int index = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString left = dir_.write(u"edit%1.txt"_s.arg(index), c.before);
        const QString right = dir_.write(u"other%1.txt"_s.arg(index), "unrelated\n");
        ++index;
        TextComparePage& page = openAndWait(addTab(left, right));
        editLeftLine(page, c.line, QString::fromUtf8(c.text));
        ASSERT_TRUE(host_.hasTextBuffer(left));
        QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
        // Read straight after the key press, so the save has to be complete when the key handler
        // returns.
        EXPECT_EQ(readAll(left), c.after);
        // Once written, the text is no longer unsaved, and the buffer is dropped.
        EXPECT_FALSE(host_.hasTextBuffer(left));
        EXPECT_EQ(readAll(right), QByteArray("unrelated\n"));
        // Our own save is not reported as an outside change. The change notices
        // come from the system, with no event to wait for: give them time, then
        // neither a question nor a debounce that would still ask may be there.
        QTest::qWait(150);
        EXPECT_EQ(page.watcher()->debounceRemaining(true), std::chrono::milliseconds(0));
        EXPECT_EQ(page.externalChangeDialog(), nullptr);
        page_.reset();
    }
}

TEST_F(TextComparePageTest, CommandSSavesTooAndCtrlSWithoutEditsWritesNothing) {
    const QString left = dir_.write(u"a.txt"_s, "a\nb\n");
    const QString right = dir_.write(u"b.txt"_s, "a\nc\n");
    TextComparePage& page = openAndWait(addTab(left, right));
    // No line has been edited yet, so there is no buffer to write and the file keeps its bytes.
    QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(left), QByteArray("a\nb\n"));
    editLeftLine(page, 1, u"z"_s);
    // The Meta modifier has to save just as Control does.
    QTest::keyClick(&page, Qt::Key_S, Qt::MetaModifier);
    EXPECT_EQ(readAll(left), QByteArray("z\nb\n"));
}

TEST_F(TextComparePageTest, CtrlSWhileTypingInTheViewSavesTheLineAndIsNotTyped) {
    const QString left = dir_.write(u"a.txt"_s, "a\nb\n");
    const QString right = dir_.write(u"b.txt"_s, "a\nc\n");
    TextComparePage& page = openAndWait(addTab(left, right));
    TextDiffView* view = page.view();
    editLeftLine(page, 2, u"typed"_s);
    // The key goes to the view, which takes text keys, and not to the page as in the other save
    // tests. If the view took it as text, the line would end up as "typeds".
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readAll(left), QByteArray("a\ntyped\n"));
    EXPECT_FALSE(host_.hasTextBuffer(left));
}

TEST_F(TextComparePageTest, ARemoteSideIsReadOnlyAndItsFetchRunsSilently) {
    const QString left = dir_.write(u"a.txt"_s, "one\ntwo\n");
    const QString remoteSide = u"https://127.0.0.1:9/files/b.txt"_s;
    TextComparePage& page = openAndWait(addTab(left, remoteSide));
    // Nothing fetched yet: the side cannot be read.
    EXPECT_EQ(page.errorText(), u"Failed to read one or both files."_s);
    EXPECT_FALSE(page.view()->config().rightEditable);
    EXPECT_TRUE(page.view()->config().leftEditable);

    // The text is put in before the status changes, because the change to success starts the run
    // at once.
    host_.setTextBuffer(remoteSide, {u"one"_s, u"2"_s, QString()});
    const int before = runs(page);
    const int silentBefore = page.silentRunsStarted();
    RemoteFetchStatus fetched;
    fetched.phase = RemoteFetchPhase::success;
    host_.setRemoteStatus(remoteSide, fetched);
    // No wait is needed: the run is started inside the status call.
    EXPECT_EQ(page.silentRunsStarted(), silentBefore + 1);
    ASSERT_TRUE(waitForRun(page, before));
    EXPECT_FALSE(page.errorText());
    EXPECT_EQ(page.view()->model().counts().modified, 1);
    // A status that stays successful starts no further run.
    host_.setRemoteStatus(remoteSide, fetched);
    EXPECT_EQ(page.silentRunsStarted(), silentBefore + 1);

    // F5 fetches the remote side again, and its new content reruns the
    // comparison once the fetch succeeds; the local side is not fetched.
    const QStringList requestsBefore = host_.fetchRequests();
    QTest::keyClick(&page, Qt::Key_F5);
    EXPECT_EQ(host_.fetchRequests(), requestsBefore + QStringList{remoteSide});
    RemoteFetchStatus fetching;
    fetching.phase = RemoteFetchPhase::fetching;
    // The status has to leave success and come back to it, since repeating success starts no run.
    host_.setRemoteStatus(remoteSide, fetching);
    host_.setTextBuffer(remoteSide, {u"one"_s, u"two"_s, QString()});
    host_.setRemoteStatus(remoteSide, fetched);
    // The silent run above has brought the count past `before`, so this waits for a further one.
    ASSERT_TRUE(waitForRun(page, before + 1));
    // The remote text now reads "one", "two" and an empty last line, the same as the local file.
    EXPECT_EQ(page.view()->model().counts().modified, 0);
}

TEST_F(TextComparePageTest, AFailedSaveShowsASnackBarAndKeepsTheBuffer) {
    // The left file gets a folder of its own, so that it can be removed without touching the other
    // side.
    const QString folder = dir_.mkdir(u"sub"_s);
    const QString left = dir_.write(u"sub/a.txt"_s, "a\nb\n");
    const QString right = dir_.write(u"b.txt"_s, "a\nc\n");
    TextComparePage& page = openAndWait(addTab(left, right));
    editLeftLine(page, 2, u"B"_s);
    ASSERT_TRUE(host_.hasTextBuffer(left));
    // With its folder gone the file cannot be written, which makes the save fail.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
    // Only the start is compared, since the rest describes the failure and may differ between
    // systems.
    EXPECT_TRUE(shownSnackBarText(&page).startsWith(u"Save failed: "_s))
        << shownSnackBarText(&page).toStdString();
    ASSERT_TRUE(host_.hasTextBuffer(left));
    EXPECT_EQ(host_.textBufferFor(left)->at(1), u"B"_s);
}

struct AnswerCase {
    const char* name;
    ExternalChangeAction action;
    bool dropsEdits; // and shows the file again after a visible run
};

TEST_F(TextComparePageTest, TheExternalChangePromptAnswers) {
    const AnswerCase cases[] = {
        {"reload", ExternalChangeAction::reload, true},
        {"discard my changes", ExternalChangeAction::discard, true},
        {"keep my changes", ExternalChangeAction::keep, false},
    };
    int index = 0;
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString left = dir_.write(u"ext%1.txt"_s.arg(index), "one\ntwo\n");
        const QString right = dir_.write(u"other%1.txt"_s.arg(index), "one\ntwo\n");
        ++index;
        TextComparePage& page = openAndWait(addTab(left, right));
        const int beforeEdit = runs(page);
        editLeftLine(page, 1, u"mine"_s);
        ASSERT_TRUE(host_.hasTextBuffer(left));
        // The edit kept the line count: absorbed in place, without a run.
        EXPECT_EQ(runs(page), beforeEdit);

        // Another program rewrites the file.
        // Content of its own per case, so that no run is answered from the cache.
        const QByteArray theirs = "theirs\ntwo\n" + QByteArray::number(index) + '\n';
        // The index has already moved on, so one less names this case's file: the first case
        // rewrites ext0.txt, with "1" as its third line.
        dir_.write(u"ext%1.txt"_s.arg(index - 1), theirs);
        // The limit has to cover the system's change notice as well as the debounce.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.externalChangeDialog() != nullptr; }, 10000));
        ExternalChangeDialog* dialog = page.externalChangeDialog();
        // A second change meanwhile does not open another dialog.
        page.promptExternalChange(false);
        EXPECT_EQ(page.externalChangeDialog(), dialog);

        // The counters are read with the dialog already open, so the differences below come from
        // the answer alone.
        const int workerRunsBefore = page.workerRuns();
        const int visibleBefore = page.visibleRunsStarted();
        const int runsBefore = runs(page);
        QTest::mouseClick(dialog->button(c.action), Qt::LeftButton);
        if (c.dropsEdits) {
            EXPECT_FALSE(host_.hasTextBuffer(left));
            EXPECT_TRUE(page.isLoading()); // a visible run
            EXPECT_EQ(page.shownBody(), page.progressPanel());
            ASSERT_TRUE(waitForRun(page, runsBefore));
            EXPECT_EQ(page.visibleRunsStarted(), visibleBefore + 1);
            // The newline after the number gives the empty last line; the first case reads
            // "theirs", "two", "1" and "".
            EXPECT_EQ(page.view()->sideLines(true),
                      (QStringList{u"theirs"_s, u"two"_s, QString::number(index), QString()}));
            EXPECT_EQ(page.view()->lineCell(0, true).text, u"theirs"_s);
        } else {
            // Keeping the edits must start nothing, which can be checked only after any pending
            // work has run out.
            settle();
            EXPECT_TRUE(host_.hasTextBuffer(left));
            EXPECT_EQ(page.workerRuns(), workerRunsBefore);
            EXPECT_EQ(page.visibleRunsStarted(), visibleBefore);
            EXPECT_EQ(runs(page), runsBefore);
            EXPECT_EQ(page.view()->lineCell(0, true).text, u"mine"_s);
        }
        page_.reset();
    }
}

TEST_F(TextComparePageTest, F5RunsTheComparisonAgainVisibly) {
    const QString left = dir_.write(u"a.txt"_s, "a\n");
    const QString right = dir_.write(u"b.txt"_s, "b\n");
    TextComparePage& page = openAndWait(addTab(left, right));
    const int before = runs(page);
    const int visibleBefore = page.visibleRunsStarted();
    QTest::keyClick(&page, Qt::Key_F5);
    // The unchanged pair is answered from the cache at once, without a worker.
    EXPECT_EQ(page.visibleRunsStarted(), visibleBefore + 1);
    // Already counted when the key press returns; a run that took a worker would finish only in a
    // later turn.
    EXPECT_EQ(runs(page), before + 1);
    EXPECT_EQ(page.workerRuns(), 1);
    EXPECT_FALSE(page.isLoading());
    // After a change on disk it takes a worker and shows the progress panel.
    page.watcher()->stopWatching();
    // With the watcher stopped, the new content is not noticed by itself, so the run that follows
    // is the one F5 started.
    dir_.write(u"a.txt"_s, "changed\n");
    QTest::keyClick(&page, Qt::Key_F5);
    EXPECT_TRUE(page.isLoading());
    EXPECT_EQ(page.shownBody(), page.progressPanel());
    ASSERT_TRUE(waitForRun(page, before + 1));
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.rows()->front().leftContent, u"changed"_s);
}

TEST_F(TextComparePageTest, AnEncodingOverrideDropsTheBufferAndDecodesTheFileAnew) {
    // The length is given because the text holds zero bytes; without it the array would end at the
    // first one and hold just "a". Read as UTF-16 LE, the four bytes are "ab".
    const QString left = dir_.write(u"a.txt"_s, QByteArray("a\0b\0", 4));
    const QString right = dir_.write(u"b.txt"_s, "ab\n");
    TextComparePage& page = openAndWait(addTab(left, right));
    editLeftLine(page, 1, u"edited"_s);
    ASSERT_TRUE(host_.hasTextBuffer(left));
    const int before = runs(page);
    page.setEncodingOverride(true, u"UTF-16 LE"_s);
    // The buffer came from the old decoding, so it goes, and the typed "edited" goes with it.
    EXPECT_FALSE(host_.hasTextBuffer(left));
    EXPECT_TRUE(page.isLoading());
    ASSERT_TRUE(waitForRun(page, before));
    EXPECT_EQ(page.encoding(true), u"UTF-16 LE"_s);
    EXPECT_EQ(page.rows()->front().leftContent, u"ab"_s);
    EXPECT_EQ(page.view()->lineCell(0, true).text, u"ab"_s);
}

TEST_F(TextComparePageTest, NewOptionsRunVisiblyAndTheWhitespaceSwitchOnlyRedraws) {
    const QString left = dir_.write(u"a.txt"_s, "Same\n");
    const QString right = dir_.write(u"b.txt"_s, "same\n");
    const ComparisonTab tab = addTab(left, right);
    TextComparePage& page = openAndWait(tab);
    EXPECT_FALSE(tabById(tab.id).identical);
    const int visible = page.visibleRunsStarted();
    page.setShowWhitespace(true);
    EXPECT_TRUE(page.view()->config().showWhitespace);
    // The counter would have risen at once, as it does for the new options below.
    EXPECT_EQ(page.visibleRunsStarted(), visible);

    DiffOptionsChanges ignoreCase;
    ignoreCase.ignoreCase = true;
    const int before = runs(page);
    page.setOptions(DiffOptions::defaults().copyWith(ignoreCase));
    EXPECT_EQ(page.visibleRunsStarted(), visible + 1);
    ASSERT_TRUE(waitForRun(page, before));
    // "Same" and "same" differ only in case, so ignoring case turns the same pair identical.
    EXPECT_TRUE(tabById(tab.id).identical);
}

TEST_F(TextComparePageTest, OtherPathsClearTheAnchorsSwapTheOverridesAndRunAgain) {
    const QString a = dir_.write(u"a.txt"_s, "a\n");
    const QString b = dir_.write(u"b.txt"_s, "b\n");
    const ComparisonTab tab = addTab(a, b);
    TextComparePage& page = openAndWait(tab);
    DiffOptionsChanges anchored;
    anchored.anchors = QList<LineAnchor>{{1, 1}};
    int before = runs(page);
    page.setOptions(DiffOptions::defaults().copyWith(anchored));
    ASSERT_TRUE(waitForRun(page, before));
    before = runs(page);
    page.setEncodingOverride(true, u"Latin-1"_s);
    ASSERT_TRUE(waitForRun(page, before));
    // An override alone leaves the anchors in place, so their loss below is due to the new paths.
    ASSERT_EQ(page.options().anchors.size(), 1);

    // The same record again changes nothing.
    const int visible = page.visibleRunsStarted();
    page.setTab(tab);
    EXPECT_EQ(page.visibleRunsStarted(), visible);

    before = runs(page);
    ComparisonTab swapped = tab;
    swapped.leftPath = b;
    swapped.rightPath = a;
    page.setTab(swapped);
    EXPECT_TRUE(page.isLoading());
    ASSERT_TRUE(waitForRun(page, before));
    EXPECT_EQ(page.rows()->front().leftContent, u"b"_s);
    EXPECT_TRUE(page.options().anchors.isEmpty());
    // An override follows its file: a.txt had Latin-1 on the left and has moved to the right, so
    // the setting is now there and the left has none.
    EXPECT_EQ(page.encodingOverride(false), u"Latin-1"_s);
    EXPECT_FALSE(page.encodingOverride(true));
}

} // namespace
} // namespace kestrany
