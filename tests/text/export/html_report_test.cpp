// The HTML report: its rows, its footer time, and escaping of everything that
// comes from the files or their names.

#include "text/export/text_export.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// The time given to the reports. Month, day, hour and minute are all single digits, so a footer of
// 2025-02-03 09:05 also shows that they are padded with a zero.
const QDateTime kMadeAt(QDate(2025, 2, 3), QTime(9, 5));

// Cuts out what lies between the two table body tags, so a test can compare whole rows without the
// head and styles around them. The 8 is the length of the opening tag with its newline and must
// change with that search text.
QString tableBody(const QString& report) {
    const qsizetype from = report.indexOf(u"<tbody>\n"_s);
    const qsizetype to = report.indexOf(u"</tbody>\n"_s);
    // A visible marker, not an empty string, since DocumentFrameAndFooterTime expects an empty
    // body and would otherwise pass on a report with no table.
    if (from < 0 || to < from)
        return u"<missing>"_s;
    return report.mid(from + 8, to - from - 8);
}

TEST(HtmlReport, EscapesFileTextsAndNamesButNotNumbers) {
    DiffLine row;
    row.status = DiffStatus::modified;
    row.leftLine = 7;
    row.rightLine = 8;
    row.leftContent = u"<script>alert('x')</script> & \"q\""_s;
    row.rightContent = u"a && b > c"_s;
    const QString report = buildHtmlReport({row}, u"<b>left&.txt"_s, u"right\".txt"_s, kMadeAt);

    EXPECT_FALSE(report.contains(u"<script>"_s));
    EXPECT_FALSE(report.contains(u"<b>"_s));
    EXPECT_EQ(
        tableBody(report),
        u"<tr class=\"modified\"><td class=\"ln\">7</td><td class=\"ct\">&lt;script&gt;alert('x')"
        u"&lt;/script&gt; &amp; &quot;q&quot;</td><td class=\"ln\">8</td><td class=\"ct\">a "
        u"&amp;&amp; b &gt; c</td></tr>\n"_s);
    EXPECT_TRUE(
        report.contains(u"<title>Diff: &lt;b&gt;left&amp;.txt ↔ right&quot;.txt</title>\n"_s));
    EXPECT_TRUE(report.contains(
        u"<div class=\"meta\">Left: &lt;b&gt;left&amp;.txt<br>Right: right&quot;.txt</div>\n"_s));
}

TEST(HtmlReport, OneRowPerLineWithEmptyCellsForAMissingSide) {
    DiffLine added;
    added.status = DiffStatus::added;
    // leftLine stays unset, and that must give two empty cells rather than a number such as 0; the
    // moved row below does the same for the right side.
    added.rightLine = 1;
    added.rightContent = u"x"_s;
    DiffLine moved;
    moved.status = DiffStatus::moved;
    moved.leftLine = 12;
    moved.leftContent = u"y"_s;
    const QString report = buildHtmlReport({added, moved}, u"l"_s, u"r"_s, kMadeAt);
    EXPECT_EQ(tableBody(report),
              u"<tr class=\"added\"><td class=\"ln\"></td><td class=\"ct\"></td><td class=\"ln\">1"
              u"</td><td class=\"ct\">x</td></tr>\n"
              u"<tr class=\"moved\"><td class=\"ln\">12</td><td class=\"ct\">y</td><td "
              u"class=\"ln\"></td><td class=\"ct\"></td></tr>\n"_s);
}

TEST(HtmlReport, DocumentFrameAndFooterTime) {
    const QString report = buildHtmlReport({}, u"l"_s, u"r"_s, kMadeAt);
    EXPECT_TRUE(report.startsWith(u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                                  u"<meta charset=\"utf-8\">\n"_s));
    EXPECT_EQ(tableBody(report), QString());
    EXPECT_TRUE(report.endsWith(u"</tbody>\n</table>\n<div class=\"footer\">Generated 2025-02-03 "
                                u"09:05 by Kestrany</div>\n</body>\n</html>\n"_s));
    EXPECT_TRUE(report.contains(u"\ntr.moved td.ct{background:#E2E8F0;color:#334155}\n"_s));
}

TEST(HtmlReport, EscapeHtmlReplacesOnlyTheFourCharacters) {
    // An ampersand that already begins an entity is escaped too, so &lt; becomes &amp;lt;, while
    // the ampersand put in for < is not escaped a second time.
    EXPECT_EQ(escapeHtml(u"&lt; <>\"' é"_s), u"&amp;lt; &lt;&gt;&quot;' é"_s);
}

} // namespace
} // namespace kestrany
