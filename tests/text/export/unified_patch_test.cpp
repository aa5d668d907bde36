// The unified patch: hunk shape on hand-made rows, and round trips through
// patch(1) and git apply on real files decoded the way the text page does.

#include "text/export/text_export.h"

#include "diff/line_diff.h"
#include "support/temp_dir.h"
#include "text/text_decoding.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <random>

namespace kestrany {
namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

DiffLine same(int line) {
    DiffLine row;
    row.leftLine = row.rightLine = line;
    row.leftContent = row.rightContent = u"l%1"_s.arg(line);
    return row;
}

DiffLine modified(int line) {
    DiffLine row = same(line);
    row.rightContent = u"r%1"_s.arg(line);
    row.status = DiffStatus::modified;
    return row;
}

// n rows numbered 1..n on both sides, the given 0-based rows modified; a last
// row holding the empty piece after the final line end, as decoded files have.
DiffRows rowsWithChanges(int n, std::initializer_list<int> changed) {
    DiffRows rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(same(i + 1));
    for (int i : changed)
        rows[size_t(i)] = modified(i + 1);
    // This row is not a line of the file. It stands for the text after the last newline, and with
    // it the patch must not contain a No newline marker.
    DiffLine end;
    end.leftLine = end.rightLine = n + 1;
    end.leftContent = end.rightContent = QString();
    rows.push_back(end);
    return rows;
}

QStringList hunkHeaders(const QString& patch) {
    QStringList headers;
    for (const QString& line : patch.split(u'\n'))
        if (line.startsWith(u"@@"_s))
            headers << line;
    return headers;
}

TEST(UnifiedPatch, HunksKeepThreeRowsOfContextAndMergeWhenTheyTouch) {
    struct Case {
        const char* name;
        DiffRows rows;
        QStringList headers;
    };
    const Case cases[] = {
        {"no change gives the two header lines only", rowsWithChanges(20, {}), {}},
        {"one change in the middle: rows 2..8", rowsWithChanges(20, {5}), {u"@@ -3,7 +3,7 @@"_s}},
        {"hunks 2..8 and 9..15 touch and merge",
         rowsWithChanges(20, {5, 12}),
         {u"@@ -3,14 +3,14 @@"_s}},
        {"a same row between the contexts keeps two hunks",
         rowsWithChanges(20, {5, 13}),
         {u"@@ -3,7 +3,7 @@"_s, u"@@ -11,7 +11,7 @@"_s}},
        {"a changed first row starts at row 0", rowsWithChanges(20, {0}), {u"@@ -1,4 +1,4 @@"_s}},
        {"a changed last line ends at the last line",
         rowsWithChanges(20, {19}),
         {u"@@ -17,4 +17,4 @@"_s}},
    };
    for (const Case& c : cases) {
        const QString patch = buildUnifiedPatch(c.rows, u"a"_s, u"b"_s);
        EXPECT_TRUE(patch.startsWith(u"--- a\n+++ b\n"_s)) << c.name;
        EXPECT_EQ(hunkHeaders(patch), c.headers) << c.name;
        EXPECT_FALSE(patch.contains(u"No newline"_s)) << c.name;
    }
    EXPECT_EQ(buildUnifiedPatch({}, u"a"_s, u"b"_s), u"--- a\n+++ b\n"_s);
}

TEST(UnifiedPatch, RowLinesByStatusAndTextsKeptUnescaped) {
    DiffRows rows;
    DiffLine moved;
    moved.status = DiffStatus::moved;
    moved.leftLine = 1;
    moved.leftContent = u"a < b & \"c\""_s;
    rows.push_back(moved);
    DiffLine mod = modified(2);
    mod.rightLine = 1;
    rows.push_back(mod);
    DiffLine added;
    added.status = DiffStatus::added;
    added.rightLine = 2;
    added.rightContent = u"new"_s;
    rows.push_back(added);
    DiffLine header; // a semantic header row: no line of either file
    header.isHeader = true;
    // The status says changed, but a row without line numbers must add nothing to the hunk or to
    // its counts, which stay at two lines a side.
    header.status = DiffStatus::modified;
    rows.push_back(header);
    DiffLine end;
    end.leftLine = 3;
    end.rightLine = 3;
    end.leftContent = end.rightContent = QString();
    rows.push_back(end);
    EXPECT_EQ(buildUnifiedPatch(rows, u"x"_s, u"y"_s),
              u"--- x\n+++ y\n@@ -1,2 +1,2 @@\n-a < b & \"c\"\n-l2\n+r2\n+new\n"_s);
}

TEST(UnifiedPatch, SemanticSameRowsWithOtherTextOrOneSideAreChanges) {
    // A semantic block (rows with a group) that pairs a re-indented line as
    // same and shows an added blank line as a one-sided same row.
    const auto row = [](std::optional<int> left, std::optional<int> right, const char* leftText,
                        const char* rightText) {
        DiffLine r;
        r.leftLine = left;
        r.rightLine = right;
        if (left)
            r.leftContent = QString::fromUtf8(leftText);
        if (right)
            r.rightContent = QString::fromUtf8(rightText);
        // The status is never set, so the second and third rows must be seen as changes from their
        // texts and line numbers.
        r.groupId = 1;
        return r;
    };
    DiffRows rows = {row(1, 1, "a", "a"), row(2, 2, "b", "  b"), row(std::nullopt, 3, "", ""),
                     row(3, 4, "c", "c"), row(4, 5, "", "")};
    // Left holds a, b and c; right holds a, an indented b, a blank line and c, hence 3 lines
    // against 4. The added blank line appears as a lone plus sign.
    EXPECT_EQ(buildUnifiedPatch(rows, u"x"_s, u"y"_s),
              u"--- x\n+++ y\n@@ -1,3 +1,4 @@\n a\n-b\n+  b\n+\n c\n"_s);
    // The near miss: equal text on both sides of every row is no change.
    rows[1].rightContent = u"b"_s;
    // After the erase rows[2] is c and rows[3] the end row; their right numbers drop by one to
    // close the gap.
    rows.erase(rows.begin() + 2);
    rows[2].rightLine = 3;
    rows[3].rightLine = 4;
    EXPECT_EQ(buildUnifiedPatch(rows, u"x"_s, u"y"_s), u"--- x\n+++ y\n"_s);
}

// ---- Round trips -------------------------------------------------------------

struct Outcome {
    // Stays at -1 when the tool did not finish, so that such a run is not taken for exit code 0.
    int code = -1;
    QByteArray err;
};

Outcome runTool(const QString& program, const QStringList& args, const QString& dir,
                const QByteArray& input) {
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // git must not find a repository above the scratch folder.
    env.insert(u"GIT_CEILING_DIRECTORIES"_s, QDir(dir).absolutePath() + u"/.."_s);
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.write(input);
    // Sends end of input once the patch is written. Both tools read it from standard input and
    // would otherwise wait for more until the time limit.
    process.closeWriteChannel();
    // A tool that fails to start or runs past 30 seconds gives the default Outcome; the QProcess
    // destructor kills it if it still runs.
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitCode(), process.readAllStandardError()};
}

