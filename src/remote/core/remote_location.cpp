/*
 * Recognises remote addresses in text, parses them into typed locations, and derives credential
 * ids and texts with the password taken out. Input is trimmed and tested first by cheap index
 * checks, then by a scheme pattern or the user@host: pattern. The scheme then picks a parser, and
 * the parsers for scp and ftp share the authority splitter. The text functions at the end work on
 * the string itself rather than on a parsed location, so they also handle addresses that the
 * parsers reject.
 */
#include "remote/core/remote_location.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestrany {

namespace {

// Both patterns are compiled once and shared by every caller.
const QRegularExpression& remoteSchemePattern() {
    // Capture 1 is the scheme without "://", which matchedScheme() returns.
    static const QRegularExpression pattern(QStringLiteral("^(https?|scp|s3|az|gs|ftps?)://"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// user@host: with a user free of "@", white space, "/" and "\", and a host that is
// a bracketed IPv6 literal or a run free of ":", "/", "\" and white space.
const QRegularExpression& scpLikePattern() {
    // The Unicode option widens \s beyond ASCII, so other Unicode white space is also refused in
    // the user and the host.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[^@\s/\\]+@(\[[0-9A-Fa-f:]+\]|[^:/\\\s]+):)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Plain tests that every match of the patterns above passes: a local path
// fails them and so never compiles (or JIT-compiles) either pattern.
bool mayHaveScheme(const QString& trimmed) {
    const qsizetype separator = trimmed.indexOf(QStringLiteral("://"));
    // The bounds are the lengths of the shortest and longest scheme in the pattern: 2 for "s3" and
    // 5 for "https". A missing separator gives -1 and fails too. A new scheme outside this range
    // needs new bounds.
    return separator >= 2 && separator <= 5;
}

bool mayBeScpLike(const QString& trimmed) {
    const qsizetype at = trimmed.indexOf(u'@');
    // The user must not be empty, and the colon is sought after the "@" because one before it
    // belongs to the user part.
    return at > 0 && trimmed.indexOf(u':', at + 1) > 0;
}

bool hasRemoteScheme(const QString& trimmed) {
    return mayHaveScheme(trimmed) && remoteSchemePattern().match(trimmed).hasMatch();
}

bool isScpLike(const QString& trimmed) {
    return mayBeScpLike(trimmed) && scpLikePattern().match(trimmed).hasMatch();
}

std::optional<QString> matchedScheme(const QString& trimmed) {
    if (!mayHaveScheme(trimmed))
        return std::nullopt;
    const QRegularExpressionMatch match = remoteSchemePattern().match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern ignores case while the callers compare with lower-case names, so "HTTPS" must
    // become "https" here.
    return match.captured(1).toLower();
}

struct Authority {
    QString host;
    std::optional<int> port;
    QString path;
};

// Empty text, as after the colon of "host:", gives no value, and the callers then use the default
// port of their scheme.
std::optional<int> parsePort(QStringView text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return port;
}

// host[:port][/path] or [ipv6][:port][/path].
Authority splitAuthority(const QString& rest) {
    Authority authority;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        // An unclosed bracket leaves the host empty, which the callers treat as a failed parse.
        if (close < 0)
            return authority;
        authority.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(u':')) {
            const qsizetype slash = after.indexOf(u'/');
            const qsizetype portEnd = slash < 0 ? after.size() : slash;
            // For "[::1]:2222/a", after is ":2222/a" and the slash is at 5, so the four characters
            // from index 1 give port 2222 and the path is "/a".
            authority.port = parsePort(QStringView(after).mid(1, portEnd - 1));
            authority.path = slash < 0 ? QString() : after.mid(slash);
        } else {
            authority.path = after;
        }
        return authority;
    }
    // The path is cut off before the colon is sought, so the colon in "host/a:b" is not taken for
    // a port separator.
    const qsizetype slash = rest.indexOf(u'/');
    const QString hostPort = slash < 0 ? rest : rest.left(slash);
    authority.path = slash < 0 ? QString() : rest.mid(slash);
    const qsizetype colon = hostPort.indexOf(u':');
    if (colon < 0) {
        authority.host = hostPort;
    } else {
        authority.host = hostPort.left(colon);
        authority.port = parsePort(QStringView(hostPort).mid(colon + 1));
    }
    return authority;
}

// The "@" that ends the user part. Only an "@" before the first "/" counts: an
// "@" further on belongs to the path (ftp://host/img@2x.png has no user).
qsizetype userSeparator(const QString& rest) {
    const qsizetype slash = rest.indexOf(u'/');
    const qsizetype at = rest.indexOf(u'@');
    return (at >= 0 && (slash < 0 || at < slash)) ? at : -1;
}

// An empty path becomes "/".
QString withLeadingSlash(const QString& path) {
    return path.startsWith(u'/') ? path : u'/' + path;
}

std::optional<RemoteLocation> parseHttp(const QString& trimmed) {
    const QUrl uri(trimmed, QUrl::TolerantMode);
    if (!uri.isValid() || uri.host().isEmpty())
        return std::nullopt;
    return HttpLocation{uri};
}

std::optional<RemoteLocation> parseScp(const QString& trimmed) {
    const QString rest = trimmed.mid(6);
    const qsizetype at = userSeparator(rest);
    if (at < 0)
        return std::nullopt;
    const Authority authority = splitAuthority(rest.mid(at + 1));
    if (authority.host.isEmpty())
        return std::nullopt;
    // The user part is stored as written, including any ":password"; credentialId() strips that
    // when it builds its id.
    return SftpLocation{rest.left(at), authority.host, withLeadingSlash(authority.path),
                        authority.port.value_or(22), trimmed};
}

// bucket[/key], container[/blob], bucket[/object]: the first part and the rest.
std::optional<std::pair<QString, QString>> splitBucket(const QString& trimmed) {
    // The schemes that reach this function all have two letters, so the prefix is 5 characters
    // long.
    const QString rest = trimmed.mid(5);
    if (rest.isEmpty())
        return std::nullopt;
    const qsizetype slash = rest.indexOf(u'/');
    const QString first = slash < 0 ? rest : rest.left(slash);
    if (first.isEmpty())
        return std::nullopt;
    return std::pair{first, slash < 0 ? QString() : rest.mid(slash + 1)};
}

std::optional<RemoteLocation> parseFtp(const QString& trimmed, bool isFtps) {
    QString rest = trimmed.mid(isFtps ? 7 : 6);
    QString user;
    const qsizetype at = userSeparator(rest);
    if (at >= 0) {
        user = rest.left(at);
        rest = rest.mid(at + 1);
    }
    const Authority authority = splitAuthority(rest);
    if (authority.host.isEmpty())
        return std::nullopt;
    FtpLocation location;
    location.user = user.isEmpty() ? QStringLiteral("anonymous") : user;
    location.host = authority.host;
    location.path = withLeadingSlash(authority.path);
    location.port = authority.port.value_or(isFtps ? 990 : 21);
    location.isFtps = isFtps;
    location.text = trimmed;
    return location;
}

// user@host:path and user@[ipv6]:path; this form cannot name a port.
std::optional<RemoteLocation> parseScpLike(const QString& trimmed) {
    // Runs only after isScpLike() has matched, so the "@" is present.
    const qsizetype at = trimmed.indexOf(u'@');
    const QString user = trimmed.left(at);
    const QString rest = trimmed.mid(at + 1);
    QString host;
    QString path;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // The colon must directly follow the bracket. The size test comes first so that the index
        // stays in range.
        if (close + 1 >= rest.size() || rest[close + 1] != u':')
            return std::nullopt;
        host = rest.mid(1, close - 1);
        path = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        host = rest.left(colon);
        path = rest.mid(colon + 1);
    }
    if (host.isEmpty())
        return std::nullopt;
    if (path.isEmpty())
        path = QStringLiteral("/");
    return SftpLocation{user, host, path, 22, trimmed};
}

QString portSuffix(int port, int defaultPort) {
    // Leaving out the default port gives an address the same id whether or not it spells that port
    // out.
    return port == defaultPort ? QString() : u':' + QString::number(port);
}

// Removes the password of a "user:password" part.
QString withoutPassword(const QString& userInfo) {
    // Cuts at the first colon, so a password that contains colons goes as a whole.
    const qsizetype colon = userInfo.indexOf(u':');
    return colon < 0 ? userInfo : userInfo.left(colon);
}

} // namespace

bool isRemoteLocation(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    return hasRemoteScheme(trimmed) || isScpLike(trimmed);
}

std::optional<RemoteLocation> parseRemoteLocation(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const std::optional<QString> scheme = matchedScheme(trimmed)) {
        if (*scheme == u"http" || *scheme == u"https")
            return parseHttp(trimmed);
        if (*scheme == u"scp")
            return parseScp(trimmed);
        if (*scheme == u"ftp" || *scheme == u"ftps")
            return parseFtp(trimmed, *scheme == u"ftps");
        // Only s3, az and gs are left at this point, which is why the last return needs no test
        // for gs.
        const std::optional<std::pair<QString, QString>> parts = splitBucket(trimmed);
        if (!parts)
            return std::nullopt;
        if (*scheme == u"s3")
            return S3Location{parts->first, parts->second, trimmed};
        if (*scheme == u"az")
            return AzureBlobLocation{parts->first, parts->second};
        return GcsLocation{parts->first, parts->second};
    }
    if (isScpLike(trimmed))
        return parseScpLike(trimmed);
    return std::nullopt;
}

