/*
 * Judges diff results by walking them with one cursor per side, and supplies the random inputs and
 * printers for those tests. randomIds and mutatedIds make id sequences, and linesOf turns them
 * into text for the row checks. isValidScript and isValidRowList return an AssertionResult that
 * names the first broken step or row; applyScript and editCost then work on a script already found
 * valid. The functions are inline so that several test sources can include the header.
 */
#pragma once

// Checks shared by the engine tests: an edit script or a row list is judged by
// the invariants every consumer relies on, not by re-running the algorithm.

#include "diff/diff_types.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

// GoogleTest finds PrintTo through the namespace of the argument's type, so this one sits in the
// global namespace and those for EditOp and DiffLine in kestrany.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace kestrany {

inline void PrintTo(const EditOp& op, std::ostream* os) {
    *os << "(" << op.leftIndex << ", " << op.rightIndex << ", " << op.type << ")";
}

inline void PrintTo(const DiffLine& row, std::ostream* os) {
    *os << "{" << (row.leftLine ? std::to_string(*row.leftLine) : std::string("-")) << "/"
        << (row.rightLine ? std::to_string(*row.rightLine) : std::string("-")) << " "
        << toString(row.status).toStdString();
    if (row.movedBlockId)
        *os << " #" << *row.movedBlockId;
    *os << "}";
}

} // namespace kestrany

namespace kestrany::testing {

// Every index of each side exactly once and in order, the type matching the set
// indices, equal lines paired only when their ids are equal.
inline ::testing::AssertionResult
isValidScript(std::span<const uint32_t> a, std::span<const uint32_t> b, const EditScript& script) {
    // The index due next on each side. A step must name exactly this index, which rules out gaps,
    // repeats and disorder at once. For a = {1, 2} and b = {2}, the steps (0, -1, -1) and (1, 0,
    // 0) leave the cursors at 2 and 1, the two sizes.
    int nextLeft = 0;
    int nextRight = 0;
    for (std::size_t s = 0; s < script.size(); ++s) {
        const EditOp& op = script[s];
        const std::string at = " at step " + std::to_string(s);
        if (op.type == 0) {
            if (op.leftIndex != nextLeft || op.rightIndex != nextRight)
                return ::testing::AssertionFailure() << "equal step out of order" << at;
            if (a[static_cast<std::size_t>(op.leftIndex)] !=
                b[static_cast<std::size_t>(op.rightIndex)])
                return ::testing::AssertionFailure() << "unequal lines paired" << at;
            ++nextLeft;
            ++nextRight;
        } else if (op.type == -1) {
            // The side a step does not touch must hold -1; any other value fails even if the rest
            // of the step is right.
            if (op.leftIndex != nextLeft || op.rightIndex != -1)
                return ::testing::AssertionFailure() << "deletion out of order" << at;
            ++nextLeft;
        } else if (op.type == 1) {
            if (op.rightIndex != nextRight || op.leftIndex != -1)
                return ::testing::AssertionFailure() << "insertion out of order" << at;
            ++nextRight;
        } else {
            return ::testing::AssertionFailure() << "bad type " << op.type << at;
        }
    }
    // Catches a script that stops early, which the checks per step cannot see: an empty script for
    // non-empty input fails only here.
    if (nextLeft != static_cast<int>(a.size()) || nextRight != static_cast<int>(b.size()))
        return ::testing::AssertionFailure()
               << "script covers " << nextLeft << "/" << a.size() << " left and " << nextRight
               << "/" << b.size() << " right lines";
    return ::testing::AssertionSuccess();
}

// The right side as the script rebuilds it from the left.
inline std::vector<uint32_t> applyScript(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                         const EditScript& script) {
    // Kept ids are copied from a, not b, so a wrong pairing would show in the result. With a = {1,
    // 2} and b = {2, 3}, deleting 1, keeping 2 and inserting 3 gives {2, 3}. Deletions add
    // nothing.
    std::vector<uint32_t> out;
    for (const EditOp& op : script) {
        if (op.type == 0)
            out.push_back(a[static_cast<std::size_t>(op.leftIndex)]);
        else if (op.type == 1)
            out.push_back(b[static_cast<std::size_t>(op.rightIndex)]);
    }
    return out;
}

// Counts deletions and insertions alike, so a replaced line costs 2 and identical inputs cost 0.
inline int editCost(const EditScript& script) {
    int cost = 0;
    for (const EditOp& op : script)
        cost += op.type != 0 ? 1 : 0;
    return cost;
}

// The invariants of a line-diff result: every line of either side in exactly
// one row, line numbers strictly increasing per side, contents as given, line
// number and content set together; and the right side rebuilt from the rows.
inline ::testing::AssertionResult isValidRowList(const QStringList& left, const QStringList& right,
                                                 const DiffRows& rows) {
    // Line numbers in rows count from 1, hence the - 1 wherever a cursor indexes a list.
    int nextLeft = 1;
    int nextRight = 1;
    QStringList rebuilt;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DiffLine& row = rows[r];
        const std::string at = " at row " + std::to_string(r);
        // Must come before the content comparisons, which dereference the content after testing
        // only the line number.
        if (row.leftLine.has_value() != row.leftContent.has_value() ||
            row.rightLine.has_value() != row.rightContent.has_value())
            return ::testing::AssertionFailure() << "line number without content" << at;
        if (row.leftLine) {
            if (*row.leftLine != nextLeft)
                return ::testing::AssertionFailure() << "left line " << *row.leftLine << " where "
                                                     << nextLeft << " was due" << at;
            // Compared with the input text itself, so a row that carried a case-folded line would
            // fail even under ignoreCase.
            if (*row.leftContent != left.at(nextLeft - 1))
                return ::testing::AssertionFailure() << "left content differs" << at;
            ++nextLeft;
        }
        if (row.rightLine) {
            if (*row.rightLine != nextRight)
                return ::testing::AssertionFailure() << "right line " << *row.rightLine << " where "
                                                     << nextRight << " was due" << at;
            if (*row.rightContent != right.at(nextRight - 1))
                return ::testing::AssertionFailure() << "right content differs" << at;
            rebuilt.append(*row.rightContent);
            ++nextRight;
        }
        // Ties each status to the sides it may fill. For same and modified only the presence of
        // both sides is checked, not whether their texts agree.
        switch (row.status) {
        case DiffStatus::same:
        case DiffStatus::modified:
            if (!row.leftLine || !row.rightLine)
                return ::testing::AssertionFailure() << "paired status on a one-sided row" << at;
            break;
        case DiffStatus::added:
            if (row.leftLine || !row.rightLine)
                return ::testing::AssertionFailure() << "added row with a left side" << at;
            break;
        case DiffStatus::removed:
            if (!row.leftLine || row.rightLine)
                return ::testing::AssertionFailure() << "removed row with a right side" << at;
            break;
        case DiffStatus::moved:
            // Equal has_value results mean both sides or neither, so this demands exactly one
            // side. An id on a row of another status is not rejected.
            if (row.leftLine.has_value() == row.rightLine.has_value() || !row.movedBlockId)
                return ::testing::AssertionFailure() << "moved row not one-sided with an id" << at;
            break;
        }
    }
    // Each cursor ends one past the last line; an empty side must leave its cursor at 1.
    if (nextLeft != left.size() + 1 || nextRight != right.size() + 1)
        return ::testing::AssertionFailure()
               << "rows cover " << nextLeft - 1 << "/" << left.size() << " left and "
               << nextRight - 1 << "/" << right.size() << " right lines";
    if (rebuilt != right)
        return ::testing::AssertionFailure() << "rows do not rebuild the right side";
    return ::testing::AssertionSuccess();
}

