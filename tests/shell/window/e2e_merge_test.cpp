// Starts the real kestrany with "--merge" on the X display this test runs on
// (xvfb-run). A merge whose changes do not collide is resolved by itself; Ctrl+S,
// typed into the window with xdotool, must write the output byte for byte and
// end the program with 0. A merge that is ended without saving (the caller
// gives up: SIGTERM) must end with 1 and leave the output alone.

#include "e2e_support.h"

#include <QTemporaryDir>

using namespace kestrany::e2e;

int main() {
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");

    // The left side changes the second line, the right side the fourth; CRLF line
    // ends and the missing final line end of the inputs survive the merge.
    if (!writeFile(dir.filePath(QStringLiteral("base.txt")),
                   "one\r\ntwo\r\nthree\r\nfour\r\nfive") ||
        !writeFile(dir.filePath(QStringLiteral("left.txt")),
                   "one\r\nTWO\r\nthree\r\nfour\r\nfive") ||
        !writeFile(dir.filePath(QStringLiteral("right.txt")),
                   "one\r\ntwo\r\nthree\r\nFOUR\r\nfive"))
        return fail("cannot write the inputs");

    const QString saved = dir.filePath(QStringLiteral("merged.txt"));
    {
        Run run;
        if (!startMerge(run, env, dir, saved))
            return fail("no merge window");
        // The merge runs in the background after the first frame, and Ctrl+S
        // saves only once it is there: press it until the program ends.
        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        while (!ended && clock.elapsed() < waitMs(30000)) {
            keyInto(env, run.window, {QStringLiteral("ctrl+s")});
            ended = run.process.waitForFinished(waitMs(1000));
        }
        if (!ended) {
            run.process.kill();
            return fail("Ctrl+S did not end the merge");
        }
        if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 0)
            return fail("a saved merge did not end with 0");
        QFile file(saved);
        if (!file.open(QIODevice::ReadOnly))
            return fail("the output was not written");
        const QByteArray bytes = file.readAll();
        if (bytes != "one\r\nTWO\r\nthree\r\nFOUR\r\nfive") {
            std::fprintf(stderr, "output: [%s]\n", bytes.toHex(' ').constData());
            return fail("the output is not the merged text byte for byte");
        }
    }
    {
        const QString untouched = dir.filePath(QStringLiteral("never.txt"));
        Run run;
        if (!startMerge(run, env, dir, untouched))
            return fail("no second merge window");
        if (!endWithSigterm(run))
            return fail("the merge did not end on SIGTERM");
        if (run.process.exitStatus() != QProcess::NormalExit || run.process.exitCode() != 1)
            return fail("a merge ended without saving did not end with 1");
        if (QFile::exists(untouched))
            return fail("an unsaved merge wrote its output");
    }
    return 0;
}