QString credentialId(const RemoteLocation& location) {
    struct Visitor {
        QString operator()(const HttpLocation& l) const {
            const QString scheme = l.uri.scheme().toLower();
            const int defaultPort = scheme == u"https" ? 443 : 80;
            const int port = l.uri.port();
            // QUrl reports a port that is not given as -1.
            return scheme + QStringLiteral("://") + l.uri.host().toLower() +
                   (port < 0 ? QString() : portSuffix(port, defaultPort));
        }
        QString operator()(const SftpLocation& l) const {
            return QStringLiteral("sftp://") + account(l.user, l.host) + portSuffix(l.port, 22);
        }
        QString operator()(const S3Location& l) const { return QStringLiteral("s3://") + l.bucket; }
        QString operator()(const AzureBlobLocation& l) const {
            return QStringLiteral("az://") + l.container;
        }
        QString operator()(const GcsLocation& l) const {
            return QStringLiteral("gs://") + l.bucket;
        }
        QString operator()(const FtpLocation& l) const {
            return (l.isFtps ? QStringLiteral("ftps://") : QStringLiteral("ftp://")) +
                   account(l.user, l.host) + portSuffix(l.port, l.isFtps ? 990 : 21);
        }
        // user@host, without a password in the user part; an IPv6 host in brackets.
        static QString account(const QString& user, const QString& host) {
            // Parsing removed the brackets of an IPv6 host. They are put back so that the port
            // stays distinct: user bob, host ::1 and port 2222 give "bob@[::1]:2222".
            const QString bracketed = host.contains(u':') ? u'[' + host + u']' : host;
            return withoutPassword(user) + u'@' + bracketed;
        }
    };
    return std::visit(Visitor{}, location);
}

