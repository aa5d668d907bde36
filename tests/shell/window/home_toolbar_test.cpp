#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/external_open.h"
#include "shell/window/home_toolbar.h"
#include "support/temp_dir.h"

#include "ui/views/hover_flag.h"

#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

// Records each start and never calls the callback, so opening the documentation starts no real
// program.
class RecordingLauncher final : public ProcessLauncher {
  public:
    void start(const QString& program, const QStringList& arguments, Done) override {
        calls.append(QStringList{program} + arguments);
    }
    QList<QStringList> calls;
};

// A root window with scripted pickers: each picker call takes the next answer.
struct ToolbarFixture {
    // Declared first because the store below takes its file path from it, and so that the folder
    // is destroyed after everything that uses it.
    TempDir temp;
    // Read by the member initialiser, before the constructor body changes the variable.
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    // Built in the constructor body rather than here, because the runtime directory has to be
    // redirected first.
    std::unique_ptr<AppRoot> root;
    // Owned by the root window as its child; the pointer dangles once root is reset.
    HomeToolbar* toolbar = nullptr;
    // One inner list is the result of one multi-file pick, whereas fileAnswer and folderAnswers
    // use up one path per call.
    QList<QStringList> fileAnswers; // pickFiles
    QStringList fileAnswer;         // pickFile
    QStringList folderAnswers;      // pickFolder
    QStringList folderTitles;
    int filePickerCalls = 0;
    // What the repository lookup answers when it is not deferred; nullopt stands for a folder
    // outside any repository.
    std::optional<QString> topLevel;
    QStringList gitAsked;
    // When set, lookups wait in pendingGit until the test answers them.
    bool deferGit = false;
    // Callbacks are held in the order of the lookups, and a test may call them in another order to
    // imitate a late answer.
    QList<std::function<void(std::optional<QString>)>> pendingGit;
    RecordingLauncher launcher;

