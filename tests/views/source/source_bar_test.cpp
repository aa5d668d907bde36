#include "views/source/source_bar.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/buttons.h"
#include "ui/views/elided_path_text.h"
#include "ui/views/hover_flag.h"
#include "ui/views/snack_bar.h"
#include "views/host/memory_page_host.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

void settle() {
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

RemoteFetchStatus statusOf(RemoteFetchPhase phase, double progress = 0) {
    RemoteFetchStatus status;
    status.phase = phase;
    status.progress = progress;
    return status;
}

RemoteFetchStatus failure(RemoteFetchErrorKind kind, std::optional<int> code = std::nullopt,
                          std::optional<QString> message = std::nullopt) {
    RemoteFetchStatus status = statusOf(RemoteFetchPhase::error);
    status.errorKind = kind;
    status.statusCode = code;
    status.message = std::move(message);
    return status;
}

// One bar in a window of its own, recording what it reports.
struct BarFixture {
    explicit BarFixture(const QString& path, bool selectsDirectory = false,
                        bool hasUnsavedEdits = false)
        : bar(host, SourceBarConfig{path, s("L"), selectsDirectory, hasUnsavedEdits}) {
        bar.setOnPathChanged(
            [this](const QString& committed) { committedPaths.append(committed); });
        bar.resize(640, 80);
        bar.show();
        QApplication::setActiveWindow(&bar);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&bar));
    }
    void setPath(const QString& path) {
        SourceBarConfig config = bar.config();
        config.path = path;
        bar.setConfig(config);
    }
    void beginEditing() {
        QTest::mouseClick(bar.pathDisplay(), Qt::LeftButton);
        ASSERT_TRUE(bar.isEditing());
        ASSERT_TRUE(QTest::qWaitFor([this] { return bar.pathEditor()->hasFocus(); }, 5000));
    }
    MemoryPageHost host;
    SourceBar bar;
    QStringList committedPaths;
};

TEST(SourceBar, LocalPathShowsBrowseAndNoRemoteParts) {
    BarFixture f(s("/work/a.txt"));
    EXPECT_EQ(f.bar.labelChip()->text(), s("L"));
    EXPECT_EQ(f.bar.pathDisplay()->text(), s("/work/a.txt"));
    EXPECT_FALSE(f.bar.isEditing());
    EXPECT_EQ(f.bar.action(), SourceBar::Action::browseFile);
    EXPECT_EQ(f.bar.actionButton()->toolTip(), s("Browse file"));
    EXPECT_EQ(f.bar.historyButton()->toolTip(), s("Recent paths"));
    EXPECT_FALSE(f.bar.watchButton()->isVisibleTo(&f.bar));
    EXPECT_FALSE(f.bar.progressLine()->isVisibleTo(&f.bar));
    EXPECT_FALSE(f.bar.errorLine()->isVisibleTo(&f.bar));
    EXPECT_EQ(f.bar.badgeText(), QString());

    BarFixture folder(s("/work"), true);
    EXPECT_EQ(folder.bar.action(), SourceBar::Action::browseDirectory);
    EXPECT_EQ(folder.bar.actionButton()->toolTip(), s("Browse directory"));

    // Unsaved local content is marked; a remote side never is.
    BarFixture edited(s("/work/a.txt"), false, true);
    EXPECT_EQ(edited.bar.badgeText(), s("changed"));
    BarFixture remote(s("https://h.example/a.txt"), false, true);
    EXPECT_EQ(remote.bar.badgeText(), QString());
}

TEST(SourceBar, EmptyPathShowsThePlaceholderAndOffersNoContextMenu) {
    BarFixture f{QString()};
    settle();
    EXPECT_EQ(f.bar.pathDisplay()->displayText(), s("Enter path..."));
    EXPECT_EQ(f.bar.showPathContextMenu(QPoint(5, 5)), nullptr);
    QString start = s("unset");
    f.bar.setPathPicker([&start](QWidget*, const QString& from, bool) {
        start = from;
        return QString();
    });
    f.bar.actionButton()->click();
    EXPECT_EQ(start, QString()) << "no starting folder for an empty path";
}

