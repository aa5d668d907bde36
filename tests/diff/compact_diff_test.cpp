/*
 * Runs compactLineDiff and the row-list driver dispatchLineDiff on the same generated line pairs
 * and requires equal rows once the compact runs are materialized. Texts come from randomText and
 * mutated, variants supplies the options, and hold turns each text into a LineTexts. The expected
 * rows are computed from the strings of those same LineTexts, so splitting and UTF-8 validation
 * are checked separately at the end, against fixed cases and QStringDecoder. The generators have
 * fixed seeds, so a failing round can be repeated.
 */
#include "diff/compact_diff.h"
#include "diff/line_diff.h"
#include "diff/line_texts.h"
#include "script_checks.h"

#include <QStringDecoder>
#include <gtest/gtest.h>
#include <random>

// The compact diff must give exactly the rows of the row-list driver: the
// command line writes its output from it, and the views keep the rows. Random
// pairs over small alphabets (so that lines repeat, blocks move and trimming,
// pairing and both moved-block passes all get work) are run both ways, under
// every algorithm and the options that change how lines compare, with the
// lines held as UTF-8 bytes and as strings.

namespace kestrany {
namespace {

// A text with n breaks gives n + 1 lines, so an empty text is one empty line and a final break
// adds an empty last line.
QStringList splitLines(const QString& text, bool ignoreLineEndings) {
    QString normalised = text;
    if (ignoreLineEndings) {
        // CRLF has to go first: replacing lone CRs before it would turn each CRLF into two breaks.
        // "\r\r\n" becomes "\r\n" here and "\n\n" after the next step, so it counts as two breaks.
        normalised.replace(u"\r\n"_qs, u"\n"_qs);
        normalised.replace(u'\r', u'\n');
    }
    return normalised.split(u'\n');
}

// Lines that repeat, differ only in case or blanks, hold multi-byte and
// four-byte sequences, or are long enough to matter for the similarity pass.
const char* const kAlphabet[] = {
    "",
    "a",
    "A",
    " a",
    "a ",
    "b",
    "é",
    "\xF0\x9F\x98\x80 x",
    "}",
    "    return value;",
    "\t x  y",
    "alpha beta gamma delta epsilon zeta eta theta",
    "ALPHA beta gamma delta epsilon zeta eta theta",
};

// Draws from the first `alphabet` entries of kAlphabet, so the value must lie between 1 and the
// table's size; a small value makes lines repeat often. Breaks go between lines, and a final one
// is added half of the time, so zero lines give either an empty text or a single break.
QByteArray randomText(std::mt19937& random, int lines, int alphabet, bool lineEndMix) {
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        if (i > 0) {
            // With mixed ends, a CR, an empty line and an LF can meet and read as one CRLF, so a
            // text may split into fewer lines than were asked for.
            const uint32_t kind = lineEndMix ? random() % 4 : 0;
            text += kind == 0 ? "\n" : kind == 1 ? "\r\n" : kind == 2 ? "\r" : "\r\r\n";
        }
        text += kAlphabet[random() % static_cast<uint32_t>(alphabet)];
    }
    if (random() % 2)
        text += "\n";
    return text;
}

// A copy with lines changed, inserted, deleted and blocks moved.
QByteArray mutated(std::mt19937& random, const QByteArray& text, int alphabet) {
    // Splits at LF only, so a CR stays attached to its line and moves with it.
    QList<QByteArray> lines = text.split('\n');
    // Between 0 and 7 edits, so some copies come back unchanged and exercise the all-same result.
    const int edits = static_cast<int>(random() % 8);
    // Deletions can empty the list, and the position below is drawn modulo its size, so the loop
    // has to stop then.
    for (int e = 0; e < edits && !lines.isEmpty(); ++e) {
        const auto at = static_cast<qsizetype>(random() % static_cast<uint32_t>(lines.size()));
        switch (random() % 4) {
        case 0:
            lines[at] = kAlphabet[random() % static_cast<uint32_t>(alphabet)];
            break;
        case 1:
            lines.insert(at, kAlphabet[random() % static_cast<uint32_t>(alphabet)]);
            break;
        case 2:
            lines.removeAt(at);
            break;
        default: {
            // Takes 1 to 6 lines, cut short at the end of the text: at index 8 of 10 lines, at
            // most 2.
            const qsizetype length = std::min<qsizetype>(1 + random() % 6, lines.size() - at);
            const QList<QByteArray> block = lines.mid(at, length);
            lines.remove(at, length);
            // Drawn after the removal, against the shortened list. The + 1 allows insertion after
            // the last line and keeps the modulus above zero when the block was the whole text.
            const auto where =
                static_cast<qsizetype>(random() % static_cast<uint32_t>(lines.size() + 1));
            // Inserting at where + k keeps the block's lines in their own order.
            for (qsizetype k = 0; k < block.size(); ++k)
                lines.insert(where + k, block[k]);
        }
        }
    }
    return lines.join('\n');
}

// The name only labels failures and repeats for each algorithm, so the failure message prints the
// algorithm as well.
struct Variant {
    const char* name;
    DiffOptions options;
};

// Crosses 4 algorithms with 5 option sets, giving 20 variants. Each set starts from a fresh copy
// of `plain`, so no option leaks from one variant into the next.
std::vector<Variant> variants() {
    std::vector<Variant> out;
    for (const DiffAlgorithm algorithm : {DiffAlgorithm::histogram, DiffAlgorithm::myers,
                                          DiffAlgorithm::patience, DiffAlgorithm::semantic}) {
        DiffOptions plain;
        plain.diffAlgorithm = algorithm;
        out.push_back({"plain", plain});
        DiffOptions noMoves = plain;
        noMoves.detectMoves = false;
        out.push_back({"no moves", noMoves});
        DiffOptions ignoring = plain;
        ignoring.ignoreCase = true;
        ignoring.ignoreAllWhitespace = true;
        out.push_back({"ignore case and blanks", ignoring});
        DiffOptions trailing = plain;
        trailing.ignoreTrailingWhitespace = true;
        out.push_back({"ignore trailing blanks", trailing});
        DiffOptions lineEnds = plain;
        // This option also changes how a text is split, so the test has to pass it to hold as well
        // as to the diff.
        lineEnds.ignoreLineEndings = true;
        out.push_back({"ignore line endings", lineEnds});
    }
    return out;
}

// Each side as UTF-8 bytes, as the decoded strings, or one of each.
enum class Holding { bytes, strings, mixed };

// Both ways of holding must yield the same lines for the same text. The byte path dereferences the
// optional without a check, so the text has to be valid UTF-8, which the entries of kAlphabet are.
LineTexts hold(const QByteArray& text, bool ignoreLineEndings, bool asBytes) {
    if (asBytes)
        return *LineTexts::fromUtf8(text, ignoreLineEndings);
    // Removes one leading byte-order mark, as LineTexts::fromUtf8 does; otherwise the first line
    // could differ between the two ways of holding.
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    return LineTexts::fromStrings(splitLines(QString::fromUtf8(body), ignoreLineEndings));
}

// Covers 300 rounds of 20 variants and 3 holdings, 18,000 comparisons. Every third round pairs
// unrelated texts and the others pair a text with its mutated copy.
TEST(CompactLineDiff, GivesTheRowsOfTheRowListDriver) {
    std::mt19937 random(20261227);
    const std::vector<Variant> all = variants();
    for (int round = 0; round < 300; ++round) {
        // Ranges from 1 to the size of kAlphabet; at 1 every generated line is empty.
        const int alphabet = 1 + static_cast<int>(random() % std::size(kAlphabet));
        const bool lineEndMix = round % 5 == 4;
        QByteArray leftText =
            randomText(random, static_cast<int>(random() % 60), alphabet, lineEndMix);
        QByteArray rightText = round % 3 == 0 ? randomText(random, static_cast<int>(random() % 60),
                                                           alphabet, lineEndMix)
                                              : mutated(random, leftText, alphabet);
        // Only the right text gets the mark, so unless it is dropped, the first lines of otherwise
        // equal texts would differ.
        if (round % 7 == 0)
            rightText.prepend("\xEF\xBB\xBF");
        for (const Variant& variant : all) {
            for (const Holding holding : {Holding::bytes, Holding::strings, Holding::mixed}) {
                const bool ignoreLineEndings = variant.options.ignoreLineEndings;
                // Mixed holds the left side as bytes and the right as strings, so a line must
                // compare equal across the two representations.
                const LineTexts left =
                    hold(leftText, ignoreLineEndings, holding != Holding::strings);
                const LineTexts right =
                    hold(rightText, ignoreLineEndings, holding == Holding::bytes);
                // Taking the strings from the LineTexts gives both drivers identical lines, so a
                // mismatch below points to the diff and not to the splitting.
                const QStringList leftLines = left.toStrings();
                const QStringList rightLines = right.toStrings();
                const DiffRows expected = dispatchLineDiff(leftLines, rightLines, variant.options);
                const CompactRows compact = compactLineDiff(left, right, variant.options);
                // Runs hold line indices rather than text, so materialize needs the same left and
                // right that were compared.
                ASSERT_EQ(compact.materialize(left, right), expected)
                    << "round " << round << ", " << variant.name << ", algorithm "
                    << memberName(variant.options.diffAlgorithm).toStdString() << ", holding "
                    << int(holding) << "\nleft: " << leftText.toStdString()
                    << "\nright: " << rightText.toStdString();
            }
        }
    }
}

// Blocks of many distinct lines, moved whole or with a few lines changed, so
// that both passes of the moved-block search pair blocks, across inputs large
// enough to trim a long head and tail.
TEST(CompactLineDiff, PairsMovedBlocksAsTheRowListDriverDoes) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        QList<QByteArray> lines;
        // 400 lines drawn from 300 numbers, so some lines repeat and a moved block is not always
        // identified by a single line.
        for (int i = 0; i < 400; ++i)
            lines.append("line " + QByteArray::number(random() % 300) + " of the file");
        QList<QByteArray> right = lines;
        for (int move = 0; move < 6; ++move) {
            // The size is back at 400 for each move, so `at` is at most 379 and a block of 2 to 11
            // lines always fits.
            const qsizetype at = random() % (right.size() - 20);
            QList<QByteArray> block = right.mid(at, 2 + random() % 10);
            right.remove(at, block.size());
            // Half of the blocks get one altered line, so they no longer match their origin
            // exactly and need the similarity pass.
            if (random() % 2)
                block[random() % block.size()] += "!";
            // Stays below the current size, so a block never lands after the last line and both
            // sides keep the same final line.
            const qsizetype where = random() % right.size();
            for (qsizetype k = 0; k < block.size(); ++k)
                right.insert(where + k, block[k]);
        }
        const LineTexts left = *LineTexts::fromUtf8(lines.join('\n'), false);
        const LineTexts rightTexts = *LineTexts::fromUtf8(right.join('\n'), false);
        for (const DiffAlgorithm algorithm :
             {DiffAlgorithm::histogram, DiffAlgorithm::myers, DiffAlgorithm::patience}) {
            DiffOptions options;
            options.diffAlgorithm = algorithm;
            const DiffRows expected =
                dispatchLineDiff(left.toStrings(), rightTexts.toStrings(), options);
            ASSERT_EQ(compactLineDiff(left, rightTexts, options).materialize(left, rightTexts),
                      expected)
                << "round " << round;
        }
    }
}

