#pragma once

// The values the git queries return. Plain immutable records.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrany {

struct GitCommit {
    QString hash;      // the full commit hash
    QString shortHash; // the abbreviated hash git prints
    QString subject;
    QString authorName;
    QString authorEmail;
    QDateTime date;   // the author date: UTC when git gave a zone offset
    QStringList refs; // decorations as git prints them ("HEAD -> main", "tag: v1")
    friend bool operator==(const GitCommit&, const GitCommit&) = default;
};

struct GitBranch {
    QString name;           // a remote-tracking branch without "remotes/", e.g. origin/main
    bool isRemote = false;  // a remote-tracking branch
    bool isCurrent = false; // the checked-out branch
    friend bool operator==(const GitBranch&, const GitBranch&) = default;
};

struct GitChangedFile {
    // One character: git's status letter ("A", "D", "M", "R", "C", "T"), "?" for
    // an untracked file, "U" for an unmerged path of the working tree.
    QString status;
    // Relative to the repository's top folder with "/" separators, exactly as git
    // stores it (never quoted).
    QString path;
    // The path before a rename or copy.
    std::optional<QString> oldPath;
    friend bool operator==(const GitChangedFile&, const GitChangedFile&) = default;
};

struct GitCommitDetail {
    GitCommit commit;
    QStringList body; // the body's lines that are not blank, as printed
    friend bool operator==(const GitCommitDetail&, const GitCommitDetail&) = default;
};

} // namespace kestrany
