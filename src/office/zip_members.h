#pragma once

// Members of a ZIP container (.docx, .xlsx) read into memory over libarchive.
// Every member is read against a size cap counted while inflating, not taken
// from the member's header, so a decompression bomb stops with an error after
// at most the cap instead of filling the memory.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace kestrany {

// Far above any real document part (a sheet of a million filled cells is about
// 60 MiB of XML) and far below what would exhaust a desktop's memory.
inline constexpr qint64 kMaxZipMemberBytes = qint64(256) * 1024 * 1024;
// All members read from one file together.
inline constexpr qint64 kMaxZipTotalBytes = qint64(1024) * 1024 * 1024;

struct ZipLimits {
    qint64 maxMemberBytes = kMaxZipMemberBytes;
    qint64 maxTotalBytes = kMaxZipTotalBytes;
};

struct ZipMember {
    QString name; // as stored, every "\" turned into "/"
    QByteArray content;
};

// A member's name as the readers match it: "\" turned into "/", lower case.
QString normalizedMemberName(const QString& name);

// Reads, in the archive's own member order, the content of every regular
// member whose normalized name `wanted` accepts. Throws OfficeFormatException
// when the file can't be opened, isn't a ZIP archive, is damaged or a member
// (or all of them together) exceeds the limits.
std::vector<ZipMember> readZipMembers(const QString& path,
                                      const std::function<bool(const QString&)>& wanted,
                                      const ZipLimits& limits = {});

} // namespace kestrany
