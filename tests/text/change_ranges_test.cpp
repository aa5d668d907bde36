/*
 * Checks how changeRanges groups neighbouring changed rows, using strings with one character per
 * row.
 */
#include "text/change_ranges.h"

#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// One row per character: '=' same, '+' added, '-' removed, '~' modified, 'm' moved.
DiffRows rowsOf(const char* statuses) {
    DiffRows rows;
    for (const char* c = statuses; *c; ++c) {
        DiffLine row;
        switch (*c) {
        case '+':
            row.status = DiffStatus::added;
            break;
        case '-':
            row.status = DiffStatus::removed;
            break;
        case '~':
            row.status = DiffStatus::modified;
            break;
        case 'm':
            row.status = DiffStatus::moved;
            break;
        // Any other character counts as same, not only '='.
        default:
            row.status = DiffStatus::same;
            break;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ChangeRangesTest, Table) {
    // Ranges are zero-based and exclude their end: in "=~~=+" rows 1 and 2 give {1, 3} and row 4
    // gives {4, 5}. Different kinds of change that touch form one range, so "+-~m" is {0, 4}.
    const struct {
        const char* rows;
        std::vector<ChangeRange> expected;
    } cases[] = {
        {"", {}},
        {"====", {}},
        {"=~~=+", {{1, 3}, {4, 5}}},
        {"+-~m", {{0, 4}}},
        {"~===", {{0, 1}}},
        {"===-", {{3, 4}}},
        {"m=m", {{0, 1}, {2, 3}}},
        {"=====~==============", {{5, 6}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changeRanges(rowsOf(c.rows)), c.expected) << c.rows;
}

} // namespace
