#pragma once

// The invariants every semantic result keeps, checked on each result the
// semantic tests make, and a strict in-memory `patch` for the unified output.
//
// Rows: a header row carries no line; an added row a right line only, a
// removed row a left line only, a modified row both, a moved row exactly one;
// a same row both, except a blank or comment-only line (read as its block's
// stripping reads it: a line inside a multi-line literal holds no comment) and
// the surplus tail of the longer side of an equal pair. Every line of both files occurs in exactly
// one row, in order on each side, with its text as given.

#include "diff/diff_types.h"
#include "semantic/semantic_rows.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kestrany::testing {

// Whether the last of `slice` (a block's lines on one side, up to the line
// asked about) is blank or comment-only, with the literals that run on over
// lines read from the block's first line.
inline bool isBlankOrCommentLine(const QStringList& slice, const QString& language) {
    return stripLineComments(slice, language).last().isEmpty();
}

// The lines of `row`'s side from the first of its group's rows on that side
// to `row` itself: the slice the rows were compared in.
inline QStringList sliceUpTo(const DiffRows& rows, std::size_t row, bool left) {
    const auto lineOf = [left](const DiffLine& r) { return left ? r.leftLine : r.rightLine; };
    const auto textOf = [left](const DiffLine& r) { return left ? r.leftContent : r.rightContent; };
    std::size_t first = row;
    for (std::size_t k = row; k-- > 0 && rows[k].groupId == rows[row].groupId;) {
        if (lineOf(rows[k]))
            first = k;
    }
    QStringList slice;
    for (std::size_t k = first; k <= row; ++k) {
        if (lineOf(rows[k]))
            slice.append(*textOf(rows[k]));
    }
    return slice;
}

// The faults of `rows` against the two files, at most `limit` of them; empty
// when the result keeps every invariant.
inline QStringList rowInvariantFaults(const DiffRows& rows, const QStringList& left,
                                      const QStringList& right, const QString& leftLanguage,
                                      const QString& rightLanguage, int limit = 8) {
    QStringList faults;
    const auto fault = [&](std::size_t i, const QString& what) {
        if (faults.size() < limit)
            faults.append(QStringLiteral("row %1: %2").arg(i).arg(what));
    };
    int nextLeft = 1;
    int nextRight = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (row.leftLine.has_value() != row.leftContent.has_value() ||
            row.rightLine.has_value() != row.rightContent.has_value())
            fault(i, QStringLiteral("a line number without its content or the reverse"));
        if (row.isHeader) {
            if (row.leftLine || row.rightLine || row.leftContent || row.rightContent)
                fault(i, QStringLiteral("a header with a line"));
            continue;
        }
        const bool hasLeft = row.leftLine.has_value();
        const bool hasRight = row.rightLine.has_value();
        if (hasLeft) {
            if (*row.leftLine != nextLeft)
                fault(i, QStringLiteral("left line %1 where %2 was due")
                             .arg(*row.leftLine)
                             .arg(nextLeft));
            else if (*row.leftLine > left.size() || *row.leftContent != left.at(*row.leftLine - 1))
                fault(i, QStringLiteral("left line %1 with other text").arg(*row.leftLine));
            nextLeft = *row.leftLine + 1;
        }
        if (hasRight) {
            if (*row.rightLine != nextRight)
                fault(i, QStringLiteral("right line %1 where %2 was due")
                             .arg(*row.rightLine)
                             .arg(nextRight));
            else if (*row.rightLine > right.size() ||
                     *row.rightContent != right.at(*row.rightLine - 1))
                fault(i, QStringLiteral("right line %1 with other text").arg(*row.rightLine));
            nextRight = *row.rightLine + 1;
        }
        const QString status = memberName(row.status);
        switch (row.status) {
        case DiffStatus::added:
            if (hasLeft || !hasRight)
                fault(i, QStringLiteral("added without exactly a right line"));
            break;
        case DiffStatus::removed:
            if (!hasLeft || hasRight)
                fault(i, QStringLiteral("removed without exactly a left line"));
            break;
        case DiffStatus::modified:
            if (!hasLeft || !hasRight)
                fault(i, QStringLiteral("modified without both lines"));
            break;
        case DiffStatus::moved:
            if (hasLeft == hasRight)
                fault(i, QStringLiteral("moved without exactly one side"));
            break;
        case DiffStatus::same: {
            if (hasLeft && hasRight)
                break;
            if (!hasLeft && !hasRight) {
                fault(i, QStringLiteral("same without a line"));
                break;
            }
            const QString& text = hasLeft ? *row.leftContent : *row.rightContent;
            if (isBlankOrCommentLine(sliceUpTo(rows, i, hasLeft),
                                     hasLeft ? leftLanguage : rightLanguage))
                break;
            // The surplus of an equal pair: the rest of its group is the same
            // side's lines only, and the group opens with a same pair header.
            bool surplus = row.groupId.has_value();
            for (std::size_t k = i + 1;
                 surplus && k < rows.size() && rows[k].groupId == row.groupId; ++k)
                surplus = !rows[k].isHeader && rows[k].status == DiffStatus::same &&
                          rows[k].leftLine.has_value() == hasLeft &&
                          rows[k].rightLine.has_value() == hasRight;
            bool pairHeader = false;
            for (std::size_t k = i; surplus && k-- > 0 && rows[k].groupId == row.groupId;) {
                if (rows[k].isHeader) {
                    pairHeader = rows[k].status == DiffStatus::same;
                    break;
                }
            }
            if (!surplus || !pairHeader)
                fault(i, QStringLiteral("one-sided same row with code: ") + text);
            break;
        }
        }
    }
    if (nextLeft != left.size() + 1)
        faults.append(QStringLiteral("left lines %1..%2 missing").arg(nextLeft).arg(left.size()));
    if (nextRight != right.size() + 1)
        faults.append(
            QStringLiteral("right lines %1..%2 missing").arg(nextRight).arg(right.size()));
    return faults;
}

