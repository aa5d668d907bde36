#include "cli/compact_writers.h"

#include "cli/output_writers.h"

#include <QIODevice>
#include <algorithm>
#include <array>
#include <cstring>

namespace kestrany::cli {

OutputSink::OutputSink(QTextStream& out)
    : out_(out), device_(out.device()),
      encoder_(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless) {
    // What the stream holds comes first.
    out_.flush();
}

OutputSink::~OutputSink() {
    flush();
}

void OutputSink::spill(QByteArrayView bytes) {
    drain();
    if (bytes.size() <= qsizetype(sizeof buffer_)) {
        std::memcpy(buffer_, bytes.data(), size_t(bytes.size()));
        used_ = bytes.size();
    } else if (device_) {
        device_->write(bytes.data(), bytes.size());
    } else {
        kept_.append(bytes);
    }
}

void OutputSink::drain() {
    if (used_ == 0)
        return;
    if (device_)
        device_->write(buffer_, used_);
    else
        kept_.append(buffer_, used_);
    used_ = 0;
}

void OutputSink::flush() {
    drain();
    if (!device_ && !kept_.isEmpty()) {
        out_ << QString::fromUtf8(kept_);
        kept_.clear();
    }
}

void OutputSink::writeNumber(qint64 value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = value < 0;
    quint64 rest = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        *--p = '-';
    write(QByteArrayView(p, end - p));
}

void OutputSink::writeText(const QString& text) {
    if (device_) {
        write(QByteArrayView(QByteArray(encoder_.encode(text))));
        return;
    }
    // Bytes written so far are whole UTF-8 pieces here.
    flush();
    out_ << text;
}

namespace {

// JSON escapes of the bytes below 0x20, the quote and the backslash; every
// other byte of valid UTF-8 stands for itself.
struct EscapeTable {
    std::array<bool, 256> special{};
    std::array<std::array<char, 7>, 32> control{};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) {
            special[size_t(c)] = true;
            const char hex[] = "0123456789abcdef";
            control[size_t(c)] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 6};
        }
        special[size_t('"')] = true;
        special[size_t('\\')] = true;
        const auto shortForm = [&](int c, char letter) {
            control[size_t(c)] = {'\\', letter, 0, 0, 0, 0, 2};
        };
        shortForm('\b', 'b');
        shortForm('\t', 't');
        shortForm('\n', 'n');
        shortForm('\f', 'f');
        shortForm('\r', 'r');
    }
};
constexpr EscapeTable kEscapes;

} // namespace

void writeJsonUtf8(QByteArrayView bytes, OutputSink& out) {
    out.write('"');
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const char* plain = p;
    for (; p < end; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (!kEscapes.special[u])
            continue;
        out.write(QByteArrayView(plain, p - plain));
        if (u < 0x20) {
            const auto& escape = kEscapes.control[u];
            out.write(QByteArrayView(escape.data(), escape[6]));
        } else {
            out.write('\\');
            out.write(char(u));
        }
        plain = p + 1;
    }
    out.write(QByteArrayView(plain, end - plain));
    out.write('"');
}

namespace {

void writeJsonLine(const LineTexts& lines, int index, OutputSink& out) {
    if (lines.isUtf8())
        writeJsonUtf8(lines.utf8(index), out);
    else
        out.writeText(jsonQuote(lines.strings().at(index)));
}

constexpr QByteArrayView kStatusNames[] = {"same", "added", "removed", "modified", "moved"};

char* put(char* at, QByteArrayView text) {
    std::memcpy(at, text.data(), size_t(text.size()));
    return at + text.size();
}

char* putNumber(char* at, qint64 value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    quint64 rest = quint64(value);
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    return put(at, QByteArrayView(p, end - p));
}

char* putJsonUtf8(char* at, QByteArrayView bytes) {
    *at++ = '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (!kEscapes.special[u]) {
            *at++ = c;
        } else if (u < 0x20) {
            const auto& escape = kEscapes.control[u];
            at = put(at, QByteArrayView(escape.data(), escape[6]));
        } else {
            *at++ = '\\';
            *at++ = c;
        }
    }
    *at++ = '"';
    return at;
}

// The most one row of UTF-8 lines can take: the fixed text, two numbers, and
// each byte of the lines escaped as six.
constexpr qsizetype kRowFrame = 160;

