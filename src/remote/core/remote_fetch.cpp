/*
 * Carries the parts of a fetch that need no network: the text of a failure, the test for a changed
 * remote file, and the hand-over between a cancel request and a running transfer. A CancelToken
 * works in either order, since cancel() runs a stored action and setOnCancel() runs a late one at
 * once. The fetcher at the end ends each call through one helper that throws.
 */
#include "remote/core/remote_fetch.h"

namespace kestrany {

QString memberName(RemoteFetchErrorKind kind) {
    switch (kind) {
    case RemoteFetchErrorKind::cancelled:
        return QStringLiteral("cancelled");
    case RemoteFetchErrorKind::connectionRefused:
        return QStringLiteral("connectionRefused");
    case RemoteFetchErrorKind::hostKeyMismatch:
        return QStringLiteral("hostKeyMismatch");
    case RemoteFetchErrorKind::isDirectory:
        return QStringLiteral("isDirectory");
    case RemoteFetchErrorKind::notFound:
        return QStringLiteral("notFound");
    case RemoteFetchErrorKind::timeout:
        return QStringLiteral("timeout");
    case RemoteFetchErrorKind::tlsUntrusted:
        return QStringLiteral("tlsUntrusted");
    case RemoteFetchErrorKind::tooLarge:
        return QStringLiteral("tooLarge");
    case RemoteFetchErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case RemoteFetchErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, which then prints as its number. The switch
    // has no default label, so compilers can warn when a new enumerator lacks a case.
    return QString::number(static_cast<int>(kind));
}

// what_ is built by toString(), which reads kind_ and message_. Members are initialised in the
// order the class declares them, so what_ must stay declared after those two.
RemoteFetchException::RemoteFetchException(RemoteFetchErrorKind kind, QString message,
                                           std::optional<int> statusCode)
    : kind_(kind), message_(std::move(message)), statusCode_(statusCode),
      what_(toString().toStdString()) {}

// The copied what_ stays correct because toString() does not mention the certificate.
RemoteFetchException RemoteFetchException::withCertificate(PeerCertificate certificate) const {
    RemoteFetchException copy = *this;
    copy.certificate_ = std::move(certificate);
    return copy;
}

QString RemoteFetchException::toString() const {
    return QStringLiteral("RemoteFetchException(RemoteFetchErrorKind.") + memberName(kind_) +
           QStringLiteral(", ") + message_ + u')';
}

// An etag on one side only decides nothing: with an etag now, none before, no times and a size of
// 120 on both sides, the result is false.
bool metadataChanged(const RemoteMetadata& now, const RemoteMetadata& before) {
    if (now.etag && before.etag)
        return *now.etag != *before.etag;
    if (now.lastModified && before.lastModified)
        return *now.lastModified != *before.lastModified;
    if (!now.size)
        return true;
    return !(before.size && *before.size == *now.size);
}

void CancelToken::cancel() {
    if (cancelled_)
        return;
    // Set before the action runs, so a nested cancel() returns at once and an action registered
    // meanwhile runs immediately.
    cancelled_ = true;
    // Taken out first: the action may drop the last reference to its transfer.
    std::function<void()> action = std::move(onCancel_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    onCancel_ = nullptr;
    if (action)
        action();
}

void CancelToken::setOnCancel(std::function<void()> action) {
    if (cancelled_) {
        if (action)
            action();
        return;
    }
    // Replaces an earlier action; an empty one clears it.
    onCancel_ = std::move(action);
}

namespace {

// Being noreturn lets the fetch methods end with this call without returning a result.
[[noreturn]] void throwUnavailable() {
    throw RemoteFetchException(RemoteFetchErrorKind::connectionRefused,
                               QString::fromUtf8(kRemoteUnavailableMessage));
}

} // namespace

RemoteFetchResult UnavailableRemoteFetcher::fetchHttpFile(const HttpLocation&,
                                                          const RemoteCredential&) {
    throwUnavailable();
}

RemoteFetchResult UnavailableRemoteFetcher::fetchSftpFile(const SftpLocation&,
                                                          const RemoteCredential&,
                                                          KnownHostStore&) {
    throwUnavailable();
}

RemoteFetchResult UnavailableRemoteFetcher::fetchS3Object(const S3Location&,
                                                          const RemoteCredential&) {
    throwUnavailable();
}

RemoteFetchResult UnavailableRemoteFetcher::fetchAzureBlob(const AzureBlobLocation&,
                                                           const RemoteCredential&) {
    throwUnavailable();
}

RemoteFetchResult UnavailableRemoteFetcher::fetchGcsObject(const GcsLocation&,
                                                           const RemoteCredential&) {
    throwUnavailable();
}

RemoteFetchResult UnavailableRemoteFetcher::fetchFtpFile(const FtpLocation&,
                                                         const RemoteCredential&) {
    throwUnavailable();
}

} // namespace kestrany
