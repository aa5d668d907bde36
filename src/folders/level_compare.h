#pragma once

// Listing one directory level into entries, and comparing the two entry lists
// of one level so that every entry carries a status:
//
//   one side only                    removed (left) or added (right)
//   two files                        same when lengths and bytes are equal, else modified
//   two directories                  same, modified or removed (different entries)
//   a file against a directory       modified
//   an entry that cannot be read     modified, with the reason in its error
//
// All of it runs on the calling thread except compareLevel's byte checks,
// which go to pool workers as copied paths and come back as copied answers.

#include "folders/dir_entry.h"
#include "folders/folder_source.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace kestrany {

// Listing order: directories before everything else, then by base name lower
// cased in code-unit order, then by the name itself so that names equal but
// for case keep one order.
bool compareEntitiesDirsFirst(const ListedEntity& a, const ListedEntity& b);
// Sorts a listing into that order, each key computed once.
void sortListing(std::vector<ListedEntity>& entities);

// One level, sorted. A missing path lists nothing; a failure lists nothing and
// says why in the listing's error.
FolderListing listDirectorySorted(const QString& path,
                                  const FolderSource& source = defaultLocalFolderSource());

// One level as entries (status same, not expanded, no children); error (when
// given) gets why the folder could not be listed.
DirEntryList scanEntries(const QString& path, QString* error = nullptr,
                         const FolderSource& source = defaultLocalFolderSource());

// The entries of one level as values, with why it could not be listed.
struct LevelListing {
    std::vector<DirEntry> entries;
    QString error;
};
LevelListing scanEntryValues(const QString& path,
                             const FolderSource& source = defaultLocalFolderSource());

// scanEntries on a pool worker; done gets the values on context's thread and
// is never called once context is gone.
void scanEntriesAsync(const QString& path, QObject* context, std::function<void(LevelListing)> done,
                      QThreadPool* pool = nullptr, std::shared_ptr<const FolderSource> source = {});

// --- Byte checks -------------------------------------------------------------

inline constexpr int kIdenticalBytesBatchPairs = 20;

// Pairs of one byte-check worker (at most kIdenticalBytesBatchPairs).
struct IdenticalBytesJob {
    struct Pair {
        QString leftPath;
        QString rightPath;
    };
    std::vector<Pair> pairs;
};

PairCheck identicalBytes(const QString& leftPath, const QString& rightPath,
                         const FolderSource& source = defaultLocalFolderSource());
// One answer per pair, in order.
std::vector<PairCheck> identicalBytesBatch(const IdenticalBytesJob& job,
                                           const FolderSource& source = defaultLocalFolderSource());

// --- One level ---------------------------------------------------------------

struct LevelCompareOptions {
    QThreadPool* pool = nullptr;                // the global pool when null
    std::shared_ptr<const FolderSource> source; // the local file system when null
    // Byte checks under way at once (each holds two files open).
    int maxOpenFilePairs = 8;
};

// Sets the statuses of one level on the calling thread; equal-length file pairs
// are read and compared here. Directory pairs get shallowDirStatus.
void compareLevelSync(const DirEntryList& left, const DirEntryList& right,
                      const FolderSource& source = defaultLocalFolderSource());

// The same rules with the byte checks on pool workers in batches of at most 20
// pairs (at most options.maxOpenFilePairs files pairs open at once); each answer
// is applied on context's thread as it arrives, and done follows once every one
// was. Nothing is applied, and done is not called, once context is gone.
void compareLevel(const DirEntryList& left, const DirEntryList& right, QObject* context,
                  std::function<void()> done, const LevelCompareOptions& options = {});

// Status of a directory pair from its direct contents: modified when a
// same-named file pair differs in length or cannot be read, or either folder
// cannot be listed (error gets why); removed when the entries differ in number,
// names or kind; else same. Bytes are never read: deeper levels and equal-length
// files are left to the tree comparison.
DiffStatus shallowDirStatus(const QString& leftPath, const QString& rightPath,
                            QString* error = nullptr,
                            const FolderSource& source = defaultLocalFolderSource());

// Remote listings carry no contents: file pairs by size only (an absent size is
// modified), directory pairs same, kind clashes modified, one-sided as usual.
void compareRemoteLevel(const DirEntryList& left, const DirEntryList& right);

// A directory's status from its children, one level down: modified when a child
// is modified; else removed when a child is one-sided and the status was same.
// Never sets same. Sets hasOneSidedDescendant. Nothing for null, a file, or a
// directory without children.
void rollUpDirStatus(const DirEntryPtr& entry);

// Marks every same-named directory pair of the two lists pending.
void pairSubdirectories(const DirEntryList& left, const DirEntryList& right);

} // namespace kestrany