// One row of two UTF-8 sides written at once into the sink's buffer.
void writeUtf8Row(OutputSink& out, bool first, QByteArrayView status, int leftIndex, int rightIndex,
                  const LineTexts& left, const LineTexts& right) {
    const QByteArrayView leftText = leftIndex >= 0 ? left.utf8(leftIndex) : QByteArrayView();
    const QByteArrayView rightText = rightIndex >= 0 ? right.utf8(rightIndex) : QByteArrayView();
    char* at = out.reserve(kRowFrame + 6 * (leftText.size() + rightText.size()));
    at = put(at, first ? QByteArrayView("  {\n    \"status\": \"")
                       : QByteArrayView(",\n  {\n    \"status\": \""));
    at = put(at, status);
    at = put(at, "\",\n    \"leftLine\": ");
    at = leftIndex >= 0 ? putNumber(at, leftIndex + 1) : put(at, "null");
    at = put(at, ",\n    \"rightLine\": ");
    at = rightIndex >= 0 ? putNumber(at, rightIndex + 1) : put(at, "null");
    at = put(at, ",\n    \"leftContent\": ");
    at = leftIndex >= 0 ? putJsonUtf8(at, leftText) : put(at, "null");
    at = put(at, ",\n    \"rightContent\": ");
    at = rightIndex >= 0 ? putJsonUtf8(at, rightText) : put(at, "null");
    at = put(at, "\n  }");
    out.commit(at);
}

} // namespace

void writeCompactJson(const CompactRows& rows, const LineTexts& left, const LineTexts& right,
                      OutputSink& out) {
    if (rows.runs.empty()) {
        out.write("[]\n");
        return;
    }
    out.write("[\n");
    bool first = true;
    const bool utf8 = left.isUtf8() && right.isUtf8();
    for (const RowRun& run : rows.runs) {
        const QByteArrayView status = kStatusNames[int(run.status)];
        for (int k = 0; k < run.count; ++k) {
            const int leftIndex = run.hasLeft() ? run.left + k : -1;
            const int rightIndex = run.hasRight() ? run.right + k : -1;
            if (utf8 && kRowFrame + 6 * ((leftIndex >= 0 ? left.utf8(leftIndex).size() : 0) +
                                         (rightIndex >= 0 ? right.utf8(rightIndex).size() : 0)) <=
                            OutputSink::capacity()) {
                writeUtf8Row(out, first, status, leftIndex, rightIndex, left, right);
                first = false;
                continue;
            }
            out.write(first ? QByteArrayView("  {\n    \"status\": \"")
                            : QByteArrayView(",\n  {\n    \"status\": \""));
            first = false;
            out.write(status);
            out.write("\",\n    \"leftLine\": ");
            if (run.hasLeft())
                out.writeNumber(run.left + k + 1);
            else
                out.write("null");
            out.write(",\n    \"rightLine\": ");
            if (run.hasRight())
                out.writeNumber(run.right + k + 1);
            else
                out.write("null");
            out.write(",\n    \"leftContent\": ");
            if (run.hasLeft())
                writeJsonLine(left, run.left + k, out);
            else
                out.write("null");
            out.write(",\n    \"rightContent\": ");
            if (run.hasRight())
                writeJsonLine(right, run.right + k, out);
            else
                out.write("null");
            out.write("\n  }");
        }
    }
    out.write("\n]\n");
}

void writeCompactSummary(const CompactRows& rows, QTextStream& out) {
    const std::array<qint64, 5> counts = rows.counts();
    out << '+' << counts[int(DiffStatus::added)] << "  -" << counts[int(DiffStatus::removed)]
        << "  ~" << counts[int(DiffStatus::modified)] << "  =" << counts[int(DiffStatus::same)];
    if (counts[int(DiffStatus::moved)] > 0)
        out << QStringLiteral("  ↕") << counts[int(DiffStatus::moved)];
    out << '\n';
}

