/*
 * Builds GET and HEAD requests for an Azure blob or a Google Cloud Storage object and hands them
 * to the shared HTTP functions. The public fetch and metadata functions wrap a request builder in
 * a lambda, which sendFetch or sendMetadata runs at once. An exception from the builder is turned
 * into a failure outcome and delivered through done from the event loop. Azure requests carry
 * either a SAS query or a Shared Key signature over the finished URI path and headers, while
 * Google requests carry a bearer token, and both may go out without authorization.
 */
#include "remote/cloud/azure_gcs.h"

#include "remote/cloud/aws_signing.h"

#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace kestrany {

namespace {

QString encodeSegments(const QString& text) {
    QStringList segments;
    // Slashes stay separators while the rest is encoded: "my docs/a#1.txt" becomes
    // "my%20docs/a%231.txt".
    for (const QString& segment : text.split(QLatin1Char('/')))
        segments.append(awsUriEncode(segment));
    return segments.join(QLatin1Char('/'));
}

// The base's path prefix (an emulator's "/account") followed by the resource path.
QUrl withPath(const QUrl& base, const QString& encodedPath) {
    QUrl uri = base;
    QString prefix = base.path(QUrl::FullyEncoded);
    // The encoded path brings its own leading slash. Base path "/acct/" is cut to "/acct", so
    // "/box/a.txt" gives "/acct/box/a.txt" without a doubled slash.
    if (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    // The path is already percent-encoded. The default decoded mode of setPath would encode the
    // percent signs again and turn "%20" into "%2520".
    uri.setPath(prefix + encodedPath, QUrl::TolerantMode);
    // Removes a query the base may carry, so callers start from none and set their own.
    uri.setQuery(QString());
    return uri;
}

void sendFetch(const std::function<HttpRequest()>& build, RemoteProgress progress,
               CancelTokenPtr token, RemoteFetchDone done, const HttpTimeouts& timeouts) {
    HttpRequest request;
    try {
        // build runs before this function returns, so the callers' lambdas may capture their
        // arguments by reference.
        request = build();
    } catch (const RemoteFetchException& failure) {
        // A zero timer delivers the failure after the caller has returned, so done is not invoked
        // from inside the call that started the fetch. This needs a running event loop in the
        // calling thread.
        QTimer::singleShot(
            0, [done = std::move(done), failure] { done(RemoteFetchOutcome(failure)); });
        return;
    }
    runHttpRequest(request, std::nullopt, std::move(progress), std::move(token), std::move(done),
                   timeouts);
}

void sendMetadata(const std::function<HttpRequest()>& build, RemoteMetadataDone done,
                  const HttpTimeouts& timeouts) {
    HttpRequest request;
    try {
        request = build();
    } catch (const RemoteFetchException& failure) {
        QTimer::singleShot(
            0, [done = std::move(done), failure] { done(RemoteMetadataOutcome(failure)); });
        return;
    }
    metadataRequest(
        request, std::nullopt, false,
        [done = std::move(done)](HttpMetadataOutcome outcome) {
            if (auto* failure = std::get_if<RemoteFetchException>(&outcome)) {
                done(RemoteMetadataOutcome(*failure));
                return;
            }
            // A successful answer without metadata is passed on as a default RemoteMetadata, so
            // success reaches the caller as a value in either case.
            done(RemoteMetadataOutcome(
                std::get<std::optional<RemoteMetadata>>(outcome).value_or(RemoteMetadata{})));
        },
        timeouts);
}

} // namespace

QString rfc1123Date(const QDateTime& time) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The zone is written as a fixed "GMT", so the time has to be in UTC before its fields are
    // read. dayOfWeek() runs from 1 for Monday to 7 for Sunday and month() from 1 to 12, hence the
    // minus one at both tables.
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    return QString::fromLatin1(days[date.dayOfWeek() - 1]) + QStringLiteral(", ") +
           QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) + QLatin1Char(' ') +
           QString::fromLatin1(months[date.month() - 1]) + QLatin1Char(' ') +
           QString::number(date.year()) + QLatin1Char(' ') +
           utc.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" GMT");
}

QString azureSharedKeyStringToSign(const QByteArray& method, const QString& account,
                                   const QString& encodedPath,
                                   const QList<QPair<QByteArray, QByteArray>>& headers) {
    std::vector<std::pair<QString, QString>> msHeaders;
    for (const auto& [name, value] : headers) {
        // Names are lowered before the prefix test and the sort, so the spelling used in the
        // request does not affect the signature. Other headers are left out of the string.
        const QString lower = QString::fromLatin1(name).toLower();
        if (lower.startsWith(QLatin1String("x-ms-")))
            msHeaders.emplace_back(lower, QString::fromUtf8(value).trimmed());
    }
    std::sort(msHeaders.begin(), msHeaders.end());
    QStringList canonical;
    for (const auto& [name, value] : msHeaders)
        canonical.append(name + QLatin1Char(':') + value);
    QStringList parts{QString::fromLatin1(method)};
    // The empty fields keep their line feeds: "GET" is followed by twelve of them before the first
    // x-ms- header. Dropping one would shift the later fields and change the signature. A request
    // that sends one of the standard headers covered here would need its value in the matching
    // field.
    for (int i = 0; i < 11; ++i)
        parts.append(QString());
    parts.append(canonical.join(QLatin1Char('\n')));
    // The account is put in front even when the path already starts with it. With an emulator base
    // ending in "/acct", the line reads "/acct/acct/box/a.txt".
    parts.append(QLatin1Char('/') + account + encodedPath);
    return parts.join(QLatin1Char('\n'));
}

