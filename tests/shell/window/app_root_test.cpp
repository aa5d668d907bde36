/*
 * Builds whole main windows over a temporary settings file and checks what a caller can observe.
 * Start-up has two stages: the launch callback runs inside the constructor, while stored settings
 * and launch tabs arrive once the event loop turns, so the tests wait for those with the QTRY
 * macros. Theme and language are also checked through QApplication and QLocale, because they apply
 * to the whole process.
 */
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

TEST(AppRoot, CreatesTheAppWideObjectsBeforeTellingTheCaller) {
    TempDir t;
    // The opened tab is autosaved into the runtime folder: keep it away from the user's.
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(t.mkdir(u"runtime"_qs)));
    // Declared before root, so it runs after root is destroyed and the temporary folder stays in
    // force for the window's whole life. qgetenv gives an empty array for an unset variable, hence
    // the qunsetenv branch.
    const auto restoreRuntime = qScopeGuard([&] {
        if (runtimeBefore.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });
    kestrany::testing::ReturningUserStore store(t.filePath(u"prefs.ini"_qs));
    MemorySecureStore secrets;
    AppLaunch launch;
    launch.paths = {t.write(u"a.txt"_qs, "a"), t.write(u"b.txt"_qs, "b")};
    launch.type = ComparisonType::file;
    bool told = false;
    AppRoot root(store, secrets, launch, [&](AppState& state) {
        told = true;
        EXPECT_EQ(state.launchPaths().size(), 2);
    });
    // No event loop has run yet, so this holds only if the callback was called from within the
    // constructor.
    EXPECT_TRUE(told);
    EXPECT_EQ(root.windowTitle(), u"Kestrany"_qs);
    // The launch pair opens once the state has loaded on the next turn of the loop.
    QTRY_COMPARE(root.tabs().tabs().size(), 1);
    EXPECT_EQ(root.tabs().tabs().front().leftPath, launch.paths[0]);
}

TEST(AppRoot, FollowsTheThemeSettingAndKeepsIt) {
    TempDir t;
    kestrany::testing::ReturningUserStore store(t.filePath(u"prefs.ini"_qs));
    MemorySecureStore secrets;
    AppRoot root(store, secrets, AppLaunch{});
    // Attached after construction, so a theme applied at start-up is not counted and the two
    // changes below give exactly 2.
    QSignalSpy applied(&root, &AppRoot::themeApplied);

    root.settings().setThemeMode(ThemeMode::dark);
    EXPECT_EQ(root.effectiveBrightness(), Brightness::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::dark().background);
    root.settings().setThemeMode(ThemeMode::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppPalette::light().background);
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(store.value(u"themeMode"_qs).toString(), u"light"_qs);

    // A second start reads the stored mode.
    AppRoot again(store, secrets, AppLaunch{});
    QTRY_VERIFY(again.settings().isLoaded());
    EXPECT_EQ(again.effectiveBrightness(), Brightness::light);
}

TEST(AppRoot, LanguageFollowsTheSettingElseTheSystem) {
    TempDir t;
    kestrany::testing::ReturningUserStore store(t.filePath(u"prefs.ini"_qs));
    MemorySecureStore secrets;
    AppRoot root(store, secrets, AppLaunch{});
    root.settings().setLocale(u"de"_qs);
    EXPECT_EQ(root.effectiveLanguage(), u"de"_qs);
    EXPECT_EQ(root.texts().localeName(), u"de"_qs);
    // A default-constructed QLocale takes the process default; left(2) drops a territory, as in
    // de_DE.
    EXPECT_EQ(QLocale().name().left(2), u"de"_qs);
    root.settings().setLocale(u"ja"_qs);
    EXPECT_EQ(root.texts().localeName(), u"ja"_qs);
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), u"ja"_qs);
}

} // namespace
} // namespace kestrany

#include <QTimer>

namespace kestrany {
namespace {

TEST(AppRoot, ClosingWithUnsavedEditsAsksAndCancelKeepsTheWindow) {
    TempDir t;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(t.mkdir(u"run"_qs)));
    kestrany::testing::ReturningUserStore store(t.filePath(u"prefs.ini"_qs));
    MemorySecureStore secrets;
    AppLaunch launch;
    launch.paths = {t.write(u"a.txt"_qs, "a\n"), t.write(u"b.txt"_qs, "b\n")};
    launch.type = ComparisonType::file;
    AppRoot root(store, secrets, launch);
    root.show();
    QTRY_COMPARE(root.tabs().tabs().size(), 1);

    // Nothing unsaved: the window closes at once.
    {
        AppRoot plain(store, secrets, AppLaunch{});
        plain.show();
        EXPECT_TRUE(plain.close());
    }

    root.appState().setTextBuffer(launch.paths[0], {u"edited"_qs, QString()});
    bool asked = false;
    // Armed before close(), which blocks in the dialog's own event loop until this timer dismisses
    // it. If no dialog is up after 200 ms, asked stays false.
    QTimer::singleShot(200, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            asked = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    EXPECT_FALSE(root.close());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(root.isVisible());
    // The edit lives only in the text buffer, so the file must still hold its first content after
    // the cancelled close.
    EXPECT_EQ(kestrany::testing::readAll(launch.paths[0]), QByteArray("a\n")); // nothing written
}

} // namespace
} // namespace kestrany
