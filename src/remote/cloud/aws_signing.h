#pragma once

// AWS Signature Version 4 for the S3 service: every request the S3 client
// sends has an empty body, so the payload hash is always that of empty input.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace kestrany {

// Lower-case hexadecimal SHA-256 of the bytes.
QByteArray sha256Hex(const QByteArray& bytes);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

// UTF-8, then every byte except A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
QString awsUriEncode(const QString& text);

// HMAC chain "AWS4"+secret → date stamp → region → "s3" → "aws4_request": 32 bytes.
QByteArray s3SigningKey(const QString& secret, const QString& dateStamp, const QString& region);

// The parts of one signature, kept for the tests and for error reports that
// must not carry the secret.
struct SigV4Parts {
    QString amzDate; // yyyyMMddTHHmmssZ
    QString scope;   // date/region/s3/aws4_request
    QString canonicalRequest;
    QString signedHeaders;
    QString stringToSign;
    QString signature;
};

// "host" is the URI's host with ":port" when the port is not the scheme's default.
QString sigV4HostHeader(const QUrl& uri);
// Each path segment decoded and encoded again with awsUriEncode; "/" when empty.
QString sigV4CanonicalUri(const QUrl& uri);
// Decoded query parameters encoded again, sorted by name then value.
QString sigV4CanonicalQuery(const QUrl& uri);

SigV4Parts sigV4Parts(const QString& method, const QString& region, const QString& secret,
                      const std::optional<QString>& sessionToken, const QUrl& uri,
                      const QDateTime& now);

// The headers to add to the request: Authorization, x-amz-date,
// x-amz-content-sha256, host, and x-amz-security-token with a session token.
QList<QPair<QByteArray, QByteArray>> signS3Request(const QString& accessKeyId,
                                                   const QString& method, const QString& region,
                                                   const QString& secret,
                                                   const std::optional<QString>& sessionToken,
                                                   const QUrl& uri, const QDateTime& now);

} // namespace kestrany