// Only S3 and FTP locations can count as folders; an S3 address with a bucket alone does, because
// its key is empty.
bool isFolderPath(const RemoteLocation& location) {
    if (const auto* s3 = std::get_if<S3Location>(&location))
        return s3->key.isEmpty() || s3->key.endsWith(u'/');
    if (const auto* ftp = std::get_if<FtpLocation>(&location))
        return ftp->path.isEmpty() || ftp->path.endsWith(u'/');
    return false;
}

QString redactRemoteText(const QString& text) {
    if (!isRemoteLocation(text))
        return text;
    const QString trimmed = text.trimmed();
    if (hasRemoteScheme(trimmed)) {
        const qsizetype authorityStart = trimmed.indexOf(QStringLiteral("://")) + 3;
        QString rest = trimmed.mid(authorityStart);
        // The user part ends at the last "@" before the path, so a password that
        // itself holds an unencoded "@" or "?" is removed whole.
        const qsizetype slash = rest.indexOf(u'/');
        // Searches backwards from the slash, or from the end when there is none. In
        // "bob:p@ss@host/f?s=1" it finds the second "@", which leaves "bob@host/f?s=1" for the cut
        // below.
        const qsizetype at = rest.lastIndexOf(u'@', slash < 0 ? -1 : slash);
        if (at >= 0)
            rest = withoutPassword(rest.left(at)) + rest.mid(at);
        // Query and fragment may carry signatures (presigned URLs) or tokens.
        qsizetype cut = rest.size();
        // Cuts at whichever mark comes first. This must follow the removal of the password, or a
        // "?" inside the password would cut away the host.
        for (const char16_t c : {u'?', u'#'}) {
            const qsizetype index = rest.indexOf(QChar(c));
            if (index >= 0)
                cut = std::min(cut, index);
        }
        return trimmed.left(authorityStart) + rest.left(cut);
    }
    // user@host:path: the user part is everything before the first "@".
    const qsizetype at = trimmed.indexOf(u'@');
    return withoutPassword(trimmed.left(at)) + trimmed.mid(at);
}

// Unlike redactRemoteText(), keeps the surrounding white space, the query and the fragment. It
// therefore works with positions in the untrimmed text.
QString withoutLocationPassword(const QString& text) {
    if (!isRemoteLocation(text))
        return text;
    const QString trimmed = text.trimmed();
    // Only white space precedes the trimmed part, so the first match of its first character is
    // where it starts.
    const qsizetype start = text.indexOf(trimmed.at(0));
    const std::optional<QString> scheme = matchedScheme(trimmed);
    qsizetype userStart = start;
    qsizetype at = -1;
    if (scheme) {
        userStart = text.indexOf(QStringLiteral("://"), start) + 3;
        // The user part ends at the last "@" of the authority; for web
        // addresses the authority also ends at a query or a fragment.
        qsizetype end = text.indexOf(u'/', userStart);
        if (end < 0)
            end = text.size();
        if (*scheme == u"http" || *scheme == u"https") {
            for (const char16_t c : {u'?', u'#'}) {
                const qsizetype index = text.indexOf(QChar(c), userStart);
                if (index >= 0 && index < end)
                    end = index;
            }
        }
        // With an empty authority at stays -1, and the text is returned unchanged below.
        if (end > userStart)
            at = text.lastIndexOf(u'@', end - 1);
    } else {
        at = text.indexOf(u'@', start); // the user part of user@host:path holds no "@"
    }
    if (at < userStart)
        return text;
    const qsizetype colon = text.indexOf(u':', userStart);
    // A first colon after the "@" belongs to the port or the path, so there is no password to
    // remove.
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon) + text.mid(at);
}

} // namespace kestrany
