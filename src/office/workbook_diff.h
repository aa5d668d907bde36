#pragma once

// Two workbooks compared sheet by sheet (matched by name) and cell by cell
// (by the cells' text forms). Only differing cells are kept; equal ones are
// counted.

#include "diff/diff_types.h"
#include "office/workbook.h"

#include <QHash>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kestrany {

struct CellDiff {
    int row = 0; // from 0
    int col = 0; // from 0 (column A)
    std::optional<QString> left;
    std::optional<QString> right;
    DiffStatus status = DiffStatus::modified; // added, removed or modified
    friend bool operator==(const CellDiff&, const CellDiff&) = default;
};

struct SheetDiff {
    QString name;
    bool onlyLeft = false;
    bool onlyRight = false;
    int rows = 0; // the compared grid: the larger of both sides, or the one side's own
    int cols = 0;
    std::vector<CellDiff> cells; // row-major
    int modified = 0;
    int added = 0;
    int removed = 0;
    friend bool operator==(const SheetDiff&, const SheetDiff&) = default;
};

struct WorkbookDiff {
    std::vector<SheetDiff> sheets; // left's order, then the right's new names
    int modified = 0;
    int added = 0;
    int removed = 0;
    // Equal positions of sheets on both sides, empty ones included; a
    // sheet of Excel's full size alone holds 1.7e10 of them.
    qint64 same = 0;
    friend bool operator==(const WorkbookDiff&, const WorkbookDiff&) = default;
};

// The text at (row, col) of a sheet's rows, or nullopt for a position outside
// the grid or the row, a missing cell or one without a value.
std::optional<QString> cellText(const std::vector<SheetRow>& rows, int row, int col);

// The comparison of two decoded workbooks.
WorkbookDiff diffWorkbooks(const Workbook& left, const Workbook& right);
// Reads both files and compares them; throws OfficeFormatException from the
// reader. Meant for a background worker.
WorkbookDiff diffWorkbooks(const QString& leftPath, const QString& rightPath);

using CellPosition = std::pair<int, int>; // row, col
using CellIndex = std::map<QString, std::map<CellPosition, CellDiff>>;

// Every sheet of the result by name, its differing cells by position.
CellIndex buildCellIndex(const WorkbookDiff& diff);

// The two workbooks the grids show equal cells from: both empty when either
// file fails to read.
struct DisplayWorkbooks {
    Workbook left;
    Workbook right;
};
DisplayWorkbooks loadWorkbooksForDisplay(const QString& leftPath, const QString& rightPath);

} // namespace kestrany
