/*
 * Writes small and large archives into a temporary folder, opens them in an ArchiveComparePage and
 * checks the tree, the counts, the extraction folders and the archives on disk. The page first
 * extracts both sides and then compares the two folders, on worker threads whose results need a
 * running event loop, so tests wait on conditions before reading results. Copies change the
 * extracted folder first and are then packed back where the format allows it. Destroying the page
 * must also remove its extraction folders, even in the middle of a job.
 */
#include "views/folders/archive_compare_page.h"

#include "archive/archive_test_support.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/progress_panel.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_tree_view.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::fileEntry;
using testing::TempDir;
using testing::TestFormat;

QStringList shownRows(const DirTreeView& view) {
    QStringList lines;
    for (const DirTreeRow& row : view.rows()) {
        // The string is indexed by the numeric value of DiffStatus, so its order has to follow the
        // enum: same, added, removed and modified come first. A changed file one level down reads
        // "  a.py ~", with two spaces for each level of depth.
        const char mark = "=+-~m"[int(rowStatus(row))];
        lines.append(QString(row.depth * 2, u' ') + row.name() +
                     (row.isDirectory() ? u"/"_s : QString()) + u' ' + QLatin1Char(mark));
    }
    return lines;
}

class ArchivePageTest : public ::testing::Test {
  protected:
    ArchivePageTest() {
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        new QVBoxLayout(&root);
        root.resize(1100, 700);
        root.show();
    }
    // Ends the page while the other members still exist. The list of opened paths is declared
    // after the page and would otherwise be destroyed before it, although the page's handler
    // appends to that list.
    ~ArchivePageTest() override { page.reset(); }

    QString archive(const QString& name, TestFormat format,
                    const std::vector<testing::TestEntry>& entries) {
        const QString path = temp.filePath(name);
        // EXPECT is used because ASSERT can only stand in a function that returns void. The path
        // is returned even when writing failed, so the failure is recorded here and the test goes
        // on.
        EXPECT_TRUE(testing::writeTestArchive(path, format, entries));
        return path;
    }

    void open(const QString& left, const QString& right) {
        ComparisonTab tab;
        tab.id = u"archive-tab"_s;
        tab.type = ComparisonType::archive;
        tab.leftArchivePath = left;
        tab.rightArchivePath = right;
        // The page has root as its Qt parent but is owned by the unique_ptr. It is destroyed
        // before root and leaves root's children at that moment, so it is deleted only once.
        // Opening again replaces the page of the first call.
        page = std::make_unique<ArchiveComparePage>(tab, &root);
        root.layout()->addWidget(page.get());
        page->setOpenPathsHandler([this](const QString& l, const QString& r) {
            opened.append({l, r});
        });
        // Answers every confirmation with yes, so a copy goes ahead without a dialog that nobody
        // would close.
        page->treeView()->setConfirmer([](DirConfirmation, int) { return true; });
    }

    // An error ends the work at once. Otherwise the done phase alone is not enough, since it
    // covers only the extraction: a comparison must have been started and ended. The check on the
    // number of runs covers the moment between the two. Rows must exist too, so a pair that yields
    // an empty tree would never count as finished.
    bool finished() const {
        return page->phase() == ExtractionPhase::error ||
               (page->phase() == ExtractionPhase::done && page->runsStarted() > 0 &&
                !page->isComparing() && !page->treeView()->rows().empty());
    }
    // A failed ASSERT leaves only this helper, not the calling test. Because an error counts as
    // finished too, a test that needs a certain outcome checks the phase afterwards.
    void waitUntilFinished() {
        ASSERT_TRUE(testing::waitUntil([this] { return finished(); }));
    }

    // A small pair: one file changed, one the same, one on each side only, and
    // a folder on both sides with a changed file.
    void openSmallPair(TestFormat format, const QString& extension) {
        const QString left = archive(u"left."_s + extension, format,
                                     {fileEntry("changed.txt", "one"), fileEntry("same.txt", "s"),
                                      fileEntry("only_left.txt", "l"), fileEntry("src/a.py", "1")});
        const QString right =
            archive(u"right."_s + extension, format,
                    {fileEntry("changed.txt", "two"), fileEntry("same.txt", "s"),
                     fileEntry("only_right.txt", "r"), fileEntry("src/a.py", "2")});
        open(left, right);
        waitUntilFinished();
    }

    // Returns the first row with that bare name at any depth, so names must be unique in the tree.
    // A missing name records a failure and yields index 0.
    std::size_t indexOf(const QString& name) const {
        const auto& rows = page->treeView()->rows();
        for (std::size_t index = 0; index < rows.size(); ++index)
            if (rows[index].name() == name)
                return index;
        ADD_FAILURE() << "no row " << name.toStdString();
        return 0;
    }

