// A directory tab whose sides are S3 folders on the local stand-in: the
// window opens a lister per side through its remote controller, with the
// credential kept for this session, and the page shows both listings.

#include "remote/cloud/local_cloud_server.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/drop_zone.h"
#include "shell/window/tab_pages.h"
#include "support/qtry_gtest.h"
#include "support/temp_dir.h"
#include "views/folders/dir_tree_view.h"
#include "views/folders/folder_compare_page.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::LocalCloudServer;
using kestrany::testing::TempDir;

// No fetch of this test reaches the network through the dispatcher.
class NoDispatcher final : public RemoteDispatcher {
  public:
    // The done callback is dropped uncalled, so a fetch sent here yields neither a result nor an
    // error.
    void dispatchFetch(const RemoteLocation&, const RemoteCredential&, const RemoteFetchContext&,
                       CancelTokenPtr, RemoteProgress, RemoteFetchDone) override {}
    void fetchRemoteMetadata(const RemoteLocation&, const RemoteCredential&,
                             const RemoteFetchContext&, RemoteMetadataDone) override {}
};

// Keeps the view's own row order, so a caller that compares against a fixed list has to sort
// first.
QStringList shownNames(const DirTreeView& view) {
    QStringList names;
    for (const DirTreeRow& row : view.rows())
        names.append(row.name());
    return names;
}

TEST(RemoteFolderTab, ListsBothS3SidesThroughTheWindowsController) {
    TempDir temp;
    // same.txt lies on both sides with equal size, five bytes, but different content. It shares
    // one row, so four files give three rows.
    temp.write(u"buckets/left/docs/same.txt"_qs, "12345");
    temp.write(u"buckets/left/docs/only-left.txt"_qs, "l");
    temp.write(u"buckets/right/docs/same.txt"_qs, "54321");
    temp.write(u"buckets/right/docs/only-right.txt"_qs, "r");
    LocalCloudServer server(u"s3"_qs, temp.filePath(u"buckets"_qs));
    ASSERT_TRUE(server.started()) << server.errors().toStdString();

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
    {
        kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
        MemorySecureStore secrets;
        // Declared before root, which receives its address, so it is destroyed after root.
        NoDispatcher network;
        AppRoot root(store, secrets, AppLaunch{}, {}, nullptr,
                     RemoteControllerServices{&network, nullptr});
        // The last member, server.base(), directs requests made with these keys to the local
        // server.
        const AwsKeysCredential keys{u"AKIDTEST"_qs, u"test-secret-key/EXAMPLE+"_qs, QString(),
                                     std::nullopt, server.base()};
        const QString left = u"s3://left/docs/"_qs;
        const QString right = u"s3://right/docs/"_qs;
        // Stored before the tab is added, so the credential is already there when the page starts
        // to list. The dereference relies on both literals parsing as remote locations.
        for (const QString& side : {left, right})
            root.remote().storeCredential(credentialId(*parseRemoteLocation(side)), keys,
                                          RememberScope::session);

        TabPages pages(root);
        root.tabs().addTab(left, right, std::nullopt, ComparisonType::directory);
        // The page comes wrapped in a drop zone. qobject_cast gives null for any other widget
        // type, which the asserts catch before the pointers are used.
        auto* zone = qobject_cast<PathDropZone*>(pages.pageFor(root.tabs().tabs().last().id));
        ASSERT_NE(zone, nullptr);
        auto* page = qobject_cast<FolderComparePage*>(zone->child());
        ASSERT_NE(page, nullptr);
        zone->resize(900, 600);
        zone->show();
        // Not being busy is not enough, since that could also hold before a listing has begun; the
        // row count rules that out. On a timeout the message shows the page's error and the names
        // listed so far.
        QTRY_VERIFY2(!page->isBusy() && shownNames(*page->treeView()).size() == 3,
                     qPrintable(page->errorText().value_or(QString()) + u" / "_qs +
                                shownNames(*page->treeView()).join(u", "_qs)));
        QStringList names = shownNames(*page->treeView());
        // Sorted so that the check does not depend on how the view orders its rows.
        names.sort();
        EXPECT_EQ(names, (QStringList{u"only-left.txt"_qs, u"only-right.txt"_qs, u"same.txt"_qs}));
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace kestrany