// Large enough that the lines are hashed and interned on several threads: an
// edited copy and an unrelated pair, with lines that repeat.
TEST(CompactLineDiff, LargeInputsGiveTheRowsOfTheRowListDriver) {
    // Lines come from 30,000 numbers plus a frequent "}", so many repeat. The unrelated pair has
    // only the "}" lines and the empty last line in common.
    std::mt19937 random(5);
    QByteArray base;
    for (int i = 0; i < 40000; ++i)
        base += random() % 10 == 0 ? QByteArray("}\n")
                                   : "value " + QByteArray::number(random() % 30000) + ";\n";
    QByteArray other;
    for (int i = 0; i < 38000; ++i)
        other += random() % 10 == 0 ? QByteArray("}\n")
                                    : "other " + QByteArray::number(random() % 30000) + ";\n";
    // A separate generator keeps the edits independent of how many draws the two texts used.
    std::mt19937 editing(6);
    const QByteArray edits = mutated(editing, base, static_cast<int>(std::size(kAlphabet)));
    for (const QByteArray& right : {edits, other}) {
        const LineTexts left = *LineTexts::fromUtf8(base, false);
        const LineTexts rightTexts = *LineTexts::fromUtf8(right, false);
        // Guards the premise of this test: 40,001 + 38,001 lines for the unrelated pair, and the
        // edited copy loses at most 7 lines. Smaller inputs would still pass the comparison
        // without reaching the size it is meant for.
        ASSERT_GE(left.size() + rightTexts.size(), 65536);
        EXPECT_EQ(compactLineDiff(left, rightTexts, DiffOptions()).materialize(left, rightTexts),
                  dispatchLineDiff(left.toStrings(), rightTexts.toStrings(), DiffOptions()));
    }
}

