/*
 * Runs SFTP fetches, metadata queries and folder listings on the network pool and carries host-key
 * questions from the workers back to the application's thread. Each operation builds a request
 * whose host-key check shares the request's abort object, then hands a blocking call to the pool.
 * When that call needs a host key checked, the worker posts to the application object and waits on
 * a future while HostKeyGate consults its store and, for an unknown host, the prompt. The check
 * must not run on the application's own thread, because the wait would block the event loop that
 * has to answer.
 */
#include "remote/ssh/sftp_dispatch.h"

#include "remote/core/remote_workers.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <future>

namespace kestrany {

namespace {

// Key of the table of open questions: host "example.org" with port 22 gives "example.org:22", so
// two ports of one host are asked about separately.
QString hostPortKey(const QString& host, int port) {
    return host + u':' + QString::number(port);
}

} // namespace

// Replies before returning when the key is known, when the store throws, or when there is no
// prompt. Otherwise the reply is parked in asking_ and comes later, through answer().
void HostKeyGate::check(const QString& host, int port, const HostKey& key, Reply reply) {
    try {
        store_.loadKnownHostsFile(knownHostsPath_ ? *knownHostsPath_ : defaultKnownHostsPath());
        if (store_.verify(host, port, key) == KnownHostStore::Verdict::known) {
            reply(nullptr);
            return;
        }
    } catch (...) {
        reply(std::current_exception());
        return;
    }
    // With nobody to ask, checkHostKey applies the store's unknown-host policy; returning normally
    // counts as trust and an exception becomes the reply.
    if (!prompt_) {
        try {
            store_.checkHostKey(host, port, key);
            reply(nullptr);
        } catch (...) {
            reply(std::current_exception());
        }
        return;
    }
    const QString hostPort = hostPortKey(host, port);
    auto& waiting = asking_[hostPort];
    // The check is queued before the prompt is called, so a prompt that answers straight away
    // already finds it in answer().
    waiting.push_back({host, port, key, std::move(reply)});
    if (waiting.size() > 1)
        return; // the question is already open; its answer serves this check too
    const UnknownHostKey question{host, port, hostKeyType(key), hostKeyFingerprint(key)};
    // The prompt may hold the callback longer than the gate lives, so it gets a guarded pointer
    // and its own copy of the table key. The reference waiting is not used past this point, since
    // answer() removes that entry.
    QPointer<HostKeyGate> self(this);
    prompt_->askUnknownHost(question, [self, hostPort](HostKeyDecision decision) {
        if (self)
            self->answer(hostPort, decision);
    });
}

// Settles each check queued for this host and port with one decision. Only the key of the first
// check was shown to the user, so only that one is trusted and possibly written to the file.
void HostKeyGate::answer(const QString& hostPort, HostKeyDecision decision) {
    // Taking the list out first closes the question: a check that arrives from inside a reply
    // opens a new one instead of growing the vector being walked. A second answer finds an empty
    // list and does nothing.
    std::vector<Waiting> waiting = asking_.take(hostPort);
    if (waiting.empty())
        return;
    const Waiting& first = waiting.front();
    if (decision == HostKeyDecision::cancel) {
        for (Waiting& w : waiting)
            w.reply(std::make_exception_ptr(RemoteFetchException(RemoteFetchErrorKind::cancelled,
                                                                 QStringLiteral("Cancelled"))));
        return;
    }
    store_.trust(first.host, first.port, first.key);
    if (decision == HostKeyDecision::acceptAndRemember)
        appendKnownHost(knownHostsPath_ ? *knownHostsPath_ : defaultKnownHostsPath(), first.host,
                        first.port, first.key);
    // The others are checked again: the same key is now known, another one
    // is a mismatch.
    for (Waiting& w : waiting) {
        try {
            store_.verify(w.host, w.port, w.key);
            w.reply(nullptr);
        } catch (...) {
            w.reply(std::current_exception());
        }
    }
}

// The returned function blocks its caller until a verdict is in: it returns normally for a trusted
// key and throws for a refusal, a cancellation or an abort.
HostKeyCheck gateHostKeyCheck(QPointer<HostKeyGate> gate, std::shared_ptr<SshAbort> abort) {
    return [gate, abort](const QString& host, int port, const HostKey& key) {
        // Shared because the worker may leave on an abort while the question is still open; a late
        // answer then sets a promise that nobody reads.
        auto promise = std::make_shared<std::promise<std::exception_ptr>>();
        std::future<std::exception_ptr> answer = promise->get_future();
        // The question is posted to the application object, which outlives
        // every gate, and the gate is looked up there, on its own thread: a
        // gate destroyed meanwhile is never touched.
        QObject* target = QCoreApplication::instance();
        if (!target)
            throw RemoteFetchException(RemoteFetchErrorKind::cancelled,
                                       QStringLiteral("Cancelled"));
        postToReceiver(target, [gate, host, port, key, promise] {
            if (!gate) {
                promise->set_value(std::make_exception_ptr(RemoteFetchException(
                    RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"))));
                return;
            }
            // A promise takes one value and throws on a second set_value, so the flag lets only
            // the first reply through.
            auto once = std::make_shared<bool>(false);
            gate->check(host, port, key, [promise, once](std::exception_ptr error) {
                if (!*once) {
                    *once = true;
                    promise->set_value(error);
                }
            });
        });
        // The user may take a while to answer: no time-out here, only the abort.
        for (;;) {
            // Waiting in slices of 50 ms lets the abort be noticed between them. Without an abort
            // object only the answer ends the loop.
            if (answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
                break;
            if (abort && abort->aborted())
                throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
        }
        std::exception_ptr error;
        // If the last copy of the callback is destroyed without a reply, the promise breaks and
        // get() throws future_error; that ends the wait as a cancellation.
        try {
            error = answer.get();
        } catch (const std::future_error&) {
            // The gate went away with the question unanswered.
            throw RemoteFetchException(RemoteFetchErrorKind::cancelled,
                                       QStringLiteral("Cancelled"));
        }
        if (error)
            std::rethrow_exception(error);
    };
}

namespace {

SftpRequest sftpRequest(const SftpLocation& location, const RemoteCredential& credential,
                        const QPointer<HostKeyGate>& gate, const SftpDispatchOptions& options) {
    SftpRequest request;
    request.location = location;
    request.credential = credential;
    request.connect = options.connect;
    // The check watches the same abort object as the request, so one abort reaches both the
    // transfer and a worker waiting for the user.
    request.hostKeyCheck = gateHostKeyCheck(gate, request.abort);
    return request;
}

} // namespace

void dispatchSftpFetch(const SftpLocation& location, const RemoteCredential& credential,
                       QPointer<HostKeyGate> gate, CancelTokenPtr token, RemoteProgress progress,
                       RemoteFetchDone done, const SftpDispatchOptions& options) {
    SftpRequest request = sftpRequest(location, credential, gate, options);
    // The hook takes its own reference to the abort object before the request is moved into the
    // worker's function below.
    if (token)
        token->setOnCancel([abort = request.abort] { abort->abort(); });
    answerFromNetworkPool<RemoteFetchOutcome>(
        [request = std::move(request), progress = std::move(progress)](QObject* receiver) {
            // Progress is handed over when it moved by a visible step.
            double shown = -1;
            // Starting from -1 lets a first report of 0 through. After that 0.003 is dropped and
            // 0.006 is passed on, which keeps small steps from flooding the receiver's event loop.
            // Capturing by reference is enough because the relay is used only during the blocking
            // fetch.
            const auto relay = [&](double fraction) {
                if (!progress || fraction - shown < 0.005)
                    return;
                shown = fraction;
                postToReceiver(receiver, [progress, fraction] { progress(fraction); });
            };
            return RemoteFetchOutcome(fetchSftpFileBlocking(request, relay));
        },
        std::move(done));
}

void dispatchSftpMetadata(const SftpLocation& location, const RemoteCredential& credential,
                          QPointer<HostKeyGate> gate, RemoteMetadataDone done,
                          const SftpDispatchOptions& options) {
    answerFromNetworkPool<RemoteMetadataOutcome>(
        [request = sftpRequest(location, credential, gate, options)](QObject*) {
            return RemoteMetadataOutcome(fetchSftpMetadataBlocking(request));
        },
        std::move(done));
}

std::vector<DirEntry> sftpDirEntries(const SftpLocation& folder,
                                     const std::vector<SftpDirEntry>& entries) {
    std::vector<DirEntry> out;
    out.reserve(entries.size());
    for (const SftpDirEntry& e : entries)
        out.emplace_back(e.name, sftpChildLocation(folder, e.name), e.isDirectory, e.size,
                         e.modified.value_or(QDateTime()));
    return out;
}

void SftpLister::list(const QString& pathOrLocation, QObject* context,
                      std::function<void(RemoteListResult)> done) {
    // Text that does not parse as a remote location, or parses as another kind, leaves the root as
    // the folder to list.
    SftpLocation target = root_;
    if (const auto parsed = parseRemoteLocation(pathOrLocation))
        if (const auto* sftp = std::get_if<SftpLocation>(&*parsed))
            target = *sftp;
    // The context may be destroyed while the listing runs, so the answer gets a guarded pointer to
    // it.
    QPointer<QObject> guard(context);
    using Outcome = ListOutcome<std::vector<DirEntry>>;
    answerFromNetworkPool<Outcome>(
        [request = sftpRequest(target, credential_, gate_, options_)](QObject*) {
            return Outcome(sftpDirEntries(request.location, listSftpDirectoryBlocking(request)));
        },
        listAnswer<RemoteListResult>(guard, std::move(done)));
}

} // namespace kestrany
