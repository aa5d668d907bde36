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

using frontends::BodyPipeline;
using frontends::FrontEnd;
using frontends::StagedParse;

// Workers beyond the two sides' that run function bodies while the sides are
// parsed, when the pool has them idle (never waited for): one for each so
// many lines of input, since waking a worker costs more than a few small
// bodies take. Bodies come faster than two helpers run them: with two, a
// large file's side still had about as long again of bodies left once its
// declarations were parsed; with six, almost none.
constexpr int kBodyHelpers = 6;
constexpr qsizetype kLinesPerHelper = 1000;

// The right side of a staged parse on a worker of its own. The worker parses
// it, runs bodies with the others, makes the tree once all of them have run
// and drops it when released.
struct StagedRightSide {
    std::shared_ptr<BodyPipeline> pipeline;
    std::optional<StagedParse> parse;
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
    std::shared_ptr<StagedRightSide> stagedRightSide;
    // The staged parses made on this thread: their declarations and bodies go
    // after the rows too.
    std::optional<StagedParse> leftParse;
    std::optional<StagedParse> rightParse;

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

// The lines joined by "\n", as QStringList::join gives them, written in one
// pass: a large file's join is on the way to every parse.
QString joinLines(const QStringList& lines) {
    qsizetype length = lines.size() - 1;
    for (const QString& line : lines)
        length += line.size();
    if (length <= 0)
        return QString();
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            *out++ = u'\n';
        const QString& line = lines.at(i);
        out = std::copy(line.constData(), line.constData() + line.size(), out);
    }
    return text;
}

std::optional<UsirNode> parseGuarded(const QString& language, const QStringList& lines) {
    try {
        return parseSource(language, joinLines(lines));
    } catch (...) {
        return std::nullopt;
    }
}

// Both sides in stages: the declarations of each, their function bodies run
// meanwhile (each set of equal ones once) by the two sides' threads and up to
// kBodyHelpers more, then the trees. With no second worker free, all of it
// here, one after the other.
void parseBothStaged(Trees& trees, const FrontEnd& leftFrontEnd, const QStringList& leftLines,
                     const FrontEnd& rightFrontEnd, const QStringList& rightLines) {
    auto pipeline = std::make_shared<BodyPipeline>(2);
    auto side = std::make_shared<StagedRightSide>();
    side->pipeline = pipeline;
    const qsizetype lines = leftLines.size() + rightLines.size();
    const int helpers =
        static_cast<int>(std::min<qsizetype>(kBodyHelpers, lines / kLinesPerHelper));
    // The right side's worker wakes the helpers: the left side starts parsing
    // at once.
    const bool beside = semanticWorkers().tryStart([side, &rightFrontEnd, rightLines, helpers] {
        onSemanticWorker = true;
        for (int helper = 0; helper < helpers; ++helper) {
            if (!semanticWorkers().tryStart([pipeline = side->pipeline] {
                    onSemanticWorker = true;
                    pipeline->work();
                }))
                break;
        }
        try {
            side->parse.emplace(rightFrontEnd, joinLines(rightLines), *side->pipeline);
        } catch (...) {
            side->parse.reset();
        }
        side->pipeline->close();
        side->pipeline->work();
        side->pipeline->waitAllRun();
        if (side->parse && !side->parse->failed())
            side->tree = side->parse->finish();
        side->parsed.release();
        side->released.acquire();
        side->tree.reset();
        side->parse.reset();
    });
    if (!beside) {
        StagedParse& left = trees.leftParse.emplace(leftFrontEnd, joinLines(leftLines), *pipeline);
        pipeline->close();
        StagedParse& right =
            trees.rightParse.emplace(rightFrontEnd, joinLines(rightLines), *pipeline);
        pipeline->close();
        pipeline->work();
        if (left.failed() || right.failed())
            return;
        trees.left = left.finish();
        trees.right = right.finish();
        return;
    }
    // Every way out waits for all bodies to run and for the right tree: both
    // may read bodies of the left side, which go with the trees.
    std::optional<StagedParse>& left = trees.leftParse;
    try {
        left.emplace(leftFrontEnd, joinLines(leftLines), *pipeline);
    } catch (...) {
        left.reset();
    }
    pipeline->close();
    pipeline->work();
    pipeline->waitAllRun();
    if (left && !left->failed())
        trees.left = left->finish();
    side->parsed.acquire();
    if (trees.left && side->tree)
        trees.right = side->tree;
    else
        trees.left.reset();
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
