// The Word and Excel readers and comparisons on documents LibreOffice wrote:
// paragraphs from converted text and HTML, cell values from a converted CSV
// file (Calc stores its numbers, dates, times and formulas as real cells), and
// workbooks of several sheets from flat OpenDocument sources.

#include "office/docx_reader.h"
#include "office/libreoffice_documents.h"
#include "office/workbook.h"
#include "office/workbook_diff.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::ConversionBatch;
using testing::ConvertedDocuments;
using testing::FlatSheet;

// The byte order mark tells a text import that the bytes are UTF-8, which the umlauts and Japanese
// characters below depend on. It has to stand above the reports: they are built from it during
// static initialization, which runs from top to bottom within a source file.
const QByteArray kUtf8Bom = "\xEF\xBB\xBF";

// Eight lines, the second of them empty. The newline after the last line must not yield a ninth
// paragraph, since the tests expect exactly eight lines. The adjacent literals join into one
// before the mark is put in front.
const QByteArray kReport = kUtf8Bom + "Quarterly report\n"
                                      "\n"
                                      "Revenue rose by 4 % & costs fell\n"
                                      "Grüße aus Köln – 東京\n"
                                      "Name\tValue\n"
                                      "  two leading spaces\n"
                                      "Shown as text: <b> &amp;lt; &#169;\n"
                                      "Closing remarks\n";

// Differs from kReport in three places: 4 % became 5 %, the line with the tab is gone, and
// Appendix follows at the end. Compared with the eight original lines this gives nine rows: six
// same, one modified, one removed and one added. Changing either text means changing the expected
// rows too.
const QByteArray kEditedReport = kUtf8Bom + "Quarterly report\n"
                                            "\n"
                                            "Revenue rose by 5 % & costs fell\n"
                                            "Grüße aus Köln – 東京\n"
                                            "  two leading spaces\n"
                                            "Shown as text: <b> &amp;lt; &#169;\n"
                                            "Closing remarks\n"
                                            "Appendix\n";

// Each element puts one reading rule to the test: runs split by bold and italic, a line break,
// table cells, escaped markup, a link, list items and a soft hyphen. The title is not part of the
// body, and the expected lines don't contain it.
const QByteArray kRunsHtml =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>runs</title></head><body>"
    "<p>bo<b>ld</b> and <i>it</i>alic</p><p>line<br>break</p>"
    "<table><tr><td>cell one</td><td>cell two</td></tr></table>"
    "<p>after &amp; &lt;table&gt;</p><p>see <a href=\"https://example.org/\">the link</a> here</p>"
    "<ul><li>first item</li><li>second item</li></ul><p>soft&shy;hyphen</p></body></html>";

// One case a row: its name in column A, the value under test in column B.
const QByteArray kValuesCsv = "case,value\n"
                              "whole,42\n"
                              "negative,-7\n"
                              "leading zeros,0123\n"
                              "decimal,2.50\n"
                              "integral decimal,2.0\n"
                              "large decimal,12345678901234567890\n"
                              "exponent,1e21\n"
                              "small,0.00000015\n"
                              "percent,50%\n"
                              "date,2024-01-31\n"
                              "early date,1900-01-01\n"
                              "before 1900,1850-06-01\n"
                              "before 1900 with time,1899-12-29 12:00:00\n"
                              "us date,1/3/2024\n"
                              "date time,2024-02-29 13:45:09\n"
                              "time,09:05:03\n"
                              "late time,23:59:59\n"
                              "elapsed,36:00:00\n"
                              "boolean,TRUE\n"
                              "text,\"Grüße, \"\"quoted\"\"\"\n"
                              "formula,=B2*2\n"
                              "text formula,\"=\"\"x\"\"&A2\"\n"
                              "error formula,=1/0\n";

