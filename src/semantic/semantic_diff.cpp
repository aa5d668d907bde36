#include "semantic/semantic_diff.h"

#include "diff/language.h"
#include "diff/line_diff.h"
#include "frontends/deferred_bodies.h"
#include "frontends/front_ends.h"
#include "semantic/semantic_rows.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

namespace kestrany {

namespace {

// Set on the workers below, so that work already on one runs in place.
thread_local bool onSemanticWorker = false;

// Workers with kSemanticStackBytes of stack. The parsers bound their nesting
// for that stack, and the trees are built and dropped there too (dropping a
// deep tree recurses as deep as it is). The workers stay alive between calls:
// a fresh thread per call costs more than a small diff (a new allocator arena
// faults in all its memory again).
QThreadPool& semanticWorkers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // never destroyed: callers may run until exit
        p->setStackSize(static_cast<uint>(kSemanticStackBytes));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// The right side when a worker of its own parsed it: that worker drops the
// tree once released, so that its memory goes back to the allocator arena it
// came from (freeing on another thread costs the allocating one far more).
struct RightSide {
    std::optional<UsirNode> tree;
    QSemaphore parsed;
    QSemaphore released;
};

using frontends::DeferredBody;
using frontends::DeferredBodyList;
using frontends::FrontEnd;
using frontends::StagedParse;

// The bodies that must run, shared out between the threads that call run():
// each takes the next one not taken yet.
struct BodyQueue {
    std::vector<DeferredBody*> bodies;
    std::atomic<std::size_t> next{0};

    void run() {
        for (std::size_t i = next.fetch_add(1); i < bodies.size(); i = next.fetch_add(1))
            bodies[i]->run();
    }
};

// Workers beyond the two sides' that help run the bodies when the pool has
// them idle (never waited for).
constexpr int kBodyHelpers = 2;

// The right side of a staged parse on a worker of its own, and the points at
// which the two threads meet: both sides' declarations parsed; the bodies to
// run known (or the run called off); the right's share of them run; all of
// them run; the right tree made.
struct StagedRightSide {
    std::optional<StagedParse> parse;
    BodyQueue queue;
    bool calledOff = false;
    std::optional<UsirNode> tree;
    QSemaphore declared;
    QSemaphore shared;
    QSemaphore ranItsShare;
    QSemaphore helpersRan; // one release per helper
    QSemaphore allRan;
    QSemaphore parsed;
    QSemaphore released;
};

// Both trees of one comparison. Kept until the rows are out; then the left
// tree is dropped on the thread that built it, and the right one on its own
// worker.
struct Trees {
    std::optional<UsirNode> left;
    std::optional<UsirNode> right;
    std::shared_ptr<RightSide> rightSide;
    std::shared_ptr<StagedRightSide> stagedRightSide;