TEST(CompactLineDiff, RunsJoinWhereTheyCanAndCountTheRows) {
    const LineTexts left = *LineTexts::fromUtf8("a\nb\nc\nd\ne", false);
    const LineTexts right = *LineTexts::fromUtf8("a\nB\nc\nd\nx\ny\ne", false);
    DiffOptions options;
    options.diffAlgorithm = DiffAlgorithm::myers;
    const CompactRows rows = compactLineDiff(left, right, options);
    const std::vector<RowRun> expected = {
        {DiffStatus::same, 0, 0, 1, 0}, {DiffStatus::modified, 1, 1, 1, 0},
        {DiffStatus::same, 2, 2, 2, 0}, {DiffStatus::added, -1, 4, 2, 0},
        {DiffStatus::same, 4, 6, 1, 0},
    };
    EXPECT_EQ(rows.runs, expected);
    // Counts add up run lengths, not runs: the same rows are 1 + 2 + 1 = 4 out of 7.
    const std::array<qint64, 5> counts = rows.counts();
    EXPECT_EQ(counts[int(DiffStatus::same)], 4);
    EXPECT_EQ(counts[int(DiffStatus::added)], 2);
    EXPECT_EQ(counts[int(DiffStatus::modified)], 1);
    EXPECT_FALSE(rows.allSame());
    EXPECT_TRUE(compactLineDiff(left, left, options).allSame());
}

