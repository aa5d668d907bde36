/*
 * Turns one directory level into sorted entries and gives the entries of two such lists their
 * statuses. A listing is sorted, copied into entries and handed back directly or through a watcher
 * on the caller's thread. A comparison first runs planLevel, which settles what names, kinds and
 * sizes can decide and returns the pairs that still need I/O: directory pairs get a shallow look
 * at their contents, equal-length files a byte check. Statuses are written into the shared entries
 * themselves, so a level is complete only once those pairs are answered. Roll-up then works on the
 * finished children, deepest level first.
 */
#include "folders/level_compare.h"

#include "base/logger.h"
#include "folders/level_plan.h"

#include <QFutureWatcher>
#include <QHash>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

namespace kestrany {

namespace {

// The reference is only good while the caller holds the shared pointer, so the worker lambdas
// capture the pointer itself and call this inside the worker.
const FolderSource& sourceOr(const std::shared_ptr<const FolderSource>& source) {
    return source ? *source : defaultLocalFolderSource();
}

// Listing order of one entity.
struct ListingKey {
    bool isDirectory;
    // Points at the entity's own name to spare a copy; the entity must not move or change while
    // the key is in use.
    const QString* name;
};

bool keyLess(const ListingKey& a, const ListingKey& b) {
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    if (const int c = compareLowerCased(*a.name, *b.name); c != 0)
        return c < 0;
    // Breaks ties between names equal but for case: "README" comes before "Readme" because 'E'
    // (69) is below 'e' (101). std::sort is not stable, so without this their order could vary
    // with the input.
    return QString::compare(*a.name, *b.name) < 0;
}

} // namespace

// Walks both names without allocating as long as they are ASCII and stops at the first difference.
// "aB" against "a_1": 'B' (66) becomes 'b' (98), which is above '_' (95), so the result is 1;
// without the lowering it would be -1.
int compareLowerCased(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t p = x[i].unicode();
        char16_t q = y[i].unicode();
        // Beyond ASCII lower-casing may change lengths or map onto ASCII
        // (U+0130, U+212A): compare the lower-cased texts themselves.
        if (p >= 0x80 || q >= 0x80)
            return QString::compare(a.toLower(), b.toLower());
        if (p >= u'A' && p <= u'Z')
            p = char16_t(p + 32);
        if (q >= u'A' && q <= u'Z')
            q = char16_t(q + 32);
        if (p != q)
            return p < q ? -1 : 1;
    }
    // One is a prefix of the other: lower-casing never empties a tail.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool compareEntitiesDirsFirst(const ListedEntity& a, const ListedEntity& b) {
    return keyLess({a.isDirectory, &a.name}, {b.isDirectory, &b.name});
}

void sortListing(std::vector<ListedEntity>& entities) {
    std::vector<ListingKey> keys;
    keys.reserve(entities.size());
    for (const ListedEntity& e : entities)
        keys.push_back({e.isDirectory, &e.name});
    // Indices are sorted instead of the entities, since the keys point at the names in place.
    // Entities move only after the sort, when no key is read any more. A file "b", a directory "A"
    // and a file "a" give the order 1, 2, 0.
    std::vector<std::size_t> order(entities.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keyLess(keys[a], keys[b]); });
    std::vector<ListedEntity> sorted;
    sorted.reserve(entities.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entities[i]));
    entities = std::move(sorted);
}

FolderListing listDirectorySorted(const QString& path, const FolderSource& source) {
    FolderListing listing = source.list(path);
    sortListing(listing.entities);
    return listing;
}

DirEntry entryOf(const ListedEntity& entity) {
    DirEntry entry(entity.name, entity.path, entity.isDirectory, entity.size, entity.modified);
    // The constructor takes no error, so the reason of a failed status query is carried over
    // separately; planLevel later relies on it.
    entry.error = entity.error;
    return entry;
}

// Takes the strings and the time out of the entity, which must not be read for them afterwards.
DirEntry entryOf(ListedEntity&& entity) {
    DirEntry entry(std::move(entity.name), std::move(entity.path), entity.isDirectory, entity.size,
                   std::move(entity.modified));
    entry.error = std::move(entity.error);
    return entry;
}

// Gives plain values, not shared entries, so that a worker can build the level and hand it over to
// another thread; scanEntries wraps them with toEntryList.
LevelListing scanEntryValues(const QString& path, const FolderSource& source) {
    FolderListing listing = listDirectorySorted(path, source);
    LevelListing level;
    level.error = std::move(listing.error);
    level.entries.reserve(listing.entities.size());
    for (const ListedEntity& entity : listing.entities)
        level.entries.push_back(entryOf(entity));
    return level;
}

DirEntryList scanEntries(const QString& path, QString* error, const FolderSource& source) {
    LevelListing level = scanEntryValues(path, source);
    if (error)
        *error = level.error;
    return toEntryList(std::move(level.entries));
}

