#pragma once

// SSH host-key trust: known_hosts entries plus trust on first use, in memory only.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace kestrany {

struct HostKey {
    QByteArray blob;                      // exactly as received
    std::optional<QByteArray> ed25519;    // 32 bytes for ssh-ed25519
    std::optional<QByteArray> rsaModulus; // big-endian magnitude for ssh-rsa
    std::optional<QByteArray> rsaExponent;
};

class SshFormatError : public std::exception {
  public:
    explicit SshFormatError(QString message)
        : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString message_;
    std::string what_;
};

enum class SshErrorKind { connection, hostKey, auth, protocol, notFound, timeout };

class SshException : public std::exception {
  public:
    SshException(SshErrorKind kind, QString message)
        : kind_(kind), message_(std::move(message)), what_(message_.toStdString()) {}
    SshErrorKind kind() const { return kind_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    SshErrorKind kind_;
    QString message_;
    std::string what_;
};

// Throws SshFormatError for an unknown type, a bad key length or a short blob.
HostKey parseHostKeyBlob(const QByteArray& blob);
// "SHA256:" + base64 of the SHA-256 of the blob without "=".
QString hostKeyFingerprint(const HostKey& key);

class KnownHostStore {
  public:
    // Entries keyed "host:port"; later entries replace earlier ones.
    void addKnownHosts(const QHash<QString, QString>& entries);
    // Accepts and remembers an unknown host; throws SshException(hostKey) on a changed key.
    void checkHostKey(const QString& host, int port, const HostKey& key);
    const QHash<QString, QString>& entries() const { return entries_; }

  private:
    QHash<QString, QString> entries_;
};

// The ssh-ed25519 entries of $HOME/.ssh/known_hosts (USERPROFILE without HOME); never fails.
QHash<QString, QString> readKnownHostsFile();
std::pair<QString, int> parseKnownHostPattern(const QString& text);

} // namespace kestrany
