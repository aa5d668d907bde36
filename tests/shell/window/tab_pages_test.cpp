/*
 * Drives the window's tab area through a real AppRoot and checks which page each tab gets, how
 * pages follow the tab list, and how a file page picks its viewer. The tests change the tab list,
 * the app state or a page's source bar, then look up the page by tab id and read the outcome from
 * it. Remote requests end in a dispatcher that keeps the completion callback, so a test decides
 * when and how a fetch finishes. Queued work and pool jobs must be let through before their
 * effects are checked, and deferred deletions need their own flush. The fixture is declared before
 * the AppRoot, and that before the TabPages, so that destruction runs the other way round.
 */
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/drop_zone.h"
#include "shell/window/file_compare_page.h"
#include "shell/window/pending_page.h"
#include "shell/window/swap_sides_button.h"
#include "shell/window/tab_pages.h"
#include "support/temp_dir.h"
#include "views/binary/binary_compare_page.h"
#include "views/folders/archive_compare_page.h"
#include "views/folders/folder_compare_page.h"
#include "views/git/git_page.h"
#include "views/merge/three_way_merge_page.h"
#include "views/office/excel_compare_page.h"
#include "views/pdf/pdf_compare_page.h"
#include "views/source/remote_source_dialog.h"
#include "views/source/source_bar.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

// Holds every remote request until the test answers it: no page test reaches
// the network.
class HeldDispatcher final : public RemoteDispatcher {
  public:
    // One captured request. The members are values, not references, because the test reads them
    // and calls done long after dispatchFetch has returned.
    struct Fetch {
        RemoteLocation location;
        RemoteCredential credential;
        RemoteFetchDone done;
    };
    // Returns without calling done, so the side stays in its fetching state until the test calls
    // the stored callback with a result or an exception. The cancel token is ignored: a cancelled
    // request keeps its entry, and later indexes do not shift.
    void dispatchFetch(const RemoteLocation& location, const RemoteCredential& credential,
                       const RemoteFetchContext&, CancelTokenPtr, RemoteProgress,
                       RemoteFetchDone done) override {
        fetches.push_back({location, credential, std::move(done)});
    }
    // Drops the request together with its callback, so a caller that waits for metadata gets no
    // answer in these tests.
    void fetchRemoteMetadata(const RemoteLocation&, const RemoteCredential&,
                             const RemoteFetchContext&, RemoteMetadataDone) override {}
    // Kept in dispatch order. The refusal test relies on this: 0 is the fetch on open, 1 the
    // re-fetch from the bar, 2 the retry with a token.
    std::vector<Fetch> fetches;
};

// The order of the members matters. temp comes first because store's path lies inside it, and
// savedRuntime reads the variable before the constructor body overwrites it. Members are destroyed
// in reverse, so the folder outlives the store that was opened in it.
struct PagesFixture {
    TempDir temp;
    HeldDispatcher network;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    // Code that reads the variable during the test sees a private folder under temp. The fixture
    // must therefore exist before the AppRoot is built.
    PagesFixture() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs))); }
    // Hands out a pointer to the fixture's own dispatcher, so the fixture has to outlive the
    // AppRoot that receives it. Tests that pass no such services do not have their requests
    // recorded here.
    RemoteControllerServices remote() { return RemoteControllerServices{&network, nullptr}; }
    ~PagesFixture() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
};

// processEvents leaves deleteLater requests pending when no event loop is running, so they are
// sent explicitly here. The null receiver means objects of the whole thread. Without this call a
// QPointer to a closed page would still be set.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop and every background job, turn after turn, until what
// the pages queued for the next turns has run: a check that something does not
// happen needs no guess at how long it might take.
void settle() {
    // An event may start a job, and the job may post an event back. Each turn delivers events and
    // then waits for the jobs they started; the next turn delivers what those jobs posted. The
    // last processEvents below does this for the jobs of the third turn, so chains of up to three
    // jobs are followed to their end.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
    }
    QCoreApplication::processEvents();
}

// Gives null both for an id without a page and for a tab whose page is of another kind, because
// qobject_cast passes null through. Callers assert on the result before using it.
FileComparePage* filePage(TabPages& pages, const QString& id) {
    return qobject_cast<FileComparePage*>(pages.pageFor(id));
}

