/*
 * Turns the text git prints into commit, branch and changed-file records. The log and detail
 * readers split records at the NUL separator and share one field-to-commit step, which in turn
 * uses the date and decoration readers. The two changed-file readers walk NUL-separated tokens
 * instead, where a rename or copy takes up one token more than other entries, so their index has
 * to move past exactly what an entry owns. No state is kept between calls apart from constant
 * tables and patterns.
 */
#include "git/git_parsers.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kestrany {

namespace {

// Fields a log record must hold: hash … decorations.
constexpr int logFieldCount = 7;

// The index must exist: QStringList::at does not tolerate one out of range, so callers first
// compare the field count with logFieldCount.
QString fieldAt(const QStringList& fields, int index) {
    return fields.at(index).trimmed();
}

GitCommit commitFromFields(const QStringList& fields, const QDateTime& fallbackDate) {
    GitCommit commit;
    // The positions follow the order of placeholders in gitLogFormat and gitDetailFormat; a change
    // to either format must be matched here and in logFieldCount.
    commit.hash = fieldAt(fields, 0);
    commit.shortHash = fieldAt(fields, 1);
    commit.subject = fieldAt(fields, 2);
    commit.authorName = fieldAt(fields, 3);
    commit.authorEmail = fieldAt(fields, 4);
    commit.date = tryParseDateTime(fieldAt(fields, 5)).value_or(fallbackDate);
    commit.refs = splitRefs(fieldAt(fields, 6));
    return commit;
}

bool isUnmergedPair(QStringView columns) {
    static const QStringList pairs = {u"UU"_qs, u"AA"_qs, u"DD"_qs, u"AU"_qs,
                                      u"UA"_qs, u"DU"_qs, u"UD"_qs};
    return pairs.contains(columns.toString());
}

} // namespace

