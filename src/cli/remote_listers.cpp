#include "cli/remote_listers.h"

#include "cli/headless_credentials.h"
#include "remote/cloud/s3_client.h"
#include "remote/ftp/ftp_dispatch.h"

namespace kestrany::cli {

std::shared_ptr<RemoteLister> remoteListerFromArgs(const RemoteLocation& location,
                                                   const ParsedArgs& args) {
    if (const auto* s3 = std::get_if<S3Location>(&location))
        return std::make_shared<S3Lister>(*s3, awsCredentialFromArgs(args));
    if (const auto* ftp = std::get_if<FtpLocation>(&location))
        return std::make_shared<FtpLister>(*ftp, ftpCredentialFromArgs(args));
    return nullptr;
}

} // namespace kestrany::cli