inline std::vector<uint32_t> randomIds(std::mt19937& random, int size, uint32_t alphabet) {
    // Needs an alphabet of at least 1, since 0 - 1 would wrap to the largest uint32_t. The
    // standard fixes the output of mt19937 but not of this distribution, so one seed may give
    // other ids with another standard library.
    std::uniform_int_distribution<uint32_t> pick(0, alphabet - 1);
    std::vector<uint32_t> ids(static_cast<std::size_t>(size));
    for (uint32_t& id : ids)
        id = pick(random);
    return ids;
}

// A copy of `base` with a few random deletions, insertions and replacements.
inline std::vector<uint32_t> mutatedIds(std::mt19937& random, const std::vector<uint32_t>& base,
                                        int edits, uint32_t alphabet) {
    std::vector<uint32_t> ids = base;
    std::uniform_int_distribution<uint32_t> pick(0, alphabet - 1);
    for (int e = 0; e < edits; ++e) {
        const int kind = static_cast<int>(random() % 3);
        // Avoids a modulo by zero. On an empty list each kind of edit ends up as an insertion at
        // 0, so the list can grow again.
        const std::size_t at = ids.empty() ? 0 : random() % ids.size();
        if (kind == 0 && !ids.empty())
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        else if (kind == 1 || ids.empty())
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), pick(random));
        else
            ids[at] = pick(random);
    }
    return ids;
}

inline QStringList linesOf(const std::vector<uint32_t>& ids) {
    QStringList lines;
    for (const uint32_t id : ids)
        lines.append(QStringLiteral("line %1").arg(id));
    return lines;
}

// Lets a test write a script as literals in the order left index, right index, type, such as {{0,
// -1, -1}, {1, 0, 0}}. Each step must hold at least three numbers, as they are read by pointer
// without a size check.
inline EditScript parseScript(std::initializer_list<std::initializer_list<int>> steps) {
    EditScript script;
    for (const auto& step : steps) {
        const int* v = step.begin();
        script.push_back({v[0], v[1], v[2]});
    }
    return script;
}

} // namespace kestrany::testing
