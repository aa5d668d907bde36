#include "cli/folder_compare.h"
#include "cli/local_files.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QThreadPool>
#include <algorithm>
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

// Below a folder of one side, links back into the folders above it list once
// and are not entered: its own folder, the side's root, and the root of the
// other side reached through it (not above it on its side: listed whole).
TEST(ListFolderDiff, BelowAFolderOfOneSideLinksBackIntoItsAncestorsListOnce) {
    TempDir t;
    t.write(u"L/only/deep/f"_qs, "1");
    t.write(u"R/r.txt"_qs, "1");
    const auto link = [&](const char* target, const QString& at) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(t.filePath(at)).constData()), 0);
    };
    link(".", u"L/only/self"_qs);
    link("../..", u"L/only/deep/root"_qs);
    link("../../R", u"L/only/other"_qs);
    EXPECT_EQ(
        describe(listFolderDiff(t.filePath(u"L"_qs), t.filePath(u"R"_qs), QString())),
        (QStringList{u"removed only/"_qs, u"removed only/deep/"_qs, u"removed only/deep/root/"_qs,
                     u"removed only/deep/f"_qs, u"removed only/other/"_qs,
                     u"removed only/other/r.txt"_qs, u"removed only/self/"_qs, u"added r.txt"_qs}));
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

// A folder of nested folders, deeper and wider than a few levels, names of
// mixed case, files and empty folders between them.
void writeNestedTree(const TempDir& t, const QString& root, int depth) {
    t.mkdir(root + u"/Empty"_qs);
    t.write(root + u"/b.txt"_qs, "b");
    t.write(root + u"/A.txt"_qs, "a");
    if (depth == 0)
        return;
    for (const QString& name : {u"b"_qs, u"A"_qs, u"c_"_qs})
        writeNestedTree(t, root + u'/' + name, depth - 1);
}

// The pre-order the listing promises, read back from the disk on its own:
// folders first, then names ignoring case, then by code unit.
void expectedRows(const QString& dir, const QString& rowPrefix, const QString& status,
                  QStringList& out) {
    QFileInfoList children = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System);
    std::sort(children.begin(), children.end(), [](const QFileInfo& a, const QFileInfo& b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        const int c = QString::compare(a.fileName().toLower(), b.fileName().toLower());
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
    for (const QFileInfo& child : children) {
        const QString row =
            rowPrefix.isEmpty() ? child.fileName() : rowPrefix + u'/' + child.fileName();
        out.append(status + u' ' + row + (child.isDir() ? u"/"_qs : QString()));
        if (child.isDir())
            expectedRows(child.filePath(), row, status, out);
    }
}

// A one-sided folder lists its whole subtree in the merged tree's order, as one
// stretch at its own place, whether it sits at the top (the other side
// absent), beside other rows of a folder pair, or on either side.
TEST(ListFolderDiff, WholeOneSidedTreesListInPreOrderWhereverTheyStart) {
    TempDir t;
    writeNestedTree(t, u"L/pkg"_qs, 4);
    // Folders wide enough to be listed on workers of their own, inside others.
    for (int i = 0; i < 40; ++i) {
        t.write(u"L/pkg/wide/w"_qs + QString::number(i) + u"/f"_qs, "w");
        t.write(u"L/pkg/A/b/wide/x"_qs + QString::number(i) + u".txt"_qs, "x");
        t.write(u"R/both/Tool/wide/y"_qs + QString::number(i) + u"/deeper/g"_qs, "y");
    }
    writeNestedTree(t, u"R/both/Tool"_qs, 3);
    // A narrow chain deeper than the levels split among workers: each folder
    // holds the next, an empty folder and a file, so the split-off listings
    // end in listings made in place.
    QString chain = u"L/pkg/chain"_qs;
    for (int k = 0; k < 10; ++k) {
        chain += u"/d"_qs + QString::number(k);
        t.write(chain + u"/f.txt"_qs, "c");
        t.mkdir(chain + u"/e"_qs);
    }
    t.write(u"L/both/shared"_qs, "1");
    t.write(u"R/both/shared"_qs, "1");
    t.write(u"L/zz"_qs, "1");
    const QString l = t.filePath(u"L"_qs);
    const QString r = t.filePath(u"R"_qs);

    QStringList whole;
    whole.append(u"modified both/"_qs);
    whole.append(u"added both/Tool/"_qs);
    expectedRows(t.filePath(u"R/both/Tool"_qs), u"both/Tool"_qs, u"added"_qs, whole);
    whole.append(u"same both/shared"_qs);
    whole.append(u"removed pkg/"_qs);
    expectedRows(t.filePath(u"L/pkg"_qs), u"pkg"_qs, u"removed"_qs, whole);
    whole.append(u"removed zz"_qs);
    ASSERT_GT(whole.size(), 600);

    QStringList leftAlone;
    expectedRows(l, QString(), u"removed"_qs, leftAlone);
    QStringList rightAlone;
    expectedRows(r, u"in"_qs, u"added"_qs, rightAlone);

    struct Case {
        const char* name;
        QString left, right, prefix;
        QStringList rows;
    };
    const Case cases[] = {
        {"pair", l, r, QString(), whole},
        {"left side absent", QString(), r, u"in"_qs, rightAlone},
        {"right side absent", l, QString(), QString(), leftAlone},
    };
    // However few workers there are, a folder's rows are taken only once all
    // of them are listed, its wide subfolders' included.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (const int workers : {1, 2, threads}) {
        pool->setMaxThreadCount(workers);
        for (const Case& c : cases)
            for (int repeat = 0; repeat < 3; ++repeat)
                EXPECT_EQ(describe(listFolderDiff(c.left, c.right, c.prefix)), c.rows)
                    << c.name << ", " << workers << " workers";
    }
    pool->setMaxThreadCount(threads);
}