QString azureSharedKeyAuthorization(const QByteArray& method, const QString& account,
                                    const QString& sharedKey, const QString& encodedPath,
                                    const QList<QPair<QByteArray, QByteArray>>& headers) {
    // By default Qt skips characters outside the Base64 alphabet, so a mistyped key would decode
    // to other bytes and yield a wrong signature. The abort option reports it instead. An empty
    // text decodes without error, hence the separate check for an empty result.
    const auto decoded = QByteArray::fromBase64Encoding(sharedKey.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("The Azure shared key is not valid Base64"));
    const QString toSign = azureSharedKeyStringToSign(method, account, encodedPath, headers);
    // The HMAC key is the decoded bytes, not the Base64 text, and the signature is the raw digest
    // in Base64.
    const QByteArray signature = hmacSha256(decoded.decoded, toSign.toUtf8()).toBase64();
    return QStringLiteral("SharedKey ") + account + QLatin1Char(':') +
           QString::fromLatin1(signature);
}

HttpRequest azureBlobRequest(const QByteArray& method, const AzureBlobLocation& location,
                             const RemoteCredential& credential, const CloudContext& context) {
    const auto* azure = std::get_if<AzureCredential>(&credential);
    const QString account = azure ? azure->account.trimmed() : QString();
    // Also the null check for azure: a credential of another kind leaves the account empty and
    // throws here, so the pointer may be used without a test below.
    if (account.isEmpty())
        throw RemoteFetchException(RemoteFetchErrorKind::unauthorized,
                                   QStringLiteral("Azure Blob requires a storage account name."));
    const QString resourcePath = QLatin1Char('/') + encodeSegments(location.container) +
                                 QLatin1Char('/') + encodeSegments(location.blob);
    const QUrl base =
        context.azureBlobBase
            ? *context.azureBlobBase
            : QUrl(QStringLiteral("https://") + account + QStringLiteral(".blob.core.windows.net"));
    HttpRequest request;
    request.method = method;
    request.uri = withPath(base, resourcePath);
    // A SAS token takes precedence over a shared key and is the whole authorization, so the
    // function returns without adding headers. A leading "?" is dropped because QUrl writes its
    // own, and tolerant mode keeps the escapes inside the token as they are.
    if (azure->sasToken && !azure->sasToken->isEmpty()) {
        QString token = *azure->sasToken;
        if (token.startsWith(QLatin1Char('?')))
            token.remove(0, 1);
        request.uri.setQuery(token, QUrl::TolerantMode);
        return request;
    }
    // Date and version must be in the headers before the authorization is computed, since it
    // covers them. The path is read back from the finished URI, so a base's prefix is signed as
    // well. With neither a SAS token nor a key the request goes out unsigned.
    if (azure->sharedKey && !azure->sharedKey->isEmpty()) {
        request.headers.append(
            {QByteArrayLiteral("x-ms-date"), rfc1123Date(context.now()).toLatin1()});
        request.headers.append({QByteArrayLiteral("x-ms-version"), QByteArray(kAzureBlobVersion)});
        const QString authorization =
            azureSharedKeyAuthorization(method, account, *azure->sharedKey,
                                        request.uri.path(QUrl::FullyEncoded), request.headers);
        request.credentialHeaders.append(
            {QByteArrayLiteral("Authorization"), authorization.toUtf8()});
    }
    return request;
}

HttpRequest gcsObjectRequest(const QByteArray& method, const GcsLocation& location,
                             const RemoteCredential& credential, const CloudContext& context) {
    const QUrl base =
        context.gcsBase ? *context.gcsBase : QUrl(QStringLiteral("https://storage.googleapis.com"));
    HttpRequest request;
    request.method = method;
    // The object name is encoded whole, slashes included, because this API takes it as one path
    // segment: "a/b.txt" becomes "a%2Fb.txt". The Azure path keeps its slashes instead.
    request.uri = withPath(base, QStringLiteral("/storage/v1/b/") + awsUriEncode(location.bucket) +
                                     QStringLiteral("/o/") + awsUriEncode(location.object));
    // Without alt=media the service answers with the object's JSON description instead of its
    // content.
    request.uri.setQuery(QStringLiteral("alt=media"));
    // Another kind of credential, or an empty token, is no error here: the request is sent without
    // authorization, which suits public objects.
    if (const auto* gcs = std::get_if<GcsCredential>(&credential))
        if (!gcs->bearerToken.isEmpty())
            request.credentialHeaders.append(
                {QByteArrayLiteral("Authorization"), "Bearer " + gcs->bearerToken.toUtf8()});
    return request;
}

void fetchAzureBlob(const AzureBlobLocation& location, const RemoteCredential& credential,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    const CloudContext& context) {
    sendFetch([&] { return azureBlobRequest("GET", location, credential, context); },
              std::move(progress), std::move(token), std::move(done), context.timeouts);
}

void azureBlobMetadata(const AzureBlobLocation& location, const RemoteCredential& credential,
                       RemoteMetadataDone done, const CloudContext& context) {
    sendMetadata([&] { return azureBlobRequest("HEAD", location, credential, context); },
                 std::move(done), context.timeouts);
}

void fetchGcsObject(const GcsLocation& location, const RemoteCredential& credential,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    const CloudContext& context) {
    sendFetch([&] { return gcsObjectRequest("GET", location, credential, context); },
              std::move(progress), std::move(token), std::move(done), context.timeouts);
}

void gcsObjectMetadata(const GcsLocation& location, const RemoteCredential& credential,
                       RemoteMetadataDone done, const CloudContext& context) {
    sendMetadata([&] { return gcsObjectRequest("HEAD", location, credential, context); },
                 std::move(done), context.timeouts);
}

} // namespace kestrany
