#pragma once

// The two export formats of a text comparison, built from the rows as shown.
// Both are pure: the caller writes the text where the user chose.

#include "diff/diff_types.h"

#include <QDateTime>
#include <QString>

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

// A stand-alone HTML page with one table row per DiffLine; every text from the
// files and both names are escaped. The footer carries the local time now.
QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName);
// The same with the time of the footer given.
QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName,
                        const QDateTime& madeAt);

// "&", "<", ">" and the quotation mark as entities; everything else unchanged.
QString escapeHtml(const QString& text);

} // namespace kestrany