// Blank lines only: the common head and tail take nearly all of them, and the
// runs stay a handful however many lines there are.
TEST(CompactLineDiff, IdenticalLineRunsStayAFewRuns) {
    const QByteArray leftText(200000, '\n');
    // The left has 200,001 empty lines; the right has 199,000, then x, then a final empty one.
    // Trimming 199,000 at the head and 1 at the tail leaves 1,000 empty lines against x.
    const QByteArray rightText = QByteArray(199000, '\n') + "x\n";
    const LineTexts left = *LineTexts::fromUtf8(leftText, false);
    const LineTexts right = *LineTexts::fromUtf8(rightText, false);
    const CompactRows rows = compactLineDiff(left, right, DiffOptions());
    // An upper bound rather than an exact list, because the comparison below already fixes the
    // rows.
    EXPECT_LE(rows.runs.size(), 4u);
    EXPECT_EQ(rows.materialize(left, right),
              dispatchLineDiff(left.toStrings(), right.toStrings(), DiffOptions()));
}

// Each case lists the exact lines expected. Without ignoreLineEndings only LF breaks a line; with
// it CR, LF and CRLF each count as one break. Only the first byte-order mark is dropped, and a
// second stays as U+FEFF.
TEST(LineTexts, SplitsUtf8AsTheDecoderDoes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ignoreLineEndings;
        QStringList lines;
    };
    const Case cases[] = {
        {"empty", "", false, {u""_qs}},
        {"final line end", "a\nb\n", false, {u"a"_qs, u"b"_qs, u""_qs}},
        {"no final line end", "a\nb", false, {u"a"_qs, u"b"_qs}},
        {"CR stays in the line", "a\r\nb", false, {u"a\r"_qs, u"b"_qs}},
        {"every line end",
         "a\r\nb\rc\nd\r\r\n",
         true,
         {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u""_qs, u""_qs}},
        {"one byte-order mark dropped",
         "\xEF\xBB\xBF\xEF\xBB\xBFx",
         false,
         {QString(QChar(0xFEFF)) + u"x"_qs}},
        {"byte-order mark alone", "\xEF\xBB\xBF", false, {u""_qs}},
        {"long run of breaks", QByteArray(40, '\n'), false, QStringList(41, QString())},
    };
    for (const Case& c : cases) {
        const std::optional<LineTexts> texts = LineTexts::fromUtf8(c.bytes, c.ignoreLineEndings);
        ASSERT_TRUE(texts) << c.name;
        EXPECT_EQ(texts->toStrings(), c.lines) << c.name;
        // Lengths are in UTF-16 units even when the text is held as bytes: the kept mark followed
        // by x is 4 bytes but has length 2.
        for (qsizetype i = 0; i < texts->size(); ++i)
            EXPECT_EQ(texts->utf16Length(i), c.lines[i].size()) << c.name << " line " << i;
    }
    // Gives the position just past a line's break: 2 after "a\n", 3 after "a\r\n" since both
    // characters belong to the break. The last line has no break, so its result is the end of the
    // text, 4.
    EXPECT_EQ(LineTexts::fromUtf8("a\nb", false)->endAfterBreak(0), 2);
    EXPECT_EQ(LineTexts::fromUtf8("a\r\nb", true)->endAfterBreak(0), 3);
    EXPECT_EQ(LineTexts::fromUtf8("a\r\nb", true)->endAfterBreak(1), 4);
}

