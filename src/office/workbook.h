#pragma once

// A decoded Excel workbook (.xlsx): its sheets in workbook order, each a grid
// of cells whose values carry their text form. Read by readWorkbook; compared
// by diffWorkbooks.

#include "office/zip_members.h"

#include <QString>
#include <optional>
#include <vector>

namespace kestrany {

// What the reader made of a cell, after its type and number format.
enum class CellValueKind {
    text,     // shared or inline string
    boolean,  // "true" / "false"
    integer,  // whole number
    decimal,  // other number: shortest round-trip digits, "2.0" for an integral value
    date,     // that day's midnight, "2024-01-31T00:00:00.000Z"
    dateTime, // "2024-01-31T13:45:09.000Z", microseconds appended when not 0
    time,     // "09:05:03"; hours beyond 23 for a value of a day or more
    formula,  // the formula's text, or the cached text of an error or string result
};

struct CellValue {
    CellValueKind kind = CellValueKind::text;
    QString text; // the value's text form
    friend bool operator==(const CellValue&, const CellValue&) = default;
};

// A cell present in the sheet; its value is absent for a cell element that
// holds nothing (one that carries only a style).
struct Cell {
    std::optional<CellValue> value;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using SheetRow = std::vector<std::optional<Cell>>;

struct Sheet {
    QString name;
    int rowCount = 0;    // one past the last row holding a cell element
    int columnCount = 0; // one past the last column holding a cell element, over all rows
    // rowCount rows; a row is only as long as its own last cell, so the grid
    // stays as small as the filled area. Positions beyond a row's end are
    // missing cells.
    std::vector<SheetRow> rows;
    friend bool operator==(const Sheet&, const Sheet&) = default;
};

struct Workbook {
    std::vector<Sheet> sheets; // workbook order; names are unique

    const Sheet* sheet(const QString& name) const;
};

// Reads the workbook at `path`. Throws OfficeFormatException for a file that
// can't be read, isn't a ZIP archive, lacks the workbook part, holds a part
// over the limits, XML that doesn't parse or declares a DTD (no OOXML part
// has one; refusing it rules out entity expansion), or a cell reference
// outside the sheet limits of 1,048,576 rows and 16,384 columns. Date serials
// count days in the workbook's own date base: Excel's 1900 system with its
// phantom 29 February 1900, the plain count from 30 December 1899 (negative
// before it) of a workbook with "dateCompatibility" off, or the 1904 system.
Workbook readWorkbook(const QString& path, const ZipLimits& limits = {});

// The text of a decimal number: the shortest digits that read back as the
// same double, positional from 1e-7 up to below 1e21 and with an exponent
// outside ("1e+21", "1e-7"); an integral value keeps ".0".
QString decimalText(double value);

} // namespace kestrany
