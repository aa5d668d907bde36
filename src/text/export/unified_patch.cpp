#include "text/export/text_export.h"

#include "text/change_ranges.h"

#include <QTextStream>
#include <algorithm>
#include <array>
#include <vector>

namespace kestrany {

namespace {

constexpr int kContextRows = 3;
const QLatin1String kNoNewlineMarker("\\ No newline at end of file");

// The rows as the patch sees them: the side parts that stand for the empty
// "line" after a final line end are gone, and the last real line of a side
// without a final line end is flagged.
struct PatchRow {
    DiffStatus status = DiffStatus::same;
    std::optional<int> leftLine;
    std::optional<int> rightLine;
    QString leftContent;
    QString rightContent;
    bool leftNoEol = false;
    bool rightNoEol = false;
};

struct SideEnd {
    int lastLine = 0;         // highest line number of the side, 0 for none
    bool lastIsEmpty = false; // the last line is the empty piece after a final line end
};

std::array<SideEnd, 2> sideEnds(const DiffRows& rows) {
    std::array<SideEnd, 2> ends;
    for (const DiffLine& row : rows) {
        if (row.leftLine && *row.leftLine > ends[0].lastLine) {
            ends[0].lastLine = *row.leftLine;
            ends[0].lastIsEmpty = row.leftContent.value_or(QString()).isEmpty();
        }
        if (row.rightLine && *row.rightLine > ends[1].lastLine) {
            ends[1].lastLine = *row.rightLine;
            ends[1].lastIsEmpty = row.rightContent.value_or(QString()).isEmpty();
        }
    }
    return ends;
}

std::vector<PatchRow> patchRows(const DiffRows& rows) {
    const auto ends = sideEnds(rows);
    std::vector<PatchRow> out;
    out.reserve(rows.size());
    // A semantic result can show a line that two declarations share in both
    // their blocks; the patch holds each line of a side once.
    int lastLeft = 0;
    int lastRight = 0;
    for (const DiffLine& row : rows) {
        if (row.isHeader)
            continue; // a semantic block's header is no line
        PatchRow p;
        p.status = row.status;
        const bool leftIsLast = row.leftLine && *row.leftLine == ends[0].lastLine;
        const bool rightIsLast = row.rightLine && *row.rightLine == ends[1].lastLine;
        const bool leftIsNew = row.leftLine && *row.leftLine > lastLeft;
        const bool rightIsNew = row.rightLine && *row.rightLine > lastRight;
        if (leftIsNew)
            lastLeft = *row.leftLine;
        if (rightIsNew)
            lastRight = *row.rightLine;
        if (leftIsNew && !(leftIsLast && ends[0].lastIsEmpty)) {
            p.leftLine = row.leftLine;
            p.leftContent = row.leftContent.value_or(QString());
            p.leftNoEol = leftIsLast;
        }
        if (rightIsNew && !(rightIsLast && ends[1].lastIsEmpty)) {
            p.rightLine = row.rightLine;
            p.rightContent = row.rightContent.value_or(QString());
            p.rightNoEol = rightIsLast;
        }
        if (!p.leftLine && !p.rightLine)
            continue;
        const bool twoSided = row.leftLine && row.rightLine;
        if (p.leftLine && p.rightLine) {
            // A same row whose two lines differ in text (a semantic result
            // pairs reformatted or equivalent lines), or equal text where only
            // one side ends the file without a line end: the patch must
            // replace the line to give the right file.
            if (p.status == DiffStatus::same &&
                (p.leftNoEol != p.rightNoEol || (row.groupId && p.leftContent != p.rightContent)))
                p.status = DiffStatus::modified;
        } else if (twoSided || p.status == DiffStatus::same) {
            // One half was the final-line-end artefact or a line written
            // already, or a semantic result's one-sided same row (a blank or
            // comment line, the surplus of a reformatted declaration): a line
            // of one side only, so a change to the patch.
            p.status = p.leftLine ? DiffStatus::removed : DiffStatus::added;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void writeLine(QTextStream& out, QChar prefix, const QString& content, bool noEol) {
    out << prefix << content << '\n';
    if (noEol)
        out << kNoNewlineMarker << '\n';
}

struct Hunk {
    int first;
    int last;
};

// Each change keeps three lines of context on each side; hunks whose context
// touches or overlaps merge.
std::vector<Hunk> hunksOf(const std::vector<DiffStatus>& statuses) {
    DiffRows rows(statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i)
        rows[i].status = statuses[i];
    const int n = int(statuses.size());
    std::vector<Hunk> hunks;
    for (const ChangeRange& range : changeRanges(rows)) {
        const int first = std::clamp(range.start - kContextRows, 0, n - 1);
        const int last = std::clamp(range.end - 1 + kContextRows, 0, n - 1);
        if (!hunks.empty() && first <= hunks.back().last + 1)
            hunks.back().last = std::max(hunks.back().last, last);
        else
            hunks.push_back({first, last});
    }
    return hunks;
}

} // namespace

QString buildUnifiedPatch(const DiffRows& rows, const QString& leftPath, const QString& rightPath) {
    QString text;
    QTextStream out(&text);
    out << "--- " << leftPath << '\n' << "+++ " << rightPath << '\n';
    const std::vector<PatchRow> prows = patchRows(rows);

    std::vector<DiffStatus> statuses(prows.size());
    for (size_t i = 0; i < prows.size(); ++i)
        statuses[i] = prows[i].status;
    const std::vector<Hunk> hunks = hunksOf(statuses);

    for (const Hunk& hunk : hunks) {
        int leftCount = 0, rightCount = 0, leftStart = 0, rightStart = 0;
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[i];
            if (r.leftLine) {
                if (leftCount++ == 0)
                    leftStart = *r.leftLine;
            }
            if (r.rightLine) {
                if (rightCount++ == 0)
                    rightStart = *r.rightLine;
            }
        }
        out << "@@ -" << leftStart << ',' << leftCount << " +" << rightStart << ',' << rightCount
            << " @@\n";
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[i];
            switch (r.status) {
            case DiffStatus::same: // both sides, equal text
                writeLine(out, u' ', r.leftContent, r.leftNoEol);
                break;
            case DiffStatus::added:
                writeLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            case DiffStatus::removed:
                writeLine(out, u'-', r.leftContent, r.leftNoEol);
                break;
            case DiffStatus::modified:
            case DiffStatus::moved:
                if (r.leftLine)
                    writeLine(out, u'-', r.leftContent, r.leftNoEol);
                if (r.rightLine)
                    writeLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            }
        }
    }
    out.flush();
    return text;
}

namespace {

// A file's byte lines: [start, end) cut after each LF byte; a last piece
// without LF is a line too, an empty piece after a final LF is none.
struct ByteLines {
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
    // For each line of the rows: the byte lines it stands for, [first, last).
    std::vector<std::pair<int, int>> owned;
};

ByteLines byteLinesOf(const PatchSource& source) {
    ByteLines lines;
    const QByteArray& bytes = source.bytes;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        lines.starts.push_back(start);
        lines.ends.push_back(end);
        start = end;
    }
    // A byte line belongs to the row line that holds its last byte.
    lines.owned.assign(source.lineEnds.size(), {0, 0});
    size_t owner = 0;
    int next = 0;
    for (size_t i = 0; i < source.lineEnds.size(); ++i) {
        const int first = next;
        while (size_t(next) < lines.ends.size() &&
               lines.ends[size_t(next)] - 1 < source.lineEnds[i])
            ++next;
        lines.owned[i] = {first, next};
        owner = i;
    }
    // Bytes past the last line end (none when the ends are right) go to the last line.
    if (!lines.owned.empty())
        lines.owned[owner].second = int(lines.ends.size());
    return lines;
}

struct BytePatchLine {
    DiffStatus status = DiffStatus::same; // same, removed or added
    int left = -1;                        // byte line index, -1 for none
    int right = -1;
};

} // namespace

QByteArray buildUnifiedPatchBytes(const DiffRows& rows, const PatchSource& left,
                                  const PatchSource& right, bool rewriteDifferingLines) {
    const ByteLines leftLines = byteLinesOf(left);
    const ByteLines rightLines = byteLinesOf(right);
    const auto view = [](const PatchSource& source, const ByteLines& lines, int index) {
        return QByteArrayView(source.bytes)
            .sliced(lines.starts[size_t(index)],
                    lines.ends[size_t(index)] - lines.starts[size_t(index)]);
    };

    std::vector<BytePatchLine> plines;
    int lastLeft = 0;
    int lastRight = 0;
    // A change in a row line that stands for no byte line lies in the next byte
    // line of its side.
    bool leftPending = false;
    bool rightPending = false;
    for (const DiffLine& row : rows) {
        if (row.isHeader)
            continue;
        const bool leftNew = row.leftLine && *row.leftLine > lastLeft &&
                             size_t(*row.leftLine) <= leftLines.owned.size();
        const bool rightNew = row.rightLine && *row.rightLine > lastRight &&
                              size_t(*row.rightLine) <= rightLines.owned.size();
        if (leftNew)
            lastLeft = *row.leftLine;
        if (rightNew)
            lastRight = *row.rightLine;
        const std::pair<int, int> l =
            leftNew ? leftLines.owned[size_t(*row.leftLine - 1)] : std::pair<int, int>{0, 0};
        const std::pair<int, int> r =
            rightNew ? rightLines.owned[size_t(*row.rightLine - 1)] : std::pair<int, int>{0, 0};
        const int leftCount = l.second - l.first;
        const int rightCount = r.second - r.first;

        bool change = row.status != DiffStatus::same;
        // A semantic result can call two different lines the same (a rewrite it
        // takes as equal) or hold a line of one side only as same.
        if (row.groupId && row.leftContent != row.rightContent)
            change = true;
        if (!leftNew || !rightNew)
            change = change || row.status == DiffStatus::same;
        if (!change && leftCount == rightCount) {
            for (int k = 0; k < leftCount && !change; ++k) {
                const QByteArrayView a = view(left, leftLines, l.first + k);
                const QByteArrayView b = view(right, rightLines, r.first + k);
                if (a == b)
                    continue;
                // A line end at the end of one file only is never an ignored
                // difference.
                change = rewriteDifferingLines || a.endsWith('\n') != b.endsWith('\n');
            }
        } else if (!change) {
            change = true;
        }
        if (leftNew && leftCount == 0 && change)
            leftPending = true;
        if (rightNew && rightCount == 0 && change)
            rightPending = true;
        if (leftCount == 0 && rightCount == 0)
            continue;
        if (!change && !leftPending && !rightPending) {
            for (int k = 0; k < leftCount; ++k)
                plines.push_back({DiffStatus::same, l.first + k, r.first + k});
            continue;
        }
        for (int k = l.first; k < l.second; ++k)
            plines.push_back({DiffStatus::removed, k, -1});
        for (int k = r.first; k < r.second; ++k)
            plines.push_back({DiffStatus::added, -1, k});
        if (leftCount > 0)
            leftPending = false;
        if (rightCount > 0)
            rightPending = false;
    }

    QByteArray out;
    out += "--- " + left.header + '\n';
    out += "+++ " + right.header + '\n';
    std::vector<DiffStatus> statuses(plines.size());
    for (size_t i = 0; i < plines.size(); ++i)
        statuses[i] = plines[i].status;
    const std::vector<Hunk> hunks = hunksOf(statuses);
    const auto writeLine = [&](char prefix, QByteArrayView line) {
        out += prefix;
        out += line;
        if (!line.endsWith('\n')) {
            out += '\n';
            out += kNoNewlineMarker.data();
            out += '\n';
        }
    };
    for (const Hunk& hunk : hunks) {
        int leftCount = 0, rightCount = 0, leftStart = 0, rightStart = 0;
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const BytePatchLine& p = plines[size_t(i)];
            if (p.left >= 0 && leftCount++ == 0)
                leftStart = p.left + 1;
            if (p.right >= 0 && rightCount++ == 0)
                rightStart = p.right + 1;
        }
        out += "@@ -" + QByteArray::number(leftStart) + ',' + QByteArray::number(leftCount) + " +" +
               QByteArray::number(rightStart) + ',' + QByteArray::number(rightCount) + " @@\n";
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const BytePatchLine& p = plines[size_t(i)];
            if (p.status == DiffStatus::same)
                writeLine(' ', view(left, leftLines, p.left));
            else if (p.status == DiffStatus::removed)
                writeLine('-', view(left, leftLines, p.left));
            else
                writeLine('+', view(right, rightLines, p.right));
        }
    }
    return out;
}

} // namespace kestrany