// The sheets span 4 x 3, 1 x 2 and 1 x 1 positions, 15 together, and the expected counts are
// worked out from these sizes. Quantities and prices are given as text, but flatSpreadsheet turns
// them into number cells.
std::vector<FlatSheet> leftSheets() {
    return {{u"Data"_s,
             {{u"Name"_s, u"Qty"_s, u"Price"_s},
              {u"apple"_s, u"3"_s, u"2.5"_s},
              {u"pear"_s, u"10"_s, u"0.1"_s},
              {u"plum"_s, u"7"_s, u"1.25"_s}}},
            {u"Summary"_s, {{u"Total"_s, u"20"_s}}},
            {u"Notes"_s, {{u"checked"_s}}}};
}

// Against the left: pear's quantity changed, plum's price gone, a row for
// fig added; Summary equal but moved first; Notes dropped; Extra new.
std::vector<FlatSheet> rightSheets() {
    // Plum's price is an empty text instead of a shorter row, which flatSpreadsheet writes as no
    // cell at all. The comparison must therefore report it as removed, not as modified to an empty
    // text.
    return {{u"Summary"_s, {{u"Total"_s, u"20"_s}}},
            {u"Data"_s,
             {{u"Name"_s, u"Qty"_s, u"Price"_s},
              {u"apple"_s, u"3"_s, u"2.5"_s},
              {u"pear"_s, u"11"_s, u"0.1"_s},
              {u"plum"_s, u"7"_s, QString()},
              {u"fig"_s, u"5"_s, u"3"_s}}},
            {u"Extra"_s, {{u"new"_s, u"1"_s}}}};
}

// Holds the converted documents for all tests of the suite. There are three batches because the
// output format and the input filter apply to a batch as a whole: Word files, the CSV file with
// its own import options, and the workbooks from flat sources.
class LibreOfficeMade : public ::testing::Test {
  protected:
    // GoogleTest calls this once before the first test of the suite in a process. A failed
    // conversion is only stored here, and SetUp reports it.
    static void SetUpTestSuite() {
        // The empty filter lets LibreOffice choose the import by file type, so text and HTML
        // sources can share one run. The report goes in twice under different names to give two
        // separately written documents with equal text.
        word = testing::convertWithLibreOffice(
            ConversionBatch{u"docx"_s,
                            {},
                            {{u"report.txt"_s, kReport},
                             {u"report_copy.txt"_s, kReport},
                             {u"report_edited.txt"_s, kEditedReport},
                             {u"runs.html"_s, kRunsHtml}}});
        // These options suit only comma-separated text, so the file can't join the flat
        // spreadsheets below although both batches produce .xlsx.
        csv = testing::convertWithLibreOffice(ConversionBatch{
            u"xlsx"_s, testing::csvImportFilter(), {{u"values.csv"_s, kValuesCsv}}});
        // The left workbook is generated twice from the same data, for the test that expects no
        // difference between separate conversions.
        sheets = testing::convertWithLibreOffice(
            ConversionBatch{u"xlsx"_s,
                            {},
                            {{u"left.fods"_s, testing::flatSpreadsheet(leftSheets())},
                             {u"left_copy.fods"_s, testing::flatSpreadsheet(leftSheets())},
                             {u"right.fods"_s, testing::flatSpreadsheet(rightSheets())}}});
    }

    // Runs before each test. A fatal failure here keeps the test body from running, so no test
    // tries to open a document that was never made, and each one shows the reason for the failed
    // conversion.
    void SetUp() override {
        for (const ConvertedDocuments* made : {&word, &csv, &sheets})
            if (!made->ok())
                GTEST_FAIL() << made->error.toStdString();
    }

    // The stem must be that of a source in the Word batch, without its extension.
    static QString docx(const char* stem) { return word.path(QString::fromUtf8(stem), u"docx"_s); }
    // Takes the batch as well as the stem, because both the CSV file and the flat sources end up
    // as .xlsx.
    static QString xlsx(const ConvertedDocuments& made, const char* stem) {
        return made.path(QString::fromUtf8(stem), u"xlsx"_s);
    }

    // Static because GoogleTest creates a new fixture object for every test, which would otherwise
    // lose the results. Being inline, the members need no separate definition outside the class.
    static inline ConvertedDocuments word;
    static inline ConvertedDocuments csv;
    static inline ConvertedDocuments sheets;
};

// ---- Word ------------------------------------------------------------------

