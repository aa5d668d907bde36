#include "semantic/semantic_diff.h"

#include "diff/language.h"
#include "diff/line_diff.h"
#include "frontends/front_ends.h"
#include "semantic/semantic_rows.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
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

// Both trees of one comparison. Kept until the rows are out; then the left
// tree is dropped on the thread that built it, and the right one on its own
// worker.
struct Trees {
    std::optional<UsirNode> left;
    std::optional<UsirNode> right;
    std::shared_ptr<RightSide> rightSide;

    Trees() = default;
    Trees(const Trees&) = delete;
    Trees& operator=(const Trees&) = delete;
    ~Trees() {
        // This handle first, so that the worker's is the last one.
        right.reset();
        if (rightSide)
            rightSide->released.release();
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

// Parses the two sides into `trees`, the right one on a second worker when
// one is free (never waiting for one: a busy pool parses both here, one after
// the other). Runs on a semantic worker.
void parseBoth(Trees& trees, const QString& leftLanguage, const QStringList& leftLines,
               const QString& rightLanguage, const QStringList& rightLines) {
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
