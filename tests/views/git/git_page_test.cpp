// The git page against real repositories made by the test: loading on the
// pool, the error for a folder outside any repository and F5, refs and
// revisions with their changed files and details, the inline diff of text,
// binary and Latin-1 files, opening both versions in private temporary
// files, a conflict handed to the merge tab through the text buffers, stale
// answers dropped, the splitters' limits and clicks against double clicks.

#include "views/git/git_page.h"

#include "git/git_file_versions.h"
#include "git/git_repo_fixture.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "views/git/git_row_list.h"
#include "views/git/git_scratch_folders.h"
#include "views/host/memory_page_host.h"
#include "views/text/text_diff_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using testing::GitRepo;

// A macro and not a helper function, because GTEST_SKIP returns from the function it stands in and
// would otherwise leave just the helper. It goes before History or GitRepo is built, since
// building those already runs git.
#define REQUIRE_GIT()                                                                              \
    if (!testing::gitAvailable())                                                                  \
    GTEST_SKIP() << "git is not available"

// The length is given because the first byte is zero: built from the bare literal, the array would
// end there and be empty. The nine bytes leave out the literal's own terminator.
const QByteArray binaryBytes("\x00\xff\xfe\x01PNG\x80\x81", 9);

// An empty version has no lines: every row is added, the first holding text
// (the line after the last line break is the text page's empty last line).
void expectAllAdded(const DiffRows& rows, const QString& first) {
    // A failed ASSERT leaves this helper, which keeps front() from running on an empty list, but
    // the calling test goes on.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().rightContent, first);
    for (const DiffLine& row : rows) {
        EXPECT_EQ(row.status, DiffStatus::added);
        EXPECT_FALSE(row.leftLine.has_value());
    }
}

// One call of the open-paths handler. The shared folder is part of the record because
// QTemporaryDir deletes its directory when the last holder goes: dropping an entry can take both
// files with it.
struct Opened {
    QString left;
    QString right;
    std::shared_ptr<QTemporaryDir> folder;
};

// One call of the merge handler, in the handler's own argument order. Base, left and right are
// also the keys under which the test looks up the contents in the host's text buffers.
struct Merge {
    QString base;
    QString left;
    QString output;
    QString right;
    QString title;
};

