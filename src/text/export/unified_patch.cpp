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

} // namespace

QString buildUnifiedPatch(const DiffRows& rows, const QString& leftPath, const QString& rightPath) {
    QString text;
    QTextStream out(&text);
    out << "--- " << leftPath << '\n' << "+++ " << rightPath << '\n';
    const std::vector<PatchRow> prows = patchRows(rows);

    // Each change keeps three rows of context on each side; hunks whose
    // context touches or overlaps merge.
    struct Hunk {
        int first;
        int last;
    };
    std::vector<Hunk> hunks;
    DiffRows statuses(prows.size());
    for (size_t i = 0; i < prows.size(); ++i)
        statuses[i].status = prows[i].status;
    const int n = int(prows.size());
    for (const ChangeRange& range : changeRanges(statuses)) {
        const int first = std::clamp(range.start - kContextRows, 0, n - 1);
        const int last = std::clamp(range.end - 1 + kContextRows, 0, n - 1);
        if (!hunks.empty() && first <= hunks.back().last + 1)
            hunks.back().last = std::max(hunks.back().last, last);
        else
            hunks.push_back({first, last});
    }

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

} // namespace kestrany
