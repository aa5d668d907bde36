// The workbook comparison: sheet matching and order, cell statuses by text,
// the compared rectangle, counts, and the cell index.

#include "office/office_error.h"
#include "office/office_test_support.h"
#include "office/workbook_diff.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;

// A sheet from rows of texts: "" is an empty text value, "-" a missing cell,
// "~" a cell without a value; every cell is a text value of kind text.
Sheet sheetOf(const char* name, const std::vector<std::vector<const char*>>& rows) {
    // Rows may differ in length; the shorter ones are not padded, which lets tests cover positions
    // beyond the end of a row.
    Sheet sheet;
    sheet.name = QString::fromUtf8(name);
    for (const auto& row : rows) {
        SheetRow cells;
        for (const char* text : row) {
            // Wrapped in a QByteArray to compare the characters; comparing two plain C strings
            // would compare their addresses.
            if (QByteArray(text) == "-")
                cells.push_back(std::nullopt);
            else if (QByteArray(text) == "~")
                cells.push_back(Cell{});
            else
                cells.push_back(Cell{CellValue{CellValueKind::text, QString::fromUtf8(text)}});
        }
        // The widest row sets the column count, and missing or valueless cells count towards the
        // width.
        sheet.columnCount = std::max(sheet.columnCount, int(cells.size()));
        sheet.rows.push_back(std::move(cells));
    }
    sheet.rowCount = int(sheet.rows.size());
    return sheet;
}

Workbook bookOf(std::vector<Sheet> sheets) {
    return Workbook{std::move(sheets)};
}

// Always holds a value, even for "", so an expected empty text stays distinct from std::nullopt
// for no text.
std::optional<QString> text(const char* t) {
    return QString::fromUtf8(t);
}

// Summary exists on both sides and is compared once, at its place in the left workbook. Extra,
// found only on the right, follows after all left sheets.
TEST(DiffWorkbooks, SheetOrderIsLeftThenRightOnlyNames) {
    const auto diff =
        diffWorkbooks(bookOf({sheetOf("Data", {{"1"}}), sheetOf("Summary", {{"s"}})}),
                      bookOf({sheetOf("Summary", {{"s"}}), sheetOf("Extra", {{"x", "y"}})}));
    ASSERT_EQ(diff.sheets.size(), 3u);
    EXPECT_EQ(diff.sheets[0].name, QStringLiteral("Data"));
    EXPECT_TRUE(diff.sheets[0].onlyLeft);
    EXPECT_FALSE(diff.sheets[0].onlyRight);
    EXPECT_EQ(diff.sheets[1].name, QStringLiteral("Summary"));
    EXPECT_FALSE(diff.sheets[1].onlyLeft || diff.sheets[1].onlyRight);
    EXPECT_EQ(diff.sheets[2].name, QStringLiteral("Extra"));
    EXPECT_TRUE(diff.sheets[2].onlyRight);
    EXPECT_EQ(diff.sheets[2].added, 2);
    EXPECT_EQ(diff.sheets[2].cols, 2);
    // One-sided cells count as added or removed, never as same.
    EXPECT_EQ(diff.added, 2);
    // The single cell of Data, which the right workbook lacks.
    EXPECT_EQ(diff.removed, 1);
    EXPECT_EQ(diff.same, 1);
}

// The six columns run through the cases in turn: equal, changed, empty text against missing,
// missing against text, valueless against missing, equal. Only three of them produce an entry.
TEST(DiffWorkbooks, CellStatusesByText) {
    const auto diff = diffWorkbooks(bookOf({sheetOf("S", {{"a", "b", "", "-", "~", "same"}})}),
                                    bookOf({sheetOf("S", {{"a", "B", "-", "new", "-", "same"}})}));
    const SheetDiff& s = diff.sheets.at(0);
    const std::vector<CellDiff> expected = {
        {0, 1, text("b"), text("B"), DiffStatus::modified},
        {0, 2, text(""), std::nullopt, DiffStatus::removed}, // an empty text is not no text
        {0, 3, std::nullopt, text("new"), DiffStatus::added},
    };
    EXPECT_EQ(s.cells, expected);
    EXPECT_EQ(s.modified, 1);
    EXPECT_EQ(s.added, 1);
    EXPECT_EQ(s.removed, 1);
    EXPECT_EQ(diff.same, 3); // "a", the valueless cell against a missing one, "same"
}

