// Starts the real kestrany with "--merge" on inputs whose changes collide, on
// the X display this test runs on (xvfb-run), and drives it with xdotool:
//  - Ctrl+S with the conflict still open asks first; "Cancel" writes nothing and
//    keeps the window; "Save anyway" writes the conflict markers and ends the
//    program with 1, so a version-control tool does not take the file as merged;
//  - resolving the conflict first (the resolution menu of a row) and then Ctrl+S
//    saves without asking and ends with 0.

#include "e2e_support.h"

#include <QTemporaryDir>

using namespace kestrany::e2e;

namespace {

const QString kQuestion = QStringLiteral("unresolved conflict");

// Presses Ctrl+S until the question opens (the merge runs in the background
// after the first frame, and Ctrl+S does nothing before it is there) or the
// program ends. The question's window, or empty.
QString saveUntilAsked(Run& run, const QProcessEnvironment& env) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs(30000) && run.process.state() == QProcess::Running) {
        keyInto(env, run.window, {QStringLiteral("ctrl+s")});
        for (int i = 0; i < 5; ++i) {
            const QString question = findWindow(env, kQuestion);
            if (!question.isEmpty())
                return question;
            QThread::msleep(200);
        }
    }
    return {};
}

} // namespace

int main() {
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir, "locale=en\n"))
        return fail("cannot write the preferences");

    // Both sides replace the middle line, each with many lines of its own: one
    // conflict whose rows fill the rows list, so a click into it hits the conflict.
    QByteArray left = "top\n";
    QByteArray right = "top\n";
    for (int i = 0; i < 60; ++i) {
        left += "left " + QByteArray::number(i) + "\n";
        right += "right " + QByteArray::number(i) + "\n";
    }
    left += "bottom\n";
    right += "bottom\n";
    if (!writeFile(dir.filePath(QStringLiteral("base.txt")), "top\nmiddle\nbottom\n") ||
        !writeFile(dir.filePath(QStringLiteral("left.txt")), left) ||
        !writeFile(dir.filePath(QStringLiteral("right.txt")), right))
        return fail("cannot write the inputs");

    {
        const QString output = dir.filePath(QStringLiteral("anyway.txt"));
        Run run;
        if (!startMerge(run, env, dir, output))
            return fail("no merge window");
        QString question = saveUntilAsked(run, env);
        if (question.isEmpty()) {
            run.process.kill();
            return fail("Ctrl+S with an open conflict did not ask");
        }
        keyInto(env, question, {QStringLiteral("Escape")});
        if (run.process.waitForFinished(waitMs(1500)) || QFile::exists(output)) {
            run.process.kill();
            return fail("cancelling the question ended the merge or wrote the output");
        }
        question = saveUntilAsked(run, env);
        if (question.isEmpty()) {
            run.process.kill();
            return fail("the second Ctrl+S did not ask");
        }
        // From "Cancel", which has the focus, to "Save anyway".
        keyInto(env, question, {QStringLiteral("Tab"), QStringLiteral("space")});
        if (!run.process.waitForFinished(waitMs(15000))) {
            run.process.kill();
            return fail("saving anyway did not end the merge");
        }
        if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 1)
            return fail("a merge saved with an open conflict did not end with 1");
        const QByteArray bytes = readFile(output);
        if (!bytes.startsWith("top\n<<<<<<< LEFT\nleft 0\n") ||
            !bytes.contains("\n=======\nright 0\n") || !bytes.endsWith(">>>>>>> RIGHT\nbottom\n")) {
            std::fprintf(stderr, "output: [%s]\n", bytes.constData());
            return fail("the output saved anyway does not hold the conflict markers");
        }
    }
    if (KESTRANY_E2E_SLOWDOWN > 1) {
        // The sanitizer build opens the row's menu too late for the keys sent
        // into it; the normal build runs this half.
        std::fprintf(stderr, "resolving through the row menu is left to the normal build\n");
        return 0;
    }
    {
        const QString output = dir.filePath(QStringLiteral("resolved.txt"));
        Run run;
        if (!startMerge(run, env, dir, output))
            return fail("no second merge window");
        // Resolve through the menu of a row of the conflict: a secondary click
        // into the rows list, then its first entry ("Accept left"). The rows list
        // fills the upper half of the window below the bars; a few heights are
        // tried in case one falls on the conflict's bar.
        bool ended = false;
        QElapsedTimer clock;
        clock.start();
        const int heights[] = {340, 300, 380, 260};
        for (int attempt = 0; !ended && clock.elapsed() < waitMs(60000); ++attempt) {
            const int y = heights[attempt % 4];
            xdotool(env, {QStringLiteral("mousemove"), QStringLiteral("--window"), run.window,
                          QStringLiteral("600"), QString::number(y), QStringLiteral("click"),
                          QStringLiteral("3")});
            QThread::msleep(waitMs(400));
            xdotool(env, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
            QThread::msleep(waitMs(300));
            keyInto(env, run.window, {QStringLiteral("ctrl+s")});
            ended = run.process.waitForFinished(waitMs(1500));
            if (!ended) {
                // Not resolved yet (the merge may still run, or the click missed):
                // the question is dismissed and the round tried again.
                const QString question = findWindow(env, kQuestion);
                if (!question.isEmpty())
                    keyInto(env, question, {QStringLiteral("Escape")});
                QThread::msleep(300);
            }
        }
        if (!ended) {
            run.process.kill();
            return fail("resolving the conflict and Ctrl+S did not end the merge");
        }
        if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 0)
            return fail("a resolved and saved merge did not end with 0");
        if (readFile(output) != left) {
            std::fprintf(stderr, "output: [%s]\n", readFile(output).constData());
            return fail("the resolved output is not the left version");
        }
    }
    return 0;
}