// The page answers through signals, which the fixture counts. A test asks for something, then runs
// the event loop until the matching counter moves, and only then reads page->state(). Handlers
// that would open tabs just record their arguments.
class GitPageTest : public ::testing::Test {
  protected:
    GitPageTest() {
        // The tests compare shown texts with English literals, so the language is fixed here.
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1000, 700);
        root.show();
        // With one worker, jobs run one after another in the order they were queued. The test of
        // the dropped answer depends on this order.
        pool.setMaxThreadCount(1);
    }
    // The page goes first, so that answers still under way find no receiver. Waiting for the pool
    // and then running the events uses up those answers while host, root and pool are still alive.
    ~GitPageTest() override {
        page.reset();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    GitPage& open(const QString& folder) {
        ComparisonTab tab;
        tab.id = u"git1"_qs;
        tab.type = ComparisonType::git;
        tab.repoPath = folder;
        page = std::make_unique<GitPage>(tab, host, &root, &pool);
        root.layout()->addWidget(page.get());
        // Connecting after the constructor is early enough although loading has already begun: the
        // answer comes through the event loop, which has not run yet.
        QObject::connect(page.get(), &GitPage::repositoryLoaded, [this] { ++loads; });
        QObject::connect(page.get(), &GitPage::changesLoaded, [this] { ++changes; });
        QObject::connect(page.get(), &GitPage::diffLoaded, [this] { ++diffs; });
        page->setOpenPathsHandler([this](const QString& left, const QString& right,
                                         std::shared_ptr<QTemporaryDir> folder) {
            // Keeping the holder in the list keeps the two files on disk until the test removes
            // the entry.
            opened.append({left, right, folder});
        });
        page->setOpenMergeHandler([this](const QString& base, const QString& left,
                                         const QString& output, const QString& right,
                                         const QString& title) {
            merges.append({base, left, output, right, title});
        });
        return *page;
    }

    // The count is the total since the fixture was made, not the number of new loads: after a
    // reload a test passes 2, then 3. Without a raised count the wait would end at once on the
    // earlier load.
    void waitLoaded(int count = 1) { QTRY_VERIFY(loads >= count); }

    // Waits for a new answer, whatever was counted before. Use it for a revision that is not
    // selected yet: choosing the selected one again starts no job, so there would be nothing to
    // wait for.
    void selectRevision(const QString& revision) {
        const int before = changes;
        page->selectGitRevision(revision);
        QTRY_VERIFY(changes > before);
    }

    // The same wait for a diff, with the same limit: a file already shown is not run again. The
    // file normally comes from changed(), so the revision's list has to be loaded first.
    void showDiff(const GitChangedFile& file) {
        const int before = diffs;
        page->showGitFileDiff(file);
        QTRY_VERIFY(diffs > before);
    }

    // Returns a copy, which stays valid when the page replaces its list. A path that is not listed
    // gives nullopt, so a test that dereferences the result directly relies on the list being
    // loaded and holding that path.
    std::optional<GitChangedFile> changed(const QString& path) const {
        for (const GitChangedFile& file : page->state().changedFiles)
            if (file.path == path)
                return file;
        return std::nullopt;
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // page has pointers to root and pool and uses host, so it is declared after them.
    QWidget root;
    MemoryPageHost host;
    QThreadPool pool;
    // The page is also a child widget of root. Deleting it through this pointer takes it off
    // root's list of children; if root went first, it would delete the page and this pointer would
    // delete it again.
    std::unique_ptr<GitPage> page;
    // These counters are not set back between steps, so tests compare with an earlier value or
    // with the running total.
    int loads = 0;
    int changes = 0;
    int diffs = 0;
    QList<Opened> opened;
    QList<Merge> merges;
};

// Two commits on main (the second tagged), a branch at the first.
struct History {
    GitRepo repo;
    QString first;
    QString second;
    // The second commit touches kept.txt and added.txt alone. The binary, Latin-1 and nested files
    // stay as first written, so that a test can change them in the working tree and have a
    // committed version to compare with.
    History() {
        repo.write(u"kept.txt"_qs, "one\ntwo\nthree\n");
        repo.write(u"img.bin"_qs, binaryBytes);
        repo.write(u"latin.txt"_qs, "cafe\n");
        repo.write(u"src/util/main.c"_qs, "int main;\n");
        first = repo.commitAll(u"first"_qs);
        // The branch is made before the second commit and without a checkout, so it stays at the
        // first commit while main moves on.
        repo.git({u"branch"_qs, u"feature"_qs});
        repo.write(u"kept.txt"_qs, "one\nTWO\nthree\n");
        repo.write(u"added.txt"_qs, "new\n");
        // The blank line parts the subject from the body, which the detail test checks separately.
        second = repo.commitAll(u"second\n\nThe body.\n"_qs);
        repo.git({u"tag"_qs, u"v1"_qs});
    }
};

// The loading state can be checked without a race: even if git has finished on the worker, its
// answer waits for the event loop, which first runs in waitLoaded().
TEST_F(GitPageTest, LoadsBranchesAndCommitsOffTheUiThread) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    // Loading from the first frame; git runs on the pool.
    EXPECT_TRUE(git.state().loading);
    EXPECT_EQ(git.shownBody(), static_cast<QWidget*>(git.progressPanel()));
    waitLoaded();
    EXPECT_FALSE(git.state().loading);
    EXPECT_EQ(git.shownBody(), git.browser());
    // Both sides are resolved first, because the temporary folder may be reached through a
    // symbolic link and git may report the real path.
    EXPECT_EQ(QDir(git.topFolder()).canonicalPath(), QDir(history.repo.path()).canonicalPath());
    const QList<GitBranch> branches = {{u"feature"_qs, false, false}, {u"main"_qs, false, true}};
    EXPECT_EQ(git.state().branches, branches);
    ASSERT_EQ(git.state().commits.size(), 2);
    EXPECT_EQ(git.state().commits[0].hash, history.second);
    EXPECT_TRUE(git.state().commits[0].refs.contains(u"tag: v1"_qs));
    // The working-tree entry, then one row per commit.
    EXPECT_EQ(git.commitList()->rowCount(), 3);
    EXPECT_EQ(git.branchList()->rowCount(), 2);
    // With nothing chosen the log is that of HEAD and no revision is selected, so the place of the
    // file list holds the hint.
    EXPECT_EQ(git.state().selectedRef, u"HEAD"_qs);
    EXPECT_FALSE(git.state().selectedRevision.has_value());
    EXPECT_EQ(git.changesHint()->text(), u"Select a commit to see changed files"_qs);
}

