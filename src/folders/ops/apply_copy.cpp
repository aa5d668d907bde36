#include "folders/ops/apply_copy.h"

#include "folders/level_compare.h"

#include <QDateTime>
#include <QHash>

namespace kestrany {

namespace {

QString joined(const QString& folder, const QString& name) {
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

// A copy of the entry and its listed children at another place, all same.
DirEntryPtr copiedTree(const DirEntry& from, const QString& path) {
    auto entry = std::make_shared<DirEntry>(from.name, path, from.isDirectory, from.size,
                                            from.modified, from.expanded);
    entry->error = from.error;
    for (const DirEntryPtr& child : from.children)
        entry->children.push_back(copiedTree(*child, joined(path, child->name)));
    return entry;
}

void markSame(DirEntry& entry) {
    entry.status = DiffStatus::same;
    entry.pending = false;
    entry.hasOneSidedDescendant = false;
    for (const DirEntryPtr& child : entry.children)
        markSame(*child);
}

// The status of a folder pair whose sides were rolled up separately: the
// row shows the left entry's, so both carry the stronger one.
void alignPair(DirEntry& a, DirEntry& b) {
    const auto rank = [](DiffStatus status) {
        return status == DiffStatus::modified ? 2 : status == DiffStatus::same ? 0 : 1;
    };
    const DiffStatus status = rank(a.status) >= rank(b.status) ? a.status : b.status;
    a.status = b.status = status;
}

// Two folders after the source was copied onto the target: what both hold is
// same; what only the source held is now on the target too; what only the
// target holds was left alone, so the pair reads same only without such.
void mergeCopied(const DirEntryPtr& source, const DirEntryPtr& target) {
    source->status = target->status = DiffStatus::same;
    source->pending = target->pending = false;
    source->hasOneSidedDescendant = target->hasOneSidedDescendant = false;
    QHash<QString, DirEntryPtr> onTarget;
    for (const DirEntryPtr& child : target->children)
        onTarget.insert(child->name, child);
    for (const DirEntryPtr& child : source->children) {
        const DirEntryPtr other = onTarget.value(child->name);
        if (!other) {
            markSame(*child);
            // An unlisted target folder is listed afresh when it is expanded.
            if (!target->children.empty() || target->expanded)
                target->children.push_back(copiedTree(*child, joined(target->path, child->name)));
            continue;
        }
        if (child->isDirectory && other->isDirectory) {
            mergeCopied(child, other);
        } else {
            markSame(*child);
            markSame(*other);
        }
    }
    rollUpDirStatus(source);
    rollUpDirStatus(target);
    alignPair(*source, *target);
}

} // namespace

void applyCopyToModel(bool toRight, DirTreeRow& row, const QString& targetPath) {
    DirEntryPtr& source = toRight ? row.left : row.right;
    DirEntryPtr& target = toRight ? row.right : row.left;
    if (!source)
        return;
    if (!target) {
        DirEntryList* siblings = toRight ? row.rightSiblings : row.leftSiblings;
        DirEntryPtr made;
        if (siblings) {
            // Copied twice in one go (a folder and a row below it): one entry.
            for (const DirEntryPtr& sibling : *siblings)
                if (sibling->name == source->name)
                    made = sibling;
        }
        if (!made) {
            made = copiedTree(*source, targetPath);
            made->modified = QDateTime::currentDateTimeUtc();
            if (siblings)
                siblings->push_back(made);
        }
        markSame(*made);
        markSame(*source);
        target = made;
    } else if (source->isDirectory && target->isDirectory) {
        mergeCopied(source, target);
    } else {
        markSame(*source);
        markSame(*target);
    }
    rollUpDirStatus(toRight ? row.leftParent : row.rightParent);
    rollUpDirStatus(toRight ? row.rightParent : row.leftParent);
}

void applyCopiedRows(std::vector<CopiedRow>& rows) {
    for (CopiedRow& copied : rows)
        applyCopyToModel(copied.toRight, copied.row, copied.targetPath);
}

} // namespace kestrany
