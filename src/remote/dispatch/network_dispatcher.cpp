#include "remote/dispatch/network_dispatcher.h"

#include "remote/http/http_client.h"

#include <QEventLoop>
#include <QTimer>

namespace kestrany {

namespace {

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

void NetworkRemoteDispatcher::dispatchFetch(const RemoteLocation& location,
                                            const RemoteCredential& credential,
                                            const RemoteFetchContext& context, CancelTokenPtr token,
                                            RemoteProgress progress, RemoteFetchDone done) {
    if (const auto* http = std::get_if<HttpLocation>(&location)) {
        fetchHttpFile(*http, credential, tlsOptions(context), std::move(progress), std::move(token),
                      std::move(done));
        return;
    }
    QTimer::singleShot(0, [done = std::move(done), failure = unavailable(location)] {
        done(RemoteFetchOutcome(failure));
    });
}

void NetworkRemoteDispatcher::fetchRemoteMetadata(const RemoteLocation& location,
                                                  const RemoteCredential& credential,
                                                  const RemoteFetchContext& context,
                                                  RemoteMetadataDone done) {
    if (const auto* http = std::get_if<HttpLocation>(&location)) {
        httpMetadata(*http, credential, tlsOptions(context), std::move(done));
        return;
    }
    QTimer::singleShot(0, [done = std::move(done), failure = unavailable(location)] {
        done(RemoteMetadataOutcome(failure));
    });
}

RemoteFetchResult BlockingRemoteFetcher::fetch(const RemoteLocation& location,
                                               const RemoteCredential& credential) {
    std::optional<RemoteFetchOutcome> outcome;
    QEventLoop loop;
    dispatcher_.dispatchFetch(location, credential, RemoteFetchContext{}, nullptr, nullptr,
                              [&](RemoteFetchOutcome answer) {
                                  outcome = std::move(answer);
                                  loop.quit();
                              });
    if (!outcome)
        loop.exec();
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
                                                       KnownHostStore&) {
    return fetch(location, credential);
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
    return fetch(location, credential);
}

} // namespace kestrany