TEST(SourceBar, ClipboardSideShowsOnlyTheChipTheMarkerAndTheChangedBadge) {
    BarFixture f(s("__clipboard__"), false, true);
    EXPECT_TRUE(f.bar.isClipboardSide());
    EXPECT_EQ(f.bar.badgeText(), s("changed"));
    EXPECT_FALSE(f.bar.historyButton()->isVisibleTo(&f.bar));
    EXPECT_FALSE(f.bar.watchButton()->isVisibleTo(&f.bar));
    EXPECT_FALSE(f.bar.actionButton()->isVisibleTo(&f.bar));
    bool markerShown = false;
    for (QLabel* label : f.bar.findChildren<QLabel*>())
        markerShown |= label->text() == s("<clipboard>") && label->isVisibleTo(&f.bar);
    EXPECT_TRUE(markerShown);
    QTest::mouseClick(f.bar.pathDisplay(), Qt::LeftButton);
    EXPECT_FALSE(f.bar.isEditing()) << "the clipboard side cannot be edited";
}

TEST(SourceBar, CommittingTrimsReportsAndRecordsTheHistory) {
    BarFixture f(s("/a"));
    f.host.addPathHistory(s("/one"));
    f.bar.submitSourcePath(s("  /work/b.txt  "));
    EXPECT_EQ(f.committedPaths, QStringList{s("/work/b.txt")});
    EXPECT_EQ(f.host.pathHistory(), (QStringList{s("/work/b.txt"), s("/one")}));
    f.bar.submitSourcePath(s("   "));
    EXPECT_EQ(f.committedPaths, (QStringList{s("/work/b.txt"), QString()}));
    EXPECT_EQ(f.host.pathHistory().size(), 2) << "an empty commit leaves the history alone";
    EXPECT_TRUE(f.host.fetchRequests().isEmpty());
}

TEST(SourceBar, EnterOnARemoteLocationFetchesButLeavingTheEditorNeverDoes) {
    BarFixture f{QString()};
    f.beginEditing();
    f.bar.pathEditor()->setText(s(" https://h.example/a.txt "));
    QTest::keyClick(f.bar.pathEditor(), Qt::Key_Return);
    EXPECT_EQ(f.host.fetchRequests(), QStringList{s("https://h.example/a.txt")});
    ASSERT_FALSE(f.committedPaths.isEmpty());
    EXPECT_EQ(f.committedPaths.first(), s("https://h.example/a.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bar.isEditing(); }, 5000));

    // A local path with Enter: committed, not fetched.
    f.beginEditing();
    f.bar.pathEditor()->setText(s("/work/c.txt"));
    QTest::keyClick(f.bar.pathEditor(), Qt::Key_Return);
    EXPECT_EQ(f.host.fetchRequests().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bar.isEditing(); }, 5000));

    // Focus leaving the editor commits the text without a fetch.
    f.beginEditing();
    f.bar.pathEditor()->setText(s("https://h.example/other.txt"));
    f.bar.pathEditor()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bar.isEditing(); }, 5000));
    EXPECT_EQ(f.committedPaths.last(), s("https://h.example/other.txt"));
    EXPECT_EQ(f.host.fetchRequests().size(), 1);

    // On a bar that picks folders Enter does not fetch either.
    BarFixture folder{QString(), true};
    folder.beginEditing();
    folder.bar.pathEditor()->setText(s("s3://bucket/dir/"));
    QTest::keyClick(folder.bar.pathEditor(), Qt::Key_Return);
    EXPECT_EQ(folder.committedPaths.first(), s("s3://bucket/dir/"));
    EXPECT_TRUE(folder.host.fetchRequests().isEmpty());
}

