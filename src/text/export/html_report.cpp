/*
 * Builds the whole page as one string in memory, in document order: head and style sheet, the two
 * names, a table body with one row per diff line, then the footer. File contents and names pass
 * through escapeHtml before they join the markup, while line numbers, status names and fixed text
 * go in as they are. Nothing is shared between calls, and the result depends on the arguments
 * alone once the time is given.
 */
#include "text/export/text_export.h"

#include <QStringList>

namespace kestrany {

namespace {

// The page's head from its style sheet to the table body; the report's texts are
// fixed English, like the style.
const char* const kStyleLines[] = {
    "*{box-sizing:border-box;margin:0;padding:0}",
    "body{font-family:system-ui,sans-serif;font-size:13px;background:#EDEEF1;color:#2C2D3A}",
    "h1{font-size:14px;font-weight:600;padding:12px 16px;background:#fff;border-bottom:1px solid "
    "#D1D1D8}",
    ".meta{font-size:11px;color:#6C6E7E;padding:6px 16px 10px;background:#fff;border-bottom:1px "
    "solid #D1D1D8}",
    "table{width:100%;border-collapse:collapse;font-family:monospace;font-size:12px}",
    "td{padding:1px 6px;vertical-align:top;white-space:pre-wrap;word-break:break-all}",
    "td.ln{width:48px;text-align:right;color:#A0A3B1;background:#E4E5E9;user-select:none;border-"
    "right:1px solid #D1D1D8;white-space:nowrap}",
    "tr.same td.ct{background:#fff}",
    "tr.modified td.ct,tr.added td.ct,tr.removed td.ct{background:#FEF3C7;color:#B45309}",
    "tr.moved td.ct{background:#E2E8F0;color:#334155}",
    ".footer{font-size:10px;color:#A0A3B1;text-align:right;padding:8px 16px;border-top:1px solid "
    "#D1D1D8;background:#fff}",
};

// A side without a line gives an empty cell, not 0, so the gap stays visible in the table.
QString lineNumber(const std::optional<int>& line) {
    return line ? QString::number(*line) : QString();
}

void appendLine(QString& out, const QString& line) {
    out += line;
    out += QLatin1Char('\n');
}

void appendRow(QString& out, const DiffLine& row) {
    out += QLatin1String("<tr class=\"");
    // The status name becomes the row's class, so it must match the tr selectors in kStyleLines or
    // the row loses its colour.
    out += memberName(row.status);
    out += QLatin1String("\"><td class=\"ln\">");
    out += lineNumber(row.leftLine);
    out += QLatin1String("</td><td class=\"ct\">");
    out += escapeHtml(row.leftContent.value_or(QString()));
    out += QLatin1String("</td><td class=\"ln\">");
    out += lineNumber(row.rightLine);
    out += QLatin1String("</td><td class=\"ct\">");
    out += escapeHtml(row.rightContent.value_or(QString()));
    out += QLatin1String("</td></tr>\n");
}

} // namespace

// One pass over the input, so the entities it adds are not escaped again: a<b gives a&lt;b, and a
// literal &lt; in a file gives &amp;lt;. Escape a text once only. The apostrophe stays as it is,
// so the result does not fit inside a single-quoted attribute.
QString escapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The clock is read only here; the overload below gives the same page for the same arguments.
QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName) {
    return buildHtmlReport(rows, leftName, rightName, QDateTime::currentDateTime());
}

QString buildHtmlReport(const DiffRows& rows, const QString& leftName, const QString& rightName,
                        const QDateTime& madeAt) {
    const QString left = escapeHtml(leftName);
    const QString right = escapeHtml(rightName);
    QString out;
    appendLine(out, QStringLiteral("<!DOCTYPE html>"));
    appendLine(out, QStringLiteral("<html lang=\"en\">"));
    appendLine(out, QStringLiteral("<head>"));
    // The title holds a non-ASCII arrow and the rows may hold any text, so the string has to be
    // saved as UTF-8 to match this declaration.
    appendLine(out, QStringLiteral("<meta charset=\"utf-8\">"));
    appendLine(out, QStringLiteral("<title>Diff: ") + left + QStringLiteral(" ↔ ") + right +
                        QStringLiteral("</title>"));
    appendLine(out, QStringLiteral("<style>"));
    for (const char* line : kStyleLines)
        appendLine(out, QLatin1String(line));
    appendLine(out, QStringLiteral("</style>"));
    appendLine(out, QStringLiteral("</head>"));
    appendLine(out, QStringLiteral("<body>"));
    appendLine(out, QStringLiteral("<h1>Diff Report</h1>"));
    appendLine(out, QStringLiteral("<div class=\"meta\">Left: ") + left +
                        QStringLiteral("<br>Right: ") + right + QStringLiteral("</div>"));
    appendLine(out, QStringLiteral("<table>"));
    appendLine(out, QStringLiteral("<colgroup><col style=\"width:48px\"><col><col "
                                   "style=\"width:48px\"><col></colgroup>"));
    appendLine(out, QStringLiteral("<tbody>"));
    // No rows leave an empty table body, and the page is still complete.
    for (const DiffLine& row : rows)
        appendRow(out, row);
    appendLine(out, QStringLiteral("</tbody>"));
    appendLine(out, QStringLiteral("</table>"));
    appendLine(out, QStringLiteral("<div class=\"footer\">Generated ") +
                        madeAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                        QStringLiteral(" by Kestrany</div>"));
    appendLine(out, QStringLiteral("</body>"));
    appendLine(out, QStringLiteral("</html>"));
    return out;
}

} // namespace kestrany