TEST_F(GitPageTest, AFolderOutsideAnyRepositoryShowsTheMessageUntilF5FindsOne) {
    REQUIRE_GIT();
    History history; // only for its git runner and outside folder
    // The folder must not lie inside the test's repository, or git would find that one by
    // searching the parent folders.
    const QString folder = history.repo.outside() + u"/later"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    GitPage& git = open(folder);
    // A load that ends in an error is counted too, so this wait ends on the failure and the later
    // one asks for 2.
    waitLoaded();
    EXPECT_EQ(git.state().errorText, u"No git repository found in the selected folder."_qs);
    EXPECT_EQ(git.shownBody(), static_cast<QWidget*>(git.errorLabel()));
    EXPECT_EQ(git.errorLabel()->text(), u"No git repository found in the selected folder."_qs);

    // The runner belongs to the other repository, so the folder is passed to init explicitly. The
    // page is not told about it and finds the new repository through F5.
    history.repo.git({u"init"_qs, u"-q"_qs, folder});
    git.setFocus();
    QTest::keyClick(&git, Qt::Key_F5);
    waitLoaded(2);
    EXPECT_FALSE(git.state().errorText.has_value());
    EXPECT_EQ(git.shownBody(), git.browser());
    // No commits yet: no branches, no commits, the working-tree entry alone.
    EXPECT_TRUE(git.state().branches.isEmpty());
    EXPECT_TRUE(git.state().commits.isEmpty());
    EXPECT_EQ(git.commitList()->rowCount(), 1);
}

// Covers the time before the first commit, when there is no HEAD to compare with: a staged file
// still has to be listed with A and an untracked one with a question mark.
TEST_F(GitPageTest, ARepositoryWithoutCommitsListsItsUntrackedAndAddedFiles) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.write(u"staged.txt"_qs, "s\n");
    repo.git({u"add"_qs, u"staged.txt"_qs});
    repo.write(u"loose.txt"_qs, "l\n");
    GitPage& git = open(repo.path());
    waitLoaded();
    selectRevision(kGitWorkingTreeRevision);
    ASSERT_TRUE(changed(u"staged.txt"_qs));
    EXPECT_EQ(changed(u"staged.txt"_qs)->status, u"A"_qs);
    ASSERT_TRUE(changed(u"loose.txt"_qs));
    EXPECT_EQ(changed(u"loose.txt"_qs)->status, u"?"_qs);
    // No HEAD yet: the file shows as added.
    showDiff(*changed(u"loose.txt"_qs));
    expectAllAdded(*git.state().diffRows, u"l"_qs);
}

// Besides the lists, this checks that choosing the selected revision again costs no git run, for a
// commit as well as for the working tree.
TEST_F(GitPageTest, ACommitListsItsChangesAndDetailOnceAndARootCommitNone) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(history.second);
    // The comparison covers the order and the absence of the files the commit left alone, not just
    // the two entries.
    const QList<GitChangedFile> expected = {{u"A"_qs, u"added.txt"_qs, std::nullopt},
                                            {u"M"_qs, u"kept.txt"_qs, std::nullopt}};
    EXPECT_EQ(git.state().changedFiles, expected);
    ASSERT_TRUE(git.state().commitDetail.has_value());
    EXPECT_EQ(git.state().commitDetail->commit.subject, u"second"_qs);
    // The message ends with a line break, which must not add an empty line to the body.
    EXPECT_EQ(git.state().commitDetail->body, QStringList{u"The body."_qs});
    EXPECT_FALSE(git.detailPanel()->isHidden());
    EXPECT_EQ(git.shownChanges(), static_cast<QWidget*>(git.fileList()));

    // The selected commit again: nothing runs.
    const int jobs = git.jobsStarted();
    git.selectGitRevision(history.second);
    EXPECT_EQ(git.jobsStarted(), jobs);

    // The first commit has no parent. Its list is empty although it wrote four files, and the hint
    // then says "No changes" instead of asking for a selection.
    selectRevision(history.first);
    EXPECT_TRUE(git.state().changedFiles.isEmpty());
    EXPECT_EQ(git.shownChanges(), static_cast<QWidget*>(git.changesHint()));
    EXPECT_EQ(git.changesHint()->text(), u"No changes"_qs);

    // The working tree has no detail.
    selectRevision(kGitWorkingTreeRevision);
    EXPECT_FALSE(git.state().commitDetail.has_value());
    EXPECT_TRUE(git.detailPanel()->isHidden());
    const int again = git.jobsStarted();
    git.selectGitRevision(kGitWorkingTreeRevision);
    EXPECT_EQ(git.jobsStarted(), again);
}

