#include "views/text/side_colouring.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrany {

namespace {

// What both workers of one call share; lives on the UI thread only (the
// watchers' finished signals arrive there).
struct Pending {
    SideHighlights result;
    int remaining = 0;
    std::function<void(SideHighlights)> onDone;
};

SharedHighlights colourOneSide(const QStringList& lines, const QString& language, bool dark) {
    try {
        std::optional<HighlightedLines> pieces = highlightLines(lines, language, dark);
        if (!pieces)
            return nullptr;
        return std::make_shared<const HighlightedLines>(std::move(*pieces));
    } catch (...) {
        // A failing grammar leaves the side uncoloured; it is no failure of the run.
        return nullptr;
    }
}

} // namespace

void colourSidesInBackground(QObject* context, const QStringList& leftLines,
                             const std::optional<QString>& leftLanguage,
                             const QStringList& rightLines,
                             const std::optional<QString>& rightLanguage, bool dark,
                             std::function<void(SideHighlights)> onDone) {
    auto pending = std::make_shared<Pending>();
    pending->onDone = std::move(onDone);
    pending->remaining = (leftLanguage ? 1 : 0) + (rightLanguage ? 1 : 0);
    if (pending->remaining == 0) {
        // Still asynchronous, so callers see one order of events either way.
        QTimer::singleShot(0, context, [pending] { pending->onDone({}); });
        return;
    }
    const auto start = [&](const QStringList& lines, const QString& language, bool isLeft) {
        // The watcher lives in context's thread and dies with context.
        auto* watcher = new QFutureWatcher<SharedHighlights>(context);
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, context, [watcher, pending, isLeft] {
                (isLeft ? pending->result.left : pending->result.right) = watcher->result();
                watcher->deleteLater();
                if (--pending->remaining == 0)
                    pending->onDone(pending->result);
            });
        watcher->setFuture(QtConcurrent::run(
            [lines, language, dark] { return colourOneSide(lines, language, dark); }));
    };
    if (leftLanguage)
        start(leftLines, *leftLanguage, true);
    if (rightLanguage)
        start(rightLines, *rightLanguage, false);
}

} // namespace kestrany
