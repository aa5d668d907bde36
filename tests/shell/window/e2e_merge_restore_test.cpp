// A version-control tool starts kestrany with "--merge" once per conflicted
// file. Each such start must open just its merge: no offer to restore the
// last session (whose tabs belong to the user's own work, not to this merge),
// also when an earlier "--merge" start came before it, and the autosaved
// session of the user's last ordinary start must stay as it was for the next.
//
// The first start also shows that a window start writes the exe_path file the
// Finder Quick Actions start the program from.
//
// The offer is a second visible window of the program. To show that looking
// for it works, an ordinary start at the end must see it.

#include "e2e_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace kestrany::e2e;

namespace {

// The program's visible windows.
int visibleWindows(const QProcessEnvironment& env, const Run& run) {
    return int(xdotool(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(run.process.processId())})
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
}

// True when a second window (the restore offer) shows within timeoutMs.
bool offerShows(const QProcessEnvironment& env, const Run& run, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && run.process.state() == QProcess::Running) {
        if (visibleWindows(env, run) > 1)
            return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace

int main() {
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");
    if (!writeFile(dir.filePath(QStringLiteral("base.txt")), "one\ntwo\nthree\n") ||
        !writeFile(dir.filePath(QStringLiteral("left.txt")), "one\nTWO\nthree\n") ||
        !writeFile(dir.filePath(QStringLiteral("right.txt")), "one\ntwo\nTHREE\n") ||
        !writeFile(dir.filePath(QStringLiteral("a.txt")), "alpha\n") ||
        !writeFile(dir.filePath(QStringLiteral("b.txt")), "beta\n"))
        return fail("cannot write the inputs");

    // An ordinary session with one tab, autosaved.
    const QString autosave = dir.filePath(QStringLiteral("kestrany/kestrany_autosave.kestrany"));
    {
        Run run;
        if (!startKestrany(
                run, env,
                {dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("b.txt"))}))
            return fail("no window for the ordinary start");
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(autosave) && clock.elapsed() < waitMs(20000))
            QThread::msleep(200);
        endWithSigterm(run);
        if (!QFile::exists(autosave))
            return fail("the ordinary session was not autosaved");
        // Every window start tells the Finder Quick Actions where the program is.
        const QString exePath =
            QString::fromUtf8(readFile(dir.filePath(QStringLiteral(".config/kestrany/exe_path"))));
        if (QFileInfo(exePath).canonicalFilePath() !=
            QFileInfo(QStringLiteral(KESTRANY_BINARY_PATH)).canonicalFilePath())
            return fail("the window start did not write exe_path");
    }
    const QByteArray session = readFile(autosave);

    // Two merges, one after the other, as a tool resolving two files runs them.
    for (const char* output : {"merged1.txt", "merged2.txt"}) {
        Run run;
        if (!startMerge(run, env, dir, dir.filePath(QString::fromLatin1(output))))
            return fail("no merge window");
        const bool offered = offerShows(env, run, waitMs(5000));
        endWithSigterm(run);
        if (offered)
            return fail("a --merge start offered to restore the last session");
        if (readFile(autosave) != session)
            return fail("a --merge start changed the autosaved session");
    }

    // The ordinary start that follows offers the session: the check above
    // would have seen an offer.
    {
        Run run;
        if (!startKestrany(run, env, {}))
            return fail("no window for the last ordinary start");
        const bool offered = offerShows(env, run, waitMs(20000));
        endWithSigterm(run);
        if (!offered)
            return fail("the ordinary start after the merges did not offer the session");
    }
    return 0;
}
