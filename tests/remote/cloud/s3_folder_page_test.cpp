// Two S3 folders on the local stand-in compared in the folder page through
// S3 listers, the way the window hands them in: the top level by name and
// size, then a subfolder listed when its row is expanded.

#include "remote/cloud/local_cloud_server.h"
#include "remote/cloud/s3_client.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "views/folders/dir_tree_view.h"
#include "views/folders/folder_compare_page.h"
#include "views/host/memory_page_host.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::LocalCloudServer;
using testing::TempDir;

char statusMark(DiffStatus status) {
    switch (status) {
    case DiffStatus::same:
        return '=';
    case DiffStatus::added:
        return '+';
    case DiffStatus::removed:
        return '-';
    case DiffStatus::modified:
        return '~';
    case DiffStatus::moved:
        return 'm';
    }
    return '?';
}

QStringList shownRows(const DirTreeView& view) {
    QStringList lines;
    for (const DirTreeRow& row : view.rows())
        lines.append(QString(row.depth * 2, u' ') + row.name() +
                     (row.isDirectory() ? u"/"_s : QString()) + u' ' +
                     QLatin1Char(statusMark(rowStatus(row))));
    return lines;
}

TEST(S3FolderPage, ComparesTwoS3FoldersAndListsASubfolderOnExpand) {
    TempDir root;
    // The contents are chosen for a comparison by size. same.txt differs in content but has 5
    // bytes on both sides, so it counts as equal; grown.txt has 3 bytes against 6 and logo.png 3
    // against 4, so both count as modified.
    root.write(u"left/docs/same.txt"_s, "12345");
    root.write(u"left/docs/grown.txt"_s, "abc");
    root.write(u"left/docs/img/logo.png"_s, "png");
    root.write(u"right/docs/same.txt"_s, "54321");
    root.write(u"right/docs/grown.txt"_s, "abcdef");
    root.write(u"right/docs/img/logo.png"_s, "png!");
    LocalCloudServer server(u"s3"_s, root.path());
    ASSERT_TRUE(server.started()) << server.errors().toStdString();
    const AwsKeysCredential keys{u"AKIDTEST"_s, u"test-secret-key/EXAMPLE+"_s, QString(),
                                 std::nullopt, server.base()};

    QWidget window;
    new LocalizationScope(&window, lookupAppLocalizations(u"en"));
    new QVBoxLayout(&window);
    window.resize(1100, 700);
    window.show();
    MemoryPageHost host;
    const QString left = u"s3://left/docs"_s;
    // Only the right address ends in a slash, so both spellings of a folder are covered.
    const QString right = u"s3://right/docs/"_s;
    const ComparisonTab& tab = host.addTab(left, right, ComparisonType::directory);
    auto page = std::make_unique<FolderComparePage>(ComparisonTab{}, host, &window);
    int opened = 0;
    // The factory goes in before setTab, because the page starts out with an empty tab and setTab
    // is what sets off the listing waited for below.
    page->setRemoteListerFactory(
        [&](const QString& location, QWidget*) -> std::shared_ptr<RemoteLister> {
            ++opened;
            const auto parsed = parseRemoteLocation(location);
            if (!parsed || !std::holds_alternative<S3Location>(*parsed))
                return nullptr;
            return std::make_shared<S3Lister>(std::get<S3Location>(*parsed), keys);
        });
    page->setTab(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, 20000));
    ASSERT_FALSE(page->errorText().has_value()) << page->errorText()->toStdString();
    // One lister is made for each side.
    EXPECT_EQ(opened, 2);
    DirTreeView& tree = *page->treeView();
    // img/ still reads as equal although its logo.png differs: at this point the subfolder has not
    // been listed, so nothing is known of its files.
    EXPECT_EQ(shownRows(tree), (QStringList{u"img/ ="_s, u"grown.txt ~"_s, u"same.txt ="_s}));

    page->toggleRowExpanded(tree.rows().front());
    // Expanding starts another listing that ends later, so the test waits for the three top rows
    // to become four. The new row sits at index 1, right below its folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.rows().size() == 4; }, 20000));
    EXPECT_EQ(shownRows(tree).at(1), u"  logo.png ~"_s);
    page.reset();
}

} // namespace
} // namespace kestrany
