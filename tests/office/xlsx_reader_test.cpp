// The workbook reader: cell types and number formats to text forms, sheet
// order and size, shared formulas, the 1904 date system, and bad input.

#include "office/office_error.h"
#include "office/office_test_support.h"
#include "office/workbook.h"
#include "office/workbook_diff.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;
using testing::TestWorkbook;
using testing::workbookEntries;
using testing::writeZip;
using testing::ZipEntries;

// cellXfs: 0 general, 1 date (14), 2 time (21), 3 date-time (22), 4 custom
// "yyyy\-mm\-dd" (164), 5 custom "[h]:mm" (165), 6 custom "0.00" (2), 7 custom
// "mm:ss" (166), 8 custom "\"day\" 0" (167: a quoted d is no date).
const QByteArray kStyles =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/><numFmt numFmtId=\"166\" "
    "formatCode=\"mm:ss\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"&quot;day&quot; 0\"/></numFmts>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"22\"/>"
    "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"2\"/><xf numFmtId=\"166\"/>"
    "<xf numFmtId=\"167\"/></cellXfs>";

// Cells of type "s" pick an entry by its zero-based index: 0 is a single run, 1 is two runs with
// different formatting plus a phonetic reading, and 2 is one preserved space. Inserting an entry
// anywhere but at the end shifts the indexes the cases use.
const QByteArray kStrings =
    "<si><t>plain</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r>"
    "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si><si><t xml:space=\"preserve\"> </t></si>";

// Writes the described workbook to disk and reads it back, so each test goes through the ZIP layer
// and the XML parts as a real file would. The file is needed only during the call, since the
// result is returned by value. The write is checked with EXPECT because ASSERT returns void and
// does not compile in a function with a result.
Workbook readFixture(const TestWorkbook& book) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    EXPECT_TRUE(writeZip(path, workbookEntries(book)));
    return readWorkbook(path);
}

// Shortens the expected values in the table below; the text is decoded as UTF-8.
CellValue V(CellValueKind kind, const char* text) {
    return {kind, QString::fromUtf8(text)};
}

// One row of the table in CellTextForms: the XML of a single cell and what the reader must make of
// it.
struct CellCase {
    const char* name;
    const char* cellXml; // one <c> at A1
    // nullopt expects a cell that is present but holds no value, which is not the same as no cell
    // at all.
    std::optional<CellValue> value;
};

