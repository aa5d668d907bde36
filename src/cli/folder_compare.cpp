#include "cli/folder_compare.h"

#include "base/answer_wait.h"
#include "cli/local_files.h"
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
    FolderEntryRuns runs; // the entries, in order, where they were listed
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
    Stretch& insertHere() {
        own.push_back(std::make_unique<Stretch>());
        insert(*own.back());
        return *own.back();
    }
    void insert(Stretch& stretch) { inserted.push_back({entries.size(), &stretch}); }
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
        QThreadPool::globalInstance()->start([this, task = std::move(task)]() mutable {
            task();
            finishOne();
        });
    }
    // Waits for every task started, including those the tasks start.
    void wait() {
        finishOne();
        done_.acquire();
    }

  private:
    void finishOne() {
        if (open_.fetch_sub(1) == 1)
            done_.release();
    }
    std::atomic<int> open_{1}; // one for the waiting thread until it waits
    QSemaphore done_;
};

// A folder of fewer entries is listed where it is found: it takes about as
// long as handing it to a worker.
constexpr std::size_t kOwnTaskChildren = 32;

// How many levels below a one-sided folder hand their subfolders to tasks of
// their own: one installed package folder may hold a quarter of the whole
// tree, most of it a few levels down.
constexpr int kOneSidedSplitLevels = 6;

// A folder is listed on a task of its own when it is large or holds folders
// with entries of their own: the count of its entries alone says little of
// its subtree (a package of ten folders may hold thousands of files).
bool worthOwnTask(const DirEntry& dir) {
    return dir.children.size() >= kOwnTaskChildren ||
           std::any_of(dir.children.begin(), dir.children.end(), [](const DirEntryPtr& child) {
               return child->isDirectory && child->expanded && !child->children.empty();
           });
}

// The rows below a folder of one side, as the merged tree's walk would hand
// them over: every entry of that side's status, every folder's problem.
void listOneSidedRows(DirEntry& dir, const QString& dirPath, DiffStatus status, int level,
                      Stretch& out, TaskGroup& tasks) {
    DirEntryList& children = dir.children;
    if (!inNameRowOrder(children)) {
        // Repeated or unsorted names (a remote listing): the rows' own rules.
        DirEntryList none;
        const bool left = status == DiffStatus::removed;
        const std::vector<DirTreeRow> rows =
            buildTreeRows(left ? children : none, left ? none : children, 0, DirSortColumn::name,
                          DirSortDirection::ascending);
        QStringList pathAtDepth;
        for (const DirTreeRow& row : rows) {
            pathAtDepth.resize(row.depth);
            const DirEntryPtr& present = row.left ? row.left : row.right;
            QString path = rowPath(row.depth == 0 ? dirPath : pathAtDepth.last(), present->name);
            pathAtDepth.append(path);
            out.addEntry(std::move(path), present->isDirectory, status);
            if (present->isDirectory)
                out.addProblem(present);
        }
        return;
    }
    for (const DirEntryPtr& child : children) {
        QString path = rowPath(dirPath, child->name);
        const bool descend = child->isDirectory && child->expanded && !child->children.empty();
        if (!descend) {
            out.addEntry(std::move(path), child->isDirectory, status);
            if (child->isDirectory)
                out.addProblem(child);
            continue;
        }
        out.addEntry(path, true, status);
        out.addProblem(child);
        if (level < kOneSidedSplitLevels && worthOwnTask(*child)) {
            Stretch& below = out.insertHere();
            tasks.start([child, path = std::move(path), status, level, &below, &tasks] {
                listOneSidedRows(*child, path, status, level + 1, below, tasks);
            });
        } else {
            listOneSidedRows(*child, path, status, level + 1, out, tasks);
        }
    }
}

// A folder of one side whose rows are listed by tasks instead of the merged
// walk (which is told it is not expanded).
struct OneSidedFolder {
    DirEntryPtr dir;
    QString path; // its row's
    DiffStatus status = DiffStatus::removed;
    Stretch* rows = nullptr;
};

// Finds the folders the merged walk would enter on one side only, with a
// stretch for the rows of each; the walk is told they are not expanded.
void findOneSidedFolders(DirEntryList* left, DirEntryList* right, const QString& parentPath,
                         std::vector<OneSidedFolder>& found,
                         std::vector<std::unique_ptr<Stretch>>& stretches) {
    const auto take = [&](const DirEntryPtr& dir, DiffStatus status) {
        if (!dir->isDirectory || !dir->expanded || dir->children.empty())
            return;
        const bool large =
            dir->children.size() >= kOwnTaskChildren ||
            std::any_of(dir->children.begin(), dir->children.end(), [](const DirEntryPtr& child) {
                return child->isDirectory && child->expanded && !child->children.empty();
            });
        if (!large)
            return;
        stretches.push_back(std::make_unique<Stretch>());
        found.push_back({dir, rowPath(parentPath, dir->name), status, stretches.back().get()});
        dir->expanded = false;
    };
    const std::size_t leftCount = left ? left->size() : 0;
    const std::size_t rightCount = right ? right->size() : 0;
    if (leftCount == 0 || rightCount == 0) {
        if (leftCount)
            for (const DirEntryPtr& l : *left)
                take(l, DiffStatus::removed);
        if (rightCount)
            for (const DirEntryPtr& r : *right)
                take(r, DiffStatus::added);
        return;
    }
    // Both levels come from the tree comparison in row order: an entry of one
    // side is one the comparison found no counterpart for, and directory
    // pairs meet walking both lists' directories (listed first) in step.
    // Repeated names (a remote listing) pair as the walk alone decides: the
    // walk then lists that level and everything below it itself.
    if (!inNameRowOrder(*left) || !inNameRowOrder(*right))
        return;
    for (const DirEntryPtr& l : *left)
        if (l->status == DiffStatus::removed)
            take(l, DiffStatus::removed);
    for (const DirEntryPtr& r : *right)
        if (r->status == DiffStatus::added)
            take(r, DiffStatus::added);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < leftCount && j < rightCount && (*left)[i]->isDirectory && (*right)[j]->isDirectory) {
        const DirEntryPtr& l = (*left)[i];
        const DirEntryPtr& r = (*right)[j];
        const int order = compareNamesInRowOrder(l->name, r->name);
        if (order < 0) {
            ++i;
            continue;
        }
        if (order > 0) {
            ++j;
            continue;
        }
        // Only a pair with something of one side below holds such folders.
        if ((l->expanded || r->expanded) && (l->hasOneSidedDescendant || r->hasOneSidedDescendant))
            findOneSidedFolders(&l->children, &r->children, rowPath(parentPath, l->name), found,
                                stretches);
        ++i;
        ++j;
    }
}

