#include "views/text/export/text_export.h"

#include "views/text/core/change_ranges.h"

#include <algorithm>
#include <array>

namespace kestrany {

namespace {

// Unchanged rows kept around each change, as diff -u does.
constexpr int kContextRows = 3;
const QLatin1String kNoNewlineMarker("\\ No newline at end of file");

// A row as the patch sees it: the side parts that stand for the empty piece
// after a final line end are gone, and the last real line of a side without a
// final line end is flagged.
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
    bool lastIsEmpty = false; // that line is the empty piece after a final line end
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
    for (const DiffLine& row : rows) {
        PatchRow p;
        p.status = row.status;
        const bool leftIsLast = row.leftLine && *row.leftLine == ends[0].lastLine;
        const bool rightIsLast = row.rightLine && *row.rightLine == ends[1].lastLine;
        if (row.leftLine && !(leftIsLast && ends[0].lastIsEmpty)) {
            p.leftLine = row.leftLine;
            p.leftContent = row.leftContent.value_or(QString());
            p.leftNoEol = leftIsLast;
        }
        if (row.rightLine && !(rightIsLast && ends[1].lastIsEmpty)) {
            p.rightLine = row.rightLine;
            p.rightContent = row.rightContent.value_or(QString());
            p.rightNoEol = rightIsLast;
        }
        // Header rows of semantic results and the final-line-end pieces carry
        // no line of either file.
        if (!p.leftLine && !p.rightLine) continue;
        const bool twoSided = row.leftLine && row.rightLine;
        if (twoSided && !(p.leftLine && p.rightLine)) {
            // One half was the final-line-end piece: what is left is one-sided.
            p.status = p.leftLine ? DiffStatus::removed : DiffStatus::added;
        } else if (p.status == DiffStatus::same && p.leftLine && p.rightLine &&
                   p.leftNoEol != p.rightNoEol) {
            // Equal text, but only one side ends the file without a line end:
            // the patch must replace the line to carry that difference.
            p.status = DiffStatus::modified;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void appendLine(QString& out, QChar prefix, const QString& content, bool noEol) {
    out += prefix;
    out += content;
    out += QLatin1Char('\n');
    if (noEol) {
        out += kNoNewlineMarker;
        out += QLatin1Char('\n');
    }
}

struct Hunk {
    int first = 0; // row indices, both inclusive
    int last = 0;
};

// Each change keeps three rows of context on each side; hunks whose context
// touches or overlaps merge.
std::vector<Hunk> hunksOf(const std::vector<PatchRow>& prows) {
    DiffRows statuses(prows.size());
    for (size_t i = 0; i < prows.size(); ++i) statuses[i].status = prows[i].status;
    const int n = int(prows.size());
    std::vector<Hunk> hunks;
    for (const ChangeRange& range : changeRanges(statuses)) {
        const int first = std::max(0, range.start - kContextRows);
        const int last = std::min(n - 1, range.end - 1 + kContextRows);
        if (!hunks.empty() && first <= hunks.back().last + 1)
            hunks.back().last = std::max(hunks.back().last, last);
        else
            hunks.push_back({first, last});
    }
    return hunks;
}

} // namespace

QString buildUnifiedPatch(const DiffRows& rows, const QString& leftName, const QString& rightName) {
    QString out;
    out += QLatin1String("--- ") + leftName + QLatin1Char('\n');
    out += QLatin1String("+++ ") + rightName + QLatin1Char('\n');
    const std::vector<PatchRow> prows = patchRows(rows);
    for (const Hunk& hunk : hunksOf(prows)) {
        int leftCount = 0, rightCount = 0, leftStart = 0, rightStart = 0;
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[size_t(i)];
            if (r.leftLine && leftCount++ == 0) leftStart = *r.leftLine;
            if (r.rightLine && rightCount++ == 0) rightStart = *r.rightLine;
        }
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(leftStart)
                   .arg(leftCount)
                   .arg(rightStart)
                   .arg(rightCount);
        for (int i = hunk.first; i <= hunk.last; ++i) {
            const PatchRow& r = prows[size_t(i)];
            switch (r.status) {
            case DiffStatus::same:
                appendLine(out, u' ', r.leftContent, r.leftNoEol);
                break;
            case DiffStatus::added:
                appendLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            case DiffStatus::removed:
                appendLine(out, u'-', r.leftContent, r.leftNoEol);
                break;
            case DiffStatus::modified:
            case DiffStatus::moved:
                if (r.leftLine) appendLine(out, u'-', r.leftContent, r.leftNoEol);
                if (r.rightLine) appendLine(out, u'+', r.rightContent, r.rightNoEol);
                break;
            }
        }
    }
    return out;
}

} // namespace kestrany
