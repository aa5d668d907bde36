/*
 * Runs the PDF page on real files and checks what each load leaves behind: the result, the body on
 * show, the tab's identical flag in the host, the snack bar and the progress steps. A test opens
 * the page on two paths, waits for loadFinished and then reads the page and the host. Tests about
 * loading itself hold the pool's single thread before opening, look at the waiting page or change
 * it, and then let the queued work go. The hold must be lifted before anything waits for the pool.
 */
#include "views/pdf/pdf_compare_page.h"

#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/host/memory_page_host.h"
#include "views/pdf/pdf_compare_toolbar.h"
#include "views/pdf/pdf_toolbar_controls.h"
#include "views/text/text_diff_view.h"

#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;

// The macro is a string literal set by the build, joined to "/" at compile time. These files are
// read in place, so a test that changes a file copies it to temp first.
QString readerFixture(const QString& name) {
    return QStringLiteral(KESTRANY_PDF_FIXTURES "/") + name;
}

QString pageFixture(const QString& name) {
    return QStringLiteral(KESTRANY_PDF_PAGE_FIXTURES "/") + name;
}

// A PDF page over a memory host, shown in an English scope, with every
// progress step it showed recorded. Loads run on the page's own pool, which a
// test can hold shut.
class PdfComparePageTest : public ::testing::Test {
  protected:
    // Builds the scope and the layout on the root before any page exists, so that open can add the
    // page to them. With one pool thread, a single blocked task is enough to hold back all loads.
    PdfComparePageTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1100, 700);
        root.show();
        pool.setMaxThreadCount(1);
    }
    // Opens the gate first, since waitForDone would never return with a task blocked in acquire.
    // The page is deleted before the wait, so the remaining loads end without it and their posted
    // events are delivered while the host is still alive.
    ~PdfComparePageTest() override {
        openPool();
        page.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // Returns with the load not yet waited for. The signals are connected once the page is built,
    // so steps and finished hold only what is emitted after that, and both connections end with
    // the page.
    PdfComparePage& open(const QString& left, const QString& right) {
        tabId = host.addTab(left, right).id;
        page = std::make_unique<PdfComparePage>(*host.tab(tabId), host, &root, &pool);
        root.layout()->addWidget(page.get());
        QObject::connect(page.get(), &PdfComparePage::progressShown,
                         [this](double fraction) { steps.push_back(fraction); });
        QObject::connect(page.get(), &PdfComparePage::loadFinished, [this] { ++finished; });
        return *page;
    }

    // Waits for the next load's end in an event loop of its own, which hands
    // over posted events in the order they came (QTest::qWaitFor sends
    // deferred deletions ahead of them).
    void waitForLoad() {
        // Taken at the call, so only a load that ends from here on counts. A test must therefore
        // start the load and call this without processing events in between, or the wait runs into
        // the timeout.
        const int before = finished;
        QEventLoop loop;
        const QMetaObject::Connection done =
            QObject::connect(page.get(), &PdfComparePage::loadFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (finished == before)
            loop.exec();
        QObject::disconnect(done);
        ASSERT_GT(finished, before) << "no load ended within 20 s";
        ASSERT_FALSE(page->isLoading());
    }

    PdfComparePage& openAndWait(const QString& left, const QString& right) {
        open(left, right);
        waitForLoad();
        return *page;
    }

    // Keeps the pool's one thread busy until openPool: loads queue behind it.
    void holdPool() {
        held = true;
        pool.start([this] { gate.acquire(); });
    }
    // The flag makes a second call do nothing. Without it, the destructor's call would add a
    // permit after a test had already opened the gate.
    void openPool() {
        if (held)
            gate.release();
        held = false;
    }

    // Used where nothing more should happen: it waits for the workers and delivers their events
    // three times over, so that an unwanted late effect can show. It blocks for good while the
    // pool is held.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            pool.waitForDone();
            QCoreApplication::processEvents();
        }
    }

    ComparisonTab tab() const { return *host.tab(tabId); }

    // Members are destroyed in reverse order, so the page, declared after the root, the host and
    // the pool, would go before the things it was given even without the reset in the destructor.
    QWidget root;
    TempDir temp;
    MemoryPageHost host;
    QThreadPool pool;
    QSemaphore gate;
    bool held = false;
    QString tabId;
    std::unique_ptr<PdfComparePage> page;
    std::vector<double> steps;
    int finished = 0;
};

TEST_F(PdfComparePageTest, TheLoadingPanelIsShownFromTheFirstFrame) {
    holdPool();
    PdfComparePage& shown =
        open(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"changed_a4.pdf"_s));
    EXPECT_TRUE(shown.isLoading());
    EXPECT_EQ(shown.shownBody(), shown.progressPanel());
    // The pool is still shut, so this first step is set by the page itself and not by a worker.
    EXPECT_EQ(shown.progress(), 0.05);
    EXPECT_EQ(shown.progressPanel()->message(), u"Extracting left PDF…"_s);
    openPool();
    waitForLoad();
    EXPECT_EQ(shown.shownBody(), shown.view());
}

