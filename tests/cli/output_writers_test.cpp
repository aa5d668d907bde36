/*
 * Checks the exact text and bytes that the result writers produce for text, binary and folder
 * comparisons, mostly by comparing whole outputs with literals. Small helpers build diff rows by
 * hand, and a lambda hands them to the writer under test. The output is collected either in a
 * string, through capture, or as bytes, through writtenToDevice. The folder tests compare both
 * routes, because names outside ASCII and long listings must come out the same on either. The
 * later folder tests also vary the thread pool and the way the entries are split up, and expect
 * the same bytes each time.
 */
#include "cli/output_writers.h"

#include "cli/local_files.h"
#include "cli/stream_capture.h"

#include <QBuffer>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

// The stream collects text in its own buffer before it reaches the string. The flush must
// therefore come before the return, or the result could lack its end.
template <typename F> QString capture(F write) {
    QString text;
    QTextStream out(&text);
    write(out);
    out.flush();
    return text;
}

// Gives both sides one line number, which fits only while no earlier row was added or removed. The
// status stays at its default, which the JSON writer prints as "same".
DiffLine same(int line, const QString& text) {
    DiffLine row;
    row.leftLine = row.rightLine = line;
    row.leftContent = row.rightContent = text;
    return row;
}

DiffLine sameAt(int left, int right, const QString& text) {
    DiffLine row;
    row.leftLine = left;
    row.rightLine = right;
    row.leftContent = row.rightContent = text;
    return row;
}

// One row carries both texts. The patch writer turns it into a "-" line followed by a "+" line,
// while the summary counts it once, under "~".
DiffLine modified(int left, int right, const QString& a, const QString& b) {
    DiffLine row;
    row.leftLine = left;
    row.rightLine = right;
    row.leftContent = a;
    row.rightContent = b;
    row.status = DiffStatus::modified;
    return row;
}

// The left number and text stay unset, not zero or empty, so that the JSON shows null for both.
DiffLine added(int right, const QString& text) {
    DiffLine row;
    row.rightLine = right;
    row.rightContent = text;
    row.status = DiffStatus::added;
    return row;
}

// The mirror of added: the right side stays unset. A moved row is also built from this, by
// overwriting the status afterwards.
DiffLine removed(int left, const QString& text) {
    DiffLine row;
    row.leftLine = left;
    row.leftContent = text;
    row.status = DiffStatus::removed;
    return row;
}

// n same rows "l1".."ln" whose line numbers equal the row numbers, then the
// final empty line, with the rows at the given 1-based numbers modified.
DiffRows numberedRows(int n, std::initializer_list<int> changed) {
    DiffRows rows;
    for (int i = 1; i <= n; ++i) {
        const QString text = u"l"_qs + QString::number(i);
        // A changed row differs only by a "!" on the right, so row 10 pairs "l10" with "l10!".
        rows.push_back(std::find(changed.begin(), changed.end(), i) != changed.end()
                           ? modified(i, i, text, text + u"!"_qs)
                           : same(i, text));
    }
    rows.push_back(same(n + 1, QString()));
    return rows;
}

// Looking at the start of the line is enough: body lines begin with a blank, "+" or "-", so text
// from the compared files cannot pass for a header.
QStringList hunkHeaders(const QString& patch) {
    QStringList headers;
    for (const QString& line : patch.split(u'\n'))
        if (line.startsWith(u"@@"_qs))
            headers.append(line);
    return headers;
}

