/*
 * Checks the view controls by building them directly, driving them through setters, synthetic
 * events or a hand-moved clock, and then reading back either their state or the pixels they paint.
 * The functions that turn times, paths and modifiers into results are tested with tables of cases.
 * The widget tests share a fixture that installs the dark theme once for the suite, since default
 * colours come from it. For pixel checks one helper renders a widget onto a flat background and
 * another finds the columns that differ from it. A QApplication must exist before the tests run.
 */
#include "base/timers.h"
#include "ui/views/app_theme.h"
#include "ui/views/buttons.h"
#include "ui/views/elided_path_text.h"
#include "ui/views/hover_flag.h"
#include "ui/views/identical_notice.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTextLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// A shortened path starts with this single character, not three dots, so it costs the width of one
// character in the cases below.
const QString ellipsis = QStringLiteral(u"\u2026");

// instance() returns a QCoreApplication pointer, and the dereference relies on the running
// instance being a full QApplication.
QApplication& application() {
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Widgets paint with the dark theme installed, as the window does.
class ControlsTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, not before each one, so a test here that
    // installed another theme would change what the later ones see.
    static void SetUpTestSuite() {
        applyAppTheme(application(), buildAppTheme(AppPalette::dark(), Brightness::dark));
    }
};

// ---- ElapsedLabel

