/*
 * Builds throwaway repositories for tests by running the real git program as a child process. An
 * environment object registered during static initialisation sets the process variables before the
 * first test, and each git call copies them. The constructor and commitAll both go through git(),
 * whose fixed identity and date, stepped by the commit counter, make commits repeatable.
 */
#include "git_repo_fixture.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace kestrany::testing {

namespace {

// The user's configuration (colours, columns, signing) stays out of every
// test; a test that wants a setting writes it into its repository.
class IsolatedGitEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path()));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        // Never climb from a temporary folder into an enclosing repository.
        qputenv("GIT_CEILING_DIRECTORIES",
                QFile::encodeName(QDir(QDir::tempPath()).canonicalPath()));
    }

  private:
    TempDir home_;
};

// GoogleTest takes ownership of the environment and deletes it, so the bare new needs no matching
// delete here.
const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new IsolatedGitEnvironment);
    return true;
}();

} // namespace

bool gitAvailable() {
    QProcess git;
    git.start(u"git"_qs, {u"--version"_qs});
    return git.waitForFinished() && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// temp_ is declared before root_, so the folder exists by the time mkdir runs on it.
GitRepo::GitRepo() : root_(temp_.mkdir(u"repo"_qs)) {
    (void)registered;
    git({u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
}

QString GitRepo::git(const QStringList& arguments, bool mayFail) const {
    QProcess process;
    process.setWorkingDirectory(root_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The day is the number of commits so far plus one, padded to two digits: 0 gives 2024-03-01,
    // 9 gives 2024-03-10. Day numbers stay within March up to 31 commits.
    const QString date =
        QStringLiteral("2024-03-%1T14:07:09+01:00").arg(commits_ + 1, 2, 10, QLatin1Char('0'));
    environment.insert(u"GIT_AUTHOR_NAME"_qs, u"Ann Author"_qs);
    environment.insert(u"GIT_AUTHOR_EMAIL"_qs, u"ann@example.org"_qs);
    environment.insert(u"GIT_COMMITTER_NAME"_qs, u"Cid Committer"_qs);
    environment.insert(u"GIT_COMMITTER_EMAIL"_qs, u"cid@example.org"_qs);
    environment.insert(u"GIT_AUTHOR_DATE"_qs, date);
    environment.insert(u"GIT_COMMITTER_DATE"_qs, date);
    process.setProcessEnvironment(environment);
    process.start(u"git"_qs, arguments);
    const bool finished = process.waitForFinished(30000);
    const bool ok =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && !mayFail)
        ADD_FAILURE() << "git " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString GitRepo::write(const QString& relative, const QByteArray& bytes) const {
    return temp_.write(u"repo/"_qs + relative, bytes);
}

QString GitRepo::commitAll(const QString& message) {
    git({u"add"_qs, u"-A"_qs});
    git({u"commit"_qs, u"-q"_qs, u"--allow-empty"_qs, u"-m"_qs, message});
    // Counted after the commit, so the first one is dated the 1st and not the 2nd.
    ++commits_;
    return git({u"rev-parse"_qs, u"HEAD"_qs}).trimmed();
}

} // namespace kestrany::testing
