/*
 * Drives a start page with key presses, clicks, menu actions and hand-made drag events, then
 * checks which comparison tabs open. The fixture builds an AppRoot over temporary preferences,
 * puts a StartPage in it and replaces the file and folder pickers with functions that return
 * strings set by the test. Tests act on the page's widgets and read the outcome from the root's
 * tab list, so page and tab model are exercised together. Each test gets its own root, store and
 * runtime directory, so tabs and recent entries do not carry over. The relative time test needs
 * none of this and works on plain date values.
 */
#include "shell/window/start_page.h"

#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/comparison_type.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/start_drop_zone.h"
#include "support/temp_dir.h"
#include "ui/views/buttons.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

TEST(FormatRelativeTime, ShortTextsByAge) {
    // A fixed noon makes the day boundaries predictable: 30 hours earlier is 06:00 on 19 March,
    // "Yesterday", and 50 hours earlier is 10:00 on 18 March, "2 days ago". Thirteen days back is
    // 7 March, which is given as a date.
    const QDateTime now(QDate(2024, 3, 20), QTime(12, 0));
    const struct {
        qint64 secondsAgo;
        const char16_t* expected;
    } cases[] = {
        {-3600, u"Just now"},      {0, u"Just now"},           {59, u"Just now"},
        {61, u"1m ago"},           {59 * 60, u"59m ago"},      {3 * 3600, u"3h ago"},
        {30 * 3600, u"Yesterday"}, {50 * 3600, u"2 days ago"}, {13 * 86400, u"2024-03-07"},
    };
    // A negative age lies in the future: -3600 becomes 13:00, an hour after now, and still reads
    // "Just now".
    for (const auto& c : cases)
        EXPECT_EQ(formatRelativeTime(now.addSecs(-c.secondsAgo), now),
                  QString::fromUtf16(c.expected))
            << c.secondsAgo;
}

// A root window with a start page whose pickers answer from scripted lists.
class StartPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the root is built, so that the root sees the test's own runtime directory
        // from the start.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        root = std::make_unique<AppRoot>(store, secrets, AppLaunch{});
        page = new StartPage(*root, root.get());
        StartPageServices services;
        // The pickers read the answers through this when they are called, so a test can change
        // them at any time after SetUp.
        services.pickFile = [this](QWidget*) { return fileAnswer; };
        services.pickFolder = [this](QWidget*) { return folderAnswer; };
        page->setServices(std::move(services));
        page->resize(1000, 800);
        page->show();
        file1 = temp.write(u"a.txt"_qs, "a");
        file2 = temp.write(u"b.txt"_qs, "b");
        folder1 = temp.mkdir(u"left"_qs);
        folder2 = temp.mkdir(u"right"_qs);
        // Two bytes are no readable zip. That is enough here, because the tests look at the tab's
        // type and paths and not at its contents.
        archive = temp.write(u"pack.zip"_qs, "PK");
    }
    void TearDown() override {
        // The root goes first, and the page with it, so both still run under the test's runtime
        // directory while they are torn down.
        root.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    ComparisonTabs& tabs() { return root->tabs(); }
    // Needs at least one open tab, because last() must not be called on an empty list; assert the
    // count first.
    const ComparisonTab& lastTab() { return tabs().tabs().last(); }

    // Sends a drag enter and then a drop straight to the target, the drop zone by default. The
    // checks look at the drop zone whichever widget receives the events, so a drop on a child must
    // reach it too.
    void drop(const QStringList& paths, QWidget* target = nullptr) {
        QWidget* on = target != nullptr ? target : page->dropZone();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Both events only point to data. It may live on the stack because sendEvent delivers
        // before it returns.
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on, &enter);
        // Holds for refused drops as well: the drag is accepted on entry, and a bad selection is
        // turned down only at the drop.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(page->dropZone()->isDragging());
        // isVisibleTo(page) is used because the root window is never shown, so isVisible() would
        // be false even for a raised overlay.
        EXPECT_TRUE(page->dropZone()->overlay()->isVisibleTo(page));
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on, &event);
        EXPECT_FALSE(page->dropZone()->isDragging());
        EXPECT_FALSE(page->dropZone()->overlay()->isVisibleTo(page));
    }

    // The order of these members matters: the store's path comes from temp, and the root refers to
    // store and secrets, so it is declared after them.
    TempDir temp;
    // Read while the fixture is constructed, before SetUp replaces the variable.
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    kestrany::testing::ReturningUserStore store{temp.filePath(u"prefs.ini"_qs)};
    MemorySecureStore secrets;
    std::unique_ptr<AppRoot> root;
    // Owned by the root as its child widget, so it dangles once the root is reset.
    StartPage* page = nullptr;
    // An empty answer stands for a cancelled picker.
    QString fileAnswer, folderAnswer;
    QString file1, file2, folder1, folder2, archive;
};

