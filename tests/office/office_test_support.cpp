/*
 * Builds small Word and Excel files for tests from XML strings. Workbook data is first turned into
 * a list of member names and contents in memory, and a separate step writes such a list to disk as
 * a ZIP archive, so a test can change or add members in between. The document body helper supplies
 * the content of a single member in the same way. Texts are inserted into the XML as they are, so
 * callers must pass well-formed, already escaped fragments.
 */
#include "office/office_test_support.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>

namespace kestrany::testing {

// The first failure ends the loop, but the archive is still closed and freed. Nothing here deletes
// a partly written file, so after false the path may hold one.
bool writeZip(const QString& path, const ZipEntries& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto& [name, content] : entries) {
        if (!ok)
            break;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size must be known before the header is written, and the data that follows has to
        // match it.
        archive_entry_set_size(entry, content.size());
        // A constant instead of the clock, so the time of the run doesn't get into the archive.
        archive_entry_set_mtime(entry, 1700000000, 0);
        // Warnings count as success, as libarchive's codes for real failures lie below
        // ARCHIVE_WARN. Data is written only after an accepted header, and a short write is a
        // failure. An empty member consists of its header alone.
        ok = archive_write_header(a, entry) >= ARCHIVE_WARN &&
             (content.isEmpty() ||
              archive_write_data(a, content.constData(), size_t(content.size())) ==
                  la_ssize_t(content.size()));
        // Reached after a failed write too, because the loop tests the flag only at the start of
        // the next round.
        archive_entry_free(entry);
    }
    // Closing writes the ZIP's central directory and can fail by itself. It stands first in the
    // condition so that it also runs after an earlier failure.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

QByteArray documentXml(const QByteArray& body) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                             "wordprocessingml/2006/main\"><w:body>") +
           body + QByteArrayLiteral("</w:body></w:document>");
}

ZipEntries workbookEntries(const TestWorkbook& workbook) {
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    ZipEntries entries;
    // Slashes must be replaced first, since the second replacement looks for the backslash:
    // "xl/workbook.xml" becomes "XL\workbook.xml". Only member names pass through here; the
    // relationship targets keep their slashes and small letters, so a reader has to match the two.
    auto name = [&](QByteArray n) {
        if (workbook.backslashNames)
            n = n.replace('/', '\\').replace("xl\\", "XL\\");
        return n;
    };
    entries.push_back({"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"});
    entries.push_back({name("_rels/.rels"),
                       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                       "Type=\"" +
                           rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                           "</Relationships>"});
    QByteArray sheets;
    QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                      "openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < workbook.sheets.size(); ++i) {
        // One number ties a sheet's parts together: the second sheet gets sheetId 2, relationship
        // rId2 and the member sheet2.xml.
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        sheets += "<sheet name=\"" + workbook.sheets[i].name + "\" sheetId=\"" + n +
                  "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.push_back(
            {name("xl/worksheets/sheet" + n + ".xml"),
             "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
             "spreadsheetml/2006/main\"><sheetData>" +
                 workbook.sheets[i].sheetData + "</sheetData></worksheet>"});
    }
    // These ids have no number, so they can't collide with those of the sheets. Both relationships
    // are written even when the part itself is left out below.
    rels += "<Relationship Id=\"rS\" Type=\"" + rel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rT\" Type=\"" + rel +
            "/styles\" Target=\"styles.xml\"/></Relationships>";
    entries.push_back({name("xl/_rels/workbook.xml.rels"), rels});
    // The namespace bound to r is what gives the r:id attributes of the sheets their meaning. When
    // date1904 is set it wins, and dateCompatibility is not written.
    entries.push_back(
        {name("xl/workbook.xml"),
         "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
         "spreadsheetml/2006/main\" xmlns:r=\"" +
             rel + "\">" +
             QByteArray(workbook.date1904             ? "<workbookPr date1904=\"1\"/>"
                        : !workbook.dateCompatibility ? "<workbookPr dateCompatibility=\"false\"/>"
                                                      : "<workbookPr/>") +
             "<sheets>" + sheets + "</sheets></workbook>"});
    if (!workbook.sharedStrings.isEmpty())
        entries.push_back({name("xl/sharedStrings.xml"),
                           "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats."
                           "org/spreadsheetml/2006/main\">" +
                               workbook.sharedStrings + "</sst>"});
    if (!workbook.styles.isEmpty())
        entries.push_back(
            {name("xl/styles.xml"), "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas."
                                    "openxmlformats.org/spreadsheetml/2006/main\">" +
                                        workbook.styles + "</styleSheet>"});
    return entries;
}

} // namespace kestrany::testing
