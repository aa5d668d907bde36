/*
 * Checks how a line is turned into the text it is compared by, and how these texts become the
 * small numbers a diff works on. Ignore patterns are tried on the raw line first and replace it by
 * a fixed marker; otherwise the options fold line endings, whitespace and case. Interning then
 * gives equal normalised texts equal ids, with one table shared by both sides and the left side
 * numbered first. The tests that count warnings share the global log, so they set it up and clear
 * it before they compile a pattern.
 */
#include "base/logger.h"
#include "diff/line_interner.h"
#include "diff/normalize.h"
#include "script_checks.h"

#include <gtest/gtest.h>
#include <thread>

namespace kestrany {
namespace {

QString u16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The flags are positional: case, line endings, trailing whitespace, all whitespace. Ignore
// patterns stay at their default.
DiffOptions withFlags(bool ignoreCase, bool lineEndings, bool trailing, bool all) {
    DiffOptions options;
    options.ignoreCase = ignoreCase;
    options.ignoreLineEndings = lineEndings;
    options.ignoreTrailingWhitespace = trailing;
    options.ignoreAllWhitespace = all;
    return options;
}

TEST(NormalizeLineForCompare, FoldsWhatTheOptionsAskFor) {
    struct Case {
        const char* name;
        std::u16string_view line;
        DiffOptions options;
        std::u16string_view expected;
    };
    // The rows also fix the order of the steps. With line endings and trailing whitespace both
    // ignored, "a\r\n" ends as "a", because the line feed left by the first step is trimmed as
    // whitespace. With all whitespace ignored, inner runs shrink to one space and the ends are
    // trimmed, so "  a \t b  " gives "a b".
    const Case cases[] = {
        {"no options keep the line", u"  A\tb \r", {}, u"  A\tb \r"},
        {"CR LF becomes LF", u"a\r\n", withFlags(false, true, false, false), u"a\n"},
        {"a lone CR becomes LF", u"a\rb\r", withFlags(false, true, false, false), u"a\nb\n"},
        {"CR LF with trailing whitespace ignored", u"a\r\n", withFlags(false, true, true, false),
         u"a"},
        {"trailing whitespace only at the end", u"  a  ", withFlags(false, false, true, false),
         u"  a"},
        {"trailing NEL, BOM and ideographic space", u"a\u0085\uFEFF\u3000",
         withFlags(false, false, true, false), u"a"},
        {"both whitespace options: all-whitespace wins", u"  a \t b  ",
         withFlags(false, false, true, true), u"a b"},
        {"a line of blanks becomes empty", u"     ", withFlags(false, false, false, true), u""},
        {"unicode spaces collapse", u"a\u00A0\u2003b", withFlags(false, false, false, true),
         u"a b"},
        // NEXT LINE is not in the collapsing class, but trimming takes it at an end.
        {"NEL inside stays", u"a\u0085b", withFlags(false, false, false, true), u"a\u0085b"},
        {"NEL at the end is trimmed", u"a \u0085", withFlags(false, false, false, true), u"a"},
        {"lower case", u"ÄbC", withFlags(true, false, false, false), u"äbc"},
        {"lower case after collapsing", u" X  Y ", withFlags(true, false, false, true), u"x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeLineForCompare(u16(c.line), c.options), u16(c.expected));
    }
}

TEST(NormalizeLineForCompare, IgnorePatternsSeeTheRawLineCaseSensitively) {
    DiffOptions comments;
    // Anchored at the start of the line, so "  // a" is ignored as a whole while "x // c", with
    // code before the comment, is compared as usual.
    comments.ignorePatterns = QStringLiteral("^\\s*//");
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("  // a"), comments), ignoredLineMarker());
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("// b"), comments), ignoredLineMarker());
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("x // c"), comments),
              QStringLiteral("x // c"));

    DiffOptions skip;
    skip.ignorePatterns = QStringLiteral("SKIP");
    // Ignoring case applies to the comparison and not to the patterns: "skip: x" does not match
    // SKIP and is kept. "SKIP: X" matches, which also shows that the pattern sees the line before
    // it is lower-cased.
    skip.ignoreCase = true;
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("skip: x"), skip), QStringLiteral("skip: x"));
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("SKIP: X"), skip), ignoredLineMarker());

    // Patterns run before whitespace folding.
    DiffOptions anchored;
    anchored.ignorePatterns = QStringLiteral("^x$");
    anchored.ignoreAllWhitespace = true;
    // The raw line has blanks around the x and does not match ^x$, although the folded text would.
    // The result is therefore the folded line and not the marker.
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral(" x "), anchored), QStringLiteral("x"));
}

