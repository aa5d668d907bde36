#pragma once

// One fetch of a remote file: its result, its failure, the metadata a watch
// compares, the cancel flag of a running transfer, and the blocking interface
// the command line fetches through. The window fetches through the
// asynchronous RemoteDispatcher (remote_dispatch.h) instead.

#include "remote/core/known_hosts.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_location.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrany {

inline constexpr qint64 kRemoteFetchSizeLimit = 52428800; // 50 MiB

enum class RemoteFetchErrorKind {
    cancelled,
    connectionRefused,
    hostKeyMismatch,
    isDirectory,
    notFound,
    timeout,
    tlsUntrusted,
    tooLarge,
    unauthorized,
    unknown
};

QString memberName(RemoteFetchErrorKind kind);

// The server certificate a TLS handshake refused, as the trust question shows it.
struct PeerCertificate {
    QString sha256;  // lower-case hexadecimal SHA-256 of the DER bytes
    QString subject; // the subject's distinguished name, for people
    friend bool operator==(const PeerCertificate&, const PeerCertificate&) = default;
};

class RemoteFetchException : public std::exception {
  public:
    RemoteFetchException(RemoteFetchErrorKind kind, QString message,
                         std::optional<int> statusCode = std::nullopt);
    RemoteFetchErrorKind kind() const { return kind_; }
    const QString& message() const { return message_; }
    std::optional<int> statusCode() const { return statusCode_; }
    // For tlsUntrusted: the certificate that was refused, when the server sent one.
    const std::optional<PeerCertificate>& certificate() const { return certificate_; }
    RemoteFetchException withCertificate(PeerCertificate certificate) const;
    // "RemoteFetchException(RemoteFetchErrorKind.<kind>, <message>)"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    RemoteFetchErrorKind kind_;
    QString message_;
    std::optional<int> statusCode_;
    std::optional<PeerCertificate> certificate_;
    std::string what_;
};

struct RemoteFetchResult {
    QByteArray bytes;
    std::optional<QString> contentType;
    // Initialised here so that {bytes, contentType} stays a complete initialiser.
    std::optional<qint64> size = std::nullopt;            // for HTTP the announced content length
    std::optional<QDateTime> lastModified = std::nullopt; // UTC
    std::optional<QString> etag = std::nullopt;
};

// What a watch compares between two looks at a remote file. All absent: the empty metadata.
struct RemoteMetadata {
    std::optional<QString> etag;
    std::optional<QDateTime> lastModified;
    std::optional<qint64> size;
    friend bool operator==(const RemoteMetadata&, const RemoteMetadata&) = default;
};

// Whether a watched file changed: the etags decide when both have one, else the
// modification times when both have one; otherwise a new size that is absent,
// or differs from an absent or other old size, counts as a change.
bool metadataChanged(const RemoteMetadata& now, const RemoteMetadata& before);

// The cancel flag of one running transfer. The transfer sets onCancel so that
// cancelling aborts it at once; cancel() runs it at most once. UI thread only.
class CancelToken {
  public:
    bool cancelled() const { return cancelled_; }
    void cancel();
    // Runs the action now when the token is already cancelled.
    void setOnCancel(std::function<void()> action);

  private:
    bool cancelled_ = false;
    std::function<void()> onCancel_;
};
using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Receives received ÷ total, clamped to 0.0..1.0; never called while the total is unknown.
using RemoteProgress = std::function<void(double)>;

class RemoteFetcher {
  public:
    virtual ~RemoteFetcher() = default;
    virtual RemoteFetchResult fetchHttpFile(const HttpLocation& location,
                                            const RemoteCredential& credential) = 0;
    virtual RemoteFetchResult fetchSftpFile(const SftpLocation& location,
                                            const RemoteCredential& credential,
                                            KnownHostStore& hostKeys) = 0;
    virtual RemoteFetchResult fetchS3Object(const S3Location& location,
                                            const RemoteCredential& credential) = 0;
    virtual RemoteFetchResult fetchAzureBlob(const AzureBlobLocation& location,
                                             const RemoteCredential& credential) = 0;
    virtual RemoteFetchResult fetchGcsObject(const GcsLocation& location,
                                             const RemoteCredential& credential) = 0;
    virtual RemoteFetchResult fetchFtpFile(const FtpLocation& location,
                                           const RemoteCredential& credential) = 0;
};

// Until the protocol clients exist every fetch fails with a clear message.
class UnavailableRemoteFetcher final : public RemoteFetcher {
  public:
    RemoteFetchResult fetchHttpFile(const HttpLocation&, const RemoteCredential&) override;
    RemoteFetchResult fetchSftpFile(const SftpLocation&, const RemoteCredential&,
                                    KnownHostStore&) override;
    RemoteFetchResult fetchS3Object(const S3Location&, const RemoteCredential&) override;
    RemoteFetchResult fetchAzureBlob(const AzureBlobLocation&, const RemoteCredential&) override;
    RemoteFetchResult fetchGcsObject(const GcsLocation&, const RemoteCredential&) override;
    RemoteFetchResult fetchFtpFile(const FtpLocation&, const RemoteCredential&) override;
};

inline constexpr const char* kRemoteUnavailableMessage =
    "remote sources are not available in this version yet";

} // namespace kestrany