// Opens one tab of each kind in the same window and checks the page class and the data it took
// from the tab. The tabs stay open, so the page count at the end also shows that adding a tab
// leaves earlier pages in place.
TEST(TabPages, EachTabTypeGetsItsPage) {
    PagesFixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    EXPECT_EQ(pages.currentPage(), nullptr);
    EXPECT_EQ(pages.sizeHint(), QSize(0, 0));

    // The tab is opened by a stored call rather than up front, so each one can be checked while it
    // is still the last and the active tab.
    struct Case {
        const char* name;
        std::function<void()> open;
        QString pageName; // empty: the real file page
    };
    const Case cases[] = {
        {"file",
         [&] { tabs.addTab(u"/x/a.txt"_qs, u"/x/b.txt"_qs, std::nullopt, ComparisonType::file); },
         {}},
        {"directory",
         [&] { tabs.addTab(u"/x/l"_qs, u"/x/r"_qs, std::nullopt, ComparisonType::directory); },
         u"FolderComparePage"_qs},
        {"excel",
         [&] {
             tabs.addTab(u"/x/a.xlsx"_qs, u"/x/b.xlsx"_qs, std::nullopt, ComparisonType::excel);
         },
         u"ExcelComparePage"_qs},
        {"archive", [&] { tabs.addArchiveTab(u"/x/a.zip"_qs, u"/x/b.zip"_qs); },
         u"ArchiveComparePage"_qs},
        {"git", [&] { tabs.addGitTab(u"/x/repo"_qs); }, u"GitPage"_qs},
        {"threeWay",
         [&] {
             tabs.addThreeWayTab(u"/x/base"_qs, u"/x/l"_qs, u"/x/out"_qs, u"/x/r"_qs, std::nullopt);
         },
         u"ThreeWayMergePage"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        const ComparisonTab tab = tabs.tabs().last();
        QWidget* page = pages.pageFor(tab.id);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pages.currentPage(), page); // a new tab becomes the active one
        // Only the "file" row has an empty name. Its two source bars must carry the tab's paths on
        // the matching sides.
        if (c.pageName.isEmpty()) {
            auto* file = qobject_cast<FileComparePage*>(page);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->leftBar()->config().path, tab.leftPath);
            EXPECT_EQ(file->rightBar()->config().path, tab.rightPath);
            EXPECT_EQ(file->leftBar()->labelChip()->text(), u"L"_qs);
            EXPECT_EQ(file->rightBar()->labelChip()->text(), u"R"_qs);
            continue;
        }
        if (tab.type == ComparisonType::excel) { // built in this build
            EXPECT_NE(qobject_cast<ExcelComparePage*>(page), nullptr);
            continue;
        }
        if (tab.type == ComparisonType::threeWay) { // built in this build
            EXPECT_NE(qobject_cast<ThreeWayMergePage*>(page), nullptr);
            continue;
        }
        if (tab.type == ComparisonType::git) { // built in this build
            auto* git = qobject_cast<GitPage*>(page);
            ASSERT_NE(git, nullptr);
            EXPECT_EQ(git->tab().repoPath, u"/x/repo"_qs);
            continue;
        }
        if (tab.type == ComparisonType::archive) { // built in this build
            auto* archive = qobject_cast<ArchiveComparePage*>(page);
            ASSERT_NE(archive, nullptr);
            EXPECT_EQ(archive->tab().leftArchivePath, u"/x/a.zip"_qs);
            EXPECT_EQ(archive->tab().rightArchivePath, u"/x/b.zip"_qs);
            continue;
        }
        if (tab.type == ComparisonType::directory) { // built in this build, in its drop zone
            // For a directory tab the registered page is the drop zone, and the folder page is the
            // zone's child. Casting the result of pageFor straight to FolderComparePage would give
            // null.
            auto* zone = qobject_cast<PathDropZone*>(page);
            ASSERT_NE(zone, nullptr);
            auto* folder = qobject_cast<FolderComparePage*>(zone->child());
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(folder->leftPathField()->text(), tab.leftPath);
            EXPECT_EQ(folder->rightPathField()->text(), tab.rightPath);
            // Its bars pick folders and show no unsaved mark.
            for (SourceBar* bar : {folder->leftBar(), folder->rightBar()}) {
                EXPECT_TRUE(bar->config().selectsDirectory);
                EXPECT_FALSE(bar->config().hasUnsavedEdits);
                EXPECT_EQ(bar->action(), SourceBar::Action::browseDirectory);
            }
            EXPECT_EQ(folder->rightBar()->labelChip()->text(), u"R"_qs);
            continue;
        }
        auto* panel = qobject_cast<PendingComparisonPanel*>(page);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->pageName(), c.pageName);
        EXPECT_EQ(panel->titleText(), tab.title);
        EXPECT_FALSE(panel->titleText().isEmpty());
    }
    EXPECT_EQ(pages.pageCount(), int(std::size(cases)));
}

