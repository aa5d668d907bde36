#pragma once

// The kind of an archive, told from its file name alone.
//
//   kind       name (lower-cased)     read as             re-packed
//   "tar.gz"   ends with ".tar.gz"    GZip, then TAR      no
//   "tar.bz2"  ends with ".tar.bz2"   (extraction fails)  no
//   "zip"      extension zip          ZIP                 as ZIP
//   "jar"      extension jar          ZIP                 as ZIP
//   "tgz"      extension tgz          GZip, then TAR      no
//   "tar"      extension tar          TAR                 no
//   "gz"       extension gz           GZip, then TAR      no

#include <QString>

namespace kestrany {

struct ArchiveKindResult {
    QString kind;  // one of the kinds above; empty on an error
    QString error; // "No extension found in path: …" or "Unsupported archive extension: …"
    bool ok() const { return error.isEmpty(); }
};

ArchiveKindResult archiveKindOf(const QString& path);

// Only ZIP and JAR archives are written anew after a copy into their folder.
bool isRepackableKind(const QString& kind);

} // namespace kestrany