TEST(NormalizeLineForCompare, IgnoredMarkerIsNulIgnoredNul) {
    const QString& marker = ignoredLineMarker();
    // The size is 1 + 11 + 1. It is asserted first because the reads at fixed positions below
    // would be out of range on a shorter marker.
    ASSERT_EQ(marker.size(), 13);
    EXPECT_EQ(marker.at(0), QChar(0));
    EXPECT_EQ(marker.mid(1, 11), QStringLiteral("__IGNORED__"));
    EXPECT_EQ(marker.at(12), QChar(0));
}

TEST(CompileIgnorePatterns, SplitsTrimsAndSkipsBlankPieces) {
    EXPECT_TRUE(compileIgnorePatterns(QStringLiteral("\n   \n\t\r\n")).isEmpty());
    // Splitting at the line feeds leaves "  foo\r", an empty piece, "bar  " and another empty
    // piece. Trimming removes the carriage return too, so patterns typed with CR LF endings work,
    // and blank pieces are dropped. An empty pattern would match every line.
    const QList<QRegularExpression> list =
        compileIgnorePatterns(QStringLiteral("  foo\r\n\nbar  \n"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].pattern(), QStringLiteral("foo"));
    EXPECT_EQ(list[1].pattern(), QStringLiteral("bar"));
}

TEST(CompileIgnorePatterns, InvalidPieceIsWarnedOnceAndSkipped) {
    setUpLogging(false); // records are kept once logging is set up
    clearLogRecords();
    // The first piece, "([", does not compile; the second is valid and must still work. The text
    // is used three times below, twice through the options and once directly, yet a single warning
    // is expected because the compiled list is cached by its text.
    const QString text = QStringLiteral("([\nfoo");
    DiffOptions options;
    options.ignorePatterns = text;
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("a foo b"), options), ignoredLineMarker());
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral("a bar"), options), QStringLiteral("a bar"));
    EXPECT_EQ(compileIgnorePatterns(text).size(), 1);

    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].message, QStringLiteral("Invalid ignore pattern \"([\""));
    ASSERT_TRUE(records[0].error.has_value());
    EXPECT_FALSE(records[0].error->isEmpty());
}

TEST(CompileIgnorePatterns, EachThreadKeepsItsOwnCache) {
    setUpLogging(false);
    clearLogRecords();
    // Differs from the text in the test above: a text already compiled on this thread could come
    // from the cache and log nothing.
    const QString text = QStringLiteral("(unclosed per thread");
    EXPECT_TRUE(compileIgnorePatterns(text).isEmpty());
    EXPECT_TRUE(compileIgnorePatterns(text).isEmpty());
    std::thread worker([&text] { EXPECT_TRUE(compileIgnorePatterns(text).isEmpty()); });
    // The worker must have finished before the records are counted. The two calls on the main
    // thread add one warning and the worker adds the second.
    worker.join();
    EXPECT_EQ(logRecords().size(), 2u) << "one warning per thread and pattern text";
}

TEST(CompileIgnorePatterns, BackslashSDoesNotMatchNextLine) {
    // As in ECMAScript, NEXT LINE is no whitespace for `\s`.
    DiffOptions options;
    options.ignorePatterns = QStringLiteral("^\\s+$");
    // NEXT LINE is trimmed as whitespace by the normalisation, but no such option is set here, so
    // the line comes back unchanged.
    EXPECT_EQ(normalizeLineForCompare(u16(u"\u0085"), options), u16(u"\u0085"));
    EXPECT_EQ(normalizeLineForCompare(QStringLiteral(" \t"), options), ignoredLineMarker());
}