// Covers a page's whole life: it is kept while its tab is in the background or updated, destroyed
// when the tab closes, and the area falls back to no page after the last one.
TEST(TabPages, ActivePageFollowsTheActiveTabAndPagesLiveWithTheirTabs) {
    PagesFixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(u"/x/a.txt"_qs, u"/x/b.txt"_qs, std::nullopt, ComparisonType::file);
    tabs.addTab(u"/x/c.txt"_qs, u"/x/d.txt"_qs, std::nullopt, ComparisonType::file);
    tabs.addTab(u"/x/l"_qs, u"/x/r"_qs, std::nullopt, ComparisonType::directory);
    const QString first = tabs.tabs()[0].id;
    const QString second = tabs.tabs()[1].id;
    const QString third = tabs.tabs()[2].id;
    // A QPointer turns null when the widget is destroyed. That separates a page that was really
    // deleted from one that was merely dropped from the lookup.
    QPointer<QWidget> firstPage = pages.pageFor(first);
    QPointer<QWidget> secondPage = pages.pageFor(second);

    // Visits the tabs out of order and ends on the first again, so its page has been left and
    // re-entered before the identity check below. It also leaves tab 0 active for the close that
    // follows.
    for (int index : {0, 2, 1, 0}) {
        tabs.selectTab(index);
        EXPECT_EQ(pages.currentPage(), pages.pageFor(tabs.tabs()[index].id)) << index;
    }
    // Switching away and back keeps the same page (and so its state).
    EXPECT_EQ(pages.pageFor(first), firstPage.data());

    // An update reaches the existing page.
    tabs.updateTab(second, TabChange{.title = u"Renamed"_qs});
    EXPECT_EQ(pages.pageFor(second), secondPage.data());

    // This closes the active tab. Which neighbour takes over is left to the tab list: the check
    // below asks for its active index instead of assuming one.
    tabs.closeTab(0);
    flushDeletes();
    EXPECT_TRUE(firstPage.isNull());
    EXPECT_EQ(pages.pageFor(first), nullptr);
    EXPECT_EQ(pages.pageCount(), 2);
    EXPECT_EQ(pages.pageFor(second), secondPage.data());
    EXPECT_EQ(pages.currentPage(), pages.pageFor(tabs.tabs()[tabs.activeTabIndex()].id));

    // Index 0 is right both times, because the remaining tabs move down: the first call closes the
    // former second tab, the next one the third.
    tabs.closeTab(0);
    tabs.closeTab(0);
    flushDeletes();
    EXPECT_TRUE(secondPage.isNull());
    EXPECT_EQ(pages.pageFor(third), nullptr);
    EXPECT_EQ(pages.pageCount(), 0);
    EXPECT_EQ(pages.currentPage(), nullptr);
    EXPECT_EQ(pages.sizeHint(), QSize(0, 0));
}

// A swap goes from the button to the tab list and back to the page. The tab and its page survive
// under the same id, while the viewer inside is replaced.
TEST(FileComparePage, SwapExchangesTheSidesRetitlesAndRebuildsTheViewer) {
    PagesFixture f;
    const QString a = f.temp.write(u"a.txt"_qs, "one\n");
    const QString b = f.temp.write(u"b.txt"_qs, "two\n");
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.openComparison(a, b);
    const QString id = tabs.tabs()[0].id;
    EXPECT_EQ(tabs.tabs()[0].title, u"a.txt ↔ b.txt"_qs);
    FileComparePage* page = filePage(pages, id);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->viewType(), FileViewType::text);
    // The key is the view type, the left path and the right path joined by underscores. Since the
    // order of the paths is part of it, a swap gives a different key even though the same two
    // files are shown.
    EXPECT_EQ(page->viewerKey(), u"text_"_qs + a + u"_"_qs + b);
    EXPECT_EQ(page->swapButton()->toolTip(), root.texts().swapSides());
    QPointer<QWidget> oldViewer = page->viewer();

    page->swapButton()->click();
    const ComparisonTab& swapped = tabs.tabs()[0];
    EXPECT_EQ(swapped.leftPath, b);
    EXPECT_EQ(swapped.rightPath, a);
    EXPECT_EQ(swapped.title, u"b.txt ↔ a.txt"_qs);
    // The page is looked up again by id and compared with the old pointer, which proves that the
    // swap worked inside the page and did not build another one.
    ASSERT_EQ(filePage(pages, id), page); // same page, new viewer
    EXPECT_EQ(page->leftBar()->config().path, b);
    EXPECT_EQ(page->rightBar()->config().path, a);
    EXPECT_EQ(page->leftBar()->pathEditor()->text(), b);
    EXPECT_EQ(page->viewerKey(), u"text_"_qs + b + u"_"_qs + a);
    // The replaced viewer is gone only after deferred deletions have run, hence the flush before
    // the check.
    flushDeletes();
    EXPECT_TRUE(oldViewer.isNull());
}

