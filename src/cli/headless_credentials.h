#pragma once

// Credentials built from the command line's options. They live for one run and
// are never stored.

#include "cli/arg_parser.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_location.h"

#include <QProcessEnvironment>
#include <memory>

namespace kestrany::cli {

RemoteCredential headerCredentialFromArgs(const QStringList& values);
RemoteCredential sshCredentialFromArgs(const ParsedArgs& args);
RemoteCredential ftpCredentialFromArgs(const ParsedArgs& args);
RemoteCredential gcsCredentialFromArgs(const ParsedArgs& args);
RemoteCredential azureCredentialFromArgs(const ParsedArgs& args);
// Keys given on the command line; else the default chain when a region or an
// endpoint is given, or when the environment or the AWS credentials file holds
// keys (so a private bucket is signed with only AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY set); else none, and a public bucket is read unsigned.
RemoteCredential awsCredentialFromArgs(const ParsedArgs& args,
                                       const QProcessEnvironment& environment);
// The same with the process's environment.
RemoteCredential awsCredentialFromArgs(const ParsedArgs& args);

// A remote argument names a folder when it ends with "/" (an S3 prefix or an
// FTP folder); fetching it as a file would fail.
bool isRemoteFolderArgument(const QString& argument);

} // namespace kestrany::cli
