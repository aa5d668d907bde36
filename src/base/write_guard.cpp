#include "base/write_guard.h"

#include <atomic>

namespace kestrany {

namespace {
// Process-wide; only the UI thread changes it, atomic so that a stray check
// from another thread reads a value instead of racing.
std::atomic<int> flowDepth{0};
} // namespace

WriteGuard::Flow::Flow() {
    if (flowDepth.load() >= 1)
        throw StateError(
            QStringLiteral("WriteGuard.run is not reentrant. A save flow is already in progress."));
    ++flowDepth;
}

WriteGuard::Flow::~Flow() {
    --flowDepth;
}

void WriteGuard::checkWrite(const QString& path) {
    if (flowDepth.load() != 0)
        return;
    throw StateError(
        QStringLiteral("User-file write to \"") + path +
        QStringLiteral("\" attempted outside WriteGuard.run(). All writes to user files must go "
                       "through an explicit save flow."));
}

int WriteGuard::depth() {
    return flowDepth.load();
}

} // namespace kestrany
