// The ZIP layer under both readers: member order, names, and the size caps
// that stop a decompression bomb.

#include "office/office_error.h"
#include "office/office_test_support.h"
#include "office/zip_members.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;
using testing::writeZip;

// A filter that wants every member, for the tests where only size or readability matters.
auto acceptAll = [](const QString&) { return true; };

// Runs the call and gives the message of the format error it throws, or an empty string if it
// throws none. Any other exception passes through and fails the test.
QString thrownMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const OfficeFormatException& e) {
        return e.message();
    }
    return {};
}

TEST(ZipMembers, ReadsWantedMembersInArchiveOrderWithSlashNames) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    // The wanted members are not in alphabetical order and have an unwanted one after them, so a
    // reader that sorts or ignores the filter is noticed.
    ASSERT_TRUE(writeZip(path, {{"b.xml", "B"}, {"Word\\Document.xml", "D"}, {"a.bin", "X"}}));
    const auto members = readZipMembers(
        path, [](const QString& name) { return name.endsWith(QLatin1String(".xml")); });
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, QStringLiteral("b.xml"));
    // Reading turns backslashes into slashes but keeps the case of the name; only
    // normalizedMemberName, meant for comparing, also lowers the case.
    EXPECT_EQ(members[1].name, QStringLiteral("Word/Document.xml"));
    EXPECT_EQ(members[1].content, QByteArray("D"));
    EXPECT_EQ(normalizedMemberName(QStringLiteral("Word\\Document.XML")),
              QStringLiteral("word/document.xml"));
}

// A member that inflates beyond the cap stops with an error naming the member
// and the limit, however small it is compressed; just at the cap it is read.
TEST(ZipMembers, MemberCapStopsADecompressionBomb) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.zip"));
    // 4 MiB of zeros deflate to a few KiB, so the cap has to act on the inflated size.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    ASSERT_TRUE(writeZip(path, {{"xl/worksheets/sheet1.xml", zeros}}));
    ASSERT_LT(QFile(path).size(), 64 * 1024); // it really is a bomb

    ZipLimits limits;
    limits.maxMemberBytes = 1024 * 1024;
    const QString message = thrownMessage([&] { readZipMembers(path, acceptAll, limits); });
    EXPECT_TRUE(message.contains(QStringLiteral("xl/worksheets/sheet1.xml")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1 MiB"))) << message.toStdString();

    // The cap is inclusive: a member of exactly that many bytes is read in full.
    limits.maxMemberBytes = zeros.size();
    EXPECT_EQ(readZipMembers(path, acceptAll, limits).front().content.size(), zeros.size());
}

// Each part of 600 bytes is within the member cap of 1000, so only their sum of 1200 can break a
// limit. A total cap of exactly 1200 lets both through.
TEST(ZipMembers, TotalCapCountsAllMembers) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("many.zip"));
    const QByteArray part(600, 'x');
    ASSERT_TRUE(writeZip(path, {{"a.xml", part}, {"b.xml", part}}));
    ZipLimits limits;
    limits.maxMemberBytes = 1000;
    limits.maxTotalBytes = 1000;
    EXPECT_TRUE(thrownMessage([&] {
                    readZipMembers(path, acceptAll, limits);
                }).contains(QStringLiteral("1000 bytes")));
    limits.maxTotalBytes = 1200;
    EXPECT_EQ(readZipMembers(path, acceptAll, limits).size(), 2u);
}

TEST(ZipMembers, UnreadableFilesThrow) {
    TempDir dir;
    const QString text = dir.write(QStringLiteral("plain.docx"), "just some text, no archive");
    const QString truncated = dir.filePath(QStringLiteral("cut.zip"));
    ASSERT_TRUE(writeZip(truncated, {{"a.xml", QByteArray(5000, 'a')}}));
    QFile file(truncated);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting the archive to 60 bytes keeps its start but loses the central directory at the end,
    // without which the members cannot be listed.
    file.resize(60);
    file.close();
    // A file that is no archive, a damaged one and a missing one must all give the same exception
    // type, with a message that is not empty.
    for (const QString& path : {text, truncated, dir.filePath(QStringLiteral("missing.zip"))})
        EXPECT_FALSE(thrownMessage([&] { readZipMembers(path, acceptAll); }).isEmpty())
            << path.toStdString();
}

} // namespace
} // namespace kestrany