TEST_F(LibreOfficeMade, WordParagraphsAsLines) {
    // Writer stores the tab as <w:tab/> between two text elements, which adds
    // nothing; the leading spaces sit in a text element of their own.
    EXPECT_EQ(readDocxLines(docx("report")),
              (QStringList{u"Quarterly report"_s, QString(), u"Revenue rose by 4 % & costs fell"_s,
                           u"Grüße aus Köln – 東京"_s, u"NameValue"_s, u"  two leading spaces"_s,
                           u"Shown as text: <b> &amp;lt; &#169;"_s, u"Closing remarks"_s}));
    // Runs of one paragraph are joined without a gap, those inside a link
    // too; a line break and a soft hyphen add nothing; every table cell's and
    // list item's paragraph is a line.
    EXPECT_EQ(readDocxLines(docx("runs")),
              (QStringList{u"bold and italic"_s, u"linebreak"_s, u"cell one"_s, u"cell two"_s,
                           u"after & <table>"_s, u"see the link here"_s, u"first item"_s,
                           u"second item"_s, u"softhyphen"_s}));
}

// One expected row of the comparison. A side without a value has no line there, which differs from
// a side holding an empty line: the report's second line is an empty text on both sides.
struct RowCase {
    DiffStatus status;
    std::optional<QString> left;
    std::optional<QString> right;
};

// Checks that the comparison lines up paragraphs around a removed one: the rows after the missing
// tab line must still pair with their equals instead of being shifted by one.
TEST_F(LibreOfficeMade, WordParagraphsAddedRemovedAndChanged) {
    const WordDiffResult result =
        runWordDiff({docx("report"), docx("report_edited"), DiffOptions::defaults()});
    // Must stop the test on failure, since the rows are dereferenced below; the message carries
    // the reason the comparison gave.
    ASSERT_TRUE(result.rows) << result.errorDetail.toStdString();
    const auto text = [](const char* s) { return std::optional(QString::fromUtf8(s)); };
    // In document order, with the removed line at its place in the left document and the added one
    // at the end.
    const std::vector<RowCase> expected = {
        {DiffStatus::same, text("Quarterly report"), text("Quarterly report")},
        {DiffStatus::same, text(""), text("")},
        {DiffStatus::modified, text("Revenue rose by 4 % & costs fell"),
         text("Revenue rose by 5 % & costs fell")},
        {DiffStatus::same, text("Grüße aus Köln – 東京"), text("Grüße aus Köln – 東京")},
        {DiffStatus::removed, text("NameValue"), std::nullopt},
        {DiffStatus::same, text("  two leading spaces"), text("  two leading spaces")},
        {DiffStatus::same, text("Shown as text: <b> &amp;lt; &#169;"),
         text("Shown as text: <b> &amp;lt; &#169;")},
        {DiffStatus::same, text("Closing remarks"), text("Closing remarks")},
        {DiffStatus::added, std::nullopt, text("Appendix")},
    };
    // Stops the test when the counts differ, because the loop indexes both lists with the same
    // number.
    ASSERT_EQ(result.rows->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DiffLine& row = (*result.rows)[i];
        // The row number goes into each message since several rows share a status and would be
        // hard to tell apart.
        EXPECT_EQ(row.status, expected[i].status) << "row " << i;
        EXPECT_EQ(row.leftContent, expected[i].left) << "row " << i;
        EXPECT_EQ(row.rightContent, expected[i].right) << "row " << i;
    }
}

TEST_F(LibreOfficeMade, SeparatelyConvertedEqualTextsAreIdenticalDocuments) {
    const WordDiffResult result =
        runWordDiff({docx("report"), docx("report_copy"), DiffOptions::defaults()});
    ASSERT_TRUE(result.rows) << result.errorDetail.toStdString();
    // Equal lines are kept in the result, one row for each of the report's eight lines. Without
    // this check an empty result would pass the loop below unnoticed.
    EXPECT_EQ(result.rows->size(), 8u);
    for (const DiffLine& row : *result.rows)
        EXPECT_EQ(row.status, DiffStatus::same) << row.leftContent.value_or(u"-"_s).toStdString();
}

