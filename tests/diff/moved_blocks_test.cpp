/*
 * Checks that text removed in one place and added in another is reported as one moved block with a
 * shared id, and that the edit distance behind that decision is exact. Small row lists go from
 * makeRows through detectMovedBlocks to movedIds, which turns the result into a plain vector to
 * compare. fullLevenshtein is the slow yardstick for the bounded distance and, inside
 * referenceMovedIds, for whole random row lists. The similarity step is also run on bare blocks
 * with several helper counts, and the pairs must come out equal and in equal order. The random
 * generators have fixed seeds, so a failing round can be repeated.
 */
#include "diff/moved_blocks.h"
#include "diff/normalize.h"
#include "diff/row_passes.h"
#include "script_checks.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

// Rows are written as a string of codes: 'r' removed, 'a' added, 's' same,
// 'm' modified; texts per row come alongside.
DiffRows makeRows(const char* codes, const QStringList& texts) {
    DiffRows rows;
    int leftLine = 0;
    int rightLine = 0;
    for (int i = 0; codes[i] != 0; ++i) {
        DiffLine r;
        // There must be one text for each code, as the text is taken at the same index as the
        // code.
        const QString text = texts.at(i);
        switch (codes[i]) {
        case 'r':
            r.leftLine = ++leftLine;
            r.leftContent = text;
            r.status = DiffStatus::removed;
            break;
        case 'a':
            r.rightLine = ++rightLine;
            r.rightContent = text;
            r.status = DiffStatus::added;
            break;
        // Any code other than 'r' and 'a' lands here and advances both sides. Both sides get the
        // same text even for 'm', so a modified row made here differs from a same row in its
        // status alone.
        default:
            r.leftLine = ++leftLine;
            r.rightLine = ++rightLine;
            r.leftContent = text;
            r.rightContent = text;
            r.status = codes[i] == 'm' ? DiffStatus::modified : DiffStatus::same;
            break;
        }
        rows.push_back(r);
    }
    return rows;
}

// The moved-block id of each row, 0 for rows that are not moved.
std::vector<int> movedIds(const DiffRows& rows) {
    std::vector<int> ids;
    // A moved row without an id shows up as -1, which no expected vector contains, so a forgotten
    // id fails the comparison instead of passing for an unmoved row.
    for (const DiffLine& r : rows)
        ids.push_back(r.status == DiffStatus::moved ? r.movedBlockId.value_or(-1) : 0);
    return ids;
}

QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

