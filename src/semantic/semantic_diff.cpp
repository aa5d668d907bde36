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
// bodies take. Four kept up with two sides' declarations in the benches and
// beat six (every stage of a comparison runs slower on a worker that has just
// woken, so a worker more costs as much as it takes over); nine and twelve
// were slower again.
constexpr int kBodyHelpers = 4;
constexpr qsizetype kLinesPerHelper = 1000;

// A side's longest top-level declaration, when it is long enough for its
// inner line diff to be worked out ahead: lines 0-based, the end inclusive.
struct LongestDeclaration {
    int start = -1;
    int end = -1;
    frontends::DeclClass cls = frontends::DeclClass::function;
    std::optional<QString> name;
};

// Declarations shorter than this are diffed in place: the work ahead pays
// only where one declaration holds most of a large file (a namespace).
constexpr int kLinesAhead = 400;

int lineCount(const frontends::ParsedDecl& declaration) {
    return declaration.endLine - declaration.startLine + 1;
}

LongestDeclaration linesOf(const frontends::ParsedDecl& declaration) {
    return {declaration.startLine - 1, declaration.endLine - 1, declaration.cls, declaration.name};
}

LongestDeclaration longestDeclaration(const std::optional<frontends::StagedParse>& parse) {
    LongestDeclaration longest;
    const frontends::DeclList* declarations = parse ? parse->declarations() : nullptr;
    if (!declarations)
        return longest;
    for (const auto& declaration : *declarations) {
        const int lines = lineCount(*declaration);
        if (lines >= kLinesAhead && lines > longest.end - longest.start + 1)
            longest = linesOf(*declaration);
    }
    return longest;
}

// The right side of a staged parse on a worker of its own. The worker parses
// it, runs bodies with the others, makes the tree once all of them have run
// and drops it when released.
struct StagedRightSide {
    // The matching compares statements only whole, within their function's
    // hash: the bodies give statements that stand for their subtrees.
    std::shared_ptr<BodyPipeline> pipeline = std::make_shared<BodyPipeline>(2, true);
    std::optional<StagedParse> parse;
    std::optional<UsirNode> tree;
    QSemaphore parsed;
    QSemaphore released;
    // Released once whoever starts the comparison has tried to start the
    // right side's worker; `beside` tells whether it runs.
    QSemaphore decided;
    bool beside = false;
    // Released once for each side (0 left, 1 right) as its declaration for
    // the work ahead is set: the first top-level one that holds items and is
    // long enough, as soon as its lines are known (a namespace around the
    // whole file is known right after the lexing), else the longest one once
    // all are parsed (or none, where the side failed).
    QSemaphore declarationsKnown;
    LongestDeclaration longest[2];
    bool handedOver[2] = {false, false}; // each by the thread parsing its side

