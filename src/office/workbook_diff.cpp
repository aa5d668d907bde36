/*
 * Compares two workbooks cell by cell on the cells' text form, giving each sheet's differing cells
 * and totals over all sheets. Sheets are paired by name: a pair is walked position by position,
 * while a sheet without a partner has its filled cells listed as added or removed. The path
 * overload reads both files and hands them to the in-memory one, whose result can then be indexed
 * by sheet and position for lookup.
 */
#include "office/workbook_diff.h"

#include "office/office_error.h"

#include <algorithm>

namespace kestrany {

namespace {

// At least one side must hold a text: with both absent the cell would count as added. Both callers
// ensure this by skipping such positions first.
void addCell(SheetDiff& sheet, int row, int col, const std::optional<QString>& left,
             const std::optional<QString>& right) {
    DiffStatus status = DiffStatus::modified;
    if (!left) {
        status = DiffStatus::added;
        ++sheet.added;
    } else if (!right) {
        status = DiffStatus::removed;
        ++sheet.removed;
    } else {
        ++sheet.modified;
    }
    sheet.cells.push_back({row, col, left, right, status});
}

// Leaves the count of same cells alone, so an unpaired sheet adds nothing to it, whatever its
// size.
SheetDiff oneSided(const Sheet& sheet, bool isLeft) {
    SheetDiff diff;
    diff.name = sheet.name;
    diff.onlyLeft = isLeft;
    diff.onlyRight = !isLeft;
    diff.rows = sheet.rowCount;
    diff.cols = sheet.columnCount;
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        const SheetRow& row = sheet.rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            if (!row[c] || !row[c]->value)
                continue;
            const QString& text = row[c]->value->text;
            if (isLeft)
                addCell(diff, int(r), int(c), text, std::nullopt);
            else
                addCell(diff, int(r), int(c), std::nullopt, text);
        }
    }
    return diff;
}

// Visits only the positions some row holds a cell at: every other position of
// the rows × cols rectangle is empty on both sides, so it is counted as same
// without being looked at.
SheetDiff bothSides(const Sheet& left, const Sheet& right, qint64& same) {
    SheetDiff diff;
    diff.name = left.name;
    diff.rows = std::max(left.rowCount, right.rowCount);
    diff.cols = std::max(left.columnCount, right.columnCount);
    for (int r = 0; r < diff.rows; ++r) {
        const size_t leftLength = size_t(r) < left.rows.size() ? left.rows[size_t(r)].size() : 0;
        const size_t rightLength = size_t(r) < right.rows.size() ? right.rows[size_t(r)].size() : 0;
        const int width =
            int(std::min<size_t>(std::max(leftLength, rightLength), size_t(diff.cols)));
        for (int c = 0; c < width; ++c) {
            const auto l = cellText(left.rows, r, c);
            const auto rt = cellText(right.rows, r, c);
            // Only texts are compared, so an integer 1 and a text "1" are equal. A style-only cell
            // equals a missing one, but an empty text differs from both.
            if (l == rt)
                continue;
            addCell(diff, r, c, l, rt);
        }
    }
    const qint64 differing = diff.modified + diff.added + diff.removed;
    // A 3×4 sheet against a 2×5 one spans 3×5 = 15 positions; with 2 differing, 13 are same.
    // Widening before the multiplication matters: a full sheet has 1,048,576 × 16,384 =
    // 17,179,869,184 positions, too many for 32 bits.
    same += qint64(diff.rows) * diff.cols - differing;
    return diff;
}

} // namespace

std::optional<QString> cellText(const std::vector<SheetRow>& rows, int row, int col) {
    if (row < 0 || col < 0 || size_t(row) >= rows.size())
        return std::nullopt;
    const SheetRow& cells = rows[size_t(row)];
    if (size_t(col) >= cells.size() || !cells[size_t(col)] || !cells[size_t(col)]->value)
        return std::nullopt;
    return cells[size_t(col)]->value->text;
}

WorkbookDiff diffWorkbooks(const Workbook& left, const Workbook& right) {
    WorkbookDiff result;
    std::vector<QString> names;
    for (const Sheet& s : left.sheets)
        names.push_back(s.name);
    // Left order comes first, then the right-only sheets: A, B against C, A gives A, B, C.
    for (const Sheet& s : right.sheets)
        if (!left.sheet(s.name))
            names.push_back(s.name);

    for (const QString& name : names) {
        const Sheet* l = left.sheet(name);
        const Sheet* r = right.sheet(name);
        SheetDiff sheet =
            l && r ? bothSides(*l, *r, result.same) : oneSided(l ? *l : *r, l != nullptr);
        result.modified += sheet.modified;
        result.added += sheet.added;
        result.removed += sheet.removed;
        result.sheets.push_back(std::move(sheet));
    }
    return result;
}

// A read failure propagates to the caller; the left file is read first, so its failure hides one
// on the right.
WorkbookDiff diffWorkbooks(const QString& leftPath, const QString& rightPath) {
    const Workbook left = readWorkbook(leftPath);
    const Workbook right = readWorkbook(rightPath);
    return diffWorkbooks(left, right);
}

CellIndex buildCellIndex(const WorkbookDiff& diff) {
    CellIndex index;
    for (const SheetDiff& sheet : diff.sheets) {
        // Made before the loop, so a sheet without differences still gets an empty entry.
        auto& cells = index[sheet.name];
        for (const CellDiff& cell : sheet.cells)
            cells.emplace(CellPosition{cell.row, cell.col}, cell);
    }
    return index;
}

// Both workbooks or neither: when the right one fails, the left one already read is dropped too.
DisplayWorkbooks loadWorkbooksForDisplay(const QString& leftPath, const QString& rightPath) {
    try {
        DisplayWorkbooks both;
        both.left = readWorkbook(leftPath);
        both.right = readWorkbook(rightPath);
        return both;
    } catch (const OfficeFormatException&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace kestrany