void scanEntriesAsync(const QString& path, QObject* context, std::function<void(LevelListing)> done,
                      QThreadPool* pool, std::shared_ptr<const FolderSource> source) {
    // The watcher lives in context's thread and dies with it: the listing is
    // delivered there, and never after context is gone.
    auto* watcher = new QFutureWatcher<LevelListing>(context);
    // Connected before setFuture, so that the end of a very quick listing cannot be missed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)] {
                         LevelListing level = watcher->result();
                         // Deferred, because this code runs inside the watcher's own signal; the
                         // result has been taken out by then.
                         watcher->deleteLater();
                         done(std::move(level));
                     });
    watcher->setFuture(QtConcurrent::run(
        pool ? pool : QThreadPool::globalInstance(),
        [path, source = std::move(source)] { return scanEntryValues(path, sourceOr(source)); }));
}

// --- Byte checks -------------------------------------------------------------

PairCheck identicalBytes(const QString& leftPath, const QString& rightPath,
                         const FolderSource& source) {
    // Runs on a pool worker when called from compareLevel, so the warning below may be logged from
    // several threads at once. The answer is passed on unchanged.
    PairCheck check = source.identical(leftPath, rightPath);
    if (!check.leftError.isEmpty() || !check.rightError.isEmpty())
        appLogger().warning(QStringLiteral("Failed to read file bytes for identical check"),
                            check.leftError.isEmpty() ? check.rightError : check.leftError);
    return check;
}

// Works through the pairs one after another on the calling thread, so a single pair is being read
// at a time and no semaphore is needed.
std::vector<PairCheck> identicalBytesBatch(const IdenticalBytesJob& job,
                                           const FolderSource& source) {
    std::vector<PairCheck> answers;
    answers.reserve(job.pairs.size());
    for (const IdenticalBytesJob::Pair& pair : job.pairs)
        answers.push_back(identicalBytes(pair.leftPath, pair.rightPath, source));
    return answers;
}

// A failed read comes with identical false and so ends as modified. Errors are only written when
// there is one: a reason already in the entry survives a check that worked.
void applyPairCheck(DirEntry& left, DirEntry& right, const PairCheck& check) {
    const DiffStatus status = check.identical ? DiffStatus::same : DiffStatus::modified;
    left.status = status;
    right.status = status;
    if (!check.leftError.isEmpty())
        left.error = check.leftError;
    if (!check.rightError.isEmpty())
        right.error = check.rightError;
}

// --- One level ---------------------------------------------------------------

