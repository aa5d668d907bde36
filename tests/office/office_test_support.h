#pragma once

// Word and Excel fixtures for the tests: ZIP files written member by member
// with libarchive from XML strings, and the smallest parts a reader needs.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace kestrany::testing {

using ZipEntries = std::vector<std::pair<QByteArray, QByteArray>>; // name, content

// Writes a deflated ZIP with the members in order; false when libarchive refused.
bool writeZip(const QString& path, const ZipEntries& entries);

// A main document part whose body is `body`.
QByteArray documentXml(const QByteArray& body);

struct TestSheet {
    QByteArray name;
    QByteArray sheetData; // the content of <sheetData>
};

struct TestWorkbook {
    std::vector<TestSheet> sheets;
    QByteArray sharedStrings; // <si> elements; no part when empty
    QByteArray styles;        // the content of <styleSheet>; no part when empty
    bool date1904 = false;
    bool dateCompatibility = true; // false: days plainly counted from 30 December 1899
    bool backslashNames = false;   // store the member names with "\" and capitals
};

// The members of an .xlsx with the given sheets.
ZipEntries workbookEntries(const TestWorkbook& workbook);

} // namespace kestrany::testing
