#include "cli/folder_compare.h"

#include "base/answer_wait.h"
#include "cli/local_files.h"
#include "folders/level_compare.h"
#include "folders/tree_compare.h"
#include "folders/tree_rows.h"

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

namespace kestrany::cli {

namespace {

// The folder comparison reads names the command line's way, so a name that is
// not UTF-8 keeps its bytes and opens again.
const std::shared_ptr<const FolderSource>& localNamesSource() {
    static const std::shared_ptr<const FolderSource> source =
        localFolderSource({&decodeLocalName, &encodeLocalName});
    return source;
}

// The text up to and including "://", or nothing for a text without a scheme.
QString schemeOf(const QString& location) {
    const qsizetype mark = location.indexOf(QLatin1String("://"));
    return mark > 0 ? location.left(mark + 3) : QString();
}

class RemoteAwareSource final : public FolderSource {
  public:
    explicit RemoteAwareSource(RemoteFolderSides sides) {
        for (const std::shared_ptr<RemoteLister>& lister : {sides.left, sides.right})
            if (lister) {
                const QString scheme = schemeOf(lister->location());
                if (!scheme.isEmpty())
                    sides_.push_back(
                        {scheme, lister->location(), lister, std::make_shared<QMutex>()});
            }
    }

    FolderListing list(const QString& path) const override {
        const Side* side = sideFor(path);
        if (!side)
            return localNamesSource()->list(path);
        RemoteListResult answer;
        {
            // A lister is not promised to be safe on many threads: one listing
            // at a time, which also spares the server.
            QMutexLocker lock(side->busy.get());
            AnswerWait wait;
            QObject context;
            side->lister->list(path, &context, [&](RemoteListResult result) {
                answer = std::move(result);
                wait.answered();
            });
            wait.wait();
        }
        FolderListing listing;
        if (answer.error) {
            listing.error = *answer.error;
            return listing;
        }
        listing.entities.reserve(answer.entries.size());
        for (const DirEntry& entry : answer.entries) {
            ListedEntity entity;
            entity.name = entry.name;
            entity.path = entry.path;
            entity.isDirectory = entry.isDirectory;
            entity.size = entry.isDirectory ? std::nullopt : entry.size;
            entity.modified = entry.modified;
            listing.entities.push_back(std::move(entity));
        }
        return listing;
    }

    std::optional<FolderId> folderId(const QString& path) const override {
        if (sideFor(path))
            return std::nullopt;
        return localNamesSource()->folderId(path);
    }

    PairCheck identical(const QString& leftPath, const QString& rightPath) const override {
        if (sideFor(leftPath) || sideFor(rightPath))
            return PairCheck{true, {}, {}};
        return localNamesSource()->identical(leftPath, rightPath);
    }

  private:
    struct Side {
        QString scheme;
        QString root; // the lister's own location, as its children's paths start
        std::shared_ptr<RemoteLister> lister;
        std::shared_ptr<QMutex> busy;
    };

    // Two remote sides of one kind are told apart by their roots: the side
    // whose root is the longest whole-segment start of the path, else the
    // first of the path's scheme.
    const Side* sideFor(const QString& path) const {
        const Side* best = nullptr;
        for (const Side& side : sides_) {
            const QString& root = side.root;
            const bool under =
                path.startsWith(root) &&
                (path.size() == root.size() || root.endsWith(u'/') || path.at(root.size()) == u'/');
            if (under && (!best || root.size() > best->root.size()))
                best = &side;
        }
        if (best)
            return best;
        for (const Side& side : sides_)
            if (path.startsWith(side.scheme, Qt::CaseInsensitive))
                return &side;
        return nullptr;
    }