// Runs every case through a workbook of its own with A1 as the only cell, so no case can affect
// another and the sheet must come out as exactly one row of one cell.
TEST(ReadWorkbook, CellTextForms) {
    using K = CellValueKind;
    // The s attribute is a zero-based index into the cellXfs of kStyles, and the format found
    // there decides whether a number becomes a date, a time or stays a number. The fraction of a
    // serial is the part of a day: 0.573020833334 × 86400 is 49509 seconds, or 13:45:09. A time
    // under "[h]:mm" keeps whole days as hours, so 1.0625 days is 25.5 hours and gives 25:30:00.
    // The plain cases depend on the number's spelling as well as its value: "1.0" is a decimal,
    // "42" an integer.
    const std::vector<CellCase> cases = {
        {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", V(K::text, "plain")},
        {"rich text runs joined, phonetic left out", "<c r=\"A1\" t=\"s\"><v>1</v></c>",
         V(K::text, "rich")},
        {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c>",
         V(K::text, "inline")},
        {"boolean true", "<c r=\"A1\" t=\"b\"><v>1</v></c>", V(K::boolean, "true")},
        {"boolean false", "<c r=\"A1\" t=\"b\"><v>0</v></c>", V(K::boolean, "false")},
        {"whole number", "<c r=\"A1\"><v>42</v></c>", V(K::integer, "42")},
        {"negative whole number", "<c r=\"A1\" t=\"n\"><v>-7</v></c>", V(K::integer, "-7")},
        {"decimal", "<c r=\"A1\"><v>3.25</v></c>", V(K::decimal, "3.25")},
        {"integral decimal keeps .0", "<c r=\"A1\"><v>1.0</v></c>", V(K::decimal, "1.0")},
        {"exponent text", "<c r=\"A1\"><v>1.5E-3</v></c>", V(K::decimal, "0.0015")},
        {"number format without date parts", "<c r=\"A1\" s=\"6\"><v>2</v></c>",
         V(K::integer, "2")},
        {"quoted d is not a date", "<c r=\"A1\" s=\"8\"><v>5</v></c>", V(K::integer, "5")},
        {"built-in date", "<c r=\"A1\" s=\"1\"><v>45322</v></c>",
         V(K::date, "2024-01-31T00:00:00.000Z")},
        {"date drops the time of day", "<c r=\"A1\" s=\"4\"><v>45322.75</v></c>",
         V(K::date, "2024-01-31T00:00:00.000Z")},
        {"date before the phantom 29 February 1900", "<c r=\"A1\" s=\"1\"><v>1</v></c>",
         V(K::date, "1900-01-01T00:00:00.000Z")},
        {"date-time", "<c r=\"A1\" s=\"3\"><v>45322.573020833334</v></c>",
         V(K::dateTime, "2024-01-31T13:45:09.000Z")},
        {"date-time with microseconds", "<c r=\"A1\" s=\"3\"><v>45322.500000017361111</v></c>",
         V(K::dateTime, "2024-01-31T12:00:00.001500Z")},
        // 15 significant digits, as LibreOffice writes them, miss 13:45:09 by
        // 2.9 µs: within half their last digit, so the whole second it is.
        {"date-time of 15 digits", "<c r=\"A1\" s=\"3\"><v>45351.5730208333</v></c>",
         V(K::dateTime, "2024-02-29T13:45:09.000Z")},
        {"date-time of 15 digits in exponent form",
         "<c r=\"A1\" s=\"3\"><v>4.53515730208333E+004</v></c>",
         V(K::dateTime, "2024-02-29T13:45:09.000Z")},
        // 17 digits pin the moment to a fraction of a microsecond: 3 µs are real.
        {"date-time of 17 digits 3 µs past the second",
         "<c r=\"A1\" s=\"3\"><v>45351.573020833370</v></c>",
         V(K::dateTime, "2024-02-29T13:45:09.000003Z")},
        {"time", "<c r=\"A1\" s=\"2\"><v>0.37850694444444444</v></c>", V(K::time, "09:05:03")},
        {"minutes and seconds are a time, not a month", "<c r=\"A1\" s=\"7\"><v>0.5</v></c>",
         V(K::time, "12:00:00")},
        {"elapsed hours beyond a day", "<c r=\"A1\" s=\"5\"><v>1.0625</v></c>",
         V(K::time, "25:30:00")},
        {"negative value under a date format is a number", "<c r=\"A1\" s=\"1\"><v>-1</v></c>",
         V(K::integer, "-1")},
        {"formula gives its text, not its result", "<c r=\"A1\"><f>SUM(B1:B3)</f><v>6</v></c>",
         V(K::formula, "SUM(B1:B3)")},
        {"formula without a cached value", "<c r=\"A1\"><f>B1*2</f></c>", V(K::formula, "B1*2")},
        {"string result gives the cached text",
         "<c r=\"A1\" t=\"str\"><f>B1&amp;\"x\"</f><v>ax</v></c>", V(K::formula, "ax")},
        {"error cell gives the cached text", "<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>",
         V(K::formula, "#DIV/0!")},
        {"boolean formula is a truth value", "<c r=\"A1\" t=\"b\"><f>TRUE()</f><v>1</v></c>",
         V(K::boolean, "true")},
        {"ISO date cell", "<c r=\"A1\" t=\"d\"><v>2024-01-31</v></c>",
         V(K::date, "2024-01-31T00:00:00.000Z")},
        {"ISO date-time cell", "<c r=\"A1\" t=\"d\"><v>2024-01-31T13:45:09</v></c>",
         V(K::dateTime, "2024-01-31T13:45:09.000Z")},
        {"a styled cell without a value", "<c r=\"A1\" s=\"1\"/>", std::nullopt},
    };
    // The name is streamed into each check, since all the cases share one test and a bare failure
    // would not tell which row it came from.
    for (const auto& c : cases) {
        TestWorkbook book;
        // The first literal is wrapped in a QByteArray so that + joins strings; two plain char
        // pointers cannot be added.
        book.sheets = {{"S", QByteArray("<row r=\"1\">") + c.cellXml + "</row>"}};
        book.sharedStrings = kStrings;
        book.styles = kStyles;
        const Workbook workbook = readFixture(book);
        // These size checks must come before the indexing below. ASSERT leaves the whole test at
        // the first wrong shape, while the value check at the end lets the other cases run on.
        ASSERT_EQ(workbook.sheets.size(), 1u) << c.name;
        const Sheet& sheet = workbook.sheets[0];
        ASSERT_EQ(sheet.rowCount, 1) << c.name;
        ASSERT_EQ(sheet.rows[0].size(), 1u) << c.name;
        // The slot and its value are tested separately: the styled cell without a value must still
        // fill its slot, with only the value inside left empty.
        ASSERT_TRUE(sheet.rows[0][0]) << c.name;
        // Compares optional with optional, kind and text together, so an expected nullopt matches
        // only a missing value. The message tests for a value first, because a failing case may
        // have none to print.
        EXPECT_EQ(sheet.rows[0][0]->value, c.value)
            << c.name << ": "
            << (sheet.rows[0][0]->value ? sheet.rows[0][0]->value->text.toStdString() : "absent");
    }
}

// The 1904 system counts from 1 January 1904 as day 0, which lies 1462 days after the 1900
// system's zero point for modern dates. Serial 43860 is therefore 45322 in the 1900 system, the
// same 31 January 2024 as in the table above.
TEST(ReadWorkbook, Date1904System) {
    TestWorkbook book;
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" "
                         "s=\"1\"><v>43860</v></c></row>"}};
    book.styles = kStyles;
    book.date1904 = true;
    // The sheet is copied out of the temporary workbook; a reference to it would dangle after this
    // statement. With no sheets at all, at() throws and the test fails instead of reading out of
    // bounds.
    const Sheet sheet = readFixture(book).sheets.at(0);
    EXPECT_EQ(sheet.rows[0][0]->value->text, QStringLiteral("1904-01-01T00:00:00.000Z"));
    EXPECT_EQ(sheet.rows[0][1]->value->text, QStringLiteral("2024-01-31T00:00:00.000Z"));
}

