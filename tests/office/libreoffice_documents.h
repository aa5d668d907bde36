#pragma once

// Word and Excel files made by a real producer: LibreOffice converts text,
// HTML, CSV or flat OpenDocument sources that a test generates into .docx or
// .xlsx, so the readers meet the XML another program writes rather than the
// tests' own.
//
// One soffice run converts a whole batch (a run costs seconds). The results
// are kept in the build tree under a hash of the batch, so the test processes
// that ctest starts one per test convert each batch once between them; a lock
// makes concurrent processes wait for the first one's run instead of starting
// their own.

#include <QByteArray>
#include <QString>
#include <vector>

namespace kestrany::testing {

struct SourceFile {
    QString name; // "left.csv": the extension picks LibreOffice's import
    QByteArray content;
};

struct ConversionBatch {
    QString format;      // "docx" or "xlsx"
    QString inputFilter; // e.g. "CSV:44,34,76,1"; empty picks the import by file type
    std::vector<SourceFile> sources;
};

struct ConvertedDocuments {
    QString folder; // holds "<stem>.<format>" for every source; empty on failure
    QString error;  // why the conversion failed, for the test's failure message

    bool ok() const { return error.isEmpty(); }
    // The converted file of the source named "<stem>.<anything>".
    QString path(const QString& stem, const QString& format) const;
};

// Converts the batch, or finds it converted by an earlier run. Fails with a
// message that says how to install LibreOffice when soffice is missing.
ConvertedDocuments convertWithLibreOffice(const ConversionBatch& batch);

// A flat OpenDocument spreadsheet (.fods) LibreOffice reads as a workbook of
// several named sheets, which a CSV file can't hold. A cell's text that reads
// as a number becomes a number cell, an empty text no cell, any other text a
// text cell.
struct FlatSheet {
    QString name;
    std::vector<std::vector<QString>> rows;
};
QByteArray flatSpreadsheet(const std::vector<FlatSheet>& sheets);

// The import options of a comma-separated, double-quoted UTF-8 file read from
// its first line, dates, times and other special numbers detected as values.
QString csvImportFilter();

} // namespace kestrany::testing