    std::vector<Side> sides_;
};

struct FolderWalk {
    FolderEntryRuns runs;             // the entries, in order, where they were listed
    std::vector<QByteArrayView> text; // their text in order, when a format was given
    std::vector<FolderProblem> problems;
    std::shared_ptr<void> trees;   // both trees
    std::shared_ptr<void> listing; // what the runs point into
};

// parent "/" name in one allocation, no regrowth: this runs once per entry of
// both trees. A name at the top with no prefix is itself.
QString rowPath(const QString& parent, const QString& name) {
    if (parent.isEmpty())
        return name;
    QString path(parent.size() + 1 + name.size(), Qt::Uninitialized);
    QChar* out = std::copy(parent.cbegin(), parent.cend(), path.data());
    *out++ = QLatin1Char('/');
    std::copy(name.cbegin(), name.cend(), out);
    return path;
}

// A stretch of the listing in order: its own entries and problems, and the
// stretches of subtrees listed elsewhere, each at the place it belongs.
// A problem or a stretch keyed k follows the first k entries (problems first).
struct Stretch {
    std::vector<HeadlessFolderEntry> entries;
    std::vector<std::pair<std::size_t, FolderProblem>> problems;
    std::vector<std::pair<std::size_t, Stretch*>> inserted;
    std::vector<std::unique_ptr<Stretch>> own; // the inserted stretches made here
    void addEntry(QString path, bool isDir, DiffStatus status) {
        HeadlessFolderEntry entry;
        entry.path = std::move(path);
        entry.isDir = isDir;
        entry.status = status;
        entries.push_back(std::move(entry));
    }
    void addProblem(const DirEntryPtr& entry) {
        if (entry && !entry->error.isEmpty())
            problems.push_back({entries.size(), {entry->path, entry->error}});
    }
    // A stretch made here, put in later by insert.
    Stretch& makePart() {
        own.push_back(std::make_unique<Stretch>());
        return *own.back();
    }
    void insert(Stretch& stretch) { inserted.push_back({entries.size(), &stretch}); }
    // The entries' text, made by the thread that listed them once it is done;
    // textAt[s] is where inserted[s] goes.
    QByteArray text;
    std::vector<qsizetype> textAt;
    void format(FolderEntryFormatter& formatter) {
        std::size_t k = 0;
        for (const auto& [at, stretch] : inserted) {
            formatter.append(std::span(entries).subspan(k, at - k), text);
            textAt.push_back(text.size());
            k = at;
        }
        formatter.append(std::span(entries).subspan(k), text);
    }
    void collectText(std::vector<QByteArrayView>& pieces) const {
        qsizetype from = 0;
        for (std::size_t s = 0; s < inserted.size(); ++s) {
            pieces.push_back(QByteArrayView(text).sliced(from, textAt[s] - from));
            from = textAt[s];
            inserted[s].second->collectText(pieces);
        }
        pieces.push_back(QByteArrayView(text).sliced(from));
    }
    // The entries in order as the stretches they are held in, without
    // moving them; the problems moved out.
    void collectRuns(FolderEntryRuns& runs, std::vector<FolderProblem>& allProblems) {
        std::size_t p = 0;
        std::size_t s = 0;
        for (std::size_t k = 0;;) {
            for (; p < problems.size() && problems[p].first == k; ++p)
                allProblems.push_back(std::move(problems[p].second));
            for (; s < inserted.size() && inserted[s].first == k; ++s)
                inserted[s].second->collectRuns(runs, allProblems);
            if (k == entries.size())
                break;
            std::size_t end = entries.size();
            if (p < problems.size())
                end = std::min(end, problems[p].first);
            if (s < inserted.size())
                end = std::min(end, inserted[s].first);
            runs.emplace_back(entries.data() + k, end - k);
            k = end;
        }
    }
};

// Tasks on the pool, waited for as a whole; a task may start more.
class TaskGroup {
  public:
    template <typename Task> void start(Task task) {
        open_.fetch_add(1);
        waiting_.fetch_add(1, std::memory_order_relaxed);
        QThreadPool::globalInstance()->start([this, task = std::move(task)]() mutable {
            waiting_.fetch_sub(1, std::memory_order_relaxed);
            task();
            finishOne();
        });
    }
    // Waits for every task started, including those the tasks start.
    void wait() {
        finishOne();
        done_.acquire();
    }
    // Tasks started and not yet running.
    int waiting() const { return waiting_.load(std::memory_order_relaxed); }