// Whether bytes are UTF-8 decides the encoding of the whole file: the test
// must be the strict decoder's, including truncated sequences, surrogates,
// overlong forms and noncharacters.
TEST(LineTexts, AcceptsExactlyWhatTheStrictDecoderAccepts) {
    // Up to 5 pieces are joined, so a truncated piece may be completed by the next one: C3
    // followed by 80 is a valid sequence, while C3 at the end of a line is not.
    std::mt19937 random(99);
    const char* const pieces[] = {"a",
                                  "\n",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xEF\xBF\xBE",
                                  "\xED\xA0\x80",
                                  "\xC0\x80",
                                  "\xF4\x90\x80\x80",
                                  "\xC3",
                                  "\xE2\x82",
                                  "\x80",
                                  "\xFF",
                                  "\r"};
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int count = static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k)
            bytes += pieces[random() % std::size(pieces)];
        // Stateless makes an incomplete sequence an error within the same call instead of carrying
        // it into the next line, and ConvertInitialBom keeps a leading mark as a character.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        bool valid = true;
        // Splitting at LF cannot change the verdict, because that byte never occurs inside a
        // multi-byte sequence. One bad line makes the whole text invalid.
        for (const QByteArray& line : bytes.split('\n')) {
            const QString decoded = decoder.decode(line);
            valid = valid && !decoder.hasError();
        }
        EXPECT_EQ(LineTexts::fromUtf8(bytes, false).has_value(), valid)
            << bytes.toHex().toStdString();
    }
}

} // namespace
} // namespace kestrany