    QWidget root;
    TempDir temp;
    std::unique_ptr<ArchiveComparePage> page;
    QList<std::pair<QString, QString>> opened;
};

TEST_F(ArchivePageTest, TwoZipsCompareAsTreesAndClosingTheTabRemovesBothExtractionFolders) {
    openSmallPair(TestFormat::zip, u"zip"_s);
    ASSERT_EQ(page->phase(), ExtractionPhase::done);
    EXPECT_EQ(shownRows(*page->treeView()),
              (QStringList{u"src/ ~"_s, u"  a.py ~"_s, u"changed.txt ~"_s, u"only_left.txt -"_s,
                           u"only_right.txt +"_s, u"same.txt ="_s}));
    // The counts cover top-level entries only. Two are changed, changed.txt and the folder src;
    // src/a.py has a row of its own but is not counted again.
    EXPECT_EQ(page->counts(), (FolderStatusCounts{1, 1, 2, 1}));
    EXPECT_EQ(page->shownBody(), page->treeView()->parentWidget());
    // The paths are read before the page goes, because they are needed afterwards to check that
    // both folders have been removed.
    const QString leftFolder = page->leftTempFolder();
    const QString rightFolder = page->rightTempFolder();
    EXPECT_TRUE(QDir(leftFolder).dirName().startsWith(u"kestrany_archive_"_s));
    EXPECT_TRUE(QFile::exists(rightFolder + u"/only_right.txt"_s));
    EXPECT_EQ(testing::extractionFoldersLeft().size(), 2);

    page.reset();
    EXPECT_FALSE(QFile::exists(leftFolder));
    EXPECT_FALSE(QFile::exists(rightFolder));
    EXPECT_TRUE(testing::extractionFoldersLeft().isEmpty());
}

TEST_F(ArchivePageTest, F5ComparesTheFoldersAgainWithoutExtracting) {
    openSmallPair(TestFormat::tar, u"tar"_s);
    const QString leftFolder = page->leftTempFolder();
    const int runs = page->runsStarted();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, {});
    // The key goes to the list inside the tree, so the page must receive it from there. The run
    // counter has grown by the time sendEvent returns, and an unchanged left folder shows that
    // nothing was extracted again.
    QCoreApplication::sendEvent(page->treeView()->list(), &f5);
    EXPECT_EQ(page->runsStarted(), runs + 1);
    waitUntilFinished();
    EXPECT_EQ(page->phase(), ExtractionPhase::done);
    EXPECT_EQ(page->leftTempFolder(), leftFolder);
}

TEST_F(ArchivePageTest, ACopyIntoAZipIsWrittenBackIntoTheArchive) {
    openSmallPair(TestFormat::zip, u"zip"_s);
    DirTreeView& tree = *page->treeView();
    tree.copyRows(tree.rows()[indexOf(u"only_left.txt"_s)], true);
    // The work has two stages, the copy between the extracted folders and then the packing.
    // Waiting for only one of them could read the archive before it is rewritten. The flag true
    // copies from left to right, so right.zip is the archive that changes.
    ASSERT_TRUE(testing::waitUntil([&] { return !tree.busyMessage() && !page->isRepacking(); }));
    EXPECT_EQ(rowStatus(tree.rows()[indexOf(u"only_left.txt"_s)]), DiffStatus::same);
    const testing::ListedArchive listed = testing::listTestArchive(temp.filePath(u"right.zip"_s));
    ASSERT_TRUE(listed.error.isEmpty()) << listed.error.toStdString();
    EXPECT_EQ(listed.files.at("only_left.txt"), "l");
    // The archive is read again from disk: the entry that was there before must survive the
    // rewriting next to the new one.
    EXPECT_EQ(listed.files.at("only_right.txt"), "r");
    EXPECT_TRUE(shownSnackBarText(page.get()).isEmpty());
}

TEST_F(ArchivePageTest, ACopyIntoATarGzStaysInTheFolderAndTellsItCannotBeRepacked) {
    openSmallPair(TestFormat::tarGz, u"tar.gz"_s);
    // The archive's bytes are taken before the copy, to prove at the end that it was not touched.
    // The copy itself still succeeds: the row becomes same and the file lies in the extracted
    // right folder.
    const QByteArray before = testing::readAll(temp.filePath(u"right.tar.gz"_s));
    DirTreeView& tree = *page->treeView();
    tree.copyRows(tree.rows()[indexOf(u"only_left.txt"_s)], true);
    ASSERT_TRUE(testing::waitUntil([&] { return !tree.busyMessage() && !page->isRepacking(); }));
    EXPECT_EQ(rowStatus(tree.rows()[indexOf(u"only_left.txt"_s)]), DiffStatus::same);
    EXPECT_EQ(shownSnackBarText(page.get()),
              u"Unsupported operation: Re-packing is only supported for ZIP/JAR archives, got: "
              "tar.gz"_s);
    EXPECT_EQ(shownSnackBarTone(page.get()), SnackBarTone::error);
    EXPECT_TRUE(QFile::exists(page->rightTempFolder() + u"/only_left.txt"_s));
    EXPECT_EQ(testing::readAll(temp.filePath(u"right.tar.gz"_s)), before);
}

