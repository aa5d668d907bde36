#pragma once

// The protocol clients behind one dispatcher: what the window's fetch
// controller and the command line fetch through. HTTP(S) is served; every other
// kind of location fails with a clear "not available" message until its client
// exists.

#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"

namespace kestrany {

class NetworkRemoteDispatcher final : public RemoteDispatcher {
  public:
    void dispatchFetch(const RemoteLocation& location, const RemoteCredential& credential,
                       const RemoteFetchContext& context, CancelTokenPtr token,
                       RemoteProgress progress, RemoteFetchDone done) override;
    void fetchRemoteMetadata(const RemoteLocation& location, const RemoteCredential& credential,
                             const RemoteFetchContext& context, RemoteMetadataDone done) override;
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