// Applies a unified patch to `text` the strict way: every hunk at exactly the
// lines its header names, every context and removed line equal, the counts of
// the header equal to the hunk's lines. nullopt when the patch does not apply.
inline std::optional<QString> applyUnifiedPatchStrictly(const QString& text, const QString& patch) {
    // The file as lines with their line ends; the last may have none.
    QStringList have;
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype at = text.indexOf(u'\n', from);
        const qsizetype end = at < 0 ? text.size() : at + 1;
        have.append(text.mid(from, end - from));
        from = end;
    }
    QStringList lines = patch.split(u'\n');
    if (lines.isEmpty() || !lines.last().isEmpty())
        return std::nullopt; // every patch line ends in a line end
    lines.removeLast();
    if (lines.size() < 2 || !lines[0].startsWith(QStringLiteral("--- ")) ||
        !lines[1].startsWith(QStringLiteral("+++ ")))
        return std::nullopt;
    QStringList out;
    qsizetype consumed = 0; // lines of `have` already taken
    qsizetype i = 2;
    while (i < lines.size()) {
        int oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
        const QString& header = lines[i];
        if (std::sscanf(header.toLatin1().constData(), "@@ -%d,%d +%d,%d @@", &oldStart, &oldCount,
                        &newStart, &newCount) != 4)
            return std::nullopt;
        ++i;
        // Where the hunk's old lines begin, 0-based; an empty old side names
        // the line after which it inserts.
        const qsizetype at = oldCount == 0 ? oldStart : oldStart - 1;
        if (at < consumed || at > have.size())
            return std::nullopt;
        while (consumed < at)
            out.append(have[consumed++]);
        if (newCount == 0 ? newStart != out.size() : newStart - 1 != out.size())
            return std::nullopt;
        QStringList oldLines;
        QStringList newLines;
        QChar last; // the kind of the previous hunk line
        while (i < lines.size() && !lines[i].startsWith(QStringLiteral("@@"))) {
            const QString& line = lines[i++];
            if (line.isEmpty())
                return std::nullopt;
            if (line[0] == u'\\') {
                // The previous line had no line end, on the sides it is on.
                if ((last == u' ' || last == u'-') && !oldLines.isEmpty())
                    oldLines.last().chop(1);
                if ((last == u' ' || last == u'+') && !newLines.isEmpty())
                    newLines.last().chop(1);
                if (last.isNull())
                    return std::nullopt;
                last = QChar();
                continue;
            }
            last = line[0];
            const QString body = line.mid(1) + u'\n';
            if (last == u' ' || last == u'-')
                oldLines.append(body);
            if (last == u' ' || last == u'+')
                newLines.append(body);
            if (last != u' ' && last != u'-' && last != u'+')
                return std::nullopt;
        }
        if (oldLines.size() != oldCount || newLines.size() != newCount)
            return std::nullopt;
        for (const QString& line : oldLines) {
            if (consumed >= have.size() || have[consumed] != line)
                return std::nullopt;
            ++consumed;
        }
        out += newLines;
    }
    while (consumed < have.size())
        out.append(have[consumed++]);
    return out.join(QString());
}

} // namespace kestrany::testing
