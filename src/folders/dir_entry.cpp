/*
 * Turns plain entry values into shared nodes, cuts an entry's name out of its path and tallies
 * statuses for the page. Values are taken by value and moved on, so a caller that moves its list
 * in avoids copying the strings and child lists.
 */
#include "folders/dir_entry.h"

namespace kestrany {

DirEntry::DirEntry(QString name, QString path, bool isDirectory, std::optional<qint64> size,
                   QDateTime modified, bool expanded, DirEntryList children)
    : name(std::move(name)), path(std::move(path)), isDirectory(isDirectory), expanded(expanded),
      children(std::move(children)), size(size), modified(std::move(modified)) {}

DirEntryPtr makeDirEntry(DirEntry value) {
    return std::make_shared<DirEntry>(std::move(value));
}

DirEntryList toEntryList(std::vector<DirEntry> values) {
    DirEntryList list;
    list.reserve(values.size());
    for (DirEntry& value : values)
        list.push_back(std::make_shared<DirEntry>(std::move(value)));
    return list;
}

// Skips trailing separators, then walks back to the one before: "/a/b//" gives "b". A path of
// separators alone, like "/", gives an empty name.
QString entryNameOfPath(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\'))
        --end;
    qsizetype start = end;
    while (start > 0 && path[start - 1] != u'/' && path[start - 1] != u'\\')
        --start;
    return path.mid(start, end - start);
}

FolderStatusCounts countFolderStatuses(const DirEntryList& left, const DirEntryList& right) {
    FolderStatusCounts counts;
    for (const DirEntryPtr& entry : left) {
        switch (entry->status) {
        case DiffStatus::same:
            ++counts.same;
            break;
        case DiffStatus::removed:
            ++counts.leftOnly;
            break;
        case DiffStatus::modified:
            ++counts.changed;
            break;
        // Not counted on the left; additions are tallied from the right list below, so an entry
        // present on both sides counts once.
        case DiffStatus::added:
        case DiffStatus::moved:
            break;
        }
    }
    for (const DirEntryPtr& entry : right)
        if (entry->status == DiffStatus::added)
            ++counts.rightOnly;
    return counts;
}

DiffStatusSet::DiffStatusSet(std::initializer_list<DiffStatus> statuses) {
    for (DiffStatus status : statuses)
        insert(status);
}

// Leaves out moved, the one status of the five handled above that isn't in the set.
DiffStatusSet DiffStatusSet::folderDefault() {
    return {DiffStatus::same, DiffStatus::added, DiffStatus::removed, DiffStatus::modified};
}

} // namespace kestrany
