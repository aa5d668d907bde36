#pragma once

// SSH host-key trust: known_hosts entries plus trust on first use, in memory only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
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

// One line of a known_hosts file (OpenSSH's format): its host patterns (plain,
// with "*", "?" and "!" as OpenSSH reads them) or its hashed host name, the key's
// fingerprint, and whether the line revokes that key.
struct KnownHostEntry {
    QStringList patterns; // empty for a hashed entry
    QByteArray hashSalt;  // "|1|salt|hash": HMAC-SHA1 of the host name under salt
    QByteArray hash;
    QString keyType;      // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    QString fingerprint;  // of the key blob, as hostKeyFingerprint gives it
    bool revoked = false; // an "@revoked" line
    // Whether the line names host on port (port 22: "host", else "[host]:port").
    bool matches(const QString& host, int port) const;
};

// Every line of a known_hosts file that names a key: every key type, hashed
// host names, "@revoked" lines; "@cert-authority" lines and malformed lines
// are skipped. A missing or unreadable file gives nothing.
QList<KnownHostEntry> readKnownHostEntries(const QString& path);
// $HOME/.ssh/known_hosts (USERPROFILE without HOME), or empty with neither.
QString defaultKnownHostsPath();
// Adds "name type base64" for the key (name as matches() reads it) to the
// file, creating its folder (0700) when needed. False when it cannot be written.
bool appendKnownHost(const QString& path, const QString& host, int port, const HostKey& key);

// What the user decided about a host key seen for the first time.
enum class HostKeyDecision { acceptOnce, acceptAndRemember, cancel };

// A host key no entry knows, as the question shows it.
struct UnknownHostKey {
    QString host;
    int port = 22;
    QString keyType;     // "ssh-ed25519" or "ssh-rsa"
    QString fingerprint; // "SHA256:..."
};

// Asks the user about an unknown host key: the window shows a dialog, the
// command line answers from its options. answer is called exactly once, on
// the asking thread.
class HostKeyPrompt {
  public:
    virtual ~HostKeyPrompt() = default;
    virtual void askUnknownHost(const UnknownHostKey& key,
                                std::function<void(HostKeyDecision)> answer) = 0;
};

enum class UnknownHostPolicy {
    trustOnFirstUse, // remember it for the life of the store
    refuse,          // SshException(hostKey) naming the fingerprint and the option
};

class KnownHostStore {
  public:
    enum class Verdict { known, unknown };
    // Entries keyed "host:port"; later entries replace earlier ones.
    void addKnownHosts(const QHash<QString, QString>& entries);
    // Accepts and remembers an unknown host; throws SshException(hostKey) on a changed key.
    void checkHostKey(const QString& host, int port, const HostKey& key);
    const QHash<QString, QString>& entries() const { return entries_; }

    // Reads the known_hosts file (every key type, hashed names, revocations)
    // once; later calls do nothing.
    void loadKnownHostsFile(const QString& path = defaultKnownHostsPath());
    bool knownHostsLoaded() const { return fileLoaded_; }
    void addFileEntries(const QList<KnownHostEntry>& entries);
    // known when an entry for host and port holds this key; unknown when no
    // entry names the host. Throws SshException(hostKey) for a revoked key and
    // for a host known under other keys only (a mismatch).
    Verdict verify(const QString& host, int port, const HostKey& key) const;
    // Trusts the key for host and port for the life of the store.
    void trust(const QString& host, int port, const HostKey& key);
    void setUnknownHostPolicy(UnknownHostPolicy policy) { policy_ = policy; }
    UnknownHostPolicy unknownHostPolicy() const { return policy_; }

  private:
    QHash<QString, QString> entries_;
    QList<KnownHostEntry> fileEntries_;
    bool fileLoaded_ = false;
    UnknownHostPolicy policy_ = UnknownHostPolicy::trustOnFirstUse;
};

// The name of the command line option that trusts an unknown host key.
inline constexpr const char* kAcceptNewHostKeyOption = "--accept-new-host-key";

// The key's type name as its blob starts ("ssh-ed25519", "ssh-rsa").
QString hostKeyType(const HostKey& key);

// The ssh-ed25519 entries of $HOME/.ssh/known_hosts (USERPROFILE without HOME); never fails.
QHash<QString, QString> readKnownHostsFile();
std::pair<QString, int> parseKnownHostPattern(const QString& text);

} // namespace kestrany