// Excel's 1900 system counts a 29 February 1900 that never was; a workbook
// with "dateCompatibility" off (LibreOffice's) counts plainly from 30 December
// 1899, before it too.
TEST(ReadWorkbook, DateBases) {
    // One serial with its expected text under both ways of counting.
    struct Case {
        const char* serial;
        int style; // 1 date, 3 date-time
        const char* legacy;
        const char* plain;
    };
    // Serial 60 is the false leap day. The legacy count has no real date for it and gives 28
    // February, the same as for 59, while the plain count reaches 28 February only at 60. From 61
    // on both agree. Negative fractions count back from midnight: −0.25000001 is 18:00 on 29
    // December less 0.000864 seconds, hence 17:59:59.999136. A serial that has no date under the
    // chosen count keeps its number text, even in a cell with a date style.
    const std::vector<Case> cases = {
        {"1", 1, "1900-01-01T00:00:00.000Z", "1899-12-31T00:00:00.000Z"},
        {"2", 1, "1900-01-02T00:00:00.000Z", "1900-01-01T00:00:00.000Z"},
        {"59", 1, "1900-02-28T00:00:00.000Z", "1900-02-27T00:00:00.000Z"},
        {"60", 1, "1900-02-28T00:00:00.000Z", "1900-02-28T00:00:00.000Z"},
        {"61", 1, "1900-03-01T00:00:00.000Z", "1900-03-01T00:00:00.000Z"},
        {"45322", 1, "2024-01-31T00:00:00.000Z", "2024-01-31T00:00:00.000Z"},
        {"0", 1, "1899-12-31T00:00:00.000Z", "1899-12-30T00:00:00.000Z"},
        // Below 0 only the plain count has dates; the legacy one a number.
        {"-18109", 1, "-18109", "1850-06-01T00:00:00.000Z"},
        {"-0.5", 3, "-0.5", "1899-12-29T12:00:00.000Z"},
        {"-0.25000001", 3, "-0.25000001", "1899-12-29T17:59:59.999136Z"},
        {"-693594", 1, "-693594", "-693594"}, // before the year 1
    };
    // Both passes use the same serials and styles, and only the workbook's flag differs, so any
    // difference in the results comes from the flag.
    for (const bool legacy : {true, false}) {
        TestWorkbook book;
        QByteArray row = "<row r=\"1\">";
        // Puts each case in its own column of row 1: case 0 in A1, case 1 in B1 and so on to K1
        // for the eleventh. One letter is enough for at most 26 cases; past Z the reference would
        // no longer name a column.
        for (size_t i = 0; i < cases.size(); ++i)
            row += "<c r=\"" + QByteArray(1, char('A' + i)) + "1\" s=\"" +
                   QByteArray::number(cases[i].style) + "\"><v>" + cases[i].serial + "</v></c>";
        book.sheets = {{"S", row + "</row>"}};
        book.styles = kStyles;
        book.dateCompatibility = legacy;
        const Sheet sheet = readFixture(book).sheets.at(0);
        // cellText takes zero-based row and column, so case i is read back from the column it was
        // written to.
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(cellText(sheet.rows, 0, int(i)),
                      QString::fromLatin1(legacy ? cases[i].legacy : cases[i].plain))
                << cases[i].serial << (legacy ? " legacy" : " plain");
    }
}

