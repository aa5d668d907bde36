#pragma once

// What the blocking protocol clients (SFTP, FTP) share to run off the caller's
// thread: a pool of their own, the queued answer, and a failure of any kind
// turned into a fetch failure.

#include "remote/core/remote_fetch.h"

#include <QMetaObject>
#include <QObject>
#include <exception>
#include <utility>

class QThreadPool;

namespace kestrany {

// Network operations wait most of their time, so they get a pool of their own
// instead of taking the computing threads of the global one.
QThreadPool& remoteNetworkPool();

// Runs fn on the receiver's thread, or drops it when the receiver is gone.
template <typename Fn> void postToReceiver(QObject* receiver, Fn fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

// The failure as the fetch reports it: a RemoteFetchException as it is, any
// other exception as an unknown failure with its message.
RemoteFetchException asRemoteFetchException(std::exception_ptr error);

} // namespace kestrany
