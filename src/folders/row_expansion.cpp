#include "folders/tree_compare.h"

#include "folders/level_plan.h"

#include <algorithm>

namespace kestrany {

namespace {

// Statuses of a level whose other side is absent.
void markOneSided(const DirEntryList& children, DiffStatus status) {
    for (const DirEntryPtr& child : children)
        child->status = status;
}

// Lists the directory when it has no children yet; true when it listed.
bool listIfEmpty(const DirEntryPtr& entry, const FolderSource& source) {
    if (!entry || !entry->isDirectory || !entry->children.empty())
        return false;
    QString error;
    entry->children = scanEntries(entry->path, &error, source);
    entry->error = error;
    return true;
}

bool isDirectory(const DirEntryPtr& entry) {
    return entry && entry->isDirectory;
}

bool bothDirectories(const DirTreeRow& row) {
    return isDirectory(row.left) && isDirectory(row.right);
}

// The children of a directory whose row has no directory on the other side
// (nothing there, or a file of the same name) are all of its side.
void markOneSidedChildren(const DirTreeRow& row, const DirEntryList& leftChildren,
                          const DirEntryList& rightChildren) {
    if (isDirectory(row.left) && !isDirectory(row.right))
        markOneSided(leftChildren, DiffStatus::removed);
    if (isDirectory(row.right) && !isDirectory(row.left))
        markOneSided(rightChildren, DiffStatus::added);
}

// After a level below the row is known: one-sided children, roll-up, pending.
void finishExpansion(const DirTreeRow& row) {
    markOneSidedChildren(row, row.left ? row.left->children : DirEntryList(),
                         row.right ? row.right->children : DirEntryList());
    for (const DirEntryPtr& entry : {row.left, row.right}) {
        if (!entry)
            continue;
        if (entry->isDirectory && !entry->error.isEmpty())
            entry->status = DiffStatus::modified;
        rollUpDirStatus(entry);
        entry->pending = false;
    }
}

void expandAll(const DirEntryList& left, const DirEntryList& right,
               const std::vector<FolderId>& leftPath, const std::vector<FolderId>& rightPath,
               const FolderSource& source) {
    // The union of names, left first; the later of two same-named entries wins.
    DirNameMap leftByName;
    DirNameMap rightByName;
    QStringList names;
    for (const DirEntryPtr& entry : left) {
        if (!leftByName.contains(entry->name))
            names.append(entry->name);
        leftByName.insert(entry->name, entry);
    }
    for (const DirEntryPtr& entry : right) {
        if (!leftByName.contains(entry->name) && !rightByName.contains(entry->name))
            names.append(entry->name);
        rightByName.insert(entry->name, entry);
    }
    for (const QString& name : names) {
        DirTreeRow row;
        row.left = leftByName.value(name);
        row.right = rightByName.value(name);
        if (!row.isDirectory())
            continue;
        // A directory already on the path from the roots is a link loop: it is
        // shown expanded, but not listed or entered again.
        std::vector<FolderId> nextLeft = leftPath;
        std::vector<FolderId> nextRight = rightPath;
        bool listed = false;
        const auto enter = [&](const DirEntryPtr& entry, std::vector<FolderId>& path) {
            if (!entry)
                return true;
            entry->expanded = true;
            if (!entry->isDirectory)
                return false;
            const std::optional<FolderId> id = source.folderId(entry->path);
            if (id && std::find(path.begin(), path.end(), *id) != path.end())
                return false;
            if (id)
                path.push_back(*id);
            listed |= listIfEmpty(entry, source);
            return true;
        };
        const bool enterLeft = enter(row.left, nextLeft);
        const bool enterRight = enter(row.right, nextRight);
        // Levels compared before (by the tree run, or an earlier expansion)
        // keep their statuses: comparing them again would only repeat the
        // reads.
        if (bothDirectories(row) && listed)
            compareLevelSync(row.left->children, row.right->children, source);
        const DirEntryList none;
        const DirEntryList& leftChildren = row.left && enterLeft ? row.left->children : none;
        const DirEntryList& rightChildren = row.right && enterRight ? row.right->children : none;
        markOneSidedChildren(row, leftChildren, rightChildren);
        expandAll(leftChildren, rightChildren, nextLeft, nextRight, source);
        // Bottom-up: the children's subtrees are settled, so the roll-up sees
        // everything below.
        for (const DirEntryPtr& entry : {row.left, row.right}) {
            if (!entry)
                continue;
            if (entry->isDirectory && !entry->error.isEmpty())
                entry->status = DiffStatus::modified;
            rollUpDirStatus(entry);
        }
    }
}

} // namespace

void expandRowSync(const DirTreeRow& row, const FolderSource& source) {
    if (row.isDirectory()) {
        bool listed = false;
        for (const DirEntryPtr& entry : {row.left, row.right}) {
            if (entry && !entry->expanded) {
                entry->expanded = true;
                listed |= listIfEmpty(entry, source);
            }
        }
        if (bothDirectories(row) && listed)
            compareLevelSync(row.left->children, row.right->children, source);
        finishExpansion(row);
    }
    for (const DirEntryPtr& entry : {row.left, row.right})
        if (entry)
            entry->pending = false;
}

void expandFolderRow(const DirTreeRow& row, QObject* context, std::function<void()> done,
                     const LevelCompareOptions& options) {
    if (!row.isDirectory()) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
        return;
    }
    // The entries to list now; the rest are already listed.
    struct Expansion {
        DirTreeRow row;
        std::vector<DirEntryPtr> toList;
        bool listed = false;
        std::function<void()> done;
        LevelCompareOptions options;
    };
    auto state = std::make_shared<Expansion>();
    state->row = row;
    state->done = std::move(done);
    state->options = options;
    for (const DirEntryPtr& entry : {row.left, row.right}) {
        if (entry && !entry->expanded) {
            entry->expanded = true;
            if (entry->isDirectory && entry->children.empty())
                state->toList.push_back(entry);
        }
    }
    auto finish = [state, context] {
        if (bothDirectories(state->row) && state->listed) {
            compareLevel(
                state->row.left->children, state->row.right->children, context,
                [state] {
                    finishExpansion(state->row);
                    state->done();
                },
                state->options);
            return;
        }
        finishExpansion(state->row);
        state->done();
    };
    if (state->toList.empty()) {
        QMetaObject::invokeMethod(context, finish, Qt::QueuedConnection);
        return;
    }
    auto remaining = std::make_shared<std::size_t>(state->toList.size());
    for (const DirEntryPtr& entry : state->toList) {
        scanEntriesAsync(
            entry->path, context,
            [state, entry, remaining, finish](LevelListing level) {
                entry->children = toEntryList(std::move(level.entries));
                entry->error = level.error;
                state->listed = true;
                if (--*remaining == 0)
                    finish();
            },
            options.pool, options.source);
    }
}

void expandAllRows(DirEntryList& left, DirEntryList& right, const FolderSource& source) {
    expandAll(left, right, {}, {}, source);
}

void collapseAllRows(const DirEntryList& list) {
    for (const DirEntryPtr& entry : list) {
        if (!entry->isDirectory)
            continue;
        entry->expanded = false;
        collapseAllRows(entry->children);
    }
}

} // namespace kestrany