TEST_F(GitPageTest, TheInlineDiffShowsTextBinaryAndLatin1Versions) {
    REQUIRE_GIT();
    History history;
    // HEAD already has TWO in this file, so the working tree differs from it by the line "four"
    // alone.
    history.repo.write(u"kept.txt"_qs, "one\nTWO\nthree\nfour\n");
    history.repo.write(u"img.bin"_qs, binaryBytes + "x");
    // The byte 0xE9 is é in Latin-1. Followed by a line break it is not valid UTF-8, so a plain
    // UTF-8 decode would lose the letter.
    history.repo.write(u"latin.txt"_qs, "caf\xe9\n");
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(kGitWorkingTreeRevision);
    ASSERT_TRUE(changed(u"kept.txt"_qs));

    showDiff(*changed(u"kept.txt"_qs));
    EXPECT_EQ(git.shownDiff(), static_cast<QWidget*>(git.diffView()));
    // The identity contains the revision and the path, so it changes when another file is shown,
    // as the check for latin.txt below confirms.
    EXPECT_EQ(git.diffViewIdentity(), u"git_diff___working_tree___kept.txt"_qs);
    // This refers into the page's state, which the next showDiff() fills anew. It is not used
    // after that; the Latin-1 check takes its own reference.
    const DiffRows& rows = *git.state().diffRows;
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const DiffLine& row) {
        return row.status == DiffStatus::added && row.rightContent == u"four"_qs;
    }));
    EXPECT_EQ(git.diffView()->rows().size(), rows.size());

    // The file already shown: nothing runs again.
    const int jobs = git.jobsStarted();
    git.showGitFileDiff(*changed(u"kept.txt"_qs));
    EXPECT_EQ(git.jobsStarted(), jobs);

    // A Latin-1 file is decoded as the text page does, not emptied.
    showDiff(*changed(u"latin.txt"_qs));
    const DiffRows& latin = *git.state().diffRows;
    EXPECT_TRUE(std::any_of(latin.begin(), latin.end(), [](const DiffLine& row) {
        return row.rightContent == u"caf\u00e9"_qs;
    }));
    EXPECT_EQ(git.diffViewIdentity(), u"git_diff___working_tree___latin.txt"_qs);

    // A binary file keeps its bytes on both sides.
    showDiff(*changed(u"img.bin"_qs));
    EXPECT_FALSE(git.state().diffRows->empty());
    // The exact bytes have to be kept beside the rows, because decoding to text cannot be undone
    // for such data and opening a shown file writes these versions out without running git again.
    EXPECT_EQ(git.state().shownLeftBytes, binaryBytes);
    EXPECT_EQ(git.state().shownRightBytes, binaryBytes + "x");
}

TEST_F(GitPageTest, ACommitsDiffComparesTheParentWithTheCommit) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(history.second);
    // The parent has no added.txt, so the left side is empty and the single line "new" counts as
    // added.
    showDiff(*changed(u"added.txt"_qs));
    expectAllAdded(*git.state().diffRows, u"new"_qs);
    showDiff(*changed(u"kept.txt"_qs));
    const DiffRows& rows = *git.state().diffRows;
    // The parent's "two" became "TWO". The check asks for a row that is not the same and leaves
    // open which kind of difference it is.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const DiffLine& row) {
        return row.leftContent == u"two"_qs && row.status != DiffStatus::same;
    }));
}

