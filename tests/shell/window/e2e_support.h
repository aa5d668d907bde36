#pragma once

// What the end-to-end tests share: a home and a preferences file of their own,
// files written and read back, xdotool calls, the real kestrany started with
// its main window found, and screenshots taken until they show what a test
// waits for. Each test runs under xvfb-run, so every window it looks for is on
// the virtual display.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <functional>
#include <optional>

namespace kestrany::e2e {

#ifndef KESTRANY_E2E_SLOWDOWN
#define KESTRANY_E2E_SLOWDOWN 1
#endif

// A wait of ms milliseconds in a normal build; longer in the sanitizer build.
constexpr int waitMs(int ms) {
    return ms * KESTRANY_E2E_SLOWDOWN;
}

// The main window's title.
inline const QString kMainWindow = QStringLiteral("^Kestrany$");

inline int fail(const char* why) {
    std::fprintf(stderr, "FAIL: %s\n", why);
    return 1;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's environment with its home, configuration and runtime folders
// in home, on the X display; no session bus, so a locked keyring of the
// machine's own session cannot wait for a password.
inline QProcessEnvironment isolatedEnvironment(const QDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// A returning user's preferences (the agreement and the tour would cover the
// window; no automatic update check reaches out to the network) followed by
// the extra lines of the [General] group.
inline bool writePreferences(const QDir& home, const QByteArray& extra = {}) {
    if (!QDir().mkpath(home.filePath(QStringLiteral("config/Kestrany"))))
        return false;
    return writeFile(
        home.filePath(QStringLiteral("config/Kestrany/Kestrany.conf")),
        "[General]\neulaAccepted=true\ntutorialCompleted=true\nautoCheckUpdates=false\n" + extra);
}

// Runs xdotool with the arguments; its standard output.
inline QString xdotool(const QProcessEnvironment& env, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(waitMs(10000)))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The first visible window whose name matches the pattern; empty when none.
inline QString findWindow(const QProcessEnvironment& env, const QString& pattern) {
    return xdotool(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

// Waits up to timeoutMs for a window matching the pattern; empty when none came.
inline QString waitForWindow(const QProcessEnvironment& env, const QString& pattern,
                             int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString window = findWindow(env, pattern);
        if (!window.isEmpty() || clock.elapsed() > timeoutMs)
            return window;
        QThread::msleep(200);
    }
}

// Focuses the window and types the keys (xdotool key names) into it.
inline void keyInto(const QProcessEnvironment& env, const QString& window,
                    const QStringList& keys) {
    xdotool(env, QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                             QStringLiteral("key")} +
                     keys);
}

// A started kestrany and its main window.
struct Run {
    QProcess process;
    QString window;
};

// Starts kestrany with the arguments and waits for its main window; false
// when the program did not start, ended first, or showed none within 20 s.
inline bool startKestrany(Run& run, const QProcessEnvironment& env, const QStringList& arguments) {
    run.process.setProcessEnvironment(env);
    run.process.setProcessChannelMode(QProcess::ForwardedChannels);
    run.process.start(QStringLiteral(KESTRANY_BINARY_PATH), arguments);
    if (!run.process.waitForStarted(waitMs(10000)))
        return false;
    QElapsedTimer clock;
    clock.start();
    while ((run.window = findWindow(env, kMainWindow)).isEmpty()) {
        if (run.process.state() != QProcess::Running || clock.elapsed() > waitMs(20000))
            return false;
        QThread::msleep(200);
    }
    return true;
}

// Ends the program with SIGTERM, as a closing terminal or a merge tool giving
// up would, and waits up to 30 s (killing it after). Says on stderr how it
// ended, after how long and with which status and code, so that a failure on
// a loaded machine tells why.
inline bool endWithSigterm(Run& run) {
    QElapsedTimer clock;
    clock.start();
    run.process.terminate();
    const bool ended = run.process.waitForFinished(waitMs(30000));
    if (!ended) {
        run.process.kill();
        run.process.waitForFinished(waitMs(5000));
    }
    std::fprintf(stderr, "SIGTERM: %s after %lld ms (%s, exit code %d)\n",
                 ended ? "ended" : "still running, killed", static_cast<long long>(clock.elapsed()),
                 run.process.exitStatus() == QProcess::NormalExit ? "normal exit" : "crashed",
                 run.process.exitCode());
    return ended;
}

// Grabs the window (0: the whole screen) until a shot passes the check or the
// time is up; the last shot either way. The program paints in its own time,
// slower under the sanitizers, so a test waits for what it looks for instead
// of a fixed time. Needs the test's own QGuiApplication on the display.
inline QImage grabUntil(const std::function<bool(const QImage&)>& check, int timeoutMs,
                        WId window = 0) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        if (check(shot) || clock.elapsed() > timeoutMs)
            return shot;
        QThread::msleep(200);
    }
}

// The modified band of the light theme: a changed row's background.
inline constexpr QRgb kModifiedBand = 0xFEF3C7;

// The first row of the image holding a pixel of the colour, or none.
inline std::optional<int> firstRowWith(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour)
                return y;
    return std::nullopt;
}

// Saves a screenshot beside the test's working folder and says where.
inline void saveShot(const QImage& shot, const QString& name) {
    const QString path = QDir::current().filePath(name);
    shot.save(path);
    std::fprintf(stderr, "screenshot: %s\n", qPrintable(path));
}

// "--merge" of base.txt, left.txt and right.txt in dir into output.
inline bool startMerge(Run& run, const QProcessEnvironment& env, const QDir& dir,
                       const QString& output) {
    return startKestrany(run, env,
                         {QStringLiteral("--merge"), QStringLiteral("--base"),
                          dir.filePath(QStringLiteral("base.txt")), QStringLiteral("--left"),
                          dir.filePath(QStringLiteral("left.txt")), QStringLiteral("--right"),
                          dir.filePath(QStringLiteral("right.txt")), QStringLiteral("--output"),
                          output});
}

} // namespace kestrany::e2e
