/*
 * Checks the word diff of two lines from the bottom up: splitting text into tokens, marking the
 * tokens outside a common subsequence, turning the marks into column ranges, and caching finished
 * diffs by their pair of texts. A text goes through tokenizeWords and wordDiff, whose two token
 * lists feed changedRanges. The describe helper writes such a list as one string, so that an
 * expected result fits in a table cell. The order of calls matters in the cache test, where it
 * decides which pair is evicted.
 */
#include "text/word_diff.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrany;

namespace {

// Tokens as text: changed ones in brackets, e.g. "foo ( a ,   [b] )".
std::string describe(const std::vector<WordDiffToken>& tokens) {
    // An empty list gives an empty string, which the rows with an empty side expect. The separator
    // is written before a token once something is in the string, so none trails at the end.
    std::string out;
    for (const WordDiffToken& token : tokens) {
        if (!out.empty())
            out += '|';
        out += token.changed ? "[" + token.text.toStdString() + "]" : token.text.toStdString();
    }
    return out;
}

TEST(WordDiffTest, Tokenizer) {
    const struct {
        const char* name;
        QString text;
        QStringList tokens;
    } cases[] = {
        {"empty", QString(), {}},
        {"words and punctuation",
         QStringLiteral("foo(a_1, b)"),
         {QStringLiteral("foo"), QStringLiteral("("), QStringLiteral("a_1"), QStringLiteral(","),
          QStringLiteral(" "), QStringLiteral("b"), QStringLiteral(")")}},
        {"each blank is its own token",
         QStringLiteral("a  b"),
         {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("b")}},
        {"an accented letter is not a word character",
         QStringLiteral("caf\u00e9s"),
         {QStringLiteral("caf"), QStringLiteral("\u00e9"), QStringLiteral("s")}},
        {"a character outside the basic plane stays whole",
         QStringLiteral("x\U0001F600y"),
         {QStringLiteral("x"), QStringLiteral("\U0001F600"), QStringLiteral("y")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenizeWords(c.text), c.tokens);
        // Joined tokens must give the text back unchanged. changedRanges sees the tokens and not
        // the line, so a dropped character would shift the columns after it.
        EXPECT_EQ(tokenizeWords(c.text).join(QString()), c.text);
    }
}

TEST(WordDiffTest, MarksTokensOutsideTheCommonSubsequence) {
    const struct {
        const char* name;
        QString left;
        QString right;
        std::string leftTokens;
        std::string rightTokens;
    } cases[] = {
        {"one word differs", QStringLiteral("foo(a, b)"), QStringLiteral("foo(a, c)"),
         "foo|(|a|,| |[b]|)", "foo|(|a|,| |[c]|)"},
        // Two alignments of length 1 exist (keep "a" or keep "b"); walking back,
        // a tie takes the right token as changed first, so "b" is the one kept.
        {"tie-break on swapped words", QStringLiteral("a b"), QStringLiteral("b a"), "[a]|[ ]|b",
         "b|[ ]|[a]"},
        {"tie-break keeps the later match", QStringLiteral("x y"), QStringLiteral("y x"),
         "[x]|[ ]|y", "y|[ ]|[x]"},
        {"the right side empty", QStringLiteral("a b"), QString(), "[a]|[ ]|[b]", ""},
        {"the left side empty", QString(), QStringLiteral("c"), "", "[c]"},
        {"both empty", QString(), QString(), "", ""},
        {"equal texts", QStringLiteral("same text"), QStringLiteral("same text"), "same| |text",
         "same| |text"},
        {"case matters", QStringLiteral("Foo"), QStringLiteral("foo"), "[Foo]", "[foo]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WordDiff diff = wordDiff(c.left, c.right);
        EXPECT_EQ(describe(diff.left), c.leftTokens);
        EXPECT_EQ(describe(diff.right), c.rightTokens);
        // The one-sided call must agree with the full diff: true asks for the left list, false for
        // the right.
        EXPECT_EQ(wordDiffTokens(c.left, c.right, true), diff.left);
        EXPECT_EQ(wordDiffTokens(c.left, c.right, false), diff.right);
    }
}

TEST(WordDiffTest, ChangedRangesAreColumnsOfChangedTokens) {
    // Before the replaced word stand "int" (3 units), a blank, the emoji (2), a blank, the equals
    // sign and a blank: 3+1+2+1+1+1 = 9. The word is three units long, so its range is 9 to 12
    // with the end exclusive.
    const WordDiff diff = wordDiff(QStringLiteral("int \U0001F600 = old + 1;"),
                                   QStringLiteral("int \U0001F600 = new + 2;"));
    // Columns count UTF-16 units: the emoji takes two.
    EXPECT_EQ(changedRanges(diff.left), (std::vector<ColumnRange>{{9, 12}, {15, 16}}));
    // Adjacent changed tokens merge into one range.
    EXPECT_EQ(changedRanges(wordDiff(QStringLiteral("a b"), QString()).left),
              (std::vector<ColumnRange>{{0, 3}}));
    EXPECT_TRUE(changedRanges({}).empty());
}

TEST(WordDiffTest, HugeLinesAreMarkedChangedWholeInsteadOfFillingTheTable) {
    // 1,100 tokens a side: 1.21 million cells, over the limit.
    QString left;
    QString right;
    for (int i = 0; i < 550; ++i) {
        left += QStringLiteral("w ");
        right += QStringLiteral("w ");
    }
    // The one difference between the sides. A filled table would give the range 0 to 1, so a range
    // over the whole line shows that the fallback was taken.
    right[0] = u'v';
    // Guards the premise: with a limit of 1,210,000 cells or more the checks below would test the
    // ordinary path, so the test stops here.
    ASSERT_GT(qint64(tokenizeWords(left).size()) * tokenizeWords(right).size(), kMaxWordDiffCells);
    const WordDiff diff = wordDiff(left, right);
    EXPECT_EQ(changedRanges(diff.left), (std::vector<ColumnRange>{{0, int(left.size())}}));
    EXPECT_EQ(changedRanges(diff.right), (std::vector<ColumnRange>{{0, int(right.size())}}));

    // Just under the limit the table is filled: only the one differing word.
    const QString smallLeft = left.left(1000);
    const QString smallRight = right.left(1000);
    // 1000 characters are 500 words and 500 blanks, hence 1,000,000 cells a pair, which the limit
    // must still admit.
    ASSERT_LE(qint64(tokenizeWords(smallLeft).size()) * tokenizeWords(smallRight).size(),
              kMaxWordDiffCells);
    EXPECT_EQ(changedRanges(wordDiff(smallLeft, smallRight).right),
              (std::vector<ColumnRange>{{0, 1}}));
}

TEST(WordDiffTest, CacheKeepsRecentPairsAndEvictsTheOldest) {
    WordDiffCache cache(2);
    const QString a = QStringLiteral("a b");
    const QString b = QStringLiteral("a c");
    // The address tells a cached entry from a recomputed one, so the entry must not move while
    // other pairs come and go.
    const WordDiff* first = &cache.get(a, b);
    EXPECT_EQ(*first, wordDiff(a, b));
    EXPECT_EQ(&cache.get(a, b), first); // the same entry, not a new diff
    cache.get(b, a);
    cache.get(a, b);                                     // a|b becomes the most recent
    cache.get(QStringLiteral("x"), QStringLiteral("y")); // evicts b|a
    EXPECT_EQ(cache.size(), 2);
    // Without the repeated get before "x" and "y", a|b would have been the oldest pair and
    // evicted, leaving this pointer without its entry.
    EXPECT_EQ(&cache.get(a, b), first);
    // The key holds both texts: swapping them is another pair.
    EXPECT_EQ(describe(cache.get(b, a).left), "a| |[c]");
}

} // namespace