TEST(InternLines, NumbersTextsInOrderOfFirstAppearanceLeftFirst) {
    DiffOptions options;
    options.ignoreCase = true;
    InternTable table;
    // The table lives across both calls, which makes the ids comparable between the sides. With
    // case ignored, left "b", "A", "B" become b = 0, a = 1 and b = 0 again; on the right "a" and
    // "b" reuse their ids and "c" gets the next free one, 2.
    const LineIds left = internLines(
        {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B")}, options, table);
    const LineIds right = internLines(
        {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}, options, table);
    EXPECT_EQ(left, (LineIds{0, 1, 0}));
    EXPECT_EQ(right, (LineIds{1, 2, 0}));
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(QStringLiteral("c")), 2u);
}

TEST(InternLines, IgnoredLinesShareOneId) {
    DiffOptions options;
    options.ignorePatterns = QStringLiteral("^#");
    InternTable table;
    const LineIds left =
        internLines({QStringLiteral("# one"), QStringLiteral("x")}, options, table);
    const LineIds right =
        internLines({QStringLiteral("x"), QStringLiteral("# two")}, options, table);
    // "# one" and "# two" both turn into the marker and so share id 0, which makes ignored lines
    // equal to each other whatever they contain.
    EXPECT_EQ(left, (LineIds{0, 1}));
    EXPECT_EQ(right, (LineIds{1, 0}));
}

// The driver's interner must give exactly the ids of internLines, whatever the
// options, on sub-ranges too, and however often lines repeat.
TEST(LineInterner, GivesTheIdsOfInternLines) {
    std::mt19937 random(8);
    // The pieces differ in just what the options can fold: case, blanks at either end, line
    // endings, empty and blank lines, and a line the pattern ignores. Whether two of them share an
    // id depends on the options of the round.
    const QString pieces[] = {QStringLiteral("a"),   QStringLiteral("A"),   QStringLiteral(" a"),
                              QStringLiteral("a "),  QStringLiteral("# x"), QStringLiteral("b\r"),
                              QStringLiteral("b\n"), QStringLiteral(""),    QStringLiteral("  "),
                              QStringLiteral("B")};
    auto randomLines = [&](int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            QString line = pieces[random() % std::size(pieces)];
            if (random() % 3 == 0)
                line += pieces[random() % std::size(pieces)];
            lines.append(line);
        }
        return lines;
    };
    for (int round = 0; round < 200; ++round) {
        DiffOptions options;
        options.ignoreCase = random() % 2 == 0;
        options.ignoreLineEndings = random() % 2 == 0;
        options.ignoreTrailingWhitespace = random() % 2 == 0;
        options.ignoreAllWhitespace = random() % 3 == 0;
        options.ignorePatterns = random() % 3 == 0 ? QStringLiteral("^#") : QString();
        const QStringList left = randomLines(static_cast<int>(random() % 50));
        // Even rounds take an unrelated right side, odd rounds the left side with one line
        // removed, as in a typical small edit.
        QStringList right = round % 2 == 0 ? randomLines(static_cast<int>(random() % 50)) : left;
        if (round % 2 == 1 && !right.isEmpty())
            right.removeAt(static_cast<qsizetype>(random() % right.size()));
        // The start may equal the size, so empty ranges are covered as well.
        const int leftFrom = left.isEmpty() ? 0 : static_cast<int>(random() % (left.size() + 1));
        const int rightFrom = right.isEmpty() ? 0 : static_cast<int>(random() % (right.size() + 1));

        InternTable table;
        const LineIds expectedLeft = internLines(left.mid(leftFrom), options, table);
        const LineIds expectedRight = internLines(right.mid(rightFrom), options, table);
        detail::LineInterner interner(options, 4); // small, so the table grows
        const LineIds gotLeft = interner.internLeft(left, leftFrom, static_cast<int>(left.size()));
        // The left side has to be interned first, since its ids are handed to the right side and
        // the numbering continues from there.
        const LineIds gotRight =
            interner.internRight(right, rightFrom, static_cast<int>(right.size()), gotLeft);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_EQ(gotLeft, expectedLeft);
        EXPECT_EQ(gotRight, expectedRight);
        // Ids are given out without gaps, so equal sizes mean that both found the same number of
        // different texts.
        EXPECT_EQ(interner.size(), static_cast<std::size_t>(table.size()));
    }
}

} // namespace
} // namespace kestrany