TEST(FileComparePage, AFolderTypedIntoTheLeftPathBarMakesADirectoryTab) {
    PagesFixture f;
    const QString folder = f.temp.mkdir(u"left side"_qs);
    const QString right = f.temp.mkdir(u"other"_qs);
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    // Starts as a file tab whose left file was never created and whose right side is already a
    // folder, so the left path is all that has to change.
    tabs.addTab(f.temp.filePath(u"x.txt"_qs), right, std::nullopt, ComparisonType::file);
    const QString id = tabs.tabs()[0].id;
    FileComparePage* page = filePage(pages, id);
    ASSERT_NE(page, nullptr);

    // The path is stored during this call, but the type changes later from the event loop. Code
    // that calls submitSourcePath can thus still use the file page right afterwards.
    page->leftBar()->submitSourcePath(folder);
    EXPECT_EQ(tabs.tabs()[0].leftPath, folder);
    EXPECT_EQ(tabs.tabs()[0].type, ComparisonType::file); // not before the next turn of the loop

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tabs.tabs()[0].type == ComparisonType::directory; }, 10000));
    EXPECT_EQ(tabs.tabs()[0].title, u"left side ↔ other"_qs);
    // The tab keeps its id while the page behind it is now of another class. The page pointer
    // obtained before the conversion must not be used from here on.
    auto* zone = qobject_cast<PathDropZone*>(pages.pageFor(id));
    ASSERT_NE(zone, nullptr);
    auto* folderPage = qobject_cast<FolderComparePage*>(zone->child());
    ASSERT_NE(folderPage, nullptr);
    EXPECT_EQ(folderPage->leftPathField()->text(), folder);
}

// The counterpart of the test above: with a file on the left, a folder on the right does not
// convert the tab.
TEST(FileComparePage, AFolderOnlyOnTheRightStaysAFileTab) {
    PagesFixture f;
    const QString folder = f.temp.mkdir(u"dir"_qs);
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(f.temp.write(u"a.txt"_qs, "x"), folder, std::nullopt, ComparisonType::file);
    settle(); // a conversion would come on the next turn of the loop
    EXPECT_EQ(tabs.tabs()[0].type, ComparisonType::file);
}