// A remote folder held in memory: folders listed by their paths, a folder of
// its own error failing to list.
class MemoryLister final : public RemoteLister {
  public:
    explicit MemoryLister(QString root) : root_(std::move(root)) {}
    void folder(const QString& relative, std::vector<std::pair<QString, bool>> children) {
        RemoteListResult& result = folders_[at(relative)];
        for (const auto& [name, isDirectory] : children) {
            const QString path = at(relative.isEmpty() ? name : relative + u'/' + name);
            result.entries.emplace_back(name, path, isDirectory,
                                        isDirectory ? std::nullopt : std::optional<qint64>(1),
                                        QDateTime());
        }
    }
    void failing(const QString& relative) {
        folders_[at(relative)].error = u"denied "_qs + relative;
    }
    QString location() const override { return root_; }
    void list(const QString& path, QObject*, std::function<void(RemoteListResult)> done) override {
        done(folders_.value(path.startsWith(root_) ? path : root_));
    }

  private:
    QString at(const QString& relative) const {
        return relative.isEmpty() ? root_ : root_ + u'/' + relative;
    }
    QString root_;
    QHash<QString, RemoteListResult> folders_;
};

// Problems come in the listing's order, from folders of a pair, folders of one
// side and folders deep below those; a name a remote folder lists twice is
// one row.
TEST(CompareFoldersHeadless, ProblemsBelowOneSidedFoldersKeepTheListingsOrder) {
    auto left = std::make_shared<MemoryLister>(u"mem://L"_qs);
    left->folder(QString(),
                 {{u"a"_qs, true}, {u"b"_qs, true}, {u"c"_qs, true}, {u"top"_qs, false}});
    left->folder(u"a"_qs, {{u"x"_qs, true}, {u"y"_qs, true}, {u"f1"_qs, false}});
    left->failing(u"a/x"_qs);
    left->folder(u"a/y"_qs, {{u"f"_qs, false}, {u"deep"_qs, true}, {u"sub"_qs, true}});
    left->folder(u"a/y/sub"_qs, {{u"s"_qs, false}});
    left->failing(u"a/y/deep"_qs);
    left->failing(u"b"_qs);
    left->folder(u"c"_qs, {{u"dup"_qs, false}, {u"z"_qs, true}, {u"dup"_qs, false}});
    left->folder(u"c/z"_qs, {{u"q"_qs, false}, {u"w"_qs, true}});
    left->failing(u"c/z/w"_qs);
    auto right = std::make_shared<MemoryLister>(u"mem://R"_qs);
    right->folder(QString(), {{u"a"_qs, true}});
    right->folder(u"a"_qs, {{u"f1"_qs, false}, {u"w"_qs, true}});
    right->failing(u"a/w"_qs);

    QString output;
    QTextStream out(&output);
    std::vector<FolderProblem> problems;
    EXPECT_FALSE(compareFoldersHeadless(u"mem://L"_qs, u"mem://R"_qs, u"unified"_qs, out, &problems,
                                        nullptr, {left, right}));
    out.flush();
    QStringList rows = output.split(u'\n');
    rows.removeIf([](const QString& line) { return !line.startsWith(u'['); });
    EXPECT_EQ(rows, (QStringList{u"[~] a/"_qs, u"[+] a/w/"_qs, u"[-] a/x/"_qs, u"[-] a/y/"_qs,
                                 u"[-] a/y/deep/"_qs, u"[-] a/y/sub/"_qs, u"[-] a/y/sub/s"_qs,
                                 u"[-] a/y/f"_qs, u"[=] a/f1"_qs, u"[-] b/"_qs, u"[-] c/"_qs,
                                 u"[-] c/z/"_qs, u"[-] c/z/w/"_qs, u"[-] c/z/q"_qs, u"[-] c/dup"_qs,
                                 u"[-] top"_qs}));
    QStringList reported;
    for (const FolderProblem& problem : problems)
        reported.append(problem.path + u": "_qs + problem.reason);
    EXPECT_EQ(reported,
              (QStringList{u"mem://R/a/w: denied a/w"_qs, u"mem://L/a/x: denied a/x"_qs,
                           u"mem://L/a/y/deep: denied a/y/deep"_qs, u"mem://L/b: denied b"_qs,
                           u"mem://L/c/z/w: denied c/z/w"_qs}));
}

} // namespace
} // namespace kestrany::cli