TEST(ElapsedLabelTextTest, PercentOnlyAboveFivePercentSecondsRoundedHalfAwayFromZero) {
    // Both ends of the interval are passed in, so the result does not depend on the real clock.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    struct Case {
        std::optional<double> progress;
        qint64 elapsedMs;
        const char16_t* text;
    };
    // The two parts are rounded separately: 0.06 after 2500 ms gives 6% and 3s. With no progress,
    // or with 0.05 or less, the percentage and the bullet are both left out.
    const Case cases[] = {
        {std::nullopt, 0, u"0s"},
        {std::nullopt, 2499, u"2s"},
        {std::nullopt, 2500, u"3s"},
        {0.0, 1000, u"1s"},
        {0.05, 4000, u"4s"}, // exactly 5 %: seconds only
        {0.06, 2500, u"6%  \u2022  3s"},
        {0.125, 61'400, u"13%  \u2022  61s"}, // 12.5 rounds away from zero
        {1.0, 10'000, u"100%  \u2022  10s"},
    };
    for (const Case& c : cases) {
        // No length is given, so fromUtf16 reads up to the terminating zero of the literal.
        const QString expected = QString::fromUtf16(c.text);
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(elapsedLabelText(c.progress, start, start.addMSecs(c.elapsedMs)), expected);
    }
}

// The label reads the real clock, so a few milliseconds pass between making the start time and
// computing the text. Rounding to the nearest second absorbs them: 7.02 s still reads 7s, and the
// result holds while the delay stays under half a second.
TEST_F(ControlsTest, ElapsedLabelComputesItsTextWhenMadeAndOnRefresh) {
    ElapsedLabel label(0.5, QDateTime::currentDateTime().addSecs(-7));
    EXPECT_EQ(label.text(), QStringLiteral(u"50%  \u2022  7s"));
    // A new start time recomputes the text at once and keeps the progress of 0.5 given to the
    // constructor.
    label.setStartTime(QDateTime::currentDateTime().addSecs(-42));
    EXPECT_EQ(label.text(), QStringLiteral(u"50%  \u2022  42s"));
}

// ---- ProgressPanel

TEST_F(ControlsTest, ProgressPanelShowsTheBarOnlyForProgressAboveZeroAndTimeOnlyWithAStart) {
    // A progress of 0.0 counts as nothing to show yet, so there is no bar. Without a start time
    // there is no label object at all, and elapsedLabel() returns null rather than an empty label.
    ProgressPanel panel(QStringLiteral("Reading files\u2026"), 0.0);
    EXPECT_FALSE(panel.showsProgressBar());
    EXPECT_EQ(panel.elapsedLabel(), nullptr);

    panel.setProgress(0.4);
    EXPECT_TRUE(panel.showsProgressBar());

    // Taking the progress away hides the bar that 0.4 had brought up, while the start time alone
    // is enough to create the label, which then shows seconds without a percentage.
    panel.setProgress(std::nullopt);
    panel.setStartTime(QDateTime::currentDateTime().addSecs(-3));
    EXPECT_FALSE(panel.showsProgressBar());
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(panel.elapsedLabel(), nullptr);
    EXPECT_EQ(panel.elapsedLabel()->text(), QStringLiteral("3s"));

    panel.setProgress(0.7); // the label follows the panel's progress
    EXPECT_EQ(panel.elapsedLabel()->text(), QStringLiteral(u"70%  \u2022  3s"));
    // Removing the start time drops the label even though the progress is still 0.7, so callers
    // have to ask for elapsedLabel() again after such a change.
    panel.setStartTime(std::nullopt);
    EXPECT_EQ(panel.elapsedLabel(), nullptr);
}

// ---- fitPathText

// Every character is 10 wide, so the widths of the cases are easy to read.
qreal tenPerCharacter(const QString& text) {
    // size() counts UTF-16 code units, so a character outside the basic plane, such as an emoji,
    // measures 20.
    return 10.0 * text.size();
}

// The path is 290 wide. At 289 it no longer fits: the ellipsis takes 10, and 27 of the 29
// characters take 270, which makes 280, while a 28th would need 290. At 119 the tail stays
// report.txt, since the slash before it would need 120.
TEST(FitPathTextTest, ElidesAtTheStartKeepingTheLongestTailThatFits) {
    const QString path = QStringLiteral("/Users/me/projects/report.txt"); // 29 characters
    struct Case {
        qreal width;
        QString expected;
    };
    const Case cases[] = {
        {290, path}, // fits exactly: unchanged
        {1000, path},
        {289, ellipsis + QStringLiteral("sers/me/projects/report.txt")},
        {110, ellipsis + QStringLiteral("report.txt")}, // the ellipsis and report.txt, no more
        {119, ellipsis + QStringLiteral("report.txt")},
        {10, ellipsis}, // not one character fits after it
        {19, ellipsis},
        {9.9, QString()}, // narrower than the ellipsis alone
        {0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(fitPathText(path, c.width, tenPerCharacter), c.expected);
    }
    // An empty path gives empty text even where the ellipsis would have room.
    EXPECT_EQ(fitPathText(QString(), 100, tenPerCharacter), QString());
}

TEST(FitPathTextTest, NeverStartsTheTailInsideASurrogatePair) {
    const QString path = QStringLiteral(u"/a/\U0001F600b"); // the emoji is two code units
    // 30 wide: the ellipsis and two code units fit, which would split the pair.
    EXPECT_EQ(fitPathText(path, 30, tenPerCharacter), ellipsis + QStringLiteral("b"));
}

// Repeats the check with measured glyph widths instead of the fixed 10. The box is exactly as wide
// as the expected tail, so the comparison in fitPathText has to accept equality and has to measure
// the same way as measurePathText.
TEST_F(ControlsTest, FitPathTextWithARealFont) {
    const QFont font = appFont(13);
    const QString path = QStringLiteral("/Users/me/projects/report.txt");
    const QString tail = ellipsis + QStringLiteral("report.txt");
    const qreal width = measurePathText(tail, font);
    ASSERT_GT(width, 0);
    // Guards the setup: the next longer tail must really be wider in this font, or the expected
    // result would not be the longest one that fits.
    ASSERT_LT(width, measurePathText(ellipsis + QStringLiteral("/report.txt"), font));
    EXPECT_EQ(fitPathText(path, width, font), tail);
    EXPECT_EQ(fitPathText(path, measurePathText(path, font), font), path);
    EXPECT_EQ(measurePathText(QString(), font), 0);
}

// ---- ElidedPathText

// Columns of the image in which some pixel differs from the background.
std::pair<int, int> inkColumns(const QImage& image, QRgb background) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

QImage renderOn(QWidget& widget, QRgb background) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    // Passing DrawChildren alone leaves out DrawWindowBackground, so the widget does not fill its
    // area first and untouched pixels keep the colour that inkColumns compares against.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(ControlsTest, ElidedPathTextDrawsTheTailFromTheLeftEdgeAndKeepsTheWidth) {
    const TextStyle style{appFont(13), QColor(255, 255, 255)};
    const QString path = QStringLiteral("/Users/me/projects/report.txt");
    ElidedPathText label(path, style, QStringLiteral("No file"));
    EXPECT_FALSE(label.hasLayout());
    // The cast cuts the fraction off, so one pixel is added to make sure the measured tail still
    // fits in a whole number of pixels.
    const int width = int(label.measurePathText(ellipsis + QStringLiteral("report.txt"))) + 1;
    label.resize(width, 40); // taller than one line
    label.show();
    EXPECT_EQ(label.displayText(), ellipsis + QStringLiteral("report.txt"));
    EXPECT_EQ(label.width(), width);

    const QRgb black = qRgb(0, 0, 0);
    const QImage image = renderOn(label, black);
    const auto [first, last] = inkColumns(image, black);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 3) << "the text starts at the left edge";
    // The line sits at the top: the lower part of the tall box stays empty.
    const int lineHeight = label.sizeHint().height();
    for (int y = lineHeight + 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), black) << x << "," << y;

    // A path that fits is drawn whole and the rest of the width stays empty.
    label.setText(QStringLiteral("/a.txt"));
    // The new text is laid out in the unchanged width. It is about half as long as the earlier
    // tail and starts at the left, so its ink ends before the middle.
    EXPECT_EQ(label.displayText(), QStringLiteral("/a.txt"));
    const auto [firstShort, lastShort] = inkColumns(renderOn(label, black), black);
    EXPECT_LE(firstShort, 3);
    EXPECT_LT(lastShort, width / 2);
    EXPECT_EQ(label.width(), width);

    // Narrower than the ellipsis: nothing at all.
    label.resize(2, 40);
    // The resize alone brings a new layout, and displayText() reports the empty result rather than
    // the path that was set.
    EXPECT_EQ(label.displayText(), QString());
    EXPECT_EQ(inkColumns(renderOn(label, black), black).first, -1);
}