// The selection belongs to the log it was made in, so choosing a ref or reloading drops it at
// once, before the new log arrives. The chosen ref itself survives a reload.
TEST_F(GitPageTest, ChoosingARefShowsItsLogAndAReloadKeepsItButNoSelection) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(history.second);
    showDiff(*changed(u"kept.txt"_qs));

    git.selectGitRef(u"feature"_qs);
    EXPECT_TRUE(git.state().loading);
    EXPECT_FALSE(git.state().selectedRevision.has_value());
    EXPECT_FALSE(git.state().selectedFile.has_value());
    EXPECT_FALSE(git.state().shownTextsFile.has_value());
    waitLoaded(2);
    // The branch feature stops at the first commit, so its log has one entry where main has two.
    ASSERT_EQ(git.state().commits.size(), 1);
    EXPECT_EQ(git.state().commits[0].hash, history.first);

    selectRevision(history.first);
    git.loadGitRepository();
    EXPECT_FALSE(git.state().selectedRevision.has_value());
    waitLoaded(3);
    EXPECT_EQ(git.state().selectedRef, u"feature"_qs);
    ASSERT_EQ(git.state().commits.size(), 1);
    // The log is limited to the chosen ref, but the branch list is not.
    EXPECT_EQ(git.state().branches.size(), 2);

    // An unknown ref gives an empty log, not an error.
    git.selectGitRef(u"no-such-ref"_qs);
    waitLoaded(4);
    EXPECT_TRUE(git.state().commits.isEmpty());
    EXPECT_FALSE(git.state().errorText.has_value());
}

TEST_F(GitPageTest, AnAnswerForARevisionLeftBehindIsDropped) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    // Both requests queue on the one worker; only the newer one is applied.
    git.selectGitRevision(history.second);
    git.selectGitRevision(history.first);
    QTRY_VERIFY(changes >= 1);
    // Finishing the pool and running the events once more gives any late answer its chance to
    // arrive. The exact count of 1 then shows that the dropped answer did not even emit the
    // signal.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(git.state().selectedRevision, history.first);
    // An empty list is the right answer for the first commit. Had the answer for the second been
    // applied, two files would stand here.
    EXPECT_TRUE(git.state().changedFiles.isEmpty());
    EXPECT_FALSE(git.state().loadingChanges);
}

TEST_F(GitPageTest, OpeningBothVersionsWritesThemIntoAPrivateFolderOfTheirOwn) {
    REQUIRE_GIT();
    History history;
    history.repo.write(u"img.bin"_qs, binaryBytes + "x");
    history.repo.write(u"src/util/main.c"_qs, "int main(void);\n");
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(kGitWorkingTreeRevision);
    // Showing the file first makes the page hold both versions, which the next step needs.
    showDiff(*changed(u"img.bin"_qs));

    // The shown versions are reused: no git run for the opening.
    const int jobs = git.jobsStarted();
    git.openGitFileDiff(*changed(u"img.bin"_qs));
    QTRY_VERIFY(opened.size() == 1);
    EXPECT_EQ(git.jobsStarted(), jobs);
    // Taking the entry out empties the list, so the next wait for size 1 means the next opening.
    // The local copy keeps the first folder on disk for the checks at the end.
    const Opened first = opened.takeFirst();
    EXPECT_EQ(QFileInfo(first.left).fileName(), u"img@HEAD.bin"_qs);
    EXPECT_EQ(QFileInfo(first.right).fileName(), u"img@working-tree.bin"_qs);
    const QString folder = QFileInfo(first.left).path();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"kestrany_git_"_qs));
    EXPECT_EQ(QFileInfo(folder).path(), QDir::tempPath());
    // The mask picks out the group and other bits, and none may be set: the files can hold private
    // source and the temporary folder is shared by users.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup |
                   QFile::WriteGroup | QFile::ExeGroup),
              QFile::Permissions());
    EXPECT_EQ(testing::readAll(first.left), binaryBytes);
    EXPECT_EQ(testing::readAll(first.right), binaryBytes + "x");

    // A file not shown is read for the opening.
    git.openGitFileDiff(*changed(u"src/util/main.c"_qs));
    QTRY_VERIFY(opened.size() == 1);
    // One job reads both versions. The names made from it below use main.c without its folders
    // src/util.
    EXPECT_EQ(git.jobsStarted(), jobs + 1);
    EXPECT_EQ(QFileInfo(opened[0].left).fileName(), u"main@HEAD.c"_qs);
    EXPECT_EQ(testing::readAll(opened[0].left), "int main;\n");
    EXPECT_EQ(testing::readAll(opened[0].right), "int main(void);\n");
    EXPECT_NE(QFileInfo(opened[0].left).path(), folder);

    // Two quick openings are both carried out, each in a folder of its own.
    opened.clear();
    git.openGitFileDiff(*changed(u"img.bin"_qs));
    git.openGitFileDiff(*changed(u"src/util/main.c"_qs));
    QTRY_VERIFY(opened.size() == 2);
    // Just the difference of the folders is checked, not which opening came first.
    EXPECT_NE(QFileInfo(opened[0].left).path(), QFileInfo(opened[1].left).path());

    // The folder lives as long as its holder (the window keeps it while the
    // tab is open).
    EXPECT_TRUE(QFileInfo::exists(folder));
    Opened holder = first;
    // Copying the record shares the folder, so this reset drops one of two references and the
    // directory has to stay.
    holder.folder.reset();
    EXPECT_TRUE(QFileInfo::exists(folder)); // first still holds it
}

