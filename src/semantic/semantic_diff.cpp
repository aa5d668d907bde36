#include "semantic/semantic_diff.h"

#include "engine/language.h"
#include "engine/line_diff.h"
#include "semantic/semantic_rows.h"
#include "frontends/front_ends.h"

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>

namespace kestrany {

namespace {

// Runs `work` on a semantic worker and waits for it. Any failure becomes "no
// result".
template <typename Work> std::optional<DiffRows> onLargeStack(Work work) {
    const auto guarded = [&work]() -> std::optional<DiffRows> {
        try {
            return work();
        } catch (...) {
            return std::nullopt;
        }
    };
    if (onSemanticWorker())
        return guarded();
    std::optional<DiffRows> result;
    QSemaphore done;
    semanticWorkers().start([&] {
        markSemanticWorker();
        result = guarded();
        done.release();
    });
    done.acquire();
    return result;
}

QString joinLines(const QStringList& lines) {
    return lines.join(u'\n');
}

struct Trees {
    std::optional<UsirNode> left;
    std::optional<UsirNode> right;
};

// Parses the two sides, the right one on a second worker when one is free
// (never waiting for one: a busy pool parses both here, one after the other).
// Runs on a semantic worker.
Trees parseBoth(const QString& leftLanguage, const QStringList& leftLines,
                const QString& rightLanguage, const QStringList& rightLines) {
    Trees trees;
    QSemaphore rightDone;
    const auto parseRight = [&] {
        markSemanticWorker();
        try {
            trees.right = parseSource(rightLanguage, joinLines(rightLines));
        } catch (...) {
            trees.right.reset();
        }
        rightDone.release();
    };
    const bool beside = semanticWorkers().tryStart(parseRight);
    try {
        trees.left = parseSource(leftLanguage, joinLines(leftLines));
    } catch (...) {
        trees.left.reset();
    }
    if (beside)
        rightDone.acquire();
    else
        parseRight();
    return trees;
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
    return onLargeStack([&]() -> std::optional<DiffRows> {
        Trees trees = parseBoth(language, left, rightLanguage, right);
        if (!trees.left || !trees.right)
            return std::nullopt;
        std::optional<DiffRows> rows = diffUsirTrees(left, right, language, *trees.left,
                                                     options, rightLanguage, *trees.right);
        dropLater(std::move(trees));
        return rows;
    });
}

DiffRows computeDiff(const QStringList& left, const QStringList& right,
                     const DiffOptions& options) {
    return computeLineDiff(left, right, options, &semanticDiff);
}

std::optional<DiffRows> runSemanticDiffRequest(const SemanticDiffRequest& request) {
    return onLargeStack([&]() -> std::optional<DiffRows> {
        Trees trees = parseBoth(request.leftLanguage, request.leftLines, request.rightLanguage,
                                request.rightLines);
        if (!trees.left || !trees.right)
            return std::nullopt;
        std::optional<DiffRows> rows =
            diffUsirTrees(request.leftLines, request.rightLines, request.leftLanguage,
                          *trees.left, request.options, request.rightLanguage, *trees.right);
        dropLater(std::move(trees));
        return rows;
    });
}

} // namespace kestrany