// Checks how the size of a sheet and the place of its cells follow from rows and cells that are
// partly left out of the XML, and that sheets keep the order of the workbook.
TEST(ReadWorkbook, SheetOrderSizeAndSparseRows) {
    TestWorkbook book;
    book.backslashNames = true;
    // Data has cells only at C2 and A4, so its size comes from the furthest row and the furthest
    // column, which are set by different cells. Implicit has no r attributes: each row follows the
    // one before it, and each cell the one to its left, starting from A1.
    book.sheets = {
        {"Data", "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row>"
                 "<row r=\"4\"><c r=\"A4\"><v>2</v></c></row>"},
        {"Empty", ""},
        {"Implicit", "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"}};
    const Workbook workbook = readFixture(book);
    ASSERT_EQ(workbook.sheets.size(), 3u);
    const Sheet& data = workbook.sheets[0];
    EXPECT_EQ(data.name, QStringLiteral("Data"));
    EXPECT_EQ(data.rowCount, 4);
    EXPECT_EQ(data.columnCount, 3);
    ASSERT_EQ(data.rows.size(), 4u);
    // Row 1 is not in the XML but still takes a place, so that the index of a row is its number
    // less one. It stays an empty vector and is not padded to the sheet's width.
    EXPECT_TRUE(data.rows[0].empty());
    EXPECT_EQ(data.rows[1].size(), 3u);
    // Row 2 reaches as far as its last cell, C2, so A2 and B2 are empty slots. Code that walks a
    // row must test both the row's length and the slot before it uses a cell.
    EXPECT_FALSE(data.rows[1][0]);
    EXPECT_EQ(data.rows[3][0]->value->text, QStringLiteral("2"));
    // A sheet without rows is still listed, with size 0 by 0, so the sheets after it keep their
    // positions.
    EXPECT_EQ(workbook.sheets[1].rowCount, 0);
    EXPECT_EQ(workbook.sheets[1].columnCount, 0);
    const Sheet& implicit = workbook.sheets[2];
    EXPECT_EQ(implicit.rowCount, 2);
    EXPECT_EQ(implicit.columnCount, 2);
    EXPECT_EQ(implicit.rows[0][1]->value->text, QStringLiteral("2"));
    EXPECT_EQ(implicit.rows[1][0]->value->text, QStringLiteral("3"));
    // Lookup by name gives a pointer into the workbook's own sheets, valid only while the workbook
    // lives and its sheets stay put. It is case-sensitive and gives nullptr when no name matches.
    EXPECT_EQ(workbook.sheet(QStringLiteral("Empty")), &workbook.sheets[1]);
    EXPECT_EQ(workbook.sheet(QStringLiteral("empty")), nullptr);
}

