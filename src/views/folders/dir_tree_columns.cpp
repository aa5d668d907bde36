/*
 * Fits the stored widths of the two value columns into a view and works out new ones when a handle
 * is dragged. The drags start from the stored widths, not the displayed ones, and return a result
 * that the caller has to keep.
 */
#include "views/folders/dir_tree_columns.h"

#include <algorithm>

namespace kestrany {

DirColumnLayout layoutDirColumns(double viewWidth, const DirColumnWidths& stored) {
    DirColumnLayout layout;
    // A view of 800 gives sides of 378 and a room of 378 - 12 - 80 = 286, so 60 and 100 fit
    // unchanged. A view of 300 gives sides of 128 and the minimum room of 64, so both columns
    // shrink to 32.
    layout.sideWidth = (viewWidth - kDirGutterWidth) / 2;
    layout.valueRoom = std::max<double>(kDirMinValueRoom,
                                        layout.sideWidth - 2 * kDirHandleWidth - kDirNameReserve);
    // valueRoom >= 64, so both ranges below are never empty.
    layout.size =
        std::clamp(stored.size, double(kDirMinColumnWidth), layout.valueRoom - kDirMinColumnWidth);
    layout.time =
        std::clamp(stored.time, double(kDirMinColumnWidth), layout.valueRoom - layout.size);
    return layout;
}

DirColumnWidths dragSizeHandle(const DirColumnWidths& stored, double valueRoom, double dx) {
    const double upper = valueRoom - stored.time;
    // std::clamp requires a lower bound that is not above the upper one.
    if (upper < kDirMinColumnWidth)
        return stored;
    DirColumnWidths result = stored;
    result.size = std::clamp(stored.size - dx, double(kDirMinColumnWidth), upper);
    return result;
}

DirColumnWidths dragBetweenHandle(const DirColumnWidths& stored, double dx) {
    // With widths 60 and 100, dx is held between -28 and 68; the sum stays 160.
    const double lower = kDirMinColumnWidth - stored.size;
    const double upper = stored.time - kDirMinColumnWidth;
    if (lower > upper)
        return stored;
    const double moved = std::clamp(dx, lower, upper);
    return {stored.size + moved, stored.time - moved};
}

} // namespace kestrany
