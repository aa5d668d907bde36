#pragma once

// The protocol clients behind one dispatcher: what the window's fetch
// controller and the command line fetch through: HTTP(S), SFTP, FTP(S), S3,
// Azure Blob and Google Cloud Storage.

#include "remote/cloud/azure_gcs.h"
#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"
#include "remote/ftp/ftp_client.h"

#include <QPointer>

namespace kestrany {

class HostKeyGate;

class NetworkRemoteDispatcher final : public RemoteDispatcher {
  public:
    NetworkRemoteDispatcher();
    ~NetworkRemoteDispatcher() override;
    // SFTP host keys are checked through this gate (the window sets one whose
    // prompt asks the user); without one, the dispatcher's own gate refuses
    // a host that known_hosts does not hold. Not owned.
    void setHostKeyGate(HostKeyGate* gate);
    // The password anonymous FTP logins send (the user's setting).
    void setFtpAnonymousPassword(const QString& password);
    // Where Azure Blob and Google Cloud Storage requests go: the public
    // services unless a test or an emulator names its own base.
    void setCloudContext(CloudContext context) { cloud_ = std::move(context); }

    void dispatchFetch(const RemoteLocation& location, const RemoteCredential& credential,
                       const RemoteFetchContext& context, CancelTokenPtr token,
                       RemoteProgress progress, RemoteFetchDone done) override;
    void fetchRemoteMetadata(const RemoteLocation& location, const RemoteCredential& credential,
                             const RemoteFetchContext& context, RemoteMetadataDone done) override;

  private:
    FtpOptions ftpOptions(const RemoteFetchContext& context) const;

    HostKeyGate* ownGate_;
    QPointer<HostKeyGate> gate_;
    QString ftpAnonymousPassword_ = QString::fromLatin1(kDefaultFtpAnonymousPassword);
    CloudContext cloud_;
};

// "<protocol> remote sources are not available in this version yet".
QString remoteKindUnavailableMessage(const RemoteLocation& location);

// The command line's blocking fetcher over a dispatcher: each fetch runs the
// calling thread's event loop until its answer is in. No TLS decision,
// progress or cancellation is passed on.
class BlockingRemoteFetcher final : public RemoteFetcher {
  public:
    // The dispatcher is not owned and must outlive this object.
    explicit BlockingRemoteFetcher(RemoteDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    RemoteFetchResult fetchHttpFile(const HttpLocation& location,
                                    const RemoteCredential& credential) override;
    RemoteFetchResult fetchSftpFile(const SftpLocation& location,
                                    const RemoteCredential& credential,
                                    KnownHostStore& hostKeys) override;
    RemoteFetchResult fetchS3Object(const S3Location& location,
                                    const RemoteCredential& credential) override;
    RemoteFetchResult fetchAzureBlob(const AzureBlobLocation& location,
                                     const RemoteCredential& credential) override;
    RemoteFetchResult fetchGcsObject(const GcsLocation& location,
                                     const RemoteCredential& credential) override;
    RemoteFetchResult fetchFtpFile(const FtpLocation& location,
                                   const RemoteCredential& credential) override;

  private:
    RemoteFetchResult fetch(const RemoteLocation& location, const RemoteCredential& credential);

    RemoteDispatcher& dispatcher_;
};

} // namespace kestrany
