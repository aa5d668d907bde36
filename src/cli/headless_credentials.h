#pragma once

// Credentials built from the command line's options. They live for one run and
// are never stored.

#include "cli/arg_parser.h"
#include "remote/core/remote_credential.h"

namespace kestrany::cli {

RemoteCredential headerCredentialFromArgs(const QStringList& values);
RemoteCredential sshCredentialFromArgs(const ParsedArgs& args);
RemoteCredential ftpCredentialFromArgs(const ParsedArgs& args);
RemoteCredential gcsCredentialFromArgs(const ParsedArgs& args);
RemoteCredential azureCredentialFromArgs(const ParsedArgs& args);
RemoteCredential awsCredentialFromArgs(const ParsedArgs& args);

} // namespace kestrany::cli
