#pragma once

// A real repository in a temporary folder, built with the git command line
// under a fixed author, committer and date, with the user's own configuration
// kept out (the whole test binary runs with its own HOME and no system file).

#include "support/temp_dir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrany::testing {

class GitRepo {
  public:
    GitRepo();
    QString path() const { return root_; }
    QString outside() const { return temp_.path(); }
    // Runs git in the repository; fails the test on a non-zero exit. Returns stdout.
    QString git(const QStringList& arguments, bool mayFail = false) const;
    QString write(const QString& relative, const QByteArray& bytes) const;
    // Stages everything and commits at the n-th fixed date; returns the full hash.
    QString commitAll(const QString& message);

  private:
    TempDir temp_;
    QString root_;
    int commits_ = 0;
};

// Whether git can be started at all (tests skip otherwise).
bool gitAvailable();

} // namespace kestrany::testing