// An empty path makes the label show its placeholder. Pure red and pure blue are used for the two
// styles so that one channel each tells which style painted the text: a given blue style wins, and
// without one the main red style is used.
TEST_F(ControlsTest, ElidedPathTextShowsThePlaceholderInItsOwnStyleUnshortened) {
    const QRgb black = qRgb(0, 0, 0);
    const TextStyle main{appFont(13), QColor(255, 0, 0)};
    const TextStyle muted{appFont(13), QColor(0, 0, 255)};
    const QString placeholder = QStringLiteral("Drop a file here or choose one");

    struct Case {
        const char* name;
        std::optional<TextStyle> placeholderStyle;
        QColor expected;
    };
    for (const Case& c :
         {Case{"own style", muted, muted.colour}, Case{"main style", std::nullopt, main.colour}}) {
        SCOPED_TRACE(c.name);
        ElidedPathText label(QString(), main, placeholder, c.placeholderStyle);
        label.resize(400, 30);
        label.show();
        EXPECT_EQ(label.displayText(), placeholder);
        // The most saturated pixel shows the colour the text was drawn in.
        const QImage image = renderOn(label, black);
        // The strongest value of each channel is kept, because antialiased glyph edges blend with
        // the black background and are darker than the text colour. Over 128 counts as present,
        // and a channel the text colour lacks stays near 0.
        int red = 0;
        int blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                red = std::max(red, qRed(image.pixel(x, y)));
                blue = std::max(blue, qBlue(image.pixel(x, y)));
            }
        EXPECT_EQ(red > 128, c.expected.red() == 255);
        EXPECT_EQ(blue > 128, c.expected.blue() == 255);
    }

    // Wider than the box: no ellipsis, only what the first line holds.
    ElidedPathText narrow(QString(), main, placeholder, muted);
    const int width = int(narrow.measurePathText(QStringLiteral("Drop a file"))) + 2;
    narrow.resize(width, 30);
    narrow.show();
    // displayText() still returns the whole placeholder: unlike a path it is not shortened, and
    // only the painting is limited to the box.
    EXPECT_EQ(narrow.displayText(), placeholder);
    const auto [first, last] = inkColumns(renderOn(narrow, black), black);
    EXPECT_LE(first, 3);
    EXPECT_LT(last, width);
}