TEST(UnifiedDiff, KeepsThreeRowsOfContextAndMergesTouchingHunks) {
    struct Case {
        const char* name;
        DiffRows rows;
        QStringList headers;
    };
    // Each change takes up to three rows on either side. A change in row 10 covers rows 7 to 13,
    // hence "7,7". With a second change in row 17, covering 14 to 20, no row lies between them and
    // one hunk of 14 rows results. With the second in row 18, its context starts at 15, row 14
    // belongs to neither, and the hunks stay apart.
    const Case cases[] = {
        {"identical", numberedRows(20, {}), {}},
        {"middle change", numberedRows(20, {10}), {u"@@ -7,7 +7,7 @@"_qs}},
        {"first row", numberedRows(20, {1}), {u"@@ -1,4 +1,4 @@"_qs}},
        // The final line end is no line of the patch, so the hunk ends at line 20.
        {"last row", numberedRows(20, {20}), {u"@@ -17,4 +17,4 @@"_qs}},
        {"six rows apart merge", numberedRows(30, {10, 17}), {u"@@ -7,14 +7,14 @@"_qs}},
        {"seven rows apart split",
         numberedRows(30, {10, 18}),
         {u"@@ -7,7 +7,7 @@"_qs, u"@@ -15,7 +15,7 @@"_qs}},
    };
    for (const Case& c : cases) {
        const QString patch =
            capture([&](QTextStream& out) { writeUnifiedDiff(c.rows, u"a"_qs, u"b"_qs, out); });
        // The two file lines are expected even for identical input, where no hunk follows them.
        EXPECT_TRUE(patch.startsWith(u"--- a\n+++ b\n"_qs)) << c.name;
        EXPECT_EQ(hunkHeaders(patch), c.headers) << c.name;
    }
}

TEST(UnifiedDiff, WritesBodyLinesByStatus) {
    const DiffRows rows = numberedRows(20, {10});
    const QString patch =
        capture([&](QTextStream& out) { writeUnifiedDiff(rows, u"a"_qs, u"b"_qs, out); });
    // Seven rows give eight body lines, since the modified row is written twice. Both counts in
    // the header are still 7, because context lines count for both sides and "-" and "+" for one
    // each.
    EXPECT_EQ(patch,
              u"--- a\n+++ b\n@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+l10!\n l11\n l12\n l13\n"_qs);
}

TEST(UnifiedDiff, EncodesFinalLineEndsAsPatchToolsExpect) {
    struct Case {
        const char* name;
        DiffRows rows;
        const char* expected;
    };
    // A text that ends in a line end has an empty last row, and that row is no line of the patch.
    // An empty left side is thus one empty row, counted as no lines and written "0,0". When just
    // the line end differs, the empty row has nothing to print, so the line before it is replaced:
    // "a" is removed and added again, with the marker after the side that lacks the line end.
    const Case cases[] = {
        {"empty left, two lines right",
         {added(1, u"x"_qs), added(2, u"y"_qs), sameAt(1, 3, QString())},
         "--- a\n+++ b\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"both without final line end",
         {same(1, u"a"_qs), modified(2, 2, u"b"_qs, u"c"_qs)},
         "--- a\n+++ b\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline "
         "at end of file\n"},
        {"line end added at the end",
         {same(1, u"a"_qs), added(2, QString())},
         "--- a\n+++ b\n@@ -1,1 +1,1 @@\n-a\n\\ No newline at end of file\n+a\n"},
        {"line end removed at the end",
         {same(1, u"a"_qs), removed(2, QString())},
         "--- a\n+++ b\n@@ -1,1 +1,1 @@\n-a\n+a\n\\ No newline at end of file\n"},
        {"both empty", {same(1, QString())}, "--- a\n+++ b\n"},
    };
    for (const Case& c : cases) {
        const QString patch =
            capture([&](QTextStream& out) { writeUnifiedDiff(c.rows, u"a"_qs, u"b"_qs, out); });
        EXPECT_EQ(patch, QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(UnifiedDiff, SemanticSameRowsThatDifferAreChangesOnlyInThePatch) {
    // A semantic block (rows with a group) pairing a rewritten line as same:
    // the patch replaces it so that it gives the right file; the JSON keeps
    // the row as the diff made it, and so does the summary.
    DiffLine rewritten = same(1, u"loop {"_qs);
    // The status is still "same" although the two texts now differ. That mismatch is what the
    // patch writer has to notice by comparing the contents.
    rewritten.rightContent = u"while !done {"_qs;
    rewritten.groupId = 1;
    // This row is in a group too, but its texts are equal, so it must not show up as a change in
    // the patch.
    DiffLine tail = same(2, QString());
    tail.groupId = 2;
    const DiffRows rows = {rewritten, tail};
    EXPECT_EQ(
        capture([&](QTextStream& o) { writeTextResult(rows, u"a"_qs, u"b"_qs, u"unified"_qs, o); }),
        u"--- a\n+++ b\n@@ -1,1 +1,1 @@\n-loop {\n+while !done {\n"_qs);
    const QString json =
        capture([&](QTextStream& o) { writeTextResult(rows, u"a"_qs, u"b"_qs, u"json"_qs, o); });
    EXPECT_TRUE(json.contains(u"\"status\": \"same\",\n    \"leftLine\": 1"_qs))
        << json.toStdString();
    // Both rows count as equal, the rewritten one and the final empty line.
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextSummary(rows, o); }), u"+0  -0  ~0  =2\n"_qs);
}

