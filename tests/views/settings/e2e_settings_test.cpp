// The real kestrany under Xvfb: the gear button at the right end of the home
// toolbar opens the settings page over the whole window (its selected theme
// tile is drawn in the accent), a screenshot is saved, and the back button
// returns to the home screen.

#include "shell/window/e2e_support.h"

#include <QTemporaryDir>

using namespace kestrany::e2e;

namespace {

constexpr QRgb kAccent = 0xF85000;

int accentPixels(const QImage& image, int fromY) {
    int n = 0;
    for (int y = std::max(0, fromY); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == kAccent ? 1 : 0;
    return n;
}

void click(const QProcessEnvironment& env, const QString& window, int x, int y) {
    xdotool(env,
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid() || !writePreferences(QDir(home.path()), "themeMode=light\n"))
        return fail("no home folder");
    const QProcessEnvironment env = isolatedEnvironment(QDir(home.path()));
    Run run;
    if (!startKestrany(run, env, {}))
        return fail("the window did not appear");
    const WId id = WId(run.window.toULongLong());

    // The home screen, painted: its start page has accent marks of its own,
    // and a shot taken before it painted would count none.
    // Two shots in a row with the same count: painted whole.
    int previous = -1;
    const QImage before = grabUntil(
        [&previous](const QImage& image) {
            const int count = image.isNull() ? 0 : accentPixels(image, 50);
            const bool steady = count > 0 && count == previous;
            previous = count;
            return steady;
        },
        waitMs(20000), id);
    if (before.isNull() || accentPixels(before, 50) == 0)
        return fail("the home screen did not paint");
    const int homeAccent = accentPixels(before, 50);

    // The gear: 30 px square, 8 px from the right edge, centred in the 44 px toolbar.
    const auto opened = [&](const QImage& image) {
        return accentPixels(image, 50) > homeAccent + 150;
    };
    QImage shot;
    for (int attempt = 0; attempt < 3 && !opened(shot); ++attempt) {
        click(env, run.window, before.width() - 8 - 15, 22);
        shot = grabUntil(opened, waitMs(5000), id);
    }
    saveShot(shot, QStringLiteral("settings_screen.png"));
    if (!opened(shot)) {
        run.process.kill();
        run.process.waitForFinished();
        return fail("the settings page did not open from the gear button");
    }

    // Back: the arrow at the left of the page's 44 px header.
    // Closed once the selected tile's accent is gone again (the home screen's
    // own accent may differ a little from the first shot: hover and focus).
    const int pageAccent = accentPixels(shot, 50);
    const auto closed = [&](const QImage& image) {
        return accentPixels(image, 50) < pageAccent - 100;
    };
    click(env, run.window, 4 + 18, 4 + 18);
    QImage after = grabUntil(closed, waitMs(3000), id);
    if (!closed(after)) { // a click lost on a busy machine
        click(env, run.window, 4 + 18, 4 + 18);
        after = grabUntil(closed, waitMs(5000), id);
    }
    saveShot(after, QStringLiteral("settings_closed.png"));
    run.process.kill();
    run.process.waitForFinished();
    if (!closed(after))
        return fail("the back button did not close the settings page");
    std::fprintf(stderr, "settings page opened and closed (accent %d → %d → %d)\n", homeAccent,
                 accentPixels(shot, 50), accentPixels(after, 50));
    return 0;
}
