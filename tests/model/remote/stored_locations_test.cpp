// A password typed into a remote location stays out of everything the program
// keeps on disk: the path history, the recent comparisons and workspace files.

#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/recording_tabs.h"
#include "model/settings_fixture.h"
#include "model/workspace.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

const char* const kWithPassword = "ftp://bob:hunter2@host/in/a.txt";
const char* const kWithoutPassword = "ftp://bob@host/in/a.txt";

TEST(StoredLocationsTest, PathHistoryKeepsTheLocationWithoutItsPassword) {
    testing::TempSettings prefs;
    testing::RecordingTabs tabs;
    AppState state(&tabs, &prefs.store(), {});
    state.addPathHistory(s(kWithPassword));
    state.addPathHistory(s("/local/a:b@c.txt"));
    EXPECT_EQ(state.pathHistory(), (QStringList{s("/local/a:b@c.txt"), s(kWithoutPassword)}));
    QSettings& reread = prefs.reopen();
    const QString stored = reread.value(QString::fromLatin1(SettingsKey::pathHistory)).toString();
    EXPECT_FALSE(stored.contains(s("hunter2"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(s(kWithoutPassword))) << stored.toStdString();
}

TEST(StoredLocationsTest, RecentComparisonsAndWorkspacesKeepNoPassword) {
    testing::TempSettings prefs;
    ComparisonTabs tabs(&prefs.store());
    tabs.addRecentComparison(s(kWithPassword), s("u:pw@h:/etc/hosts"), ComparisonType::file);
    ASSERT_EQ(tabs.recentComparisonList().size(), 1);
    EXPECT_EQ(tabs.recentComparisonList()[0].leftPath, s(kWithoutPassword));
    EXPECT_EQ(tabs.recentComparisonList()[0].rightPath, s("u@h:/etc/hosts"));
    // The same pair typed again with the password is the same recent entry.
    tabs.addRecentComparison(s(kWithPassword), s("u:pw@h:/etc/hosts"), ComparisonType::file);
    EXPECT_EQ(tabs.recentComparisonList().size(), 1);
    const QString stored =
        prefs.reopen().value(QString::fromLatin1(SettingsKey::recentComparisons)).toString();
    EXPECT_FALSE(stored.contains(s("hunter2")) || stored.contains(s(":pw@")))
        << stored.toStdString();

    ComparisonTab tab;
    tab.leftPath = s(kWithPassword);
    tab.rightPath = s("https://u:pw@h/x?sig=1");
    const QByteArray json = workspaceToJson({tab}, 0);
    EXPECT_FALSE(json.contains("hunter2") || json.contains(":pw@")) << json.constData();
    EXPECT_TRUE(json.contains(kWithoutPassword)) << json.constData();
    EXPECT_TRUE(json.contains("https://u@h/x?sig=1")) << json.constData();
}

} // namespace
} // namespace kestrany