TEST(SourceBar, EditingPutsTheCaretAtTheEndAndKeepsTypedTextOverARebuild) {
    BarFixture f(s("/work/a.txt"));
    f.beginEditing();
    EXPECT_EQ(f.bar.pathEditor()->cursorPosition(), 11);
    EXPECT_FALSE(f.bar.pathEditor()->hasSelectedText());
    f.bar.pathEditor()->setText(s("/typed"));
    f.setPath(s("/from/page.txt"));
    EXPECT_EQ(f.bar.pathEditor()->text(), s("/typed"));
    f.bar.pathEditor()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.bar.isEditing(); }, 5000));
    f.setPath(s("/again.txt"));
    EXPECT_EQ(f.bar.pathEditor()->text(), s("/again.txt"));
    EXPECT_EQ(f.bar.pathDisplay()->text(), s("/again.txt"));
}

// The remote part follows the status the host keeps for the path.
TEST(SourceBar, RemotePartsFollowTheFetchStatus) {
    const QString location = s("https://h.example/a.txt");
    BarFixture f(location);
    struct Case {
        const char* name;
        RemoteFetchStatus status;
        SourceBar::Action action;
        const char* tooltip;
        bool watch;
        bool progress;
        bool error;
        const char* badge;
    };
    const Case cases[] = {
        {"idle", statusOf(RemoteFetchPhase::idle), SourceBar::Action::fetch,
         "Fetch this remote source", false, false, false, ""},
        {"fetching", statusOf(RemoteFetchPhase::fetching), SourceBar::Action::cancel, "Cancel",
         false, true, false, ""},
        {"success", statusOf(RemoteFetchPhase::success, 1), SourceBar::Action::refetch,
         "Re-fetch from remote source (F5)", true, false, false, "Remote"},
        {"error", failure(RemoteFetchErrorKind::timeout), SourceBar::Action::fetch,
         "Fetch this remote source", false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.host.setRemoteStatus(location, c.status);
        EXPECT_EQ(f.bar.action(), c.action);
        EXPECT_EQ(f.bar.actionButton()->toolTip(), s(c.tooltip));
        EXPECT_EQ(f.bar.watchButton()->isVisibleTo(&f.bar), c.watch);
        EXPECT_EQ(f.bar.progressLine()->isVisibleTo(&f.bar), c.progress);
        EXPECT_EQ(f.bar.errorLine()->isVisibleTo(&f.bar), c.error);
        EXPECT_EQ(f.bar.showsErrorOutline(), c.error);
        EXPECT_EQ(f.bar.badgeText(), s(c.badge));
    }
    EXPECT_EQ(f.bar.errorText(), s("Request timed out"));
    f.bar.retryButton()->click();
    f.bar.actionButton()->click();
    EXPECT_EQ(f.host.fetchRequests(), (QStringList{location, location}));
    EXPECT_TRUE(f.committedPaths.isEmpty()) << "a fetch commits no path";
}

TEST(SourceBar, ProgressLineIsIndeterminateUntilThereIsProgress) {
    const QString location = s("https://h.example/a.txt");
    BarFixture f(location);
    f.host.setRemoteStatus(location, statusOf(RemoteFetchPhase::fetching, 0));
    EXPECT_EQ(f.bar.progressLine()->maximum(), 0);
    f.host.setRemoteStatus(location, statusOf(RemoteFetchPhase::fetching, 0.25));
    EXPECT_GT(f.bar.progressLine()->maximum(), 0);
    EXPECT_EQ(f.bar.progressLine()->value(), f.bar.progressLine()->maximum() / 4);
}

TEST(SourceBar, CancelReturnsToIdleWithoutAnErrorLine) {
    const QString location = s("s3://bucket/key.txt");
    BarFixture f(location);
    f.host.setRemoteStatus(location, statusOf(RemoteFetchPhase::fetching, 0.5));
    f.bar.actionButton()->click();
    EXPECT_EQ(f.host.cancelRequests(), QStringList{location});
    EXPECT_EQ(f.bar.action(), SourceBar::Action::fetch);
    EXPECT_FALSE(f.bar.errorLine()->isVisibleTo(&f.bar));
    EXPECT_FALSE(f.bar.progressLine()->isVisibleTo(&f.bar));
}

TEST(SourceBar, WatchToggleFollowsTheHostsTimer) {
    const QString location = s("https://h.example/a.txt");
    BarFixture f(location);
    f.host.setRemoteStatus(location, statusOf(RemoteFetchPhase::success, 1));
    EXPECT_EQ(f.bar.watchButton()->toolTip(), s("Watch for changes"));
    f.bar.watchButton()->click();
    EXPECT_TRUE(f.host.isWatchingRemote(location));
    EXPECT_EQ(f.bar.watchButton()->toolTip(), s("Watching - click to stop"));
    EXPECT_EQ(f.bar.watchButton()->idleColour(), QColor(0xF8, 0x50, 0x00));
    f.bar.watchButton()->click();
    EXPECT_FALSE(f.host.isWatchingRemote(location));
    EXPECT_EQ(f.bar.watchButton()->toolTip(), s("Watch for changes"));
    // The timer is the host's: leaving success hides the button, not the watch.
    f.bar.watchButton()->click();
    f.host.setRemoteStatus(location, failure(RemoteFetchErrorKind::timeout));
    EXPECT_FALSE(f.bar.watchButton()->isVisibleTo(&f.bar));
    EXPECT_TRUE(f.host.isWatchingRemote(location));
}

TEST(SourceBar, ErrorTextsByKind) {
    const AppLocalizations& texts = localizationsOrEnglish(nullptr);
    using K = RemoteFetchErrorKind;
    const struct {
        RemoteFetchStatus status;
        const char* text;
    } cases[] = {
        {failure(K::notFound), "Not found (404)"},
        {failure(K::notFound, 410), "Not found (410)"},
        {failure(K::unauthorized, 401), "Authentication failed"},
        {failure(K::connectionRefused), "Connection refused"},
        {failure(K::hostKeyMismatch), "Host key mismatch - possible MITM"},
        {failure(K::tlsUntrusted),
         "Certificate not trusted - the server's HTTPS certificate could not be verified"},
        {failure(K::timeout), "Request timed out"},
        {failure(K::tooLarge), "File too large - 50 MB limit for remote sources"},
        {failure(K::unknown, std::nullopt, s("broken pipe")), "Fetch failed: broken pipe"},
        {failure(K::unknown), "Fetch failed: "},
        {failure(K::isDirectory), ""},
        {failure(K::cancelled), ""},
        {statusOf(RemoteFetchPhase::error), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetchErrorText(c.status, texts), s(c.text)) << c.text;
}

TEST(SourceBar, HistoryMenuCommitsAnEntryWithoutFetching) {
    BarFixture f(s("/a"));
    QMenu* empty = f.bar.showPathHistoryMenu();
    ASSERT_EQ(empty->actions().size(), 1);
    EXPECT_EQ(empty->actions().first()->text(), s("No recent paths"));
    EXPECT_FALSE(empty->actions().first()->isEnabled());
    empty->close();

    f.host.addPathHistory(s("/older.txt"));
    f.host.addPathHistory(s("https://h.example/r.txt"));
    QMenu* menu = f.bar.showPathHistoryMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->data().toString(), s("https://h.example/r.txt"));
    EXPECT_EQ(menu->actions()[1]->data().toString(), s("/older.txt"));
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(f.committedPaths, QStringList{s("/older.txt")});
    EXPECT_EQ(f.host.pathHistory().first(), s("/older.txt")) << "moved to the front";
    QMenu* again = f.bar.showPathHistoryMenu();
    again->actions()[1]->trigger(); // the remote entry
    again->close();
    EXPECT_EQ(f.committedPaths.last(), s("https://h.example/r.txt"));
    EXPECT_TRUE(f.host.fetchRequests().isEmpty());
}

TEST(SourceBar, BrowsingStartsNearThePathAndNeverFetches) {
    BarFixture f(s("/work/docs/a.txt"));
    QString start;
    bool folder = true;
    QString answer = s("https://h.example/picked.txt"); // whatever a picker returns
    f.bar.setPathPicker([&](QWidget*, const QString& from, bool pickFolder) {
        start = from;
        folder = pickFolder;
        return answer;
    });
    f.bar.actionButton()->click();
    EXPECT_EQ(start, s("/work/docs"));
    EXPECT_FALSE(folder);
    EXPECT_EQ(f.committedPaths, QStringList{answer});
    EXPECT_TRUE(f.host.fetchRequests().isEmpty());
    answer.clear();
    f.bar.actionButton()->click();
    EXPECT_EQ(f.committedPaths.size(), 1) << "a cancelled dialog changes nothing";

    BarFixture dir(s("/work/docs"), true);
    dir.bar.setPathPicker([&](QWidget*, const QString& from, bool pickFolder) {
        start = from;
        folder = pickFolder;
        return s("/other");
    });
    dir.bar.actionButton()->click();
    EXPECT_EQ(start, s("/work/docs"));
    EXPECT_TRUE(folder);
    EXPECT_EQ(dir.committedPaths, QStringList{s("/other")});
}

TEST(SourceBar, ContextMenuCopiesThePathAndOpensTheEditor) {
    BarFixture f(s("/work/a.txt"));
    QMenu* menu = f.bar.showPathContextMenu(QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), s("Copy path to clipboard"));
    EXPECT_EQ(menu->actions()[1]->text(), s("Open in external editor"));
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::clipboard()->text() == s("/work/a.txt"); }, 5000));
    EXPECT_EQ(shownSnackBarText(&f.bar), s("Path copied"));

    f.host.setEditorError(s("no such program"));
    menu = f.bar.showPathContextMenu(QPoint(10, 10));
    menu->actions()[1]->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.host.editorOpens().isEmpty(); }, 5000));
    EXPECT_EQ(f.host.editorOpens(), QStringList{s("/work/a.txt")});
    EXPECT_EQ(shownSnackBarText(&f.bar), s("Failed to open in external editor: no such program"));
}

