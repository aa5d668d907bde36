// The Word page: its run on the pool by generation, the identical flag and
// notice, the error panel naming the unreadable side, F5, the read-only text
// view and the two exports through the write guard.

#include "views/office/word_compare_page.h"

#include "office/office_test_support.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/host/memory_page_host.h"
#include "views/office/office_error_panel.h"
#include "views/text/text_diff_view.h"

#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::documentXml;
using testing::TempDir;
using testing::writeZip;

// Puts each text into a paragraph and run of its own. The texts go in as raw XML without escaping,
// so a caller who wants "a < b" in the document passes "a &lt; b".
QByteArray paragraphs(const QStringList& texts) {
    QByteArray body;
    for (const QString& text : texts)
        body += "<w:p><w:r><w:t>" + text.toUtf8() + "</w:t></w:r></w:p>";
    return documentXml(body);
}

class WordComparePageTest : public ::testing::Test {
  protected:
    // Shows the root at a fixed size, so the page is laid out as on screen. The pool gets a single
    // thread because holdPool relies on it: one blocked task then holds up every run queued after
    // it.
    WordComparePageTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1000, 600);
        root.show();
        pool.setMaxThreadCount(1);
    }
    // The order matters. The gate opens first, or waitForDone would wait forever on a task still
    // blocked in acquire. The page goes before the wait, so a run still queued finishes without
    // it, and the last step delivers what the workers posted while the host and the root still
    // exist.
    ~WordComparePageTest() override {
        openPool();
        page.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // Writes a one-part archive and returns its path. Calling it again with the same name puts new
    // content under the same path, which the F5 test uses. A failed write is only an EXPECT, since
    // ASSERT can't be used in a function that returns a value.
    QString docx(const QString& name, const QStringList& texts) {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(writeZip(path, {{"word/document.xml", paragraphs(texts)}}));
        return path;
    }

    // Adds the tab and builds the page on it, but doesn't wait for the run. The callback stands in
    // for the save dialog: it notes what was suggested as "name|extension" and answers with
    // exportTarget, where an empty optional means the user cancelled.
    WordComparePage& open(const QString& left, const QString& right) {
        tabId = host.addTab(left, right).id;
        page = std::make_unique<WordComparePage>(
            *host.tab(tabId), host, &root, &pool,
            [this](QWidget*, const QString& suggested,
                   const QString& extension) -> std::optional<QString> {
                suggestions.append(suggested + u'|' + extension);
                return exportTarget;
            });
        root.layout()->addWidget(page.get());
        QObject::connect(page.get(), &WordComparePage::runFinished, [this] { ++finished; });
        return *page;
    }

    // Waits for the next run to end, counted from this call. A run that ended earlier doesn't
    // count, so call it before events are processed. A failed ASSERT leaves only this function,
    // and the calling test goes on.
    void waitForRun() {
        const int before = finished;
        QEventLoop loop;
        const QMetaObject::Connection done =
            QObject::connect(page.get(), &WordComparePage::runFinished, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a timeout still pending when the loop goes
        // out of scope is dropped and can't reach a dead loop.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (finished == before)
            loop.exec();
        QObject::disconnect(done);
        ASSERT_GT(finished, before) << "no run ended within 20 s";
        ASSERT_FALSE(page->isLoading());
    }

    WordComparePage& openAndWait(const QString& left, const QString& right) {
        open(left, right);
        waitForRun();
        return *page;
    }

    // The task blocks on a semaphore that starts with no permits, which takes up the pool's one
    // thread. Call it before open to see the page in its loading state.
    void holdPool() {
        held = true;
        pool.start([this] { gate.acquire(); });
    }
    // Releases only when the pool is held, so a test and the destructor can both call it. A spare
    // permit would let the next holdPool task straight through and hold nothing.
    void openPool() {
        if (held)
            gate.release();
        held = false;
    }
    // Lets work that should have no effect show itself: each turn waits for the workers, then
    // delivers what they posted. Several turns cover work that is only started by such an event.
    // The gate must be open, or waitForDone never returns.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            pool.waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Reads the record back from the host, so it shows what the page has written there. It needs
    // open to have set tabId.
    ComparisonTab tab() const { return *host.tab(tabId); }

    QWidget root;
    TempDir temp;
    MemoryPageHost host;
    QThreadPool pool;
    QSemaphore gate;
    bool held = false;
    QString tabId;
    std::unique_ptr<WordComparePage> page;
    int finished = 0;
    std::optional<QString> exportTarget;
    QStringList suggestions;
};

// The held pool keeps the run from starting its work, so the loading state can be checked without
// a race. The paragraphs "keep"/"keep" and "old"/"new" then give two rows, as the changed pair
// shares one.
TEST_F(WordComparePageTest, LoadsFromTheFirstFrameThenShowsTheParagraphDiff) {
    holdPool();
    WordComparePage& shown =
        open(docx(u"a.docx"_s, {u"keep"_s, u"old"_s}), docx(u"b.docx"_s, {u"keep"_s, u"new"_s}));
    EXPECT_TRUE(shown.isLoading());
    EXPECT_EQ(shown.shownBody(), shown.progressPanel());
    QTRY_COMPARE(shown.runsStarted(), 1);
    EXPECT_EQ(shown.progress(), WordComparePage::kRunProgress);
    EXPECT_EQ(shown.progressPanel()->message(), u"Extracting document text…"_s);
    openPool();
    waitForRun();
    EXPECT_EQ(shown.shownBody(), shown.textView());
    ASSERT_EQ(shown.rows().size(), 2u);
    EXPECT_EQ(shown.rows()[0].status, DiffStatus::same);
    EXPECT_NE(shown.rows()[1].status, DiffStatus::same);
    EXPECT_FALSE(tab().identical);
    EXPECT_TRUE(shownSnackBarText(&shown).isEmpty());

    // Read-only: no editing, anchors or bookmarks; the export is offered.
    const TextDiffViewConfig& config = shown.textView()->config();
    EXPECT_FALSE(config.leftEditable);
    EXPECT_FALSE(config.rightEditable);
    // An unset callback tests as false, which is how the view is told that an action isn't
    // offered.
    EXPECT_FALSE(config.onSideEdited);
    EXPECT_FALSE(config.onAddAnchor);
    EXPECT_FALSE(config.onToggleBookmark);
    EXPECT_TRUE(config.onExport);
    ASSERT_TRUE(config.rows);
    EXPECT_EQ(config.rows->size(), 2u);
}

TEST_F(WordComparePageTest, SameParagraphsAreIdenticalWithTheNotice) {
    // Other formatting, the same paragraph texts.
    const QString left = temp.filePath(u"l.docx"_s);
    // One paragraph in two runs, a bold "Hi" and a plain " there", must read as "Hi there". The
    // xml:space attribute marks the leading space as part of the text.
    ASSERT_TRUE(writeZip(left, {{"word/document.xml",
                                 documentXml("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hi</w:t></w:r>"
                                             "<w:r><w:t xml:space=\"preserve\"> there</w:t></w:r>"
                                             "</w:p>")}}));
    WordComparePage& shown = openAndWait(left, docx(u"r.docx"_s, {u"Hi there"_s}));
    EXPECT_TRUE(tab().identical);
    EXPECT_EQ(shownSnackBarText(&shown), u"Files are identical"_s);
}

TEST_F(WordComparePageTest, AnUnreadableSideShowsTheErrorNamingIt) {
    const QString good = docx(u"good.docx"_s, {u"x"_s});
    const QString notZip = temp.write(u"bad.docx"_s, "plain text, no archive");
    const QString noPart = temp.filePath(u"nopart.docx"_s);
    // A valid archive without word/document.xml, so this side gets past the unzipping and fails on
    // the missing part, unlike bad.docx, which is no archive at all.
    ASSERT_TRUE(writeZip(noPart, {{"word/styles.xml", "<w:styles/>"}}));

    WordComparePage& shown = openAndWait(good, noPart);
    EXPECT_EQ(shown.shownBody(), shown.errorPanel());
    ASSERT_TRUE(shown.errorText());
    EXPECT_EQ(*shown.errorText(),
              u"Failed to read one or both files.\nRight file: word/document.xml not found"_s);
    EXPECT_FALSE(tab().identical);

    // The other path: a new run; the left side now fails.
    host.updateTab(tabId, TabChange{.leftPath = notZip, .rightPath = good});
    shown.setTab(tab());
    waitForRun();
    ASSERT_TRUE(shown.errorText());
    EXPECT_TRUE(shown.errorText()->startsWith(u"Failed to read one or both files.\nLeft file: "_s))
        << shown.errorText()->toStdString();
    // The good file has moved to the right, so the message of the first run must be gone and not
    // just extended.
    EXPECT_FALSE(shown.errorText()->contains(u"Right file"_s));
    EXPECT_TRUE(static_cast<OfficeErrorPanel*>(shown.errorPanel())->text() == *shown.errorText());
}

TEST_F(WordComparePageTest, F5RunsAgainAndAnOlderAnswerIsDropped) {
    const QString left = docx(u"l.docx"_s, {u"one"_s});
    const QString right = docx(u"r.docx"_s, {u"two"_s});
    WordComparePage& shown = openAndWait(left, right);
    EXPECT_EQ(shown.resultsApplied(), 1);

    // Two quick runs: the first one's answer comes too late to count.
    holdPool();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(&shown, &f5);
    EXPECT_TRUE(f5.isAccepted());
    // Neither run can have reached the pool's thread yet, so the rewritten file is what the
    // surviving run reads: "one" on both sides.
    docx(u"r.docx"_s, {u"one"_s}); // the right file now equals the left
    QCoreApplication::sendEvent(&shown, &f5);
    // One run from opening the page and one for each of the two presses.
    EXPECT_EQ(shown.runsStarted(), 3);
    openPool();
    waitForRun();
    // Gives the superseded run's answer time to arrive as well, so the count below would show it
    // if it were applied: three runs started, two results applied.
    settle();
    EXPECT_EQ(shown.resultsApplied(), 2);
    EXPECT_TRUE(tab().identical);
    ASSERT_EQ(shown.rows().size(), 1u);
    EXPECT_EQ(shown.rows()[0].status, DiffStatus::same);

    // F5 in the text view, which leaves the key alone, reaches the page.
    QTest::keyClick(shown.textView(), Qt::Key_F5);
    EXPECT_EQ(shown.runsStarted(), 4);
    waitForRun();

    // A repeated key is not a new run.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&shown, &repeat);
    EXPECT_EQ(shown.runsStarted(), 4);
}

TEST_F(WordComparePageTest, AMissingPathStartsNoRun) {
    WordComparePage& shown = open(docx(u"l.docx"_s, {u"a"_s}), QString());
    settle();
    EXPECT_FALSE(shown.isLoading());
    EXPECT_EQ(shown.runsStarted(), 0);
    EXPECT_NE(shown.shownBody(), shown.progressPanel());
    EXPECT_NE(shown.shownBody(), shown.textView());
}

// Covers the four outcomes that need rows: a patch, a report, a cancelled dialog and a failed
// write. The texts hold angle brackets to show that the patch has them plain while the report
// escapes them.
TEST_F(WordComparePageTest, ExportsThePatchAndTheReport) {
    const QString left = docx(u"l.docx"_s, {u"same"_s, u"a &lt; b"_s});
    const QString right = docx(u"r.docx"_s, {u"same"_s, u"a &gt; b"_s});
    WordComparePage& shown = openAndWait(left, right);

    // The chosen name has no extension, so the patch must land in "out.patch". The report's name
    // below already ends in ".html" and is used as it is.
    exportTarget = temp.filePath(u"out"_s);
    EXPECT_EQ(shown.exportAs(u"patch"_s), ExportOutcome::exported);
    EXPECT_EQ(suggestions.last(), u"comparison.patch|patch"_s);
    const QString patch = QString::fromUtf8(testing::readAll(temp.filePath(u"out.patch"_s)));
    EXPECT_TRUE(patch.contains(u"-a < b\n"_s)) << patch.toStdString();
    EXPECT_TRUE(patch.contains(u"+a > b\n"_s)) << patch.toStdString();
    EXPECT_TRUE(patch.startsWith(u"--- "_s + left));
    EXPECT_EQ(shownSnackBarText(&shown), u"Exported successfully"_s);

    exportTarget = temp.filePath(u"report.html"_s);
    EXPECT_EQ(shown.exportAs(u"html"_s), ExportOutcome::exported);
    EXPECT_EQ(suggestions.last(), u"comparison.html|html"_s);
    const QString html = QString::fromUtf8(testing::readAll(*exportTarget));
    EXPECT_TRUE(html.contains(u"a &lt; b"_s));
    EXPECT_FALSE(html.contains(u"a < b"_s));

    // Cancelled: nothing written.
    exportTarget.reset();
    EXPECT_EQ(shown.exportAs(u"patch"_s), ExportOutcome::cancelled);

    // A folder that doesn't exist: the failure snack bar, the rows stay.
    exportTarget = temp.filePath(u"no/such/folder/x.patch"_s);
    EXPECT_EQ(shown.exportAs(u"patch"_s), ExportOutcome::failed);
    EXPECT_TRUE(shownSnackBarText(&shown).startsWith(u"Export failed: "_s));
    EXPECT_EQ(shown.rows().size(), 2u);
    EXPECT_EQ(shown.shownBody(), shown.textView());
}

// A body without paragraphs gives no rows. The export must then stop before asking for a file
// name, which the empty list of suggestions proves.
TEST_F(WordComparePageTest, NoRowsNoExport) {
    const QString empty = temp.filePath(u"empty.docx"_s);
    ASSERT_TRUE(writeZip(empty, {{"word/document.xml", documentXml("")}}));
    WordComparePage& shown = openAndWait(empty, empty);
    EXPECT_TRUE(shown.rows().empty());
    EXPECT_TRUE(tab().identical); // no rows counts as identical
    exportTarget = temp.filePath(u"x.patch"_s);
    EXPECT_EQ(shown.exportAs(u"patch"_s), ExportOutcome::nothingToExport);
    EXPECT_TRUE(suggestions.isEmpty());
    EXPECT_FALSE(QFile::exists(*exportTarget));
}

// The page is deleted while its run still waits behind the gate. The run then goes through with no
// page left, and neither the host's record nor the finished counter may change.
TEST_F(WordComparePageTest, ClosingThePageWhileARunIsUnderWayIsSafe) {
    holdPool();
    open(docx(u"l.docx"_s, {u"a"_s}), docx(u"r.docx"_s, {u"b"_s}));
    QTRY_COMPARE(page->runsStarted(), 1);
    page.reset();
    openPool();
    settle();
    EXPECT_FALSE(tab().identical);
    EXPECT_EQ(finished, 0);
}

} // namespace
} // namespace kestrany