// The whole number 1 and the text 1 are both "1"; the decimal 1.0 is not.
TEST(DiffWorkbooks, ComparesTextFormsNotKinds) {
    // Not const, because the helper makes every cell a text and the kinds are set afterwards.
    Workbook left = bookOf({sheetOf("S", {{"1", "1.0"}})});
    Workbook right = bookOf({sheetOf("S", {{"1", "1"}})});
    // The first column now pairs an integer with a text, both "1", and must not differ. The second
    // pairs the decimal "1.0" with the integer "1" and must.
    left.sheets[0].rows[0][0]->value->kind = CellValueKind::integer;
    left.sheets[0].rows[0][1]->value->kind = CellValueKind::decimal;
    right.sheets[0].rows[0][1]->value->kind = CellValueKind::integer;
    const auto diff = diffWorkbooks(left, right);
    ASSERT_EQ(diff.sheets[0].cells.size(), 1u);
    EXPECT_EQ(diff.sheets[0].cells[0].col, 1);
    EXPECT_EQ(diff.sheets[0].cells[0].status, DiffStatus::modified);
}

// The left sheet is 3 x 2, the right one reaches 5 x 4, and positions outside a side's rows count
// as absent there. The fourth row on the right holds just a missing cell: it adds height but no
// difference.
TEST(DiffWorkbooks, ComparesTheLargerRectangleRowMajor) {
    const auto diff = diffWorkbooks(
        bookOf({sheetOf("S", {{"a", "b"}, {"c", "d"}, {"e", "f"}})}),
        bookOf({sheetOf(
            "S", {{"a", "b", "-", "x"}, {"c", "d"}, {"e", "f"}, {"-"}, {"-", "y", "-", "z"}})}));
    const SheetDiff& s = diff.sheets.at(0);
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.cols, 4);
    ASSERT_EQ(s.cells.size(), 3u);
    // Sorted by row and then by column: "x" in the first row, then "y" and "z" in the last.
    EXPECT_EQ((std::pair{s.cells[0].row, s.cells[0].col}), (std::pair{0, 3}));
    EXPECT_EQ((std::pair{s.cells[1].row, s.cells[1].col}), (std::pair{4, 1}));
    EXPECT_EQ((std::pair{s.cells[2].row, s.cells[2].col}), (std::pair{4, 3}));
    EXPECT_EQ(s.added, 3);
    // Positions absent on both sides are included, which gives 20 - 3 = 17.
    EXPECT_EQ(diff.same, 5 * 4 - 3);
}

TEST(DiffWorkbooks, IdenticalWorkbooksCountEveryPositionAsSame) {
    const Workbook book = bookOf({sheetOf("A", {{"1", "-"}, {"-"}, {"x", "y", "z"}}),
                                  sheetOf("B", {}), sheetOf("C", {{"q"}})});
    const auto diff = diffWorkbooks(book, book);
    EXPECT_EQ(diff.modified + diff.added + diff.removed, 0);
    for (const SheetDiff& s : diff.sheets)
        EXPECT_TRUE(s.cells.empty()) << s.name.toStdString();
    // Sheet A counts as a full 3 x 3 area although its rows have two, one and three cells. The
    // empty B adds nothing and C adds one, 10 in total.
    EXPECT_EQ(diff.same, 3 * 3 + 0 + 1);
}