// Checks the choice of viewer for several pairs first, then changes buffers and paths and expects
// the existing pages to follow. The second half picks tabs by position, so the order of the table
// matters.
TEST(FileComparePage, ViewerFollowsTheSidesAndTheBuffers) {
    PagesFixture f;
    const QString text1 = f.temp.write(u"one.txt"_qs, "a");
    const QString text2 = f.temp.write(u"two.md"_qs, "b");
    const QString bin = f.temp.write(u"data.bin"_qs, "c");
    // The upper-case extension is deliberate input: the pair x.PDF and y.pdf must still get the
    // PDF viewer.
    const QString pdf1 = f.temp.write(u"x.PDF"_qs, "d");
    const QString pdf2 = f.temp.write(u"y.pdf"_qs, "e");
    const QString remote = u"https://127.0.0.1:9/remote.txt"_qs;
    AppRoot root(f.store, f.secrets, AppLaunch{}, {}, nullptr, f.remote());
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();

    struct Case {
        QString left;
        QString right;
        FileViewType type;
        QString pageName;
    };
    // Tab 0 lacks a right side, tab 1 is the text pair and the last one has the remote side; these
    // three are used again below. The text and .bin row shows that one binary side is enough for
    // the binary viewer.
    const Case cases[] = {
        {text1, QString(), FileViewType::empty, {}},
        {text1, text2, FileViewType::text, u"TextComparePage"_qs},
        {text1, bin, FileViewType::binary, u"BinaryComparePage"_qs},
        {pdf1, pdf2, FileViewType::pdf, u"PdfComparePage"_qs},
        {remote, text1, FileViewType::empty, {}}, // not fetched yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.left + u" | "_qs + c.right).toStdString());
        tabs.addTab(c.left, c.right, std::nullopt, ComparisonType::file);
        FileComparePage* page = filePage(pages, tabs.tabs().last().id);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->viewType(), c.type);
        if (c.type == FileViewType::text) { // the one viewer this build has
            EXPECT_NE(qobject_cast<TextComparePage*>(page->viewer()), nullptr);
            continue;
        }
        if (c.type == FileViewType::binary) {
            EXPECT_NE(qobject_cast<BinaryComparePage*>(page->viewer()), nullptr);
            continue;
        }
        if (c.type == FileViewType::pdf) {
            EXPECT_NE(qobject_cast<PdfComparePage*>(page->viewer()), nullptr);
            continue;
        }
        // Only the empty type gets this far, for a missing side or a remote side without text.
        // Such a page has an empty viewer key and no pending panel.
        auto* panel = qobject_cast<PendingComparisonPanel*>(page->viewer());
        if (c.pageName.isEmpty()) {
            EXPECT_EQ(panel, nullptr);
            EXPECT_TRUE(page->viewerKey().isEmpty());
        } else {
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->pageName(), c.pageName);
        }
    }

    // Once the remote side's text is stored the same page switches to the text viewer.
    FileComparePage* remotePage = filePage(pages, tabs.tabs().last().id);
    // Buffers are stored under the side's path or address. The page reacts during this call, so
    // the checks below need no turn of the event loop.
    root.appState().setTextBuffer(remote, {u"fetched"_qs});
    EXPECT_EQ(remotePage->viewType(), FileViewType::text);
    EXPECT_FALSE(remotePage->isSideModified(true)); // a remote side is never marked

    // A local side with a buffer is marked as modified.
    FileComparePage* textPage = filePage(pages, tabs.tabs()[1].id);
    // The argument picks the side: true is left, false is right. text2 is the right side of this
    // tab, so only the right bar gets the badge.
    EXPECT_FALSE(textPage->isSideModified(false));
    root.appState().setBytes(text2, "edited");
    EXPECT_TRUE(textPage->isSideModified(false));
    EXPECT_EQ(textPage->rightBar()->badgeText(), u"changed"_qs);
    EXPECT_EQ(textPage->leftBar()->badgeText(), QString());
    EXPECT_EQ(remotePage->leftBar()->badgeText(), QString()); // never on a remote side

    // Typing the missing right side turns the placeholder into a viewer.
    FileComparePage* emptyPage = filePage(pages, tabs.tabs()[0].id);
    // Blanks around the typed path are cut off before it is stored; the tab then holds exactly
    // text2.
    emptyPage->rightBar()->submitSourcePath(u"  "_qs + text2 + u" "_qs);
    EXPECT_EQ(tabs.tabs()[0].rightPath, text2);
    EXPECT_EQ(emptyPage->viewType(), FileViewType::text);
}

// Sends the drag events straight to the widget, so no real drag by the platform is involved.
// sendEvent returns only after the handler has run, which is why the mime data can live on the
// stack. The enter event goes first, as in a real drag, so that a zone that prepares itself on
// entering has done so.
void dropOn(QWidget* zone, const QStringList& paths, QPoint at) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent entered(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &entered);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &dropped);
}

