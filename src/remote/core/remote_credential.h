#pragma once

// The credential of a remote location, by kind. Plain values; never logged.

#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <variant>

namespace kestrany {

struct NoneCredential {
    friend bool operator==(const NoneCredential&, const NoneCredential&) = default;
};
struct BearerCredential {
    QString token;
    friend bool operator==(const BearerCredential&, const BearerCredential&) = default;
};
struct BasicCredential {
    QString username;
    QString password;
    friend bool operator==(const BasicCredential&, const BasicCredential&) = default;
};
struct ApiKeyCredential {
    QString headerName;
    QString value;
    friend bool operator==(const ApiKeyCredential&, const ApiKeyCredential&) = default;
};
// Header name to value, in insertion order (a later value of a name replaces the
// earlier one in its first position). Built only by the command line.
struct RawHeadersCredential {
    QList<QPair<QString, QString>> headers;
    friend bool operator==(const RawHeadersCredential&, const RawHeadersCredential&) = default;
};
struct SshPasswordCredential {
    QString password;
    friend bool operator==(const SshPasswordCredential&, const SshPasswordCredential&) = default;
};
struct SshKeyCredential {
    QString keyPath;
    std::optional<QString> passphrase;
    friend bool operator==(const SshKeyCredential&, const SshKeyCredential&) = default;
};
struct AwsKeysCredential {
    QString accessKeyId;
    QString secretAccessKey;
    QString region;
    std::optional<QString> sessionToken;
    std::optional<QString> endpoint;
    friend bool operator==(const AwsKeysCredential&, const AwsKeysCredential&) = default;
};
struct AwsDefaultChainCredential {
    QString region;
    std::optional<QString> endpoint;
    friend bool operator==(const AwsDefaultChainCredential&,
                           const AwsDefaultChainCredential&) = default;
};
struct AzureCredential {
    QString account;
    std::optional<QString> sharedKey;
    std::optional<QString> sasToken;
    friend bool operator==(const AzureCredential&, const AzureCredential&) = default;
};
struct GcsCredential {
    QString bearerToken;
    friend bool operator==(const GcsCredential&, const GcsCredential&) = default;
};
struct FtpCredential {
    QString username;
    QString password;
    friend bool operator==(const FtpCredential&, const FtpCredential&) = default;
};
struct RepoTokenCredential {
    friend bool operator==(const RepoTokenCredential&, const RepoTokenCredential&) = default;
};

using RemoteCredential =
    std::variant<NoneCredential, BearerCredential, BasicCredential, ApiKeyCredential,
                 RawHeadersCredential, SshPasswordCredential, SshKeyCredential, AwsKeysCredential,
                 AwsDefaultChainCredential, AzureCredential, GcsCredential, FtpCredential,
                 RepoTokenCredential>;

// The kind's name as the saved form writes it ("t"): "none", "bearer", ..., "repoToken".
QString credentialKindName(const RemoteCredential& credential);

} // namespace kestrany
