#pragma once

// Word-level marking of a modified row: both lines are cut into tokens (a run
// of word characters, or one other code point), the longest common token
// subsequence is found, and the tokens outside it are the changed ones.
//
// Columns are UTF-16 code-unit offsets into the line.

#include <QHash>
#include <QString>
#include <QStringList>
#include <list>
#include <vector>

namespace kestrany {

struct WordDiffToken {
    QString text;
    bool changed = false;
    friend bool operator==(const WordDiffToken&, const WordDiffToken&) = default;
};

// [start, end) in UTF-16 code units.
struct ColumnRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

// The matches of "\w+|\W" in Unicode mode: a maximal run of ASCII letters, digits
// and underscores, or exactly one other code point (a surrogate pair stays whole).
// Joining the tokens gives the text back; an empty text gives no tokens.
QStringList tokenizeWords(const QString& text);

// Beyond this many table cells (|L| x |R| tokens) the table is not filled: every
// token of both lines is marked changed. A million cells take a few milliseconds.
inline constexpr qint64 kMaxWordDiffCells = 1'000'000;

// Both sides' tokens in text order.
struct WordDiff {
    std::vector<WordDiffToken> left;
    std::vector<WordDiffToken> right;
    friend bool operator==(const WordDiff&, const WordDiff&) = default;
};

// The longest common token subsequence, walked back from the end; where both
// ways are equally long the right token is taken as changed first. An empty
// side gets no tokens and every token of the other side is changed.
WordDiff wordDiff(const QString& leftText, const QString& rightText);

// The asked side's tokens of wordDiff.
std::vector<WordDiffToken> wordDiffTokens(const QString& leftText, const QString& rightText,
                                          bool isLeft);

// The column ranges of the changed tokens, adjacent ones merged.
std::vector<ColumnRange> changedRanges(const std::vector<WordDiffToken>& tokens);

// A small least-recently-used cache of word diffs keyed by the two texts, so a
// modified row is diffed once, not on every paint. UI thread only.
class WordDiffCache {
  public:
    explicit WordDiffCache(int capacity = 512);

    // The word diff of the two texts; the reference is valid until the next call.
    const WordDiff& get(const QString& leftText, const QString& rightText);

    int size() const { return int(order_.size()); }
    int capacity() const { return capacity_; }
    void clear();

  private:
    struct Key {
        QString left;
        QString right;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept {
        return qHashMulti(seed, key.left, key.right);
    }
    struct Entry {
        Key key;
        WordDiff diff;
    };

    int capacity_;
    std::list<Entry> order_; // most recently used first
    QHash<Key, std::list<Entry>::iterator> index_;
};

} // namespace kestrany
