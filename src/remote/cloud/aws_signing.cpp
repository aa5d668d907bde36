/*
 * Computes the SigV4 signature of an S3 request with an empty body and returns it as headers. The
 * URI is first brought into canonical form, which together with the method and the signed headers
 * makes the canonical request. The hash of that request, the time and the scope make the string to
 * sign, and a key derived from the secret signs it. The functions share no state and take the time
 * as an argument, so equal inputs give equal signatures. The request must go out with the URI,
 * method and header values that were signed, or the server computes another signature.
 */
#include "remote/cloud/aws_signing.h"

#include <QStringList>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <vector>

namespace kestrany {

namespace {

const char kAlgorithm[] = "AWS4-HMAC-SHA256";

int defaultPort(const QString& scheme) {
    if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return 443;
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return 80;
    // QUrl reports a missing port as -1 too, but callers test for port >= 0 first, so with an
    // unknown scheme an explicit port is kept in the host header.
    return -1;
}

} // namespace

QByteArray sha256Hex(const QByteArray& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH).toHex();
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), out,
         &length);
    // The result is the raw digest, not hexadecimal, because the key derivation feeds it back in
    // as the next key. The length is passed explicitly since the bytes may contain zeros.
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QString awsUriEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // char may be signed, and a negative value shifted right would index before the start of
        // hex. As unsigned, the byte 0xC3 gives 12 and 3, hence "%C3"; "é" becomes "%C3%A9" and
        // "/" becomes "%2F".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QByteArray s3SigningKey(const QString& secret, const QString& dateStamp, const QString& region) {
    // Each digest is the key of the next step, so the order of the steps is fixed. The result
    // depends on the day and region, and must be derived with the same date stamp and region that
    // stand in the scope.
    const QByteArray k1 =
        hmacSha256((QStringLiteral("AWS4") + secret).toUtf8(), dateStamp.toUtf8());
    const QByteArray k2 = hmacSha256(k1, region.toUtf8());
    const QByteArray k3 = hmacSha256(k2, QByteArrayLiteral("s3"));
    return hmacSha256(k3, QByteArrayLiteral("aws4_request"));
}

QString sigV4HostHeader(const QUrl& uri) {
    QString host = uri.host(QUrl::FullyEncoded);
    // QUrl::host() gives an IPv6 address without its brackets. They are put back before the port
    // is added, since "::1" with port 9000 has to read "[::1]:9000".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = uri.port();
    if (port >= 0 && port != defaultPort(uri.scheme()))
        host += QLatin1Char(':') + QString::number(port);
    return host;
}

QString sigV4CanonicalUri(const QUrl& uri) {
    const QString path = uri.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return QStringLiteral("/");
    // Splitting comes before decoding, so an encoded slash inside a segment does not become a
    // separator: "/a%2fb/c" ends as "/a%2Fb/c". Decoding first also keeps existing escapes from
    // being encoded twice, as "%20" would otherwise turn into "%2520".
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments.append(
            awsUriEncode(QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()))));
    return segments.join(QLatin1Char('/'));
}

QString sigV4CanonicalQuery(const QUrl& uri) {
    if (!uri.hasQuery())
        return QString();
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& piece : uri.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // A parameter without "=" counts as having an empty value and is written as "name=". A
        // plus sign is not read as a space; it comes out as "%2B".
        const QString name = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        const auto decode = [](const QString& t) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(t.toUtf8()));
        };
        pairs.emplace_back(awsUriEncode(decode(name)), awsUriEncode(decode(value)));
    }
    // The order is that of the encoded text, so sorting has to follow the encoding.
    // "list-type=2&delimiter=%2F" becomes "delimiter=%2F&list-type=2".
    std::sort(pairs.begin(), pairs.end());
    QStringList out;
    for (const auto& [name, value] : pairs)
        out.append(name + QLatin1Char('=') + value);
    return out.join(QLatin1Char('&'));
}