// Old and New both hold "v" but are not paired, since only names are matched. A renamed sheet thus
// appears as one removed and one added.
TEST(DiffWorkbooks, RenamedOrEmptySheetsOnOneSide) {
    const auto diff = diffWorkbooks(bookOf({sheetOf("Old", {{"v", "~"}}), sheetOf("Blank", {})}),
                                    bookOf({sheetOf("New", {{"v"}})}));
    ASSERT_EQ(diff.sheets.size(), 3u);
    EXPECT_TRUE(diff.sheets[0].onlyLeft);
    EXPECT_EQ(diff.sheets[0].removed, 1); // the valueless cell is skipped
    // The width still includes the column of the valueless cell.
    EXPECT_EQ(diff.sheets[0].cols, 2);
    const SheetDiff& blank = diff.sheets[1];
    EXPECT_TRUE(blank.onlyLeft);
    EXPECT_TRUE(blank.cells.empty());
    // An empty sheet is listed although it has nothing to compare; all its sizes and counts are
    // zero.
    EXPECT_EQ(blank.rows + blank.cols + blank.modified + blank.added + blank.removed, 0);
    EXPECT_TRUE(diff.sheets[2].onlyRight);
    EXPECT_EQ(diff.same, 0);
}

TEST(CellText, OutsideOrEmptyIsAbsent) {
    const Sheet s = sheetOf("S", {{"a", "-", "~"}, {}});
    EXPECT_EQ(cellText(s.rows, 0, 0), text("a"));
    // In order: a missing cell, a cell without a value, past the end of the row, an empty row,
    // past the last row, and a negative row and column. The negative ones must be caught before
    // they are used as an index.
    for (const auto& [r, c] : {std::pair{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {-1, 0}, {0, -1}})
        EXPECT_FALSE(cellText(s.rows, r, c)) << r << "," << c;
}

// The index holds only differing cells, so "a" at (0, 0) is not in it. A sheet without differences
// still gets an entry with an empty map, and looking it up doesn't fail.
TEST(BuildCellIndex, MapsEverySheetsCellsByPosition) {
    const auto diff = diffWorkbooks(bookOf({sheetOf("S", {{"a", "b"}}), sheetOf("T", {{"t"}})}),
                                    bookOf({sheetOf("S", {{"a", "c"}}), sheetOf("T", {{"t"}})}));
    const CellIndex index = buildCellIndex(diff);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_TRUE(index.at(QStringLiteral("T")).empty());
    const auto& s = index.at(QStringLiteral("S"));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.at({0, 1}).right, text("c"));
}

// The same comparison of text forms as above, this time through real files: A1 is a number on the
// left and an inline string on the right, both "1", so only B1 differs.
TEST(DiffWorkbookFiles, ReadsBothFilesAndPropagatesFailures) {
    TempDir dir;
    testing::TestWorkbook left;
    left.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>1.0</v></c></row>"}};
    testing::TestWorkbook right;
    right.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>1</t></is></c>"
                          "<c r=\"B1\"><v>1</v></c></row>"}};
    const QString l = dir.filePath(QStringLiteral("l.xlsx"));
    const QString r = dir.filePath(QStringLiteral("r.xlsx"));
    ASSERT_TRUE(testing::writeZip(l, testing::workbookEntries(left)));
    ASSERT_TRUE(testing::writeZip(r, testing::workbookEntries(right)));
    const WorkbookDiff diff = diffWorkbooks(l, r);
    ASSERT_EQ(diff.sheets.at(0).cells.size(), 1u);
    EXPECT_EQ(diff.sheets[0].cells[0].left, text("1.0"));
    EXPECT_EQ(diff.sheets[0].cells[0].right, text("1"));

    // Not a ZIP file at all. It is tried on either side, since a failure must come through
    // whichever file is unreadable.
    const QString broken = dir.write(QStringLiteral("b.xlsx"), "nope");
    EXPECT_THROW(diffWorkbooks(l, broken), OfficeFormatException);
    EXPECT_THROW(diffWorkbooks(broken, l), OfficeFormatException);

    const DisplayWorkbooks shown = loadWorkbooksForDisplay(l, r);
    EXPECT_EQ(shown.left.sheets.size(), 1u);
    EXPECT_EQ(shown.right.sheets.size(), 1u);
    // Loading for display doesn't throw as the comparison does. One unreadable file leaves both
    // sides empty, even though the left one was read without trouble just before.
    const DisplayWorkbooks failed = loadWorkbooksForDisplay(l, broken);
    EXPECT_TRUE(failed.left.sheets.empty());
    EXPECT_TRUE(failed.right.sheets.empty());
}

} // namespace
} // namespace kestrany