std::optional<QDateTime> tryParseDateTime(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, and 9 to 11
    // its sign, hours and minutes. The zone sits inside the optional time part, so a date alone
    // cannot carry one. For "20240305" the year first takes up to six digits, then backtracks to
    // 2024 so that 03 and 05 are left for month and day.
    static const QRegularExpression pattern(
        u"^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        u"(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        u"( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"_qs);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // The pattern checks digits, not the calendar: 2024-02-30 matches and is turned away here.
    if (!date.isValid())
        return std::nullopt;
    int millis = 0;
    if (match.hasCaptured(7)) {
        // Padding, then cutting, gives whole milliseconds: "5" becomes "5000" and then 500, "05"
        // gives 50, and "123456" is cut to 123.
        const QString fraction = (match.captured(7) + u"000"_qs).left(3);
        millis = fraction.toInt();
    }
    const QTime time(match.hasCaptured(4) ? number(4) : 0, match.hasCaptured(5) ? number(5) : 0,
                     match.hasCaptured(6) ? number(6) : 0, millis);
    if (!time.isValid())
        return std::nullopt;
    if (!match.hasCaptured(8))
        return QDateTime(date, time); // local
    qint64 offsetSeconds = 0;
    if (match.hasCaptured(9)) {
        const int hours = number(10);
        const int minutes = match.hasCaptured(11) ? number(11) : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign is applied to the finished sum, so minutes count in the same direction as
        // hours: "-0330" is -(3 * 60 + 30) * 60 = -12600 seconds.
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.captured(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    // The clock reading is taken as if it were UTC, then the offset is removed: 14:07:09 +0100
    // becomes 13:07:09 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

QList<GitCommit> parseGitLog(const QString& output) {
    QList<GitCommit> commits;
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0); // local
    for (const QString& line : output.split(u'\n')) {
        if (line.isEmpty())
            continue;
        // The split keeps empty parts, so a commit without decorations still has its seven fields.
        const QStringList fields = line.split(gitFieldSeparator);
        if (fields.size() < logFieldCount)
            continue;
        commits.append(commitFromFields(fields, epoch));
    }
    return commits;
}

QStringList splitRefs(const QString& decoration) {
    QStringList refs;
    if (decoration.isEmpty())
        return refs;
    // "HEAD -> main, tag: v1" gives "HEAD -> main" and "tag: v1"; the arrow is left for the caller
    // to interpret.
    for (const QString& piece : decoration.split(u',')) {
        const QString ref = piece.trimmed();
        if (!ref.isEmpty())
            refs.append(ref);
    }
    return refs;
}

QList<GitBranch> parseGitBranches(const QString& output) {
    QList<GitBranch> branches;
    for (const QString& rawLine : output.split(u'\n')) {
        QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        GitBranch branch;
        if (line.startsWith(u"* ")) {
            branch.isCurrent = true;
            // The marker is removed first so that the tests below find their text at the start: "*
            // (HEAD detached at 1a2b3c)" is then skipped, and the list has no current branch.
            line = line.mid(2).trimmed();
        } else if (line.startsWith(u"+ ")) {
            // Checked out in another worktree; a branch name never holds a blank,
            // so the marker is no part of it.
            line = line.mid(2).trimmed();
        }
        // "(HEAD detached at …)", "(no branch, rebasing …)": no branch to list.
        if (line.startsWith(u"(HEAD detached") || line.startsWith(u"(no branch"))
            continue;
        if (line.contains(u" -> "))
            continue;
        if (line.startsWith(u"remotes/")) {
            branch.isRemote = true;
            line = line.mid(8);
        }
        branch.name = line;
        branches.append(branch);
    }
    return branches;
}

std::optional<GitCommitDetail> parseGitCommitDetail(const QString& output,
                                                    const QDateTime& fallbackDate) {
    const QStringList fields = output.split(gitFieldSeparator);
    // Empty output still splits into one empty field, so it ends here as absent.
    if (fields.size() < logFieldCount)
        return std::nullopt;
    GitCommitDetail detail;
    detail.commit = commitFromFields(fields, fallbackDate);
    if (fields.size() > logFieldCount) {
        // The body is the eighth field. Its lines are tested trimmed but stored untrimmed, which
        // keeps their indentation.
        for (const QString& line : fields.at(logFieldCount).split(u'\n')) {
            if (!line.trimmed().isEmpty())
                detail.body.append(line);
        }
    }
    return detail;
}

QList<GitChangedFile> parseNameStatus(const QString& output) {
    QList<GitChangedFile> files;
    // "M", "a.txt", "R087", "old", "new" and a last empty token come from one edit and one rename;
    // the NUL that ends the output causes the empty one, which the loop skips.
    const QStringList tokens = output.split(QChar(0));
    qsizetype index = 0;
    while (index < tokens.size()) {
        const QString code = tokens.at(index).trimmed();
        ++index;
        if (code.isEmpty())
            continue;
        const bool twoPaths = code.startsWith(u'R') || code.startsWith(u'C');
        const qsizetype needed = twoPaths ? 2 : 1;
        // The index already stands on the first path, so this asks whether the one or two paths
        // are really there before they are read.
        if (index + needed > tokens.size())
            break; // cut short: no path follows
        GitChangedFile file;
        // Drops the similarity score: "R087" becomes "R".
        file.status = code.left(1);
        if (twoPaths) {
            file.oldPath = tokens.at(index);
            file.path = tokens.at(index + 1);
        } else {
            file.path = tokens.at(index);
        }
        // Moves on before the empty-path test, so a skipped entry cannot make the next status be
        // read from a path.
        index += needed;
        if (file.path.isEmpty())
            continue;
        files.append(file);
    }
    return files;
}

QList<GitChangedFile> parsePorcelainStatus(const QString& output) {
    QList<GitChangedFile> files;
    const QStringList entries = output.split(QChar(0));
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QString& entry = entries.at(index);
        // "XY path": two columns, a blank, at least one character of path.
        if (entry.size() < 4)
            continue;
        const QChar x = entry.at(0);
        const QChar y = entry.at(1);
        GitChangedFile file;
        file.path = entry.mid(3);
        // The unmerged pairs must be tested before the single columns, or "AA" would pass for an
        // added file and "DD" for a deleted one. Otherwise the index column wins: "AM" gives "A",
        // and " M" falls through to "M".
        if (x == u'?' && y == u'?')
            file.status = u"?"_qs;
        else if (isUnmergedPair(QStringView(entry).left(2)))
            file.status = u"U"_qs;
        else
            file.status = (x == u' ' || x == u'?') ? QString(y) : QString(x);
        // A rename or copy is followed by its original path.
        const bool moved = x == u'R' || x == u'C' || y == u'R' || y == u'C';
        if (moved && index + 1 < entries.size()) {
            // Consumes the original path; left in place, the next round would read it as an entry
            // and take its first two characters for status columns.
            ++index;
            file.oldPath = entries.at(index);
        }
        files.append(file);
    }
    return files;
}

} // namespace kestrany