// The file's bytes as each tool left them. The two work on separate copies, in p and g, so neither
// sees what the other wrote.
struct Applied {
    QByteArray byPatch;
    QByteArray byGit;
};

// Decodes both sides as the text page does, diffs them, writes the patch and
// applies it to a copy of the left file with each tool.
Applied applyBothWays(const QByteArray& left, const QByteArray& right, DiffAlgorithm algorithm,
                      const std::string& context) {
    DiffOptions options;
    options.diffAlgorithm = algorithm;
    const DiffRows rows =
        computeLineDiff(decodeTextBytes(left).lines, decodeTextBytes(right).lines, options);
    const QByteArray patch = buildUnifiedPatch(rows, u"L/f.txt"_s, u"R/f.txt"_s).toUtf8();
    TempDir t;
    Applied result;
    // patch -p0 takes L/f.txt, the one of the two names that exists there.
    t.write(u"p/L/f.txt"_s, left);
    // With no fuzz, patch refuses a hunk whose context does not match exactly, so a wrong context
    // line cannot slip through. The batch option keeps it from asking questions.
    const Outcome patched =
        runTool(u"patch"_s, {u"-p0"_s, u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s},
                t.filePath(u"p"_s), patch);
    EXPECT_EQ(patched.code, 0) << context << "\n" << patch.constData() << patched.err.constData();
    result.byPatch = readAll(t.filePath(u"p/L/f.txt"_s));
    // git apply strips the first component, as with a/ and b/.
    t.write(u"g/f.txt"_s, left);
    const Outcome applied = runTool(u"git"_s, {u"apply"_s, u"--whitespace=nowarn"_s, u"-"_s},
                                    t.filePath(u"g"_s), patch);
    EXPECT_EQ(applied.code, 0) << context << "\n" << patch.constData() << applied.err.constData();
    result.byGit = readAll(t.filePath(u"g/f.txt"_s));
    return result;
}

class PatchRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(u"patch"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"git"_s).isEmpty())
            GTEST_SKIP() << "patch or git is not installed (scripts/setup.sh installs both)";
    }
};

constexpr DiffAlgorithm kLineAlgorithms[] = {DiffAlgorithm::myers, DiffAlgorithm::patience,
                                             DiffAlgorithm::histogram};

TEST_F(PatchRoundTrip, AppliedPatchGivesTheRightFileByteForByte) {
    struct Case {
        const char* name;
        QByteArray left;
        QByteArray right;
    };
    // Where just the final line end differs, the last line c has equal text on both sides and must
    // still be replaced. In CRLF to LF the lines differ by their carriage returns alone, so the
    // exact bytes come out only if the patch carries them.
    const Case cases[] = {
        {"one line changed", "a\nb\nc\n", "a\nB\nc\n"},
        {"CRLF on both sides", "one\r\ntwo\r\nthree\r\n", "one\r\n2\r\nthree\r\nfour\r\n"},
        {"CRLF to LF", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"left without final line end", "a\nb\nc", "a\nb\nc\n"},
        {"right without final line end", "a\nb\nc\n", "a\nb\nc"},
        {"neither with final line end, last line changed", "a\nb\nc", "a\nb\nC"},
        {"no final line end, change far above", "1\n2\n3\n4\n5\n6\n7\n8\n9",
         "1\nX\n3\n4\n5\n6\n7\n8\n9"},
        {"CRLF without final line end", "a\r\nb\r\nc", "a\r\nB\r\nc"},
        {"empty left side", "", "new\nlines\n"},
        {"empty right side", "old\nlines\n", ""},
        {"empty left, right without line end", "", "x"},
        {"only line endings: blank lines added", "a\n", "a\n\n\n"},
        {"Unicode", "Grüße\n日本語\n😀 emoji\n", "Grüße\n中文\n😀 emoji\nñ\n"},
    };
    for (const Case& c : cases) {
        for (DiffAlgorithm algorithm : kLineAlgorithms) {
            const std::string context =
                std::string(c.name) + " / " + memberName(algorithm).toStdString();
            const Applied applied = applyBothWays(c.left, c.right, algorithm, context);
            EXPECT_EQ(applied.byPatch, c.right) << context;
            EXPECT_EQ(applied.byGit, c.right) << context;
        }
    }
}

// Lines from a small pool, so that repeats, blank lines and moves all occur.
QByteArray randomText(std::mt19937& rng, bool crlf) {
    static const char* const pool[] = {"alpha", "beta", "", "  gamma", "delta\t", "ε", "}", "{"};
    const int lines = std::uniform_int_distribution<int>(0, 25)(rng);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        // 0 to 7 are the indexes of the eight pool entries and must follow the pool's size.
        text += pool[std::uniform_int_distribution<int>(0, 7)(rng)];
        text += crlf ? "\r\n" : "\n";
    }
    // About one non-empty text in three loses its final line end. It goes as a whole, two bytes
    // for CRLF, so that no lone carriage return is left behind.
    if (!text.isEmpty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        text.chop(crlf ? 2 : 1);
    return text;
}

TEST_F(PatchRoundTrip, RandomPairsApplyExactly) {
    // A fixed seed makes the pairs the same on each run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 rng(61041);
    for (int round = 0; round < 12; ++round) {
        const bool crlf = round % 4 == 3;
        const QByteArray left = randomText(rng, crlf);
        const QByteArray right = randomText(rng, crlf);
        // Equal texts give a patch without hunks, which leaves the tools nothing to apply. Both
        // texts are drawn before this, so skipping does not shift the later rounds.
        if (left == right)
            continue;
        for (DiffAlgorithm algorithm : kLineAlgorithms) {
            const std::string context =
                "round " + std::to_string(round) + " / " + memberName(algorithm).toStdString();
            const Applied applied = applyBothWays(left, right, algorithm, context);
            EXPECT_EQ(applied.byPatch, right) << context;
            EXPECT_EQ(applied.byGit, right) << context;
        }
    }
}

} // namespace
} // namespace kestrany
