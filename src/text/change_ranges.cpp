/*
 * Scans the diff rows once and collects the runs that differ, in row order.
 */
#include "text/change_ranges.h"

namespace kestrany {

std::vector<ChangeRange> changeRanges(const DiffRows& rows) {
    std::vector<ChangeRange> ranges;
    const int count = static_cast<int>(rows.size());
    int i = 0;
    while (i < count) {
        if (rows[i].status == DiffStatus::same) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < count && rows[i].status != DiffStatus::same)
            ++i;
        // i is one past the run: changed rows 1 and 2 give {1, 3}.
        ranges.push_back({start, i});
    }
    return ranges;
}

} // namespace kestrany