TEST_F(GitPageTest, ACommitsVersionsAreNamedAfterItsHash) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    selectRevision(history.second);
    git.openGitFileDiff(*changed(u"kept.txt"_qs));
    QTRY_VERIFY(opened.size() == 1);
    const QString seven = history.second.left(7);
    EXPECT_EQ(QFileInfo(opened[0].left).fileName(), u"kept@"_qs + seven + u"^.txt"_qs);
    EXPECT_EQ(QFileInfo(opened[0].right).fileName(), u"kept@"_qs + seven + u".txt"_qs);
    EXPECT_EQ(testing::readAll(opened[0].left), "one\ntwo\nthree\n");
    EXPECT_EQ(testing::readAll(opened[0].right), "one\nTWO\nthree\n");
    // The path is copied before the entry is cleared. That the folder then disappears shows that
    // the page keeps no reference of its own.
    const QString folder = QFileInfo(opened[0].left).path();
    opened.clear();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// Two kinds of conflict are made: c.txt is changed on both branches from a common base, while
// both.txt is added on each with different text and so has no base version.
TEST_F(GitPageTest, AConflictOpensTheMergeWithItsStagesInTheTextBuffers) {
    REQUIRE_GIT();
    GitRepo repo;
    repo.write(u"c.txt"_qs, "base\n");
    repo.commitAll(u"base"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"other"_qs});
    repo.write(u"c.txt"_qs, "theirs\n");
    repo.write(u"both.txt"_qs, "caf\xe9 theirs\n");
    repo.commitAll(u"theirs"_qs);
    repo.git({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    repo.write(u"c.txt"_qs, "ours\n");
    repo.write(u"both.txt"_qs, "ours added\n");
    repo.commitAll(u"ours"_qs);
    // Git ends a conflicting merge with a non-zero exit code, which is the outcome wanted here.
    repo.git({u"merge"_qs, u"-q"_qs, u"other"_qs}, /*mayFail=*/true);

    GitPage& git = open(repo.path());
    waitLoaded();
    selectRevision(kGitWorkingTreeRevision);
    ASSERT_TRUE(changed(u"c.txt"_qs));
    EXPECT_EQ(changed(u"c.txt"_qs)->status, u"U"_qs);
    git.openGitConflict(*changed(u"c.txt"_qs));
    QTRY_VERIFY(merges.size() == 1);
    const QString top = git.topFolder();
    // The base and the other branch's version have no file of their own in the working tree. Their
    // paths are made up under the top folder and serve as names for the buffers, while left and
    // output are both the real file.
    EXPECT_EQ(merges[0].base, top + u"/__git_base__/c.txt"_qs);
    EXPECT_EQ(merges[0].left, top + u"/c.txt"_qs);
    EXPECT_EQ(merges[0].output, top + u"/c.txt"_qs);
    EXPECT_EQ(merges[0].right, top + u"/__git_theirs__/c.txt"_qs);
    EXPECT_EQ(merges[0].title, u"Conflict: c.txt"_qs);
    EXPECT_EQ(host.textBufferFor(merges[0].base), (QStringList{u"base"_qs, QString()}));
    EXPECT_EQ(host.textBufferFor(merges[0].right), (QStringList{u"theirs"_qs, QString()}));
    // The left side is "ours" from the index, not the file with its markers.
    QTRY_VERIFY(host.hasTextBuffer(merges[0].left));
    EXPECT_EQ(host.textBufferFor(merges[0].left), (QStringList{u"ours"_qs, QString()}));

    // Added on both sides: an empty base; a Latin-1 stage keeps its letters.
    git.openGitConflict(*changed(u"both.txt"_qs));
    QTRY_VERIFY(merges.size() == 2);
    // No version means no lines at all, unlike a file holding one line break, which would give
    // empty strings.
    EXPECT_EQ(host.textBufferFor(merges[1].base), QStringList());
    EXPECT_EQ(host.textBufferFor(merges[1].right),
              (QStringList{u"caf\u00e9 theirs"_qs, QString()}));

    // The row's button opens it too; a click beside it shows the diff.
    git.fileList()->setDoubleClickInterval(10);
    int row = 0;
    // The loop has no bound of its own; it ends because c.txt was asserted to be in the list
    // above.
    while (git.state().changedFiles[row].path != u"c.txt"_qs)
        ++row;
    const QRect button = git.resolveButtonRect(row);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(git.fileList()->viewport(), Qt::LeftButton, {}, button.center());
    QTRY_VERIFY(merges.size() == 3);
    EXPECT_EQ(merges[2].title, u"Conflict: c.txt"_qs);
    // The press on the button must not count as a click on the row, which would select the file
    // and load its diff.
    EXPECT_FALSE(git.state().selectedFile.has_value());
    QTest::mouseClick(git.fileList()->viewport(), Qt::LeftButton, {},
                      QPoint(40, git.fileList()->rowRect(row).center().y()));
    QTRY_VERIFY(git.state().selectedFile.has_value());
    EXPECT_EQ(git.state().selectedFile->path, u"c.txt"_qs);
    EXPECT_EQ(merges.size(), 3);

    // Only unmerged files have a conflict to open.
    const int jobs = git.jobsStarted();
    // The path is that of a file really in conflict, but the entry says M: the status given
    // decides, and no job is started.
    git.openGitConflict({u"M"_qs, u"c.txt"_qs, std::nullopt});
    EXPECT_EQ(git.jobsStarted(), jobs);
}

TEST_F(GitPageTest, TheSplittersStopShortOfEitherEdge) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    // The pane sizes come from the layout, so the test waits until the browser has its real width
    // before it computes with it.
    QTRY_VERIFY(git.browser()->width() > 400);
    const int width = git.browser()->width();
    const int height = git.browser()->height();
    // A distance of 5000 goes far beyond the 1000 by 700 window, so the splitter ends at its limit
    // wherever it started.
    git.dragColumnSplitter(-5000);
    // The state stores a fraction of the width. Multiplying back can land just under a whole
    // number, so the result is rounded; cutting it off would lose a pixel.
    EXPECT_EQ(int(std::lround(git.state().leftPaneFraction * width)), kGitMinPane);
    EXPECT_EQ(git.branchList()->width(), kGitMinPane);
    git.dragColumnSplitter(5000);
    EXPECT_EQ(int(std::lround(git.state().leftPaneFraction * width)), width - kGitMinPane);
    git.dragRowSplitter(-5000);
    EXPECT_EQ(int(std::lround(git.state().changesPaneFraction * height)), kGitMinChanges);
    git.dragRowSplitter(5000);
    EXPECT_EQ(int(std::lround(git.state().changesPaneFraction * height)), height - kGitMinChanges);

    // With a minimum of 120 in 1000, 50 rises to 120, 500 stays and 950 falls to 1000 - 120 = 880.
    // In 200 there is no room for two minimums, 240 in all, so the space is halved to 100.
    EXPECT_EQ(clampGitPane(50, 1000, 120), 120);
    EXPECT_EQ(clampGitPane(500, 1000, 120), 500);
    EXPECT_EQ(clampGitPane(950, 1000, 120), 880);
    EXPECT_EQ(clampGitPane(10, 200, 120), 100);
}

