/*
 * Runs saving, opening and closing of workspaces against a real AppRoot, with only the file
 * dialogs replaced. A test sets the path the fake dialog will answer, runs a flow, then looks at
 * the tabs, the files on disk and the snack bar text. Each fixture has its own temporary folder,
 * settings and runtime directory, so no state passes from one fixture to the next.
 */
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/workspace.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/exit_dialog.h"
#include "shell/window/home_screen.h"
#include "shell/window/workspace_flows.h"
#include "support/temp_dir.h"
#include "ui/views/snack_bar.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;

// Member order matters: temp comes first because the store's path lies inside it, savedRuntime is
// read before the constructor body changes the variable, and root comes after the store and
// secrets it is built on.
struct FlowFixture {
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    std::unique_ptr<AppRoot> root;
    QString chosen; // what the fake dialog answers
    int dialogsShown = 0;
    QString proposedName;

    FlowFixture() {
        // Set before AppRoot is created, so that whatever it looks up there lands in the temporary
        // folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        root = std::make_unique<AppRoot>(store, secrets, AppLaunch{});
        root->resize(900, 600);
        root->show();
    }
    ~FlowFixture() {
        // The root goes first, while the runtime directory it was started with is still in the
        // environment.
        root.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    // The lambdas capture the fixture itself, so they read chosen at the time of the call and may
    // be set up before it is assigned. The fixture must outlive the returned pickers.
    WorkspacePickers pickers() {
        WorkspacePickers p;
        p.saveFile = [this](QWidget*, const QString&, const QString& proposed, const QString&) {
            ++dialogsShown;
            proposedName = proposed;
            // An empty string stands for a cancelled dialog.
            return chosen;
        };
        p.openFile = [this](QWidget*, const QString&, const QString&) {
            ++dialogsShown;
            return chosen;
        };
        return p;
    }
    QWidget* view() { return &root->home(); }
};

TEST(WorkspaceFlows, SavingWithoutTabsOnlyTellsSo) {
    FlowFixture f;
    saveWorkspace(f.view(), *f.root, f.pickers());
    // The check for tabs comes before the dialog, so the user is not asked for a name in vain.
    EXPECT_EQ(f.dialogsShown, 0);
    EXPECT_EQ(shownSnackBarText(f.view()), u"No open tabs to save"_qs);
}

TEST(WorkspaceFlows, SaveAppendsTheExtensionAndReportsSuccess) {
    struct Case {
        QString chosenName;
        QString writtenName;
    };
    // A bare name gains the extension, while a name that already has it is not given a second one.
    const Case cases[] = {{u"mine"_qs, u"mine.kestrany"_qs},
                          {u"other.kestrany"_qs, u"other.kestrany"_qs}};
    for (const Case& c : cases) {
        FlowFixture f;
        f.root->tabs().addTab(u"/a/left.txt"_qs, u"/a/right.txt"_qs, std::nullopt,
                              ComparisonType::file);
        f.root->tabs().addTab(u"/x"_qs, u"/y"_qs, std::nullopt, ComparisonType::directory);
        f.chosen = f.temp.filePath(c.chosenName);
        saveWorkspace(f.view(), *f.root, f.pickers());
        EXPECT_EQ(f.proposedName, u"workspace.kestrany"_qs);
        EXPECT_EQ(shownSnackBarText(f.view()), u"Workspace saved"_qs);
        const QString written = f.temp.filePath(c.writtenName);
        ASSERT_TRUE(QFile::exists(written)) << c.chosenName.toStdString();
        const std::optional<WorkspaceData> data = readWorkspaceFile(written);
        ASSERT_TRUE(data);
        ASSERT_EQ(data->tabs.size(), 2);
        // The tab added last is the active one, so index 1 of the two is saved.
        EXPECT_EQ(data->activeIndex, 1);
        EXPECT_EQ(data->tabs[1].value(u"type"_qs).toString(), u"directory"_qs);
    }
}

TEST(WorkspaceFlows, CancelledDialogAndFailedWrite) {
    FlowFixture f;
    f.root->tabs().addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
    f.chosen.clear();
    saveWorkspace(f.view(), *f.root, f.pickers());
    // Cancelling is silent: neither success nor failure is reported.
    EXPECT_EQ(shownSnackBarText(f.view()), QString());

    f.chosen = f.temp.filePath(u"missing-folder/ws"_qs); // its folder does not exist
    saveWorkspace(f.view(), *f.root, f.pickers());
    EXPECT_TRUE(shownSnackBarText(f.view()).startsWith(u"Save failed: "_qs))
        << shownSnackBarText(f.view()).toStdString();
}

TEST(WorkspaceFlows, OpenReplacesTheTabsOrReportsAnUnreadableFile) {
    FlowFixture f;
    f.root->tabs().addTab(u"/old/a"_qs, u"/old/b"_qs, std::nullopt, ComparisonType::file);
    // The activeIndex of 7 lies beyond the three tabs on purpose; opening has to bring it into
    // range.
    const QString good =
        f.temp.write(u"good.kestrany"_qs, R"({"version": 1, "activeIndex": 7, "tabs": [
        {"type": "directory", "leftPath": "/l1", "rightPath": "/r1"},
        {"type": "file", "leftPath": "/p/one.txt", "rightPath": "/p/two.txt"},
        {"type": "directory", "leftPath": "/l2", "rightPath": "/r2"}]})");
    const QString newer = f.temp.write(u"newer.kestrany"_qs, R"({"version": 2, "tabs": []})");
    const QString broken = f.temp.write(u"broken.kestrany"_qs, "{not json");

    // A version that is too new, malformed JSON and an absent file all end in the same message,
    // and the old tab must survive each of them.
    for (const QString& bad : {newer, broken, f.temp.filePath(u"absent.kestrany"_qs)}) {
        f.chosen = bad;
        openWorkspace(f.view(), *f.root, f.pickers());
        EXPECT_EQ(shownSnackBarText(f.view()), u"Could not read workspace file"_qs);
        ASSERT_EQ(f.root->tabs().count(), 1);
        EXPECT_EQ(f.root->tabs().tabs()[0].leftPath, u"/old/a"_qs);
    }

    f.chosen = good;
    openWorkspace(f.view(), *f.root, f.pickers());
    ASSERT_EQ(f.root->tabs().count(), 3);
    EXPECT_EQ(f.root->tabs().tabs()[0].title, u"Dir #1"_qs);
    EXPECT_EQ(f.root->tabs().tabs()[1].title, u"one.txt ↔ two.txt"_qs);
    // The number is the tab's position, not a count of directory tabs: this is the second
    // directory but the third tab.
    EXPECT_EQ(f.root->tabs().tabs()[2].title, u"Dir #3"_qs);
    // 7 is brought down to the last valid index, 2.
    EXPECT_EQ(f.root->tabs().activeTabIndex(), 2);
}