TEST_F(ArchivePageTest, AnUnreadableArchiveShowsTheErrorAndRetryStartsAgainFromTheLeft) {
    const QString left = archive(u"left.zip"_s, TestFormat::zip, {fileEntry("a", "1")});
    // Plain text under a zip name makes the right side fail after the left one could be extracted,
    // so the error must name the right path.
    const QString right = temp.write(u"broken.zip"_s, "this is no zip archive");
    open(left, right);
    waitUntilFinished();
    ASSERT_EQ(page->phase(), ExtractionPhase::error);
    ASSERT_TRUE(page->extractionError());
    EXPECT_TRUE(page->extractionError()->startsWith(u"Bad state: Failed to extract \""_s + right));
    EXPECT_EQ(page->shownBody(), page->errorPanel());
    EXPECT_EQ(toString(page->phase()), u"_ExtractionState.error"_s);

    static_cast<QAbstractButton*>(page->retryButton())->click();
    // These checks run right after the click, before the event loop turns, so they see the state
    // that a retry sets up: the error cleared, no left folder and progress back at zero. The
    // broken file is still there, so the second attempt ends in an error as well.
    EXPECT_EQ(page->phase(), ExtractionPhase::extracting);
    EXPECT_EQ(page->extractionProgress(), 0.0);
    EXPECT_EQ(page->extractionMessage(), u"Extracting left archive…"_s);
    EXPECT_FALSE(page->extractionError());
    EXPECT_TRUE(page->leftTempFolder().isEmpty());
    waitUntilFinished();
    EXPECT_EQ(page->phase(), ExtractionPhase::error);
}

TEST_F(ArchivePageTest, ClosingDuringTheExtractionLeavesNoFolderBehind) {
    // Five hundred files on each side keep the extraction going long enough for the wait below to
    // catch it in progress.
    std::vector<testing::TestEntry> entries;
    for (int index = 0; index < 500; ++index)
        entries.push_back(fileEntry("f" + QByteArray::number(index), QByteArray(200, 'x')));
    open(archive(u"l.tar"_s, TestFormat::tar, entries),
         archive(u"r.tar"_s, TestFormat::tar, entries));
    ASSERT_TRUE(
        testing::waitUntil([this] { return page->phase() == ExtractionPhase::extracting; }));
    page.reset();
    // The page is gone, but its job may still be running and clean up only when it ends. Each
    // check therefore drains the pool first and then looks for remaining folders.
    ASSERT_TRUE(testing::waitUntil([] {
        QThreadPool::globalInstance()->waitForDone();
        return testing::extractionFoldersLeft().isEmpty();
    }));
}

TEST_F(ArchivePageTest, ALargePairIsExtractedAndComparedWhileTheWindowKeepsHandlingEvents) {
    std::vector<testing::TestEntry> left;
    std::vector<testing::TestEntry> right;
    // The files are spread over 30 folders by index % 30. Every hundredth one differs, 30 in all,
    // but 100 % 30 = 10, 200 % 30 = 20 and 300 % 30 = 0, so they fall into just three folders.
    // That is why the counts are 3 changed and 27 same.
    for (int index = 0; index < 3000; ++index) {
        const QByteArray name =
            "d" + QByteArray::number(index % 30) + "/f" + QByteArray::number(index) + ".txt";
        left.push_back(fileEntry(name, "content " + QByteArray::number(index)));
        right.push_back(
            fileEntry(name, index % 100 == 0 ? "changed" : "content " + QByteArray::number(index)));
    }
    open(archive(u"big_left.tgz"_s, TestFormat::tarGz, left),
         archive(u"big_right.tgz"_s, TestFormat::tarGz, right));
    // A timer of this thread keeps firing while the page waits for its workers.
    int turnsWhileWorking = 0;
    QTimer beat;
    // An interval of zero fires once for each turn of the event loop, so the counter stays at 0 if
    // this thread is blocked until the work is done.
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (!finished())
            ++turnsWhileWorking;
    });
    beat.start();
    waitUntilFinished();
    beat.stop();
    ASSERT_EQ(page->phase(), ExtractionPhase::done);
    EXPECT_GT(turnsWhileWorking, 0);
    // Files 0, 100, 200, … differ; they lie in d0, d10 and d20.
    EXPECT_EQ(page->counts(), (FolderStatusCounts{0, 0, 3, 27}));
}

