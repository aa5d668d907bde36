#pragma once

// Readers of git's output. They never fail: malformed entries are skipped.
//
// Fields of the log and detail formats are separated by NUL (git's "%x00"),
// which no subject, name, e-mail or body can hold, so a "|" in a subject no
// longer shifts the fields after it. Changed-file lists are read from git's
// "-z" output: paths arrive NUL-terminated and unquoted, so names with spaces,
// quotes or non-ASCII letters come back exactly as stored.

#include "git/git_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrany {

// The separator between the fields of one commit in gitLogFormat and gitDetailFormat.
inline constexpr QChar gitFieldSeparator = QChar(0);

// hash, short hash, subject, author name, author e-mail, author date (ISO-like), decorations.
inline QString gitLogFormat() {
    return QStringLiteral("--pretty=format:%H%x00%h%x00%s%x00%an%x00%ae%x00%ai%x00%D");
}
// The log format followed by the body.
inline QString gitDetailFormat() {
    return QStringLiteral("--pretty=format:%H%x00%h%x00%s%x00%an%x00%ae%x00%ai%x00%D%x00%b");
}

// An ISO 8601 date-time: a date (yyyy-MM-dd or yyyyMMdd), optionally " " or "T"
// and a time (HH, HH:mm, HH:mm:ss, with a fraction after "." or ","), optionally
// "Z" or an offset (+HH, +HHmm, +HH:mm), each zone optionally after one blank
// (git's "%ai": 2024-03-05 14:07:09 +0100). With a zone the moment in UTC, else
// a local date-time; absent for anything else or an impossible date or time.
std::optional<QDateTime> tryParseDateTime(const QString& text);

// Log records, one a line, in git's order. A line with fewer than seven fields
// is skipped; an unreadable date becomes the epoch as a local date-time.
QList<GitCommit> parseGitLog(const QString& output);

// Decorations split at ",", trimmed, empty pieces dropped.
QStringList splitRefs(const QString& decoration);

// "git branch -a" lines: "* " marks the current branch, "+ " one checked out in
// another worktree; detached-HEAD and rebase entries and symbolic refs
// ("remotes/origin/HEAD -> origin/main") are skipped; "remotes/" is dropped
// from remote-tracking names.
QList<GitBranch> parseGitBranches(const QString& output);

// "git log -1" output in gitDetailFormat (one commit, the body spanning lines).
// Absent with fewer than seven fields; an unreadable date becomes fallbackDate.
std::optional<GitCommitDetail> parseGitCommitDetail(const QString& output,
                                                    const QDateTime& fallbackDate);

// "git diff --name-status -z": a status token, then one path, or two (old, new)
// for a rename or copy ("R087", "C100"). An incomplete entry ends the list.
QList<GitChangedFile> parseNameStatus(const QString& output);

// "git status --porcelain -z": "XY path", and for a rename or copy the original
// path as the next entry. Status "?" for "??", "U" for an unmerged pair, else X
// unless X is blank or "?", then Y.
QList<GitChangedFile> parsePorcelainStatus(const QString& output);

} // namespace kestrany
