#pragma once

// What the blocking protocol clients (SFTP, FTP) share to run off the caller's
// thread: a pool of their own, the queued answer, and a failure of any kind
// turned into a fetch failure.

#include "remote/core/remote_fetch.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <utility>
#include <variant>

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

// Runs work(receiver) on the network pool and gives its outcome to done on the
// calling thread; any exception work throws becomes the outcome's failure.
// The receiver lives on the calling thread until done has run: work may post
// progress to it.
// A folder listing's outcome, and a lister's answer for it: the entries, or the
// failure's message as the error; nothing once the lister's context is gone.
template <typename Entries> using ListOutcome = std::variant<Entries, RemoteFetchException>;
template <typename Result>
std::function<void(ListOutcome<decltype(Result::entries)>)>
listAnswer(QPointer<QObject> context, std::function<void(Result)> done) {
    using Entries = decltype(Result::entries);
    return [context, done = std::move(done)](ListOutcome<Entries> outcome) {
        if (!context)
            return;
        Result result;
        if (auto* failure = std::get_if<RemoteFetchException>(&outcome))
            result.error = failure->message();
        else
            result.entries = std::get<Entries>(std::move(outcome));
        done(std::move(result));
    };
}

template <typename Outcome, typename Work>
void answerFromNetworkPool(Work work, std::function<void(Outcome)> done) {
    auto* receiver = new QObject;
    remoteNetworkPool().start([work = std::move(work), receiver, done = std::move(done)]() mutable {
        Outcome outcome = RemoteFetchException(RemoteFetchErrorKind::unknown, {});
        try {
            outcome = work(receiver);
        } catch (...) {
            outcome = asRemoteFetchException(std::current_exception());
        }
        postToReceiver(receiver,
                       [receiver, done = std::move(done), outcome = std::move(outcome)]() mutable {
                           done(std::move(outcome));
                           receiver->deleteLater();
                       });
    });
}

} // namespace kestrany