TEST(FileComparePage, DropsReplaceASideOrOpenANewTab) {
    PagesFixture f;
    const QString a = f.temp.write(u"a.txt"_qs, "a");
    const QString b = f.temp.write(u"b.txt"_qs, "b");
    const QString c = f.temp.write(u"c.txt"_qs, "c");
    const QString folder = f.temp.mkdir(u"dir"_qs);
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.openComparison(a, b);
    const QString id = tabs.tabs()[0].id;
    // The drop position decides the side, so the zone needs a real size before its halves are
    // computed.
    pages.resize(400, 300);
    pages.show();
    FileComparePage* page = filePage(pages, id);
    ASSERT_NE(page, nullptr);
    QWidget* zone = page->dropZone();
    // A quarter and three quarters of the width lie clearly inside one half each: in a zone 400
    // wide, x is 100 and 300.
    const QPoint leftHalf(zone->width() / 4, zone->height() / 2);
    const QPoint rightHalf(zone->width() * 3 / 4, zone->height() / 2);

    dropOn(zone, {folder}, rightHalf); // a folder on one half changes nothing
    EXPECT_EQ(tabs.tabs()[0].rightPath, b);
    EXPECT_EQ(tabs.tabs()[0].type, ComparisonType::file);

    // From a and b, dropping c on the right gives a and c, and dropping b on the left then gives b
    // and c. Each drop leaves the other side alone.
    dropOn(zone, {c}, rightHalf);
    EXPECT_EQ(tabs.tabs()[0].leftPath, a);
    EXPECT_EQ(tabs.tabs()[0].rightPath, c);
    dropOn(zone, {b}, leftHalf);
    EXPECT_EQ(tabs.tabs()[0].leftPath, b);

    // With two paths the position no longer picks a side: both were dropped on the left half, yet
    // a becomes the left and c the right of the new tab.
    dropOn(zone, {a, c}, leftHalf); // a pair opens a new tab; this one stays
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabs()[0].leftPath, b);
    EXPECT_EQ(tabs.tabs()[1].leftPath, a);
    EXPECT_EQ(tabs.tabs()[1].rightPath, c);
    EXPECT_EQ(pages.currentPage(), pages.pageFor(tabs.tabs()[1].id));
}

// Null when the tab has no file page or when that page currently shows another viewer. The result
// must be fetched again after a path change, because the viewer is then rebuilt.
TextComparePage* textPage(TabPages& pages, const QString& id) {
    FileComparePage* page = filePage(pages, id);
    return page ? qobject_cast<TextComparePage*>(page->viewer()) : nullptr;
}

TEST(TabPages, TheActivePageKeyReachesOnlyTheActiveFileTabsTextPageAndItsView) {
    PagesFixture f;
    const QString a = f.temp.write(u"a.txt"_qs, "one\n");
    const QString b = f.temp.write(u"b.txt"_qs, "two\n");
    const QString c = f.temp.write(u"c.txt"_qs, "three\n");
    AppRoot root(f.store, f.secrets, AppLaunch{});
    TabPages pages(root);
    QObject key;
    // Set while there are no tabs, so pages and viewers created later have to be given the key
    // when they are built or activated.
    pages.setActivePageKey(&key);
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(a, b, std::nullopt, ComparisonType::file);
    tabs.addTab(b, c, std::nullopt, ComparisonType::file);
    tabs.addThreeWayTab(a, b, f.temp.filePath(u"out.txt"_qs), c, std::nullopt);
    // Returns the key held by the text page and the one in its view's config, so that a mismatch
    // between the two shows up as well. The lookup runs on each call and therefore finds rebuilt
    // viewers.
    const auto keyOf = [&](int index) -> std::pair<const QObject*, const QObject*> {
        TextComparePage* page = textPage(pages, tabs.tabs()[index].id);
        if (!page)
            return {&key, &key}; // never what a page is expected to hold below
        return {page->activePageKey(), page->view()->config().activePageKey};
    };
    // Index 2 is the three-way tab. While it is active both file tabs must hold null, and going
    // back to 1 must give the key out again.
    for (int active : {1, 0, 2, 1}) {
        SCOPED_TRACE(active);
        tabs.selectTab(active);
        for (int index : {0, 1}) {
            const QObject* expected = index == active ? &key : nullptr;
            EXPECT_EQ(keyOf(index), std::make_pair(expected, expected)) << index;
        }
    }

    // The viewer built anew for swapped sides gets the key as well.
    tabs.updateTab(tabs.tabs()[1].id, TabChange{.leftPath = c, .rightPath = b});
    EXPECT_EQ(keyOf(1),
              std::make_pair(static_cast<const QObject*>(&key), static_cast<const QObject*>(&key)));
    // Closing the active tab hands the key to the tab that becomes active.
    tabs.closeTab(1);
    tabs.selectTab(0);
    flushDeletes();
    EXPECT_EQ(keyOf(0),
              std::make_pair(static_cast<const QObject*>(&key), static_cast<const QObject*>(&key)));
    // Lets pool jobs started for the pages end before the pages and the AppRoot are destroyed at
    // the end of the test.
    QThreadPool::globalInstance()->waitForDone();
}

