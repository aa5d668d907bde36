// Starts the real kestrany with two folders on the X display this test runs on
// (xvfb-run) and waits until its directory tab shows the merged tree: a row
// whose file differs carries the status stripe at the left edge of its cell.
// Saves a screenshot and prints its path; fails when no tree appears.

#include "e2e_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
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

// Pixels in the colour, within a small tolerance for the blend's rounding.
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
    // Three changed rows of 26 px, 2 px wide each: well over 100 stripe pixels.
    return countColour(shot, kStripe) >= 100 && countColour(shot, kBand) >= 1000;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");

    // Two trees: one file the same, one changed, one on each side only, and a
    // folder on both sides whose contents differ.
    const QString left = dir.filePath(QStringLiteral("left"));
    const QString right = dir.filePath(QStringLiteral("right"));
    for (const QString& root : {left, right})
        QDir().mkpath(root + QStringLiteral("/src"));
    const struct {
        QString path;
        QByteArray bytes;
    } files[] = {
        {left + QStringLiteral("/same.txt"), "same\n"},
        {right + QStringLiteral("/same.txt"), "same\n"},
        {left + QStringLiteral("/changed.txt"), "one\n"},
        {right + QStringLiteral("/changed.txt"), "two\n"},
        {left + QStringLiteral("/only_left.md"), "l\n"},
        {right + QStringLiteral("/only_right.json"), "{}\n"},
        {left + QStringLiteral("/src/main.py"), "print(1)\n"},
        {right + QStringLiteral("/src/main.py"), "print(2)\n"},
    };
    for (const auto& file : files)
        if (!writeFile(file.path, file.bytes))
            return fail("cannot write the folders");

    Run run;
    if (!startKestrany(run, env, {left, right}))
        return fail("kestrany showed no window for two folders");
    const QImage shot = grabUntil(showsTree, waitMs(30000));
    saveShot(shot, QStringLiteral("kestrany_folder_page.png"));
    const bool shown = showsTree(shot);

    if (!endWithSigterm(run))

        return fail("the window did not end on SIGTERM");
    if (!shown)
        return fail("the directory tab shows no folder tree");
    if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 1)
        return fail("the window did not end cleanly with 1 on SIGTERM");
    return 0;
}
