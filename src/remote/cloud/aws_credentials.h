#pragma once

// The signing identity of an S3 request: explicit keys, or the default chain
// of the environment and the AWS credentials file.

#include "remote/core/remote_credential.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace kestrany {

struct AwsKeys {
    QString accessKeyId;
    QString secretAccessKey;
    std::optional<QString> sessionToken;
    friend bool operator==(const AwsKeys&, const AwsKeys&) = default;
};

// HOME, else USERPROFILE, else HOMEDRIVE + HOMEPATH; the profile's keys from
// <home>/.aws/credentials, or nothing when the file or the keys are missing.
std::optional<AwsKeys> readAwsCredentialsFile(const QString& profile,
                                              const QProcessEnvironment& environment);

// AWS_ACCESS_KEY_ID + AWS_SECRET_ACCESS_KEY (+ AWS_SESSION_TOKEN), else the
// credentials file's profile AWS_PROFILE or "default". Throws
// RemoteFetchException (unauthorized) when neither gives keys.
AwsKeys awsDefaultCredentialChain(const QProcessEnvironment& environment);

// awsKeys as given, awsDefaultChain through the chain; any other kind throws
// RemoteFetchException (unauthorized).
AwsKeys resolveAwsCredentials(const RemoteCredential& credential,
                              const QProcessEnvironment& environment);

// The credential's region; a default-chain credential without one takes
// AWS_REGION, then AWS_DEFAULT_REGION; "us-east-1" otherwise.
QString s3Region(const RemoteCredential& credential, const QProcessEnvironment& environment);
// The credential's non-empty endpoint, if any.
std::optional<QString> s3Endpoint(const RemoteCredential& credential);

} // namespace kestrany
