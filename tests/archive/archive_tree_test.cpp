// Two releases of a generated source tarball, extracted in the background and
// compared as trees by the folder comparison's own driver.

#include "archive/archive_extract.h"
#include "folders/tree_compare.h"

#include "archive_test_support.h"
#include "support/temp_dir.h"

#include <QThread>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

// 60 modules of 50 files make 3000 files in the first release.
constexpr int kModules = 60;
constexpr int kFilesPerModule = 50;

// The text depends only on the two numbers, and its first line makes it unique to the file. It has
// 20 to 26 value lines and ends in a digit, a semicolon and a newline, which the one-byte change
// in writeReleases() relies on.
QByteArray sourceText(int module, int file) {
    QByteArray text =
        "// module " + QByteArray::number(module) + ", file " + QByteArray::number(file) + "\n";
    for (int line = 0; line < 20 + file % 7; ++line)
        text += "int value_" + QByteArray::number(line) + " = " +
                QByteArray::number(module * 1000 + file * 10 + line) + ";\n";
    return text;
}

// Files are spread over five subfolders, ten in each: file 7 of module 3 is
// proj/mod3/sub2/file7.c.
QByteArray pathOf(int module, int file) {
    return "proj/mod" + QByteArray::number(module) + "/sub" + QByteArray::number(file % 5) +
           "/file" + QByteArray::number(file) + ".c";
}

// Serves both as the plan and as the tally from the compared trees. The first three add up to the
// files of the first release.
struct Expected {
    int same = 0;
    int modified = 0;
    int removed = 0;
    int added = 0;
};

// Release 1.1 changes some files (some by length, some by one byte only),
// drops some, adds a few, and a new folder.
Expected writeReleases(const QString& first, const QString& second) {
    std::vector<TestEntry> v1;
    std::vector<TestEntry> v2;
    Expected expected;
    for (int m = 0; m < kModules; ++m) {
        for (int f = 0; f < kFilesPerModule; ++f) {
            // A running number from 0 to 2999 that decides the file's fate, so both releases come
            // out the same in each run.
            const int n = m * kFilesPerModule + f;
            const QByteArray text = sourceText(m, f);
            v1.push_back(fileEntry(pathOf(m, f), text));
            // Tested first, so a dropped file is counted once. 2328 is both 101 * 23 + 5 and 97 *
            // 24: it is removed and not also modified.
            if (n % 101 == 5) {
                ++expected.removed;
                continue;
            }
            QByteArray changed = text;
            if (n % 97 == 0) {
                changed += "int added_line;\n";
                ++expected.modified;
            } else if (n % 89 == 1) {
                // The third byte from the end is the last digit of the last value. For n = 1 the
                // text ends in "30;" and becomes "3#;". A digit is replaced by a sign, so the
                // bytes always differ.
                changed[changed.size() - 3] = '#'; // same length, other bytes
                ++expected.modified;
            } else {
                ++expected.same;
            }
            v2.push_back(fileEntry(pathOf(m, f), changed));
        }
        // Holds for modules 0, 7 and so on up to 56, nine in all. sub0 exists in both releases, so
        // new.c is an added file in a shared folder.
        if (m % 7 == 0) {
            v2.push_back(fileEntry("proj/mod" + QByteArray::number(m) + "/sub0/new.c", "new"));
            ++expected.added;
        }
    }
    // These pages are left out of expected.added: their folder exists only on the right, and the
    // comparison is expected to leave it without children.
    for (int d = 0; d < 10; ++d)
        v2.push_back(fileEntry("proj/docs/page" + QByteArray::number(d) + ".md", "doc"));
    EXPECT_TRUE(writeTestArchive(first, TestFormat::tarGz, v1));
    EXPECT_TRUE(writeTestArchive(second, TestFormat::tarGz, v2));
    return expected;
}

// Walks one side's tree. Same and modified files stand in both trees, so they are counted on the
// left alone; removed ones come from the left and added ones from the right. A one-sided folder
// without children is counted as a folder, as its files are not listed.
void countFiles(const DirEntryList& list, Expected& counts, int& oneSidedFolders, bool left) {
    for (const DirEntryPtr& entry : list) {
        if (entry->isDirectory) {
            if (entry->status == (left ? DiffStatus::removed : DiffStatus::added) &&
                entry->children.empty())
                ++oneSidedFolders;
            countFiles(entry->children, counts, oneSidedFolders, left);
            continue;
        }
        if (left && entry->status == DiffStatus::same)
            ++counts.same;
        if (left && entry->status == DiffStatus::modified)
            ++counts.modified;
        if (left && entry->status == DiffStatus::removed)
            ++counts.removed;
        if (!left && entry->status == DiffStatus::added)
            ++counts.added;
    }
}