    Trees() = default;
    Trees(const Trees&) = delete;
    Trees& operator=(const Trees&) = delete;
    ~Trees() {
        // This handle first, so that the worker's is the last one.
        right.reset();
        if (rightSide)
            rightSide->released.release();
        if (stagedRightSide)
            stagedRightSide->released.release();
    }
};

// Runs `work(trees)` on a semantic worker and waits for its rows. The worker
// drops the trees `work` leaves only after handing the rows over: the caller
// never waits for them. Any failure becomes "no result".
template <typename Work> std::optional<DiffRows> onLargeStack(Work work) {
    const auto guarded = [&work](Trees& trees) -> std::optional<DiffRows> {
        try {
            return work(trees);
        } catch (...) {
            return std::nullopt;
        }
    };
    if (onSemanticWorker) {
        Trees trees;
        return guarded(trees);
    }
    std::optional<DiffRows> result;
    QSemaphore done;
    semanticWorkers().start([&] {
        onSemanticWorker = true;
        Trees trees;
        result = guarded(trees);
        done.release();
        // Nothing of the caller's is touched after this: `trees` is ours.
    });
    done.acquire();
    return result;
}

QString joinLines(const QStringList& lines) {
    return lines.join(u'\n');
}

std::optional<UsirNode> parseGuarded(const QString& language, const QStringList& lines) {
    try {
        return parseSource(language, joinLines(lines));
    } catch (...) {
        return std::nullopt;
    }
}

// Both sides in stages: the declarations of each, then the function bodies,
// each set of equal ones once, shared out between the two threads, then the
// trees. With no second worker free, all of it here, one after the other.
void parseBothStaged(Trees& trees, const FrontEnd& leftFrontEnd, const QStringList& leftLines,
                     const FrontEnd& rightFrontEnd, const QStringList& rightLines) {
    auto side = std::make_shared<StagedRightSide>();
    const bool beside = semanticWorkers().tryStart([side, &rightFrontEnd, rightLines] {
        onSemanticWorker = true;
        side->parse.emplace(rightFrontEnd, joinLines(rightLines));
        side->declared.release();
        side->shared.acquire();
        if (!side->calledOff) {
            side->queue.run();
            side->ranItsShare.release();
            side->allRan.acquire();
            side->tree = side->parse->finish();
        }
        side->parsed.release();
        side->released.acquire();
        side->tree.reset();
        side->parse.reset();
    });
    if (!beside) {
        StagedParse left(leftFrontEnd, joinLines(leftLines));
        StagedParse right(rightFrontEnd, joinLines(rightLines));
        if (left.failed() || right.failed())
            return;
        DeferredBodyList* const lists[] = {&left.bodies(), &right.bodies()};
        BodyQueue queue;
        queue.bodies = frontends::shareEqualBodies(lists);
        queue.run();
        trees.left = left.finish();
        trees.right = right.finish();
        return;
    }
    // From here on the worker waits for this thread at each point, so every
    // way out passes each point once; the worker drops its side when the
    // trees are released.
    bool sharedOut = false;
    int helpers = 0;
    bool allRan = false;
    std::optional<StagedParse> left;
    try {
        left.emplace(leftFrontEnd, joinLines(leftLines));
        side->declared.acquire();
        if (!left->failed() && !side->parse->failed()) {
            DeferredBodyList* const lists[] = {&left->bodies(), &side->parse->bodies()};
            side->queue.bodies = frontends::shareEqualBodies(lists);
            sharedOut = true;
            side->shared.release();
            while (helpers < kBodyHelpers && semanticWorkers().tryStart([side] {
                onSemanticWorker = true;
                side->queue.run();
                side->helpersRan.release();
            }))
                ++helpers;
            side->queue.run();
            side->ranItsShare.acquire();
            side->helpersRan.acquire(helpers);
            allRan = true;
            side->allRan.release();
            trees.left = left->finish();
        }
    } catch (...) {
        trees.left.reset();
    }
    if (!sharedOut) {
        side->calledOff = true;
        side->shared.release();
    } else if (!allRan) {
        // Failed with the bodies shared out: every thread that runs them is
        // done before they go.
        side->ranItsShare.acquire();
        side->helpersRan.acquire(helpers);
        side->allRan.release();
    }
    // The right tree may hold results of left bodies: made before they go.
    side->parsed.acquire();
    if (trees.left)
        trees.right = side->tree;
    trees.stagedRightSide = std::move(side);
}

// Parses the two sides into `trees`, the right one on a second worker when
// one is free (never waiting for one: a busy pool parses both here, one after
// the other). Runs on a semantic worker.
void parseBoth(Trees& trees, const QString& leftLanguage, const QStringList& leftLines,
               const QString& rightLanguage, const QStringList& rightLines) {
    const FrontEnd* leftFrontEnd = frontends::stagedFrontEnd(leftLanguage);
    const FrontEnd* rightFrontEnd = frontends::stagedFrontEnd(rightLanguage);
    if (leftFrontEnd && rightFrontEnd) {
        parseBothStaged(trees, *leftFrontEnd, leftLines, *rightFrontEnd, rightLines);
        return;
    }
    auto side = std::make_shared<RightSide>();
    // Copies of the inputs: the worker outlives this call.
    const bool beside = semanticWorkers().tryStart([side, rightLanguage, rightLines] {
        onSemanticWorker = true;
        side->tree = parseGuarded(rightLanguage, rightLines);
        side->parsed.release();
        side->released.acquire();
        side->tree.reset();
    });
    trees.left = parseGuarded(leftLanguage, leftLines);
    if (beside) {
        side->parsed.acquire();
        trees.right = side->tree;
        trees.rightSide = std::move(side);
    } else {
        trees.right = parseGuarded(rightLanguage, rightLines);
    }
}

} // namespace

std::optional<UsirNode> parseSource(const QString& language, const QString& source) {
    return frontends::parseWithFrontEnd(language, source);
}

std::optional<DiffRows> semanticDiff(const QStringList& left, const QStringList& right,
                                     const QString& language, const DiffOptions& options) {
    if (!isSemanticLanguage(language))
        return std::nullopt;
    const QString rightLanguage =
        isSemanticLanguage(options.rightLanguage) ? *options.rightLanguage : language;
    return onLargeStack([&](Trees& trees) -> std::optional<DiffRows> {
        parseBoth(trees, language, left, rightLanguage, right);
        if (!trees.left || !trees.right)
            return std::nullopt;
        return diffUsirTrees(left, right, language, *trees.left, options, rightLanguage,
                             *trees.right);
    });
}

DiffRows computeDiff(const QStringList& left, const QStringList& right,
                     const DiffOptions& options) {
    return computeLineDiff(left, right, options, &semanticDiff);
}

std::optional<DiffRows> runSemanticDiffRequest(const SemanticDiffRequest& request) {
    return onLargeStack([&](Trees& trees) -> std::optional<DiffRows> {
        parseBoth(trees, request.leftLanguage, request.leftLines, request.rightLanguage,
                  request.rightLines);
        if (!trees.left || !trees.right)
            return std::nullopt;
        return diffUsirTrees(request.leftLines, request.rightLines, request.leftLanguage,
                             *trees.left, request.options, request.rightLanguage, *trees.right);
    });
}

} // namespace kestrany
