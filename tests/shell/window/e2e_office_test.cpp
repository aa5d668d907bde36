// Starts the real kestrany on the X display this test runs on (xvfb-run), first
// with two Word documents, then with two Excel workbooks, both written by the
// test. The Word tab must show the paragraph diff with its changed row on the
// modified band; the Excel tab the summary bar and the two grids with the
// changed cell highlighted in both. Saves a screenshot of each and prints its
// path; fails when either page shows nothing of the kind.

#include "e2e_support.h"
#include "office/office_test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace kestrany::e2e;
using kestrany::testing::documentXml;
using kestrany::testing::TestWorkbook;
using kestrany::testing::workbookEntries;
using kestrany::testing::writeZip;

int countColour(const QImage& shot, QRgb colour) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++count;
    return count;
}

// The light theme's header band (#E4E5E9): the grids' row numbers, column
// letters, the summary bar and the sheet tabs.
const QRgb kHeaderBand = qRgb(0xE4, 0xE5, 0xE9);

// Screen lines that hold a run of the modified band: the changed rows of the
// Word page, the changed cell (and its summary chip) of the Excel page. The
// hex view, which either file would get if the page were not chosen, marks
// every byte row of the zip's compressed parts, far more lines.
int modifiedLines(const QImage& shot) {
    int lines = 0;
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (kModifiedBand & 0xFFFFFF))
                ++run;
        if (run >= 60)
            ++lines;
    }
    return lines;
}

// Two changed paragraph rows (a changed line and an added one), 20 px each.
bool showsWordDiff(const QImage& shot) {
    const int lines = modifiedLines(shot);
    return lines >= 30 && lines <= 90;
}

// The one changed cell (32 px high, in both panes side by side) and the
// grids' header bands.
bool showsSheetGrids(const QImage& shot) {
    const int lines = modifiedLines(shot);
    return lines >= 28 && lines <= 90 && countColour(shot, kHeaderBand) >= 20000;
}

QByteArray paragraphs(const QList<QByteArray>& texts) {
    QByteArray body;
    for (const QByteArray& text : texts)
        body += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
    return documentXml(body);
}

QByteArray sheetRows(const QList<QList<QByteArray>>& rows) {
    QByteArray xml;
    for (int r = 0; r < rows.size(); ++r) {
        xml += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c)
            xml += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r + 1) +
                   "\" t=\"inlineStr\"><is><t>" + rows[r][c] + "</t></is></c>";
        xml += "</row>";
    }
    return xml;
}

// The accent (#F85000): the selected sheet tab, its change dot, and the frame
// F7 puts around the difference it goes to.
const QRgb kAccent = qRgb(0xF8, 0x50, 0x00);

// Starts the window on the pair, grabs until the check passes, saves the shot;
// then, when keys are given, types them and grabs until the second check
// passes. Ends the window; an empty text when all went well.
const char* showPair(const QProcessEnvironment& env, const QString& left, const QString& right,
                     const std::function<bool(const QImage&)>& check, const QString& shotName,
                     const QStringList& keys = {},
                     const std::function<bool(const QImage&, const QImage&)>& afterKeys = {}) {
    Run run;
    if (!startKestrany(run, env, {left, right}))
        return "kestrany showed no window";
    const QImage shot = grabUntil(check, waitMs(30000));
    saveShot(shot, shotName);
    const char* failure = check(shot) ? nullptr : "the page did not show the comparison";
    if (!failure && !keys.isEmpty()) {
        keyInto(env, run.window, keys);
        const QImage typed =
            grabUntil([&](const QImage& image) { return afterKeys(shot, image); }, waitMs(15000));
        saveShot(typed, QStringLiteral("after_keys_") + shotName);
        if (!afterKeys(shot, typed))
            failure = "the page did not answer the keys";
    }
    if (!endWithSigterm(run))
        return "the window did not end on SIGTERM";
    return failure;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    const QDir dir(home.path());
    const QProcessEnvironment env = isolatedEnvironment(dir);
    if (!writePreferences(dir))
        return fail("cannot write the preferences");

    const QString leftDoc = dir.filePath(QStringLiteral("report_v1.docx"));
    const QString rightDoc = dir.filePath(QStringLiteral("report_v2.docx"));
    if (!writeZip(leftDoc, {{"word/document.xml",
                             paragraphs({"Quarterly report", "", "Revenue grew by 4 percent.",
                                         "The outlook is stable.", "Signed, the board"})}}) ||
        !writeZip(rightDoc, {{"word/document.xml",
                              paragraphs({"Quarterly report", "", "Revenue grew by 7 percent.",
                                          "The outlook is stable.", "A new paragraph.",
                                          "Signed, the board"})}}))
        return fail("cannot write the Word documents");

    TestWorkbook leftBook;
    leftBook.sheets = {
        {"Budget",
         sheetRows({{"Item", "Cost"}, {"Rent", "1200"}, {"Power", "90"}, {"Travel", "300"}})},
        {"Notes", sheetRows({{"draft"}})}};
    TestWorkbook rightBook;
    rightBook.sheets = {
        {"Budget",
         sheetRows({{"Item", "Cost"}, {"Rent", "1250"}, {"Power", "90"}, {"Travel", "300"}})},
        {"Notes", sheetRows({{"draft"}})},
        {"Plan", sheetRows({{"next year"}})}};
    const QString leftXlsx = dir.filePath(QStringLiteral("budget_v1.xlsx"));
    const QString rightXlsx = dir.filePath(QStringLiteral("budget_v2.xlsx"));
    if (!writeZip(leftXlsx, workbookEntries(leftBook)) ||
        !writeZip(rightXlsx, workbookEntries(rightBook)))
        return fail("cannot write the workbooks");

    if (const char* why = showPair(env, leftDoc, rightDoc, showsWordDiff,
                                   QStringLiteral("kestrany_word_page.png")))
        return fail(why);
    // F7 goes to the changed cell: a 2 px accent frame around it in each pane,
    // so the page has the keyboard without a click into it first.
    const auto framed = [](const QImage& before, const QImage& after) {
        return countColour(after, kAccent) >= countColour(before, kAccent) + 2 * 400;
    };
    if (const char* why =
            showPair(env, leftXlsx, rightXlsx, showsSheetGrids,
                     QStringLiteral("kestrany_excel_page.png"), {QStringLiteral("F7")}, framed))
        return fail(why);
    return 0;
}