TEST(ArchiveTreeComparison, TwoReleasesOfATarballExtractAndCompareInTheBackground) {
    TempDir t;
    const QString first = t.filePath(u"proj-1.0.tar.gz"_qs);
    const QString second = t.filePath(u"proj-1.1.tar.gz"_qs);
    const Expected expected = writeReleases(first, second);
    ASSERT_EQ(expected.same + expected.modified + expected.removed, kModules * kFilesPerModule);

    // Left first, the right one only once the left is done, as the page does.
    QObject page;
    // These keep the extraction folders alive, so they must be held until the comparison has
    // finished.
    ExtractedArchivePtr left;
    ExtractedArchivePtr right;
    QString error;
    bool onUiThread = true;
    extractArchiveAsync(first, &page, [&](ExtractionResult result) {
        onUiThread &= QThread::currentThread() == page.thread();
        error += result.error;
        left = result.archive;
        // Started inside the first callback, which gives the order without blocking. It starts
        // even after a failed first extraction; the error text collected from both then fails the
        // test.
        extractArchiveAsync(second, &page, [&](ExtractionResult result) {
            onUiThread &= QThread::currentThread() == page.thread();
            error += result.error;
            right = result.archive;
        });
    });
    // An error ends the wait at once, so a failed extraction does not use up the two minutes.
    ASSERT_TRUE(waitUntil([&] { return (left && right) || !error.isEmpty(); }, 120000));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(onUiThread);

    FolderCompareRunner runner;
    DirEntryList leftList;
    DirEntryList rightList;
    bool finished = false;
    // Connected before start() so that no result is missed. The lists begin empty and are filled
    // by these handlers alone.
    QObject::connect(
        &runner, &FolderCompareRunner::levelReady,
        [&](const FolderLevelResult& level) { applyLevelResult(leftList, rightList, level); });
    QObject::connect(&runner, &FolderCompareRunner::rolledUp,
                     [&](const FolderRollUp& rollUp) { applyRollUp(leftList, rightList, rollUp); });
    QObject::connect(&runner, &FolderCompareRunner::finished, [&](quint64) { finished = true; });
    FolderTreeRequest request;
    request.leftRoot = left->folder();
    request.rightRoot = right->folder();
    runner.start(runner.nextGeneration(), request);
    ASSERT_TRUE(waitUntil([&] { return finished; }, 120000));

    ASSERT_EQ(leftList.size(), 1u);
    EXPECT_EQ(leftList[0]->name, u"proj"_qs);
    EXPECT_EQ(leftList[0]->status, DiffStatus::modified);
    // One entry is counted although thousands of files lie below proj, so this count does not
    // descend into the tree.
    EXPECT_EQ(countFolderStatuses(leftList, rightList), (FolderStatusCounts{0, 0, 1, 0}));
    Expected got;
    int removedFolders = 0;
    int addedFolders = 0;
    // Both walks add to the same tally without counting a file twice, because the flag makes each
    // fill different fields.
    countFiles(leftList, got, removedFolders, true);
    countFiles(rightList, got, addedFolders, false);
    EXPECT_EQ(got.same, expected.same);
    EXPECT_EQ(got.modified, expected.modified);
    EXPECT_EQ(got.removed, expected.removed);
    EXPECT_EQ(got.added, expected.added);
    // Dropped files are 101 numbers apart, so a module of 50 loses at most one and no subfolder of
    // ten disappears.
    EXPECT_EQ(removedFolders, 0);
    EXPECT_EQ(addedFolders, 1) << "proj/docs, left for an expansion";

    // Releasing the last holders is what lets the folders go. The removal need not be finished on
    // return, hence the wait.
    left.reset();
    right.reset();
    EXPECT_TRUE(waitUntil([] { return extractionFoldersLeft().isEmpty(); }));
}

} // namespace
} // namespace kestrany
