// Starts the real kestrany on two files whose second lines are 2,000
// characters long and differ, in a window 900 px wide, on the X display this
// test runs on (xvfb-run). It turns "Wrap long lines" on the way a user does
// (the "View Options" chip, the switch, "Apply": the switch belongs to the page
// and is not kept in the preferences) and checks that the long row is shown
// whole: its modified band is many line heights tall in both panes, where
// without wrapping it is one. The screenshots are saved and their paths printed.

#include "e2e_support.h"

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

using namespace kestrany::e2e;

namespace {

// The accent: the filled box of a switch that is on, and "Apply".
constexpr QRgb kAccent = 0xF85000;
// One line row at the default font size.
constexpr int kLineHeight = 20;
// What lies between the options bar's middle and the panes' top: half the
// bar (4 px padding around a 22 px chip) and the view's 32 px toolbar.
constexpr int kBarMiddleAbovePanes = 15 + 32;

bool isColour(const QImage& image, int x, int y, QRgb colour) {
    return (image.pixel(x, y) & 0xFFFFFF) == colour;
}

// The longest unbroken vertical run of the band in any column of [from, to).
int longestBand(const QImage& shot, int from, int to) {
    int longest = 0;
    for (int x = std::max(0, from); x < std::min(to, shot.width()); ++x) {
        int run = 0;
        for (int y = 0; y < shot.height(); ++y) {
            run = isColour(shot, x, y, kModifiedBand) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// How many pixels of [x0, x1) × [y0, y1) are the colour.
int count(const QImage& image, int x0, int x1, int y0, int y1, QRgb colour) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, image.height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
            n += isColour(image, x, y, colour) ? 1 : 0;
    return n;
}

void click(const QProcessEnvironment& env, const QString& window, int x, int y) {
    xdotool(env,
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

WId idOf(const QString& window) {
    return WId(window.toULongLong());
}

// Opens "View Options": the last chip of the options bar, whose right edge is
// the bar's last pixel that is not its background. A few heights are tried
// around the expected middle of the bar. The dialog's window, or empty.
QString openViewOptions(const QProcessEnvironment& env, const Run& run, const QImage& shot,
                        int panesTop) {
    for (const int dy : {0, -4, 4, -8, 8}) {
        const int y = panesTop - kBarMiddleAbovePanes + dy;
        if (y < 0 || y >= shot.height())
            continue;
        const QRgb background = shot.pixel(shot.width() - 10, y);
        int right = shot.width() - 10;
        while (right > 0 && shot.pixel(right, y) == background)
            --right;
        if (right <= 20)
            continue;
        click(env, run.window, right - 20, y);
        const QString dialog = waitForWindow(env, QStringLiteral("^View Options$"), waitMs(3000));
        if (!dialog.isEmpty())
            return dialog;
    }
    return {};
}

// Clicks down the dialog's left edge, where the first switch ("Wrap long
// lines") has its box, until a click fills a box there with the accent; then
// "Apply". A click beside the switch (the title, the patterns' field, whose
// focus frame is the accent too) adds no accent near the pointer.
bool switchWrapOn(const QProcessEnvironment& env, const QString& dialog) {
    const auto grab = [&dialog] {
        return QGuiApplication::primaryScreen()->grabWindow(idOf(dialog)).toImage();
    };
    QImage shot = grab();
    if (shot.isNull())
        return false;
    bool on = false;
    for (int y = 30; !on && y < shot.height() / 2; y += 5) {
        const auto accentNear = [y](const QImage& image) {
            return count(image, 18, 44, y - 12, y + 12, kAccent);
        };
        const int before = accentNear(shot);
        click(env, dialog, 31, y);
        shot = grabUntil([&](const QImage& image) { return accentNear(image) > before + 30; }, 600,
                         idOf(dialog));
        on = accentNear(shot) > before + 30;
    }
    if (!on)
        return false;
    // "Apply": the right-most accent in the dialog's lower half, a button some
    // 40 px or more wide.
    int right = -1;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (isColour(shot, x, y, kAccent))
                right = std::max(right, x);
    if (right < 40)
        return false;
    int top = shot.height();
    int bottom = -1;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = right - 30; x <= right; ++x)
            if (isColour(shot, x, y, kAccent)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    click(env, dialog, right - 20, (top + bottom) / 2);
    QElapsedTimer clock;
    clock.start();
    while (!findWindow(env, QStringLiteral("^View Options$")).isEmpty()) {
        if (clock.elapsed() > waitMs(5000))
            return false;
        QThread::msleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    // The window 900 px wide at the screen's corner, light, in English.
    if (!writePreferences(dir, "locale=en\nthemeMode=light\nwindowWidth=900\nwindowHeight=700\n"
                               "windowX=0\nwindowY=0\n"))
        return fail("cannot write the preferences");
    const QByteArray left = "first\n" + QByteArray(1990, 'a') + "LEFT_ENDS_\nlast\n";
    const QByteArray right = "first\n" + QByteArray(1990, 'b') + "RIGHT_ENDS\nlast\n";
    if (!writeFile(dir.filePath(QStringLiteral("left.txt")), left) ||
        !writeFile(dir.filePath(QStringLiteral("right.txt")), right))
        return fail("cannot write the inputs");

    Run run;
    if (!startKestrany(
            run, env,
            {dir.filePath(QStringLiteral("left.txt")), dir.filePath(QStringLiteral("right.txt"))}))
        return fail("no Kestrany window");
    const auto stop = [&run](const char* why) {
        run.process.kill();
        run.process.waitForFinished(waitMs(5000));
        return fail(why);
    };

    // The compared pair: one modified row, one line high while nothing wraps.
    const QImage loaded =
        grabUntil([](const QImage& shot) { return firstRowWith(shot, kModifiedBand).has_value(); },
                  waitMs(30000), idOf(run.window));
    saveShot(loaded, QStringLiteral("kestrany_wrap_before.png"));
    const std::optional<int> top = firstRowWith(loaded, kModifiedBand);
    if (!top)
        return stop("the text page shows no modified row");
    if (loaded.width() != 900)
        return stop("the window is not 900 px wide");
    const int middle = loaded.width() / 2;
    if (longestBand(loaded, 0, middle) > kLineHeight)
        return stop("the long row is taller than one line before wrapping is on");

    // Row 2 holds the long lines: the panes start one line above its band.
    const QString dialog = openViewOptions(env, run, loaded, *top - kLineHeight);
    if (dialog.isEmpty())
        return stop("the View Options chip did not open its dialog");
    if (!switchWrapOn(env, dialog))
        return stop("could not switch \"Wrap long lines\" on and apply it");

    // Wrapped, the 2,000 characters take dozens of screen lines: the band runs
    // at least ten line heights down both panes.
    const auto wrapped = [middle](const QImage& shot) {
        return longestBand(shot, 0, middle) >= 10 * kLineHeight &&
               longestBand(shot, middle, shot.width()) >= 10 * kLineHeight;
    };
    const QImage shot = grabUntil(wrapped, waitMs(20000), idOf(run.window));
    saveShot(shot, QStringLiteral("kestrany_wrap_long_lines.png"));
    if (!wrapped(shot)) {
        std::fprintf(stderr, "band: left %d px, right %d px\n", longestBand(shot, 0, middle),
                     longestBand(shot, middle, shot.width()));
        return stop("the wrapped long row is not many lines tall on both sides");
    }

    if (!endWithSigterm(run))

        return fail("the window did not end on SIGTERM");
    return 0;
}
