#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "support/temp_dir.h"
#include "views/merge/three_way_merge_page.h"

#include <QApplication>
#include <QTest>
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
        QTest::qWait(300); // the merge runs in the background
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(QFile::exists(temp.filePath(u"out.txt"_qs)));
        EXPECT_EQ(readAll(temp.filePath(u"out.txt"_qs)), QByteArray("a\nB\nC\n"));
        EXPECT_TRUE(root.mergeSaved());
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace kestrany
