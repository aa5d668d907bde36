#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/tab_strip.h"
#include "support/temp_dir.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

struct StripFixture {
    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    std::unique_ptr<AppRoot> root;
    ComparisonTabStrip* strip = nullptr;

    StripFixture() {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        root = std::make_unique<AppRoot>(store, secrets, AppLaunch{});
        strip = new ComparisonTabStrip(*root, root.get());
    }
    ~StripFixture() {
        root.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    ComparisonTabs& tabs() { return root->tabs(); }
};

TEST(ComparisonTabStrip, OneChipPerTabAndAbsentWithoutTabs) {
    StripFixture f;
    EXPECT_TRUE(f.strip->isHidden());
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, u"First"_qs, ComparisonType::file);
    f.tabs().addTab(u"/d1"_qs, u"/d2"_qs, u"Dirs"_qs, ComparisonType::directory);
    f.tabs().addThreeWayTab({}, {}, {}, {}, u"Merge"_qs);
    f.tabs().addGitTab(u"/repo"_qs);
    f.tabs().addTab(u"/x.xlsx"_qs, u"/y.xlsx"_qs, u"Sheets"_qs, ComparisonType::excel);
    f.tabs().updateTab(f.tabs().tabs()[0].id, TabChange{.identical = true});
    EXPECT_FALSE(f.strip->isHidden());

    const QList<TabChip*> chips = f.strip->chips();
    ASSERT_EQ(chips.size(), 5);
    const QStringList icons{u"compare_arrows"_qs, u"folder_open"_qs, u"call_merge"_qs, u"source"_qs,
                            u"table_chart_outlined"_qs};
    for (int i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chips[i]->text(), f.tabs().tabs()[i].title);
        EXPECT_EQ(chips[i]->iconName(), icons[i]);
        EXPECT_EQ(chips[i]->isActive(), i == f.tabs().activeTabIndex());
        EXPECT_EQ(chips[i]->showsIdentical(), i == 0);
    }
}

TEST(ComparisonTabStrip, ChipsSelectCloseAndTheNewTabButtonAdds) {
    StripFixture f;
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, std::nullopt, ComparisonType::file);
    f.tabs().addTab(u"/c"_qs, u"/d"_qs, std::nullopt, ComparisonType::file);
    f.strip->chips()[0]->click();
    EXPECT_EQ(f.tabs().activeTabIndex(), 0);
    EXPECT_TRUE(f.strip->chips()[0]->isActive());

    f.strip->newTabButton()->click();
    ASSERT_EQ(f.tabs().count(), 3);
    EXPECT_EQ(f.tabs().tabs()[2].type, ComparisonType::file);
    EXPECT_TRUE(f.tabs().tabs()[2].leftPath.isEmpty() && f.tabs().tabs()[2].rightPath.isEmpty());

    // Closing the first chip (no unsaved edits: no prompt) leaves the other two.
    const QString second = f.tabs().tabs()[1].id;
    f.strip->chips()[0]->closeButton()->click();
    ASSERT_EQ(f.tabs().count(), 2);
    EXPECT_EQ(f.tabs().tabs()[0].id, second);
    EXPECT_EQ(f.strip->chips().size(), 2);
}

TEST(ComparisonTabStrip, LongTitlesStopAtTheChipLimit) {
    StripFixture f;
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, QString(400, u'x'), ComparisonType::file);
    f.tabs().addTab(u"/a"_qs, u"/b"_qs, u"ab"_qs, ComparisonType::file);
    EXPECT_EQ(f.strip->chips()[0]->sizeHint().width(), 260);
    EXPECT_LT(f.strip->chips()[1]->sizeHint().width(), 260);
}

} // namespace
} // namespace kestrany