// A filled-down formula is stored once; each member of the group is the
// master moved to its own cell: relative parts shift, "$" parts and quoted
// text stay, function names are not references.
TEST(ReadWorkbook, SharedFormulasShiftToEachCell) {
    // Two groups, told apart by si, with masters at B2 and E2. The masters carry the text and the
    // ref range; the other members have an empty f element with the same si. LOG10 is the trap
    // here, as it has the form of a reference to column LOG, row 10. The cached results must not
    // show up in the text.
    TestWorkbook book;
    book.sheets = {{"S", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:C3\" "
                         "si=\"0\">A2*$A$1+LOG10(A$2)&amp;\"A2\"</f><v>1</v></c>"
                         "<c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>1</v></c>"
                         "<c r=\"E2\"><f t=\"shared\" si=\"1\" ref=\"E2:E3\">"
                         "Data!A2+'Q1 A2'!B2+AB1</f></c></row>"
                         "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>1</v></c>"
                         "<c r=\"E3\"><f t=\"shared\" si=\"1\"/></c></row>"}};
    const Sheet sheet = readFixture(book).sheets.at(0);
    EXPECT_EQ(sheet.rows[1][1]->value->text, QStringLiteral("A2*$A$1+LOG10(A$2)&\"A2\""));
    // C2 is one column right of the master B2: A2 becomes B2 and A$2 becomes B$2, since the "$"
    // holds only the row there.
    EXPECT_EQ(sheet.rows[1][2]->value->text, QStringLiteral("B2*$A$1+LOG10(B$2)&\"A2\""));
    // B3 is one row below the master: A2 becomes A3, but A$2 keeps its row.
    EXPECT_EQ(sheet.rows[2][1]->value->text, QStringLiteral("A3*$A$1+LOG10(A$2)&\"A2\""));
    // References behind a sheet name shift too, while the quoted sheet name 'Q1 A2' stays as it
    // is, although part of it looks like a cell. AB1 becomes AB2, so a column of two letters moves
    // as one.
    EXPECT_EQ(sheet.rows[2][4]->value->text, QStringLiteral("Data!A3+'Q1 A2'!B3+AB2"));
}

// Gives the message of the format error that reading causes, or an empty string when the file
// reads well. Other exception types are not caught and fail the test. Entries in extra are placed
// ahead of the workbook's own in the archive.
QString readError(const TestWorkbook& book, const ZipEntries& extra = {}) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
    auto entries = workbookEntries(book);
    entries.insert(entries.begin(), extra.begin(), extra.end());
    EXPECT_TRUE(writeZip(path, entries));
    try {
        readWorkbook(path);
    } catch (const OfficeFormatException& e) {
        return e.message();
    }
    return {};
}

