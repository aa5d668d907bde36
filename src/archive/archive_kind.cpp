/*
 * Sorts an archive into a kind by the lower-cased end of its file name, without opening it.
 */
#include "archive/archive_kind.h"

#include "base/file_kind.h"

namespace kestrany {

ArchiveKindResult archiveKindOf(const QString& path) {
    const QString name = baseName(path).toLower();
    // The double endings come before the last-dot lookup: cut there, "a.tar.gz" would give "gz"
    // and "a.tar.bz2" the unsupported "bz2".
    if (name.endsWith(u".tar.gz"))
        return {QStringLiteral("tar.gz"), {}};
    if (name.endsWith(u".tar.bz2"))
        return {QStringLiteral("tar.bz2"), {}};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {{}, QStringLiteral("No extension found in path: ") + path};
    const QString extension = name.mid(dot + 1);
    for (const char* known : {"zip", "jar", "tgz", "tar", "gz"})
        if (extension == QLatin1String(known))
            return {extension, {}};
    return {{}, QStringLiteral("Unsupported archive extension: ") + extension};
}

bool isRepackableKind(const QString& kind) {
    return kind == u"zip" || kind == u"jar";
}

} // namespace kestrany