TEST_F(StartPageTest, CompareFollowsTrimmedFieldsAndSubmitOpensTheTab) {
    QuickComparePanel* panel = page->quickComparePanel();
    EXPECT_FALSE(panel->compareButton()->isEnabled());
    panel->leftField()->setText(u"   "_qs);
    panel->rightField()->setText(u"\t"_qs);
    EXPECT_FALSE(panel->compareButton()->isEnabled());
    // Return in a field does not go through the disabled button, so submitting has to reject blank
    // input by itself.
    QTest::keyClick(panel->leftField(), Qt::Key_Return);
    EXPECT_EQ(tabs().count(), 0);

    // Only the left side typed: still a comparison, with an empty right side.
    panel->leftField()->setText(u"  "_qs + file1 + u" "_qs);
    EXPECT_TRUE(panel->compareButton()->isEnabled());
    // Return submits from either field. The right one still holds only whitespace, which is
    // trimmed to an empty path, just as the spaces around file1 are removed.
    QTest::keyClick(panel->rightField(), Qt::Key_Return);
    ASSERT_EQ(tabs().count(), 1);
    EXPECT_EQ(lastTab().leftPath, file1);
    EXPECT_EQ(lastTab().rightPath, QString());

    panel->leftField()->setText(folder1);
    panel->rightField()->setText(folder2);
    QTest::mouseClick(panel->compareButton(), Qt::LeftButton);
    ASSERT_EQ(tabs().count(), 2);
    EXPECT_EQ(lastTab().type, ComparisonType::directory);
    EXPECT_EQ(lastTab().leftPath, folder1);
    EXPECT_EQ(lastTab().rightPath, folder2);
}

// The argument of browseMenu picks the side, true for left. In each menu, action 0 asks for a file
// and action 1 for a folder.
TEST_F(StartPageTest, BrowseMenusFillTheirOwnFieldAndCancelChangesNothing) {
    QuickComparePanel* panel = page->quickComparePanel();
    ASSERT_EQ(panel->browseMenu(true)->actions().size(), 2);
    fileAnswer = file1;
    panel->browseMenu(true)->actions()[0]->trigger();
    folderAnswer = folder2;
    panel->browseMenu(false)->actions()[1]->trigger();
    EXPECT_EQ(panel->leftField()->text(), file1);
    EXPECT_EQ(panel->rightField()->text(), folder2);
    fileAnswer.clear();
    folderAnswer.clear();
    // The two rounds together trigger all four actions: left file and right folder with an answer,
    // left folder and right file cancelled.
    panel->browseMenu(true)->actions()[1]->trigger();
    panel->browseMenu(false)->actions()[0]->trigger();
    EXPECT_EQ(panel->leftField()->text(), file1);
    EXPECT_EQ(panel->rightField()->text(), folder2);
    EXPECT_EQ(tabs().count(), 0);
}

