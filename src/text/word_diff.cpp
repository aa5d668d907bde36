/*
 * Cuts two lines into tokens, marks the tokens that differ and turns those marks into column
 * ranges. wordDiff does the central work: it fills a table of common subsequence lengths and walks
 * it back to label both sides. The tokens keep the whole text in order, so changedRanges can
 * recover columns by adding up token lengths. WordDiffCache keeps results in a list ordered by use
 * with a hash of iterators into it, and the two must change together.
 */
#include "text/word_diff.h"

#include <algorithm>
#include <cstdint>

namespace kestrany {

namespace {

// "\w" without the Unicode-properties flag: ASCII letters, digits, underscore.
bool isAsciiWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_';
}

std::vector<WordDiffToken> allChanged(const QStringList& tokens) {
    std::vector<WordDiffToken> out;
    out.reserve(size_t(tokens.size()));
    for (const QString& token : tokens)
        out.push_back({token, true});
    return out;
}

} // namespace

// Each pass takes at least one code unit, so the loop ends, and an unpaired surrogate becomes a
// token of its own. "a_1 +b" gives "a_1", " ", "+" and "b".
QStringList tokenizeWords(const QString& text) {
    QStringList tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        if (isAsciiWordChar(text[i])) {
            while (j < n && isAsciiWordChar(text[j]))
                ++j;
        } else if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            j = i + 2;
        } else {
            j = i + 1;
        }
        tokens.append(text.mid(i, j - i));
        i = j;
    }
    return tokens;
}

WordDiff wordDiff(const QString& leftText, const QString& rightText) {
    const QStringList l = tokenizeWords(leftText);
    const QStringList r = tokenizeWords(rightText);
    WordDiff result;
    if (l.isEmpty() && r.isEmpty())
        return result;
    // The product is formed in 64 bits so that it cannot wrap where qsizetype is 32 bits wide.
    // 1000 by 1000 tokens still fills the table, 1000 by 1001 does not.
    if (l.isEmpty() || r.isEmpty() || qint64(l.size()) * qint64(r.size()) > kMaxWordDiffCells) {
        // An empty side, or lines so long that the table would cost more than a
        // paint may: everything that is there counts as changed.
        result.left = allChanged(l);
        result.right = allChanged(r);
        return result;
    }

    // The extra row and column stand for an empty prefix and stay 0, so the fill can read i - 1
    // and j - 1 without a bounds test.
    const size_t rows = size_t(l.size()) + 1;
    const size_t cols = size_t(r.size()) + 1;
    // d[i][j]: the longest common subsequence of the first i left and j right tokens.
    std::vector<int32_t> d(rows * cols, 0);
    auto at = [&](size_t i, size_t j) -> int32_t& { return d[i * cols + j]; };
    for (size_t i = 1; i < rows; ++i) {
        for (size_t j = 1; j < cols; ++j) {
            if (l[qsizetype(i - 1)] == r[qsizetype(j - 1)])
                at(i, j) = at(i - 1, j - 1) + 1;
            else
                at(i, j) = std::max(at(i - 1, j), at(i, j - 1));
        }
    }

    size_t i = rows - 1;
    size_t j = cols - 1;
    // For "a b" against "a c", the tie at (3, 3) marks "c" as changed, then 1 < 2 at (3, 2) marks
    // "b", and the space and "a" match.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && l[qsizetype(i - 1)] == r[qsizetype(j - 1)]) {
            result.left.push_back({l[qsizetype(i - 1)], false});
            result.right.push_back({r[qsizetype(j - 1)], false});
            --i;
            --j;
        } else if (j == 0 || (i > 0 && at(i, j - 1) < at(i - 1, j))) {
            result.left.push_back({l[qsizetype(i - 1)], true});
            --i;
        } else {
            // Also on a tie: the right token is taken as changed first.
            result.right.push_back({r[qsizetype(j - 1)], true});
            --j;
        }
    }
    std::reverse(result.left.begin(), result.left.end());
    std::reverse(result.right.begin(), result.right.end());
    return result;
}

std::vector<WordDiffToken> wordDiffTokens(const QString& leftText, const QString& rightText,
                                          bool isLeft) {
    WordDiff diff = wordDiff(leftText, rightText);
    return isLeft ? std::move(diff.left) : std::move(diff.right);
}

// Changed "foo" and " ", unchanged "bar" and changed "-" give [0, 4) and [7, 8).
std::vector<ColumnRange> changedRanges(const std::vector<WordDiffToken>& tokens) {
    std::vector<ColumnRange> ranges;
    int column = 0;
    for (const WordDiffToken& token : tokens) {
        const int end = column + int(token.text.size());
        if (token.changed && end > column) {
            if (!ranges.empty() && ranges.back().end == column)
                ranges.back().end = end;
            else
                ranges.push_back({column, end});
        }
        column = end;
    }
    return ranges;
}

// --- WordDiffCache -----------------------------------------------------------

WordDiffCache::WordDiffCache(int capacity) : capacity_(std::max(1, capacity)) {}

const WordDiff& WordDiffCache::get(const QString& leftText, const QString& rightText) {
    Key key{leftText, rightText};
    const auto found = index_.constFind(key);
    if (found != index_.constEnd()) {
        // Splicing relinks the node without copying it, so the iterators held in index_ stay
        // valid.
        order_.splice(order_.begin(), order_, found.value());
        return order_.front().diff;
    }
    // capacity_ is at least 1, so a full list has a back(). The index entry goes first because its
    // key is read from the node that is then destroyed.
    if (int(order_.size()) >= capacity_) {
        index_.remove(order_.back().key);
        order_.pop_back();
    }
    order_.push_front({key, wordDiff(leftText, rightText)});
    // The entry above took its copy of key first, so key can be moved from here.
    index_.insert(std::move(key), order_.begin());
    return order_.front().diff;
}

void WordDiffCache::clear() {
    index_.clear();
    order_.clear();
}

} // namespace kestrany