  private:
    void finishOne() {
        if (open_.fetch_sub(1) == 1)
            done_.release();
    }
    std::atomic<int> open_{1}; // one for the waiting thread until it waits
    std::atomic<int> waiting_{0};
    QSemaphore done_;
};

// The rows below folders found on one side only, listed straight from the
// source while the comparison goes on: every entry of that side's status in
// the tree's order (a folder's contents right after it, folders first, then
// names ignoring case), every folder that could not be listed a problem right
// after its row. A link back into a folder above lists nothing.
//
// One package folder may hold a quarter of the whole tree: while workers
// would wait, a task hands the later half of the subfolders it has still to
// go through to a task of its own (which splits again the same way), its
// rows a stretch put in where they belong. A few such splits keep every
// worker busy at a handful of tasks each; a task per folder would cost a
// wake-up per folder.
class OneSidedRows {
  public:
    // format: the output format whose text each task makes of its rows, or
    // empty for none.
    OneSidedRows(const FolderSource& source, TaskGroup& tasks, const QString& format)
        : source_(source), tasks_(tasks), format_(format),
          spareBelow_(std::max(1, QThreadPool::globalInstance()->maxThreadCount())) {}

    // Lists the folder's whole subtree into out on a task of its own.
    void start(OneSidedFolder folder, QString rowPath, Stretch& out) {
        tasks_.start(
            [this, folder = std::move(folder), rowPath = std::move(rowPath), &out]() mutable {
                std::vector<Level*> levels;
                listFolder(folder.path, rowPath, folder.id, folder.ancestors, folder.status, out,
                           levels);
                formatRows(out);
            });
    }

    // Makes the text of rows, which are complete.
    void formatRows(Stretch& rows) const {
        if (format_.isEmpty())
            return;
        FolderEntryFormatter formatter(format_);
        rows.format(formatter);
    }

  private:
    // The folders of one listing a task is going through, one per level of
    // its way down.
    struct Level {
        std::vector<ListedEntity>& folders;
        std::size_t next = 0; // the first folder not begun
        std::size_t end = 0;  // the folders from here on went to other tasks
        const QString& parentRow;
        std::size_t ancestors = 0;   // how many of the task's ancestors lie above
        std::vector<Stretch*> later; // the split-off parts, the last made first in order
    };

    void listFolder(const QString& path, const QString& dirRow, std::optional<FolderId> id,
                    std::vector<FolderId>& ancestors, DiffStatus status, Stretch& out,
                    std::vector<Level*>& levels) {
        FolderListing listing = listBriefOffPath(source_, path, id, ancestors);
        if (!listing.error.isEmpty())
            out.problems.push_back({out.entries.size(), {path, std::move(listing.error)}});
        std::vector<ListedEntity>& entities = listing.entities;
        sortListing(entities);
        // A remote listing may hold a name twice: its row is shown once, as
        // the later of the two in that order.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (kept > 0 && entities[kept - 1].isDirectory == entities[i].isDirectory &&
                entities[kept - 1].name == entities[i].name) {
                entities[kept - 1] = std::move(entities[i]);
                continue;
            }
            if (kept != i)
                entities[kept] = std::move(entities[i]);
            ++kept;
        }
        entities.resize(kept);
        const std::size_t folders =
            std::size_t(std::find_if(entities.begin(), entities.end(),
                                     [](const ListedEntity& e) { return !e.isDirectory; }) -
                        entities.begin());
        if (id)
            ancestors.push_back(*id);
        Level level{entities, 0, folders, dirRow, ancestors.size(), {}};
        listFolders(level, levels, ancestors, status, out);
        if (id)
            ancestors.pop_back();
        for (std::size_t i = folders; i < entities.size(); ++i)
            out.addEntry(rowPath(dirRow, entities[i].name), false, status);
    }

    // The level's folders, each row followed by its subtree's.
    void listFolders(Level& level, std::vector<Level*>& levels, std::vector<FolderId>& ancestors,
                     DiffStatus status, Stretch& out) {
        levels.push_back(&level);
        while (level.next < level.end) {
            if (tasks_.waiting() < spareBelow_)
                splitOff(levels, ancestors, status, out);
            ListedEntity& folder = level.folders[level.next++];
            QString path = rowPath(level.parentRow, folder.name);
            out.addEntry(path, true, status);
            listFolder(folder.path, path, folder.folderId, ancestors, status, out, levels);
        }
        levels.pop_back();
        for (auto it = level.later.rbegin(); it != level.later.rend(); ++it)
            out.insert(**it);
    }