TEST(SourceBar, APasswordInALocationIsNeitherShownNorCopied) {
    BarFixture f(s("ftp://bob:hunter2@files.example/a.txt"));
    settle();
    EXPECT_EQ(f.bar.pathDisplay()->text(), s("ftp://bob@files.example/a.txt"));
    f.bar.copyPathToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s("ftp://bob@files.example/a.txt"));
    // The fetch still gets the location as the page holds it.
    f.bar.actionButton()->click();
    EXPECT_EQ(f.host.fetchRequests(), QStringList{s("ftp://bob:hunter2@files.example/a.txt")});
}

TEST(SourceBarButton, TakesTheAccentOver100msWhileHovered) {
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    SourceBarButton button(s("history"), s("Recent paths"));
    button.show();
    EXPECT_EQ(button.toolTip(), s("Recent paths"));
    EXPECT_TRUE(button.text().isEmpty()) << "icon only";
    const QImage idle = button.grab().toImage();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    clock.advance(std::chrono::milliseconds(50));
    const QImage halfway = button.grab().toImage();
    clock.advance(std::chrono::milliseconds(60));
    const QImage hovered = button.grab().toImage();
    EXPECT_NE(idle, halfway);
    EXPECT_NE(halfway, hovered);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(button.grab().toImage(), hovered) << "the fade ends at 100 ms";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(button.grab().toImage(), idle);
}

} // namespace
} // namespace kestrany
