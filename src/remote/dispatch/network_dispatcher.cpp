/*
 * Routes each fetch or metadata look-up to the client for its location's protocol, and offers the
 * same fetches in a blocking form. NetworkRemoteDispatcher tests the location's kinds in turn and
 * hands done to a single client, along with what that protocol needs: TLS options for HTTP and
 * FTP, the host key gate for SFTP, cloud_ for Azure and Google. BlockingRemoteFetcher sends every
 * kind but SFTP through dispatcher_ and waits for the answer. SFTP bypasses it, so that keys are
 * checked against the store the caller passes in.
 */
#include "remote/dispatch/network_dispatcher.h"

#include "base/answer_wait.h"
#include "remote/cloud/s3_client.h"
#include "remote/ftp/ftp_dispatch.h"
#include "remote/http/http_client.h"
#include "remote/ssh/sftp_dispatch.h"

#include <QTimer>

namespace kestrany {

namespace {

// There is one overload per kind and no catch-all, so a kind added to RemoteLocation stops this
// from compiling until it is named. The if chains further down would still compile and answer the
// new kind as unavailable.
QString protocolName(const RemoteLocation& location) {
    struct Visitor {
        QString operator()(const HttpLocation&) const { return QStringLiteral("HTTP"); }
        QString operator()(const SftpLocation&) const { return QStringLiteral("SFTP"); }
        QString operator()(const S3Location&) const { return QStringLiteral("S3"); }
        QString operator()(const AzureBlobLocation&) const { return QStringLiteral("Azure Blob"); }
        QString operator()(const GcsLocation&) const {
            return QStringLiteral("Google Cloud Storage");
        }
        QString operator()(const FtpLocation& l) const {
            return l.isFtps ? QStringLiteral("FTPS") : QStringLiteral("FTP");
        }
    };
    return std::visit(Visitor{}, location);
}

RemoteFetchException unavailable(const RemoteLocation& location) {
    return RemoteFetchException(RemoteFetchErrorKind::unknown,
                                remoteKindUnavailableMessage(location));
}

// Without a trust entry no options are built, and the client receives an empty optional.
std::optional<TlsClientOptions> tlsOptions(const RemoteFetchContext& context) {
    if (!context.tlsTrust)
        return std::nullopt;
    return tlsOptionsForEntry(*context.tlsTrust);
}

} // namespace

QString remoteKindUnavailableMessage(const RemoteLocation& location) {
    return protocolName(location) +
           QStringLiteral(" remote sources are not available in this version yet");
}

// gate_ is initialised from ownGate_, and members are initialised in the order the class declares
// them, so ownGate_ has to be declared first.
NetworkRemoteDispatcher::NetworkRemoteDispatcher() : ownGate_(new HostKeyGate), gate_(ownGate_) {}

// Deletes the gate made by the constructor even when another is in use. A gate given to
// setHostKeyGate is not owned here and must stay alive while gate_ points to it.
NetworkRemoteDispatcher::~NetworkRemoteDispatcher() {
    delete ownGate_;
}

void NetworkRemoteDispatcher::setFtpAnonymousPassword(const QString& password) {
    ftpAnonymousPassword_ = password;
}

// Built anew for each call, so a changed anonymous password takes effect from the next FTP fetch
// or look-up.
FtpOptions NetworkRemoteDispatcher::ftpOptions(const RemoteFetchContext& context) const {
    FtpOptions options;
    options.anonymousPassword = ftpAnonymousPassword_;
    options.tls = tlsOptions(context);
    return options;
}

// Null switches back to the own gate, which keeps gate_ from ever being null. SFTP calls read
// gate_ when they are dispatched, so a new gate serves the calls made after this one.
void NetworkRemoteDispatcher::setHostKeyGate(HostKeyGate* gate) {
    gate_ = gate ? gate : ownGate_;
}

// Each branch moves token, progress and done away and must return at once; falling through would
// pass emptied values on. The SFTP and FTP clients take the token before the progress, the others
// the progress first.
void NetworkRemoteDispatcher::dispatchFetch(const RemoteLocation& location,
                                            const RemoteCredential& credential,
                                            const RemoteFetchContext& context, CancelTokenPtr token,
                                            RemoteProgress progress, RemoteFetchDone done) {
    if (const auto* http = std::get_if<HttpLocation>(&location)) {
        fetchHttpFile(*http, credential, tlsOptions(context), std::move(progress), std::move(token),
                      std::move(done));
        return;
    }
    if (const auto* sftp = std::get_if<SftpLocation>(&location)) {
        dispatchSftpFetch(*sftp, credential, gate_, std::move(token), std::move(progress),
                          std::move(done));
        return;
    }
    if (const auto* ftp = std::get_if<FtpLocation>(&location)) {
        dispatchFtpFetch(*ftp, credential, ftpOptions(context), std::move(token),
                         std::move(progress), std::move(done));
        return;
    }
    if (const auto* s3 = std::get_if<S3Location>(&location)) {
        fetchS3Object(*s3, credential, std::move(progress), std::move(token), std::move(done));
        return;
    }
    if (const auto* azure = std::get_if<AzureBlobLocation>(&location)) {
        fetchAzureBlob(*azure, credential, std::move(progress), std::move(token), std::move(done),
                       cloud_);
        return;
    }
    if (const auto* gcs = std::get_if<GcsLocation>(&location)) {
        fetchGcsObject(*gcs, credential, std::move(progress), std::move(token), std::move(done),
                       cloud_);
        return;
    }
    // Reached by a kind that no branch above handles. The zero timer delays the answer until
    // control is back in the event loop, since done must not run inside this call. The failure is
    // built now and captured by value because location may be gone by then.
    QTimer::singleShot(0, [done = std::move(done), failure = unavailable(location)] {
        done(RemoteFetchOutcome(failure));
    });
}

// Follows the same order of kinds as dispatchFetch, but takes no token or progress, so a look-up
// can't be cancelled through this interface. A new kind needs a branch in both methods.
void NetworkRemoteDispatcher::fetchRemoteMetadata(const RemoteLocation& location,
                                                  const RemoteCredential& credential,
                                                  const RemoteFetchContext& context,
                                                  RemoteMetadataDone done) {
    if (const auto* http = std::get_if<HttpLocation>(&location)) {
        httpMetadata(*http, credential, tlsOptions(context), std::move(done));
        return;
    }
    if (const auto* sftp = std::get_if<SftpLocation>(&location)) {
        dispatchSftpMetadata(*sftp, credential, gate_, std::move(done));
        return;
    }
    if (const auto* ftp = std::get_if<FtpLocation>(&location)) {
        dispatchFtpMetadata(*ftp, credential, ftpOptions(context), std::move(done));
        return;
    }
    if (const auto* s3 = std::get_if<S3Location>(&location)) {
        s3ObjectMetadata(*s3, credential, std::move(done));
        return;
    }
    if (const auto* azure = std::get_if<AzureBlobLocation>(&location)) {
        azureBlobMetadata(*azure, credential, std::move(done), cloud_);
        return;
    }
    if (const auto* gcs = std::get_if<GcsLocation>(&location)) {
        gcsObjectMetadata(*gcs, credential, std::move(done), cloud_);
        return;
    }
    QTimer::singleShot(0, [done = std::move(done), failure = unavailable(location)] {
        done(RemoteMetadataOutcome(failure));
    });
}

// Turns the asynchronous answer into a return value or an exception. The null token and progress
// mean that the fetch can't be cancelled and reports no progress, and the empty context carries no
// TLS decision.
RemoteFetchResult BlockingRemoteFetcher::fetch(const RemoteLocation& location,
                                               const RemoteCredential& credential) {
    std::optional<RemoteFetchOutcome> outcome;
    AnswerWait wait;
    // The callback refers to outcome and wait on this stack frame, so the frame must last until
    // the answer has come. It stores the outcome before it signals, because the code after the
    // wait dereferences outcome without a check.
    dispatcher_.dispatchFetch(location, credential, RemoteFetchContext{}, nullptr, nullptr,
                              [&](RemoteFetchOutcome answer) {
                                  outcome = std::move(answer);
                                  wait.answered();
                              });
    wait.wait();
    if (auto* failure = std::get_if<RemoteFetchException>(&*outcome))
        throw *failure;
    return std::get<RemoteFetchResult>(std::move(*outcome));
}

RemoteFetchResult BlockingRemoteFetcher::fetchHttpFile(const HttpLocation& location,
                                                       const RemoteCredential& credential) {
    return fetch(location, credential);
}

RemoteFetchResult BlockingRemoteFetcher::fetchSftpFile(const SftpLocation& location,
                                                       const RemoteCredential& credential,
                                                       KnownHostStore& hostKeys) {
    // The command line's own thread runs the client and checks host keys
    // against the caller's store and its policy for unknown hosts.
    hostKeys.loadKnownHostsFile();
    SftpRequest request;
    request.location = location;
    request.credential = credential;
    // checkHostKey returns nothing and rejects a key by throwing. Under trustOnFirstUse it also
    // remembers an unknown host's key in the caller's store, so a later fetch with that store
    // finds the host known and throws if its key has changed.
    request.hostKeyCheck = [&hostKeys](const QString& host, int port, const HostKey& key) {
        hostKeys.checkHostKey(host, port, key);
    };
    return fetchSftpFileBlocking(request);
}

RemoteFetchResult BlockingRemoteFetcher::fetchS3Object(const S3Location& location,
                                                       const RemoteCredential& credential) {
    return fetch(location, credential);
}

RemoteFetchResult BlockingRemoteFetcher::fetchAzureBlob(const AzureBlobLocation& location,
                                                        const RemoteCredential& credential) {
    return fetch(location, credential);
}

RemoteFetchResult BlockingRemoteFetcher::fetchGcsObject(const GcsLocation& location,
                                                        const RemoteCredential& credential) {
    return fetch(location, credential);
}

RemoteFetchResult BlockingRemoteFetcher::fetchFtpFile(const FtpLocation& location,
                                                      const RemoteCredential& credential) {
    // The location converts to a RemoteLocation here, as in the other forwarding methods, and
    // dispatchFetch picks the client from it. An ftps location also travels with the empty
    // context, thus without a trust entry.
    return fetch(location, credential);
}

} // namespace kestrany
