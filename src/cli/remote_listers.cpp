/*
 * Picks a lister for a remote folder argument by the kind of its location and hands it the
 * credential taken from the parsed options. S3 and FTP use the listers of their client modules,
 * while SFTP uses the class defined here. That class does a whole listing inside one call, and
 * each of its requests carries a host-key check that leads back to the RunHostKeys the caller
 * passed in.
 */
#include "cli/remote_listers.h"

#include "cli/headless_credentials.h"
#include "remote/cloud/s3_client.h"
#include "remote/core/remote_workers.h"
#include "remote/ftp/ftp_dispatch.h"
#include "remote/ssh/sftp_client.h"
#include "remote/ssh/sftp_dispatch.h"

namespace kestrany::cli {

namespace {

// An SFTP folder listed on the thread that asks. The window's lister asks its
// host-key questions on the UI thread, which a command-line folder comparison
// keeps busy while its workers list; here the run's own store and policy
// answer at once, from any thread.
class CommandLineSftpLister final : public RemoteLister {
  public:
    CommandLineSftpLister(SftpLocation root, RemoteCredential credential,
                          std::shared_ptr<RunHostKeys> hostKeys)
        : root_(std::move(root)), credential_(std::move(credential)),
          hostKeys_(std::move(hostKeys)) {}

    QString location() const override { return root_.text; }

    // Calls done before it returns, on the calling thread; context is only tested for null and
    // never used to switch threads.
    void list(const QString& pathOrLocation, QObject* context,
              std::function<void(RemoteListResult)> done) override {
        // The root stands in when the text does not parse or names another kind, such as an S3
        // location.
        SftpLocation target = root_;
        if (const auto parsed = parseRemoteLocation(pathOrLocation))
            if (const auto* sftp = std::get_if<SftpLocation>(&*parsed))
                target = *sftp;
        SftpRequest request;
        request.location = target;
        request.credential = credential_;
        // Captures the shared pointer by value, so the store lives as long as the request's
        // callback does.
        request.hostKeyCheck = [keys = hostKeys_](const QString& host, int port,
                                                  const HostKey& key) {
            keys->check(host, port, key);
        };
        RemoteListResult result;
        try {
            result.entries = sftpDirEntries(target, listSftpDirectoryBlocking(request));
        } catch (...) {
            // A throw skips the assignment above, so a failed listing reaches done with its
            // message and no entries.
            result.error = asRemoteFetchException(std::current_exception()).message();
        }
        if (context)
            done(std::move(result));
    }

  private:
    SftpLocation root_;
    RemoteCredential credential_;
    std::shared_ptr<RunHostKeys> hostKeys_;
};

} // namespace

std::shared_ptr<RemoteLister> remoteListerFromArgs(const RemoteLocation& location,
                                                   const ParsedArgs& args,
                                                   std::shared_ptr<RunHostKeys> hostKeys) {
    if (const auto* s3 = std::get_if<S3Location>(&location))
        return std::make_shared<S3Lister>(*s3, awsCredentialFromArgs(args));
    if (const auto* ftp = std::get_if<FtpLocation>(&location))
        return std::make_shared<FtpLister>(*ftp, ftpCredentialFromArgs(args));
    // Without host keys an SFTP location falls through to the null result, so callers must test
    // for it.
    if (const auto* sftp = std::get_if<SftpLocation>(&location); sftp && hostKeys)
        return std::make_shared<CommandLineSftpLister>(*sftp, sshCredentialFromArgs(args),
                                                       std::move(hostKeys));
    return nullptr;
}

} // namespace kestrany::cli