TEST(TextSummaryAndJson, CountAndEscape) {
    // Starting from a removed row leaves the right side empty, as for a block that is shown at its
    // old place.
    DiffLine moved = removed(3, u"m"_qs);
    moved.status = DiffStatus::moved;
    moved.movedBlockId = 1;
    const DiffRows rows = {same(1, u"a\tb\"\\\x01"_qs), added(2, u"x"_qs), moved};
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextSummary({}, o); }), u"+0  -0  ~0  =0\n"_qs);
    // The moved row is counted under "↕" and not under "-", although it has only a left side. The
    // empty summary just above shows that the "↕" part is left out when nothing moved.
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextSummary(rows, o); }),
              u"+1  -0  ~0  =1  ↕1\n"_qs);
    const QString json = capture([&](QTextStream& o) { writeTextJson({rows[0], rows[1]}, o); });
    EXPECT_EQ(json, uR"([
  {
    "status": "same",
    "leftLine": 1,
    "rightLine": 1,
    "leftContent": "a\tb\"\\\u0001",
    "rightContent": "a\tb\"\\\u0001"
  },
  {
    "status": "added",
    "leftLine": null,
    "rightLine": 2,
    "leftContent": null,
    "rightContent": "x"
  }
]
)"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextJson({}, o); }), u"[]\n"_qs);
    // Letters outside ASCII stay as they are; only what JSON demands is escaped. The result
    // already includes the surrounding quotes.
    EXPECT_EQ(jsonQuote(u"é\u001f\n"_qs), u"\"é\\u001f\\n\""_qs);
}

TEST(BinaryWriters, VerdictSummaryAndJson) {
    ByteDiffRow same;
    same.leftOffset = same.rightOffset = 0;
    same.leftBytes = same.rightBytes = QByteArray("\x01\xff", 2);
    ByteDiffRow extra;
    // The right offset and bytes are never set, so this row exists on the left alone and the JSON
    // must give null for its right bytes.
    extra.leftOffset = 8;
    extra.leftBytes = QByteArray("\x02", 1);
    extra.status = DiffStatus::removed;

    EXPECT_EQ(
        capture([&](QTextStream& o) { writeBinaryResult({}, u"x"_qs, u"y"_qs, u"unified"_qs, o); }),
        u"Binary files x and y are identical\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) {
                  // One differing row is enough for the verdict "differ", however many equal rows
                  // stand beside it.
                  writeBinaryResult({same, extra}, u"x"_qs, u"y"_qs, u"unified"_qs, o);
              }),
              u"Binary files x and y differ\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) {
                  // The binary summary has just two counts, so a removed row goes under "~" like
                  // any other difference.
                  writeBinarySummary({same, extra}, o);
              }),
              u"~1  =1\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) { writeBinaryJson({}, o); }), u"[]\n"_qs);
    // Bytes are written as decimal numbers, one to a line, and the offset comes from the left side
    // because the right has none.
    EXPECT_EQ(capture([&](QTextStream& o) { writeBinaryJson({extra}, o); }), uR"([
  {
    "offset": 8,
    "status": "removed",
    "leftBytes": [
      2
    ],
    "rightBytes": null
  }
]
)"_qs);
}

