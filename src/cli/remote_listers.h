#pragma once

// Listers for remote folder arguments. Apart from the options and credentials
// because they reach the network clients, which a run comparing local files
// must not load.

#include "cli/arg_parser.h"
#include "cli/remote_clients.h"
#include "folders/remote_lister.h"
#include "remote/core/remote_location.h"

#include <memory>

namespace kestrany::cli {

// The lister of a remote folder argument with the command line's credential
// for its kind: S3, FTP(S) and, given the run's host keys, SFTP folders.
// Nothing for the kinds that cannot be listed (HTTP, Azure Blob, GCS) and for
// SFTP without host keys.
std::shared_ptr<RemoteLister> remoteListerFromArgs(const RemoteLocation& location,
                                                   const ParsedArgs& args,
                                                   std::shared_ptr<RunHostKeys> hostKeys = {});

} // namespace kestrany::cli