    void handOver(int side, const LongestDeclaration& declaration) {
        if (handedOver[side])
            return;
        handedOver[side] = true;
        longest[side] = declaration;
        declarationsKnown.release();
    }
    // Called only while that side's declarations are parsed.
    StagedParse::OuterDeclarationListener outerDeclarationsOf(int side) {
        return [this, side](const frontends::ParsedDecl& declaration) {
            if (lineCount(declaration) >= kLinesAhead)
                handOver(side, linesOf(declaration));
        };
    }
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

// Runs `work(trees)` on a semantic worker and waits for its rows; `meanwhile()`
// runs here once the worker is on its way (before `work` where that runs in
// place). The worker drops the trees `work` leaves only after handing the rows
// over: the caller never waits for them. Any failure becomes "no result".
template <typename Work, typename Meanwhile>
std::optional<DiffRows> onLargeStack(Work work, Meanwhile meanwhile) {
    const auto guarded = [&work](Trees& trees) -> std::optional<DiffRows> {
        try {
            return work(trees);
        } catch (...) {
            return std::nullopt;
        }
    };
    if (onSemanticWorker) {
        meanwhile();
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
    meanwhile();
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

// Runs bodies until none is left to start, lowering the side's functions
// meanwhile when its declarations were parsed.
void runBodies(std::optional<StagedParse>& parse, BodyPipeline& pipeline) {
    if (parse)
        parse->lowerWhileBodiesRun(pipeline);
    else
        pipeline.work();
}

// The right side of a staged parse started from the thread that starts the
// comparison, as soon as the left side's worker is on its way, and then the
// body helpers: the sides begin their parses about together and neither
// spends its time waking the others.
void startStagedRightSide(const std::shared_ptr<StagedRightSide>& side,
                          const FrontEnd& rightFrontEnd, const QStringList& rightLines,
                          qsizetype lines) {
    try {
        side->beside = semanticWorkers().tryStart([side, &rightFrontEnd, rightLines] {
            onSemanticWorker = true;
            try {
                side->parse.emplace(rightFrontEnd, joinLines(rightLines), *side->pipeline,
                                    side->outerDeclarationsOf(1));
            } catch (...) {
                side->parse.reset();
            }
            side->handOver(1, longestDeclaration(side->parse));
            side->pipeline->close();
            runBodies(side->parse, *side->pipeline);
            side->pipeline->waitAllRun();
            if (side->parse && !side->parse->failed())
                side->tree = side->parse->finish();
            side->parsed.release();
            side->released.acquire();
            side->tree.reset();
            side->parse.reset();
        });
    } catch (...) {
        side->beside = false;
    }
    side->decided.release();
    if (!side->beside)
        return;
    const int helpers =
        static_cast<int>(std::min<qsizetype>(kBodyHelpers, lines / kLinesPerHelper));
    for (int helper = 0; helper < helpers; ++helper) {
        try {
            if (!semanticWorkers().tryStart([pipeline = side->pipeline] {
                    onSemanticWorker = true;
                    pipeline->work();
                }))
                break;
        } catch (...) {
            break;
        }
    }
}

// Both sides in stages: the declarations of each, their function bodies run
// meanwhile (each set of equal ones once) by the two sides' threads and up to
// kBodyHelpers more, then the trees. The left side here; the right one on the
// worker startStagedRightSide started, or here after the left one when none
// was free.
void parseBothStaged(Trees& trees, const std::shared_ptr<StagedRightSide>& side,
                     const FrontEnd& leftFrontEnd, const QStringList& leftLines,
                     const FrontEnd& rightFrontEnd, const QStringList& rightLines) {
    BodyPipeline& pipeline = *side->pipeline;
    std::optional<StagedParse>& left = trees.leftParse;
    try {
        left.emplace(leftFrontEnd, joinLines(leftLines), pipeline, side->outerDeclarationsOf(0));
    } catch (...) {
        left.reset();
    }
    side->handOver(0, longestDeclaration(left));
    pipeline.close();
    side->decided.acquire();
    if (!side->beside) {
        try {
            trees.rightParse.emplace(rightFrontEnd, joinLines(rightLines), pipeline,
                                     side->outerDeclarationsOf(1));
        } catch (...) {
            trees.rightParse.reset();
        }
        side->handOver(1, longestDeclaration(trees.rightParse));
        pipeline.close();
        if (!trees.rightParse)
            return;
        StagedParse& right = *trees.rightParse;
        pipeline.work();
        if (!left || left->failed() || right.failed())
            return;
        trees.left = left->finish();
        trees.right = right.finish();
        return;
    }
    // From here every way out releases the right side's worker (the trees
    // do), and waits for all bodies to run and for the right tree: both may
    // read bodies of the left side, which go with the trees.
    trees.stagedRightSide = side;
    runBodies(left, pipeline);
    pipeline.waitAllRun();
    if (left && !left->failed())
        trees.left = left->finish();
    side->parsed.acquire();
    if (trees.left && side->tree)
        trees.right = side->tree;
    else
        trees.left.reset();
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

namespace {

// The rows of the two sides: parsed (in stages where both front ends have
// them) and matched on a semantic worker.
std::optional<DiffRows> diffSides(const QStringList& left, const QString& leftLanguage,
                                  const QStringList& right, const QString& rightLanguage,
                                  const DiffOptions& options) {
    // The lines as the rows compare them, prepared by the thread that asks
    // for the comparison while the workers parse (it would only wait for
    // them otherwise). Where the comparison runs in place, on a worker
    // already, nothing runs beside the parse, and the matching strips and
    // interns only the slices it needs.
    std::optional<PreparedLines> prepared;
    QSemaphore preparedReady;
    RowsAhead ahead;
    const auto prepare = [&] {
        if (onSemanticWorker)
            return;
        try {
            prepared = prepareLines(left, leftLanguage, right, rightLanguage);
            prepared->ahead = &ahead;
        } catch (...) {
            prepared.reset();
        }
    };
    const auto match = [&](const Trees& trees) -> std::optional<DiffRows> {
        if (!trees.left || !trees.right)
            return std::nullopt;
        preparedReady.acquire();
        return diffUsirTrees(left, right, leftLanguage, *trees.left, options, rightLanguage,
                             *trees.right, prepared ? &*prepared : nullptr);
    };
    const FrontEnd* leftFrontEnd = frontends::stagedFrontEnd(leftLanguage);
    const FrontEnd* rightFrontEnd = frontends::stagedFrontEnd(rightLanguage);
    if (!leftFrontEnd || !rightFrontEnd) {
        return onLargeStack(
            [&](Trees& trees) {
                parseBoth(trees, leftLanguage, left, rightLanguage, right);
                return match(trees);
            },
            [&] {
                prepare();
                preparedReady.release();
            });
    }
    const auto side = std::make_shared<StagedRightSide>();
    return onLargeStack(
        [&](Trees& trees) {
            parseBothStaged(trees, side, *leftFrontEnd, left, *rightFrontEnd, right);
            return match(trees);
        },
        [&] {
            startStagedRightSide(side, *rightFrontEnd, right, left.size() + right.size());
            prepare();
            if (!prepared) {
                preparedReady.release();
                return;
            }
            // Where one long declaration of a name on each side is likely to be
            // paired and diffed line by line (a namespace around a whole file),
            // its inner line diff is worked out here while the sides parse its
            // items and the trees are finished; the matching waits for it.
            side->declarationsKnown.acquire(2);
            const LongestDeclaration l = side->longest[0];
            const LongestDeclaration r = side->longest[1];
            preparedReady.release();
            if (l.start < 0 || r.start < 0 || l.cls != r.cls || l.name != r.name)
                return;
            workOutRowsAhead(left, leftLanguage, right, rightLanguage, *prepared, l.start, l.end,
                             r.start, r.end, ahead);
        });
}

} // namespace

std::optional<DiffRows> semanticDiff(const QStringList& left, const QStringList& right,
                                     const QString& language, const DiffOptions& options) {
    if (!isSemanticLanguage(language))
        return std::nullopt;
    const QString rightLanguage =
        isSemanticLanguage(options.rightLanguage) ? *options.rightLanguage : language;
    return diffSides(left, language, right, rightLanguage, options);
}

DiffRows computeDiff(const QStringList& left, const QStringList& right,
                     const DiffOptions& options) {
    return computeLineDiff(left, right, options, &semanticDiff);
}

std::optional<DiffRows> runSemanticDiffRequest(const SemanticDiffRequest& request) {
    return diffSides(request.leftLines, request.leftLanguage, request.rightLines,
                     request.rightLanguage, request.options);
}

} // namespace kestrany