TEST(FolderWriters, ListingSummaryAndJson) {
    const std::vector<HeadlessFolderEntry> entries = {
        {true, u"sub"_qs, DiffStatus::added},     {false, u"sub/file"_qs, DiffStatus::added},
        {false, u"gone"_qs, DiffStatus::removed}, {false, u"changed"_qs, DiffStatus::modified},
        {false, u"kept"_qs, DiffStatus::same},
    };
    // The order of the entries is kept as given, and a folder is told from a file by the slash
    // after its name.
    EXPECT_EQ(capture([&](QTextStream& o) { writeFolderListing(entries, u"L"_qs, u"R"_qs, o); }),
              u"--- L/\n+++ R/\n[+] sub/\n[+] sub/file\n[-] gone\n[~] changed\n[=] kept\n"_qs);
    // Two entries are added, but the count is 1: "sub" is a folder, and folders are not counted.
    EXPECT_EQ(capture([&](QTextStream& o) { writeFolderSummary(entries, o); }),
              u"+1  -1  ~1  =1\n"_qs);
    EXPECT_EQ(
        capture([&](QTextStream& o) { writeFolderJson({entries[0]}, o); }),
        u"[\n  {\n    \"status\": \"added\",\n    \"path\": \"sub\",\n    \"isDir\": true\n  }\n]\n"_qs);
}

// The bytes the stream's own encoder writes for the text.
QByteArray streamBytes(const QString& text) {
    // Expected texts pass through the same kind of stream as the writer's output. Names with lone
    // surrogates have no valid UTF-8 form, so what the stream makes of them is the measure here,
    // not a literal.
    return writtenToDevice([&](QTextStream& o) { o << text; });
}