// Both whole trees, one-sided subtrees included, flattened in the tree's own
// order (directories first, then names ignoring case) as one pre-order list.
// Every directory pair is same only when everything below it is; unlike the
// tree, the listing calls any difference of a directory pair modified, and a
// name that is a file on one side and a folder on the other is one modified
// file. Problems come in the same order: a folder that could not be listed,
// the first file of a pair that could not be read.
//
// Below a folder of one side every row is of that side: those rows are listed
// on pool workers, many subtrees at once, while this thread walks the merged
// levels; the whole is put in order once both are done.
FolderWalk walkFolders(const QString& leftRoot, const QString& rightRoot, const QString& prefix,
                       const RemoteFolderSides& remote = {}) {
    FolderTreeRequest request;
    request.leftRoot = leftRoot;
    request.rightRoot = rightRoot;
    request.descendOneSided = true;
    request.source = remote.left || remote.right ? remoteFolderSource(remote) : localNamesSource();
    request.entryDetails = false;
    auto listed = std::make_shared<FolderTree>();
    FolderTree& tree = *listed;
    tree = compareFolderTrees(request);

    FolderWalk walk;
    if (!tree.leftError.isEmpty())
        walk.problems.push_back({leftRoot, tree.leftError});
    if (!tree.rightError.isEmpty())
        walk.problems.push_back({rightRoot, tree.rightError});

    std::vector<OneSidedFolder> folders;
    auto listing = std::make_shared<std::vector<std::unique_ptr<Stretch>>>();
    std::vector<std::unique_ptr<Stretch>>& oneSidedRows = *listing;
    findOneSidedFolders(&tree.left, &tree.right, prefix, folders, oneSidedRows);
    QHash<const DirEntry*, Stretch*> oneSided;
    oneSided.reserve(qsizetype(folders.size()));
    for (const OneSidedFolder& folder : folders)
        oneSided.insert(folder.dir.get(), folder.rows);
    // Largest first, on as many workers as there are (each wake-up of a worker
    // costs about as much as a small folder's rows).
    std::sort(folders.begin(), folders.end(), [](const OneSidedFolder& a, const OneSidedFolder& b) {
        return a.dir->children.size() > b.dir->children.size();
    });
    TaskGroup tasks;
    std::atomic<std::size_t> nextFolder{0};
    const std::size_t workers = std::min<std::size_t>(
        folders.size(), std::size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount())));
    for (std::size_t w = 0; w < workers; ++w)
        tasks.start([&folders, &nextFolder, &tasks] {
            for (std::size_t i = nextFolder++; i < folders.size(); i = nextFolder++) {
                OneSidedFolder& folder = folders[i];
                listOneSidedRows(*folder.dir, folder.path, folder.status, 0, *folder.rows, tasks);
            }
        });

    // The merged levels go to a stretch of their own, the one-sided rows
    // inserted at their folders' places: this thread walks on while the
    // workers list, and the whole is put in order once both are done.
    oneSidedRows.push_back(std::make_unique<Stretch>());
    Stretch& merged = *oneSidedRows.back();
    QStringList pathAtDepth;
    const auto addEntry = [&merged](const QString& path, bool isDir, DiffStatus status) {
        merged.addEntry(path, isDir, status);
    };
    const auto addProblem = [&merged](const DirEntryPtr& entry) { merged.addProblem(entry); };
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
                          addEntry(path, bothDirs,
                                   (bothDirs || bothFiles) && row.left->status == DiffStatus::same
                                       ? DiffStatus::same
                                       : DiffStatus::modified);
                          if (bothDirs) {
                              addProblem(row.left);
                              addProblem(row.right);
                          } else if (bothFiles) {
                              addProblem(row.left->error.isEmpty() ? row.right : row.left);
                          }
                          return;
                      }
                      const DirEntryPtr& present = row.left ? row.left : row.right;
                      addEntry(path, present->isDirectory,
                               row.left ? DiffStatus::removed : DiffStatus::added);
                      if (!present->isDirectory)
                          return;
                      addProblem(present);
                      // Its rows follow it, as the workers list them (the
                      // largest first).
                      const auto it = oneSided.constFind(present.get());
                      if (it != oneSided.constEnd())
                          merged.insert(**it);
                  });
    // Every task, split-off ones included, has filled its stretch.
    tasks.wait();
    merged.collectRuns(walk.runs, walk.problems);
    walk.listing = std::move(listing);
    for (const OneSidedFolder& folder : folders)
        folder.dir->expanded = true;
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
    FolderWalk walk = walkFolders(leftRoot, rightRoot, QString(), remote);
    if (problems)
        *problems = std::move(walk.problems);
    writeFolderResult(walk.runs, leftRoot, rightRoot, format, out);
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