namespace {

constexpr qint64 kContextLines = 3;
constexpr QByteArrayView kNoNewlineMarker = "\\ No newline at end of file";

// A side's byte lines (cut after each LF byte; a last piece without LF is a
// line too, an empty piece after a final LF is none) and, for each line of the
// rows, the byte lines it stands for: those whose last byte lies in it.
class ByteLineMap {
  public:
    explicit ByteLineMap(const PatchSide& side)
        : lines_(*side.lines), bytes_(side.bytes), count_(int(side.lines->size())) {
        simple_ = lines_.isUtf8() && !lines_.splitsAtEveryLineEnd();
        if (simple_) {
            // Line i is byte line i (the first with the byte-order mark), and
            // the empty piece after a final LF owns none.
            lastOwns_ = bytes_.size() > startOf(count_ - 1);
            return;
        }
        // Lines decoded from another encoding or cut at every line end: as
        // the bytes lie.
        const QByteArray& bytes = bytes_;
        std::vector<qsizetype> lineEnds = side.lineEnds;
        if (lines_.isUtf8()) {
            lineEnds.resize(size_t(count_));
            for (int i = 0; i < count_; ++i)
                lineEnds[size_t(i)] = lines_.endAfterBreak(i);
        }
        qsizetype start = 0;
        while (start < bytes.size()) {
            const qsizetype lf = bytes.indexOf('\n', start);
            const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
            starts_.push_back(start);
            ends_.push_back(end);
            start = end;
        }
        owned_.assign(lineEnds.size(), {0, 0});
        size_t owner = 0;
        int next = 0;
        for (size_t i = 0; i < lineEnds.size(); ++i) {
            const int first = next;
            while (size_t(next) < ends_.size() && ends_[size_t(next)] - 1 < lineEnds[i])
                ++next;
            owned_[i] = {first, next};
            owner = i;
        }
        if (!owned_.empty())
            owned_[owner].second = int(ends_.size());
    }

    bool simple() const { return simple_; }
    int lineCount() const { return count_; }

    std::pair<int, int> owned(int line) const {
        if (!simple_)
            return owned_[size_t(line)];
        if (line + 1 < count_ || lastOwns_)
            return {line, line + 1};
        return {line, line};
    }

    QByteArrayView byteLine(int index) const {
        if (!simple_)
            return QByteArrayView(bytes_.constData() + starts_[size_t(index)],
                                  ends_[size_t(index)] - starts_[size_t(index)]);
        const qsizetype start = startOf(index);
        return QByteArrayView(bytes_.constData() + start, lines_.endAfterBreak(index) - start);
    }

  private:
    qsizetype startOf(int line) const { return line == 0 ? 0 : lines_.endAfterBreak(line - 1); }

    const LineTexts& lines_;
    QByteArray bytes_;
    int count_;
    bool simple_ = false;
    bool lastOwns_ = false;
    std::vector<qsizetype> starts_;
    std::vector<qsizetype> ends_;
    std::vector<std::pair<int, int>> owned_;
};

// Lines of the patch in runs: ' ' pairs left and right byte lines, '-' a left
// one, '+' a right one; 'x' is `count` pairs of a '-' line and a '+' line (the
// rows of a modified run), 2 * count lines.
struct PatchRun {
    char kind;
    int left;
    int right;
    qint64 count;
};

qint64 linesOf(const PatchRun& run) {
    return run.kind == 'x' ? 2 * run.count : run.count;
}

class PatchLines {
  public:
    PatchLines(const ByteLineMap& left, const ByteLineMap& right, bool rewriteDifferingLines)
        : left_(left), right_(right), rewrite_(rewriteDifferingLines) {}

    // One row of the diff, by the rules of buildUnifiedPatchBytes.
    void row(DiffStatus status, int leftLine, int rightLine) {
        const bool leftNew = leftLine >= 0;
        const bool rightNew = rightLine >= 0;
        const std::pair<int, int> l = leftNew ? left_.owned(leftLine) : std::pair<int, int>{0, 0};
        const std::pair<int, int> r =
            rightNew ? right_.owned(rightLine) : std::pair<int, int>{0, 0};
        const int leftCount = l.second - l.first;
        const int rightCount = r.second - r.first;

        bool change = status != DiffStatus::same;
        if (!leftNew || !rightNew)
            change = change || status == DiffStatus::same;
        if (!change && leftCount == rightCount) {
            for (int k = 0; k < leftCount && !change; ++k) {
                const QByteArrayView a = left_.byteLine(l.first + k);
                const QByteArrayView b = right_.byteLine(r.first + k);
                if (a.size() == b.size() &&
                    (a.empty() || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0))
                    continue;
                // A line end at the end of one file only is never an ignored
                // difference.
                change = rewrite_ || a.endsWith('\n') != b.endsWith('\n');
            }
        } else if (!change) {
            change = true;
        }
        if (leftNew && leftCount == 0 && change)
            leftPending_ = true;
        if (rightNew && rightCount == 0 && change)
            rightPending_ = true;
        if (leftCount == 0 && rightCount == 0)
            return;
        if (!change && !leftPending_ && !rightPending_) {
            sameLines(l.first, r.first, leftCount);
            return;
        }
        for (int k = l.first; k < l.second; ++k)
            append({'-', k, -1, 1});
        for (int k = r.first; k < r.second; ++k)
            append({'+', -1, k, 1});
        if (leftCount > 0)
            leftPending_ = false;
        if (rightCount > 0)
            rightPending_ = false;
    }

