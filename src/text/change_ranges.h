#pragma once

#include "diff/diff_types.h"

#include <vector>

namespace kestrany {

// A maximal run of rows whose status is not same: [start, end) over row indices.
struct ChangeRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const ChangeRange&, const ChangeRange&) = default;
};

std::vector<ChangeRange> changeRanges(const DiffRows& rows);

} // namespace kestrany
