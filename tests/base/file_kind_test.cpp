/*
 * Checks how a path is judged to be text: by its last segment where the name settles it, and by
 * content where it does not. Tests that need real bytes write them into a TempDir of their own, so
 * no files pass from one test to the next. The name rules come first, then cases where name and
 * content disagree, and last the sniffing of the first block that undecided names fall back on.
 */
#include "base/file_kind.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

// Both kinds of slash separate segments, and trailing ones are skipped before the last segment is
// taken. A path made of separators alone has no segment left and gives an empty string.
TEST(BaseNameTest, LastNonEmptySegment) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"a.txt", "a.txt"},
        {"/home/alice/notes.md", "notes.md"},
        {"/home/alice/src/", "src"},
        {"C:\\dir\\Main.CPP", "Main.CPP"},
        {"mixed/sep\\file", "file"},
        {"dir\\\\//", "dir"},
        {"/", ""},
        {"\\\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(IsTextFileTest, ByNameWithoutReading) {
    // None of these files exist: a name with a "." is decided by its extension alone.
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"notes.txt", true},       {"Main.CPP", true},      {"a.b.JSON", true},
        {".gitignore", true},      {".env", true},          {"x.avsc", true},
        {"archive.tar.gz", false}, {"makefile.bak", false}, {"photo.png", false},
        {"doc.pdf", false},        {"notes.", false},       {"x.dockerfile", true},
        {"Makefile", true},        {"DOCKERFILE", true},    {"Podfile", true},
    };
    // The folder stays empty, and a missing file sniffs as not text, so each expected true must
    // come from the name.
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_EQ(isTextFile(dir.filePath(QString::fromUtf8(c.name))), c.expected) << c.name;
}

TEST(IsTextFileTest, KnownNamesWinOverContent) {
    TempDir dir;
    // Ten zero bytes would sniff as binary, so this true can only come from the name. The next
    // line is the reverse, plain text turned down for its extension.
    EXPECT_TRUE(isTextFile(dir.write(QStringLiteral("Makefile"), QByteArray(10, '\0'))));
    EXPECT_FALSE(isTextFile(dir.write(QStringLiteral("data.bin"), "plain text")));
}

TEST(IsTextFileTest, NamesWithoutDotAreDecidedByContent) {
    TempDir dir;
    QByteArray lateZero(10000, 'x');
    lateZero[9000] = 0;
    QByteArray earlyZero(10000, 'x');
    // This zero is the last byte of the first 8192 and is seen. The one at 9000 lies behind that
    // block, so README still counts as text.
    earlyZero[8191] = 0;
    EXPECT_TRUE(isTextFile(dir.write(QStringLiteral("README"), lateZero)));
    EXPECT_FALSE(isTextFile(dir.write(QStringLiteral("blob"), earlyZero)));
    // An empty file holds no zero byte and counts as text, while a file or folder that cannot be
    // read does not.
    EXPECT_TRUE(isTextFile(dir.write(QStringLiteral("EMPTY"), {})));
    EXPECT_FALSE(isTextFile(dir.filePath(QStringLiteral("LICENSE")))); // missing
    EXPECT_FALSE(isTextFile(dir.mkdir(QStringLiteral("folder"))));
}

TEST(IsTextFileTest, ExtensionsThatDecideNothingAreSniffed) {
    TempDir dir;
    // The literal is split so that the hex escape ends before "a", and the length is given because
    // the data holds zeros. The leading FF FE marks UTF-16, so the zeros at indexes 3 and 5 do not
    // make it binary.
    const QByteArray utf16{"\xFF\xFE"
                           "a\0\n\0",
                           6};
    const struct {
        const char* name;
        QByteArray content;
        bool expected;
    } cases[] = {
        {"fix.patch", "--- a\n+++ b\n", true},
        {"fix.diff", "-x\n+y\n", true},
        {"main.c.orig", "int x;\n", true},
        {"ls.1", ".TH LS 1\n", true},
        {"table.dat", QByteArray("a\0b", 3), false},
        {"notes.utf16", utf16, true},
        // A binary extension decides without a look, whatever the content.
        {"text.bin", "plain text", false},
        {"picture.png", "plain text", false},
    };
    for (const auto& c : cases) {
        const QString path = dir.write(QString::fromUtf8(c.name), c.content);
        // The same name and bytes go through both entry points, from disk and from memory, which
        // must agree.
        EXPECT_EQ(isTextFile(path), c.expected) << c.name;
        EXPECT_EQ(isTextContent(path, c.content), c.expected) << c.name;
    }
}

TEST(SniffTextContentTest, FirstBlockDecides) {
    TempDir dir;
    // Moving the zero by one byte, from index 8191 to 8192, turns the answer from not text to
    // text.
    QByteArray atLimit(8192, 'a');
    atLimit[8191] = 0;
    QByteArray pastLimit(8193, 'a');
    pastLimit[8192] = 0;
    EXPECT_FALSE(sniffTextContent(dir.write(QStringLiteral("a"), atLimit)));
    EXPECT_TRUE(sniffTextContent(dir.write(QStringLiteral("b"), pastLimit)));
    EXPECT_TRUE(sniffTextContent(dir.write(QStringLiteral("c"), "short")));
    EXPECT_FALSE(sniffTextContent(dir.write(QStringLiteral("d"), QByteArray(1, '\0'))));
    EXPECT_TRUE(sniffTextContent(dir.write(QStringLiteral("e"), {})));
    EXPECT_FALSE(sniffTextContent(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(sniffTextContent(dir.path()));
}

} // namespace
