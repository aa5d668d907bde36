#pragma once

// One Azure blob and one Google Cloud Storage object: each source only builds
// its request; sending, status mapping and the size limit are the shared
// HTTP(S) runner's, with the platform's trust.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/http/http_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kestrany {

inline constexpr const char* kAzureBlobVersion = "2021-08-06";

// Where the requests go. The public services by default; a test (or an
// emulator) names its own base, whose scheme, host, port and path prefix are kept.
struct CloudContext {
    // Replaces "https://<account>.blob.core.windows.net".
    std::optional<QUrl> azureBlobBase;
    // Replaces "https://storage.googleapis.com".
    std::optional<QUrl> gcsBase;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    HttpTimeouts timeouts = {};
};

// "Mon, 05 Jan 2026 07:08:09 GMT", in English whatever the locale.
QString rfc1123Date(const QDateTime& time);

// "SharedKey <account>:<signature>" over the method, eleven empty standard
// fields, the x-ms- headers and "/" + account + the request's encoded path.
// Throws RemoteFetchException (unknown) for a key that is not Base64.
QString azureSharedKeyAuthorization(const QByteArray& method, const QString& account,
                                    const QString& sharedKey, const QString& encodedPath,
                                    const QList<QPair<QByteArray, QByteArray>>& headers);
// The string the signature is computed over (for the tests).
QString azureSharedKeyStringToSign(const QByteArray& method, const QString& account,
                                   const QString& encodedPath,
                                   const QList<QPair<QByteArray, QByteArray>>& headers);

// Throws RemoteFetchException: unauthorized without an account.
HttpRequest azureBlobRequest(const QByteArray& method, const AzureBlobLocation& location,
                             const RemoteCredential& credential, const CloudContext& context = {});
HttpRequest gcsObjectRequest(const QByteArray& method, const GcsLocation& location,
                             const RemoteCredential& credential, const CloudContext& context = {});

void fetchAzureBlob(const AzureBlobLocation& location, const RemoteCredential& credential,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    const CloudContext& context = {});
void azureBlobMetadata(const AzureBlobLocation& location, const RemoteCredential& credential,
                       RemoteMetadataDone done, const CloudContext& context = {});
void fetchGcsObject(const GcsLocation& location, const RemoteCredential& credential,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    const CloudContext& context = {});
void gcsObjectMetadata(const GcsLocation& location, const RemoteCredential& credential,
                       RemoteMetadataDone done, const CloudContext& context = {});

} // namespace kestrany