TEST_F(PdfComparePageTest, TwoFilesWithTheSameTextAreIdentical) {
    // The same document written twice: other bytes, the same text.
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), readerFixture(u"qpdf_linearized.pdf"_s));
    ASSERT_TRUE(shown.result());
    EXPECT_EQ(shown.result()->changeCount(), 0);
    EXPECT_EQ(shown.result()->leftPageCount, 3);
    EXPECT_EQ(shown.result()->rightPageCount, 3);
    EXPECT_TRUE(tab().identical);
    EXPECT_EQ(shownSnackBarText(&shown), u"Files are identical"_s);
    PdfCompareToolbar* toolbar = shown.view()->toolbar();
    EXPECT_FALSE(toolbar->changeBadge()->isVisible());
    EXPECT_FALSE(toolbar->nextButton()->isVisible());
    EXPECT_EQ(toolbar->pageCountsLabel()->text(), u"3p  \u2194  3p"_s);
    // With no differing pages there is no pair to stand on, which the view reports as -1.
    EXPECT_EQ(shown.view()->currentPair(), -1);
    EXPECT_FALSE(shown.view()->unreadableBanner()->isVisible());
}

TEST_F(PdfComparePageTest, AChangedLineGivesOneModifiedRegion) {
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"changed_a4.pdf"_s));
    // Sets the flag by hand, because a false that was there from the start would prove nothing.
    // Only a reload that writes the flag can turn it to false again.
    host.updateTab(tabId, TabChange{.identical = true});
    // A reload must set the flag back.
    shown.refresh();
    waitForLoad();
    ASSERT_TRUE(shown.result());
    const PdfCompareResult& result = *shown.result();
    EXPECT_EQ(result.modifiedCount, 1);
    EXPECT_EQ(result.addedCount, 0);
    EXPECT_EQ(result.removedCount, 0);
    EXPECT_FALSE(tab().identical);
    EXPECT_TRUE(shownSnackBarText(&shown).isEmpty());

    PdfCompareView& view = *shown.view();
    ASSERT_EQ(view.differingPages().size(), 1u);
    // Page pairs count from 0, while the position label below counts from 1: the pair {0, 0} is
    // shown as 1/1, with hair spaces around the slash.
    EXPECT_EQ(view.differingPages()[0], (PdfPagePair{0, 0}));
    EXPECT_EQ(view.currentPair(), 0);
    EXPECT_EQ(view.toolbar()->changeBadge()->text(), u"1 modified region(s)"_s);
    EXPECT_EQ(view.toolbar()->positionLabel()->text(), u"1\u200A/\u200A1"_s);
    // The rendered pages first; the text presentation shows the block diff.
    ASSERT_TRUE(view.renderedBody());
    EXPECT_EQ(view.shownBody(), view.renderedBody());
    view.setContentMode(PdfContentMode::text);
    // In text mode the text view sits inside the body on show, so the test asks for an ancestor
    // and not for the same widget.
    EXPECT_EQ(view.shownBody()->isAncestorOf(view.textView()), true);
    EXPECT_EQ(view.textView()->rows().size(), result.rows.size());
    int changedRows = 0;
    for (const DiffLine& row : view.textView()->rows())
        if (row.status != DiffStatus::same) {
            ++changedRows;
            // The changed line must be one row with both sides filled. If a side were missing,
            // value_or gives an empty string and the check fails without reading an empty
            // optional.
            EXPECT_TRUE(row.leftContent.value_or(QString()).contains(u"lazy dog"_s));
            EXPECT_TRUE(row.rightContent.value_or(QString()).contains(u"lazy cat"_s));
        }
    EXPECT_EQ(changedRows, 1);
}

