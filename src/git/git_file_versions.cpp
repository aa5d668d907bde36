/*
 * Gathers what a side-by-side view or a merge of one changed file needs: the contents as bytes,
 * and the names and keys they are opened under. Committed contents come from git through the byte
 * queries, while the newer side of an uncommitted change is read from disk. A query that yields
 * nothing becomes an empty side, so a cancel has to be told apart from an empty file by asking the
 * cancel object. The naming helpers work on strings alone and touch neither git nor the disk.
 */
#include "git/git_file_versions.h"

#include "git/git_queries.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace kestrany {

namespace {

// The working-tree side of a change. A symbolic link reads as its target text,
// the way git stores it, so the comparison never follows a link out of the
// repository.
std::optional<QByteArray> readWorkingTreeFile(const QString& filePath) {
    const QFileInfo info(filePath);
    // Tested before exists(), which follows the link: a link whose target is gone would otherwise
    // pass for a deleted file.
    if (info.isSymLink()) {
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::read_symlink(QFile::encodeName(filePath).toStdString(), error);
        if (error)
            return std::nullopt;
        return QByteArray::fromStdString(target.string());
    }
    // A deleted file is a valid empty side. Absent is kept for something that is there but
    // unreadable, a folder at this path included.
    if (!info.exists())
        return QByteArray();
    QFile file(filePath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

QString gitOlderPath(const GitChangedFile& file) {
    return file.oldPath.value_or(file.path);
}

std::optional<GitFileVersions> loadGitFileVersions(const QString& repo, const QString& revision,
                                                   const GitChangedFile& file,
                                                   const GitCancel& cancel) {
    GitFileVersions versions;
    // This marker is no revision git knows, so it must be caught here before it reaches a git
    // command.
    if (revision == kGitWorkingTreeRevision) {
        versions.left =
            gitShowFileBytes(repo, u"HEAD"_qs, gitOlderPath(file), cancel).value_or(QByteArray());
        std::optional<QByteArray> right = readWorkingTreeFile(repo + u'/' + file.path);
        if (!right)
            return std::nullopt;
        versions.right = std::move(*right);
    } else {
        // An added file has no older side and a deleted one no newer side, so git is not started
        // for them and the default empty bytes stay.
        if (file.status != u"A"_qs)
            versions.left = gitShowFileBytes(repo, revision + u'^', gitOlderPath(file), cancel)
                                .value_or(QByteArray());
        if (file.status != u"D"_qs)
            versions.right =
                gitShowFileBytes(repo, revision, file.path, cancel).value_or(QByteArray());
    }
    // A cancelled query was turned into empty bytes by value_or above; without this check a cancel
    // would look like a file with no contents.
    if (cancel.isCancelled())
        return std::nullopt;
    return versions;
}

GitConflictStages loadGitConflictStages(const QString& repo, const QString& path,
                                        const GitCancel& cancel) {
    GitConflictStages stages;
    // The numbers are git's index stages. A delete/modify conflict lacks stage 2 or 3, which then
    // reads as empty like a failed or cancelled query.
    stages.base = gitShowStageBytes(repo, 1, path, cancel).value_or(QByteArray());
    stages.ours = gitShowStageBytes(repo, 2, path, cancel).value_or(QByteArray());
    stages.theirs = gitShowStageBytes(repo, 3, path, cancel).value_or(QByteArray());
    return stages;
}

GitNameParts gitNameParts(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both -1, no dot at all, and 0, a leading dot.
    if (dot <= 0)
        return GitNameParts{name, QString()};
    return GitNameParts{name.left(dot), name.mid(dot)};
}

QString gitFileName(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so mid(0) returns the whole path. A path ending in "/"
    // gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

GitVersionNames gitVersionFileNames(const QString& path, const QString& revision) {
    const GitNameParts parts = gitNameParts(gitFileName(path));
    QString leftLabel;
    QString rightLabel;
    if (revision == kGitWorkingTreeRevision) {
        leftLabel = u"HEAD"_qs;
        rightLabel = u"working-tree"_qs;
    } else {
        rightLabel = revision.left(7);
        leftLabel = rightLabel + u'^';
    }
    return GitVersionNames{parts.base + u'@' + leftLabel + parts.ext,
                           parts.base + u'@' + rightLabel + parts.ext};
}

GitConflictKeys gitConflictKeys(const QString& repo, const QString& path) {
    return GitConflictKeys{repo + u"/__git_base__/"_qs + path, repo + u'/' + path,
                           repo + u"/__git_theirs__/"_qs + path,
                           u"Conflict: "_qs + gitFileName(path)};
}

} // namespace kestrany
