#include "model/workspace.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/eula_dialog.h"
#include "shell/window/home_screen.h"
#include "shell/window/tutorial_overlay.h"
#include "support/temp_dir.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

// Long enough for a loaded machine; a condition that holds ends the wait at once.
constexpr int kWaitMs = 10000;

// Runs the event loop and every background job, turn after turn, until what
// start-up queues for the next turns has run: a check that something does not
// happen needs no guess at how long it might take.
void settle() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
    }
    QCoreApplication::processEvents();
}

struct HomeFixture {
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    HomeFixture() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs))); }
    ~HomeFixture() { qputenv("XDG_RUNTIME_DIR", savedRuntime); }
};

bool press(HomeScreen& home, int key, Qt::KeyboardModifiers modifiers,
           QEvent::Type type = QEvent::KeyPress) {
    const QKeyEvent event(type, key, modifiers);
    return home.handleHomeKey(event);
}

TEST(HomeScreen, ShortcutsFollowTheTable) {
    HomeFixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{});
    HomeScreen& home = root.home();
    ComparisonTabs& tabs = root.tabs();

    EXPECT_TRUE(press(home, Qt::Key_W, Qt::ControlModifier)); // no tab: consumed, nothing happens
    EXPECT_TRUE(press(home, Qt::Key_T, Qt::ControlModifier));
    EXPECT_TRUE(press(home, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(press(home, Qt::Key_T, Qt::MetaModifier));
    EXPECT_FALSE(press(home, Qt::Key_T, Qt::ControlModifier, QEvent::KeyRelease));
    EXPECT_TRUE(press(home, Qt::Key_T, Qt::ControlModifier));
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabs()[0].title, u"File #1"_qs);

    EXPECT_TRUE(press(home, Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(tabs.activeTabIndex(), 0);
    EXPECT_TRUE(press(home, Qt::Key_5, Qt::ControlModifier)); // consumed, nothing changes
    EXPECT_EQ(tabs.activeTabIndex(), 0);
    EXPECT_FALSE(press(home, Qt::Key_0, Qt::ControlModifier));
    EXPECT_FALSE(press(home, Qt::Key_X, Qt::ControlModifier));

    int cardsShown = 0;
    home.setShortcutsPresenter([&cardsShown] { ++cardsShown; });
    QSignalSpy shortcuts(&home, &HomeScreen::shortcutsRequested);
    EXPECT_TRUE(press(home, Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(shortcuts.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardsShown == 1; }, kWaitMs)) << cardsShown;

    EXPECT_TRUE(
        press(home, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier)); // closes like Ctrl+W
    EXPECT_EQ(tabs.count(), 2);
}

TEST(HomeScreen, OffersTheLastSessionOnceAfterStartUp) {
    HomeFixture f;
    {
        // A previous run left two tabs in the autosave file.
        ComparisonTabs previous(nullptr, AutosaveConfig{});
        previous.addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
        previous.addTab(u"/c"_qs, u"/d"_qs, std::nullopt, ComparisonType::file);
        previous.autosave();
    }
    AppRoot root(f.store, f.secrets, AppLaunch{});
    int offered = 0;
    int offeredCount = 0;
    root.home().setRestoreChooser([&](QWidget*, int count) {
        ++offered;
        offeredCount = count;
        return true;
    });
    root.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offered == 1; }, kWaitMs)) << offered;
    EXPECT_EQ(offeredCount, 2);
    EXPECT_EQ(root.tabs().count(), 2);
    root.home().offerSessionRestore(); // a second call makes no second offer
    EXPECT_EQ(offered, 1);
}

TEST(HomeScreen, FirstStartShowsTheAgreementThenTheRestoreOfferThenTheTour) {
    TempDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        ComparisonTabs previous(nullptr, AutosaveConfig{});
        previous.addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
        previous.autosave();
    }
    {
        QSettings store(temp.filePath(u"prefs.ini"_qs), QSettings::IniFormat); // a first start
        MemorySecureStore secrets;
        AppRoot root(store, secrets, AppLaunch{});
        int offered = 0;
        root.home().setRestoreChooser([&](QWidget*, int) {
            ++offered;
            return false;
        });
        root.show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return root.home().agreementPage() != nullptr; }, kWaitMs));
        settle();
        EXPECT_EQ(offered, 0); // not before the agreement is accepted
        EXPECT_FALSE(root.settings().tutorialStep().has_value());

        static_cast<EulaDialog*>(root.home().agreementPage())->accept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return offered == 1; }, kWaitMs)) << offered;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return root.settings().tutorialStep() == std::optional<int>(0); }, kWaitMs));
        EXPECT_TRUE(root.home().tutorialOverlay()->isVisible());
        EXPECT_TRUE(store.value(u"eulaAccepted"_qs).toBool());
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST(HomeScreen, AReturningUserGetsNeitherPageNorTour) {
    HomeFixture f;
    AppRoot root(f.store, f.secrets, AppLaunch{});
    root.show();
    settle(); // start-up runs on the turns after the first frame
    EXPECT_EQ(root.home().agreementPage(), nullptr);
    EXPECT_FALSE(root.settings().tutorialStep().has_value());
    EXPECT_FALSE(root.home().tutorialOverlay()->isVisible());

    root.settings().startTutorial(); // the Help menu's entry
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return root.home().tutorialOverlay()->isVisible(); }, kWaitMs));
}

// The tour's fourth step points at the text page that holds the screen's
// active-page key: the key reaches the active tab's page and its view.
TEST(HomeScreen, HandsItsActivePageKeyToTheTextPageOfTheActiveTab) {
    HomeFixture f;
    const QString a = f.temp.write(u"a.txt"_qs, "one\n");
    const QString b = f.temp.write(u"b.txt"_qs, "two\n");
    AppRoot root(f.store, f.secrets, AppLaunch{});
    HomeScreen& home = root.home();
    ASSERT_NE(home.activePageKey(), nullptr);
    EXPECT_EQ(home.activeTextPage(), nullptr);
    root.tabs().addTab(a, b, std::nullopt, ComparisonType::file);
    auto* page = qobject_cast<TextComparePage*>(home.activeTextPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->activePageKey(), home.activePageKey());
    EXPECT_EQ(page->view()->config().activePageKey, home.activePageKey());
    // Another tab in front: the first page lets the key go.
    root.tabs().addTab(b, a, std::nullopt, ComparisonType::file);
    EXPECT_EQ(page->activePageKey(), nullptr);
    EXPECT_NE(home.activeTextPage(), page);
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace kestrany
