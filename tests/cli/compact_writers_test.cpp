#include "cli/compact_writers.h"
#include "cli/output_writers.h"
#include "cli/stream_capture.h"
#include "diff/compact_diff.h"
#include "diff/line_texts.h"
#include "text/export/text_export.h"
#include "text/text_decoding.h"

#include <QBuffer>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

// The command line writes a text result from the compact rows and the files'
// bytes. Its output must be, byte for byte, what the writers of the row list
// give for the same rows: random pairs in the encodings, line ends and
// byte-order marks that decide how a patch is built, under the options that
// change which lines compare equal.

namespace kestrany::cli {
namespace {

const char* const kLines[] = {"",         "a",    "A", " a ",     "b",
                              "\xC3\xA9", "x\ty", "}", "\"q\"\\", "\x01 ctrl"};

QByteArray randomBody(std::mt19937& random, int lines, bool mixedEnds) {
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        if (i > 0) {
            const uint32_t kind = mixedEnds ? random() % 3 : 0;
            text += kind == 0 ? "\n" : kind == 1 ? "\r\n" : "\r";
        }
        text += kLines[random() % std::size(kLines)];
    }
    if (random() % 2)
        text += "\n";
    return text;
}

QByteArray edited(std::mt19937& random, const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    for (int e = static_cast<int>(random() % 5); e > 0 && !lines.isEmpty(); --e) {
        const auto at = qsizetype(random() % uint32_t(lines.size()));
        switch (random() % 3) {
        case 0:
            lines[at] = kLines[random() % std::size(kLines)];
            break;
        case 1:
            lines.insert(at, kLines[random() % std::size(kLines)]);
            break;
        default:
            lines.removeAt(at);
        }
    }
    return lines.join('\n');
}

// The bytes of a side in one of the encodings a file may come in.
QByteArray encoded(std::mt19937& random, const QByteArray& utf8) {
    switch (random() % 6) {
    case 0:
        return "\xEF\xBB\xBF" + utf8;
    case 1: {
        const QString text = QString::fromUtf8(utf8);
        QByteArray bytes = "\xFF\xFE";
        for (const QChar c : text) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    }
    case 2:
        return QString::fromUtf8(utf8).toLatin1() + "\xE9"; // not UTF-8
    default:
        return utf8;
    }
}

struct Side {
    QByteArray bytes;
    QString encoding;
    LineTexts lines;
    std::vector<qsizetype> lineEnds; // decoded lines only
};

// As the runner holds a side.
Side holdSide(const QByteArray& bytes, bool ignoreLineEndings) {
    if (std::optional<LineTexts> utf8 = LineTexts::fromUtf8(bytes, ignoreLineEndings))
        return {bytes, u"UTF-8"_qs, std::move(*utf8), {}};
    DecodedText decoded = decodeTextBytes(bytes, ignoreLineEndings);
    std::vector<qsizetype> ends = decodedLineEnds(bytes, decoded, ignoreLineEndings);
    return {bytes, decoded.encoding, LineTexts::fromStrings(decoded.lines), std::move(ends)};
}

// The line ends the row-list writer is given: those of the decoded text.
std::vector<qsizetype> rowListLineEnds(const Side& side, bool ignoreLineEndings) {
    const DecodedText decoded{side.encoding, QString(), side.lines.toStrings()};
    return decodedLineEnds(side.bytes, decoded, ignoreLineEndings);
}

bool hasBom(const Side& side) {
    return side.encoding == u"UTF-8"_qs && side.bytes.startsWith("\xEF\xBB\xBF");
}

TEST(CompactWriters, WriteWhatTheRowListWritersWrite) {
    std::mt19937 random(20261227);
    for (int round = 0; round < 400; ++round) {
        const bool mixedEnds = round % 4 == 3;
        const QByteArray leftBody = randomBody(random, static_cast<int>(random() % 30), mixedEnds);
        const QByteArray rightBody =
            round % 5 == 0 ? randomBody(random, static_cast<int>(random() % 30), mixedEnds)
                           : edited(random, leftBody);
        const QByteArray leftBytes = round % 3 == 0 ? encoded(random, leftBody) : leftBody;
        const QByteArray rightBytes = encoded(random, rightBody);
        DiffOptions options;
        options.diffAlgorithm = round % 2 ? DiffAlgorithm::histogram : DiffAlgorithm::myers;
        options.ignoreLineEndings = round % 7 == 1;
        options.ignoreCase = round % 6 == 2;
        options.ignoreTrailingWhitespace = round % 9 == 4;

        const Side left = holdSide(leftBytes, options.ignoreLineEndings);
        const Side right = holdSide(rightBytes, options.ignoreLineEndings);
        const CompactRows compact = compactLineDiff(left.lines, right.lines, options);
        const DiffRows rows = compact.materialize(left.lines, right.lines);
        const std::string what = "round " + std::to_string(round) + "\nleft " +
                                 leftBytes.toHex().toStdString() + "\nright " +
                                 rightBytes.toHex().toStdString();

        const QByteArray json = writtenToDevice([&](QTextStream& out) {
            OutputSink sink(out);
            writeCompactJson(compact, left.lines, right.lines, sink);
        });
        ASSERT_EQ(json, writtenToDevice([&](QTextStream& out) { writeTextJson(rows, out); }))
            << what;

        const QByteArray summary =
            writtenToDevice([&](QTextStream& out) { writeCompactSummary(compact, out); });
        ASSERT_EQ(summary, writtenToDevice([&](QTextStream& out) { writeTextSummary(rows, out); }))
            << what;

        const bool rewrite = left.encoding != right.encoding || hasBom(left) != hasBom(right);
        const bool sameRowsHaveEqualText = !options.ignoreCase && !options.ignoreTrailingWhitespace;
        const QByteArray patch = writtenToDevice([&](QTextStream& out) {
            OutputSink sink(out);
            writeCompactUnified(compact, PatchSide{"L", left.bytes, &left.lines, left.lineEnds},
                                PatchSide{"R", right.bytes, &right.lines, right.lineEnds}, rewrite,
                                sameRowsHaveEqualText, sink);
        });
        const QByteArray expected = buildUnifiedPatchBytes(
            rows, PatchSource{"L", left.bytes, rowListLineEnds(left, options.ignoreLineEndings)},
            PatchSource{"R", right.bytes, rowListLineEnds(right, options.ignoreLineEndings)},
            rewrite);
        ASSERT_EQ(patch, expected) << what;
    }
}

// A patch writes a moved row as the removed or added row it was, so the
// command line finds moves only for the formats that show them: the patch
// must not change when they are found.
TEST(CompactWriters, APatchIsTheSameWithOrWithoutMoves) {
    std::mt19937 random(31);
    int roundsWithMoves = 0;
    for (int round = 0; round < 200; ++round) {
        QList<QByteArray> lines = randomBody(random, 40, round % 3 == 0).split('\n');
        QList<QByteArray> right = lines;
        for (int move = static_cast<int>(random() % 4); move >= 0 && right.size() > 4; --move) {
            const auto at = qsizetype(random() % uint32_t(right.size() - 3));
            QList<QByteArray> block = right.mid(at, 1 + random() % 3);
            right.remove(at, block.size());
            if (random() % 3 == 0)
                block.first() += "~";
            const auto where = qsizetype(random() % uint32_t(right.size() + 1));
            for (qsizetype k = 0; k < block.size(); ++k)
                right.insert(where + k, block[k]);
        }
        const Side left = holdSide(lines.join('\n'), false);
        const Side other = holdSide(encoded(random, right.join('\n')), false);
        const bool rewrite = left.encoding != other.encoding || hasBom(left) != hasBom(other);
        const auto patchOf = [&](bool detectMoves) {
            DiffOptions options;
            options.detectMoves = detectMoves;
            const CompactRows rows = compactLineDiff(left.lines, other.lines, options);
            if (detectMoves && rows.counts()[int(DiffStatus::moved)] > 0)
                ++roundsWithMoves;
            return writtenToDevice([&](QTextStream& out) {
                OutputSink sink(out);
                writeCompactUnified(rows, PatchSide{"a", left.bytes, &left.lines, left.lineEnds},
                                    PatchSide{"b", other.bytes, &other.lines, other.lineEnds},
                                    rewrite, true, sink);
            });
        };
        ASSERT_EQ(patchOf(true), patchOf(false)) << "round " << round;
    }
    EXPECT_GT(roundsWithMoves, 50);
}

// Long runs of equal lines are written as runs: context at both ends of a
// hunk, a byte-order mark on the first line and a missing line end on the last
// still come out as the row-list writer gives them.
TEST(CompactWriters, LargeEqualRunsKeepTheirEdges) {
    struct Case {
        const char* name;
        QByteArray left;
        QByteArray right;
    };
    QByteArray many;
    for (int i = 0; i < 2000; ++i)
        many += "line " + QByteArray::number(i) + "\n";
    const Case cases[] = {
        {"one change in the middle", many, QByteArray(many).replace("line 1000\n", "changed\n")},
        {"byte-order mark on one side", many, "\xEF\xBB\xBF" + many},
        {"no final line end on one side", many, many.chopped(1)},
        {"no final line end on both", many.chopped(1), many.chopped(1) + "x"},
        {"identical", many, many},
        {"both empty", "", ""},
        {"one empty", "", many},
    };
    for (const Case& c : cases) {
        const Side left = holdSide(c.left, false);
        const Side right = holdSide(c.right, false);
        const CompactRows compact = compactLineDiff(left.lines, right.lines, DiffOptions());
        const DiffRows rows = compact.materialize(left.lines, right.lines);
        const bool rewrite = hasBom(left) != hasBom(right);
        const QByteArray patch = writtenToDevice([&](QTextStream& out) {
            OutputSink sink(out);
            writeCompactUnified(compact, PatchSide{"a", left.bytes, &left.lines, {}},
                                PatchSide{"b", right.bytes, &right.lines, {}}, rewrite, true, sink);
        });
        EXPECT_EQ(patch, buildUnifiedPatchBytes(
                             rows, PatchSource{"a", left.bytes, rowListLineEnds(left, false)},
                             PatchSource{"b", right.bytes, rowListLineEnds(right, false)}, rewrite))
            << c.name;
    }
}

// A stream without a device (a string) gets the same text.
TEST(CompactWriters, AStringStreamGetsTheSameText) {
    const Side left = holdSide("caf\xC3\xA9\n\"x\"\n", false);
    const Side right = holdSide(QByteArray("caf\xE9\n\"y\"\n"), false); // Latin-1
    const CompactRows compact = compactLineDiff(left.lines, right.lines, DiffOptions());
    const DiffRows rows = compact.materialize(left.lines, right.lines);
    QString text;
    {
        QTextStream out(&text);
        OutputSink sink(out);
        writeCompactJson(compact, left.lines, right.lines, sink);
    }
    QString expected;
    {
        QTextStream out(&expected);
        writeTextJson(rows, out);
    }
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(text.contains(u"caf\u00e9"_qs));
}

// A string stream's bytes are decoded only as a whole: a full buffer that ends
// inside a character (written a byte at a time, or through reserve) must not
// turn that character into two replacement marks.
TEST(CompactWriters, AStringStreamNeverSplitsACharacterAtTheBuffersEnd) {
    const QByteArray e = "\xC3\xA9"; // é
    for (const qsizetype lead : {qsizetype(0), qsizetype(1)}) {
        QString text;
        {
            QTextStream out(&text);
            OutputSink sink(out);
            for (qsizetype i = 0; i < lead; ++i)
                sink.write('a');
            for (int i = 0; i < OutputSink::capacity(); ++i)
                for (const char byte : e)
                    sink.write(byte);
        }
        const QString expected = QString(lead, u'a') + QString(OutputSink::capacity(), QChar(0xE9));
        EXPECT_EQ(text.size(), expected.size()) << lead;
        EXPECT_EQ(text, expected) << lead;
    }
}

} // namespace
} // namespace kestrany::cli