    // A worker would wait: the later half of the folders not begun on the
    // highest level that has any goes to a task of its own (the deepest level
    // keeps the folder it is about to begin). The highest first: what is left
    // there is the most, and a task deep down would otherwise finish alone
    // long after the others.
    void splitOff(const std::vector<Level*>& levels, const std::vector<FolderId>& ancestors,
                  DiffStatus status, Stretch& out) {
        for (Level* level : levels) {
            const std::size_t keep = level == levels.back() ? 1 : 0;
            const std::size_t rest = level->end - level->next;
            if (rest <= keep)
                continue;
            const std::size_t mid = level->next + keep + (rest - keep) / 2;
            std::vector<ListedEntity> part(
                std::make_move_iterator(level->folders.begin() + std::ptrdiff_t(mid)),
                std::make_move_iterator(level->folders.begin() + std::ptrdiff_t(level->end)));
            level->end = mid;
            Stretch& rows = out.makePart();
            level->later.push_back(&rows);
            tasks_.start(
                [this, part = std::move(part), parentRow = level->parentRow,
                 above = std::vector<FolderId>(
                     ancestors.begin(), ancestors.begin() + std::ptrdiff_t(level->ancestors)),
                 status, &rows]() mutable {
                    Level top{part, 0, part.size(), parentRow, above.size(), {}};
                    std::vector<Level*> levels;
                    listFolders(top, levels, above, status, rows);
                    formatRows(rows);
                });
            return;
        }
    }

    const FolderSource& source_;
    TaskGroup& tasks_;
    const QString format_;
    const int spareBelow_;
};

// The row path of a folder at these names below the roots.
QString rowPathOf(const QString& prefix, const QStringList& at) {
    QString path = prefix;
    for (const QString& name : at)
        path = rowPath(path, name);
    return path;
}

