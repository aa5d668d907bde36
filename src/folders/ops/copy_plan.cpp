/*
 * Turns chosen tree rows into flat work lists and changes nothing on disk. planCopy filters rows
 * with takesPartInCopy, places them with copyTargetPath and expands folders through
 * collectCopyTargets, which walks the entries the tree already holds and turns to collectFromDisk
 * where a folder has no children listed. Errors travel up as texts, an empty one meaning success,
 * and the first one replaces the whole plan. Pairs are gathered for all rows first and reduced to
 * one per target at the end, so chosen rows may overlap.
 */
#include "folders/ops/copy_plan.h"

#include "folders/level_compare.h"
#include "folders/ops/file_ops.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kestrany {

namespace {

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

QString kindClash(const QString& name) {
    return QStringLiteral("%1 is a file on one side and a folder on the other").arg(quoted(name));
}

// The size test keeps the root "/" whole, while "/a//" becomes "/a". An empty path stays empty,
// which copyTargetPath takes as having no root.
QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An empty name is allowed and gives the folder with its closing slash: joined("/a", {}) is "/a/",
// the prefix copyTargetPath cuts off.
QString joined(const QString& folder, const QString& name) {
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

// From disk, below a folder the tree never listed. With a counterpart folder,
// a file goes only when the other side lacks it or holds other bytes. A folder
// already on the way down (a link back up) is not entered again.
QString collectFromDisk(std::vector<CopyPair>& pairs, const QString& sourcePath,
                        const QString& targetDir, const QString& counterpartPath,
                        const FolderSource& source, std::vector<FolderId>& ancestors) {
    const FolderListing listing = listDirectorySorted(sourcePath, source);
    if (!listing.error.isEmpty())
        return QStringLiteral("Cannot read %1: %2").arg(quoted(sourcePath), listing.error);
    // Stays empty without a counterpart, so the loop below takes each entity as one-sided and
    // compares nothing.
    QHash<QString, ListedEntity> others;
    if (!counterpartPath.isEmpty()) {
        const FolderListing other = listDirectorySorted(counterpartPath, source);
        if (!other.error.isEmpty())
            return QStringLiteral("Cannot read %1: %2").arg(quoted(counterpartPath), other.error);
        for (const ListedEntity& entity : other.entities)
            others.insert(entity.name, entity);
    }
    for (const ListedEntity& entity : listing.entities) {
        if (!entity.error.isEmpty())
            return QStringLiteral("Cannot read %1: %2").arg(quoted(entity.path), entity.error);
        const auto other = others.constFind(entity.name);
        const bool hasOther = other != others.cend();
        if (hasOther && other->isDirectory != entity.isDirectory)
            return kindClash(entity.path);
        const QString target = hasOther ? other->path : joined(targetDir, entity.name);
        if (entity.isDirectory) {
            // The list holds just the folders on the current path down, so a folder reached
            // through two sibling links is gathered at both places and a loop alone is cut. A
            // folder without an id cannot be checked and is entered.
            if (entity.folderId &&
                std::find(ancestors.begin(), ancestors.end(), *entity.folderId) != ancestors.end())
                continue;
            if (entity.folderId)
                ancestors.push_back(*entity.folderId);
            const QString error = collectFromDisk(
                pairs, entity.path, target, hasOther ? other->path : QString(), source, ancestors);
            // Taken off before the error is looked at, so the list fits the caller's depth on both
            // ways out.
            if (entity.folderId)
                ancestors.pop_back();
            if (!error.isEmpty())
                return error;
        } else if (entity.size) {
            // Sizes come first, so identical is asked only about files of equal size.
            if (hasOther && other->size == entity.size &&
                source.identical(entity.path, other->path).identical)
                continue;
            pairs.push_back({entity.path, target});
        }
        // Devices, pipes and sockets hold no content to copy.
    }
    return {};
}

} // namespace

bool takesPartInCopy(const DirTreeRow& row, bool toRight) {
    const DirEntryPtr& from = toRight ? row.left : row.right;
    if (!from)
        return false;
    return !(row.left && row.right && row.left->status == DiffStatus::same);
}

// The cases go from a known place to a derived one, and the first that applies wins: the entry
// itself, its parent, the root, then the source path moved to the other root.
QString copyTargetPath(const DirTreeRow& row, bool toRight, const TreeRoots& roots) {
    if (const DirEntryPtr& target = toRight ? row.right : row.left)
        return target->path;
    const QString name = row.name();
    if (const DirEntryPtr& parent = toRight ? row.rightParent : row.leftParent)
        return joined(parent->path, name);
    const QString targetRoot = withoutTrailingSlash(toRight ? roots.right : roots.left);
    if (targetRoot.isEmpty())
        return {};
    if (row.depth == 0)
        return joined(targetRoot, name);
    const DirEntryPtr& from = toRight ? row.left : row.right;
    const QString sourceRoot = withoutTrailingSlash(toRight ? roots.left : roots.right);
    // The slash in the prefix keeps "/ab/f" from counting as below "/a". With roots "/a" and "/b",
    // the source "/a/x/f" passes, mid(3) leaves "x/f", and the target is "/b/x/f".
    if (!from || sourceRoot.isEmpty() || !from->path.startsWith(joined(sourceRoot, {})))
        return {};
    return joined(targetRoot, from->path.mid(joined(sourceRoot, {}).size()));
}

QString collectCopyTargets(std::vector<CopyPair>& pairs, const DirEntry& sourceDir,
                           const QString& targetDir, const DirEntry* counterpart,
                           const FolderSource& source) {
    // A folder listed and found empty looks the same as one not listed; reading it again just
    // yields no pairs. Its own id starts the ancestors, so a link inside that leads back to it is
    // recognised.
    if (sourceDir.children.empty()) {
        std::vector<FolderId> ancestors;
        if (const std::optional<FolderId> id = source.folderId(sourceDir.path))
            ancestors.push_back(*id);
        return collectFromDisk(pairs, sourceDir.path, targetDir,
                               counterpart ? counterpart->path : QString(), source, ancestors);
    }
    QHash<QString, const DirEntry*> others;
    if (counterpart)
        for (const DirEntryPtr& child : counterpart->children)
            others.insert(child->name, child.get());
    for (const DirEntryPtr& child : sourceDir.children) {
        const DirEntry* other = others.value(child->name);
        // A folder that is same is left out here with its whole subtree.
        if (other && child->status == DiffStatus::same)
            continue;
        if (other && other->isDirectory != child->isDirectory)
            return kindClash(child->path);
        const QString target = other ? other->path : joined(targetDir, child->name);
        if (!child->isDirectory) {
            pairs.push_back({child->path, target});
            continue;
        }
        // When other is null the level below has no counterpart either, and target is a path that
        // need not exist yet: copyOneFile makes missing folders.
        if (QString error = collectCopyTargets(pairs, *child, target, other, source);
            !error.isEmpty())
            return error;
    }
    return {};
}

CopyPlan planCopy(const std::vector<DirTreeRow>& rows, bool toRight, const TreeRoots& roots,
                  const FolderSource& source) {
    CopyPlan plan;
    std::vector<CopyPair> pairs;
    // Starts from a fresh plan, so the rows recorded so far do not come back along with an error.
    const auto refuse = [&](QString error) {
        CopyPlan refused;
        refused.error = std::move(error);
        return refused;
    };
    for (const DirTreeRow& row : rows) {
        if (!takesPartInCopy(row, toRight))
            continue;
        const DirEntryPtr& from = toRight ? row.left : row.right;
        const DirEntryPtr& onTarget = toRight ? row.right : row.left;
        const QString target = copyTargetPath(row, toRight, roots);
        if (target.isEmpty())
            return refuse(
                QStringLiteral("There is no place to copy %1 to").arg(quoted(from->path)));
        for (const QString& path : {from->path, target})
            if (!isLocalEntryPath(path))
                return refuse(remoteEntryRefusal(path));
        if (onTarget && onTarget->isDirectory != from->isDirectory)
            return refuse(kindClash(from->path));
        if (from->isDirectory) {
            if (QString error = collectCopyTargets(pairs, *from, target, onTarget.get(), source);
                !error.isEmpty())
                return refuse(error);
        } else {
            pairs.push_back({from->path, target});
        }
        // Recorded even if the folder gave no pairs, as an empty one does, so isEmpty stays false
        // and the row still reaches the model update.
        plan.copiedRows.push_back({toRight, row, target});
    }
    // A row and a folder row above it may both be taken: each file once.
    QSet<QString> targets;
    // The first pair for a target wins. If the rows "/a/d" and "/a/d/f" are both copied to "/b",
    // each yields the target "/b/d/f"; the second is dropped, and an existing file there counts
    // once.
    for (CopyPair& pair : pairs) {
        if (targets.contains(pair.target))
            continue;
        targets.insert(pair.target);
        if (QFileInfo(pair.target).isFile())
            ++plan.existingTargets;
        plan.pairs.push_back(std::move(pair));
    }
    return plan;
}

// Repeats are found by exact path, so a row below a chosen folder keeps its own target. That does
// no harm when the folder goes first, since deleteEntity takes a missing entry as deleted.
DeletePlan planDelete(const std::vector<DirTreeRow>& rows, Side side) {
    DeletePlan plan;
    QSet<QString> seen;
    for (const DirTreeRow& row : rows) {
        const DirEntryPtr& entry = isLeft(side) ? row.left : row.right;
        if (!entry || seen.contains(entry->path))
            continue;
        // Returns the error with no targets, which also drops local entries taken from earlier
        // rows.
        if (!isLocalEntryPath(entry->path))
            return {{}, remoteEntryRefusal(entry->path)};
        seen.insert(entry->path);
        plan.targets.push_back({entry->isDirectory, entry->path});
    }
    return plan;
}

PairToOpen pairToOpen(const DirTreeRow& row) {
    if (row.left && row.right)
        return {row.left->path, row.right->path, {}};
    return {{}, {}, row.left ? row.left->name : row.right ? row.right->name : QString()};
}

} // namespace kestrany
