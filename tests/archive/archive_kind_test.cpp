/*
 * Runs two tables of examples, one mapping a path to an archive kind or an error text, the other
 * telling whether a kind can be packed again.
 */
#include "archive/archive_kind.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

struct KindCase {
    const char* path;
    const char* kind;  // empty when it fails
    const char* error; // empty when it succeeds
};

TEST(ArchiveKind, IsToldFromTheLowerCasedBaseName) {
    const KindCase cases[] = {
        {"/a/Data.TAR.GZ", "tar.gz", ""},
        {"/a/lib.Jar", "jar", ""},
        {"/a/b.zip", "zip", ""},
        {"/a/b.tgz", "tgz", ""},
        {"/a/b.tar", "tar", ""},
        {"/a/file.txt.gz", "gz", ""},
        {"/a/backup.tar.bz2", "tar.bz2", ""},
        // The folder's name never counts: only the base name has a dot or not.
        {"/a/dir.zip/notes", "", "No extension found in path: /a/dir.zip/notes"},
        {"/a/b.tar.xz", "", "Unsupported archive extension: xz"},
        {"/a/b.tar.gz.bak", "", "Unsupported archive extension: bak"},
        {"/a/b.7z", "", "Unsupported archive extension: 7z"},
    };
    // Both fields are checked in each row, so a success must leave the error empty and a failure
    // must leave the kind empty. QString treats null and empty as equal, so either passes.
    for (const KindCase& c : cases) {
        const ArchiveKindResult result = archiveKindOf(QString::fromUtf8(c.path));
        EXPECT_EQ(result.kind, QString::fromUtf8(c.kind)) << c.path;
        EXPECT_EQ(result.error, QString::fromUtf8(c.error)) << c.path;
    }
}

TEST(ArchiveKind, OnlyZipAndJarAreRepacked) {
    for (const char* kind : {"zip", "jar"})
        EXPECT_TRUE(isRepackableKind(QString::fromUtf8(kind))) << kind;
    // The empty kind is what a failed lookup gives above, so it has to be refused too.
    for (const char* kind : {"tar", "tgz", "tar.gz", "gz", "tar.bz2", ""})
        EXPECT_FALSE(isRepackableKind(QString::fromUtf8(kind))) << kind;
}

} // namespace
} // namespace kestrany
