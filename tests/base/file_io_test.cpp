/*
 * Checks that reading a file gives its exact bytes, and that a failure gives no value and so stays
 * distinct from an empty file.
 */
#include "base/file_io.h"

#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

TEST(ReadFileBytesOrNullTest, ReadsEveryByte) {
    TempDir dir;
    QByteArray bytes;
    // 70000 bytes is more than 64 KiB and runs through all 256 byte values 273 times.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 256)); // zeros and high bytes included
    EXPECT_EQ(readFileBytesOrNull(dir.write(QStringLiteral("a.bin"), bytes)), bytes);
}

TEST(ReadFileBytesOrNullTest, AnEmptyFileIsEmptyBytesNotNothing) {
    TempDir dir;
    const std::optional<QByteArray> bytes = readFileBytesOrNull(dir.write(QStringLiteral("e"), {}));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->isEmpty());
}

TEST(ReadFileBytesOrNullTest, FailuresGiveNothing) {
    TempDir dir;
    // A folder, a missing file and an empty path must all end the same way.
    EXPECT_EQ(readFileBytesOrNull(dir.mkdir(QStringLiteral("folder"))), std::nullopt);
    EXPECT_EQ(readFileBytesOrNull(dir.filePath(QStringLiteral("missing.txt"))), std::nullopt);
    EXPECT_EQ(readFileBytesOrNull(QString()), std::nullopt);
}

TEST(ReadFileBytesOrNullTest, AnUnreadableFileGivesNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their permissions";
    TempDir dir;
    const QString path = dir.write(QStringLiteral("secret"), "x");
    // With write permission alone, the owner cannot open the file for reading.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    EXPECT_EQ(readFileBytesOrNull(path), std::nullopt);
}

} // namespace
