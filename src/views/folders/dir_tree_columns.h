#pragma once

// The widths of the folder tree's two value columns (size and modification
// time), which both sides share. The view keeps the widths the user set; what
// it draws are those widths fitted into the room the view has now, so a narrow
// window shrinks the columns without forgetting them.

namespace kestrany {

inline constexpr int kDirGutterWidth = 44;    // the copy-arrow strip between the sides
inline constexpr int kDirHandleWidth = 6;     // each column handle or separator
inline constexpr int kDirNameReserve = 80;    // kept for the name column
inline constexpr int kDirMinValueRoom = 64;   // the two value columns never get less
inline constexpr int kDirMinColumnWidth = 32; // nor either of them
inline constexpr int kDirStartSizeWidth = 60; // stored widths at start
inline constexpr int kDirStartTimeWidth = 100;

// Widths the user set by dragging the handles.
struct DirColumnWidths {
    double size = kDirStartSizeWidth;
    double time = kDirStartTimeWidth;
    friend bool operator==(const DirColumnWidths&, const DirColumnWidths&) = default;
};

// The layout for a view width.
struct DirColumnLayout {
    double sideWidth = 0; // each side: (width - gutter) / 2
    double valueRoom = 0; // room of both value columns: at least 64
    double size = 0;      // displayed widths
    double time = 0;
};

DirColumnLayout layoutDirColumns(double viewWidth, const DirColumnWidths& stored);

// Dragging the handle on the size column's left edge by dx (positive to the
// right) narrows the size column by dx, within 32 and what the time column
// leaves; when that bound is below 32 the drag changes nothing.
DirColumnWidths dragSizeHandle(const DirColumnWidths& stored, double valueRoom, double dx);
// Dragging the handle between size and time moves width from one column to the
// other; each keeps at least 32.
DirColumnWidths dragBetweenHandle(const DirColumnWidths& stored, double dx);

} // namespace kestrany
