/*
 * Drives the settings section through its buttons and its public calls, and reads the result back
 * from its state and its message box. The first test plugs in fake services, one of which blocks
 * on a semaphore, so that the busy period can be inspected before the outcome is let through. The
 * second uses the default services with HOME pointed at a temporary folder, so a real install and
 * removal touch nothing else. Both wait by running the event loop until the busy flag clears.
 */
#include "support/temp_dir.h"
#include "views/settings/quick_actions_section.h"
#include "views/settings/settings_screen.h"

#include <QFileInfo>
#include <QLabel>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

constexpr int kWaitMs = 10000;

SettingsChipButton* button(QuickActionsSection& section, const char* name) {
    return section.findChild<SettingsChipButton*>(QString::fromLatin1(name));
}

// Gives an empty string both when the box does not exist and when it is hidden, so tests can
// compare with QString() for "no message".
QString shownMessage(QuickActionsSection& section) {
    auto* box = section.findChild<QWidget*>(u"quickActionsMessage"_qs);
    if (!box || box->isHidden())
        return QString();
    return box->findChild<QLabel*>()->text();
}

TEST(QuickActionsSectionTest, BusyWhileWorkingThenTheOutcome) {
    QSemaphore release;
    std::atomic<int> installs = 0;
    QuickActionsSection::Services services;
    services.install = [&]() -> std::optional<QString> {
        ++installs;
        // Holds the install open until the test releases it. This must run off the test thread:
        // click() has to return while install is blocked, or release() would never be reached.
        release.acquire();
        return std::nullopt;
    };
    services.remove = [] { return std::optional<QString>(u"Removal failed: cannot delete x"_qs); };
    // Declared after the semaphore and the counter, so it is destroyed before the objects its
    // services capture by reference.
    QuickActionsSection section(services);
    section.show();
    EXPECT_EQ(shownMessage(section), QString());

    button(section, "registerContextMenuButton")->click();
    EXPECT_TRUE(section.state().busy);
    EXPECT_TRUE(button(section, "registerContextMenuButton")->isBusy());
    EXPECT_TRUE(button(section, "removeContextMenuButton")->isBusy());
    EXPECT_FALSE(button(section, "removeContextMenuButton")->isEnabled()) << "no action while busy";
    // Goes round the disabled button to check that the section itself refuses a second run; the
    // count of 1 below proves it.
    section.registerQuickActions(); // a second press while busy
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.state().busy; }, kWaitMs));
    EXPECT_EQ(installs.load(), 1);
    EXPECT_FALSE(section.state().error);
    EXPECT_EQ(shownMessage(section), u"Context menu entries registered successfully."_qs);

    button(section, "removeContextMenuButton")->click();
    EXPECT_EQ(shownMessage(section), QString()) << "the old message goes while working";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.state().busy; }, kWaitMs));
    EXPECT_TRUE(section.state().error);
    EXPECT_EQ(shownMessage(section), u"Removal failed: cannot delete x"_qs);
    EXPECT_TRUE(button(section, "registerContextMenuButton")->isEnabled());
}

TEST(QuickActionsSectionTest, TheSystemServicesInstallUnderHome) {
    testing::TempDir home;
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    {
        // The inner block ends the section's life before HOME is put back.
        QuickActionsSection section;
        section.registerQuickActions();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section.state().busy; }, kWaitMs));
        // The streamed message is evaluated only when the expectation fails, which is when there
        // is a message to read.
        EXPECT_FALSE(section.state().error) << section.state().message->toStdString();
        EXPECT_TRUE(QFileInfo::exists(
            home.filePath(u"Library/Services/SelectLeftKestrany.workflow/Contents/Info.plist"_qs)));
        EXPECT_EQ(testing::readAll(home.filePath(u".config/kestrany/exe_path"_qs)),
                  QFile::encodeName(QCoreApplication::applicationFilePath()));
        section.removeQuickActions();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section.state().busy; }, kWaitMs));
        EXPECT_EQ(section.state().message, u"Context menu entries removed."_qs);
        EXPECT_FALSE(
            QFileInfo::exists(home.filePath(u"Library/Services/SelectLeftKestrany.workflow"_qs)));
    }
    qputenv("HOME", saved);
}

} // namespace
} // namespace kestrany