TEST_F(PdfComparePageTest, TheHeaderAndFooterFilterComparesAgainWithoutExtracting) {
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"header_a4.pdf"_s));
    ASSERT_TRUE(shown.result());
    EXPECT_GT(shown.result()->changeCount(), 0); // the running headers differ
    EXPECT_FALSE(tab().identical);

    // Drops the steps of the opening load, so the list below holds only those of the click.
    steps.clear();
    HeaderFooterChip* chip = shown.view()->toolbar()->headerFooterChip();
    EXPECT_FALSE(chip->isActive());
    QTest::mouseClick(chip, Qt::LeftButton);
    waitForLoad();
    EXPECT_TRUE(shown.options().filterHeadersFooters);
    // The steps 0.1 and 0.35, which a full reload shows in the F5 test, are absent here: the text
    // already extracted is compared again.
    EXPECT_EQ(steps, (std::vector<double>{0.05, 0.65, 0.9}));
    ASSERT_TRUE(shown.result());
    EXPECT_EQ(shown.result()->changeCount(), 0);
    EXPECT_TRUE(tab().identical);
    EXPECT_TRUE(shown.view()->toolbar()->headerFooterChip()->isActive());

    // Switching the filter off must bring the header differences back, so the filtered comparison
    // may not have replaced the extracted text.
    QTest::mouseClick(chip, Qt::LeftButton);
    waitForLoad();
    EXPECT_FALSE(shown.options().filterHeadersFooters);
    EXPECT_GT(shown.result()->changeCount(), 0);
    EXPECT_FALSE(tab().identical);
}

TEST_F(PdfComparePageTest, F5ExtractsBothFilesAgain) {
    // Both sides start as copies of the same fixture in the temp folder, so the right one can be
    // overwritten under an unchanged path. Only a fresh extraction can then find the difference.
    const QString left =
        temp.write(u"left.pdf"_s, testing::readAll(readerFixture(u"groff_a4.pdf"_s)));
    const QString right =
        temp.write(u"right.pdf"_s, testing::readAll(readerFixture(u"groff_a4.pdf"_s)));
    PdfComparePage& shown = openAndWait(left, right);
    EXPECT_TRUE(tab().identical);

    temp.write(u"right.pdf"_s, testing::readAll(pageFixture(u"changed_a4.pdf"_s)));
    steps.clear();
    QTest::keyClick(&shown, Qt::Key_F5);
    waitForLoad();
    EXPECT_EQ(steps, (std::vector<double>{0.05, 0.1, 0.35, 0.65, 0.9}));
    EXPECT_EQ(shown.loadsStarted(), 2);
    ASSERT_TRUE(shown.result());
    EXPECT_EQ(shown.result()->modifiedCount, 1);
    EXPECT_FALSE(tab().identical);
}

TEST_F(PdfComparePageTest, AHeldF5KeyReloadsOnce) {
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"changed_a4.pdf"_s));
    // The last argument marks the press as an auto-repeat. The page must ignore it, so the count
    // stays at the one load from opening.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&shown, &repeat);
    EXPECT_EQ(shown.loadsStarted(), 1);
    EXPECT_FALSE(shown.isLoading());
}

TEST_F(PdfComparePageTest, ASideThatIsNoPdfIsNeverIdentical) {
    // Two files that are no PDF at all compare as two documents without text,
    // but the page says that neither could be read and the tab is not marked.
    const QString left = temp.write(u"left.pdf"_s, "just text\n");
    const QString right = temp.write(u"right.pdf"_s, "other text\n");
    PdfComparePage& shown = openAndWait(left, right);
    // Sets the flag to true first, so the false below shows that the reload cleared it. Zero
    // changes alone must not mark the tab when a side couldn't be read.
    host.updateTab(tabId, TabChange{.identical = true});
    shown.refresh();
    waitForLoad();
    ASSERT_TRUE(shown.result());
    EXPECT_EQ(shown.result()->changeCount(), 0);
    EXPECT_FALSE(tab().identical);
    EXPECT_TRUE(shownSnackBarText(&shown).isEmpty());
    TextModeBanner* banner = shown.view()->unreadableBanner();
    EXPECT_TRUE(banner->isVisible());
    // The banner has one line for each unreadable side, left before right. The size is asserted
    // before the lines are indexed.
    const QStringList lines = banner->text().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"The left file could not be read as a PDF: "_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"The right file could not be read as a PDF: "_s));
}

TEST_F(PdfComparePageTest, OneUnreadableSideIsNamedAlone) {
    const QString left = temp.write(u"left.pdf"_s, "just text\n");
    PdfComparePage& shown = openAndWait(left, readerFixture(u"groff_a4.pdf"_s));
    ASSERT_TRUE(shown.result());
    EXPECT_FALSE(tab().identical);
    // The unreadable left side counts as a document without text, so the text of the right one
    // appears as added.
    EXPECT_GT(shown.result()->addedCount, 0);
    const QString text = shown.view()->unreadableBanner()->text();
    EXPECT_TRUE(text.startsWith(u"The left file could not be read as a PDF: "_s));
    EXPECT_FALSE(text.contains(u'\n'));
}

