/*
 * Feeds hand-written git output to the parsers and compares the structures they return, so no
 * repository or git program is needed. The helper fields joins the input parts with NUL
 * characters, and utc and local build the expected dates. The log and detail parsers meet the same
 * date forms but replace an unreadable date differently. The two listings of changed files put the
 * old and new path of a rename in opposite order.
 */
#include "git/git_parsers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

// A NUL cannot occur in a path, so blanks, pipes and arrows inside a value need no quoting.
const QChar nul(0);

QString fields(const QStringList& parts) {
    return parts.join(nul);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// An offset is subtracted to reach UTC: 14:07:09 -0230 becomes 16:37:09, and 00:30 +0100 falls on
// the day before at 23:30. Digits beyond milliseconds are cut, so .1234 gives 123 ms. The whole
// text must match, so one trailing blank is enough for refusal.
TEST(TryParseDateTime, AcceptsIsoFormsAndRefusesNearMisses) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2024-03-05 14:07:09 +0100", utc(2024, 3, 5, 13, 7, 9)},
        {"2024-03-05 14:07:09 -0230", utc(2024, 3, 5, 16, 37, 9)},
        {"2024-03-05T14:07:09Z", utc(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05T14:07:09+01:00", utc(2024, 3, 5, 13, 7, 9)},
        {"2024-03-05T14:07:09+01", utc(2024, 3, 5, 13, 7, 9)},
        {"2024-03-05 00:30:00 +0100", utc(2024, 3, 4, 23, 30, 0)},
        {"2024-03-05T14:07:09.1234Z", utc(2024, 3, 5, 14, 7, 9, 123)},
        {"20240305T140709Z", utc(2024, 3, 5, 14, 7, 9)},
        {"2024-03-05", local(2024, 3, 5)},
        {"2024-03-05 14:07", local(2024, 3, 5, 14, 7)},
        {"2024-03-05T14:07:09", local(2024, 3, 5, 14, 7, 9)},
        {"2024-02-30 10:00:00 +0000", std::nullopt}, // no such day
        {"2024-13-05 10:00:00 +0000", std::nullopt},
        {"2024-03-05 24:00:00 +0000", std::nullopt},
        {"2024-03-05 14:07:09 +0100 ", std::nullopt}, // trailing blank
        {"2024-03-05 14:07:09 +01000", std::nullopt},
        {"2024-3-5", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = tryParseDateTime(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(*parsed, *c.expected);
        // Equality compares instants, so on a machine set to UTC a local time would equal a UTC
        // one; the time spec needs its own check.
        EXPECT_EQ(parsed->timeSpec(), c.expected->timeSpec());
    }
}

TEST(ParseGitLog, ReadsRecordsAndSkipsShortOnes) {
    // Three records with a blank line after the first. The last has six of the seven fields and is
    // dropped, which leaves two commits.
    const QString output =
        fields({u"aaa111"_qs, u"aaa"_qs, u"Subject | with pipe"_qs, u"Ann"_qs, u"ann@x.org"_qs,
                u"2024-03-05 14:07:09 +0100"_qs, u"HEAD -> main, tag: v1, origin/main"_qs}) +
        u"\n\n"_qs +
        fields({u" bbb222 "_qs, u"bbb"_qs, u"Second"_qs, u"Bob"_qs, u"bob@x.org"_qs,
                u"not a date"_qs, u""_qs}) +
        u"\n"_qs +
        fields({u"ccc"_qs, u"c"_qs, u"six fields"_qs, u"C"_qs, u"c@x"_qs,
                u"2024-03-05 14:07:09 +0100"_qs});
    const QList<GitCommit> commits = parseGitLog(output);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[0].hash, u"aaa111"_qs);
    EXPECT_EQ(commits[0].shortHash, u"aaa"_qs);
    EXPECT_EQ(commits[0].subject, u"Subject | with pipe"_qs);
    EXPECT_EQ(commits[0].authorName, u"Ann"_qs);
    EXPECT_EQ(commits[0].authorEmail, u"ann@x.org"_qs);
    EXPECT_EQ(commits[0].date, utc(2024, 3, 5, 13, 7, 9));
    EXPECT_EQ(commits[0].refs, (QStringList{u"HEAD -> main"_qs, u"tag: v1"_qs, u"origin/main"_qs}));
    EXPECT_EQ(commits[1].hash, u"bbb222"_qs); // trimmed
    EXPECT_TRUE(commits[1].refs.isEmpty());
    // An unreadable date does not drop the commit; it falls back to the epoch in local time.
    EXPECT_EQ(commits[1].date, QDateTime::fromMSecsSinceEpoch(0));
    EXPECT_EQ(commits[1].date.timeSpec(), Qt::LocalTime);
}

TEST(SplitRefs, KeepsEntriesAsPrinted) {
    EXPECT_TRUE(splitRefs(QString()).isEmpty());
    EXPECT_EQ(splitRefs(u"HEAD"_qs), QStringList{u"HEAD"_qs});
    // Cut at the commas this gives four pieces; the two empty ones are dropped and the others
    // trimmed, while prefixes such as tag: stay.
    EXPECT_EQ(splitRefs(u" HEAD -> main ,, tag: v1.0,"_qs),
              (QStringList{u"HEAD -> main"_qs, u"tag: v1.0"_qs}));
}

// The flags after the name are remote and current. A leading star marks the current branch, a plus
// one checked out elsewhere. Pointer lines and entries in parentheses give no branch, so a
// detached HEAD leaves none current.
TEST(ParseGitBranches, ListsLocalThenRemoteAndSkipsPointers) {
    struct Case {
        const char* name;
        QString output;
        QList<GitBranch> expected;
    };
    const Case cases[] = {
        {"current, local, remote HEAD pointer, remote",
         u"* main\n  feature\n  remotes/origin/HEAD -> origin/main\n  remotes/origin/main\n"_qs,
         {{u"main"_qs, false, true},
          {u"feature"_qs, false, false},
          {u"origin/main"_qs, true, false}}},
        {"detached HEAD",
         u"* (HEAD detached at 1a2b3c4)\n  main\n"_qs,
         {{u"main"_qs, false, false}}},
        {"rebase in progress",
         u"* (no branch, rebasing main)\n  main\n"_qs,
         {{u"main"_qs, false, false}}},
        {"checked out in another worktree",
         u"* main\n+ wip\n"_qs,
         {{u"main"_qs, false, true}, {u"wip"_qs, false, false}}},
        {"a name holding remotes/ later keeps it",
         u"  team/remotes/x\n"_qs,
         {{u"team/remotes/x"_qs, false, false}}},
        {"empty", u"\n \n"_qs, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseGitBranches(c.output), c.expected);
    }
}

// Seven fields are required; an eighth, the body, is optional. The fallback lies years from the
// dates in the records, so it is plain which of the two was used.
TEST(ParseGitCommitDetail, SplitsTheBodyAndFallsBackOnTheDate) {
    const QDateTime fallback = utc(2030, 1, 2, 3, 4, 5);
    EXPECT_FALSE(parseGitCommitDetail(fields({u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs,
                                              u"2024-03-05 14:07:09 +0100"_qs}),
                                      fallback)
                     .has_value());

    const std::optional<GitCommitDetail> noBody = parseGitCommitDetail(
        fields({u"h"_qs, u"s"_qs, u"Subj"_qs, u"A"_qs, u"a@x"_qs, u"bad"_qs, u"HEAD"_qs}),
        fallback);
    ASSERT_TRUE(noBody.has_value());
    EXPECT_TRUE(noBody->body.isEmpty());
    EXPECT_EQ(noBody->commit.date, fallback);
    EXPECT_EQ(noBody->commit.refs, QStringList{u"HEAD"_qs});

    const std::optional<GitCommitDetail> detail = parseGitCommitDetail(
        fields({u"h"_qs, u"s"_qs, u"Subj"_qs, u"A"_qs, u"a@x"_qs, u"2024-03-05 14:07:09 +0100"_qs,
                u""_qs, u"First | line\n\n  indented\n \t\nlast\n"_qs}),
        fallback);
    ASSERT_TRUE(detail.has_value());
    // Of five lines, the empty one and the one holding only a blank and a tab are dropped; the
    // others keep their indentation.
    EXPECT_EQ(detail->body, (QStringList{u"First | line"_qs, u"  indented"_qs, u"last"_qs}));
    EXPECT_EQ(detail->commit.date, utc(2024, 3, 5, 13, 7, 9));
}

// R and C take two paths, old before new, the other letters here one. The parser has to advance
// three fields at R087 but two at M, or it would misread everything after. The score is dropped,
// and paths are not trimmed.
TEST(ParseNameStatus, ReadsStatusesRenamesAndExactPaths) {
    const QString output =
        fields({u"M"_qs, u"src/a file.c"_qs, u"R087"_qs, u"old.c"_qs, u"new.c"_qs, u"A"_qs,
                u"café.txt"_qs, u"C100"_qs, u"x"_qs, u"y"_qs, u"D"_qs, u" lead"_qs, u""_qs});
    const QList<GitChangedFile> files = parseNameStatus(output);
    const QList<GitChangedFile> expected = {
        {u"M"_qs, u"src/a file.c"_qs, std::nullopt}, {u"R"_qs, u"new.c"_qs, u"old.c"_qs},
        {u"A"_qs, u"café.txt"_qs, std::nullopt},     {u"C"_qs, u"y"_qs, u"x"_qs},
        {u"D"_qs, u" lead"_qs, std::nullopt},
    };
    EXPECT_EQ(files, expected);

    // Cut short: a rename without its new path is no entry.
    EXPECT_EQ(parseNameStatus(fields({u"M"_qs, u"a"_qs, u"R100"_qs, u"old"_qs})),
              (QList<GitChangedFile>{{u"M"_qs, u"a"_qs, std::nullopt}}));
    EXPECT_TRUE(parseNameStatus(QString()).isEmpty());
}

// The columns stand for index and working tree. The seven conflict pairs must be recognised before
// single letters, or AA would read as added and DD as deleted. Otherwise the index letter wins, so
// MD gives M, and the second column counts when the first is blank.
TEST(ParsePorcelainStatus, MapsColumnPairsToStatuses) {
    struct Case {
        QString entry;
        QString status;
    };
    const Case cases[] = {
        {u" M a"_qs, u"M"_qs}, {u"M  a"_qs, u"M"_qs}, {u"?? a"_qs, u"?"_qs}, {u"UU a"_qs, u"U"_qs},
        {u"AA a"_qs, u"U"_qs}, {u"DD a"_qs, u"U"_qs}, {u"AU a"_qs, u"U"_qs}, {u"UA a"_qs, u"U"_qs},
        {u"DU a"_qs, u"U"_qs}, {u"UD a"_qs, u"U"_qs}, {u"AM a"_qs, u"A"_qs}, {u" D a"_qs, u"D"_qs},
        {u"MD a"_qs, u"M"_qs}, {u" T a"_qs, u"T"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const QList<GitChangedFile> files = parsePorcelainStatus(c.entry + nul);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].status, c.status);
        EXPECT_EQ(files[0].path, u"a"_qs);
        EXPECT_FALSE(files[0].oldPath.has_value());
    }
}

// Here a rename has its new path first and the old one in the next field, whichever column holds
// the R. The lone M is too short for an entry and is skipped without upsetting the one after it.
TEST(ParsePorcelainStatus, ReadsRenamesAndKeepsPathsUnquoted) {
    const QString output =
        fields({u"R  new.txt"_qs, u"old.txt"_qs, u"?? dir/with space.txt"_qs,
                u" M caf\u00e9 -> x.txt"_qs, u"M"_qs, u" R b"_qs, u"a"_qs, u""_qs});
    const QList<GitChangedFile> expected = {
        {u"R"_qs, u"new.txt"_qs, u"old.txt"_qs},
        {u"?"_qs, u"dir/with space.txt"_qs, std::nullopt},
        {u"M"_qs, u"caf\u00e9 -> x.txt"_qs, std::nullopt}, // an arrow in a name is no rename
        {u"R"_qs, u"b"_qs, u"a"_qs},
    };
    EXPECT_EQ(parsePorcelainStatus(output), expected);
}

} // namespace
} // namespace kestrany