TEST_F(GitPageTest, AClickShowsTheDiffAndADoubleClickOpensWithoutIt) {
    REQUIRE_GIT();
    History history;
    GitPage& git = open(history.repo.path());
    waitLoaded();
    // A click on the first commit row (below the working-tree entry).
    QTRY_VERIFY(git.commitList()->viewport()->height() > 100);
    const QRect commitRow = git.commitList()->rowRect(1);
    QTest::mouseClick(git.commitList()->viewport(), Qt::LeftButton, {}, commitRow.center());
    QTRY_VERIFY(changes == 1);
    EXPECT_EQ(git.state().selectedRevision, history.second);

    // The click must stay pending long enough for the double click to replace it.
    git.fileList()->setDoubleClickInterval(200);
    QTRY_VERIFY(git.fileList()->rowCount() == 2 && git.fileList()->viewport()->height() > 40);
    const QPoint second = git.fileList()->rowRect(1).center();
    QTest::mouseDClick(git.fileList()->viewport(), Qt::LeftButton, {}, second);
    QTRY_VERIFY(opened.size() == 1);
    EXPECT_EQ(QFileInfo(opened[0].right).fileName(),
              u"kept@"_qs + history.second.left(7) + u".txt"_qs);
    // The double click's first press is no longer held as a click.
    EXPECT_FALSE(git.fileList()->hasPendingClick());
    const QPoint first = git.fileList()->rowRect(0).center();
    QTest::mouseClick(git.fileList()->viewport(), Qt::LeftButton, {}, first);
    // The total of exactly 1 also shows that the double click before it loaded no diff.
    QTRY_VERIFY(diffs == 1);
    ASSERT_TRUE(git.state().selectedFile.has_value());
    EXPECT_EQ(git.state().selectedFile->path, u"added.txt"_qs);
}