// The window's host carries every kind of notification of the app objects to a
// text page, and the page's requests back to them.
TEST(TabPages, TheWindowsHostConnectsTheTextPageToTheAppObjects) {
    PagesFixture f;
    const QString a = f.temp.write(u"a.txt"_qs, "same\n");
    const QString b = f.temp.write(u"b.txt"_qs, "same\n");
    AppRoot root(f.store, f.secrets, AppLaunch{}, {}, nullptr, f.remote());
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(a, b, std::nullopt, ComparisonType::file);
    const QString id = tabs.tabs().last().id;
    TextComparePage* page = textPage(pages, id);
    ASSERT_NE(page, nullptr);
    int runs = 0;
    // Counts finished comparisons. The later waits build on this count, so each expects exactly
    // one more than the last.
    QObject::connect(page, &TextComparePage::runFinished, page, [&runs] { ++runs; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 20000));
    EXPECT_TRUE(tabs.tabs().last().identical); // the run's verdict reached the tab list

    // The font size is checked in both directions: a change in the settings reaches the view's
    // config, and the view's callback writes back to the settings.
    root.settings().setFontSize(17);
    EXPECT_EQ(page->view()->config().fontSize, 17);
    page->view()->config().onFontSizeChange(15);
    EXPECT_EQ(root.settings().fontSize(), 15);

    root.appState().setBookmarks(a, LineBookmarks{{1, u"mark"_qs}});
    EXPECT_EQ(page->view()->config().leftBookmarks, (LineBookmarks{{1, u"mark"_qs}}));

    // F5 over the unchanged pair is answered from the window's result cache.
    const int workerRuns = page->workerRuns();
    page->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 20000));
    EXPECT_EQ(page->workerRuns(), workerRuns);

    // Typing stores the side's buffer in the app state, which the file page
    // marks as modified; Ctrl+S writes it and drops it again.
    page->storeEditedLines(true, {u"typed"_qs, QString()});
    EXPECT_EQ(root.appState().textBufferFor(a), (QStringList{u"typed"_qs, QString()}));
    page->saveEditedSides();
    EXPECT_FALSE(root.appState().hasTextBuffer(a));
    EXPECT_EQ(kestrany::testing::readAll(a), QByteArray("typed\n"));

    // A remote side's fetch status comes from the remote sources.
    const QString remote = u"https://127.0.0.1:9/r.txt"_qs;
    // The text is stored before the tab points at the address. With no buffer the page would show
    // the empty type, and textPage below would return null.
    root.appState().setTextBuffer(remote, {u"same"_qs, QString()});
    tabs.updateTab(id, TabChange{.rightPath = remote});
    TextComparePage* remotePage = textPage(pages, id);
    ASSERT_NE(remotePage, nullptr);
    int remoteRuns = 0;
    // The new right path brought a new viewer, so the earlier connection does not cover it and a
    // second counter is needed.
    QObject::connect(remotePage, &TextComparePage::runFinished, remotePage,
                     [&remoteRuns] { ++remoteRuns; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteRuns == 1; }, 20000));
    const int silentBefore = remotePage->silentRunsStarted();
    RemoteFetchStatus fetched;
    fetched.phase = RemoteFetchPhase::success;
    // Sets the status directly, without any fetch. The page must start exactly one silent run in
    // answer, and it does so during this call.
    root.remote().setFetchStatus(remote, fetched);
    EXPECT_EQ(remotePage->silentRunsStarted(), silentBefore + 1);
    QThreadPool::globalInstance()->waitForDone();
}

