#include "folders/tree_compare.h"

#include "base/logger.h"
#include "folders/level_plan.h"

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace kestrany {

namespace {

// Where a run reports. The synchronous run only waits for finished.
class RunEvents {
  public:
    virtual ~RunEvents() = default;
    virtual void level(FolderLevelResult&& level) = 0;
    virtual void rollUp(FolderRollUp&& rollUp) = 0;
    virtual void finished() = 0;
};

// What every task of one run shares: read-only settings, the cancel flag, and
// the bound on files open at once. The entries themselves are never shared:
// each directory pair's task writes only the entries it listed, and its parent
// reads them only after the completion counter says the task is done.
struct Run {
    std::shared_ptr<const FolderSource> sourceHolder;
    const FolderSource* source = nullptr;
    QThreadPool* pool = nullptr;
    bool descendOneSided = false;
    bool briefListings = false;
    std::unique_ptr<QSemaphore> openPairs;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<RunEvents> events; // null: report nothing but the end
    std::function<void()> onFinished;
    std::function<void(OneSidedFolder)> oneSidedFolder;

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
};

// One directory pair (or one directory of a side, or the two roots) under way.
struct Node {
    std::shared_ptr<Run> run;
    std::shared_ptr<Node> parent; // cleared once this subtree has reported to it
    DirEntryPtr leftDir;          // null for the roots and for an absent side
    DirEntryPtr rightDir;
    QString leftPath; // empty: the side is absent
    QString rightPath;
    std::optional<FolderId> leftId;
    std::optional<FolderId> rightId;
    std::vector<FolderId> leftAncestors; // directories above, per side
    std::vector<FolderId> rightAncestors;
    QStringList at;

    DirEntryList leftChildren;
    DirEntryList rightChildren;
    QHash<const DirEntry*, FolderId> childIds; // directories listed at this level
    QString leftError;
    QString rightError;
    std::vector<EntryPair> directoryPairs;

    std::atomic<int> batchesLeft{0};
    // Unfinished child subtrees, plus one while the level runs.
    std::atomic<int> open{1};
    // The child subtrees are on their way (started before the level's byte
    // checks ended when no one watches the order of levels).
    bool subtreesStarted = false;

    bool isRoot() const { return !leftDir && !rightDir; }
    bool twoSided() const { return !leftPath.isEmpty() && !rightPath.isEmpty(); }
};
using NodePtr = std::shared_ptr<Node>;

void processNode(const NodePtr& node);
void completeSubtree(const NodePtr& node);

void startNode(const NodePtr& node) {
    node->run->pool->start([node] { processNode(node); });
}

// Lists one side of the node, unless the directory is already on the path from
// the root: then that side lists nothing.
FolderListing listSide(const Run& run, const QString& path, std::optional<FolderId>& id,
                       const std::vector<FolderId>& ancestors) {
    if (!run.briefListings)
        return path.isEmpty() || onFolderPath(ancestors, id) ? FolderListing{}
                                                             : run.source->list(path);
    return listBriefOffPath(*run.source, path, id, ancestors);
}

std::vector<FolderId> below(std::vector<FolderId> ancestors, const std::optional<FolderId>& id) {
    if (id)
        ancestors.push_back(*id);
    return ancestors;
}

// Hands the directories of one side's listing that have no counterpart of
// that name on the other side to the run's oneSidedFolder, first thing: the
// largest subtree of a tree often lies below one of them.
void handOverOneSided(const Node& node, const FolderListing& listing,
                      const QHash<QString, int>& other, bool left) {
    const Run& run = *node.run;
    for (const ListedEntity& entity : listing.entities) {
        if (!entity.isDirectory || other.contains(entity.name))
            continue;
        QStringList at = node.at;
        at.append(entity.name);
        run.oneSidedFolder({entity.path, std::move(at),
                            left ? DiffStatus::removed : DiffStatus::added, entity.folderId,
                            left ? below(node.leftAncestors, node.leftId)
                                 : below(node.rightAncestors, node.rightId)});
    }
}

// A brief listing leaves regular files undescribed: query those that have a
// counterpart, whose lengths the level compares. One-sided directories go to
// the run's oneSidedFolder before that.
void pairListings(const Node& node, FolderListing& left, FolderListing& right) {
    const Run& run = *node.run;
    const bool handOver = run.oneSidedFolder && !run.isCancelled();
    if (!handOver && (!run.briefListings || left.entities.empty() || right.entities.empty()))
        return;
    QHash<QString, int> rightByName;
    rightByName.reserve(qsizetype(right.entities.size()));
    for (std::size_t i = 0; i < right.entities.size(); ++i)
        rightByName.insert(right.entities[i].name, int(i));
    if (handOver) {
        QHash<QString, int> leftByName;
        leftByName.reserve(qsizetype(left.entities.size()));
        for (std::size_t i = 0; i < left.entities.size(); ++i)
            leftByName.insert(left.entities[i].name, int(i));
        handOverOneSided(node, left, rightByName, true);
        handOverOneSided(node, right, leftByName, false);
    }
    if (!run.briefListings)
        return;
    for (ListedEntity& l : left.entities) {
        const auto found = rightByName.constFind(l.name);
        if (found == rightByName.constEnd())
            continue;
        ListedEntity& r = right.entities[std::size_t(*found)];
        if (l.isDirectory || r.isDirectory)
            continue;
        run.source->describe(l);
        run.source->describe(r);
    }
}

void takeListing(Node& node, FolderListing&& listing, DirEntryList& children, QString& error) {
    sortListing(listing.entities);
    error = std::move(listing.error);
    children.reserve(listing.entities.size());
    for (ListedEntity& entity : listing.entities) {
        const std::optional<FolderId> id = entity.folderId;
        children.push_back(std::make_shared<DirEntry>(entryOf(std::move(entity))));
        if (id)
            node.childIds.insert(children.back().get(), *id);
    }
}

std::optional<FolderId> idOf(const Node& node, const DirEntryPtr& entry) {
    const auto it = node.childIds.constFind(entry.get());
    if (it == node.childIds.constEnd())
        return std::nullopt;
    return *it;
}

std::vector<DirEntry> levelValues(const DirEntryList& list) {
    std::vector<DirEntry> values;
    values.reserve(list.size());
    for (const DirEntryPtr& entry : list) {
        values.push_back(*entry);
        values.back().children.clear();
    }
    return values;
}

// The subtrees below the node's level, not started yet: its directory pairs
// and, with descendOneSided, its directories of one side (unless the run hands
// those to oneSidedFolder).
std::vector<NodePtr> subtreesOf(const NodePtr& node) {
    Run& run = *node->run;
    std::vector<NodePtr> children;
    if (!run.isCancelled()) {
        const auto child = [&](const DirEntryPtr& l, const DirEntryPtr& r) {
            auto next = std::make_shared<Node>();
            next->run = node->run;
            next->parent = node;
            next->leftDir = l;
            next->rightDir = r;
            if (l) {
                next->leftPath = l->path;
                next->leftId = idOf(*node, l);
                l->pending = true;
            }
            if (r) {
                next->rightPath = r->path;
                next->rightId = idOf(*node, r);
                r->pending = true;
            }
            next->leftAncestors = below(node->leftAncestors, node->leftId);
            next->rightAncestors = below(node->rightAncestors, node->rightId);
            next->at = node->at;
            next->at.append(l ? l->name : r->name);
            children.push_back(std::move(next));
        };
        for (const auto& [l, r] : node->directoryPairs)
            child(l, r);
        if (run.descendOneSided && !run.oneSidedFolder) {
            for (const DirEntryPtr& l : node->leftChildren)
                if (l->isDirectory && l->status == DiffStatus::removed)
                    child(l, nullptr);
            for (const DirEntryPtr& r : node->rightChildren)
                if (r->isDirectory && r->status == DiffStatus::added)
                    child(nullptr, r);
        }
    }
    return children;
}

void startSubtrees(const NodePtr& node, const std::vector<NodePtr>& children) {
    node->open.fetch_add(int(children.size()));
    for (const NodePtr& next : children)
        startNode(next);
}

// The level of the node is compared: hand it on, then start the subtrees
// unless they are started already.
void levelDone(const NodePtr& node) {
    Run& run = *node->run;
    // A level's event goes out before any of its subtrees' events.
    const std::vector<NodePtr> children =
        node->subtreesStarted ? std::vector<NodePtr>() : subtreesOf(node);
    for (const DirEntryPtr& dir : {node->leftDir, node->rightDir}) {
        if (dir)
            dir->expanded = true;
    }
    if (node->leftDir) {
        node->leftDir->children = node->leftChildren;
        node->leftDir->error = node->leftError;
    }
    if (node->rightDir) {
        node->rightDir->children = node->rightChildren;
        node->rightDir->error = node->rightError;
    }
    if (run.events && !run.isCancelled()) {
        FolderLevelResult level;
        level.at = node->at;
        level.left = levelValues(node->leftChildren);
        level.right = levelValues(node->rightChildren);
        level.leftError = node->leftError;
        level.rightError = node->rightError;
        run.events->level(std::move(level));
    }
    node->directoryPairs.clear();
    startSubtrees(node, children);
    if (node->open.fetch_sub(1) == 1)
        completeSubtree(node);
}

void checkBatch(const NodePtr& node, std::vector<EntryPair> pairs) {
    Run& run = *node->run;
    for (const auto& [l, r] : pairs) {
        if (run.isCancelled())
            break;
        run.openPairs->acquire();
        const QSemaphoreReleaser release(run.openPairs.get());
        applyPairCheck(*l, *r, identicalBytes(l->path, r->path, *run.source));
    }
    if (node->batchesLeft.fetch_sub(1) == 1)
        levelDone(node);
}

void processNode(const NodePtr& node) {
    Run& run = *node->run;
    if (node->isRoot()) {
        node->leftId = run.source->folderId(node->leftPath);
        node->rightId = run.source->folderId(node->rightPath);
    }
    if (run.isCancelled()) {
        if (node->open.fetch_sub(1) == 1)
            completeSubtree(node);
        return;
    }
    FolderListing left = listSide(run, node->leftPath, node->leftId, node->leftAncestors);
    FolderListing right = listSide(run, node->rightPath, node->rightId, node->rightAncestors);
    if (node->twoSided() || node->isRoot())
        pairListings(*node, left, right);
    takeListing(*node, std::move(left), node->leftChildren, node->leftError);
    takeListing(*node, std::move(right), node->rightChildren, node->rightError);

    if (!node->twoSided() && !node->isRoot()) {
        // Below a directory of one side everything is of that side.
        const DiffStatus status =
            node->leftPath.isEmpty() ? DiffStatus::added : DiffStatus::removed;
        for (const DirEntryList* list : {&node->leftChildren, &node->rightChildren})
            for (const DirEntryPtr& entry : *list)
                entry->status = status;
        levelDone(node);
        return;
    }
    LevelPlan plan = planLevel(node->leftChildren, node->rightChildren);
    node->directoryPairs = std::move(plan.directoryPairs);
    // Nothing watches the order of the levels' events (the command line): the
    // subtrees need not wait for this level's byte checks. A large first level
    // would otherwise hold back every listing below it.
    if (!run.events) {
        node->subtreesStarted = true;
        startSubtrees(node, subtreesOf(node));
    }
    if (plan.byteChecks.empty()) {
        levelDone(node);
        return;
    }
    // Batches of at most 20 pairs on the pool, all started at once; the last
    // one to finish completes the level. A single batch runs here.
    std::vector<std::vector<EntryPair>> batches;
    for (EntryPair& pair : plan.byteChecks) {
        if (batches.empty() || batches.back().size() == std::size_t(kIdenticalBytesBatchPairs))
            batches.emplace_back();
        batches.back().push_back(std::move(pair));
    }
    node->batchesLeft.store(int(batches.size()));
    for (std::size_t i = 1; i < batches.size(); ++i)
        run.pool->start([node, pairs = std::move(batches[i])]() mutable {
            checkBatch(node, std::move(pairs));
        });
    checkBatch(node, std::move(batches[0]));
}

bool oneSidedOrDeeper(const DirEntryList& children) {
    return std::any_of(children.begin(), children.end(), [](const DirEntryPtr& c) {
        return c->status == DiffStatus::added || c->status == DiffStatus::removed ||
               (c->isDirectory && c->hasOneSidedDescendant);
    });
}

// A directory pair is same only when every entry below it is: modified when
// anything below is modified or a side could not be listed, removed when the
// two hold different entries somewhere below, else same.
DiffStatus pairStatus(const Node& node) {
    if (!node.leftError.isEmpty() || !node.rightError.isEmpty())
        return DiffStatus::modified;
    bool oneSided = false;
    for (const DirEntryList* list : {&node.leftChildren, &node.rightChildren}) {
        for (const DirEntryPtr& child : *list) {
            if (child->status == DiffStatus::modified)
                return DiffStatus::modified;
            oneSided |= child->status == DiffStatus::added || child->status == DiffStatus::removed;
        }
    }
    return oneSided ? DiffStatus::removed : DiffStatus::same;
}

void completeSubtree(const NodePtr& node) {
    Run& run = *node->run;
    if (node->isRoot()) {
        if (run.onFinished)
            run.onFinished();
        if (run.events && !run.isCancelled())
            run.events->finished();
        return;
    }
    FolderRollUp rollUp;
    rollUp.at = node->at;
    if (node->twoSided()) {
        rollUp.status = pairStatus(*node);
        node->leftDir->status = rollUp.status;
        node->rightDir->status = rollUp.status;
    } else {
        rollUp.status = (node->leftDir ? node->leftDir : node->rightDir)->status;
    }
    if (node->leftDir) {
        node->leftDir->hasOneSidedDescendant = oneSidedOrDeeper(node->leftChildren);
        node->leftDir->pending = false;
        rollUp.leftHasOneSidedDescendant = node->leftDir->hasOneSidedDescendant;
    }
    if (node->rightDir) {
        node->rightDir->hasOneSidedDescendant = oneSidedOrDeeper(node->rightChildren);
        node->rightDir->pending = false;
        rollUp.rightHasOneSidedDescendant = node->rightDir->hasOneSidedDescendant;
    }
    if (run.events && !run.isCancelled())
        run.events->rollUp(std::move(rollUp));
    const NodePtr parent = std::move(node->parent);
    if (parent->open.fetch_sub(1) == 1)
        completeSubtree(parent);
}

std::shared_ptr<Run> makeRun(const FolderTreeRequest& request, QThreadPool* pool) {
    auto run = std::make_shared<Run>();
    run->sourceHolder = request.source;
    run->source = request.source ? request.source.get() : &defaultLocalFolderSource();
    run->pool = pool ? pool : QThreadPool::globalInstance();
    run->descendOneSided = request.descendOneSided;
    run->briefListings = !request.entryDetails;
    run->openPairs = std::make_unique<QSemaphore>(std::max(1, request.maxOpenFilePairs));
    run->oneSidedFolder = request.oneSidedFolder;
    return run;
}

NodePtr rootNode(const std::shared_ptr<Run>& run, const FolderTreeRequest& request) {
    auto root = std::make_shared<Node>();
    root->run = run;
    root->leftPath = request.leftRoot;
    root->rightPath = request.rightRoot;
    return root;
}

// The pair of entries at the names, either side possibly absent.
EntryPair findPair(DirEntryList& left, DirEntryList& right, const QStringList& at) {
    const auto find = [](const DirEntryList* list, const QString& name) -> DirEntryPtr {
        if (!list)
            return {};
        // The later of two same-named entries is the one the rows show.
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if ((*it)->name == name)
                return *it;
        return {};
    };
    DirEntryList* l = &left;
    DirEntryList* r = &right;
    EntryPair pair;
    for (const QString& name : at) {
        pair = {find(l, name), find(r, name)};
        l = pair.first ? &pair.first->children : nullptr;
        r = pair.second ? &pair.second->children : nullptr;
    }
    return pair;
}

} // namespace

bool applyLevelResult(DirEntryList& left, DirEntryList& right, const FolderLevelResult& level) {
    if (level.at.isEmpty()) {
        left = toEntryList(level.left);
        right = toEntryList(level.right);
        return true;
    }
    const auto [l, r] = findPair(left, right, level.at);
    if ((!l || !l->isDirectory) && (!r || !r->isDirectory))
        return false;
    if (l && l->isDirectory) {
        l->children = toEntryList(level.left);
        l->expanded = true;
        l->error = level.leftError;
    }
    if (r && r->isDirectory) {
        r->children = toEntryList(level.right);
        r->expanded = true;
        r->error = level.rightError;
    }
    return true;
}

bool applyRollUp(DirEntryList& left, DirEntryList& right, const FolderRollUp& rollUp) {
    if (rollUp.at.isEmpty())
        return false;
    const auto [l, r] = findPair(left, right, rollUp.at);
    if (!l && !r)
        return false;
    if (l) {
        l->status = rollUp.status;
        l->hasOneSidedDescendant = rollUp.leftHasOneSidedDescendant;
        l->pending = false;
    }
    if (r) {
        r->status = rollUp.status;
        r->hasOneSidedDescendant = rollUp.rightHasOneSidedDescendant;
        r->pending = false;
    }
    return true;
}

FolderTree compareFolderTrees(const FolderTreeRequest& request, QThreadPool* pool) {
    const std::shared_ptr<Run> run = makeRun(request, pool);
    QSemaphore done;
    run->onFinished = [&done] { done.release(); };
    const NodePtr root = rootNode(run, request);
    startNode(root);
    done.acquire();
    FolderTree tree;
    tree.left = std::move(root->leftChildren);
    tree.right = std::move(root->rightChildren);
    tree.leftError = std::move(root->leftError);
    tree.rightError = std::move(root->rightError);
    return tree;
}

// --- The runner ----------------------------------------------------------------

// The one way from the workers to the runner: posts under a lock, so that once
// the runner has cleared its pointer (its destructor) nothing more is posted,
// and what was posted before dies with it unread.
struct FolderCompareRunner::Outbox {
    QMutex mutex;
    FolderCompareRunner* target = nullptr;
    std::shared_ptr<std::atomic<bool>> running; // cancel flag of the newest run

    void cancelRunning() {
        QMutexLocker lock(&mutex);
        if (running)
            running->store(true);
        running.reset();
    }

    template <typename Deliver> void post(Deliver deliver) {
        QMutexLocker lock(&mutex);
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target, [runner = target, deliver = std::move(deliver)] { deliver(*runner); },
            Qt::QueuedConnection);
    }

    class Events final : public RunEvents {
      public:
        Events(std::shared_ptr<Outbox> outbox, quint64 generation)
            : outbox_(std::move(outbox)), generation_(generation) {}
        void level(FolderLevelResult&& level) override {
            level.generation = generation_;
            outbox_->post([level = std::move(level)](FolderCompareRunner& runner) {
                if (runner.isCurrent(level.generation))
                    Q_EMIT runner.levelReady(level);
            });
        }
        void rollUp(FolderRollUp&& rollUp) override {
            rollUp.generation = generation_;
            outbox_->post([rollUp = std::move(rollUp)](FolderCompareRunner& runner) {
                if (runner.isCurrent(rollUp.generation))
                    Q_EMIT runner.rolledUp(rollUp);
            });
        }
        void finished() override {
            outbox_->post([generation = generation_](FolderCompareRunner& runner) {
                if (!runner.isCurrent(generation))
                    return;
                if (runner.busyGeneration_ == generation)
                    runner.busy_ = false;
                Q_EMIT runner.finished(generation);
            });
        }

      private:
        std::shared_ptr<Outbox> outbox_;
        quint64 generation_;
    };
};