TEST_F(ControlsTest, ElidedPathTextSettersLayOutAgainOnlyAfterTheFirstLayout) {
    const TextStyle style{appFont(13), QColor(255, 255, 255)};
    {
        // The setter is called on a label that was never resized or shown. It has to store the
        // text without creating a layout, and destroying the label in that state has to work too.
        ElidedPathText neverLaidOut(QStringLiteral("/x"), style);
        neverLaidOut.setText(QStringLiteral("/y"));
        EXPECT_FALSE(neverLaidOut.hasLayout()); // disposed without a painter to release
    }
    ElidedPathText label(QStringLiteral("/x/very/long/path/to/a/file.txt"), style);
    // Wide enough for the whole path at 13 px, so each later change of displayText() comes from
    // the style or the scale and not from the box.
    label.resize(int(label.measurePathText(QStringLiteral("/x/very/long/path/to/a/file.txt"))) + 1,
                 20);
    label.show();
    EXPECT_EQ(label.displayText(), QStringLiteral("/x/very/long/path/to/a/file.txt"));
    QFont bigger = appFont(26);
    label.setStyle({bigger, style.colour}); // the same width no longer holds the path
    EXPECT_TRUE(label.displayText().startsWith(ellipsis));
    EXPECT_TRUE(label.displayText().endsWith(QStringLiteral("file.txt")));
    // The scale multiplies the size of the style rather than replacing it, and it causes a new
    // layout just as setStyle does.
    label.setTextScale(0.5); // half of 26 is 13 again
    EXPECT_EQ(label.displayText(), QStringLiteral("/x/very/long/path/to/a/file.txt"));
}

// ---- Buttons

TEST_F(ControlsTest, AButtonWithoutAnActionIsDisabledAndOneWithAnActionRunsIt) {
    // An empty callback leaves a button disabled, and setOnPressed with a real one enables it
    // later. The actions add 1 and 10, so the final 11 shows that each ran exactly once.
    int pressed = 0;
    PrimaryButton primary(QStringLiteral("Save"), [&] { ++pressed; });
    AppTextButton text(QStringLiteral("Cancel"), {});
    OutlinedIconButton outlined(QStringLiteral("bug_report"), QStringLiteral("Copy diagnostics"),
                                {});
    EXPECT_TRUE(primary.isEnabled());
    EXPECT_FALSE(text.isEnabled());
    EXPECT_FALSE(outlined.isEnabled());
    primary.click();
    EXPECT_EQ(pressed, 1);
    text.click(); // disabled: nothing happens
    text.setOnPressed([&] { pressed += 10; });
    EXPECT_TRUE(text.isEnabled());
    text.click();
    EXPECT_EQ(pressed, 11);
}

TEST_F(ControlsTest, ButtonSizesAndDefaultColours) {
    AppTextButton text(QStringLiteral("OK"), [] {});
    OutlinedIconButton outlined(QStringLiteral("bug_report"), QStringLiteral("Copy"), [] {});
    PrimaryButton primary(QStringLiteral("Go"), [] {});
    EXPECT_GE(text.sizeHint().height(), 36);
    EXPECT_GE(outlined.sizeHint().height(), 36);
    EXPECT_GE(primary.sizeHint().width(), 64);
    // No colour was passed to these two, so they fall back to the installed theme's secondary text
    // colour. The accent button below passes its own colour and weight.
    EXPECT_EQ(text.effectiveColour(), AppPalette::dark().textSecondary);
    EXPECT_EQ(outlined.effectiveColour(), AppPalette::dark().textSecondary);
    AppTextButton accent(
        QStringLiteral("OK"), [] {}, AppColours::accent, QFont::Bold);
    EXPECT_EQ(accent.effectiveColour(), AppColours::accent);
    EXPECT_EQ(accent.font().weight(), QFont::Bold);
    EXPECT_EQ(accent.font().pixelSize(), 12);
}