// The window starts the fetch of a remote side when the page opens, shows the
// fetched text, and asks for a credential in its own dialog when refused.
TEST(FileComparePage, FetchesARemoteSideOnOpenAndAsksOverTheWindowWhenRefused) {
    PagesFixture f;
    const QString local = f.temp.write(u"a.txt"_qs, "one\n");
    const QString remote = u"http://127.0.0.1:9/r.txt"_qs;
    AppRoot root(f.store, f.secrets, AppLaunch{}, {}, nullptr, f.remote());
    TabPages pages(root);
    root.show();
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(local, remote, std::nullopt, ComparisonType::file);
    FileComparePage* page = filePage(pages, tabs.tabs().last().id);
    ASSERT_NE(page, nullptr);
    // The fetch is expected once the loop has turned, so the test settles before it counts
    // requests.
    settle();
    ASSERT_EQ(f.network.fetches.size(), 1u) << "one fetch, for the remote side only";
    EXPECT_EQ(std::get<HttpLocation>(f.network.fetches[0].location).uri.toString(), remote);
    EXPECT_EQ(page->rightBar()->action(), SourceBar::Action::cancel);
    EXPECT_EQ(page->viewType(), FileViewType::empty);

    // The same paths again start nothing new while the side is fetching.
    page->setTab(tabs.tabs().last());
    settle();
    EXPECT_EQ(f.network.fetches.size(), 1u);

    // Plays the server's answer. Two lines with a final line break arrive in the buffer as three
    // elements, the last one empty.
    f.network.fetches[0].done(RemoteFetchResult{QByteArray("one\ntwo\n"), u"text/plain"_qs});
    settle();
    EXPECT_EQ(page->viewType(), FileViewType::text);
    EXPECT_EQ(page->rightBar()->badgeText(), u"Remote"_qs);
    EXPECT_EQ(root.appState().textBufferFor(remote),
              (QStringList{u"one"_qs, u"two"_qs, QString()}));

    // The watch toggle starts and stops the controller's timer for the location.
    ASSERT_TRUE(page->rightBar()->watchButton()->isVisibleTo(page->rightBar()));
    page->rightBar()->watchButton()->click();
    EXPECT_TRUE(root.remote().isWatching(remote));
    page->rightBar()->watchButton()->click();
    EXPECT_FALSE(root.remote().isWatching(remote));

    // Re-fetch from the bar; the server refuses, and the window asks.
    ASSERT_EQ(page->rightBar()->action(), SourceBar::Action::refetch);
    page->rightBar()->actionButton()->click();
    // Unlike the fetch on open, the button dispatches at once, so no settling is needed before the
    // count.
    ASSERT_EQ(f.network.fetches.size(), 2u);
    f.network.fetches[1].done(
        RemoteFetchException(RemoteFetchErrorKind::unauthorized, u"Unauthorized"_qs, 401));
    // The lambda below assigns this while polling, so after a successful wait it points to the
    // open dialog.
    RemoteSourceDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = root.findChild<RemoteSourceDialog*>()) != nullptr; }, 10000));
    EXPECT_TRUE(dialog->isModal());
    dialog->field(RemoteDialogField::httpToken)->setText(u"s3cret"_qs);
    dialog->fetch();
    settle();
    ASSERT_EQ(f.network.fetches.size(), 3u);
    // The token typed into the dialog must reach the dispatcher as a bearer credential for the
    // retried fetch.
    EXPECT_EQ(f.network.fetches[2].credential, RemoteCredential(BearerCredential{u"s3cret"_qs}));
    // A refusal after that shows the failure line in the next question; a
    // cancelled question ends idle, without an error line.
    f.network.fetches[2].done(
        RemoteFetchException(RemoteFetchErrorKind::unauthorized, u"Unauthorized"_qs, 401));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for a dialog that has the failure line, not just any dialog, so that a
            // leftover of the first question is not taken for the second.
            dialog = root.findChild<RemoteSourceDialog*>();
            return dialog != nullptr && dialog->authFailureLine() != nullptr;
        },
        10000));
    dialog->cancel();
    settle();
    EXPECT_EQ(root.remote().statusFor(remote).phase, RemoteFetchPhase::idle);
    EXPECT_EQ(page->rightBar()->errorText(), QString());
}

// Both addresses end in a slash, and that text alone makes them folders: the tab is converted
// although no request was answered.
TEST(FileComparePage, ARemoteFolderSideMakesADirectoryTab) {
    PagesFixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{}, {}, nullptr, f.remote());
    TabPages pages(root);
    ComparisonTabs& tabs = root.tabs();
    tabs.addTab(u"s3://bucket/dir/"_qs, u"s3://bucket/other/"_qs, std::nullopt,
                ComparisonType::file);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tabs.tabs()[0].type == ComparisonType::directory; }, 10000));
    EXPECT_TRUE(f.network.fetches.empty()) << "a folder text is never fetched as a file";
}

} // namespace
} // namespace kestrany
