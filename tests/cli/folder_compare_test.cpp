#include "cli/folder_compare.h"
#include "cli/local_files.h"
#include "support/temp_dir.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrany::cli {
namespace {

using kestrany::testing::TempDir;

QStringList describe(const std::vector<HeadlessFolderEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out.append(memberName(e.status) + u' ' + e.path + (e.isDir ? u"/"_qs : QString()));
    return out;
}

TEST(ListFolderDiff, OrdersDirectoriesFirstThenNamesIgnoringCaseDeterministically) {
    TempDir t;
    t.write(u"L/b"_qs, "1");
    t.write(u"L/A"_qs, "1");
    t.write(u"L/a"_qs, "1");
    t.write(u"L/c/x"_qs, "1");
    t.write(u"R/b"_qs, "1");
    t.write(u"R/A"_qs, "1");
    t.write(u"R/a"_qs, "1");
    t.write(u"R/c/x"_qs, "1");
    EXPECT_EQ(
        describe(listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString())),
        (QStringList{u"same c/"_qs, u"same c/x"_qs, u"same A"_qs, u"same a"_qs, u"same b"_qs}));
}

TEST(ListFolderDiff, PropagatesDeepChangesAndListsOneSidedTreesInPreOrder) {
    TempDir t;
    t.write(u"L/d1/d2/d3/f"_qs, "old");
    t.write(u"R/d1/d2/d3/f"_qs, "new");
    t.write(u"L/d1/sib"_qs, "same");
    t.write(u"R/d1/sib"_qs, "same");
    t.write(u"R/only/inner/g"_qs, "g");
    t.write(u"L/kind"_qs, "file");
    t.write(u"R/kind/child"_qs, "dir");
    t.write(u"L/size"_qs, "12");
    t.write(u"R/size"_qs, "123");
    t.write(u"L/gone"_qs, "x");
    EXPECT_EQ(describe(listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString())),
              (QStringList{u"modified d1/"_qs, u"modified d1/d2/"_qs, u"modified d1/d2/d3/"_qs,
                           u"modified d1/d2/d3/f"_qs, u"same d1/sib"_qs, u"added only/"_qs,
                           u"added only/inner/"_qs, u"added only/inner/g"_qs, u"removed gone"_qs,
                           u"modified kind"_qs, u"modified size"_qs}));
}

TEST(ListFolderDiff, AFileSideListsNothing) {
    TempDir t;
    t.write(u"L/a"_qs, "1");
    const QString file = t.write(u"f"_qs, "x");
    EXPECT_EQ(describe(listFolderDiff(t.filePath(u"L"_qs), file, QString())),
              QStringList{u"removed a"_qs});
    EXPECT_EQ(describe(listFolderDiff(file, t.filePath(u"L"_qs), QString())),
              QStringList{u"added a"_qs});
}

TEST(ListFolderDiff, DoesNotFollowALinkBackIntoItsOwnAncestors) {
    TempDir t;
    t.write(u"L/f"_qs, "1");
    t.write(u"R/f"_qs, "1");
    ASSERT_EQ(::symlink("..", QFile::encodeName(t.filePath(u"L/up"_qs)).constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(t.filePath(u"R/up"_qs)).constData()), 0);
    const auto entries = listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString());
    // L/up is the temp root (holding L and R): listed once, not descended into again and again.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().path, u"up"_qs);
    EXPECT_TRUE(entries.front().isDir);
    EXPECT_LT(entries.size(), 40u);
}

TEST(ListFolderDiff, AnUnreadableSubfolderPairIsModified) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    TempDir t;
    t.write(u"L/locked/f"_qs, "1");
    t.write(u"R/locked/f"_qs, "1");
    QFile::setPermissions(t.filePath(u"L/locked"_qs), QFileDevice::Permissions());
    const auto entries = listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString());
    QFile::setPermissions(t.filePath(u"L/locked"_qs),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().status, DiffStatus::modified);
}

TEST(FilesIdentical, ComparesSizesThenBytes) {
    TempDir t;
    const QByteArray big(3 * 1024 * 1024 + 5, 'x');
    QByteArray bigChanged = big;
    bigChanged[2 * 1024 * 1024 + 1] = 'y';
    struct Case {
        const char* name;
        QByteArray left, right;
        bool identical;
    };
    const Case cases[] = {
        {"equal", "abc", "abc", true},   {"one byte", "abc", "abd", false},
        {"sizes", "abc", "abcd", false}, {"empty", "", "", true},
        {"big equal", big, big, true},   {"big differing in a later chunk", big, bigChanged, false},
    };
    for (const Case& c : cases) {
        const QString l = t.write(u"l"_qs, c.left);
        const QString r = t.write(u"r"_qs, c.right);
        EXPECT_EQ(filesIdentical(l, r), c.identical) << c.name;
    }
    EXPECT_FALSE(filesIdentical(QString(), t.filePath(u"l"_qs)));
    EXPECT_FALSE(filesIdentical(t.filePath(u"missing"_qs), t.filePath(u"missing"_qs)));
}

TEST(ListFolderDiff, KeepsTheBytesOfNamesThatAreNotUtf8) {
    TempDir t;
    t.mkdir(u"L"_qs);
    t.mkdir(u"R"_qs);
    // Equal contents under a name that is no UTF-8: same only if both files
    // were found and read under their own bytes.
    const QByteArray raw("n\xff");
    for (const char* side : {"/L/", "/R/"}) {
        const QByteArray path = QFile::encodeName(t.path()) + side + raw;
        FILE* f = std::fopen(path.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("same", f);
        std::fclose(f);
    }
    const auto entries = listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(encodeLocalName(entries[0].path), raw);
    EXPECT_EQ(entries[0].status, DiffStatus::same);
    EXPECT_TRUE(filesIdentical(t.filePath(u"L/"_qs) + decodeLocalName(raw),
                               t.filePath(u"R/"_qs) + decodeLocalName(raw)));
}

} // namespace
} // namespace kestrany::cli