LevelPlan planLevel(const DirEntryList& left, const DirEntryList& right) {
    LevelPlan plan;
    // By name; when a list holds a name twice the later entry wins.
    QHash<QString, const DirEntryPtr*> rightByName;
    rightByName.reserve(qsizetype(right.size()));
    for (const DirEntryPtr& entry : right)
        rightByName.insert(entry->name, &entry);
    QHash<QString, const DirEntryPtr*> leftByName;
    leftByName.reserve(qsizetype(left.size()));
    for (const DirEntryPtr& entry : left)
        leftByName.insert(entry->name, &entry);

    for (const DirEntryPtr& l : left) {
        const DirEntryPtr* found = rightByName.value(l->name);
        if (!found) {
            l->status = DiffStatus::removed;
            continue;
        }
        const DirEntryPtr& r = *found;
        // Directory pairs leave before the error test: their status comes from listing them, not
        // from their status query.
        if (l->isDirectory && r->isDirectory) {
            plan.directoryPairs.push_back({l, r});
            continue;
        }
        if (l->isDirectory != r->isDirectory) {
            l->status = DiffStatus::modified;
            r->status = DiffStatus::modified;
            continue;
        }
        // Comes before the size test: a failed query has no size either and would end as modified
        // as well, but without a log line.
        if (!l->error.isEmpty() || !r->error.isEmpty()) {
            appLogger().warning(QStringLiteral("Failed to stat file in dir diff"),
                                l->error.isEmpty() ? r->error : l->error);
            l->status = DiffStatus::modified;
            r->status = DiffStatus::modified;
            continue;
        }
        // Only regular files have a length; a pipe or a device is never read.
        if (!l->size || !r->size || *l->size != *r->size) {
            l->status = DiffStatus::modified;
            r->status = DiffStatus::modified;
            continue;
        }
        // Only pairs of equal length get here: 10 against 12 bytes is already modified, 10 against
        // 10 must be read. Two empty files are checked too. Their status stays as it was until
        // applyPairCheck.
        plan.byteChecks.push_back({l, r});
    }
    for (const DirEntryPtr& r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;
    return plan;
}

ShallowStatus shallowStatusOf(const QString& leftPath, const QString& rightPath,
                              const FolderSource& source) {
    ShallowStatus result;
    const FolderListing left = source.list(leftPath);
    const FolderListing right = source.list(rightPath);
    result.leftError = left.error;
    result.rightError = right.error;
    if (!left.error.isEmpty() || !right.error.isEmpty()) {
        appLogger().warning(QStringLiteral("Failed to determine shallow dir status"),
                            left.error.isEmpty() ? right.error : left.error);
        result.status = DiffStatus::modified;
        return result;
    }
    QHash<QString, const ListedEntity*> rightByName;
    rightByName.reserve(qsizetype(right.entities.size()));
    for (const ListedEntity& entity : right.entities)
        rightByName.insert(entity.name, &entity);
    // The loop below walks the left side only, so an extra entry on the right shows up through the
    // count: {a} against {a, b} is 1 against 2. With equal counts, {a, b} against {a, c}, the
    // missing b gives it away.
    bool structureDiffers = left.entities.size() != right.entities.size();
    bool lengthsDiffer = false;
    for (const ListedEntity& l : left.entities) {
        const ListedEntity* r = rightByName.value(l.name);
        // A file against a directory counts as a different structure here, while planLevel calls
        // the same clash modified.
        if (!r || l.isDirectory != r->isDirectory) {
            structureDiffers = true;
            continue;
        }
        if (l.isDirectory)
            continue;
        if (!l.error.isEmpty() || !r->error.isEmpty()) {
            appLogger().warning(QStringLiteral("Failed to determine shallow dir status"),
                                l.error.isEmpty() ? r->error : l.error);
            lengthsDiffer = true;
            continue;
        }
        if (!l.size || !r->size || *l.size != *r->size)
            lengthsDiffer = true;
    }
    // A length difference outweighs a structural one. Removed goes to the pair as a whole,
    // whichever side has the extra entry, and same only means that nothing differs at this depth.
    result.status = lengthsDiffer      ? DiffStatus::modified
                    : structureDiffers ? DiffStatus::removed
                                       : DiffStatus::same;
    return result;
}

DiffStatus shallowDirStatus(const QString& leftPath, const QString& rightPath, QString* error,
                            const FolderSource& source) {
    const ShallowStatus shallow = shallowStatusOf(leftPath, rightPath, source);
    if (error)
        *error = shallow.leftError.isEmpty() ? shallow.rightError : shallow.leftError;
    return shallow.status;
}

// Unlike applyPairCheck this overwrites both errors, with empty text when the folder could be
// listed.
void applyShallowStatus(DirEntry& left, DirEntry& right, const FolderSource& source) {
    const ShallowStatus shallow = shallowStatusOf(left.path, right.path, source);
    left.status = shallow.status;
    right.status = shallow.status;
    left.error = shallow.leftError;
    right.error = shallow.rightError;
}

void compareLevelSync(const DirEntryList& left, const DirEntryList& right,
                      const FolderSource& source) {
    const LevelPlan plan = planLevel(left, right);
    for (const auto& [l, r] : plan.directoryPairs)
        applyShallowStatus(*l, *r, source);
    for (const auto& [l, r] : plan.byteChecks) {
        // Asks the source directly, because identicalBytes would log a warning of its own besides
        // the one below.
        const PairCheck check = source.identical(l->path, r->path);
        if (!check.leftError.isEmpty() || !check.rightError.isEmpty())
            appLogger().warning(QStringLiteral("Failed to read file bytes in dir diff"),
                                check.leftError.isEmpty() ? check.rightError : check.leftError);
        applyPairCheck(*l, *r, check);
    }
}

// Call it on context's thread: the watchers become children of context, and the statuses planLevel
// settles are written before this returns. Directory pairs are listed here as well, so the call
// blocks for those listings. The answers need context's event loop to arrive.
void compareLevel(const DirEntryList& left, const DirEntryList& right, QObject* context,
                  std::function<void()> done, const LevelCompareOptions& options) {
    const LevelPlan plan = planLevel(left, right);
    const FolderSource& source = sourceOr(options.source);
    for (const auto& [l, r] : plan.directoryPairs)
        applyShallowStatus(*l, *r, source);

    // The entries stay alive with the answers on their way, even if the page
    // drops its lists meanwhile; they are only written on context's thread.
    struct Batch {
        std::vector<std::pair<DirEntryPtr, DirEntryPtr>> pairs;
        IdenticalBytesJob job;
    };
    std::vector<Batch> batches;
    for (const auto& [l, r] : plan.byteChecks) {
        // Opens a new batch when the last one is full: 45 pairs become batches of 20, 20 and 5.
        if (batches.empty() || batches.back().pairs.size() == kIdenticalBytesBatchPairs)
            batches.emplace_back();
        batches.back().pairs.push_back({l, r});
        batches.back().job.pairs.push_back({l->path, r->path});
    }
    if (batches.empty()) {
        // Queued instead of called at once, so done runs after this function has returned, just as
        // it does when there are batches. The call is dropped if context is gone by then.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
        return;
    }
    // A plain counter is enough, since only the callbacks on context's thread count it down; the
    // one that reaches zero calls done.
    auto remaining = std::make_shared<std::size_t>(batches.size());
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    // One semaphore for all batches, shared so that workers still running after context is gone
    // can use it. At least 1, because with 0 permits every acquire would wait forever.
    auto openPairs = std::make_shared<QSemaphore>(std::max(1, options.maxOpenFilePairs));
    QThreadPool* pool = options.pool ? options.pool : QThreadPool::globalInstance();
    // Every batch starts before any answer is applied.
    for (Batch& batch : batches) {
        auto* watcher = new QFutureWatcher<std::vector<PairCheck>>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                         [watcher, pairs = std::move(batch.pairs), remaining, shared] {
                             const std::vector<PairCheck> answers = watcher->result();
                             watcher->deleteLater();
                             for (std::size_t i = 0; i < pairs.size() && i < answers.size(); ++i)
                                 applyPairCheck(*pairs[i].first, *pairs[i].second, answers[i]);
                             if (--*remaining == 0)
                                 (*shared)();
                         });
        watcher->setFuture(QtConcurrent::run(pool, [job = std::move(batch.job),
                                                    source = options.source, openPairs] {
            std::vector<PairCheck> answers;
            answers.reserve(job.pairs.size());
            for (const IdenticalBytesJob::Pair& pair : job.pairs) {
                // Taken per pair, not per batch, so batches take turns. With 400 pairs there are
                // 20 batches, of which 8 can read at once by default; a waiting one keeps its pool
                // thread. The releaser gives the permit back at the end of each round, also when
                // the check throws.
                openPairs->acquire();
                const QSemaphoreReleaser release(openPairs.get());
                answers.push_back(identicalBytes(pair.leftPath, pair.rightPath, sourceOr(source)));
            }
            return answers;
        }));
    }
}