TEST_F(ControlsTest, TheHoverFlagFollowsPointerEnterAndExit) {
    AppTextButton button(QStringLiteral("OK"), [] {});
    button.show();
    EXPECT_FALSE(button.isHovered());
    // Sent straight to the button, the events take effect before sendEvent returns, so no real
    // pointer and no event loop are needed.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
}

// A fading hover look follows the flag over its duration, a change midway
// starts from where the fade had got to, and the control is repainted on
// every frame of the fade and then no more.
TEST_F(ControlsTest, AnAnimatedHoverFadesOverItsDurationFromWhereItIs) {
    // The clock and the timing are declared before the flags, so they are destroyed after them.
    // Progress then moves with clock.advance and not with real time, which is what makes the exact
    // values below possible.
    ManualTimers clock;
    ScopedHoverTiming timing(clock);
    QWidget target;
    HoverFlag flag(&target, std::chrono::milliseconds(100));
    flag.set(true);
    EXPECT_DOUBLE_EQ(flag.progress(), 0);
    EXPECT_EQ(clock.activeCount(), 1); // the fade's frames
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(flag.progress(), 0.5);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(flag.progress(), 1);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_DOUBLE_EQ(flag.progress(), 1); // stays
    EXPECT_EQ(clock.activeCount(), 0);    // no frames once it ends

    flag.set(false);
    clock.advance(std::chrono::milliseconds(25));
    EXPECT_DOUBLE_EQ(flag.progress(), 0.75);
    flag.set(true); // back before the fade ended: from 0.75 up again
    clock.advance(std::chrono::milliseconds(50));
    // Turning back at 0.75 starts a new fade that takes the full 100 ms for the remaining 0.25.
    // After 50 ms half of that is done: 0.75 + 0.125 = 0.875. At the original speed it would
    // already have reached 1.
    EXPECT_DOUBLE_EQ(flag.progress(), 0.875);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(flag.progress(), 1);

    // Without a duration there is no fade, so the progress jumps to its end value inside set().
    HoverFlag instant(&target);
    instant.set(true);
    EXPECT_DOUBLE_EQ(instant.progress(), 1);
    instant.set(false);
    EXPECT_DOUBLE_EQ(instant.progress(), 0);
}

TEST_F(ControlsTest, HoverColoursBlendEveryChannelAlphaIncluded) {
    const QColor idle(0, 0, 0, 255);
    const QColor hovered(200, 100, 50, 55);
    EXPECT_EQ(hoverBlend(idle, hovered, 0).rgba(), idle.rgba());
    EXPECT_EQ(hoverBlend(idle, hovered, 1).rgba(), hovered.rgba());
    // Each channel is the mean at 0.5; for alpha that is (255 + 55) / 2 = 155.
    EXPECT_EQ(hoverBlend(idle, hovered, 0.5).rgba(), qRgba(100, 50, 25, 155));
    EXPECT_EQ(hoverFadeIn(QColor(10, 20, 30), 0).alpha(), 0);
    // Fading in keeps red, green and blue and scales only the alpha: half of 255 is 127.5, which
    // becomes 128.
    EXPECT_EQ(hoverFadeIn(QColor(10, 20, 30), 0.5).rgba(), qRgba(10, 20, 30, 128));
}

TEST_F(ControlsTest, PrimaryButtonPaintsTheAccent) {
    PrimaryButton button(QStringLiteral("Save"), [] {});
    button.resize(button.sizeHint());
    const QImage image = renderOn(button, qRgb(0, 0, 0));
    // Sampled in the middle of the width, away from the corners, and close to the top edge, so
    // that the fill is read and not the label.
    EXPECT_EQ(image.pixel(image.width() / 2, 2), AppColours::accent.rgb());
}

TEST_F(ControlsTest, MaterialIconNamesShapeToOneGlyph) {
    const QFont font = materialIconFont(14);
    // QFontInfo names the font really used, not the one asked for. With a substitute font the name
    // would be drawn as separate letters, so the test stops here in that case.
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
    QTextLayout layout(QStringLiteral("bug_report"), font);
    // glyphRuns() has lines to report only after createLine() between beginLayout() and
    // endLayout().
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1);
    // The ten characters of the name are joined into one glyph by the font's ligatures, so an icon
    // is drawn by writing its name as text.
    EXPECT_EQ(runs.front().glyphIndexes().size(), 1);
}

