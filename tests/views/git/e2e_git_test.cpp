// Starts the real kestrany on the X display this test runs on (xvfb-run) with
// a saved session holding one git tab on a repository the test made: one
// commit, and a changed line in the working tree. Restores the session from
// the window's offer, waits for the git page (the current branch highlighted
// under the branch header), clicks the working-tree entry and then the
// changed file, and waits for the inline diff's changed row on the modified
// band. Saves a screenshot of each stage and prints its path.

#include "e2e_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace kestrany::e2e;

// The light theme: the page background under the accent at 12 % (a
// highlighted row) and the header band of the section headers.
const QRgb kHighlight = qRgb(238, 219, 212);
const QRgb kHeaderBand = qRgb(0xE4, 0xE5, 0xE9);

bool near(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// A highlighted row: the first screen line with a run of at least 100 pixels
// of the highlight, and where that run lies.
struct HighlightRun {
    int y = 0;
    int left = 0;
    int right = 0;
};

std::optional<HighlightRun> firstHighlightRun(const QImage& shot, int fromY = 0) {
    for (int y = fromY; y < shot.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= shot.width(); ++x) {
            const bool hit = x < shot.width() && near(shot.pixel(x, y), kHighlight, 4);
            if (hit && start < 0)
                start = x;
            if (!hit && start >= 0) {
                if (x - start >= 100)
                    return HighlightRun{y, start, x - 1};
                start = -1;
            }
        }
    }
    return std::nullopt;
}

// The first screen line at or below fromY where the column x shows the
// header band.
std::optional<int> headerBelow(const QImage& shot, int x, int fromY) {
    for (int y = fromY; y < shot.height(); ++y)
        if (near(shot.pixel(x, y), kHeaderBand, 1))
            return y;
    return std::nullopt;
}

int modifiedLines(const QImage& shot, int fromX) {
    int lines = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = fromX; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (kModifiedBand & 0xFFFFFF))
                ++run;
        if (run >= 60)
            ++lines;
    }
    return lines;
}

bool git(const QString& repo, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(repo);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Ann Author"));
    env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("ann@example.org"));
    env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Ann Author"));
    env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("ann@example.org"));
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), repo);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void click(const QProcessEnvironment& env, int x, int y) {
    xdotool(env, {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                  QStringLiteral("click"), QStringLiteral("1")});
}

// The restore offer: the smallest visible window of the program; Tab moves
// from "Start fresh" to "Restore", the space bar presses it.
bool acceptRestoreOffer(const QProcessEnvironment& env, qint64 pid) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs(20000)) {
        const QStringList windows =
            xdotool(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid)})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString smallest;
        qint64 smallestArea = -1;
        for (const QString& window : windows) {
            const QString geometry = xdotool(
                env, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            int width = 0;
            int height = 0;
            for (const QString& line : geometry.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("WIDTH=")))
                    width = line.mid(6).toInt();
                if (line.startsWith(QStringLiteral("HEIGHT=")))
                    height = line.mid(7).toInt();
            }
            const qint64 area = qint64(width) * height;
            if (area > 0 && (smallestArea < 0 || area < smallestArea)) {
                smallest = window;
                smallestArea = area;
            }
        }
        if (windows.size() >= 2 && !smallest.isEmpty()) {
            keyInto(env, smallest, {QStringLiteral("Tab"), QStringLiteral("space")});
            return true;
        }
        QThread::msleep(200);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    if (!temp.isValid())
        return fail("no temporary folder");
    const QDir home(temp.path());
    const QString repo = home.filePath(QStringLiteral("repo"));
    if (!QDir().mkpath(repo) || !git(repo, {QStringLiteral("init"), QStringLiteral("-q"),
                                            QStringLiteral("-b"), QStringLiteral("main")}))
        return fail("cannot make the repository");
    if (!writeFile(repo + QStringLiteral("/kept.txt"), "one\ntwo\nthree\n") ||
        !git(repo, {QStringLiteral("add"), QStringLiteral("-A")}) ||
        !git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                    QStringLiteral("first")}) ||
        !writeFile(repo + QStringLiteral("/kept.txt"), "one\nTWO\nthree\n"))
        return fail("cannot commit the file");

    if (!writePreferences(home) || !QDir().mkpath(home.filePath(QStringLiteral("kestrany"))))
        return fail("cannot write the preferences");
    const QByteArray session = "{\"version\":1,\"activeIndex\":0,\"tabs\":[{\"type\":\"git\","
                               "\"repoPath\":\"" +
                               repo.toUtf8() + "\"}]}";
    if (!writeFile(home.filePath(QStringLiteral("kestrany/kestrany_autosave.kestrany")), session))
        return fail("cannot write the saved session");

    QProcessEnvironment env = isolatedEnvironment(home);
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    kestrany::e2e::Run kestrany;
    if (!startKestrany(kestrany, env, {}))
        return fail("kestrany did not start");
    const auto stop = [&kestrany] {
        kestrany.process.kill();
        kestrany.process.waitForFinished(waitMs(10000));
    };
    if (!acceptRestoreOffer(env, kestrany.process.processId())) {
        stop();
        return fail("no offer to restore the session");
    }

    // The git page: the current branch highlighted in the left column.
    const QImage page = grabUntil(
        [](const QImage& shot) { return firstHighlightRun(shot).has_value(); }, waitMs(30000));
    saveShot(page, QStringLiteral("kestrany_git_page.png"));
    const std::optional<HighlightRun> branch = firstHighlightRun(page);
    if (!branch) {
        stop();
        return fail("the git page shows no highlighted branch");
    }
    // The branch list starts under its 28-pixel header; the commit list's
    // header follows below; its first row is the working-tree entry.
    const int pageTop = branch->y - 28;
    const int columnX = branch->left + 4;
    const std::optional<int> commitsHeader = headerBelow(page, columnX, branch->y + 30);
    if (!commitsHeader) {
        stop();
        return fail("the git page shows no commit list");
    }
    click(env, columnX + 20, *commitsHeader + 28 + 17);

    // The working tree's changed files start under the right column's header,
    // level with the branch header (no commit detail for the working tree).
    const int rightX = branch->right + 6;
    const QImage selected = grabUntil(
        [&](const QImage& shot) {
            const std::optional<HighlightRun> row = firstHighlightRun(shot, *commitsHeader + 28);
            return row.has_value();
        },
        waitMs(20000));
    if (!firstHighlightRun(selected, *commitsHeader + 28)) {
        saveShot(selected, QStringLiteral("kestrany_git_working_tree.png"));
        stop();
        return fail("the working-tree entry did not become selected");
    }
    click(env, rightX + 60, pageTop + 28 + 15);
    const QImage diff = grabUntil(
        [&](const QImage& shot) { return modifiedLines(shot, rightX) >= 1; }, waitMs(20000));
    saveShot(diff, QStringLiteral("kestrany_git_diff.png"));
    const bool shown = modifiedLines(diff, rightX) >= 1;
    stop();
    if (!shown)
        return fail("the inline diff shows no changed row");
    return 0;
}