SigV4Parts sigV4Parts(const QString& method, const QString& region, const QString& secret,
                      const std::optional<QString>& sessionToken, const QUrl& uri,
                      const QDateTime& now) {
    SigV4Parts parts;
    // Converted to UTC first because the trailing Z is a literal in the format, not a conversion.
    // The first eight characters then serve as the date stamp, so the scope and the timestamp
    // agree even around midnight.
    parts.amzDate = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString dateStamp = parts.amzDate.left(8);
    const QString payloadHash = QString::fromLatin1(sha256Hex(QByteArray()));

    // Sorted by name: host < x-amz-content-sha256 < x-amz-date < x-amz-security-token.
    std::vector<std::pair<QString, QString>> headers{
        {QStringLiteral("host"), sigV4HostHeader(uri)},
        {QStringLiteral("x-amz-content-sha256"), payloadHash},
        {QStringLiteral("x-amz-date"), parts.amzDate}};
    if (sessionToken && !sessionToken->isEmpty())
        headers.emplace_back(QStringLiteral("x-amz-security-token"), *sessionToken);
    // Canonical headers and signed header names are both built from this one sorted list, which
    // keeps their order identical.
    std::sort(headers.begin(), headers.end());

    QString canonicalHeaders;
    QStringList names;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + QLatin1Char(':') + value + QLatin1Char('\n');
        names.append(name);
    }
    parts.signedHeaders = names.join(QLatin1Char(';'));
    // canonicalHeaders already ends in a line feed, so the join leaves an empty line between the
    // headers and their names, as the format requires. An empty query likewise keeps its own empty
    // line.
    parts.canonicalRequest =
        QStringList{method.toUpper(), sigV4CanonicalUri(uri), sigV4CanonicalQuery(uri),
                    canonicalHeaders, parts.signedHeaders,    payloadHash}
            .join(QLatin1Char('\n'));
    parts.scope = dateStamp + QLatin1Char('/') + region + QStringLiteral("/s3/aws4_request");
    parts.stringToSign =
        QStringList{QString::fromLatin1(kAlgorithm), parts.amzDate, parts.scope,
                    QString::fromLatin1(sha256Hex(parts.canonicalRequest.toUtf8()))}
            .join(QLatin1Char('\n'));
    const QByteArray key = s3SigningKey(secret, dateStamp, region);
    parts.signature = QString::fromLatin1(hmacSha256(key, parts.stringToSign.toUtf8()).toHex());
    return parts;
}

QList<QPair<QByteArray, QByteArray>> signS3Request(const QString& accessKeyId,
                                                   const QString& method, const QString& region,
                                                   const QString& secret,
                                                   const std::optional<QString>& sessionToken,
                                                   const QUrl& uri, const QDateTime& now) {
    const SigV4Parts parts = sigV4Parts(method, region, secret, sessionToken, uri, now);
    const QString authorization = QString::fromLatin1(kAlgorithm) + QStringLiteral(" Credential=") +
                                  accessKeyId + QLatin1Char('/') + parts.scope +
                                  QStringLiteral(", SignedHeaders=") + parts.signedHeaders +
                                  QStringLiteral(", Signature=") + parts.signature;
    // These values must equal the ones signed above: the date is taken from parts, and the host
    // and payload hash are computed again from the same inputs. The token header appears under the
    // same condition as in sigV4Parts.
    QList<QPair<QByteArray, QByteArray>> out{
        {QByteArrayLiteral("Authorization"), authorization.toUtf8()},
        {QByteArrayLiteral("x-amz-date"), parts.amzDate.toLatin1()},
        {QByteArrayLiteral("x-amz-content-sha256"), sha256Hex(QByteArray())},
        {QByteArrayLiteral("host"), sigV4HostHeader(uri).toUtf8()}};
    if (sessionToken && !sessionToken->isEmpty())
        out.append({QByteArrayLiteral("x-amz-security-token"), sessionToken->toUtf8()});
    return out;
}

} // namespace kestrany
