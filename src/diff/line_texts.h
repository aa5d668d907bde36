#pragma once

// One side's lines without a heap object per line: views into the file's own
// UTF-8 bytes (one buffer and one offset per line), or, for text in another
// encoding, the decoded list of strings. The compact line diff reads its lines
// through this; the command line writes them back from it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrany {

// UTF-16 code units of valid UTF-8 bytes: one per sequence, two for a
// sequence of four bytes.
qsizetype utf16LengthOfUtf8(QByteArrayView bytes);

class LineTexts {
  public:
    LineTexts() = default;

    // The lines of strict UTF-8 bytes, split as decodeTextBytes splits them:
    // one leading byte-order mark dropped, lines cut at LF, or with
    // ignoreLineEndings at CR LF, CR and LF; the piece after the last line end
    // is a line too (empty when the text ends in one). Nothing when the bytes
    // are not valid UTF-8 (or too large for 32-bit offsets).
    static std::optional<LineTexts> fromUtf8(const QByteArray& bytes, bool ignoreLineEndings);
    // Lines decoded already, in any encoding, as split at their line ends:
    // no line holds an LF (nor, when line endings are ignored, a CR).
    static LineTexts fromStrings(QStringList lines);

    qsizetype size() const { return isUtf8() ? qsizetype(ends_.size()) : strings_.size(); }
    bool isUtf8() const { return utf8_; }

    // UTF-8 sides: the bytes of line i, without its line end.
    QByteArrayView utf8(qsizetype i) const {
        const qsizetype begin = startOf(i);
        return QByteArrayView(bytes_.constData() + begin, qsizetype(ends_[size_t(i)]) - begin);
    }
    // The offset just after line i's line end (the end of the bytes for the
    // last line): what decodedLineEnds gives for the same text.
    qsizetype endAfterBreak(qsizetype i) const {
        return i + 1 < size() ? startOf(i + 1) : bytes_.size();
    }
    const QByteArray& bytes() const { return bytes_; }
    // Where the first line starts (after a dropped byte-order mark).
    qsizetype textBegin() const { return begin_; }
    // UTF-8 sides: the lines whose line end lies before `offset`. Two sides
    // with the same bytes from textBegin() up to `offset` have these lines in
    // common.
    int linesEndedBefore(qsizetype offset) const;
    // UTF-8 sides: the lines after a line end that lies at or after `offset`.
    // Two sides cut at LF only with the same last bytes from `offset` on have
    // these last lines in common.
    int linesAfterBreakFrom(qsizetype offset) const;
    bool splitsAtEveryLineEnd() const { return ignoreLineEndings_; }

    // String sides: the decoded lines.
    const QStringList& strings() const { return strings_; }

    // Line i as text, whatever the side holds.
    QString text(qsizetype i) const { return isUtf8() ? decodeUtf8(utf8(i)) : strings_.at(i); }
    // The length of line i in UTF-16 code units.
    qsizetype utf16Length(qsizetype i) const;
    // UTF-8 sides cut at LF only: `count` lines from `first` joined with LF,
    // which are the bytes from the first line's start to the last line's end;
    // as text, and its length in code units.
    QString textSpan(qsizetype first, qsizetype count) const {
        return decodeUtf8(span(first, count));
    }
    qsizetype utf16LengthOfSpan(qsizetype first, qsizetype count) const {
        return utf16LengthOfUtf8(span(first, count));
    }
    // Every line as a string (for callers that need the list).
    QStringList toStrings() const;

  private:
    QByteArrayView span(qsizetype first, qsizetype count) const {
        const qsizetype begin = startOf(first);
        return QByteArrayView(bytes_.constData() + begin,
                              qsizetype(ends_[size_t(first + count - 1)]) - begin);
    }
    // As the strict decoder gives it: a U+FEFF at the start stays.
    static QString decodeUtf8(QByteArrayView bytes);
    qsizetype startOf(qsizetype i) const {
        if (i == 0)
            return begin_;
        const qsizetype brk = qsizetype(ends_[size_t(i - 1)]);
        if (ignoreLineEndings_ && bytes_.at(brk) == '\r' && brk + 1 < bytes_.size() &&
            bytes_.at(brk + 1) == '\n')
            return brk + 2;
        return brk + 1;
    }

    bool utf8_ = false;
    bool ignoreLineEndings_ = false;
    QByteArray bytes_;
    qsizetype begin_ = 0;        // after a leading byte-order mark
    std::vector<uint32_t> ends_; // per line: the offset of its line end (the size for the last)
    QStringList strings_;
};

} // namespace kestrany