TEST(WorkspaceFlows, ShortcutsRunTheFlows) {
    FlowFixture f;
    f.root->home().setWorkspacePickers(f.pickers());
    f.root->tabs().addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
    f.chosen = f.temp.filePath(u"by-key"_qs);
    const QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.root->home().handleHomeKey(save));
    // The key handler may return before the flow has finished, so the result is waited for. The
    // file name also shows that the extension was appended.
    QTRY_VERIFY(QFile::exists(f.temp.filePath(u"by-key.kestrany"_qs)));

    // With no tabs left, a count of 1 further down can only come from the opened file.
    f.root->tabs().closeTab(0);
    f.chosen = f.temp.filePath(u"by-key.kestrany"_qs);
    const QKeyEvent open(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.root->home().handleHomeKey(open));
    QTRY_COMPARE(f.root->tabs().count(), 1);
}

TEST(WorkspaceFlows, AFailedSaveOnCloseKeepsTheTabAndSaysWhy) {
    FlowFixture f;
    const QString left = f.temp.filePath(u"gone/left.txt"_qs); // its folder does not exist
    f.root->tabs().addTab(left, f.temp.write(u"right.txt"_qs, "r\n"), std::nullopt,
                          ComparisonType::file);
    f.root->appState().setTextBuffer(left, {u"edited"_qs});
    // The callback stands in for the question to the user and answers true, which leads to a save.
    // That save fails because the folder is missing, so the close is called off and the edited
    // buffer stays.
    const bool closed = closeTabAskingFirst(f.root->tabs(), f.root->appState(), 0, f.root->texts(),
                                            f.view(), [] { return std::optional<bool>(true); });
    EXPECT_FALSE(closed);
    EXPECT_EQ(f.root->tabs().count(), 1);
    EXPECT_TRUE(f.root->appState().hasTextBuffer(left));
    EXPECT_TRUE(shownSnackBarText(f.view()).startsWith(u"Save failed: "_qs));
}

} // namespace
} // namespace kestrany
