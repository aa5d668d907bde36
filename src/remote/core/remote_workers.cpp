#include "remote/core/remote_workers.h"

#include <QThreadPool>

namespace kestrany {

QThreadPool& remoteNetworkPool() {
    // Shared by every blocking client; sized so that a few slow servers of
    // one protocol leave threads for the others.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

RemoteFetchException asRemoteFetchException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RemoteFetchException& e) {
        return e;
    } catch (const std::exception& e) {
        return RemoteFetchException(RemoteFetchErrorKind::unknown, QString::fromUtf8(e.what()));
    } catch (...) {
        return RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("unknown error"));
    }
}

} // namespace kestrany
