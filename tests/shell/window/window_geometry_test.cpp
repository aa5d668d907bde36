/*
 * Checks when a window's geometry is saved, what is written and how a placement is applied, then
 * that Qt's error messages reach the log. Time comes from a clock that moves only when advanced,
 * so the delay is tested to the millisecond without waiting. Window events still go through Qt's
 * event loop, which has to run before the clock moves.
 */
#include "shell/window/window_geometry.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

TEST(WindowGeometry, SavesOnceHalfASecondAfterTheLastMoveOrResize) {
    using namespace std::chrono_literals;
    TempDir t;
    QSettings store(t.filePath(u"prefs.ini"_qs), QSettings::IniFormat);
    QWidget window;
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents(); // the show's own events come before the saver
    const std::vector<DisplayInfo> displays{{2880, 1800, 2.0}};
    ManualTimers clock;
    auto* saver = new WindowGeometrySaver(
        window, store, [&] { return displays; }, clock);
    QSignalSpy saved(saver, &WindowGeometrySaver::saved);

    // A burst of resizes and moves 400 ms apart: each one restarts the wait.
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 0)
            window.resize(900 + 10 * i, 600);
        else
            window.move(30 + i, 40);
        // Events still queued must reach the saver before the clock moves, or the wait would count
        // from too late a moment.
        QCoreApplication::processEvents();
        clock.advance(kGeometrySaveDelay - 100ms);
    }
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(store.contains(u"windowWidth"_qs));
    // The loop's last pass already advanced 400 ms after the final resize, so this makes 499 ms
    // and the next step 500.
    clock.advance(99ms);
    EXPECT_EQ(saved.count(), 0) << "1 ms before the delay is up";
    clock.advance(1ms);
    EXPECT_EQ(saved.count(), 1);
    clock.advance(10s);
    EXPECT_EQ(saved.count(), 1) << "once for the burst";

    // The last resize is at i = 4: 900 + 10 * 4 = 940.
    EXPECT_EQ(store.value(u"windowWidth"_qs).toDouble(), 940.0);
    EXPECT_EQ(store.value(u"windowHeight"_qs).toDouble(), 600.0);
    // Compared with what the window reports, not with the requested position, which the platform
    // may adjust.
    EXPECT_EQ(store.value(u"windowX"_qs).toDouble(), double(window.frameGeometry().x()));
    EXPECT_EQ(store.value(u"windowY"_qs).toDouble(), double(window.frameGeometry().y()));
    EXPECT_EQ(store.value(u"windowScreenConfig"_qs).toString(), u"1:2880x1800@2.0"_qs);

    // Read back as the next start would.
    const SavedGeometry again = readSavedGeometry(store);
    EXPECT_EQ(again.width, 940.0);
    EXPECT_EQ(again.screenConfig, u"1:2880x1800@2.0"_qs);
    // The displays match the saved configuration, so the saved position may be used again.
    const WindowPlacement placement = initialWindowPlacement(again, displays);
    EXPECT_TRUE(placement.restorePosition);
}

TEST(WindowGeometry, PlacementSetsTheMinimumAndCentresWithoutAPosition) {
    QWidget window;
    WindowPlacement placement;
    placement.width = 500;
    placement.height = 300;
    applyWindowPlacement(window, placement);
    EXPECT_EQ(window.minimumSize(), QSize(820, 400));
    EXPECT_EQ(window.size(), QSize(820, 400)); // the minimum wins over a smaller saved size
    // Above the minimum in both directions, so the size is taken unchanged.
    placement = WindowPlacement{1000, 700, true, 40, 50};
    applyWindowPlacement(window, placement);
    EXPECT_EQ(window.size(), QSize(1000, 700));
    EXPECT_EQ(window.pos(), QPoint(40, 50));
}

} // namespace
} // namespace kestrany

#include "base/logger.h"
#include "shell/window/toolkit_error_hook.h"

namespace kestrany {
namespace {

TEST(ToolkitErrorHook, LogsTheToolkitsErrorsAsSevere) {
    setUpLogging(false);
    // Drops whatever was logged earlier, so the count below covers only the two messages sent
    // here.
    clearLogRecords();
    installToolkitErrorHook();
    qCritical("cannot open the clipboard");
    qDebug("chatter stays out");
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::severe);
    EXPECT_EQ(records[0].message, u"Qt error: cannot open the clipboard"_qs);
    EXPECT_EQ(records[0].loggerName, u"kestrany"_qs);
    EXPECT_TRUE(
        diagnosticsText().contains(u"[SEVERE] kestrany: Qt error: cannot open the clipboard"_qs));
}

} // namespace
} // namespace kestrany