    // `count` changed rows of one status, each owning one byte line on each
    // side it has: what row() gives for them one by one.
    void changedRows(int leftLine, int rightLine, int count) {
        if (leftLine >= 0 && rightLine >= 0)
            append({'x', leftLine, rightLine, count});
        else if (leftLine >= 0)
            append({'-', leftLine, -1, count});
        else
            append({'+', -1, rightLine, count});
        if (leftLine >= 0)
            leftPending_ = false;
        if (rightLine >= 0)
            rightPending_ = false;
    }

    // `count` rows the diff calls the same, each owning one byte line per side
    // whose difference, if any, is one to ignore.
    void sameRows(int leftLine, int rightLine, int count) {
        if (leftPending_ || rightPending_) {
            for (int k = 0; k < count; ++k)
                row(DiffStatus::same, leftLine + k, rightLine + k);
            return;
        }
        sameLines(leftLine, rightLine, count);
    }

    const std::vector<PatchRun>& runs() const { return runs_; }

  private:
    void sameLines(int left, int right, qint64 count) {
        if (count > 0)
            append({' ', left, right, count});
    }
    void append(const PatchRun& run) {
        if (!runs_.empty()) {
            PatchRun& last = runs_.back();
            const bool leftFits = last.left < 0 || last.left + last.count == run.left;
            const bool rightFits = last.right < 0 || last.right + last.count == run.right;
            if (last.kind == run.kind && leftFits && rightFits) {
                last.count += run.count;
                return;
            }
        }
        runs_.push_back(run);
    }

    const ByteLineMap& left_;
    const ByteLineMap& right_;
    bool rewrite_;
    // A change in a row line that stands for no byte line lies in the next
    // byte line of its side.
    bool leftPending_ = false;
    bool rightPending_ = false;
    std::vector<PatchRun> runs_;
};

struct Hunk {
    qint64 first;
    qint64 last;
};

// Each change keeps three lines of context on each side; hunks whose context
// touches or overlaps merge.
std::vector<Hunk> hunksOf(const std::vector<PatchRun>& runs) {
    qint64 total = 0;
    for (const PatchRun& run : runs)
        total += linesOf(run);
    std::vector<Hunk> hunks;
    qint64 at = 0;
    qint64 changeStart = -1;
    const auto closeChange = [&](qint64 end) {
        const qint64 first = std::clamp(changeStart - kContextLines, qint64(0), total - 1);
        const qint64 last = std::clamp(end - 1 + kContextLines, qint64(0), total - 1);
        if (!hunks.empty() && first <= hunks.back().last + 1)
            hunks.back().last = std::max(hunks.back().last, last);
        else
            hunks.push_back({first, last});
        changeStart = -1;
    };
    for (const PatchRun& run : runs) {
        if (run.kind == ' ') {
            if (changeStart >= 0)
                closeChange(at);
        } else if (changeStart < 0) {
            changeStart = at;
        }
        at += linesOf(run);
    }
    if (changeStart >= 0)
        closeChange(at);
    return hunks;
}

} // namespace