// Both whole trees, one-sided subtrees included, flattened in the tree's own
// order (directories first, then names ignoring case) as one pre-order list.
// Every directory pair is same only when everything below it is; unlike the
// tree, the listing calls any difference of a directory pair modified, and a
// name that is a file on one side and a folder on the other is one modified
// file. Problems come in the same order: a folder that could not be listed,
// the first file of a pair that could not be read.
//
// Below a folder of one side every row is of that side: the comparison hands
// each such folder over as soon as it finds it, and workers list its rows
// while the comparison goes on; this thread then walks the merged levels and
// the whole is put in order once both are done.
// With a format, the walk also makes the listing's text in that format.
FolderWalk walkFolders(const QString& leftRoot, const QString& rightRoot, const QString& prefix,
                       const RemoteFolderSides& remote = {}, const QString& format = {}) {
    FolderTreeRequest request;
    request.leftRoot = leftRoot;
    request.rightRoot = rightRoot;
    request.source = remote.left || remote.right ? remoteFolderSource(remote) : localNamesSource();
    request.entryDetails = false;

    auto listing = std::make_shared<std::vector<std::unique_ptr<Stretch>>>();
    std::vector<std::unique_ptr<Stretch>>& stretches = *listing;
    // The rows of each one-sided folder by its row's path and side. A name a
    // remote folder lists twice is handed over twice; the walk shows it once,
    // with the rows of the later.
    QMutex foundLock;
    QHash<QString, Stretch*> oneSided[2];
    TaskGroup tasks;
    OneSidedRows rows(*request.source, tasks, format);
    request.oneSidedFolder = [&](OneSidedFolder folder) {
        QString path = rowPathOf(prefix, folder.at);
        Stretch* out = nullptr;
        {
            QMutexLocker lock(&foundLock);
            stretches.push_back(std::make_unique<Stretch>());
            out = stretches.back().get();
            oneSided[folder.status == DiffStatus::added].insert(path, out);
        }
        rows.start(std::move(folder), std::move(path), *out);
    };
    auto listed = std::make_shared<FolderTree>();
    FolderTree& tree = *listed;
    tree = compareFolderTrees(request);

    FolderWalk walk;
    if (!tree.leftError.isEmpty())
        walk.problems.push_back({leftRoot, tree.leftError});
    if (!tree.rightError.isEmpty())
        walk.problems.push_back({rightRoot, tree.rightError});

    // The merged levels go to a stretch of their own, the one-sided rows
    // inserted at their folders' places.
    stretches.push_back(std::make_unique<Stretch>());
    Stretch& merged = *stretches.back();
    QStringList pathAtDepth;
    visitTreeRows(tree.left, tree.right, DirSortColumn::name, DirSortDirection::ascending,
                  [&](const DirTreeRow& row) {
                      pathAtDepth.resize(row.depth);
                      const QString& parent = row.depth == 0 ? prefix : pathAtDepth.last();
                      const QString& name = (row.left ? row.left : row.right)->name;
                      const QString path = rowPath(parent, name);
                      pathAtDepth.append(path);

                      if (row.left && row.right) {
                          const bool bothDirs = row.left->isDirectory && row.right->isDirectory;
                          const bool bothFiles = !row.left->isDirectory && !row.right->isDirectory;
                          merged.addEntry(path, bothDirs,
                                          (bothDirs || bothFiles) &&
                                                  row.left->status == DiffStatus::same
                                              ? DiffStatus::same
                                              : DiffStatus::modified);
                          if (bothDirs) {
                              merged.addProblem(row.left);
                              merged.addProblem(row.right);
                          } else if (bothFiles) {
                              merged.addProblem(row.left->error.isEmpty() ? row.right : row.left);
                          }
                          return;
                      }
                      const DirEntryPtr& present = row.left ? row.left : row.right;
                      merged.addEntry(path, present->isDirectory,
                                      row.left ? DiffStatus::removed : DiffStatus::added);
                      if (!present->isDirectory)
                          return;
                      // Its rows, and its own problem, follow it as the workers
                      // list them.
                      const QHash<QString, Stretch*>& listed = oneSided[row.right != nullptr];
                      const auto it = listed.constFind(path);
                      if (it != listed.constEnd())
                          merged.insert(**it);
                  });
    rows.formatRows(merged);
    // Every task, split-off ones included, has filled its stretch.
    tasks.wait();
    merged.collectRuns(walk.runs, walk.problems);
    if (!format.isEmpty())
        merged.collectText(walk.text);
    walk.listing = std::move(listing);
    walk.trees = std::move(listed);
    return walk;
}

} // namespace

std::shared_ptr<const FolderSource> remoteFolderSource(RemoteFolderSides sides) {
    return std::make_shared<RemoteAwareSource>(std::move(sides));
}

std::vector<HeadlessFolderEntry> listFolderDiff(const QString& leftRoot, const QString& rightRoot,
                                                const QString& prefix) {
    const FolderWalk walk = walkFolders(leftRoot, rightRoot, prefix);
    std::vector<HeadlessFolderEntry> entries;
    for (const auto& run : walk.runs)
        entries.insert(entries.end(), run.begin(), run.end());
    return entries;
}

bool filesIdentical(const QString& leftPath, const QString& rightPath) {
    if (leftPath.isEmpty() || rightPath.isEmpty())
        return false;
    return localNamesSource()->identical(leftPath, rightPath).identical;
}

bool compareFoldersHeadless(const QString& leftRoot, const QString& rightRoot,
                            const QString& format, QTextStream& out,
                            std::vector<FolderProblem>* problems,
                            std::vector<std::shared_ptr<void>>* retainUntilExit,
                            const RemoteFolderSides& remote) {
    FolderWalk walk = walkFolders(leftRoot, rightRoot, QString(), remote, format);
    if (problems)
        *problems = std::move(walk.problems);
    writeFormattedFolderResult(walk.runs, walk.text, leftRoot, rightRoot, format, out);
    const bool identical = std::all_of(walk.runs.begin(), walk.runs.end(), [](const auto& run) {
        return std::all_of(run.begin(), run.end(), [](const HeadlessFolderEntry& e) {
            return e.status == DiffStatus::same;
        });
    });
    if (retainUntilExit) {
        retainUntilExit->push_back(std::move(walk.trees));
        retainUntilExit->push_back(std::move(walk.listing));
    }
    return identical;
}

} // namespace kestrany::cli