TEST(DetectMovedBlocks, PairsBlocksByTextThenBySimilarity) {
    struct Case {
        const char* name;
        const char* codes;
        QStringList texts;
        std::vector<int> ids;
    };
    // Entry i of ids belongs to code i. In the third case the first added T takes the first
    // removed T in the exact pass and gets id 1. The second added T finds that same first twin
    // already used and is left over, and the similarity pass then pairs it with the second removed
    // T under id 2.
    const Case cases[] = {
        {"a block moved past unchanged rows", "rssa", texts({"X", "s1", "s2", "X"}), {1, 0, 0, 1}},
        {"only the first removed twin pairs",
         "rsrsa",
         texts({"T", "s", "T", "s", "T"}),
         {1, 0, 0, 0, 1}},
        {"the second twin pairs by similarity, later",
         "rsrsasa",
         texts({"T", "s", "T", "s", "T", "s", "T"}),
         {1, 0, 2, 0, 1, 0, 2}},
        {"a removed run right before an added run is two blocks", "ra", texts({"Q", "Q"}), {1, 1}},
        {"no added block", "rrs", texts({"x", "y", "z"}), {0, 0, 0}},
        {"different texts stay", "rsa", texts({"abc", "s", "xyz"}), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Names the case in the output of a failing check, which would otherwise show just two
        // vectors of ids.
        SCOPED_TRACE(c.name);
        const DiffRows rows = makeRows(c.codes, c.texts);
        EXPECT_EQ(movedIds(detectMovedBlocks(rows, DiffOptions::defaults())), c.ids);
    }
}

TEST(DetectMovedBlocks, SimilarityPairNumberedAfterExactPairs) {
    // Removed blocks: A (similar to the later added A'), B. Added: A', B.
    const QString a = QStringLiteral("the quick brown fox jumps over the lazy dog");
    // "jumps" becomes "jumped" by one substitution and one insertion, so the distance is 2 over
    // the longer length of 44, about 0.95. The texts are not equal, so the exact pass leaves them
    // to the similarity pass.
    const QString aEdited = QStringLiteral("the quick brown fox jumped over the lazy dog");
    DiffRows rows =
        makeRows("rsrsasa", {a, QStringLiteral("s"), QStringLiteral("B"), QStringLiteral("s"),
                             aEdited, QStringLiteral("s"), QStringLiteral("B")});
    // The exact pass runs over all added blocks before the similarity pass starts, so B gets id 1
    // although A' comes earlier in the rows. Numbering in row order would give 1 to the A pair
    // instead.
    EXPECT_EQ(movedIds(detectMovedBlocks(rows, DiffOptions::defaults())),
              (std::vector<int>{2, 0, 1, 0, 2, 0, 1}));
}

TEST(DetectMovedBlocks, MovedRowsKeepOnlyTheirSide) {
    DiffRows rows = makeRows("rsa", texts({"X", "s", "X"}));
    // The expected rows below start from a default DiffLine and set no group, so this id has to be
    // gone from the moved row. Without setting it here, a leftover group id could not be noticed.
    rows[0].groupId = 3;
    const DiffRows result = detectMovedBlocks(rows, DiffOptions::defaults());
    DiffLine left;
    left.leftLine = 1;
    left.leftContent = QStringLiteral("X");
    left.status = DiffStatus::moved;
    left.movedBlockId = 1;
    EXPECT_EQ(result[0], left);
    DiffLine right;
    right.rightLine = 2;
    right.rightContent = QStringLiteral("X");
    right.status = DiffStatus::moved;
    right.movedBlockId = 1;
    EXPECT_EQ(result[2], right);
    // The row between the two moved ones must come back exactly as it went in.
    EXPECT_EQ(result[1], rows[1]);
}

TEST(DetectMovedBlocks, ExactPassComparesNormalisedText) {
    DiffOptions options;
    options.ignoreCase = true;
    const DiffRows rows = makeRows("rsa", texts({"Foo", "s", "foo"}));
    // With case ignored both texts normalise to "foo" and pair exactly. With the defaults they
    // differ in one of three characters, which scores about 0.67 and is too low for the similarity
    // pass as well.
    EXPECT_EQ(movedIds(detectMovedBlocks(rows, options)), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(movedIds(detectMovedBlocks(rows, DiffOptions::defaults())),
              (std::vector<int>{0, 0, 0}));
}

TEST(DetectMovedBlocks, LengthRatioDecidesWhetherADistanceIsComputed) {
    // 100 against 117 code units differ by 17/117 < 0.16: compared, and similar
    // enough (1 - 17/117). 100 against 120: 20/120 > 0.16, not paired.
    const QString base(100, u'a');
    struct Case {
        QString added;
        int expected;
    };
    const Case cases[] = {
        {base + QString(17, u'a'), 1},
        {base + QString(20, u'a'), 0},
    };
    for (const Case& c : cases) {
        DiffRows rows = makeRows("rsa", {base, QStringLiteral("s"), c.added});
        EXPECT_EQ(movedIds(detectMovedBlocks(rows, DiffOptions::defaults()))[0], c.expected)
            << c.added.size();
    }
}

TEST(DetectMovedBlocks, SimilarityMustExceedTheThresholdStrictly) {
    // 25 code units, 4 substitutions: 1 - 4/25 = 0.84 exactly; 3 give 0.88.
    const QString base = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const QString four = QStringLiteral("ABCDefghijklmnopqrstuvwxy");
    const QString three = QStringLiteral("ABCdefghijklmnopqrstuvwxy");
    EXPECT_DOUBLE_EQ(blockSimilarity(base, four), 0.84);
    // The defaults compare case, so each upper-case letter counts as one substitution. A score of
    // exactly 0.84 leaves the blocks unpaired, while 0.88 below pairs them. A change from > to >=
    // in the comparison would show up here.
    EXPECT_EQ(movedIds(detectMovedBlocks(makeRows("rsa", {base, QStringLiteral("s"), four}),
                                         DiffOptions::defaults()))[0],
              0);
    EXPECT_EQ(movedIds(detectMovedBlocks(makeRows("rsa", {base, QStringLiteral("s"), three}),
                                         DiffOptions::defaults()))[0],
              1);
}

TEST(DetectMovedBlocks, LongBlocksPairOnlyExactly) {
    // One character over the length limit of 3000. The edited copy would score 1 - 1/3001, far
    // above the threshold, yet it stays unpaired because the similarity pass skips blocks this
    // long. The identical copy still pairs, as the exact pass has no such limit.
    const QString longText(3001, u'q');
    QString nearly = longText;
    nearly[1500] = u'z';
    EXPECT_EQ(movedIds(detectMovedBlocks(makeRows("rsa", {longText, QStringLiteral("s"), nearly}),
                                         DiffOptions::defaults()))[0],
              0);
    EXPECT_EQ(movedIds(detectMovedBlocks(makeRows("rsa", {longText, QStringLiteral("s"), longText}),
                                         DiffOptions::defaults()))[0],
              1);
    // Exactly 3000 code units are still within the limit, so one changed character is tolerated
    // here.
    const QString fits(3000, u'q');
    QString fitsNearly = fits;
    fitsNearly[1500] = u'z';
    EXPECT_EQ(movedIds(detectMovedBlocks(makeRows("rsa", {fits, QStringLiteral("s"), fitsNearly}),
                                         DiffOptions::defaults()))[0],
              1);
}

TEST(DetectMovedBlocks, TooManyBlockPairsSkipTheSimilarityPass) {
    // 400 removed and 501 added blocks (200,400 pairs), separated by same rows.
    // The first added block is an exact copy of a removed one; the last one is
    // only similar.
    auto build = [](int added) {
        DiffRows rows;
        // The rows carry a status and texts but no line numbers, so the pairing has to work from
        // these alone.
        auto push = [&rows](DiffStatus status, const QString& text) {
            DiffLine r;
            r.status = status;
            if (status == DiffStatus::removed)
                r.leftContent = text;
            else if (status == DiffStatus::added)
                r.rightContent = text;
            else
                r.leftContent = r.rightContent = text;
            rows.push_back(r);
        };
        // Each removed row is followed by a same row, which keeps it a block of its own. Removed
        // block i therefore sits at row 2 * i, and the 400 pairs of rows fill the indices 0 to
        // 799.
        for (int i = 0; i < 400; ++i) {
            push(DiffStatus::removed, QStringLiteral("removed block number %1 text").arg(i));
            push(DiffStatus::same, QStringLiteral("s"));
        }
        push(DiffStatus::added, QStringLiteral("removed block number 7 text"));
        push(DiffStatus::same, QStringLiteral("s"));
        // Fills up to the requested number of added blocks: one before the loop, added - 2 in it
        // and one after. The texts are bare numbers, much too short to resemble a removed block.
        for (int i = 1; i < added - 1; ++i) {
            push(DiffStatus::added, QStringLiteral("%1").arg(i));
            push(DiffStatus::same, QStringLiteral("s"));
        }
        // One substitution away from removed block 9, a score of 1 - 1/27. The neighbouring blocks
        // differ in the digit as well and score lower, so block 9 is the best candidate.
        push(DiffStatus::added, QStringLiteral("removed block number 9 test"));
        return rows;
    };
    // 501 added blocks make 200,400 pairs, over the limit of 200,000, while 500 make exactly
    // 200,000, which is still allowed. The exact pair must be found in both runs, the similar pair
    // just in the second.
    for (const auto& [added, similarPaired] : {std::pair{501, false}, std::pair{500, true}}) {
        const DiffRows rows = build(added);
        const std::size_t firstAdded = 800;
        const std::size_t lastAdded = rows.size() - 1;
        ASSERT_EQ(rows[firstAdded].status, DiffStatus::added);
        const DiffRows result = detectMovedBlocks(rows, DiffOptions::defaults());
        EXPECT_EQ(result[firstAdded].status, DiffStatus::moved) << added;
        EXPECT_EQ(result[firstAdded].movedBlockId, 1);
        // Row 14 holds removed block 7 and row 18 removed block 9, by the 2 * i layout above.
        EXPECT_EQ(result[14].status, DiffStatus::moved) << "removed block 7";
        EXPECT_EQ(result[lastAdded].status == DiffStatus::moved, similarPaired) << added;
        EXPECT_EQ(result[18].status == DiffStatus::moved, similarPaired) << "removed block 9";
    }
}

// Edit distance over UTF-16 code units, with insertion, deletion and substitution costing 1 each.
// One row of the table is kept and overwritten for each unit of x, so memory grows with y alone.
// "kitten" against "sitting" gives 3.
int fullLevenshtein(const QString& x, const QString& y) {
    std::vector<int> row(static_cast<std::size_t>(y.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        // The value for i - 1 and j - 1 is about to be overwritten in the row, so it is carried
        // along separately. At the start of a row it is the old first entry, which must be read
        // before that entry is set to i.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            // Still the value of the previous row at this point. It serves as the deletion cost
            // now and becomes the diagonal of the next column.
            const int up = row[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] =
                std::min({up + 1, row[static_cast<std::size_t>(j - 1)] + 1,
                          diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

// Moved-block detection written the plain way: every pair's full edit
// distance, no filter, no band. The engine's result must be the same.
std::vector<int> referenceMovedIds(const DiffRows& rows, const DiffOptions& options) {
    struct Block {
        std::vector<std::size_t> rows;
        QString text;
        bool used = false;
    };
    std::vector<Block> removed;
    std::vector<Block> added;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DiffStatus status = rows[r].status;
        if (status != DiffStatus::removed && status != DiffStatus::added)
            continue;
        // A block is a run of adjacent rows with one status. A removed run directly followed by an
        // added run starts a new block in the other list, since the status of the row before
        // differs.
        auto& blocks = status == DiffStatus::removed ? removed : added;
        if (r == 0 || rows[r - 1].status != status)
            blocks.emplace_back();
        blocks.back().rows.push_back(r);
    }
    std::vector<int> ids(rows.size(), 0);
    if (removed.empty() || added.empty())
        return ids;
    for (auto* blocks : {&removed, &added}) {
        for (Block& block : *blocks) {
            // The rows of a block are normalised one by one and joined by line feeds, so a block
            // matches as a whole or not at all. A removed row has its text on the left and an
            // added row on the right, hence the fallback from one side to the other.
            QStringList texts;
            for (const std::size_t r : block.rows)
                texts.append(normalizeLineForCompare(
                    rows[r].leftContent.value_or(rows[r].rightContent.value_or(QString())),
                    options));
            block.text = texts.join(u'\n');
        }
    }
    int next = 1;
    // Both blocks get the same id and leave the pool, and the counter moves on. Ids thus follow
    // the order in which pairs are found, so the order of the two passes and of their loops is
    // part of the expected result.
    auto mark = [&](Block& x, Block& y) {
        x.used = y.used = true;
        for (const std::size_t r : x.rows)
            ids[r] = next;
        for (const std::size_t r : y.rows)
            ids[r] = next;
        ++next;
    };
    // Looks at the first removed block with an equal text and stops there, even if it is already
    // used. A second equal twin is deliberately not tried here; it can still pair in the
    // similarity pass, where equal text scores 1.0.
    for (Block& block : added) {
        for (Block& candidate : removed) {
            if (candidate.text == block.text) {
                if (!candidate.used)
                    mark(candidate, block);
                break;
            }
        }
    }
    if (added.size() * removed.size() > 200000)
        return ids;
    for (Block& block : added) {
        if (block.used || block.text.size() > 3000)
            continue;
        Block* best = nullptr;
        // Starting at the threshold and asking for a strictly greater score does two things at
        // once: a score of exactly 0.84 is refused, and among equally good candidates the earliest
        // removed block wins.
        double bestScore = 0.84;
        for (Block& candidate : removed) {
            if (candidate.used || candidate.text.size() > 3000)
                continue;
            const qsizetype la = block.text.size();
            const qsizetype lr = candidate.text.size();
            const qsizetype longer = std::max(la, lr);
            // Two empty texts have no length to divide by, so they are skipped here and can pair
            // in the exact pass alone.
            if (longer == 0 ||
                static_cast<double>(std::abs(la - lr)) / static_cast<double>(longer) > 1 - 0.84)
                continue;
            const double score =
                block.text == candidate.text
                    ? 1.0
                    : 1.0 - static_cast<double>(fullLevenshtein(block.text, candidate.text)) /
                                static_cast<double>(longer);
            if (score > bestScore) {
                bestScore = score;
                best = &candidate;
            }
        }
        if (best)
            mark(*best, block);
    }
    return ids;
}

TEST(DetectMovedBlocks, MatchesThePlainFormOnRandomRows) {
    // The standard fixes the numbers std::mt19937 gives for a seed, but not what its distributions
    // make of them. Taking remainders keeps the draws independent of the library.
    std::mt19937 random(12);
    for (int round = 0; round < 300; ++round) {
        // A few base texts and slightly edited copies of them, so that many
        // pairs are near the threshold.
        std::vector<QString> bases;
        for (int k = 0; k < 4; ++k) {
            QString text;
            const int length = 5 + static_cast<int>(random() % 40);
            for (int i = 0; i < length; ++i)
                text.append(QChar(u'a' + static_cast<char16_t>(random() % 3)));
            bases.push_back(text);
        }
        // Up to four letters are overwritten with 'x', one text in four grows by "yz", and one in
        // five turns to upper case. The last change counts as a difference in odd rounds and
        // vanishes in even ones, where case is ignored.
        auto variant = [&] {
            QString text = bases[random() % bases.size()];
            const int edits = static_cast<int>(random() % 5);
            for (int e = 0; e < edits && !text.isEmpty(); ++e)
                text[static_cast<qsizetype>(random() % text.size())] = u'x';
            if (random() % 4 == 0)
                text.append(QStringLiteral("yz"));
            return random() % 5 == 0 ? text.toUpper() : text;
        };
        DiffRows rows;
        // May be 0, so an empty row list is covered too. Two in five rows are removed and two in
        // five added, so blocks of several rows are common.
        const int count = static_cast<int>(random() % 30);
        for (int r = 0; r < count; ++r) {
            DiffLine row;
            const uint32_t kind = random() % 5;
            row.status = kind < 2   ? DiffStatus::removed
                         : kind < 4 ? DiffStatus::added
                                    : DiffStatus::same;
            if (row.status != DiffStatus::added)
                row.leftContent = variant();
            if (row.status != DiffStatus::removed)
                row.rightContent = variant();
            rows.push_back(row);
        }
        DiffOptions options;
        options.ignoreCase = round % 2 == 0;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_EQ(movedIds(detectMovedBlocks(rows, options)), referenceMovedIds(rows, options));
    }
}

TEST(BlockSimilarity, OneMinusEditDistanceOverTheLongerLength) {
    // Two empty texts count as equal and score 1.0, where the plain formula would divide zero by
    // zero.
    EXPECT_EQ(blockSimilarity(QString(), QString()), 1.0);
    EXPECT_EQ(blockSimilarity(QStringLiteral("a"), QString()), 0.0);
    EXPECT_DOUBLE_EQ(blockSimilarity(QStringLiteral("kitten"), QStringLiteral("sitting")),
                     1.0 - 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(blockSimilarity(QStringLiteral("abc"), QStringLiteral("xyz")), 0.0);
}

TEST(LevenshteinWithin, EqualsTheFullDistanceWithinTheLimit) {
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        auto randomText = [&random](int length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text.append(QChar(u'a' + static_cast<char16_t>(random() % 3)));
            return text;
        };
        const QString x = randomText(static_cast<int>(random() % 20));
        const QString y = randomText(static_cast<int>(random() % 20));
        const int limit = static_cast<int>(random() % 12);
        const int distance = fullLevenshtein(x, y);
        // The result is the exact distance when it is at most the limit, and empty otherwise.
        // Limits of 0 to 11 against texts of up to 19 units reach both outcomes.
        const std::optional<int> within = detail::levenshteinWithin(x, y, limit);
        if (distance <= limit)
            EXPECT_EQ(within, distance) << x.toStdString() << " / " << y.toStdString();
        else
            EXPECT_FALSE(within.has_value()) << x.toStdString() << " / " << y.toStdString();
    }
}

// On a large pass the candidates ahead are looked at on other threads, and the
// sequence then decides from what they found: the pairs, and their order,
// must be those of one thread. Blocks that resemble several removed blocks
// (so the best score, and with it every bound, tightens within a batch), exact
// copies, unrelated blocks and a budget that runs out part way.
TEST(PairSimilarBlocks, PairsAsOneThreadDoesOnAnyNumberOfThreads) {
    std::mt19937 random(23);
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text.append(QChar(u"abcdefgh \n"[random() % 10]));
        return text;
    };
    // The letters X, Y and Z do not occur in randomText, so an edit never puts back the original
    // character. Positions may repeat, so the number of edits is an upper bound on the distance.
    // The text must not be empty when edits are asked for.
    auto edited = [&](QString text, int edits) {
        for (int e = 0; e < edits; ++e)
            text[static_cast<qsizetype>(random() % static_cast<uint32_t>(text.size()))] =
                QChar(u'X' + static_cast<char16_t>(random() % 3));
        return text;
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<detail::MoveBlock> removed;
        std::vector<detail::MoveBlock> added;
        const auto add = [](std::vector<detail::MoveBlock>& blocks, const QString& text) {
            detail::MoveBlock& block = blocks.emplace_back();
            block.length = text.size();
            block.text = text;
        };
        // Groups of removed blocks, each a text in ever closer copies, so that
        // an added block finds better and better candidates in a row; and
        // added blocks near one of the texts, exact copies and unrelated ones.
        const int groups = round < 3 ? 40 : 90;
        std::vector<QString> originals;
        for (int g = 0; g < groups; ++g) {
            const int length = 400 + static_cast<int>(random() % 1200);
            originals.push_back(randomText(length));
            // For a length of 1200 this makes up to 100, 48 and 20 edits, so the copies score at
            // least about 0.92, 0.96 and 0.98 against their original. All of them pass the
            // threshold, and each one tends to beat the one before.
            for (const int edits : {length / 12, length / 25, length / 60})
                add(removed, edited(originals.back(), edits));
            add(removed, randomText(length));
        }
        for (int k = 0; k < 2 * groups; ++k) {
            const QString& original = originals[random() % originals.size()];
            const uint32_t kind = random() % 5;
            add(added, kind == 0   ? randomText(static_cast<int>(original.size()))
                       : kind == 1 ? original
                                   : edited(original, static_cast<int>(original.size()) / 100));
        }
        const auto pairsOf = [&](std::optional<unsigned> helpers) {
            // Each run works on its own copies, because the blocks are passed as mutable and one
            // run must not affect the next.
            std::vector<detail::MoveBlock> r = removed;
            std::vector<detail::MoveBlock> a = added;
            std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pairs;
            detail::pairSimilarBlocks(
                r, a,
                [&](detail::MoveBlock& x, detail::MoveBlock& y) {
                    // The callback receives references into r and a, so subtracting the start of
                    // the vector gives the index of the block. Indices can be compared between
                    // runs, addresses cannot.
                    pairs.emplace_back(&x - r.data(), &y - a.data());
                },
                helpers);
            return pairs;
        };
        const auto one = pairsOf(0u);
        // Without this check, runs that pair nothing at all would count as equal.
        EXPECT_FALSE(one.empty()) << "round " << round;
        for (const unsigned helpers : {1u, 3u})
            EXPECT_EQ(pairsOf(helpers), one) << "round " << round << ", " << helpers << " helpers";
    }
}

// Texts longer than one machine word, over an alphabet beyond ASCII (the
// distance runs over code units, surrogates included), and limits near the
// distance, where the early way out must not cut a distance short.
TEST(LevenshteinWithin, LongTextsGiveTheFullDistance) {
    std::mt19937 random(11);
    const char16_t alphabet[] = {u'a', u'b', u'c', u' ', 0x00E9, 0x4E2D, 0xD83D, 0xDE00};
    for (int round = 0; round < 200; ++round) {
        auto randomText = [&](int length) {
            QString text;
            // Even rounds draw from the three plain letters and so have many chance matches; odd
            // rounds use the whole alphabet. Surrogates are drawn one at a time and may stand
            // alone, which is fine for a distance over code units.
            for (int i = 0; i < length; ++i)
                text.append(QChar(alphabet[random() % (round % 2 ? 8 : 3)]));
            return text;
        };
        const QString x = randomText(static_cast<int>(random() % 300));
        // Every third round compares unrelated texts, the others an edited copy of x, so both
        // large and small distances occur.
        QString y = round % 3 == 0 ? randomText(static_cast<int>(random() % 300)) : x;
        for (int e = static_cast<int>(random() % 40); e > 0 && !y.isEmpty(); --e)
            y[static_cast<qsizetype>(random() % static_cast<uint32_t>(y.size()))] =
                QChar(alphabet[random() % 8]);
        if (round % 4 == 1)
            y.insert(static_cast<qsizetype>(random() % static_cast<uint32_t>(y.size() + 1)),
                     randomText(static_cast<int>(random() % 70)));
        const int distance = fullLevenshtein(x, y);
        // The limits lie just below, on and just above the true distance, plus one with plenty of
        // room. For equal texts the first limit is -1, and then even a distance of 0 must give no
        // result.
        for (const int limit : {distance - 1, distance, distance + 1, distance + 50}) {
            const std::optional<int> within = detail::levenshteinWithin(x, y, limit);
            if (distance <= limit)
                EXPECT_EQ(within, distance) << "round " << round << ", limit " << limit;
            else
                EXPECT_FALSE(within.has_value()) << "round " << round << ", limit " << limit;
        }
    }
}

} // namespace
} // namespace kestrany