// Settles every status at once from names, kinds and sizes, with no I/O and no look at the
// entries' errors.
void compareRemoteLevel(const DirEntryList& left, const DirEntryList& right) {
    QHash<QString, DirEntry*> rightByName;
    for (const DirEntryPtr& entry : right)
        rightByName.insert(entry->name, entry.get());
    QHash<QString, DirEntry*> leftByName;
    for (const DirEntryPtr& entry : left)
        leftByName.insert(entry->name, entry.get());
    for (const DirEntryPtr& l : left) {
        DirEntry* r = rightByName.value(l->name);
        DiffStatus status = DiffStatus::removed;
        if (r) {
            if (l->isDirectory && r->isDirectory)
                status = DiffStatus::same;
            else if (l->isDirectory != r->isDirectory)
                status = DiffStatus::modified;
            else
                status = (!l->size || !r->size || *l->size != *r->size) ? DiffStatus::modified
                                                                        : DiffStatus::same;
            r->status = status;
        }
        l->status = status;
    }
    for (const DirEntryPtr& r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;
}

// Run it on the children before their parent, since it reads their status and
// hasOneSidedDescendant. One call looks at direct children only.
void rollUpDirStatus(const DirEntryPtr& entry) {
    if (!entry || !entry->isDirectory || entry->children.empty())
        return;
    bool anyModified = false;
    bool anyOneSided = false;
    bool deeperOneSided = false;
    for (const DirEntryPtr& child : entry->children) {
        anyModified |= child->status == DiffStatus::modified;
        anyOneSided |= child->status == DiffStatus::added || child->status == DiffStatus::removed;
        // Feeds the flag, not the status: a modified subfolder with an added file inside makes its
        // parent modified, and the flag still tells that something below is one-sided.
        deeperOneSided |= child->isDirectory && child->hasOneSidedDescendant;
    }
    entry->hasOneSidedDescendant = anyOneSided || deeperOneSided;
    if (anyModified)
        entry->status = DiffStatus::modified;
    else if (anyOneSided && entry->status == DiffStatus::same)
        entry->status = DiffStatus::removed;
}

// Sets only the pending marks; statuses stay as they are, and clearing the marks is left to the
// caller. A directory facing a file of the same name is not marked.
void pairSubdirectories(const DirEntryList& left, const DirEntryList& right) {
    QHash<QString, DirEntry*> rightByName;
    for (const DirEntryPtr& entry : right)
        rightByName.insert(entry->name, entry.get());
    for (const DirEntryPtr& l : left) {
        if (!l->isDirectory)
            continue;
        DirEntry* r = rightByName.value(l->name);
        if (r && r->isDirectory) {
            l->pending = true;
            r->pending = true;
        }
    }
}

} // namespace kestrany
