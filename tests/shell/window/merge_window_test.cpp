#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "support/temp_dir.h"
#include "views/merge/three_way_merge_page.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;

// A merge started from the command line: its page has the keyboard as soon as
// it shows, so Ctrl+S saves without a click into it first.
TEST(MergeWindow, CtrlSRightAfterTheStartSavesTheMerge) {
    TempDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        kestrany::testing::ReturningUserStore store(temp.filePath(u"prefs.ini"_qs));
        MemorySecureStore secrets;
        AppLaunch launch;
        launch.mergeMode = true;
        launch.mergeArguments = MergeArguments{
            temp.write(u"base.txt"_qs, "a\nb\nc\n"), temp.write(u"left.txt"_qs, "a\nB\nc\n"),
            temp.filePath(u"out.txt"_qs), temp.write(u"right.txt"_qs, "a\nb\nC\n")};
        AppRoot root(store, secrets, launch);
        root.resize(1000, 700);
        root.show();
        QTRY_VERIFY(root.findChild<ThreeWayMergePage*>() != nullptr);
        auto* page = root.findChild<ThreeWayMergePage*>();
        QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == page);
        QTRY_VERIFY(!page->isLoading()); // the merge runs in the background
        // The saved merge ends the program's event loop with 0, as in the
        // program itself; a guard ends a loop that no save ends.
        QWidget* focused = QApplication::focusWidget();
        QTimer::singleShot(0, focused,
                           [focused] { QTest::keyClick(focused, Qt::Key_S, Qt::ControlModifier); });
        QTimer guard; // gone with the test, so it cannot end a later loop
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        ASSERT_TRUE(QFile::exists(temp.filePath(u"out.txt"_qs)));
        EXPECT_EQ(readAll(temp.filePath(u"out.txt"_qs)), QByteArray("a\nB\nC\n"));
        EXPECT_TRUE(root.mergeSaved());
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

// Ctrl+S before the merge is there must not write the (still empty) merged text
// over the output, nor tell the caller that the merge was saved: a merge tool's
// output file often holds the conflicted text until then.
TEST(MergeWindow, CtrlSWhileTheMergeIsStillComputingWritesNothing) {
    TempDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        // Large enough that the background merge is still running when the page shows.
        QByteArray base, left, right;
        for (int i = 0; i < 200000; ++i) {
            const QByteArray line = QByteArray::number(i) + "\n";
            base += line;
            left += i % 7 == 0 ? "L" + line : line;
            right += i % 11 == 0 ? "R" + line : line;
        }
        const QString output = temp.write(u"out.txt"_qs, "<<<<<<< kept until saved\n");
        kestrany::testing::ReturningUserStore store(temp.filePath(u"prefs.ini"_qs));
        MemorySecureStore secrets;
        AppLaunch launch;
        launch.mergeMode = true;
        launch.mergeArguments =
            MergeArguments{temp.write(u"base.txt"_qs, base), temp.write(u"left.txt"_qs, left),
                           output, temp.write(u"right.txt"_qs, right)};
        AppRoot root(store, secrets, launch);
        root.resize(1000, 700);
        root.show();
        QTRY_VERIFY(root.findChild<ThreeWayMergePage*>() != nullptr);
        auto* page = root.findChild<ThreeWayMergePage*>();
        if (!page->isLoading())
            GTEST_SKIP() << "the merge was done before the page could be asked";
        QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(readAll(output), QByteArray("<<<<<<< kept until saved\n"));
        EXPECT_FALSE(root.mergeSaved());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 60000);
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

// A merge handed over by a second start waits on its output: saved with the
// conflict markers in it, that caller learns "not merged"; saved resolved, "merged".
TEST(MergeWindow, AHandedOverMergeLearnsWhetherItsOutputWasSavedResolved) {
    TempDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        kestrany::testing::ReturningUserStore store(temp.filePath(u"prefs.ini"_qs));
        MemorySecureStore secrets;
        AppRoot root(store, secrets, AppLaunch{});
        root.resize(1000, 700);
        root.show();
        QSignalSpy saved(&root, &AppRoot::mergeOutputSaved);
        const QString output = temp.filePath(u"out.txt"_qs);
        root.appState().openThreeWayTab(temp.write(u"base.txt"_qs, "a\nb\nc\n"),
                                        temp.write(u"left.txt"_qs, "a\nL\nc\n"), output,
                                        temp.write(u"right.txt"_qs, "a\nR\nc\n"));
        QTRY_VERIFY(root.findChild<ThreeWayMergePage*>() != nullptr);
        auto* page = root.findChild<ThreeWayMergePage*>();
        QTRY_VERIFY(!page->isLoading());
        page->setUnresolvedSaveQuestion([](int) { return true; }); // "Save anyway"
        ASSERT_TRUE(page->saveMergedOutput());
        ASSERT_EQ(saved.count(), 1);
        EXPECT_EQ(saved.at(0).at(0).toString(), output);
        EXPECT_FALSE(saved.at(0).at(1).toBool());
        EXPECT_TRUE(readAll(output).contains("<<<<<<<"));
        EXPECT_FALSE(root.mergeSaved()); // not a --merge start: nothing ends
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace kestrany
