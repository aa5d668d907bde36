/*
 * Finds a git program and runs it to completion on the calling thread, with a controlled
 * environment and fixed options in front of the caller's arguments. The program path is looked up
 * once and then shared by all threads behind a mutex. While git runs, the loop wakes at short
 * intervals to check for a cancel or an expired time limit, and kills the process on either. A
 * result means git exited by itself; whether its exit code is a success is left to the caller.
 */
#include "git/git_runner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <mutex>

namespace kestrany {

namespace {

// How often a waiting run looks at its cancel flag and deadline.
constexpr int pollMs = 50;

QProcessEnvironment gitEnvironment() {
    // A copy: the removals and additions below reach the child process and leave this program's
    // own environment alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited from a git hook or a shell, these would name another repository
    // than the one passed with "-C".
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                             "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_NAMESPACE",
                             "GIT_PREFIX", "GIT_EXTERNAL_DIFF"})
        environment.remove(QString::fromLatin1(name));
    // Makes git fail when it needs credentials instead of waiting at a terminal prompt.
    environment.insert(u"GIT_TERMINAL_PROMPT"_qs, u"0"_qs);
    // Keeps a query such as status from taking the index lock just to refresh the index, which
    // could make a git command the user runs at that moment fail.
    environment.insert(u"GIT_OPTIONAL_LOCKS"_qs, u"0"_qs);
    // A partial clone would otherwise fetch missing objects from its remote.
    environment.insert(u"GIT_NO_LAZY_FETCH"_qs, u"1"_qs);
    return environment;
}

} // namespace

QStringList gitCandidatePaths() {
    // The order is the preference, since firstExistingGit stops at the first hit.
    return {u"/opt/homebrew/bin/git"_qs, u"/usr/local/bin/git"_qs,
            u"/Library/Developer/CommandLineTools/usr/bin/git"_qs,
            u"/Applications/Xcode.app/Contents/Developer/usr/bin/git"_qs, u"/usr/bin/git"_qs};
}

QString firstExistingGit(const QStringList& candidates,
                         const std::function<bool(const QString&)>& isExecutableFile) {
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    // A bare name leaves the search to the PATH when the process starts; if that finds nothing,
    // the start fails and the run is absent.
    return u"git"_qs;
}

QString findGit() {
    static std::mutex mutex;
    // Kept until the program ends, the bare fallback name included, so a git installed later is
    // not noticed before a restart.
    static std::optional<QString> found;
    {
        const std::lock_guard lock(mutex);
        if (found)
            return *found;
    }
    // Probed outside the lock: two first calls may both probe; both store the same.
    const QString path = firstExistingGit(gitCandidatePaths(), [](const QString& candidate) {
        const QFileInfo info(candidate);
        return info.isFile() && info.isExecutable();
    });
    const std::lock_guard lock(mutex);
    if (!found)
        found = path;
    return *found;
}

bool isSafeRevision(const QString& revision) {
    // Checks the form alone: a revision that passes may still be unknown to the repository, and
    // git then exits with an error.
    return !revision.isEmpty() && !revision.startsWith(u'-') && !revision.contains(QChar(0));
}

QStringList gitSafetyOptions() {
    // These are options of git itself and must stand before the subcommand. The "-c" value
    // overrides the repository's own core.fsmonitor, which can name a program for git to run.
    return {u"--no-optional-locks"_qs, u"-c"_qs, u"core.fsmonitor=false"_qs};
}

std::optional<GitRunResult> runGitProgram(const QString& program, const QStringList& arguments,
                                          const QString& repo, const GitCancel& cancel,
                                          std::optional<std::chrono::milliseconds> timeout) {
    // An empty "-C" is no folder at all: git would use the program's own.
    if (repo.isEmpty() || repo.contains(QChar(0)) || cancel.isCancelled())
        return std::nullopt;
    QProcess git;
    git.setProgram(program);
    // A status query becomes: git -C repo --no-optional-locks -c core.fsmonitor=false status
    // --porcelain -z.
    git.setArguments(QStringList{u"-C"_qs, repo} + gitSafetyOptions() + arguments);
    git.setProcessEnvironment(gitEnvironment());
    // A git that tries to read input gets end of file at once instead of waiting for it.
    git.setStandardInputFile(QProcess::nullDevice());
    git.setStandardErrorFile(QProcess::nullDevice());
    git.start(QIODevice::ReadOnly);
    if (!git.waitForStarted())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // Waiting also moves git's output into QProcess's buffer, so a large listing cannot fill the
    // pipe and stall git.
    while (!git.waitForFinished(pollMs)) {
        // waitForFinished also returns false when the process has already ended, so the state
        // decides whether this was a mere timeout.
        if (git.state() == QProcess::NotRunning)
            break;
        const bool late = timeout && clock.elapsed() > timeout->count();
        if (cancel.isCancelled() || late) {
            git.kill();
            // Waits for the killed process to be gone before the QProcess object is destroyed.
            git.waitForFinished();
            return std::nullopt;
        }
    }
    // The exit code means nothing after a crash, and a read error can leave the output incomplete,
    // so neither gives a result.
    if (git.exitStatus() != QProcess::NormalExit || git.error() == QProcess::ReadError)
        return std::nullopt;
    // Catches a cancel that came after the last look in the loop, or during a run too short to
    // enter it.
    if (cancel.isCancelled())
        return std::nullopt;
    return GitRunResult{git.exitCode(), git.readAllStandardOutput()};
}

std::optional<GitRunResult> runGit(const QStringList& arguments, const QString& repo,
                                   const GitCancel& cancel,
                                   std::optional<std::chrono::milliseconds> timeout) {
    return runGitProgram(findGit(), arguments, repo, cancel, timeout);
}

} // namespace kestrany