TEST(FolderWriters, OddNamesReachTheDeviceAsTheStreamWouldEncodeThem) {
    struct Case {
        const char* label;
        QString name;
        QString shown;     // as listed
        QString jsonValue; // the path member's literal
    };
    const Case cases[] = {
        {"blank", u"with space"_qs, u"with space"_qs, u"\"with space\""_qs},
        {"quote", u"say \"hi\""_qs, u"say \"hi\""_qs, u"\"say \\\"hi\\\"\""_qs},
        {"backslash", u"a\\b"_qs, u"a\\b"_qs, u"\"a\\\\b\""_qs},
        {"line end", u"a\nb\r"_qs, u"a\nb\r"_qs, u"\"a\\nb\\r\""_qs},
        {"controls", u"t\tx\x01y\x1f\x7f"_qs, u"t\tx\x01y\x1f\x7f"_qs,
         u"\"t\\tx\\u0001y\\u001f\x7f\""_qs},
        {"not UTF-8", decodeLocalName("bad\xff\xfe"), u"bad\\xff\\xfe"_qs,
         u"\"bad\\\\xff\\\\xfe\""_qs},
        {"accent", u"caf\u00e9"_qs, u"caf\u00e9"_qs, u"\"caf\u00e9\""_qs},
        {"byte order mark first", u"\uFEFFbom"_qs, u"\uFEFFbom"_qs, u"\"\uFEFFbom\""_qs},
        {"outside the BMP", u"e\U0001F600"_qs, u"e\U0001F600"_qs, u"\"e\U0001F600\""_qs},
        {"lone surrogates", QStringView(u"x\xD800y\xDC00").toString(),
         QStringView(u"x\xD800y\xDC00").toString(), QStringView(u"\"x\xD800y\xDC00\"").toString()},
        {"lone high surrogate last", QStringView(u"x\xD800").toString(),
         QStringView(u"x\xD800").toString(), QStringView(u"\"x\xD800\"").toString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<HeadlessFolderEntry> entries = {{false, c.name, DiffStatus::modified}};
        const auto listing = [&](QTextStream& o) {
            // The odd name also serves as the left label, so the header line is checked with the
            // same characters as the entry.
            writeFolderListing(entries, c.name, u"R"_qs, o);
        };
        const auto json = [&](QTextStream& o) { writeFolderJson(entries, o); };
        const QByteArray listed = writtenToDevice(listing);
        EXPECT_EQ(listed,
                  streamBytes(u"--- "_qs + c.shown + u"/\n+++ R/\n[~] "_qs + c.shown + u"\n"_qs));
        EXPECT_EQ(writtenToDevice(json),
                  streamBytes(u"[\n  {\n    \"status\": \"modified\",\n    \"path\": "_qs +
                              c.jsonValue + u",\n    \"isDir\": false\n  }\n]\n"_qs));
        // A stream over a string (a listing held back, then written out) ends
        // in the same bytes.
        EXPECT_EQ(streamBytes(capture(listing)), listed);
        EXPECT_EQ(streamBytes(capture(json)), writtenToDevice(json));
    }
    // The expectations above depend on the stream's own encoder. Here the bytes c3 a9 are spelled
    // out, which shows that this encoder really writes UTF-8.
    const std::vector<HeadlessFolderEntry> accent = {{false, u"caf\u00e9"_qs, DiffStatus::same}};
    EXPECT_TRUE(writtenToDevice([&](QTextStream& o) {
                    writeFolderListing(accent, u"L"_qs, u"R"_qs, o);
                }).endsWith("[=] caf\xc3\xa9\n"));
}

TEST(FolderWriters, LongListingKeepsItsOrderAndEveryByte) {
    // Far more than one block of output, names of two-, three- and four-byte
    // sequences that fall across every block boundary.
    std::vector<HeadlessFolderEntry> entries;
    QString listing = u"--- L/\n+++ R/\n"_qs;
    QString json = u"[\n"_qs;
    for (int i = 0; i < 6000; ++i) {
        const bool dir = i % 7 == 0;
        // The name mixes characters of two, three and four bytes, and the growing number shifts
        // their positions, so block ends fall at many different points within them.
        const QString name = u"d\u00edr/\u20ac"_qs + QString::number(i) + u"\U0001F600"_qs;
        entries.push_back({dir, name, i % 2 ? DiffStatus::added : DiffStatus::removed});
        listing += (i % 2 ? u"[+] "_qs : u"[-] "_qs) + name + (dir ? u"/\n"_qs : u"\n"_qs);
        // The comma goes before each entry but the first, so none is left over after the last one.
        json += (i ? u",\n"_qs : QString()) + u"  {\n    \"status\": \""_qs +
                (i % 2 ? u"added"_qs : u"removed"_qs) + u"\",\n    \"path\": \""_qs + name +
                u"\",\n    \"isDir\": "_qs + (dir ? u"true"_qs : u"false"_qs) + u"\n  }"_qs;
    }
    json += u"\n]\n"_qs;
    // Surrounds the writer's output with text written through the same stream. If the writer sent
    // its bytes past the stream's buffer, "before" would have to be flushed first or it would land
    // too late. The inner lambda copies write, since the parameter is gone once around returns.
    const auto around = [](auto write) {
        return [write](QTextStream& o) {
            o << "before\n";
            write(o);
            o << "after\n";
        };
    };
    const auto writeListing = around(
        [&](QTextStream& o) { writeFolderResult(entries, u"L"_qs, u"R"_qs, u"unified"_qs, o); });
    const auto writeJson = around(
        [&](QTextStream& o) { writeFolderResult(entries, u"L"_qs, u"R"_qs, u"json"_qs, o); });
    const QString wrapped = u"before\n"_qs;
    EXPECT_EQ(writtenToDevice(writeListing), streamBytes(wrapped + listing + u"after\n"_qs));
    EXPECT_EQ(capture(writeListing), wrapped + listing + u"after\n"_qs);
    EXPECT_EQ(writtenToDevice(writeJson), streamBytes(wrapped + json + u"after\n"_qs));
    EXPECT_EQ(capture(writeJson), wrapped + json + u"after\n"_qs);
}

TEST(FolderWriters, ListingsOfManyPiecesKeepTheirOrderOnAnyPool) {
    // A long listing keeps every entry in its place and only the very first
    // JSON entry goes without a comma, whatever the pool's size, also when the
    // caller is the pool's only thread.
    std::vector<HeadlessFolderEntry> entries;
    QString listing = u"--- L/\n+++ R/\n"_qs;
    QString json = u"[\n"_qs;
    // These three arrays are read with the same index, i % 4, so their orders must match.
    const DiffStatus statuses[] = {DiffStatus::same, DiffStatus::modified, DiffStatus::added,
                                   DiffStatus::removed};
    const char* const markers[] = {"[=] ", "[~] ", "[+] ", "[-] "};
    const char* const names[] = {"same", "modified", "added", "removed"};
    // That makes 12305 entries: three full runs of 4096 and a short rest of 17. Folders, accents
    // and statuses repeat with periods 5, 3 and 4, so their combinations recur only after 60
    // entries and a misplaced stretch would show.
    for (int i = 0; i < 3 * 4096 + 17; ++i) {
        const bool dir = i % 5 == 0;
        const QString name = (i % 3 ? u"p"_qs : u"\u00e9"_qs) + QString::number(i);
        entries.push_back({dir, name, statuses[i % 4]});
        listing += QLatin1String(markers[i % 4]) + name + (dir ? u"/\n"_qs : u"\n"_qs);
        json += (i ? u",\n"_qs : QString()) + u"  {\n    \"status\": \""_qs +
                QLatin1String(names[i % 4]) + u"\",\n    \"path\": \""_qs + name +
                u"\",\n    \"isDir\": "_qs + (dir ? u"true"_qs : u"false"_qs) + u"\n  }"_qs;
    }
    json += u"\n]\n"_qs;
    QThreadPool* const pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its old size is kept here and put back at the
    // end. The checks in between are EXPECT and not ASSERT, so a mismatch does not skip that step.
    const int threads = pool->maxThreadCount();
    for (const int size : {1, 2, 8}) {
        pool->setMaxThreadCount(size);
        for (const auto& [format, expected] :
             {std::pair{u"unified"_qs, listing}, {u"json"_qs, json}}) {
            const auto write = [&](QTextStream& o) {
                writeFolderResult(entries, u"L"_qs, u"R"_qs, format, o);
            };
            EXPECT_EQ(writtenToDevice(write), streamBytes(expected))
                << size << ' ' << format.toStdString();
            EXPECT_EQ(capture(write), expected) << size << ' ' << format.toStdString();
            // Here the writer itself runs on the pool's single thread. If it merely waited for
            // other pool tasks to format its pieces, none could ever start and the test would
            // hang.
            if (size == 1) {
                QByteArray fromPool;
                QSemaphore done;
                pool->start([&] {
                    fromPool = writtenToDevice(write);
                    done.release();
                });
                // The task uses fromPool, done and write by reference, so this thread must wait
                // for it before reading the result or leaving the block.
                done.acquire();
                EXPECT_EQ(fromPool, streamBytes(expected)) << format.toStdString();
            }
        }
    }
    pool->setMaxThreadCount(threads);
}

TEST(FolderWriters, EmptyAndMovedEntries) {
    const std::vector<HeadlessFolderEntry> moved = {{false, u"m"_qs, DiffStatus::moved},
                                                    {true, u"d"_qs, DiffStatus::same}};
    struct Case {
        const char* label;
        std::vector<HeadlessFolderEntry> entries;
        QString format;
        QString expected;
    };
    // A moved entry has no marker or count of its own in folder output: it is listed as "[=]" and
    // counted under "=". Only the JSON keeps "moved". The summary gives 1 and not 2 because the
    // second entry is a folder.
    const Case cases[] = {
        {"empty listing", {}, u"unified"_qs, u"--- L/\n+++ R/\n"_qs},
        {"empty JSON", {}, u"json"_qs, u"[]\n"_qs},
        {"empty summary", {}, u"summary"_qs, u"+0  -0  ~0  =0\n"_qs},
        {"moved listed as equal", moved, u"unified"_qs, u"--- L/\n+++ R/\n[=] m\n[=] d/\n"_qs},
        {"moved counted as equal, folders not at all", moved, u"summary"_qs,
         u"+0  -0  ~0  =1\n"_qs},
        {"moved in JSON", moved, u"json"_qs,
         u"[\n  {\n    \"status\": \"moved\",\n    \"path\": \"m\",\n    \"isDir\": false\n  },\n"
         u"  {\n    \"status\": \"same\",\n    \"path\": \"d\",\n    \"isDir\": true\n  }\n]\n"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto write = [&](QTextStream& o) {
            writeFolderResult(c.entries, u"L"_qs, u"R"_qs, c.format, o);
        };
        EXPECT_EQ(capture(write), c.expected);
        EXPECT_EQ(writtenToDevice(write), c.expected.toUtf8());
    }
}

// A listing held in stretches writes as the same listing held whole, however
// the stretches fall against the pieces formatted on the pool: one entry
// each, stretches across a piece's end, one stretch for all, none at all.
TEST(FolderWriters, AListingInStretchesWritesAsTheWholeList) {
    std::vector<HeadlessFolderEntry> entries;
    const DiffStatus statuses[] = {DiffStatus::same, DiffStatus::added, DiffStatus::modified,
                                   DiffStatus::removed, DiffStatus::same};
    for (int i = 0; i < 2 * 4096 + 9; ++i)
        entries.push_back({i % 7 == 0, u"d/\u00e9"_qs + QString::number(i), statuses[i % 5]});
    // A view, not a copy: the stretches below point into entries, which must not change or grow
    // from here on.
    const std::span<const HeadlessFolderEntry> all(entries);
    // Takes the lengths in turn, starting over when they run out, and shortens the last stretch to
    // fit. With 8201 entries, {4095, 2, 1, 4097} covers 8195, and the next 4095 is cut to 6. The
    // stretch of two holds the entries at index 4095 and 4096, on both sides of a multiple of
    // 4096. At least one length must be above zero, or the loop would not end.
    const auto cut = [&](std::vector<std::size_t> lengths) {
        FolderEntryRuns runs;
        std::size_t at = 0;
        for (std::size_t i = 0; at < all.size(); ++i) {
            const std::size_t n = std::min(lengths[i % lengths.size()], all.size() - at);
            runs.push_back(all.subspan(at, n));
            at += n;
        }
        return runs;
    };
    struct Case {
        const char* name;
        FolderEntryRuns runs;
        std::vector<HeadlessFolderEntry> whole;
    };
    const Case cases[] = {
        {"one each", cut({1}), entries},
        {"across pieces' ends", cut({4095, 2, 1, 4097}), entries},
        {"uneven", cut({3, 1000, 1, 77}), entries},
        {"one stretch", FolderEntryRuns{all}, entries},
        {"first entry alone", cut({1, all.size()}), entries},
        {"an empty stretch first", FolderEntryRuns{all.subspan(0, 0), all}, entries},
        {"none", FolderEntryRuns{}, {}},
        {"empty stretches only", FolderEntryRuns{all.subspan(0, 0), all.subspan(0, 0)}, {}},
    };
    for (const Case& c : cases)
        for (const QString& format : {u"unified"_qs, u"json"_qs, u"summary"_qs}) {
            // The list held whole gives the reference for this format; both ways of writing the
            // stretches are measured against it.
            const QByteArray whole = writtenToDevice(
                [&](QTextStream& o) { writeFolderResult(c.whole, u"L"_qs, u"R"_qs, format, o); });
            EXPECT_EQ(writtenToDevice([&](QTextStream& o) {
                          writeFolderResult(c.runs, u"L"_qs, u"R"_qs, format, o);
                      }),
                      whole)
                << c.name << ' ' << format.toStdString();
            // The same stretches' text made one by one, as the threads that
            // list them make it, and put together.
            std::vector<QByteArray> made(c.runs.size());
            std::vector<QByteArrayView> pieces;
            for (std::size_t i = 0; i < c.runs.size(); ++i) {
                // A new formatter for each stretch knows nothing of the ones before it, so it
                // cannot tell whether its first entry is the first of the whole list. The commas
                // must still come out right once the pieces are joined.
                FolderEntryFormatter formatter(format);
                formatter.append(c.runs[i], made[i]);
                // An empty piece goes before each text, so there are twice as many pieces as
                // stretches. The writer must pass over empty pieces and not rely on one piece for
                // each stretch.
                pieces.push_back(QByteArrayView());
                // The view is taken after append has filled the array, since growing it could move
                // its bytes and leave the view dangling.
                pieces.push_back(made[i]);
            }
            EXPECT_EQ(writtenToDevice([&](QTextStream& o) {
                          writeFormattedFolderResult(c.runs, pieces, u"L"_qs, u"R"_qs, format, o);
                      }),
                      whole)
                << c.name << ' ' << format.toStdString() << " made in stretches";
        }
}

} // namespace
} // namespace kestrany::cli
