#include "cli/remote_clients.h"
#include "cli/remote_listers.h"
#include "remote/core/remote_fetch.h"
#include "remote/dispatch/network_dispatcher.h"

#include <memory>

namespace {

// The command line's fetcher over the protocol clients: the dispatcher and the
// blocking fetcher over it, which must not outlive it, in one object; and the
// listers of remote folder arguments.
class NetworkFetcher final : public kestrany::cli::RemoteClients {
  public:
    kestrany::RemoteFetchResult
    fetchHttpFile(const kestrany::HttpLocation& location,
                  const kestrany::RemoteCredential& credential) override {
        return fetcher_.fetchHttpFile(location, credential);
    }
    kestrany::RemoteFetchResult fetchSftpFile(const kestrany::SftpLocation& location,
                                              const kestrany::RemoteCredential& credential,
                                              kestrany::KnownHostStore& hostKeys) override {
        return fetcher_.fetchSftpFile(location, credential, hostKeys);
    }
    kestrany::RemoteFetchResult
    fetchS3Object(const kestrany::S3Location& location,
                  const kestrany::RemoteCredential& credential) override {
        return fetcher_.fetchS3Object(location, credential);
    }
    kestrany::RemoteFetchResult
    fetchAzureBlob(const kestrany::AzureBlobLocation& location,
                   const kestrany::RemoteCredential& credential) override {
        return fetcher_.fetchAzureBlob(location, credential);
    }
    kestrany::RemoteFetchResult
    fetchGcsObject(const kestrany::GcsLocation& location,
                   const kestrany::RemoteCredential& credential) override {
        return fetcher_.fetchGcsObject(location, credential);
    }
    kestrany::RemoteFetchResult
    fetchFtpFile(const kestrany::FtpLocation& location,
                 const kestrany::RemoteCredential& credential) override {
        return fetcher_.fetchFtpFile(location, credential);
    }
    std::shared_ptr<kestrany::RemoteLister>
    openFolderLister(const kestrany::RemoteLocation& location,
                     const kestrany::cli::ParsedArgs& args,
                     std::shared_ptr<kestrany::cli::RunHostKeys> hostKeys) override {
        return kestrany::cli::remoteListerFromArgs(location, args, std::move(hostKeys));
    }

  private:
    kestrany::NetworkRemoteDispatcher dispatcher_;
    kestrany::BlockingRemoteFetcher fetcher_{dispatcher_};
};

} // namespace

// Called by the executable after it loaded this module for a run with a remote
// side; the caller owns the result and deletes it through RemoteFetcher. The
// result is a RemoteClients, which the runner asks for folder listers.
extern "C" __attribute__((visibility("default"))) kestrany::RemoteFetcher*
kestranyOpenRemoteFetcher() {
    return new NetworkFetcher();
}
