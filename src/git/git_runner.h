#pragma once

// Starting the git command-line tool: a child process per query, the
// executable started directly with an argument list (never through a shell).
// Blocking; safe on any thread. The pages run it through git_async.h.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

// A request's cancel flag; copies share one flag, and any thread may set it.
// A cancelled run kills its child and yields nothing.
class GitCancel {
  public:
    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }

  private:
    std::shared_ptr<std::atomic_bool> flag_ = std::make_shared<std::atomic_bool>(false);
};

struct GitRunResult {
    int exitCode = 0;
    QByteArray output; // standard output, whole (standard error is discarded)
};

// Where git is looked for, in this order, before the executable search path.
QStringList gitCandidatePaths();
// The first candidate for which isExecutableFile holds, else "git" (resolved
// through the search path when started).
QString firstExistingGit(const QStringList& candidates,
                         const std::function<bool(const QString&)>& isExecutableFile);
// firstExistingGit over gitCandidatePaths and the file system, found once and
// kept for the rest of the run.
QString findGit();

// True for a revision that may be passed to git: not empty, no NUL, and not
// beginning with "-" (it would be read as an option).
bool isSafeRevision(const QString& revision);

// The global options every run carries after "-C" repo: no optional index
// writes (a query never changes the repository), and no file-system monitor
// hook (a command from the repository's own configuration).
QStringList gitSafetyOptions();

// Runs program with "-C", repo, gitSafetyOptions() and arguments; stdin is
// empty, stderr discarded; GIT_DIR and its relatives are removed from the
// environment so that repo alone decides the repository, and git never prompts.
// Absent when repo is empty, the child cannot be started, crashes, is
// cancelled or outlives timeout. The caller judges the exit code.
std::optional<GitRunResult> runGitProgram(const QString& program, const QStringList& arguments,
                                          const QString& repo, const GitCancel& cancel = {},
                                          std::optional<std::chrono::milliseconds> timeout = {});

// runGitProgram with findGit().
std::optional<GitRunResult> runGit(const QStringList& arguments, const QString& repo,
                                   const GitCancel& cancel = {},
                                   std::optional<std::chrono::milliseconds> timeout = {});

} // namespace kestrany
