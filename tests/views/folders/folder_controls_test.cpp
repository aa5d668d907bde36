/*
 * Checks the text, icon choice, column arithmetic and hover buttons behind a folder comparison
 * view. The formatting and column tests call plain functions and compare results, so they need no
 * widget or clock. The button tests drive real widgets with synthetic enter, leave and mouse
 * events, and read the colours back through the buttons' accessors. Their fades run on a manual
 * clock, which each test installs before it makes a button and then advances by hand, so
 * intermediate colours can be checked without real waiting.
 */
#include "views/folders/dir_tree_columns.h"
#include "views/folders/dir_tree_format.h"
#include "views/folders/folder_tool_icon_button.h"
#include "views/folders/path_swap_button.h"

#include "base/timers.h"
#include "ui/views/hover_flag.h"
#include "ui/views/palette.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Delivers the event directly, without moving the real pointer. sendEvent is synchronous, so the
// widget has handled the enter by the time this returns, and the event can live on the stack.
void sendEnter(QWidget& widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&widget, &enter);
}

void sendLeave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

// The unit follows from the byte count before rounding: 1048575 is one byte short of 1 MB, so it
// stays in KB, and 1023.999 rounds to "1024.0KB". Plain bytes carry no decimal.
TEST(FormatEntrySize, SwitchesUnitAtEachPowerOf1024WithOneDecimal) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {512, "512B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {1048575, "1024.0KB"},
        {1048576, "1.0MB"},
        {1073741823, "1024.0MB"},
        {1073741824, "1.0GB"},
        {5LL * 1073741824, "5.0GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatEntrySize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FormatEntryTime, ShowsLocalMinutesAndNothingForNoTime) {
    // 59 seconds shows that the time is cut to the minute: rounding would give 09:06.
    const QDateTime local(QDate(2024, 3, 7), QTime(9, 5, 59));
    EXPECT_EQ(formatEntryTime(local), u"2024-03-07 09:05"_s);
    // A time given in UTC is shown in local time, the same minute as the local one.
    EXPECT_EQ(formatEntryTime(local.toUTC()), u"2024-03-07 09:05"_s);
    // An invalid QDateTime stands for an entry without a time and gives an empty string.
    EXPECT_EQ(formatEntryTime(QDateTime()), QString());
    // Seconds do not show: two times of one minute read alike.
    EXPECT_EQ(formatEntryTime(local), formatEntryTime(local.addSecs(-59)));
}

TEST(IconForFileName, PicksByTheLowerCasedLastExtension) {
    const struct {
        const char* name;
        const char* icon;
    } cases[] = {
        {"main.dart", "code"},
        {"tool.py", "code"},
        {"app.js", "javascript"},
        {"app.ts", "javascript"},
        {"data.json", "data_object"},
        {"ci.yaml", "settings"},
        {"ci.yml", "settings"},
        {"README.md", "article"},
        {"a.png", "image"},
        {"a.JPG", "image"},
        {"a.jpeg", "image"},
        {"a.gif", "image"},
        {"a.svg", "image"},
        {"paper.pdf", "picture_as_pdf"},
        {"index.html", "language"},
        {"index.htm", "language"},
        {"site.css", "style"},
        {"RUN.SH", "terminal"},
        {"x.bash", "terminal"},
        {"archive.tar.json", "data_object"}, // the last extension counts
        {"README", "insert_drive_file_outlined"},
        {"trailing.", "insert_drive_file_outlined"},
        {"notes.txt", "insert_drive_file_outlined"},
        {"json", "insert_drive_file_outlined"}, // no dot: no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(iconForFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.icon))
            << c.name;
}

// The side width is (1000 - 44) / 2 = 478, and the value columns share what is left after another
// 92. The default widths, 60 + 100, fit into those 386, so neither is reduced.
TEST(DirColumns, StoredWidthsShowAsTheyAreWhenThereIsRoom) {
    const DirColumnLayout layout = layoutDirColumns(1000, DirColumnWidths{});
    EXPECT_DOUBLE_EQ(layout.sideWidth, 478);
    EXPECT_DOUBLE_EQ(layout.valueRoom, 478 - 12 - 80);
    EXPECT_DOUBLE_EQ(layout.size, 60);
    EXPECT_DOUBLE_EQ(layout.time, 100);
}

TEST(DirColumns, ANarrowViewKeepsBothValueColumnsAtLeast32) {
    // (300 - 44) / 2 - 92 = 36, below 64: the value columns still get 64.
    const DirColumnLayout layout = layoutDirColumns(300, DirColumnWidths{});
    EXPECT_DOUBLE_EQ(layout.valueRoom, 64);
    EXPECT_DOUBLE_EQ(layout.size, 32);
    EXPECT_DOUBLE_EQ(layout.time, 32);
    // The stored widths are not changed by a narrow window.
    const DirColumnWidths wide{200, 50};
    // Here the room is (400 - 44) / 2 - 92 = 86. The size column is served first but has to leave
    // 32 for the time column, so the stored 200 becomes 54.
    const DirColumnLayout tight = layoutDirColumns(400, wide);
    EXPECT_DOUBLE_EQ(tight.valueRoom, 86);
    EXPECT_DOUBLE_EQ(tight.size, 54); // 86 - 32
    EXPECT_DOUBLE_EQ(tight.time, 32); // what the size column leaves
}

// The sum of both columns stays at 160 whatever the drag, so the upper limit of either one is 160
// - 32 = 128.
TEST(DirColumns, TheBetweenHandleMovesWidthAndStopsAt32OnEitherSide) {
    const DirColumnWidths start{60, 100};
    EXPECT_EQ(dragBetweenHandle(start, 10), (DirColumnWidths{70, 90}));
    EXPECT_EQ(dragBetweenHandle(start, -10), (DirColumnWidths{50, 110}));
    EXPECT_EQ(dragBetweenHandle(start, -1000), (DirColumnWidths{32, 128}));
    EXPECT_EQ(dragBetweenHandle(start, 1000), (DirColumnWidths{128, 32}));
}

TEST(DirColumns, TheSizeHandleNarrowsTheSizeColumnWithinTheRoomLeft) {
    const DirColumnWidths start{60, 100};
    // Dragging right narrows, left widens, within 32 .. room − time.
    EXPECT_EQ(dragSizeHandle(start, 386, 10), (DirColumnWidths{50, 100}));
    EXPECT_EQ(dragSizeHandle(start, 386, -20), (DirColumnWidths{80, 100}));
    EXPECT_EQ(dragSizeHandle(start, 386, 500), (DirColumnWidths{32, 100}));
    // The time column keeps its width, so the size column can grow to 386 - 100 = 286 at most.
    EXPECT_EQ(dragSizeHandle(start, 386, -500), (DirColumnWidths{286, 100}));
    // No room left for even 32 px: the drag changes nothing.
    EXPECT_EQ(dragSizeHandle(start, 120, -50), start);
    // With 132 - 100 = 32 the permitted range is the single value 32. The size column therefore
    // shrinks from 60 to 32, although a drag to the left normally widens it.
    EXPECT_EQ(dragSizeHandle(start, 132, -50), (DirColumnWidths{32, 100}));
}

TEST(FolderToolIconButton, HoverTintsInItsColourAndTheActionRunsOnClick) {
    // The clock is declared first and the button last: the hover timing refers to the clock, and
    // reverse destruction removes the button before either of them.
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    int presses = 0;
    const QColor blue(0x25, 0x63, 0xEB);
    FolderToolIconButton button(
        u"content_copy"_s, u"Copy"_s, [&] { ++presses; }, blue, 25);
    EXPECT_EQ(button.size(), QSize(20, 25));
    EXPECT_EQ(button.iconPixels(), 18); // 0.72 × 25 rounded
    EXPECT_EQ(button.iconColour(), paletteOf(&button).textSecondary);
    EXPECT_EQ(button.fillColour().alpha(), 0);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    sendEnter(button);
    // The icon takes the hover colour at once, before the clock moves; only the fill fades in.
    EXPECT_EQ(button.iconColour(), blue);
    clock.advance(40ms); // half of the 80 ms fade
    // Halfway through the fade the alpha is half of its final 0.18. The tolerance covers the
    // rounding of alpha to a stored integer.
    EXPECT_NEAR(button.fillColour().alphaF(), 0.09, 0.01);
    clock.advance(40ms);
    EXPECT_NEAR(button.fillColour().alphaF(), 0.18, 0.01);
    EXPECT_NEAR(button.borderColour().alphaF(), 0.5, 0.01);
    // rgb() ignores alpha, so this compares the hue of the tint apart from its strength.
    EXPECT_EQ(button.fillColour().rgb(), blue.rgb());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    sendLeave(button);
    // Leaving resets the icon colour immediately too, with no advance of the clock.
    EXPECT_EQ(button.iconColour(), paletteOf(&button).textSecondary);
}

TEST(FolderToolIconButton, WithoutAColourTheAccentAndWithoutAnActionNoReaction) {
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    FolderToolIconButton accent(u"edit"_s, u"Edit"_s, [] {});
    sendEnter(accent);
    EXPECT_EQ(accent.iconColour(), AppColours::accent);
    EXPECT_EQ(accent.size(), QSize(20, 20));

    // An empty function makes the button non-actionable, which shows as a muted icon and an arrow
    // cursor.
    FolderToolIconButton idle(u"edit"_s, u"Edit"_s, {});
    EXPECT_FALSE(idle.isActionable());
    sendEnter(idle);
    // 200 ms is well past the 80 ms fade, so a fade started by mistake would be visible in the
    // fill.
    clock.advance(200ms);
    EXPECT_EQ(idle.iconColour(), paletteOf(&idle).textMuted);
    EXPECT_EQ(idle.fillColour().alpha(), 0);
    EXPECT_EQ(idle.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(&idle, Qt::LeftButton); // nothing to run, nothing breaks
}

TEST(PathSwapButton, BandAtRestRaisedAndAccentWhenHoveredAfter100ms) {
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    int swaps = 0;
    PathSwapButton button([&] { ++swaps; }, u"Swap sides"_s);
    const AppPalette& palette = paletteOf(&button);
    EXPECT_EQ(button.size(), QSize(40, 28));
    EXPECT_EQ(button.toolTip(), u"Swap sides"_s);
    // Comparing rgb() leaves alpha out, so these checks fix the colours at rest but not their
    // opacity.
    EXPECT_EQ(button.backgroundColour().rgb(), palette.backgroundDeep.rgb());
    EXPECT_EQ(button.iconColour().rgb(), palette.textSecondary.rgb());
    sendEnter(button);
    clock.advance(50ms);
    // Unlike the tool icon button, this one takes 100 ms, so at 50 ms the background has not
    // reached its raised colour.
    EXPECT_NE(button.backgroundColour().rgb(), palette.surfaceRaised.rgb()); // still fading
    clock.advance(50ms);
    EXPECT_EQ(button.backgroundColour().rgb(), palette.surfaceRaised.rgb());
    EXPECT_EQ(button.iconColour().rgb(), palette.accent.rgb());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(swaps, 1);
    // A press that leaves the button before the release swaps nothing.
    QTest::mousePress(&button, Qt::LeftButton);
    // The position is relative to the widget, so (-5, -5) lies outside its top left corner, while
    // the press before it landed in the centre by default.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(swaps, 1);
}

} // namespace
} // namespace kestrany