// ---- Excel: cell values ------------------------------------------------------

TEST_F(LibreOfficeMade, CsvValuesReadWithTheirTextForms) {
    using K = CellValueKind;
    const Workbook book = readWorkbook(xlsx(csv, "values"));
    // Has to stop the test, as the first sheet is accessed right after it.
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, u"values"_s); // Calc names a CSV's sheet after the file

    struct Case {
        const char* name; // column A of the row
        K kind;
        const char* text;
    };
    // In the order of the CSV rows, since a case is matched to its row by index. The formulas also
    // depend on that order: with the header in row 1, A2 holds "whole" and B2 holds 42. That makes
    // the text formula "xwhole", while the number formula shows B2*2 and not 84. A row inserted
    // before "whole" would change what they refer to.
    const std::vector<Case> cases = {
        {"whole", K::integer, "42"},
        {"negative", K::integer, "-7"},
        {"leading zeros", K::integer, "123"},
        {"decimal", K::decimal, "2.5"},
        // Calc stores the number 2, as Excel would: nothing in the file says 2.0.
        {"integral decimal", K::integer, "2"},
        // Written with 15 significant digits and an exponent; an integral
        // decimal keeps its ".0".
        {"large decimal", K::decimal, "12345678901234600000.0"},
        {"exponent", K::decimal, "1e+21"},
        {"small", K::decimal, "1.5e-7"},
        {"percent", K::decimal, "0.5"},
        {"date", K::date, "2024-01-31T00:00:00.000Z"},
        // Calc counts days plainly from 30 December 1899 and says so
        // ("dateCompatibility" off): no phantom 29 February 1900, and dates
        // before 1900 are negative serials.
        {"early date", K::date, "1900-01-01T00:00:00.000Z"},
        {"before 1900", K::date, "1850-06-01T00:00:00.000Z"},
        {"before 1900 with time", K::dateTime, "1899-12-29T12:00:00.000Z"},
        {"us date", K::date, "2024-01-03T00:00:00.000Z"},
        {"date time", K::dateTime, "2024-02-29T13:45:09.000Z"},
        {"time", K::time, "09:05:03"},
        {"late time", K::time, "23:59:59"},
        {"elapsed", K::time, "36:00:00"},
        {"boolean", K::boolean, "true"},
        {"text", K::text, "Grüße, \"quoted\""},
        // A number formula gives its text, not the value Calc cached beside it;
        // a text or error result gives the cached text.
        {"formula", K::formula, "B2*2"},
        {"text formula", K::formula, "xwhole"},
        {"error formula", K::formula, "#DIV/0!"},
    };
    // The extra row is the header. A mismatch must stop the test, because the loop reaches into
    // the rows by the index of the case.
    ASSERT_EQ(sheet.rowCount, int(cases.size()) + 1);
    EXPECT_EQ(sheet.columnCount, 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Skips the header at index 0. Indexes here count from zero, so the first case at index 1
        // is row 2 in the formulas.
        const int row = int(i) + 1;
        // Shows when the CSV text and the table have got out of step, which would otherwise look
        // like wrong values.
        EXPECT_EQ(cellText(sheet.rows, row, 0), QString::fromUtf8(cases[i].name));
        const auto& cell = sheet.rows[size_t(row)].at(1);
        // A position can lack a cell, or hold a cell that lacks a value; both must be ruled out
        // before the value is dereferenced.
        ASSERT_TRUE(cell && cell->value) << cases[i].name;
        // Compares kind and text together, so 2.0 read as a decimal would fail even with a
        // matching text. The parentheses keep the macro from splitting at the comma inside the
        // braces.
        EXPECT_EQ(*cell->value, (CellValue{cases[i].kind, QString::fromUtf8(cases[i].text)}))
            << cases[i].name << ": " << cell->value->text.toStdString();
    }
}

// ---- Excel: workbook comparison ----------------------------------------------

