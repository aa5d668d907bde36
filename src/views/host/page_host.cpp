#include "views/host/page_host.h"

namespace kestrany {

PageHost::~PageHost() = default;

QStringList PageHost::pathHistory() const {
    return {};
}

void PageHost::fetchRemote(const QString&) {}

void PageHost::cancelRemoteFetch(const QString&) {}

bool PageHost::isWatchingRemote(const QString&) const {
    return false;
}

void PageHost::startRemoteWatch(const QString&) {}

void PageHost::stopRemoteWatch(const QString&) {}

void PageHost::openInExternalEditor(const QString&,
                                    std::function<void(std::optional<QString>)> done) {
    // A host without editors opens nothing and has nothing to report.
    if (done)
        done(std::nullopt);
}

} // namespace kestrany