// Each message must name what is wrong, the part, the reference or the index, so that a user can
// find the spot in the file.
TEST(ReadWorkbook, BadInputThrowsWithTheCause) {
    struct Case {
        const char* name;
        QByteArray sheetData;
        // A piece the message must contain, not the whole message, so the wording around it may
        // change.
        const char* expected;
    };
    // The last column is XFD, number 16384, and the last row is 1048576; XFE1 and A1048577 are
    // each one step past a limit.
    const std::vector<Case> cases = {
        {"unclosed element", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>", "sheet1.xml"},
        {"reference beyond the last column", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
         "XFE1"},
        {"reference beyond the last row", "<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
         "A1048577"},
        {"missing shared string", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>",
         "shared string 5"},
    };
    for (const auto& c : cases) {
        TestWorkbook book;
        book.sheets = {{"S", c.sheetData}};
        const QString message = readError(book);
        // If a bad sheet is read without an error the message is empty and contains none of the
        // expected pieces, so that fails here as well.
        EXPECT_TRUE(message.contains(QLatin1String(c.expected)))
            << c.name << ": " << message.toStdString();
    }
    // The last column and row themselves are fine.
    TestWorkbook edge;
    // The cell in the far corner tests both limits at once and keeps the checks above from being
    // off by one.
    edge.sheets = {{"S", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"}};
    EXPECT_EQ(readError(edge), QString());
}

// Covers a sound ZIP archive without any workbook in it and a text file that is no archive. Both
// carry the .xlsx extension, so the content alone must lead to the refusal, and with the same
// exception type.
TEST(ReadWorkbook, NotAWorkbookThrows) {
    TempDir dir;
    const QString docx = dir.filePath(QStringLiteral("a.xlsx"));
    ASSERT_TRUE(writeZip(docx, {{"word/document.xml", "<w:document/>"}}));
    EXPECT_THROW(readWorkbook(docx), OfficeFormatException);
    EXPECT_THROW(readWorkbook(dir.write(QStringLiteral("t.xlsx"), "a,b\n1,2\n")),
                 OfficeFormatException);
}

// An entity declared in a DTD could expand exponentially; no OOXML part has a
// DTD, so a part that declares one is refused before anything expands.
TEST(ReadWorkbook, BillionLaughsIsRefused) {
    QByteArray strings = "<!DOCTYPE sst [<!ENTITY l0 \"lol\">";
    // Each entity stands for ten of the one before, so l9 would expand to 10^9 copies of "lol",
    // about 3 GB of text from a few hundred bytes.
    for (int i = 1; i <= 9; ++i)
        strings += "<!ENTITY l" + QByteArray::number(i) + " \"" +
                   ("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    strings += "]>";
    TempDir dir;
    TestWorkbook book;
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}};
    book.sharedStrings = "<si><t>&l9;</t></si>";
    auto entries = workbookEntries(book);
    // The DTD goes right after the XML declaration, the place XML gives it before the root
    // element. The entries are bound by reference because the content is changed in place. The
    // text searched for must match the fixture's declaration exactly, or no DTD is inserted.
    for (auto& [name, content] : entries)
        if (name == "xl/sharedStrings.xml")
            content.replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?>" + strings);
    const QString path = dir.filePath(QStringLiteral("lol.xlsx"));
    ASSERT_TRUE(writeZip(path, entries));
    try {
        readWorkbook(path);
        FAIL() << "a DTD was accepted";
    } catch (const OfficeFormatException& e) {
        // The type of the exception is not enough, since any other format error would have it too;
        // the message shows that the DTD was the cause.
        EXPECT_TRUE(e.message().contains(QStringLiteral("DTD"))) << e.message().toStdString();
    }
}

// The text must be the shortest that reads back as the same double, and must still look like a
// decimal.
TEST(DecimalText, ShortestRoundTripDigits) {
    // Plain notation runs from 0.000001 up to below 1e21, with the pairs around both ends marking
    // the switch to an exponent. Whole values in plain notation get ".0", which sets them apart
    // from integers; exponent forms do not, as in "1e+21".
    const std::vector<std::pair<double, const char*>> cases = {
        {1.0, "1.0"},
        {2.5, "2.5"},
        {-0.75, "-0.75"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789.0, "123456789.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-2.5e-8, "-2.5e-8"},
        {0.0, "0.0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(decimalText(value), QString::fromLatin1(text)) << text;
}

} // namespace
} // namespace kestrany