TEST_F(LibreOfficeMade, WorkbooksCompareSheetBySheetAndCellByCell) {
    // The result lists the left workbook's sheets in their order and then those found only on the
    // right: Data, Summary, Notes, Extra. That Summary comes first on the right doesn't matter.
    const WorkbookDiff diff = diffWorkbooks(xlsx(sheets, "left"), xlsx(sheets, "right"));
    ASSERT_EQ(diff.sheets.size(), 4u);
    const auto text = [](const char* s) { return std::optional(QString::fromUtf8(s)); };

    const SheetDiff& data = diff.sheets[0];
    EXPECT_EQ(data.name, u"Data"_s);
    EXPECT_FALSE(data.onlyLeft || data.onlyRight);
    // The compared area covers both sides: the left has four rows, the right five because of fig.
    EXPECT_EQ(data.rows, 5);
    EXPECT_EQ(data.cols, 3);
    // Positions count from zero and run row by row, so row 2, column 1 is pear's quantity. Fig's
    // row has no counterpart on the left, and each of its three cells is an addition of its own.
    EXPECT_EQ(data.cells,
              (std::vector<CellDiff>{{2, 1, text("10"), text("11"), DiffStatus::modified},
                                     {3, 2, text("1.25"), std::nullopt, DiffStatus::removed},
                                     {4, 0, std::nullopt, text("fig"), DiffStatus::added},
                                     {4, 1, std::nullopt, text("5"), DiffStatus::added},
                                     {4, 2, std::nullopt, text("3"), DiffStatus::added}}));
    EXPECT_EQ(data.modified, 1);
    EXPECT_EQ(data.added, 3);
    EXPECT_EQ(data.removed, 1);

    // Sheets are matched by name, so a moved sheet with equal content yields no differing cells.
    const SheetDiff& summary = diff.sheets[1];
    EXPECT_EQ(summary.name, u"Summary"_s);
    EXPECT_TRUE(summary.cells.empty());

    // A sheet missing on the right still lists its cells, all as removed; Extra below is the
    // mirror case with additions.
    const SheetDiff& notes = diff.sheets[2];
    EXPECT_EQ(notes.name, u"Notes"_s);
    EXPECT_TRUE(notes.onlyLeft);
    EXPECT_EQ(notes.cells,
              (std::vector<CellDiff>{{0, 0, text("checked"), std::nullopt, DiffStatus::removed}}));

    const SheetDiff& extra = diff.sheets[3];
    EXPECT_EQ(extra.name, u"Extra"_s);
    EXPECT_TRUE(extra.onlyRight);
    EXPECT_EQ(extra.cells,
              (std::vector<CellDiff>{{0, 0, std::nullopt, text("new"), DiffStatus::added},
                                     {0, 1, std::nullopt, text("1"), DiffStatus::added}}));

    // Totals over all sheets: one change in Data, 3 + 2 additions from Data and Extra, 1 + 1
    // removals from Data and Notes.
    EXPECT_EQ(diff.modified, 1);
    EXPECT_EQ(diff.added, 5);
    EXPECT_EQ(diff.removed, 2);
    // Comes to 15 - 5 + 2 = 12. Notes and Extra add nothing, since a cell on one side only is
    // never the same.
    EXPECT_EQ(diff.same, 5 * 3 - 5 + 2); // Data's other positions, Summary's two cells
}

TEST_F(LibreOfficeMade, SeparatelyConvertedEqualSourcesAreIdenticalWorkbooks) {
    const WorkbookDiff diff = diffWorkbooks(xlsx(sheets, "left"), xlsx(sheets, "left_copy"));
    // Makes sure there are sheets to look at, since the loop would pass on an empty list.
    ASSERT_EQ(diff.sheets.size(), 3u);
    for (const SheetDiff& sheet : diff.sheets) {
        EXPECT_TRUE(sheet.cells.empty()) << sheet.name.toStdString();
        EXPECT_FALSE(sheet.onlyLeft || sheet.onlyRight);
    }
    EXPECT_EQ(diff.modified + diff.added + diff.removed, 0);
    // Every position of the three sheets counts as same: 12 + 2 + 1 = 15.
    EXPECT_EQ(diff.same, 4 * 3 + 1 * 2 + 1 * 1);
}

} // namespace
} // namespace kestrany