    ToolbarFixture() {
        // Must come before the root window is made, so that it works in the temp folder and does
        // not meet the files of a real session.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        root = std::make_unique<AppRoot>(store, secrets, AppLaunch{});
        toolbar = new HomeToolbar(*root, root.get());
        ToolbarServices services;
        // The services capture this, so they are valid only while the fixture lives at the same
        // address.
        services.pickFiles = [this](QWidget*) {
            return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
        };
        services.pickFile = [this](QWidget*) {
            // Counted even when no answer is left, so a cancelled second picker can be told from
            // one that never opened.
            ++filePickerCalls;
            return fileAnswer.isEmpty() ? QString() : fileAnswer.takeFirst();
        };
        services.pickFolder = [this](QWidget*, const QString& title) {
            folderTitles.append(title);
            return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
        };
        services.gitTopLevel = [this](QObject*, const QString& folder,
                                      std::function<void(std::optional<QString>)> done) {
            gitAsked.append(folder);
            if (deferGit)
                pendingGit.append(std::move(done));
            else
                done(topLevel);
        };
        // A plain pointer to a member: the launcher has to outlive the toolbar, which the
        // destructor sees to.
        services.launcher = &launcher;
        toolbar->setServices(std::move(services));
    }
    ~ToolbarFixture() {
        // Members are destroyed in reverse order, so the launcher and the answer lists would go
        // before root. Resetting root here takes the toolbar down while its services still exist,
        // and before the environment is restored.
        root.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    ComparisonTabs& tabs() { return root->tabs(); }
};

TEST(HomeToolbar, FilesButtonComparesThePickedPair) {
    struct Case {
        const char* name;
        QStringList picked;     // names under the temp folder; "" is a file without a path
        QStringList secondPick; // answer of the single-file picker
        bool asksSecond;
        // With a.txt picked and c.txt from the second picker the joined list is {a.txt, c.txt}, so
        // {0, 1} means a.txt on the left and c.txt on the right. nullopt means that no tab opens.
        std::optional<std::pair<int, int>> sides; // indexes into picked + secondPick
    };
    const Case cases[] = {
        {"two files", {u"a.txt"_qs, u"b.txt"_qs}, {}, false, std::pair{0, 1}},
        {"three files: the third is ignored",
         {u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs},
         {},
         false,
         std::pair{0, 1}},
        {"one file asks for the right side", {u"a.txt"_qs}, {u"c.txt"_qs}, true, std::pair{0, 1}},
        {"second picker cancelled", {u"a.txt"_qs}, {}, true, std::nullopt},
        {"first picker cancelled", {}, {}, false, std::nullopt},
        {"first file without a path", {u""_qs, u"b.txt"_qs}, {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that tab and picker counts start from zero.
        ToolbarFixture f;
        // An empty name stays an empty path, while other names become real files whose full path
        // is returned.
        auto full = [&](const QString& name) {
            return name.isEmpty() ? QString() : f.temp.write(name, "x");
        };
        QStringList picked;
        for (const QString& name : c.picked)
            picked.append(full(name));
        QStringList all = picked;
        for (const QString& name : c.secondPick) {
            all.append(full(name));
            f.fileAnswer.append(full(name));
        }
        // An empty pick is not queued: the picker returns an empty list by itself when it has no
        // answers, which is the cancelled case.
        if (!picked.isEmpty())
            f.fileAnswers.append(picked);

        f.toolbar->filesButton()->click();

        EXPECT_EQ(f.filePickerCalls, c.asksSecond ? 1 : 0);
        if (!c.sides) {
            EXPECT_EQ(f.tabs().count(), 0);
            continue;
        }
        // The assertion guards first(), which must not be called on an empty list.
        ASSERT_EQ(f.tabs().count(), 1);
        const ComparisonTab& tab = f.tabs().tabs().first();
        EXPECT_EQ(tab.type, ComparisonType::file);
        EXPECT_EQ(tab.leftPath, all.at(c.sides->first));
        EXPECT_EQ(tab.rightPath, all.at(c.sides->second));
    }
}

TEST(HomeToolbar, FoldersButtonNeedsBothFolders) {
    {
        ToolbarFixture f;
        const QString left = f.temp.mkdir(u"left"_qs);
        const QString right = f.temp.mkdir(u"right"_qs);
        // The answers are used in order, so the first pick is the left side and the second the
        // right.
        f.folderAnswers = {left, right};
        f.toolbar->foldersButton()->click();
        ASSERT_EQ(f.tabs().count(), 1);
        EXPECT_EQ(f.tabs().tabs()[0].type, ComparisonType::directory);
        EXPECT_EQ(f.tabs().tabs()[0].leftPath, left);
        EXPECT_EQ(f.tabs().tabs()[0].rightPath, right);
    }
    {
        ToolbarFixture f;
        f.folderAnswers = {f.temp.mkdir(u"left"_qs)}; // the second picker is cancelled
        f.toolbar->foldersButton()->click();
        // Two titles show that the second picker did open, although it returned nothing.
        EXPECT_EQ(f.folderTitles.size(), 2);
        EXPECT_EQ(f.tabs().count(), 0);
    }
}

TEST(HomeToolbar, ComparisonKindMenuOpensMergeAndGitTabs) {
    ToolbarFixture f;
    f.toolbar->chooseMenuValue(u"merge"_qs);
    ASSERT_EQ(f.tabs().count(), 1);
    const ComparisonTab merge = f.tabs().tabs()[0];
    EXPECT_EQ(merge.type, ComparisonType::threeWay);
    EXPECT_EQ(merge.title, u"Three-way merge"_qs);
    EXPECT_TRUE(merge.basePath.isEmpty() && merge.leftPath.isEmpty() && merge.rightPath.isEmpty() &&
                merge.outputPath.isEmpty());

    // A folder inside a repository opens the repository's top folder.
    f.folderAnswers = {u"/repo/sub/dir"_qs};
    // Set before the menu entry is chosen, because the lookup answers within the call and the tab
    // is there on return.
    f.topLevel = u"/repo"_qs;
    f.toolbar->chooseMenuValue(u"git"_qs);
    EXPECT_EQ(f.folderTitles.last(), u"Select repository folder"_qs);
    EXPECT_EQ(f.gitAsked, QStringList{u"/repo/sub/dir"_qs});
    ASSERT_EQ(f.tabs().count(), 2);
    EXPECT_EQ(f.tabs().tabs()[1].type, ComparisonType::git);
    EXPECT_EQ(f.tabs().tabs()[1].repoPath, u"/repo"_qs);
    EXPECT_EQ(f.tabs().tabs()[1].title, u"Git: repo"_qs);
    EXPECT_EQ(f.tabs().activeTabIndex(), 1);

    // Outside any repository, and a cancelled picker: no tab, no git run for the cancel.
    f.folderAnswers = {u"/elsewhere"_qs};
    f.topLevel.reset();
    f.toolbar->chooseMenuValue(u"git"_qs);
    f.toolbar->chooseMenuValue(u"git"_qs);
    // One lookup for /repo/sub/dir and one for /elsewhere make two. The second choice of git found
    // no folder answer left, so it asked for nothing.
    EXPECT_EQ(f.gitAsked.size(), 2);
    EXPECT_EQ(f.tabs().count(), 2);
}

TEST(HomeToolbar, ClipboardBecomesTheLeftSideOfANewTab) {
    const struct {
        QString clipboard;
        // The text is split at newlines and a trailing one leaves an empty last line, so
        // "one\ntwo\n" gives three lines.
        QStringList lines;
    } cases[] = {
        {u"one\ntwo\n"_qs, {u"one"_qs, u"two"_qs, u""_qs}},
        {u""_qs, {u""_qs}}, // an empty clipboard still gives one empty line
    };
    for (const auto& c : cases) {
        ToolbarFixture f;
        QGuiApplication::clipboard()->setText(c.clipboard);
        f.toolbar->compareClipboard();
        ASSERT_EQ(f.tabs().count(), 1);
        const ComparisonTab& tab = f.tabs().tabs()[0];
        EXPECT_EQ(tab.type, ComparisonType::file);
        EXPECT_EQ(tab.title, u"<clipboard>"_qs);
        EXPECT_EQ(tab.leftPath, u"__clipboard__"_qs);
        EXPECT_TRUE(tab.rightPath.isEmpty());
        // The tab's left path is a marker, not a file; the lines are found in the app state under
        // the same marker.
        EXPECT_EQ(f.root->appState().textBufferFor(u"__clipboard__"_qs), c.lines);
        EXPECT_TRUE(f.tabs().recentComparisonList().isEmpty());
    }
}

// Joins each entry's value and label as "value=label", so one comparison covers values, labels and
// their order.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->data().toString() + u'=' + action->text());
    return texts;
}

TEST(HomeToolbar, ButtonsAndMenusFollowTheLanguage) {
    ToolbarFixture f;
    HomeToolbar& bar = *f.toolbar;
    EXPECT_EQ(bar.filesButton()->text(), u"Files"_qs);
    EXPECT_EQ(bar.filesButton()->toolTip(), u"Compare two files"_qs);
    EXPECT_EQ(bar.foldersButton()->text(), u"Folders"_qs);
    EXPECT_EQ(bar.foldersButton()->toolTip(), u"Compare two folders"_qs);
    EXPECT_EQ(bar.workspaceButton()->text(), u"Workspace"_qs);
    EXPECT_EQ(bar.workspaceButton()->toolTip(), u"Save or open a workspace"_qs);
    EXPECT_EQ(bar.helpButton()->toolTip(), u"Help"_qs);
    EXPECT_EQ(menuTexts(*bar.comparisonKindMenu()),
              (QStringList{u"merge=Three-way merge"_qs, u"git=Git Comparison"_qs}));
    EXPECT_EQ(menuTexts(*bar.workspaceMenu()),
              (QStringList{u"save=Save workspace…"_qs, u"open=Open workspace…"_qs}));
    EXPECT_EQ(menuTexts(*bar.helpMenu()),
              (QStringList{u"tutorial=Tutorial"_qs, u"shortcuts=Keyboard Shortcuts"_qs,
                           u"docs=Documentation"_qs}));

    f.root->settings().setLocale(u"de"_qs);
    // The same buttons and menus are read again right after the switch, so they must update in
    // place without being rebuilt.
    EXPECT_EQ(bar.filesButton()->text(), u"Dateien"_qs);
    EXPECT_EQ(bar.helpButton()->toolTip(), u"Help"_qs); // not translated
    EXPECT_EQ(menuTexts(*bar.comparisonKindMenu()),
              (QStringList{u"merge=Drei-Wege-Merge"_qs, u"git=Git-Vergleich"_qs}));
    EXPECT_EQ(menuTexts(*bar.helpMenu()),
              (QStringList{u"tutorial=Tutorial"_qs, u"shortcuts=Tastenkürzel"_qs,
                           u"docs=Dokumentation"_qs}));
}

TEST(HomeToolbar, HelpWorkspaceAndSettingsEntriesReachTheirTargets) {
    ToolbarFixture f;
    HomeToolbar& bar = *f.toolbar;
    // The spies count only signals sent after they are made, so they come before the first click.
    QSignalSpy settings(&bar, &HomeToolbar::settingsRequested);
    QSignalSpy shortcuts(&bar, &HomeToolbar::shortcutsRequested);
    QSignalSpy save(&bar, &HomeToolbar::workspaceSaveRequested);
    QSignalSpy open(&bar, &HomeToolbar::workspaceOpenRequested);

    bar.settingsButton()->click();
    EXPECT_EQ(settings.count(), 1);
    // Menu entries act through their actions, as a click on the entry does.
    bar.workspaceMenu()->actions()[0]->trigger();
    // Entries are reached by position: save then open here, and tutorial, shortcuts, documentation
    // in the help menu. Reordering a menu means changing these indexes.
    bar.workspaceMenu()->actions()[1]->trigger();
    EXPECT_EQ(save.count(), 1);
    EXPECT_EQ(open.count(), 1);
    bar.helpMenu()->actions()[1]->trigger();
    EXPECT_EQ(shortcuts.count(), 1);

    // The tutorial starts from its first step even after it was completed.
    f.root->settings().finishTutorial();
    bar.helpMenu()->actions()[0]->trigger();
    EXPECT_EQ(f.root->settings().tutorialStep(), 0);

    bar.helpMenu()->actions()[2]->trigger();
    ASSERT_EQ(f.launcher.calls.size(), 1);
    EXPECT_EQ(f.launcher.calls[0], (QStringList{systemOpenProgram(), documentationUrl()}));
    EXPECT_EQ(f.tabs().count(), 0);
}

// Every button's hover look fades in and out over 100 ms.
TEST(HomeToolbar, HoverLooksFadeOverAHundredMilliseconds) {
    using std::chrono::milliseconds;
    // The clock and its timing scope are declared before the fixture, so they outlive the buttons
    // that use them. Time moves only through advance, which makes the values below exact.
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    ToolbarFixture f;
    const struct {
        const char* name;
        QWidget* widget;
        // QWidget has no hoverProgress, so each case reads it through its own button.
        std::function<qreal()> progress;
    } cases[] = {
        {"Files", f.toolbar->filesButton(),
         [&] { return f.toolbar->filesButton()->hoverProgress(); }},
        {"Workspace", f.toolbar->workspaceButton(),
         [&] { return f.toolbar->workspaceButton()->hoverProgress(); }},
        {"Help", f.toolbar->helpButton(), [&] { return f.toolbar->helpButton()->hoverProgress(); }},
        {"Settings", f.toolbar->settingsButton(),
         [&] { return f.toolbar->settingsButton()->hoverProgress(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(c.widget, &enter);
        // Entering only starts the fade; 50 of 100 ms then gives 0.5.
        EXPECT_DOUBLE_EQ(c.progress(), 0);
        clock.advance(milliseconds(50));
        EXPECT_DOUBLE_EQ(c.progress(), 0.5);
        clock.advance(milliseconds(50));
        EXPECT_DOUBLE_EQ(c.progress(), 1);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(c.widget, &leave);
        // Fading out runs from 1 at the same pace: 25 ms leaves 0.75 and the other 75 ms bring it
        // to 0.
        clock.advance(milliseconds(25));
        EXPECT_DOUBLE_EQ(c.progress(), 0.75);
        clock.advance(milliseconds(75));
        EXPECT_DOUBLE_EQ(c.progress(), 0);
    }
}

TEST(HomeToolbar, MenusDropBelowTheirButtons) {
    ToolbarFixture f;
    f.root->resize(1000, 600);
    // A menu's position is compared in global coordinates, and the buttons need a shown window and
    // the size set below to have one.
    f.root->show();
    HomeToolbar& bar = *f.toolbar;
    bar.setGeometry(0, 0, 1000, 44);
    EXPECT_FALSE(bar.grab().isNull());
    const struct {
        QAbstractButton* button;
        QMenu* menu;
    } cases[] = {{bar.comparisonKindButton(), bar.comparisonKindMenu()},
                 {bar.workspaceButton(), bar.workspaceMenu()},
                 {bar.helpButton(), bar.helpMenu()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        c.button->click();
        // Checked straight after the click, so the menu must open without its own event loop: with
        // a blocking exec, click would not return until the menu closed.
        ASSERT_TRUE(c.menu->isVisible());
        // Four pixels under the button's lower edge. Only y is compared, so the horizontal
        // position is left open.
        const QPoint below = c.button->mapToGlobal(QPoint(0, c.button->height() + 4));
        EXPECT_EQ(c.menu->pos().y(), below.y());
        c.menu->hide();
    }
    EXPECT_EQ(f.tabs().count(), 0); // dismissed menus do nothing
}

TEST(HomeToolbar, TheRepositoryLookupNeverHoldsTheWindow) {
    ToolbarFixture f;
    // Has to be set before the menu entry is chosen, or the lookup would answer within the call.
    f.deferGit = true;
    f.folderAnswers = {u"/first/pick"_qs, u"/second/pick"_qs};
    f.toolbar->chooseMenuValue(u"git"_qs);
    // The action returns before git answers: no tab yet.
    ASSERT_EQ(f.pendingGit.size(), 1);
    EXPECT_EQ(f.tabs().count(), 0);
    f.toolbar->chooseMenuValue(u"git"_qs);
    ASSERT_EQ(f.pendingGit.size(), 2);

    // The second pick's answer opens its tab; the first one's, arriving late, is dropped.
    f.pendingGit[1](u"/second"_qs);
    f.pendingGit[0](u"/first"_qs);
    // A count of one shows that the late answer added no tab, and the path below shows that it did
    // not replace the newer one either.
    ASSERT_EQ(f.tabs().count(), 1);
    EXPECT_EQ(f.tabs().tabs()[0].repoPath, u"/second"_qs);
}

TEST(HomeToolbar, TheRealLookupAnswersAfterReturning) {
    TempDir repoTemp;
    const QString repo = repoTemp.mkdir(u"repo"_qs);
    // Two levels below the repository, so the lookup has to find the top folder and cannot just
    // return the picked one.
    const QString sub = repoTemp.mkdir(u"repo/a/b"_qs);
    // execute returns a negative value when the program cannot start or crashes, so a missing git
    // leads to the skip as well.
    if (QProcess::execute(u"git"_qs, {u"init"_qs, u"-q"_qs, repo}) != 0)
        GTEST_SKIP() << "git is not available";
    ToolbarFixture f;
    ToolbarServices services = ToolbarServices::system();
    // Only the folder picker is replaced, since the real one would wait for a user. It refers to
    // sub, which is declared before the fixture and so outlives the toolbar.
    services.pickFolder = [&](QWidget*, const QString&) { return sub; };
    f.toolbar->setServices(std::move(services));
    f.toolbar->chooseMenuValue(u"git"_qs);
    // The event loop has not run since the choice, so a tab here would mean that the call had
    // waited for git.
    EXPECT_EQ(f.tabs().count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.tabs().count(), 1, 20000);
    // Compared as canonical paths, because git may report the folder with symbolic links in the
    // temp path resolved.
    EXPECT_EQ(QDir(f.tabs().tabs()[0].repoPath).canonicalPath(), QDir(repo).canonicalPath());
}

} // namespace
} // namespace kestrany
