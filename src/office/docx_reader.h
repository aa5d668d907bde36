#pragma once

// Word documents (.docx) as the comparison sees them: one line per paragraph
// of the main document part, the text of its runs joined. Formatting, tables
// as structure, headers, footers, notes and comments play no part.

#include "diff/diff_types.h"
#include "office/zip_members.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kestrany {

// The paragraph lines of a main document part's XML text. Paragraphs are
// found as "<w:p>" / "<w:p …>" … first "</w:p>"; inside each, the texts of
// the "<w:t>" elements are joined. Only the five predefined entities are
// decoded, "&amp;" last, so "&amp;lt;" gives "&lt;"; numeric references stay
// as they are. No DTD is read, so no entity can expand.
QStringList docxParagraphLines(const QString& xml);

// The lines of the .docx at `path`, or nullopt when the file can't be read,
// isn't a ZIP archive, has no "word/document.xml" member (matched after "\"
// → "/" and lower-casing), that member exceeds the size limit or isn't valid
// UTF-8. Never throws.
std::optional<QStringList> readDocxLines(const QString& path, const ZipLimits& limits = {});

// The same read with the reason of a failure: either the lines or an English
// message naming the cause (a missing part, a member over the size limit, text
// that isn't UTF-8, a file that isn't a ZIP archive). Never throws.
struct DocxReadOutcome {
    std::optional<QStringList> lines;
    QString error; // empty on success
};
DocxReadOutcome readDocx(const QString& path, const ZipLimits& limits = {});

// The message to the background Word diff and its answer: exactly one of rows
// and errorKey is set.
struct WordDiffRequest {
    QString leftPath;
    QString rightPath;
    DiffOptions options;
};

struct WordDiffResult {
    std::optional<DiffRows> rows;
    std::optional<QString> errorKey;
    // With the error key: each unreadable side's reason, one line per side,
    // "Left file: …" before "Right file: …", for the page to show under its
    // message. The reasons are the reader's own English texts.
    QString errorDetail;
};

// Both sides are always read; either unreadable gives the error key
// "failedToReadWordFiles" and no rows.
WordDiffResult runWordDiff(const WordDiffRequest& request);

} // namespace kestrany
