#include "cli/folder_compare.h"

#include "base/answer_wait.h"
#include "cli/local_files.h"
#include "folders/tree_compare.h"
#include "folders/tree_rows.h"

#include <QMutex>
#include <algorithm>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    std::vector<HeadlessFolderEntry> entries;
    std::vector<FolderProblem> problems;
    std::shared_ptr<void> trees; // both trees
};

void addProblem(std::vector<FolderProblem>& problems, const DirEntryPtr& entry) {
    if (entry && !entry->error.isEmpty())
        problems.push_back({entry->path, entry->error});
}

// The listing's workers each allocate a name, a path and an entry for every
// entry of both trees, all at once: with the one allocator arena a single-file
// run keeps for every thread, they queue on its lock and the listing runs no
// faster on many threads than on one. Each worker gets an arena of its own
// again (as many as glibc allows by default); this must happen before the
// first worker allocates, which takes its arena then.
void allowArenaPerWorker() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, int(std::max(1u, std::thread::hardware_concurrency())) * 8);
#endif
}

// Both whole trees, one-sided subtrees included, flattened in the tree's own
// order (directories first, then names ignoring case) as one pre-order list.
// Every directory pair is same only when everything below it is; unlike the
// tree, the listing calls any difference of a directory pair modified, and a
// name that is a file on one side and a folder on the other is one modified
// file. Problems come in the same order: a folder that could not be listed,
// the first file of a pair that could not be read.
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
    allowArenaPerWorker();
    tree = compareFolderTrees(request);

    FolderWalk walk;
    if (!tree.leftError.isEmpty())
        walk.problems.push_back({leftRoot, tree.leftError});
    if (!tree.rightError.isEmpty())
        walk.problems.push_back({rightRoot, tree.rightError});

    QStringList pathAtDepth;
    visitTreeRows(
        tree.left, tree.right, DirSortColumn::name, DirSortDirection::ascending,
        [&](const DirTreeRow& row) {
            pathAtDepth.resize(row.depth);
            const QString& parent = row.depth == 0 ? prefix : pathAtDepth.last();
            const QString& name = (row.left ? row.left : row.right)->name;
            QString path;
            if (parent.isEmpty()) {
                path = name;
            } else {
                // One allocation, no regrowth: this runs once per entry of both trees.
                path = QString(parent.size() + 1 + name.size(), Qt::Uninitialized);
                QChar* out = std::copy(parent.cbegin(), parent.cend(), path.data());
                *out++ = QLatin1Char('/');
                std::copy(name.cbegin(), name.cend(), out);
            }
            pathAtDepth.append(path);

            HeadlessFolderEntry entry;
            entry.path = path;
            if (row.left && row.right) {
                const bool bothDirs = row.left->isDirectory && row.right->isDirectory;
                const bool bothFiles = !row.left->isDirectory && !row.right->isDirectory;
                entry.isDir = bothDirs;
                entry.status = (bothDirs || bothFiles) && row.left->status == DiffStatus::same
                                   ? DiffStatus::same
                                   : DiffStatus::modified;
                if (bothDirs) {
                    addProblem(walk.problems, row.left);
                    addProblem(walk.problems, row.right);
                } else if (bothFiles) {
                    addProblem(walk.problems, row.left->error.isEmpty() ? row.right : row.left);
                }
            } else {
                const DirEntryPtr& present = row.left ? row.left : row.right;
                entry.isDir = present->isDirectory;
                entry.status = row.left ? DiffStatus::removed : DiffStatus::added;
                if (present->isDirectory)
                    addProblem(walk.problems, present);
            }
            walk.entries.push_back(std::move(entry));
        });
    walk.trees = std::move(listed);
    return walk;
}

} // namespace

std::shared_ptr<const FolderSource> remoteFolderSource(RemoteFolderSides sides) {
    return std::make_shared<RemoteAwareSource>(std::move(sides));
}

std::vector<HeadlessFolderEntry> listFolderDiff(const QString& leftRoot, const QString& rightRoot,
                                                const QString& prefix) {
    return walkFolders(leftRoot, rightRoot, prefix).entries;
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
    writeFolderResult(walk.entries, leftRoot, rightRoot, format, out);
    const bool identical =
        std::all_of(walk.entries.begin(), walk.entries.end(),
                    [](const HeadlessFolderEntry& e) { return e.status == DiffStatus::same; });
    if (retainUntilExit) {
        retainUntilExit->push_back(std::move(walk.trees));
        retainUntilExit->push_back(
            std::make_shared<std::vector<HeadlessFolderEntry>>(std::move(walk.entries)));
    }
    return identical;
}

} // namespace kestrany::cli
