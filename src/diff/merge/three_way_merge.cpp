/*
 * Merges two edited versions of a text by running a line diff of each against the common base and
 * zipping the two row lists on their base line numbers. computeThreeWayMerge prepares both diffs
 * with the same options, and mergeDiffRows then does the alignment, status and grouping in one
 * pass with one cursor per diff. Nothing is resolved here: rows leave the walk without
 * resolvedLines, and withResolution later makes resolved copies. The remaining functions turn the
 * enums into strings and back through tables indexed by enum value.
 */
#include "diff/merge/three_way_merge.h"

#include "diff/line_diff.h"

#include <array>

namespace kestrany {

namespace {

// Indexed by the enum's numeric value, so the order must follow the enumerators; a value past the
// end makes at() throw.
constexpr std::array<const char16_t*, 5> kStatusNames{u"unchanged", u"leftChanged", u"rightChanged",
                                                      u"bothSame", u"conflict"};
constexpr std::array<const char16_t*, 4> kModeNames{u"left", u"right", u"bothLeftFirst",
                                                    u"bothRightFirst"};
constexpr std::array<const char16_t*, 4> kMenuValues{u"left", u"right", u"bothLR", u"bothRL"};

bool changed(const DiffLine& row) {
    return row.status != DiffStatus::same;
}

} // namespace

QString toString(ThreeWayStatus status) {
    return QStringLiteral("ThreeWayStatus.") +
           QString::fromUtf16(kStatusNames.at(std::size_t(status)));
}

QString toString(AcceptMode mode) {
    return QStringLiteral("AcceptMode.") + QString::fromUtf16(kModeNames.at(std::size_t(mode)));
}

QString menuValue(AcceptMode mode) {
    return QString::fromUtf16(kMenuValues.at(std::size_t(mode)));
}

// Inverse of menuValue: the matching index is itself the enum value. The match is exact and
// case-sensitive, so "bothLR" gives bothLeftFirst while "bothlr" gives nullopt.
std::optional<AcceptMode> acceptModeFromMenuValue(const QString& value) {
    for (std::size_t i = 0; i < kMenuValues.size(); ++i)
        if (value == QStringView(kMenuValues[i]))
            return AcceptMode(i);
    return std::nullopt;
}

MergeLine MergeLine::withResolution(std::optional<QStringList> lines,
                                    std::optional<AcceptMode> mode) const {
    MergeLine copy = *this;
    copy.resolvedLines = std::move(lines);
    // Without a mode the earlier acceptMode stays, even when the lines are being cleared.
    if (mode)
        copy.acceptMode = mode;
    return copy;
}

MergeResult computeThreeWayMerge(const MergeRequest& request) {
    // Moved-block detection would give rows the walk does not expect (a moved
    // line is neither a base line in step nor an insertion).
    DiffOptionsChanges noMoves;
    noMoves.detectMoves = false;
    const DiffOptions options = request.options.copyWith(noMoves);
    const DiffRows leftDiff = computeLineDiff(request.base, request.left, options);
    const DiffRows rightDiff = computeLineDiff(request.base, request.right, options);
    return MergeResult{mergeDiffRows(leftDiff, rightDiff)};
}

MergeRows mergeDiffRows(const DiffRows& leftDiff, const DiffRows& rightDiff) {
    MergeRows rows;
    // Only a lower bound: insertions that find no partner add rows beyond the longer diff.
    rows.reserve(qsizetype(std::max(leftDiff.size(), rightDiff.size())));
    std::size_t i = 0;
    std::size_t k = 0;
    int group = 0;
    bool previousHadGroup = false;

    while (i < leftDiff.size() || k < rightDiff.size()) {
        const DiffLine* a = i < leftDiff.size() ? &leftDiff[i] : nullptr;
        const DiffLine* b = k < rightDiff.size() ? &rightDiff[k] : nullptr;
        const std::optional<int> ba = a ? a->leftLine : std::nullopt;
        const std::optional<int> bb = b ? b->leftLine : std::nullopt;

        MergeLine row;
        // Two empty base numbers also compare equal, so insertions pair by position, not by text.
        // If left inserts X, Y and right inserts Y, the rows are X against Y (conflict), then Y
        // alone (leftChanged).
        if (a && b && ba == bb) {
            // Both rows stand on the same base line, or both insert at this place.
            row.baseLine = a->leftLine;
            row.leftLine = a->rightLine;
            row.rightLine = b->rightLine;
            row.baseText = a->leftContent ? a->leftContent : b->leftContent;
            row.leftText = a->rightContent;
            row.rightText = b->rightContent;
            if (!changed(*a) && !changed(*b))
                row.status = ThreeWayStatus::unchanged;
            else if (!changed(*b))
                row.status = ThreeWayStatus::leftChanged;
            else if (!changed(*a))
                row.status = ThreeWayStatus::rightChanged;
            else
                row.status = row.leftText == row.rightText ? ThreeWayStatus::bothSame
                                                           : ThreeWayStatus::conflict;
            ++i;
            ++k;
        } else if (a && (!b || (!ba && bb) || (ba && bb && *ba < *bb))) {
            row.baseLine = a->leftLine;
            row.leftLine = a->rightLine;
            row.baseText = a->leftContent;
            row.leftText = a->rightContent;
            row.status = changed(*a) ? ThreeWayStatus::leftChanged : ThreeWayStatus::unchanged;
            ++i;
        } else {
            // b cannot be null here: the loop needs one live cursor, and a without b took the
            // branch above.
            row.baseLine = b->leftLine;
            row.rightLine = b->rightLine;
            row.baseText = b->leftContent;
            row.rightText = b->rightContent;
            row.status = changed(*b) ? ThreeWayStatus::rightChanged : ThreeWayStatus::unchanged;
            ++k;
        }

        // The number advances at the first unchanged row after a run, not at each one. Rows same,
        // left, conflict, same, same, right get groups none, 0, 0, none, none, 1.
        if (row.isChange()) {
            row.changeGroup = group;
            previousHadGroup = true;
        } else if (previousHadGroup) {
            ++group;
            previousHadGroup = false;
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace kestrany
