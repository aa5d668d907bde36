// The git page inside the window: a git tab builds it, a double click's two
// versions open as a file tab, their temporary folder lasts as long as that
// tab, and a conflict opens the three-way tab over the buffered stages.

#include "git/git_file_versions.h"
#include "git/git_repo_fixture.h"
#include "model/remote/secure_store.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/tab_pages.h"
#include "support/temp_dir.h"
#include "views/git/git_page.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::GitRepo;

TEST(GitWindow, OpenedVersionsLastAsLongAsTheirTab) {
    if (!testing::gitAvailable())
        GTEST_SKIP() << "git is not available";
    testing::TempDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        testing::ReturningUserStore store(temp.filePath(u"prefs.ini"_qs));
        MemorySecureStore secrets;
        GitRepo repo;
        repo.write(u"kept.txt"_qs, "one\n");
        repo.commitAll(u"first"_qs);
        repo.write(u"kept.txt"_qs, "two\n");

        AppRoot root(store, secrets, AppLaunch{});
        TabPages pages(root);
        root.tabs().addGitTab(repo.path());
        const QString gitId = root.tabs().tabs().last().id;
        auto* git = qobject_cast<GitPage*>(pages.pageFor(gitId));
        ASSERT_NE(git, nullptr);
        QTRY_VERIFY(!git->state().loading && !git->topFolder().isEmpty());
        git->selectGitRevision(kGitWorkingTreeRevision);
        QTRY_VERIFY(!git->state().loadingChanges && git->state().changedFiles.size() == 1);

        QString left;
        QObject::connect(git, &GitPage::fileDiffOpened,
                         [&left](const QString& opened, const QString&) { left = opened; });
        git->openGitFileDiff(git->state().changedFiles[0]);
        QTRY_VERIFY(!left.isEmpty());
        ASSERT_EQ(root.tabs().count(), 2);
        const ComparisonTab fileTab = root.tabs().tabs().last();
        EXPECT_EQ(fileTab.type, ComparisonType::file);
        EXPECT_EQ(fileTab.leftPath, left);
        EXPECT_EQ(fileTab.title, u"kept@HEAD.txt \u2194 kept@working-tree.txt"_qs);
        const QString folder = QFileInfo(left).path();
        EXPECT_TRUE(QFileInfo::exists(left));

        // Closing the git tab leaves the file tab's folder alone.
        root.tabs().closeTab(0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFileInfo::exists(left));
        // Closing the file tab removes it.
        root.tabs().closeTab(0);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace kestrany