void writeCompactUnified(const CompactRows& rows, const PatchSide& left, const PatchSide& right,
                         bool rewriteDifferingLines, bool sameRowsHaveEqualText, OutputSink& out) {
    const ByteLineMap leftLines(left);
    const ByteLineMap rightLines(right);
    PatchLines patch(leftLines, rightLines, rewriteDifferingLines);
    // In the common case only the rows at the ends of a side can hold bytes
    // the text does not show (a byte-order mark, a missing final line end):
    // the rows between them are context as they stand.
    const bool bulkSame = leftLines.simple() && rightLines.simple() &&
                          (!rewriteDifferingLines || sameRowsHaveEqualText);
    // A changed row is written whatever its bytes: only one that may own no
    // byte line needs looking at.
    const bool bulkChanges = leftLines.simple() && rightLines.simple();
    const int leftLast = leftLines.lineCount() - 1;
    const int rightLast = rightLines.lineCount() - 1;
    for (const RowRun& run : rows.runs) {
        if (run.status == DiffStatus::same && bulkSame) {
            int from = 0;
            int to = run.count;
            if (run.left == 0 || run.right == 0) {
                patch.row(DiffStatus::same, run.left, run.right);
                from = 1;
            }
            const bool endsASide =
                run.left + run.count - 1 == leftLast || run.right + run.count - 1 == rightLast;
            if (endsASide && to > from)
                --to;
            if (to > from)
                patch.sameRows(run.left + from, run.right + from, to - from);
            if (endsASide && to < run.count)
                patch.row(DiffStatus::same, run.left + to, run.right + to);
            continue;
        }
        int bulk = 0;
        if (bulkChanges && run.status != DiffStatus::same) {
            // A row on a side's last line may own no byte line: on its own.
            const bool endsASide = (run.hasLeft() && run.left + run.count - 1 == leftLast) ||
                                   (run.hasRight() && run.right + run.count - 1 == rightLast);
            bulk = endsASide ? run.count - 1 : run.count;
            if (bulk > 0)
                patch.changedRows(run.left, run.right, bulk);
        }
        for (int k = bulk; k < run.count; ++k)
            patch.row(run.status, run.hasLeft() ? run.left + k : -1,
                      run.hasRight() ? run.right + k : -1);
    }

    out.write("--- ");
    out.write(left.header);
    out.write("\n+++ ");
    out.write(right.header);
    out.write('\n');

    const std::vector<PatchRun>& runs = patch.runs();
    const auto writeLine = [&](char prefix, QByteArrayView line) {
        out.writePatchLine(prefix, line, kNoNewlineMarker);
    };
    // The runs are walked once: each hunk starts where the last one ended or later.
    std::size_t runIndex = 0;
    qint64 runStart = 0;
    for (const Hunk& hunk : hunksOf(runs)) {
        while (runStart + linesOf(runs[runIndex]) <= hunk.first) {
            runStart += linesOf(runs[runIndex]);
            ++runIndex;
        }
        // visit(run, first line, lines) for the part of each run in the hunk.
        const auto forEachLine = [&](auto visit) {
            std::size_t r = runIndex;
            qint64 start = runStart;
            for (qint64 at = hunk.first; at <= hunk.last;) {
                const PatchRun& run = runs[r];
                const qint64 end = std::min(start + linesOf(run), hunk.last + 1);
                visit(run, at - start, end - at);
                at = end;
                start += linesOf(run);
                ++r;
            }
        };
        qint64 leftCount = 0;
        qint64 rightCount = 0;
        qint64 leftStart = 0;
        qint64 rightStart = 0;
        forEachLine([&](const PatchRun& run, qint64 offset, qint64 count) {
            if (run.kind == 'x') {
                // Even lines are the left ones, odd lines the right ones.
                const qint64 firstLeft = (offset + 1) / 2;
                const qint64 endLeft = (offset + count + 1) / 2;
                const qint64 firstRight = offset / 2;
                const qint64 endRight = (offset + count) / 2;
                if (endLeft > firstLeft) {
                    if (leftCount == 0)
                        leftStart = run.left + firstLeft + 1;
                    leftCount += endLeft - firstLeft;
                }
                if (endRight > firstRight) {
                    if (rightCount == 0)
                        rightStart = run.right + firstRight + 1;
                    rightCount += endRight - firstRight;
                }
                return;
            }
            if (run.left >= 0) {
                if (leftCount == 0)
                    leftStart = run.left + offset + 1;
                leftCount += count;
            }
            if (run.right >= 0) {
                if (rightCount == 0)
                    rightStart = run.right + offset + 1;
                rightCount += count;
            }
        });
        out.write("@@ -");
        out.writeNumber(leftStart);
        out.write(',');
        out.writeNumber(leftCount);
        out.write(" +");
        out.writeNumber(rightStart);
        out.write(',');
        out.writeNumber(rightCount);
        out.write(" @@\n");
        forEachLine([&](const PatchRun& run, qint64 offset, qint64 count) {
            for (qint64 k = offset; k < offset + count; ++k) {
                if (run.kind == 'x') {
                    if (k % 2 == 0)
                        writeLine('-', leftLines.byteLine(int(run.left + k / 2)));
                    else
                        writeLine('+', rightLines.byteLine(int(run.right + k / 2)));
                } else if (run.kind == '+') {
                    writeLine('+', rightLines.byteLine(int(run.right + k)));
                } else {
                    writeLine(run.kind, leftLines.byteLine(int(run.left + k)));
                }
            }
        });
    }
}

} // namespace kestrany::cli
