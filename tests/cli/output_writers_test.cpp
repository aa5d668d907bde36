#include "cli/output_writers.h"

#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

template <typename F> QString capture(F write) {
    QString text;
    QTextStream out(&text);
    write(out);
    out.flush();
    return text;
}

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

DiffLine modified(int left, int right, const QString& a, const QString& b) {
    DiffLine row;
    row.leftLine = left;
    row.rightLine = right;
    row.leftContent = a;
    row.rightContent = b;
    row.status = DiffStatus::modified;
    return row;
}

DiffLine added(int right, const QString& text) {
    DiffLine row;
    row.rightLine = right;
    row.rightContent = text;
    row.status = DiffStatus::added;
    return row;
}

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
        rows.push_back(std::find(changed.begin(), changed.end(), i) != changed.end()
                           ? modified(i, i, text, text + u"!"_qs)
                           : same(i, text));
    }
    rows.push_back(same(n + 1, QString()));
    return rows;
}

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
        EXPECT_TRUE(patch.startsWith(u"--- a\n+++ b\n"_qs)) << c.name;
        EXPECT_EQ(hunkHeaders(patch), c.headers) << c.name;
    }
}

TEST(UnifiedDiff, WritesBodyLinesByStatus) {
    const DiffRows rows = numberedRows(20, {10});
    const QString patch =
        capture([&](QTextStream& out) { writeUnifiedDiff(rows, u"a"_qs, u"b"_qs, out); });
    EXPECT_EQ(patch,
              u"--- a\n+++ b\n@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+l10!\n l11\n l12\n l13\n"_qs);
}

TEST(UnifiedDiff, EncodesFinalLineEndsAsPatchToolsExpect) {
    struct Case {
        const char* name;
        DiffRows rows;
        const char* expected;
    };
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
    rewritten.rightContent = u"while !done {"_qs;
    rewritten.groupId = 1;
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
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextSummary(rows, o); }), u"+0  -0  ~0  =2\n"_qs);
}

TEST(TextSummaryAndJson, CountAndEscape) {
    DiffLine moved = removed(3, u"m"_qs);
    moved.status = DiffStatus::moved;
    moved.movedBlockId = 1;
    const DiffRows rows = {same(1, u"a\tb\"\\\x01"_qs), added(2, u"x"_qs), moved};
    EXPECT_EQ(capture([&](QTextStream& o) { writeTextSummary({}, o); }), u"+0  -0  ~0  =0\n"_qs);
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
    EXPECT_EQ(jsonQuote(u"é\u001f\n"_qs), u"\"é\\u001f\\n\""_qs);
}

TEST(BinaryWriters, VerdictSummaryAndJson) {
    ByteDiffRow same;
    same.leftOffset = same.rightOffset = 0;
    same.leftBytes = same.rightBytes = QByteArray("\x01\xff", 2);
    ByteDiffRow extra;
    extra.leftOffset = 8;
    extra.leftBytes = QByteArray("\x02", 1);
    extra.status = DiffStatus::removed;

    EXPECT_EQ(
        capture([&](QTextStream& o) { writeBinaryResult({}, u"x"_qs, u"y"_qs, u"unified"_qs, o); }),
        u"Binary files x and y are identical\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) {
                  writeBinaryResult({same, extra}, u"x"_qs, u"y"_qs, u"unified"_qs, o);
              }),
              u"Binary files x and y differ\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) {
                  writeBinarySummary({same, extra}, o);
              }),
              u"~1  =1\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) { writeBinaryJson({}, o); }), u"[]\n"_qs);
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
    EXPECT_EQ(capture([&](QTextStream& o) { writeFolderListing(entries, u"L"_qs, u"R"_qs, o); }),
              u"--- L/\n+++ R/\n[+] sub/\n[+] sub/file\n[-] gone\n[~] changed\n[=] kept\n"_qs);
    EXPECT_EQ(capture([&](QTextStream& o) { writeFolderSummary(entries, o); }),
              u"+1  -1  ~1  =1\n"_qs);
    EXPECT_EQ(
        capture([&](QTextStream& o) { writeFolderJson({entries[0]}, o); }),
        u"[\n  {\n    \"status\": \"added\",\n    \"path\": \"sub\",\n    \"isDir\": true\n  }\n]\n"_qs);
}

} // namespace
} // namespace kestrany::cli
