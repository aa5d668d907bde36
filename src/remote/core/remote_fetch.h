#pragma once

// One fetch of a remote file, and the interface the fetchers of each protocol
// implement. Fetchers block the calling thread until done (they may run their
// own event loop) and report failures as RemoteFetchException.

#include "remote/core/known_hosts.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_location.h"

#include <QByteArray>
#include <QString>
#include <exception>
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
    unauthorized
};

QString memberName(RemoteFetchErrorKind kind);

class RemoteFetchException : public std::exception {
  public:
    RemoteFetchException(RemoteFetchErrorKind kind, QString message,
                         std::optional<int> statusCode = std::nullopt);
    RemoteFetchErrorKind kind() const { return kind_; }
    const QString& message() const { return message_; }
    std::optional<int> statusCode() const { return statusCode_; }
    // "RemoteFetchException(RemoteFetchErrorKind.<kind>, <message>)"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    RemoteFetchErrorKind kind_;
    QString message_;
    std::optional<int> statusCode_;
    std::string what_;
};

struct RemoteFetchResult {
    QByteArray bytes;
    std::optional<QString> contentType;
};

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
