/*
 * Applies a set of changes to a tab record and works out names, titles and the archive or xlsx
 * kind from a side's path text. The kind tests go by the spelling of the base name alone, so they
 * do not show that a file exists or what it holds. The titles build on the same base names, while
 * displayName also copes with remote locations.
 */
#include "model/comparison_tab.h"

#include "base/file_kind.h"
#include "remote/core/remote_location.h"

#include <QUrl>

namespace kestrany {

namespace {

// The text after the last "." of the lower-cased base name; none without ".".
std::optional<QString> extensionOf(const QString& path) {
    const QString name = baseName(path).toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    // A name ending in a dot gives an empty extension, not none; ".zip" gives "zip".
    return name.mid(dot + 1);
}

} // namespace

ComparisonTab ComparisonTab::copyWith(const TabChange& change) const {
    ComparisonTab copy = *this;
    if (change.title)
        copy.title = *change.title;
    if (change.identical)
        copy.identical = *change.identical;
    if (change.leftPath)
        copy.leftPath = *change.leftPath;
    if (change.rightPath)
        copy.rightPath = *change.rightPath;
    // The guard looks at the type the tab has now, not at the one asked for: a file tab can become
    // an excel tab, while a git tab asked to become a file tab silently stays git.
    const bool special = type == ComparisonType::archive || type == ComparisonType::git ||
                         type == ComparisonType::threeWay;
    if (change.type && !special)
        copy.type = *change.type;
    if (change.basePath && type == ComparisonType::threeWay)
        copy.basePath = *change.basePath;
    return copy;
}

bool isArchivePath(const QString& path) {
    const QString name = baseName(path).toLower();
    // These need the whole ending: "a.tar.bz2" has just "bz2" as its extension, which the list
    // below does not hold, so a plain "a.bz2" is no archive.
    if (name.endsWith(QLatin1String(".tar.gz")) || name.endsWith(QLatin1String(".tar.bz2")))
        return true;
    const std::optional<QString> extension = extensionOf(path);
    if (!extension)
        return false;
    static const QStringList archiveExtensions{QStringLiteral("zip"), QStringLiteral("tar"),
                                               QStringLiteral("gz"), QStringLiteral("tgz"),
                                               QStringLiteral("jar")};
    return archiveExtensions.contains(*extension);
}

bool isXlsxPath(const QString& path) {
    return extensionOf(path) == QStringLiteral("xlsx");
}

QString displayName(const QString& side) {
    if (!isRemoteLocation(side))
        return baseName(side);
    const QUrl url(side, QUrl::StrictMode);
    if (!url.isValid())
        return side;
    // Split before decoding, so that an encoded "/" stays inside its segment.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // For the path "/dir/a%2Fb.txt" the cut leaves "a%2Fb.txt", which decodes to "a/b.txt". A path
    // ending in "/" leaves nothing, and the host is tried next.
    const QString segment =
        QUrl::fromPercentEncoding(encodedPath.mid(encodedPath.lastIndexOf(u'/') + 1).toUtf8());
    if (!segment.isEmpty())
        return segment;
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty())
        return host;
    return side;
}

QString joinedTitle(const QString& leftName, const QString& rightName) {
    if (leftName == rightName)
        return leftName;
    return leftName + QStringLiteral(" \u2194 ") + rightName;
}

QString tabTitleFromPaths(const QString& left, const QString& right) {
    const QString leftName = baseName(left);
    const QString rightName = baseName(right);
    if (leftName.isEmpty())
        return rightName;
    if (rightName.isEmpty())
        return leftName;
    return joinedTitle(leftName, rightName);
}

} // namespace kestrany