FolderCompareRunner::FolderCompareRunner(QThreadPool* pool, QObject* parent)
    : QObject(parent), pool_(pool), outbox_(std::make_shared<Outbox>()) {
    outbox_->target = this;
}

FolderCompareRunner::~FolderCompareRunner() {
    QMutexLocker lock(&outbox_->mutex);
    outbox_->target = nullptr;
    if (outbox_->running)
        outbox_->running->store(true);
}

quint64 FolderCompareRunner::nextGeneration() {
    outbox_->cancelRunning();
    return ++generation_;
}

void FolderCompareRunner::cancelAll() {
    outbox_->cancelRunning();
    ++generation_;
    busy_ = false;
}

void FolderCompareRunner::start(quint64 generation, FolderTreeRequest request) {
    if (!isCurrent(generation))
        return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        QMutexLocker lock(&outbox_->mutex);
        if (outbox_->running)
            outbox_->running->store(true);
        outbox_->running = cancelled;
    }
    busyGeneration_ = generation;
    busy_ = true;
    const std::shared_ptr<Run> run = makeRun(request, pool_);
    run->cancelled = std::move(cancelled);
    run->events = std::make_shared<Outbox::Events>(outbox_, generation);
    startNode(rootNode(run, request));
}

} // namespace kestrany
