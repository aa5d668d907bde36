#pragma once

// HTTP(S) for remote sides: one GET (or HEAD) with the credential's headers and
// the host's TLS decision, read under the 50 MiB limit into a RemoteFetchResult.
// The request runner is shared by the clients that speak HTTP underneath.
//
// Everything runs asynchronously on the calling thread's event loop (Qt
// Network), and each request gets its own connection manager that is gone when
// the answer has been delivered: no connection, credential or TLS exception
// outlives one request. Redirects (at most 5) are followed here, not by Qt, so
// that each hop is checked: https never leads to http, the credential's headers
// stay behind when scheme, host or port change, and the TLS decision applies
// only to its own host.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/core/tls_trust.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace kestrany {

// The TLS settings of one request, for one host.
struct TlsClientOptions {
    QString host; // lower case; any other host a request reaches gets the platform's trust
    // Trust only these certificate authorities, not the platform's.
    std::optional<QList<QSslCertificate>> trustedCas;
    // Accept exactly the certificate whose SHA-256 is this (hexadecimal, any case).
    std::optional<QString> pinnedSha256;
};

struct HttpRequest {
    QByteArray method = "GET"; // GET or HEAD; the body is always empty
    QUrl uri;
    // Headers of the request itself (names compared without regard to case).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Headers that carry the credential: sent to the first host, and to later
    // hops only while scheme, host and port stay the same.
    QList<QPair<QByteArray, QByteArray>> credentialHeaders;
};

// How long a request waits for the response head, and for the next piece of a
// body that has stopped arriving.
struct HttpTimeouts {
    std::chrono::milliseconds head{30000};
    std::chrono::milliseconds idleBody{30000};
};

// Adds the headers of a bearer, basic, apiKey or rawHeaders credential to
// credentialHeaders; other kinds add nothing. Throws RemoteFetchException
// (unknown) for a header name or value that would break the request (line
// breaks, a name that is no HTTP token); the value is never in the message.
void applyHttpAuth(HttpRequest& request, const RemoteCredential& credential);

// The client settings of a trust decision, or nothing for the platform's trust:
// systemDefault, a pin or self-signed entry without a digest, and a custom CA
// file that cannot be read or holds no certificate all give nothing.
std::optional<TlsClientOptions> tlsOptionsForEntry(const TlsTrustEntry& entry);

// The lower-case hexadecimal SHA-256 of the certificate's DER bytes.
QString certificateSha256(const QSslCertificate& certificate);

// A Last-Modified style date (RFC 1123, RFC 850 or asctime) in UTC; nothing when unreadable.
std::optional<QDateTime> parseHttpDate(const QByteArray& text);

// Sends the request (following redirects) and reads the body: 2xx gives the
// bytes with content type, announced length, modification time and etag; 401
// and 403 fail unauthorized "Authentication failed", 404 notFound "Not found",
// other codes unknown "HTTP <code> <reason>"; an announced length above the
// limit fails tooLarge before any byte is read, and so does a body the moment
// it passes the limit.
void runHttpRequest(const HttpRequest& request, const std::optional<TlsClientOptions>& tls,
                    RemoteProgress progress, CancelTokenPtr token, RemoteFetchDone done,
                    HttpTimeouts timeouts = {});

// A GET of the location with the credential.
void fetchHttpFile(const HttpLocation& location, const RemoteCredential& credential,
                   const std::optional<TlsClientOptions>& tls, RemoteProgress progress,
                   CancelTokenPtr token, RemoteFetchDone done, HttpTimeouts timeouts = {});

// The etag, modification time and size of a file without its body. With
// fallback allowed, a 405 or 501 answer gives nothing (the server does not do
// HEAD); other failures as in runHttpRequest.
using HttpMetadataOutcome = std::variant<std::optional<RemoteMetadata>, RemoteFetchException>;
void metadataRequest(const HttpRequest& request, const std::optional<TlsClientOptions>& tls,
                     bool fallbackAllowed, std::function<void(HttpMetadataOutcome)> done,
                     HttpTimeouts timeouts = {});

// HEAD, and a GET of the first byte when the server does not answer HEAD; the
// size then comes from "content-range". No answer at all gives the empty metadata.
void httpMetadata(const HttpLocation& location, const RemoteCredential& credential,
                  const std::optional<TlsClientOptions>& tls, RemoteMetadataDone done,
                  HttpTimeouts timeouts = {});

} // namespace kestrany