// ---- Identical notice

TEST_F(ControlsTest, TheIdenticalNoticeIsASnackBarWithoutThePopupFlag) {
    QWidget window;
    window.resize(600, 400);
    auto* page = new QWidget(&window);
    window.show();
    bool ended = false;
    QWidget* notice = showIdenticalNotice(page, false, QStringLiteral("Files are identical"),
                                          QStringLiteral("OK"), [&] { ended = true; });
    ASSERT_NE(notice, nullptr);
    // The notice is given the page but attaches itself to the page's window, spanning its full
    // width at the bottom edge. The window then owns it and deletes it.
    EXPECT_EQ(notice->parentWidget(), &window);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->geometry().bottom(), window.rect().bottom());
    EXPECT_EQ(notice->width(), window.width());
    // Showing the notice does not run the callback by itself.
    EXPECT_FALSE(ended);
}

TEST_F(ControlsTest, WithThePopupFlagOnlyTheDialogsButtonEndsTheProgram) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    int ended = 0;
    // The call returns while the dialog is still open, so the callback, not the return, tells when
    // the user has answered.
    QWidget* notice = showIdenticalNotice(&window, true, QStringLiteral("Files are identical"),
                                          QStringLiteral("OK"), [&] { ++ended; });
    auto* dialog = qobject_cast<QDialog*>(notice);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());

    // QDialog turns Escape into reject(). Both the key and a direct call are tried, and neither
    // may hide the dialog or run the callback.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(ended, 0);

    const QList<AppTextButton*> buttons = dialog->findChildren<AppTextButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->label(), QStringLiteral("OK"));
    EXPECT_EQ(buttons.front()->effectiveColour(), AppColours::accent);
    buttons.front()->click();
    EXPECT_EQ(ended, 1);
    // The dialog still exists after its button has run the callback, so the test deletes it.
    delete dialog;
}

// ---- Keyboard state

TEST(KeyboardStateTest, EitherKeyOfAPairCounts) {
    // Gives the expected answer of all three functions for each set of modifiers, so a key that
    // also triggers one of the others is caught as well.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool shift, control, meta;
    };
#ifdef Q_OS_MACOS
    // Qt reports Command as Control and Control as Meta here.
    const Qt::KeyboardModifier control = Qt::MetaModifier;
    // The macOS swap concerns the flags Qt delivers; the expected answers are about the physical
    // keys, which is why the table is written with these two names.
    const Qt::KeyboardModifier command = Qt::ControlModifier;
#else
    const Qt::KeyboardModifier control = Qt::ControlModifier;
    const Qt::KeyboardModifier command = Qt::MetaModifier;
#endif
    const Case cases[] = {
        {Qt::NoModifier, false, false, false},
        {Qt::ShiftModifier, true, false, false},
        {control, false, true, false},
        {command, false, false, true},
        {Qt::ShiftModifier | control | command, true, true, true},
        {Qt::AltModifier, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modifiers));
        EXPECT_EQ(isShiftPressed(c.modifiers), c.shift);
        EXPECT_EQ(isControlPressed(c.modifiers), c.control);
        EXPECT_EQ(isMetaPressed(c.modifiers), c.meta);
    }
}

} // namespace

#include "ui/views/material_icon.h"

#include <QImage>
#include <QPainter>

namespace kestrany {
namespace {

// The colour and the size are passed in, so no theme is needed. The transparent start makes two
// results comparable pixel by pixel.
QImage iconImage(const QString& name) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintMaterialIcon(painter, QRectF(0, 0, 32, 32), name, Qt::black, 24);
    return image;
}

TEST(MaterialIcon, AnOutlinedNameDrawsTheFilledGlyph) {
    const QImage outlined = iconImage(u"folder_outlined"_qs);
    EXPECT_EQ(outlined, iconImage(u"folder"_qs));
    // Two icons that both failed to draw would also be equal, so the result is compared with an
    // empty image too.
    QImage blank(32, 32, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_NE(outlined, blank); // a glyph was drawn
}

} // namespace
} // namespace kestrany