// Two releases of a source tarball, packed by the system's tar from files
// written here: a project of 60 folders of 60 files (with a nested folder in
// each), where the second release changes every 40th file, drops 24 and adds
// a folder of 30 new ones. The page extracts and compares them on workers:
// the window's event loop turns during both phases, and the tree arrives with
// every change in place.
TEST_F(ArchivePageTest, TwoReleasesOfARealTarballCompareWhileTheWindowStaysResponsive) {
    const QString tar = QStandardPaths::findExecutable(u"tar"_s);
    if (tar.isEmpty())
        GTEST_SKIP() << "no tar on this machine";
    int changed = 0;
    int dropped = 0;
    int files = 0;
    for (int folder = 0; folder < 60; ++folder) {
        for (int index = 0; index < 60; ++index) {
            // The first arg call fills %1, and the call with two strings then fills %2 and %3
            // together. Folder 2 with index 3 gives project/src/mod2/inner/file3.c.
            const QString name = u"project/src/mod%1/%2file%3.c"_s.arg(folder).arg(
                index % 3 == 0 ? u"inner/"_s : QString(), QString::number(index));
            const QByteArray text = "/* " + name.toUtf8() +
                                    " */\nint value = " + QByteArray::number(folder * 100 + index) +
                                    ";\n";
            temp.write(u"one/"_s + name, text);
            ++files;
            // Dropping is tested first, and its continue keeps a file from being counted twice:
            // number 600 is a multiple of both 150 and 40 and counts only as dropped. Of 3600
            // files 24 are dropped and 90 - 6 = 84 changed, which leaves 3492 the same.
            if (files % 150 == 0) {
                ++dropped;
                continue;
            }
            if (files % 40 == 0) {
                temp.write(u"two/"_s + name, text + "int added = 1;\n");
                ++changed;
            } else {
                temp.write(u"two/"_s + name, text);
            }
        }
    }
    for (int index = 0; index < 30; ++index)
        temp.write(u"two/project/src/newmod/n%1.c"_s.arg(index), "int n;\n");
    for (const QString& release : {u"one"_s, u"two"_s}) {
        QProcess pack;
        // Packing from inside each release folder makes both archives start at project. With paths
        // that began with one and two, the trees would share no entry and nothing could be
        // matched.
        pack.setWorkingDirectory(temp.filePath(release));
        pack.start(tar, {u"-czf"_s, temp.filePath(release + u".tar.gz"_s), u"project"_s});
        ASSERT_TRUE(pack.waitForFinished(60000));
        ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();
    }

    int ticksExtracting = 0;
    int ticksComparing = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        // The timer starts before the page is created, so that the extraction is observed from its
        // first turn.
        if (!page)
            return;
        if (page->phase() == ExtractionPhase::extracting)
            ++ticksExtracting;
        else if (page->isComparing())
            ++ticksComparing;
    });
    beat.start();
    open(temp.filePath(u"one.tar.gz"_s), temp.filePath(u"two.tar.gz"_s));
    waitUntilFinished();
    beat.stop();
    ASSERT_EQ(page->phase(), ExtractionPhase::done);
    EXPECT_GT(ticksExtracting, 0);
    EXPECT_GT(ticksComparing, 0);

    // The tree shows all of both releases, expanded, with every change.
    // The new folder, on one side only, shows as one added row.
    std::map<DiffStatus, int> fileRows;
    std::optional<DiffStatus> newFolder;
    for (const DirTreeRow& row : page->treeView()->rows()) {
        if (!row.isDirectory())
            ++fileRows[rowStatus(row)];
        else if (row.name() == u"newmod")
            newFolder = rowStatus(row);
    }
    EXPECT_EQ(fileRows[DiffStatus::modified], changed);
    EXPECT_EQ(fileRows[DiffStatus::removed], dropped);
    // The 30 new files have no rows of their own, because their folder exists on one side only and
    // stands for them. The map yields 0 for a status that was never counted.
    EXPECT_EQ(fileRows[DiffStatus::added], 0);
    EXPECT_EQ(newFolder, DiffStatus::added);
    EXPECT_EQ(fileRows[DiffStatus::same], files - changed - dropped);
    // The single top-level entry is the folder project, so the thousands of files below it add up
    // to one changed entry.
    EXPECT_EQ(page->counts(), (FolderStatusCounts{0, 0, 1, 0}));
}

} // namespace
} // namespace kestrany
