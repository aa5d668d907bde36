/*
 * Turns a stored credential into the keys, region and endpoint an S3 request needs. Explicit keys
 * are copied out of the credential, while a default-chain credential is resolved from the given
 * environment first and from the credentials file second. Nothing is cached: each resolution of a
 * default chain reads the environment again and, when that lacks a full key pair, the file. Region
 * and endpoint are looked up separately from the keys, so they can be had for a credential that
 * carries no keys.
 */
#include "remote/cloud/aws_credentials.h"

#include "remote/core/remote_fetch.h"

#include <QFile>
#include <QStringList>

namespace kestrany {

namespace {

QString env(const QProcessEnvironment& environment, const char* name) {
    // An unset variable and one set to an empty string both come back empty here. Callers that
    // must tell the two apart ask contains() first.
    return environment.value(QString::fromLatin1(name));
}

std::optional<QString> homeFolder(const QProcessEnvironment& environment) {
    if (environment.contains(QStringLiteral("HOME")))
        return env(environment, "HOME");
    if (environment.contains(QStringLiteral("USERPROFILE")))
        return env(environment, "USERPROFILE");
    if (environment.contains(QStringLiteral("HOMEDRIVE")) &&
        environment.contains(QStringLiteral("HOMEPATH")))
        return env(environment, "HOMEDRIVE") + env(environment, "HOMEPATH");
    return std::nullopt;
}

} // namespace

std::optional<AwsKeys> readAwsCredentialsFile(const QString& profile,
                                              const QProcessEnvironment& environment) {
    const std::optional<QString> home = homeFolder(environment);
    if (!home)
        return std::nullopt;
    QFile file(*home + QStringLiteral("/.aws/credentials"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    std::optional<QString> keyId;
    std::optional<QString> secret;
    std::optional<QString> token;
    // False until the first matching header, so assignments above any section are ignored.
    bool selected = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that a file with CRLF line ends leaves after
        // the split.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Each header decides afresh, so leaving the wanted section switches reading off
            // again. "[ dev ]" has 7 characters, mid(1, 5) gives " dev ", and trimming makes it
            // match profile "dev". The match is case-sensitive, unlike that of the setting names
            // below.
            selected = line.mid(1, line.size() - 2).trimmed() == profile;
            continue;
        }
        if (!selected)
            continue;
        // The first "=" splits the line, so a value may hold more of them: "aws_secret_access_key
        // = ab=cd" gives "ab=cd". When a name occurs twice in the profile, the later value wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == QLatin1String("aws_access_key_id"))
            keyId = value;
        else if (name == QLatin1String("aws_secret_access_key"))
            secret = value;
        else if (name == QLatin1String("aws_session_token"))
            token = value;
    }
    if (!keyId || !secret)
        return std::nullopt;
    AwsKeys out{*keyId, *secret, std::nullopt};
    if (token && !token->isEmpty())
        out.sessionToken = *token;
    return out;
}

AwsKeys awsDefaultCredentialChain(const QProcessEnvironment& environment) {
    const QString keyId = env(environment, "AWS_ACCESS_KEY_ID");
    const QString secret = env(environment, "AWS_SECRET_ACCESS_KEY");
    // The pair is taken from one source as a whole. With just one of the two variables set, the
    // environment is passed over and both keys come from the file, so an id is not combined with a
    // foreign secret.
    if (!keyId.isEmpty() && !secret.isEmpty()) {
        const QString token = env(environment, "AWS_SESSION_TOKEN");
        return AwsKeys{keyId, secret,
                       token.isEmpty() ? std::nullopt : std::optional<QString>(token)};
    }
    const QString profile = environment.contains(QStringLiteral("AWS_PROFILE"))
                                ? env(environment, "AWS_PROFILE")
                                : QStringLiteral("default");
    if (auto keys = readAwsCredentialsFile(profile, environment))
        return *keys;
    throw RemoteFetchException(
        RemoteFetchErrorKind::unauthorized,
        QStringLiteral("No AWS credentials found in the environment or ~/.aws/credentials. Set "
                       "AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY or configure a profile."));
}

AwsKeys resolveAwsCredentials(const RemoteCredential& credential,
                              const QProcessEnvironment& environment) {
    if (const auto* keys = std::get_if<AwsKeysCredential>(&credential)) {
        AwsKeys out{keys->accessKeyId, keys->secretAccessKey, std::nullopt};
        // An empty token becomes nullopt, so absent and empty tokens give equal AwsKeys and add no
        // token header when signing.
        if (keys->sessionToken && !keys->sessionToken->isEmpty())
            out.sessionToken = *keys->sessionToken;
        return out;
    }
    if (std::holds_alternative<AwsDefaultChainCredential>(credential))
        return awsDefaultCredentialChain(environment);
    throw RemoteFetchException(
        RemoteFetchErrorKind::unauthorized,
        QStringLiteral("S3 requires AWS access keys, a default credential chain, or public "
                       "access."));
}

QString s3Region(const RemoteCredential& credential, const QProcessEnvironment& environment) {
    QString region;
    if (const auto* keys = std::get_if<AwsKeysCredential>(&credential))
        region = keys->region;
    // The environment is consulted for the default chain alone. Explicit keys without a region go
    // straight to the fallback at the end, whatever AWS_REGION says.
    if (const auto* chain = std::get_if<AwsDefaultChainCredential>(&credential)) {
        region = chain->region;
        if (region.isEmpty())
            region = env(environment, "AWS_REGION");
        if (region.isEmpty())
            region = env(environment, "AWS_DEFAULT_REGION");
    }
    return region.isEmpty() ? QStringLiteral("us-east-1") : region;
}

std::optional<QString> s3Endpoint(const RemoteCredential& credential) {
    std::optional<QString> endpoint;
    if (const auto* keys = std::get_if<AwsKeysCredential>(&credential))
        endpoint = keys->endpoint;
    if (const auto* chain = std::get_if<AwsDefaultChainCredential>(&credential))
        endpoint = chain->endpoint;
    // A blank endpoint counts as none, which makes the URL builder choose the Amazon host. A
    // non-blank one is returned untrimmed.
    if (endpoint && endpoint->trimmed().isEmpty())
        endpoint.reset();
    return endpoint;
}

} // namespace kestrany
