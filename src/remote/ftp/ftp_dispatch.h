#pragma once

// The asynchronous face of the FTP client for the window and the command
// line: each operation runs on a worker thread of the network pool, which
// owns its sockets, and answers on the calling thread's event loop.

#include "folders/remote_lister.h"
#include "remote/core/remote_dispatch.h"
#include "remote/ftp/ftp_client.h"

#include <vector>

namespace kestrany {

void dispatchFtpFetch(const FtpLocation& location, const RemoteCredential& credential,
                      const FtpOptions& options, CancelTokenPtr token, RemoteProgress progress,
                      RemoteFetchDone done);
void dispatchFtpMetadata(const FtpLocation& location, const RemoteCredential& credential,
                         const FtpOptions& options, RemoteMetadataDone done);

// The entries of a listing as the folder comparison takes them, each with
// its child location text.
std::vector<DirEntry> ftpDirEntries(const FtpLocation& folder,
                                    const std::vector<FtpListEntry>& entries);

// The lister of a remote ftp:// or ftps:// folder side: one connection per listing.
class FtpLister final : public RemoteLister {
  public:
    FtpLister(FtpLocation root, RemoteCredential credential, FtpOptions options = {})
        : root_(std::move(root)), credential_(std::move(credential)), options_(std::move(options)) {
    }
    QString location() const override { return root_.text; }
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override;

  private:
    FtpLocation root_;
    RemoteCredential credential_;
    FtpOptions options_;
};

} // namespace kestrany