TEST_F(GitPageTest, APageClosedWhileGitRunsTakesNoAnswer) {
    REQUIRE_GIT();
    History history;
    open(history.repo.path());
    waitLoaded();
    // Both jobs are queued and the page is deleted before any event runs, so neither answer can
    // have been taken. Afterwards the counters must stand where the first load left them.
    page->selectGitRevision(history.second);
    page->selectGitRef(u"feature"_qs);
    page.reset();
    // The answers arrive with no page to take them.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(changes, 0);
}

TEST(GitScratchFolders, KeepsEachFolderWhileItsTabIsOpen) {
    // The predicate captures this list by reference, so removing an id below is how the test
    // closes a tab.
    QStringList open = {u"a"_qs, u"b"_qs};
    GitScratchFolders folders([&open](const QString& id) { return open.contains(id); });
    auto first = std::make_shared<QTemporaryDir>();
    auto second = std::make_shared<QTemporaryDir>();
    auto orphan = std::make_shared<QTemporaryDir>();
    // The paths are copied now because the pointers are moved away next. Moving them leaves the
    // holder with the sole reference; a copy kept here would hold the folder on disk after the
    // sweep.
    const QString firstPath = first->path();
    const QString secondPath = second->path();
    const QString orphanPath = orphan->path();
    folders.keep(u"a"_qs, std::move(first));
    folders.keep(u"b"_qs, std::move(second));
    // This tab is not open when its folder is handed over, so the folder is deleted instead of
    // being counted.
    folders.keep(u"closed"_qs, std::move(orphan));
    EXPECT_EQ(folders.count(), 2);
    EXPECT_FALSE(QFileInfo::exists(orphanPath));

    open.removeAll(u"a"_qs);
    folders.sweep();
    EXPECT_FALSE(QFileInfo::exists(firstPath));
    EXPECT_TRUE(QFileInfo::exists(secondPath));
    EXPECT_EQ(folders.count(), 1);
    QString lastPath;
    {
        // This predicate calls every tab open, so a sweep would remove nothing and the deletion
        // must come from the destructor.
        GitScratchFolders gone([](const QString&) { return true; });
        auto last = std::make_shared<QTemporaryDir>();
        lastPath = last->path();
        gone.keep(u"x"_qs, std::move(last));
        EXPECT_TRUE(QFileInfo::exists(lastPath));
    }
    // Gone with the window's folders.
    EXPECT_FALSE(QFileInfo::exists(lastPath));
}

} // namespace
} // namespace kestrany
