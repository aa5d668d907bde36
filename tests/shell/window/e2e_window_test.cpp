// Starts the real kestrany on the X display this test runs on (xvfb-run), waits
// for its window, and saves a screenshot. Fails when no window appears or the
// screenshot is blank.

#include "e2e_support.h"

#include <QSet>
#include <QTemporaryDir>
#include <utility>

using namespace kestrany::e2e;

namespace {

bool windowTitled(const QString& title) {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(waitMs(5000)))
        return false;
    return QString::fromLocal8Bit(tree.readAllStandardOutput())
        .contains(QLatin1Char('"') + title + QLatin1Char('"'));
}

int distinctColours(const QImage& shot) {
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    return int(colours.size());
}

bool showsModifiedBand(const QImage& shot) {
    return firstRowWith(shot, kModifiedBand).has_value();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");

    QProcess kestrany;
    kestrany.setProcessEnvironment(env);
    kestrany.setProcessChannelMode(QProcess::ForwardedChannels);
    kestrany.start(QStringLiteral(KESTRANY_BINARY_PATH), {});
    if (!kestrany.waitForStarted(waitMs(10000)))
        return fail("kestrany did not start");

    QElapsedTimer clock;
    clock.start();
    while (!windowTitled(QStringLiteral("Kestrany"))) {
        if (kestrany.state() != QProcess::Running)
            return fail("kestrany exited before showing a window");
        if (clock.elapsed() > waitMs(20000))
            return fail("no Kestrany window within 20 s");
        QThread::msleep(200);
    }
    const QImage shot =
        grabUntil([](const QImage& image) { return distinctColours(image) >= 3; }, waitMs(20000));
    saveShot(shot, QStringLiteral("kestrany_window.png"));

    // A second start hands its merge to this window and waits there for the
    // outcome; when the window goes away unsaved, it ends with 1.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTRANY_BINARY_PATH),
                 {QStringLiteral("--merge"), QStringLiteral("--base"),
                  home.filePath(QStringLiteral("b")), QStringLiteral("--left"),
                  home.filePath(QStringLiteral("l")), QStringLiteral("--right"),
                  home.filePath(QStringLiteral("r")), QStringLiteral("--output"),
                  home.filePath(QStringLiteral("o"))});
    if (second.waitForFinished(waitMs(2000)))
        return fail("a handed-over --merge ended before the merge did");

    // A plain second start with two paths opens them as a tab of this window and
    // ends at once; the window's autosave then names them.
    const QString c = home.filePath(QStringLiteral("c_side.txt"));
    const QString d = home.filePath(QStringLiteral("d_side.txt"));
    const std::pair<QString, QByteArray> sides[] = {{c, "alpha\nbeta\ngamma\n"},
                                                    {d, "alpha\nBETA\ngamma\n"}};
    for (const auto& [path, bytes] : sides)
        if (!writeFile(path, bytes))
            return fail("cannot write the pair");
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(QStringLiteral(KESTRANY_BINARY_PATH), {c, d});
    if (!third.waitForFinished(waitMs(10000)) || third.exitStatus() != QProcess::NormalExit ||
        third.exitCode() != 0)
        return fail("a second start with two paths was not handed to the running window");
    const QString autosave = home.filePath(QStringLiteral("kestrany/kestrany_autosave.kestrany"));
    QElapsedTimer waitAutosave;
    waitAutosave.start();
    while (true) {
        QFile file(autosave);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("c_side.txt"))
            break;
        if (waitAutosave.elapsed() > waitMs(8000))
            return fail("the running window did not open the handed-over pair");
        QThread::msleep(200);
    }

    // The pair's tab is the active one: its text page shows the two panes with
    // the changed middle row on the modified band (light theme #FEF3C7).
    const QImage pageShot = grabUntil(showsModifiedBand, waitMs(20000));
    saveShot(pageShot, QStringLiteral("kestrany_text_page.png"));
    if (!showsModifiedBand(pageShot))
        return fail("the text page shows no modified row");

    // A termination signal ends the window's event loop with 1; any other end
    // (a crash, a sanitizer's report at exit) is a failure.
    kestrany.terminate();
    if (!kestrany.waitForFinished(waitMs(15000))) {
        kestrany.kill();
        return fail("the window did not end on SIGTERM");
    }
    if (kestrany.exitStatus() != QProcess::NormalExit || kestrany.exitCode() != 1)
        return fail("the window did not end cleanly with 1 on SIGTERM");
    if (!second.waitForFinished(waitMs(5000)) || second.exitStatus() != QProcess::NormalExit ||
        second.exitCode() != 1)
        return fail("a handed-over --merge did not end with 1 when the window closed unsaved");
    if (shot.isNull())
        return fail("no screenshot");
    if (distinctColours(shot) < 3)
        return fail("the screenshot is blank");
    return 0;
}
