#pragma once

// Which texts are remote locations, and how such a text is taken apart.

#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace kestrany {

struct HttpLocation {
    QUrl uri; // absolute, scheme http or https, non-empty host
    friend bool operator==(const HttpLocation&, const HttpLocation&) = default;
};

struct SftpLocation {
    QString user;
    QString host; // an IPv6 address without its brackets
    QString path; // never empty; relative to the login folder unless it starts with "/"
    int port = 22;
    QString text; // the location text, trimmed
    friend bool operator==(const SftpLocation&, const SftpLocation&) = default;
};

struct S3Location {
    QString bucket;
    QString key; // may be empty: the bucket's root
    QString text;
    friend bool operator==(const S3Location&, const S3Location&) = default;
};

struct AzureBlobLocation {
    QString container;
    QString blob; // may be empty
    friend bool operator==(const AzureBlobLocation&, const AzureBlobLocation&) = default;
};

struct GcsLocation {
    QString bucket;
    QString object; // may be empty
    friend bool operator==(const GcsLocation&, const GcsLocation&) = default;
};

struct FtpLocation {
    QString user = QStringLiteral("anonymous");
    QString host;
    QString path = QStringLiteral("/"); // always begins with "/"
    int port = 21;                      // 990 for ftps unless given
    bool isFtps = false;
    QString text;
    friend bool operator==(const FtpLocation&, const FtpLocation&) = default;
};

using RemoteLocation = std::variant<HttpLocation, SftpLocation, S3Location, AzureBlobLocation,
                                    GcsLocation, FtpLocation>;

// "^(https?|scp|s3|az|gs|ftps?)://" in any case, or the user@host: form. ssh:// is not remote.
bool isRemoteLocation(const QString& text);

// Never fails: every malformed text yields nothing.
std::optional<RemoteLocation> parseRemoteLocation(const QString& text);

// The key a location's credential is held under: one per bucket, container, or
// account of one protocol. "https://host", "sftp://alice@host", "ftps://bob@host:2121":
// the scheme is part of the key, so that a password typed for ftps:// is never
// sent over plain ftp:// or to the SSH server of the same host. A password in the
// location's user part is not part of the key; an IPv6 host is written in brackets.
QString credentialId(const RemoteLocation& location);

// S3 key or FTP path empty or ending in "/"; false for the other kinds.
bool isFolderPath(const RemoteLocation& location);

// The location text with any password of its user part and its query string
// removed, for messages that echo what the user typed. Non-remote text is returned as is.
QString redactRemoteText(const QString& text);

// The location text without the password of its user part ("ftp://bob:pw@h/x"
// becomes "ftp://bob@h/x"), for what is kept on disk: path history, recent
// comparisons, workspaces. Everything else, the query included, stays as typed;
// a text without a password (and every local path) is returned unchanged.
QString withoutLocationPassword(const QString& text);

} // namespace kestrany