TEST_F(PdfComparePageTest, AMissingFileShowsTheErrorPanel) {
    // Taken before open adds the tab, so the check at the end needs a failed load to write nothing
    // to the host. Unlike a file that is no PDF, a missing one gives no result at all, only the
    // error panel.
    const int updatesBefore = host.tabUpdates();
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), temp.filePath(u"missing.pdf"_s));
    EXPECT_EQ(shown.shownBody(), shown.errorPanel());
    ASSERT_TRUE(shown.errorText());
    EXPECT_TRUE(shown.errorText()->startsWith(u"Error: "_s)) << shown.errorText()->toStdString();
    EXPECT_FALSE(shown.result());
    EXPECT_EQ(host.tabUpdates(), updatesBefore);
    EXPECT_TRUE(shownSnackBarText(&shown).isEmpty());
}

TEST_F(PdfComparePageTest, TheMessagesFollowTheLanguage) {
    holdPool();
    PdfComparePage& shown = open(readerFixture(u"groff_a4.pdf"_s), temp.filePath(u"missing.pdf"_s));
    // The language changes while the load is held, so the progress message already on show must be
    // translated anew. The same is checked further down for an error that is already set, without
    // another load.
    LocalizationScope::on(&root)->setLocalizations(lookupAppLocalizations(u"de"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.progressPanel()->message(), u"Linkes PDF wird extrahiert…"_s);
    openPool();
    waitForLoad();
    ASSERT_TRUE(shown.errorText());
    EXPECT_TRUE(shown.errorText()->startsWith(u"Fehler: "_s));
    LocalizationScope::on(&root)->setLocalizations(lookupAppLocalizations(u"en"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.errorText()->startsWith(u"Error: "_s));
}

TEST_F(PdfComparePageTest, AnOlderLoadIsDroppedWhenANewerOneStarted) {
    holdPool();
    PdfComparePage& shown = open(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"header_a4.pdf"_s));
    QCoreApplication::processEvents(); // the first load is queued behind the gate
    ASSERT_EQ(shown.loadsStarted(), 1);
    DiffOptions filtered;
    filtered.filterHeadersFooters = true;
    // Changing the options starts a second load while the first is still queued, which makes the
    // first one outdated before it has run.
    shown.setOptions(filtered);
    ASSERT_EQ(shown.loadsStarted(), 2);
    openPool();
    waitForLoad();
    settle();
    // The dropped load doesn't announce its end either: two loads started, but one loadFinished
    // and one result. The settle above gives the older one time to show up if it were going to.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(shown.resultsApplied(), 1);
    // The result is the second load's: with the filter the files are the same.
    ASSERT_TRUE(shown.result());
    EXPECT_EQ(shown.result()->changeCount(), 0);
    EXPECT_TRUE(tab().identical);
}

TEST_F(PdfComparePageTest, ThePathsDecideWhetherANewTabRecordLoadsAgain) {
    PdfComparePage& shown =
        openAndWait(readerFixture(u"groff_a4.pdf"_s), readerFixture(u"qpdf_linearized.pdf"_s));
    // A copy that differs only in its title. The page must take the new record without loading,
    // since both paths are unchanged.
    ComparisonTab same = tab();
    same.title = u"renamed"_s;
    shown.setTab(same);
    EXPECT_EQ(shown.loadsStarted(), 1);
    EXPECT_FALSE(shown.isLoading());

    // Only the right path is named in the change, and one changed path is enough for a new load.
    // The view must take over the new path as well as the new result.
    host.updateTab(tabId, TabChange{.rightPath = pageFixture(u"changed_a4.pdf"_s)});
    shown.setTab(tab());
    EXPECT_EQ(shown.loadsStarted(), 2);
    waitForLoad();
    EXPECT_EQ(shown.result()->modifiedCount, 1);
    EXPECT_EQ(shown.view()->rightPath(), pageFixture(u"changed_a4.pdf"_s));
}

// The load is queued behind the gate when the page is deleted, and runs afterwards. The host's
// update count must stay where it was, and no loadFinished may be counted.
TEST_F(PdfComparePageTest, ALoadThatEndsAfterThePageIsGoneTouchesNothing) {
    holdPool();
    open(readerFixture(u"groff_a4.pdf"_s), pageFixture(u"changed_a4.pdf"_s));
    QCoreApplication::processEvents();
    const int updatesBefore = host.tabUpdates();
    page.reset();
    openPool();
    settle();
    EXPECT_EQ(host.tabUpdates(), updatesBefore);
    EXPECT_EQ(finished, 0);
}

TEST_F(PdfComparePageTest, AnEmptySideStartsNoLoad) {
    PdfComparePage& shown = open(readerFixture(u"groff_a4.pdf"_s), QString());
    // Gives a load started by mistake time to show itself before the counts are read. With one
    // path empty the page must not stay on the progress panel, as no load would ever end it.
    settle();
    EXPECT_FALSE(shown.isLoading());
    EXPECT_EQ(shown.loadsStarted(), 0);
    EXPECT_NE(shown.shownBody(), shown.progressPanel());
}

} // namespace
} // namespace kestrany