TEST_F(StartPageTest, RecentListShowsNewestFirstAndReopensAnEntry) {
    page->setRecentExpanded(true);
    ASSERT_NE(page->recentList(), nullptr);
    // The label for an empty list exists while there are no rows.
    EXPECT_NE(page->recentList()->emptyText(), nullptr);
    EXPECT_TRUE(page->recentList()->rows().isEmpty());

    tabs().openComparison(file1, file2);
    tabs().openComparison(folder1, folder2);
    // The page follows the app state's notifications while expanded.
    QCoreApplication::processEvents();
    ASSERT_NE(page->recentList(), nullptr);
    // These are pointers to row widgets. Clicking a row closes the list, so they must not be used
    // after that.
    const auto rows = page->recentList()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(page->grab().isNull()); // the whole page paints
    EXPECT_EQ(rows[0]->entry().leftPath, folder1);
    EXPECT_EQ(rows[0]->typeLabel(), u"Folder"_qs);
    EXPECT_EQ(rows[0]->iconName(), u"folder_outlined"_qs);
    EXPECT_EQ(rows[0]->timeText(), u"Just now"_qs);
    EXPECT_EQ(rows[1]->entry().leftPath, file1);
    EXPECT_EQ(rows[1]->typeLabel(), u"File"_qs);
    EXPECT_EQ(rows[1]->iconName(), u"insert_drive_file_outlined"_qs);

    // The older entry, clicked: the list closes and the pair opens and moves to the front.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_FALSE(page->isRecentExpanded());
    EXPECT_FALSE(page->recentToggle()->isExpanded());
    EXPECT_EQ(page->recentList(), nullptr);
    // Reopening adds a third tab, even though the pair already has one, while the recent list
    // moves its entry and stays at two.
    ASSERT_EQ(tabs().count(), 3);
    EXPECT_EQ(lastTab().leftPath, file1);
    EXPECT_EQ(lastTab().rightPath, file2);
    ASSERT_EQ(tabs().recentComparisonList().size(), 2);
    EXPECT_EQ(tabs().recentComparisonList().first().leftPath, file1);
    // Carries out pending deleteLater() calls while the root is still alive, as no event loop runs
    // in the test to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StartPageTest, RecentEntryTypeIsDecidedAfreshWhenReopened) {
    tabs().openComparison(folder1, folder2);
    // The entry was recorded with two folders. With the left one gone the pair no longer counts as
    // a directory comparison, so reopening yields a file tab and updates the entry's type.
    ASSERT_TRUE(QDir(folder1).removeRecursively());
    QTest::mouseClick(page->recentToggle(), Qt::LeftButton);
    ASSERT_TRUE(page->isRecentExpanded());
    ASSERT_EQ(page->recentList()->rows().size(), 1);
    QTest::mouseClick(page->recentList()->rows()[0], Qt::LeftButton);
    ASSERT_EQ(tabs().count(), 2);
    EXPECT_EQ(lastTab().type, ComparisonType::file);
    EXPECT_EQ(tabs().recentComparisonList().first().type, ComparisonType::file);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StartPageTest, ToggleFlipsTheList) {
    QTest::mouseClick(page->recentToggle(), Qt::LeftButton);
    EXPECT_TRUE(page->isRecentExpanded());
    EXPECT_NE(page->recentList(), nullptr);
    QTest::mouseClick(page->recentToggle(), Qt::LeftButton);
    EXPECT_FALSE(page->isRecentExpanded());
    // The list widget exists only while expanded, so code that uses recentList() must expect null.
    EXPECT_EQ(page->recentList(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A language switch relabels the page where it stands: what was typed and the
// open recent list stay, every label takes the new language.
TEST_F(StartPageTest, ALanguageSwitchRelabelsThePageAndKeepsItsState) {
    page->quickComparePanel()->leftField()->setText(u"/typed/left.txt"_qs);
    page->setRecentExpanded(true);
    // No events are processed between this call and the checks, so the page has to relabel itself
    // before setLocale returns.
    root->settings().setLocale(u"fr"_qs);
    const AppLocalizations& fr = root->texts();
    // Without this, a fallback to another language would go unnoticed, since the labels below are
    // compared with whatever texts are loaded.
    ASSERT_EQ(fr.localeName(), u"fr"_qs);

    QuickComparePanel* panel = page->quickComparePanel();
    EXPECT_EQ(panel->leftField()->text(), u"/typed/left.txt"_qs);
    EXPECT_TRUE(page->isRecentExpanded());
    EXPECT_EQ(panel->compareButton()->label(), fr.compareAction());
    for (const bool left : {true, false}) {
        QLineEdit* field = left ? panel->leftField() : panel->rightField();
        EXPECT_EQ(field->placeholderText(), fr.filePathOrUrlHint());
        const QList<QAction*> entries = panel->browseMenu(left)->actions();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0]->text(), fr.chooseFile());
        EXPECT_EQ(entries[1]->text(), fr.chooseFolder());
    }
    EXPECT_EQ(page->recentToggle()->label(), fr.recentComparisonsTitle());
    ASSERT_NE(page->recentList(), nullptr);
    ASSERT_NE(page->recentList()->emptyText(), nullptr);
}

// The number in a title counts tabs of all types: the first file tab is "File #3" because a
// directory and an archive tab came before it.
TEST_F(StartPageTest, DroppingOneItemOpensItAsTheLeftSide) {
    drop({folder1});
    ASSERT_EQ(tabs().count(), 1);
    EXPECT_EQ(lastTab().type, ComparisonType::directory);
    EXPECT_EQ(lastTab().leftPath, folder1);
    EXPECT_EQ(lastTab().title, u"Dir #1"_qs);

    drop({archive});
    ASSERT_EQ(tabs().count(), 2);
    EXPECT_EQ(lastTab().type, ComparisonType::archive);
    // An archive tab keeps its paths in fields of its own, not in leftPath and rightPath.
    EXPECT_EQ(lastTab().leftArchivePath, archive);
    EXPECT_EQ(lastTab().rightArchivePath, QString());

    drop({file1});
    ASSERT_EQ(tabs().count(), 3);
    EXPECT_EQ(lastTab().type, ComparisonType::file);
    EXPECT_EQ(lastTab().leftPath, file1);
    EXPECT_EQ(lastTab().title, u"File #3"_qs);
}

TEST_F(StartPageTest, DroppingTwoItemsComparesThem) {
    // Given in reverse name order to show that the first item dropped becomes the left side,
    // without sorting.
    drop({file2, file1});
    ASSERT_EQ(tabs().count(), 1);
    EXPECT_EQ(lastTab().leftPath, file2);
    EXPECT_EQ(lastTab().rightPath, file1);
    // A drop over a path field still belongs to the page.
    drop({folder1, folder2}, page->quickComparePanel()->leftField());
    ASSERT_EQ(tabs().count(), 2);
    EXPECT_EQ(lastTab().type, ComparisonType::directory);
    // A line edit can take dropped text itself; the empty field shows that it did not.
    EXPECT_EQ(page->quickComparePanel()->leftField()->text(), QString());
}

TEST_F(StartPageTest, RefusedDropsOpenNothingAndShowWhy) {
    const struct {
        QStringList paths;
        QString message;
    } cases[] = {
        {{file1, folder1}, u"Drop two files or two folders - not mixed"_qs},
        {{file1, file2, archive}, u"Drop 1 or 2 items at a time"_qs},
    };
    // Both cases use the same page without a wait, so the second message has to replace the first
    // while that is still showing.
    for (const auto& c : cases) {
        drop(c.paths);
        EXPECT_EQ(tabs().count(), 0);
        ASSERT_TRUE(page->dropZone()->errorMessage().has_value());
        EXPECT_EQ(*page->dropZone()->errorMessage(), c.message);
    }
    // Found by object name, so renaming the timer in the drop zone breaks this lookup.
    auto* timer = page->dropZone()->findChild<QTimer*>(u"dropErrorTimer"_qs);
    ASSERT_NE(timer, nullptr);
    // Has to come before the restart below, because start(1) overwrites the interval.
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isActive());
    // Fired early rather than waited for.
    timer->start(1);
    QTRY_VERIFY(!page->dropZone()->errorMessage().has_value());
}

TEST_F(StartPageTest, LeavingHidesTheOverlay) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file1)});
    // Built by hand because drop() always finishes with a drop, while here the drag leaves without
    // one.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->dropZone(), &enter);
    EXPECT_TRUE(page->dropZone()->overlay()->isVisibleTo(page));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(page->dropZone(), &leave);
    EXPECT_FALSE(page->dropZone()->overlay()->isVisibleTo(page));
    EXPECT_EQ(tabs().count(), 0);
}

} // namespace
} // namespace kestrany
