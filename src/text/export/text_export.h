#pragma once

// The two export formats of a text comparison, built from the rows as shown.
// Both are pure: the caller writes the text where the user chose.

#include "diff/diff_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace kestrany {

// A unified patch of rows from leftName to rightName that patch(1) and
// git apply take without fuzz. Rows hold a side's lines as split at LF, so a
// side that ends in a line end has an empty last line: that empty piece is no
// line of the patch. A side whose last line has no line end gets
// "\ No newline at end of file" after it. With no change the text is the two
// header lines only. Every line ends in a single LF; a CR of a CRLF file stays
// in the line's text. The rows of a semantic result (those with a group) can
// call two different lines, or a line of one side, the same: the patch writes
// those as changes too, so that it always gives the right file.
QString buildUnifiedPatch(const DiffRows& rows, const QString& leftName, const QString& rightName);

// One side of a patch written from the file's own bytes.
struct PatchSource {
    QByteArray header;               // the name as the "---" or "+++" line carries it
    QByteArray bytes;                // the file as read
    std::vector<qsizetype> lineEnds; // where each line of the rows ends in bytes
};

// The same patch over the files' bytes, so that it applies to the files as they
// are whatever their encoding and line ends: its lines are the files' own byte
// lines (cut after each LF byte), each written as the file holds it. A row of
// the diff stands for the byte lines whose last byte lies in its line; a byte
// line that takes in a changed line of the diff is written as a change. A row
// the diff calls the same but whose byte lines differ is context (taken from
// the left file) when the difference is one the options ignore, and a change
// when rewriteDifferingLines is set (the two files are in different
// encodings, so no such difference can be ignored).
QByteArray buildUnifiedPatchBytes(const DiffRows& rows, const PatchSource& left,
                                  const PatchSource& right, bool rewriteDifferingLines);

// A stand-alone HTML page with one table row per DiffLine; every text from the
// files and both names are escaped. The footer carries the local time now.
QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName);
// The same with the time of the footer given.
QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName,
                        const QDateTime& madeAt);

// "&", "<", ">" and the quotation mark as entities; everything else unchanged.
QString escapeHtml(const QString& text);

} // namespace kestrany
