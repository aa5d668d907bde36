#include "cli/local_files.h"

#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrany::cli;
using kestrany::testing::TempDir;

namespace {

TEST(LocalNames, BytesSurviveTheRoundTripAndStayDistinct) {
    const QByteArray cases[] = {
        "plain.txt",
        "caf\xc3\xa9.txt",    // valid UTF-8
        "\xff.txt",           // a byte that is never UTF-8
        "\xfe.txt",           // another: must not merge with the one above
        "\xc3.txt",           // a lead byte without its continuation
        "\xc0\xaf",           // an overlong "/"
        "\xed\xa0\x80",       // an encoded surrogate
        "\xf4\x90\x80\x80",   // beyond U+10FFFF
        "\xf0\x9f\x98\x80ok", // a four-byte character
        "\xef\xbb\xbf.txt",   // U+FEFF first: a character of the name, no marker
        "in\xef\xbb\xbfside", // and inside
        "inside",             // must not merge with the one above
    };
    QList<QString> decoded;
    for (const QByteArray& bytes : cases) {
        const QString name = decodeLocalName(bytes);
        EXPECT_EQ(encodeLocalName(name), bytes) << bytes.toHex().constData();
        EXPECT_FALSE(decoded.contains(name)) << bytes.toHex().constData();
        decoded.append(name);
    }
    EXPECT_EQ(decodeLocalName("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(decodeLocalName("a\xef\xbb\xbf\xf0\x9f\x98\x80"), u"a\uFEFF\U0001F600"_qs);
}

TEST(LocalNames, PrintableAndPatchHeaderForms) {
    const struct {
        QByteArray bytes;
        const char* printable;
        QByteArray header;
    } cases[] = {
        {"a/b.txt", "a/b.txt", "a/b.txt"},
        {"my file.txt", "my file.txt", "my file.txt\t"},
        {"R\n@@ -1 +1 @@\n+x", "R\n@@ -1 +1 @@\n+x", "\"R\\n@@ -1 +1 @@\\n+x\""},
        {"say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"tab\there", "tab\there", "\"tab\\there\""},
        {"\x01", "\x01", "\"\\001\""},
        {"\xff.txt", "\\xff.txt", "\"\\377.txt\""},
        {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\\303\\251\""},
    };
    for (const auto& c : cases) {
        const QString name = decodeLocalName(c.bytes);
        EXPECT_EQ(printableName(name), QString::fromUtf8(c.printable)) << c.printable;
        EXPECT_EQ(patchHeaderName(name), c.header) << c.header.constData();
    }
}

TEST(ReadLocalSide, FilesFoldersFailuresAndTheStreamLimit) {
    TempDir t;
    const QString file = t.write(u"f"_qs, "abc");
    auto read = readLocalSide(file);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(read));
    EXPECT_EQ(std::get<QByteArray>(read), QByteArray("abc"));
    EXPECT_TRUE(std::holds_alternative<LocalFolder>(readLocalSide(t.path())));
    EXPECT_TRUE(std::holds_alternative<ReadFailure>(readLocalSide(t.filePath(u"missing"_qs))));

    // A regular file is no stream: the limit does not apply to it.
    const QString big = t.write(u"big"_qs, QByteArray(3 << 20, 'x'));
    read = readLocalSide(big, 1 << 20);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(read));
    EXPECT_EQ(std::get<QByteArray>(read).size(), 3 << 20);

    // A stream is cut off at the limit, and a short one is read whole.
    read = readLocalSide(u"/dev/zero"_qs, 1 << 20);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
    EXPECT_TRUE(std::get<ReadFailure>(read).reason.contains(u"beyond 1 MiB"_qs));
    const QByteArray fifo = QFile::encodeName(t.filePath(u"fifo"_qs));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    if (::fork() == 0) {
        QFile writer(t.filePath(u"fifo"_qs));
        if (writer.open(QIODevice::WriteOnly))
            writer.write("through a pipe");
        writer.close();
        ::_exit(0);
    }
    read = readLocalSide(t.filePath(u"fifo"_qs), 1 << 20);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(read));
    EXPECT_EQ(std::get<QByteArray>(read), QByteArray("through a pipe"));
}

TEST(LocalKinds, MissingFolderOrAnythingElse) {
    TempDir t;
    EXPECT_EQ(localKind(t.path()), LocalKind::directory);
    EXPECT_EQ(localKind(t.write(u"f"_qs, "x")), LocalKind::other);
    EXPECT_EQ(localKind(t.filePath(u"none"_qs)), LocalKind::missing);
    EXPECT_EQ(localKind(t.filePath(u"f/under-a-file"_qs)), LocalKind::missing);
    EXPECT_EQ(localKind(u"/dev/null"_qs), LocalKind::other);
}

} // namespace
