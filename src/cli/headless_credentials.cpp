/*
 * Turns the parsed command-line options into the one RemoteCredential that a fetch or a folder
 * listing is given. The builders try their options in a fixed order of preference and return at
 * the first that is complete enough, falling back to NoneCredential. They do not report options
 * they pass over, so the order of the checks decides what a mixed command line means. Only the AWS
 * builder also looks beyond the options, at the process environment.
 */
#include "cli/headless_credentials.h"

#include "remote/cloud/aws_credentials.h"
#include "remote/core/remote_fetch.h"

namespace kestrany::cli {

namespace {

// Absent and the empty text both count as not given.
std::optional<QString> nonEmpty(const ParsedArgs& args, const char* name) {
    std::optional<QString> v = args.value(QString::fromLatin1(name));
    if (!v || v->isEmpty())
        return std::nullopt;
    return v;
}

// Whether the default chain would find keys: without them the request stays
// unsigned, which is what a public bucket needs.
bool defaultChainHasKeys(const QProcessEnvironment& environment) {
    // The keys found are dropped: only whether the lookup throws RemoteFetchException matters.
    // Other exceptions pass through to the caller.
    try {
        (void)awsDefaultCredentialChain(environment);
        return true;
    } catch (const RemoteFetchException&) {
        return false;
    }
}

} // namespace

RemoteCredential headerCredentialFromArgs(const QStringList& values) {
    RawHeadersCredential headers;
    for (const QString& value : values) {
        // Only the first colon separates, so "X-Time: 10:30" gives the name "X-Time" and the value
        // "10:30".
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        // Skips a value without a colon (-1) or with nothing before it (0).
        if (colon <= 0)
            continue;
        const QString name = value.left(colon).trimmed();
        const QString headerValue = value.mid(colon + 1).trimmed();
        // A repeated name keeps its first position but takes the last value: "A: 1", "B: 2", "A:
        // 3" gives A=3, B=2. The match is case-sensitive.
        auto existing = std::find_if(headers.headers.begin(), headers.headers.end(),
                                     [&](const auto& entry) { return entry.first == name; });
        if (existing != headers.headers.end())
            existing->second = headerValue;
        else
            headers.headers.append({name, headerValue});
    }
    if (headers.headers.isEmpty())
        return NoneCredential{};
    return headers;
}

RemoteCredential sshCredentialFromArgs(const ParsedArgs& args) {
    // A key wins over a password, and the passphrase is read only along with a key.
    if (auto key = nonEmpty(args, "ssh-key"))
        return SshKeyCredential{*key, nonEmpty(args, "ssh-passphrase")};
    if (auto password = nonEmpty(args, "ssh-password"))
        return SshPasswordCredential{*password};
    return NoneCredential{};
}

RemoteCredential ftpCredentialFromArgs(const ParsedArgs& args) {
    // A user without a password gets an empty one; a password without a user is ignored.
    if (auto user = nonEmpty(args, "ftp-user"))
        return FtpCredential{*user, args.value(QStringLiteral("ftp-password")).value_or(QString())};
    return NoneCredential{};
}

RemoteCredential gcsCredentialFromArgs(const ParsedArgs& args) {
    if (auto token = nonEmpty(args, "gcs-token"))
        return GcsCredential{*token};
    return NoneCredential{};
}

RemoteCredential azureCredentialFromArgs(const ParsedArgs& args) {
    const QString account = args.value(QStringLiteral("azure-account")).value_or(QString());
    // The SAS token wins over the shared key. An account alone still yields a credential, with
    // neither secret set.
    if (auto sas = nonEmpty(args, "azure-sas"))
        return AzureCredential{account, std::nullopt, *sas};
    if (auto key = nonEmpty(args, "azure-key"))
        return AzureCredential{account, *key, std::nullopt};
    if (!account.isEmpty())
        return AzureCredential{account, std::nullopt, std::nullopt};
    return NoneCredential{};
}

RemoteCredential awsCredentialFromArgs(const ParsedArgs& args,
                                       const QProcessEnvironment& environment) {
    const QString region = args.value(QStringLiteral("aws-region")).value_or(QString());
    const std::optional<QString> endpoint = nonEmpty(args, "aws-endpoint");
    auto accessKey = nonEmpty(args, "aws-access-key");
    auto secretKey = nonEmpty(args, "aws-secret-key");
    // Both halves are needed; a lone key ID or secret is ignored and the checks below decide.
    if (accessKey && secretKey)
        return AwsKeysCredential{*accessKey, *secretKey, region, std::nullopt, endpoint};
    if (!region.isEmpty() || endpoint)
        return AwsDefaultChainCredential{region, endpoint};
    // Region is empty and no endpoint is set by this point, so the chain is probed only when no
    // other AWS choice was made.
    if (defaultChainHasKeys(environment))
        return AwsDefaultChainCredential{region, std::nullopt};
    return NoneCredential{};
}

RemoteCredential awsCredentialFromArgs(const ParsedArgs& args) {
    return awsCredentialFromArgs(args, QProcessEnvironment::systemEnvironment());
}

bool isRemoteFolderArgument(const QString& argument) {
    return argument.trimmed().endsWith(QLatin1Char('/'));
}

} // namespace kestrany::cli
