// Hands two releases of a source tarball to the real kestrany running on the X
// display this test runs on (xvfb-run). The archives are packed by the
// system's tar from files written here, large enough (6,000 files each) that
// their extraction takes a while. While the window works, its shots keep
// changing (the progress panel's elapsed time and steps repaint), which needs
// the window's event loop to turn; then the archive tab shows the merged tree:
// changed rows carry the status stripe at the left edge of their cells.
// Saves the last screenshot and prints its path.

#include "shell/window/e2e_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace kestrany::e2e;

bool near(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

int countColour(const QImage& shot, QRgb colour) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (near(shot.pixel(x, y), colour, 2))
                ++count;
    return count;
}

// The light theme's modified strong colour (#B45309) at half strength over the
// white surface: the stripe of a changed row that is not selected.
const QRgb kStripe = qRgb((0xB4 + 0xFF) / 2, (0x53 + 0xFF) / 2, (0x09 + 0xFF) / 2);
// The light band (#E4E5E9) under the summary and filter bars.
const QRgb kBand = qRgb(0xE4, 0xE5, 0xE9);

bool showsTree(const QImage& shot) {
    return countColour(shot, kStripe) >= 100 && countColour(shot, kBand) >= 1000;
}

// Writes release (one or two) of the project below root: 60 folders of 100
// files; the second release changes every 50th file and adds a folder.
bool writeRelease(const QString& root, int release) {
    for (int folder = 0; folder < 60; ++folder) {
        const QString dir = root + QStringLiteral("/project/src/mod%1").arg(folder);
        if (!QDir().mkpath(dir))
            return false;
        for (int index = 0; index < 100; ++index) {
            QByteArray text = "int value_" + QByteArray::number(folder) + "_" +
                              QByteArray::number(index) + " = " + QByteArray::number(index) + ";\n";
            if (release == 2 && index % 50 == 0)
                text += "int added = 1;\n";
            if (!writeFile(dir + QStringLiteral("/f%1.c").arg(index), text))
                return false;
        }
    }
    if (release == 2) {
        const QString added = root + QStringLiteral("/project/src/newmod");
        return QDir().mkpath(added) && writeFile(added + QStringLiteral("/n.c"), "int n;\n");
    }
    return true;
}

bool pack(const QString& tar, const QString& folder, const QString& archive) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(tar, {QStringLiteral("-czf"), archive, QStringLiteral("project")});
    return process.waitForFinished(waitMs(120000)) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty())
        return fail("no tar to pack the releases");
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");
    const QString one = dir.filePath(QStringLiteral("one"));
    const QString two = dir.filePath(QStringLiteral("two"));
    const QString left = dir.filePath(QStringLiteral("project-1.0.tar.gz"));
    const QString right = dir.filePath(QStringLiteral("project-1.1.tar.gz"));
    if (!writeRelease(one, 1) || !writeRelease(two, 2) || !pack(tar, one, left) ||
        !pack(tar, two, right))
        return fail("cannot write the releases");

    // Two archives open as an archive tab when handed to a running window
    // (the command line itself opens files and folders).
    Run run;
    if (!startKestrany(run, env, {}))
        return fail("kestrany showed no window");
    grabUntil([](const QImage& image) { return countColour(image, kBand) >= 1000; }, waitMs(20000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTRANY_BINARY_PATH), {left, right});
    if (!second.waitForFinished(waitMs(10000)) || second.exitStatus() != QProcess::NormalExit ||
        second.exitCode() != 0)
        return fail("the two archives were not handed to the running window");
    // Distinct shots of the window before the tree is there: the window
    // repaints while its workers extract and compare.
    int changesWhileWorking = 0;
    QImage previous;
    QImage shot;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (showsTree(shot) || clock.elapsed() > waitMs(90000))
            break;
        if (!previous.isNull() && shot != previous)
            ++changesWhileWorking;
        previous = shot;
        QThread::msleep(100);
    }
    saveShot(shot, QStringLiteral("kestrany_archive_page.png"));
    const bool shown = showsTree(shot);
    std::fprintf(stderr, "window changed %d times while working\n", changesWhileWorking);

    if (!endWithSigterm(run))

        return fail("the window did not end on SIGTERM");
    if (!shown)
        return fail("the archive tab shows no tree");
    // The tab appearing and the tree replacing its panel make two; the
    // progress panel's ticker makes many more.
    if (changesWhileWorking < 3)
        return fail("the window did not repaint while the archives were extracted");
    if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 1)
        return fail("the window did not end cleanly with 1 on SIGTERM");
    return 0;
}
