#pragma once

// The text result of the command line written straight from the compact rows
// and the files' own bytes, without a DiffLine per row: the same output, byte
// for byte, as writeTextJson, writeTextSummary and buildUnifiedPatchBytes
// give for the materialised rows.

#include "diff/compact_diff.h"
#include "diff/line_texts.h"

#include <QByteArray>
#include <QStringEncoder>
#include <QTextStream>
#include <cstring>
#include <vector>

namespace kestrany::cli {

// Output in large blocks. With a device the bytes go straight to it (after
// what the stream holds); a stream over a string (the tests) gets them as
// UTF-8 text.
class OutputSink {
  public:
    explicit OutputSink(QTextStream& out);
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;
    ~OutputSink();

    void write(QByteArrayView bytes) {
        if (used_ + bytes.size() > qsizetype(sizeof buffer_))
            spill(bytes);
        else {
            std::memcpy(buffer_ + used_, bytes.data(), size_t(bytes.size()));
            used_ += bytes.size();
        }
    }
    void write(char c) {
        if (used_ == qsizetype(sizeof buffer_))
            drain();
        buffer_[used_++] = c;
    }
    // prefix, the line, and when the line does not end in LF an LF and
    // `noLineEnd` (a patch line).
    void writePatchLine(char prefix, QByteArrayView line, QByteArrayView noLineEnd) {
        const qsizetype needed = line.size() + 2;
        if (used_ + needed > qsizetype(sizeof buffer_)) {
            write(prefix);
            write(line);
        } else {
            buffer_[used_++] = prefix;
            std::memcpy(buffer_ + used_, line.data(), size_t(line.size()));
            used_ += line.size();
        }
        if (line.empty() || line.back() != '\n') {
            write('\n');
            write(noLineEnd);
            write('\n');
        }
    }
    void writeNumber(qint64 value);
    // Room for up to `size` bytes (at most capacity()) to be written at the
    // pointer returned; commit() then takes what was written, up to its end.
    char* reserve(qsizetype size) {
        if (used_ + size > qsizetype(sizeof buffer_))
            drain();
        return buffer_ + used_;
    }
    void commit(const char* end) { used_ = end - buffer_; }
    static constexpr qsizetype capacity() { return qsizetype(sizeof buffer_); }
    // Text as the stream would encode it (UTF-8); a string stream takes it as it is.
    void writeText(const QString& text);
    // Everything written so far reaches the stream or its device.
    void flush();

  private:
    void spill(QByteArrayView bytes);
    // Empties the buffer into the device, or without one onto the bytes kept
    // for the stream (undecoded: a full buffer may end inside a character).
    void drain();

    QTextStream& out_;
    QIODevice* device_;
    QStringEncoder encoder_;
    // Without a device the bytes are kept whole, so that text that is not
    // UTF-8 decodes as one piece.
    QByteArray kept_;
    qsizetype used_ = 0;
    char buffer_[1 << 16];
};

// One side of the unified patch: its name as the header line carries it, its
// bytes, its lines and, for lines decoded in another encoding or cut at every
// line end, where each line ends in the bytes (decodedLineEnds).
struct PatchSide {
    QByteArray header;
    QByteArray bytes; // the file as read
    const LineTexts* lines = nullptr;
    std::vector<qsizetype> lineEnds; // decoded lines only
};

// UTF-8 bytes as a JSON string literal, escaped as jsonQuote escapes text.
void writeJsonUtf8(QByteArrayView bytes, OutputSink& out);

void writeCompactJson(const CompactRows& rows, const LineTexts& left, const LineTexts& right,
                      OutputSink& out);
void writeCompactSummary(const CompactRows& rows, QTextStream& out);
// sameRowsHaveEqualText: a same row pairs lines of equal text (no option
// normalised them), so only the first and last lines of a side can differ in
// bytes.
void writeCompactUnified(const CompactRows& rows, const PatchSide& left, const PatchSide& right,
                         bool rewriteDifferingLines, bool sameRowsHaveEqualText, OutputSink& out);

} // namespace kestrany::cli
