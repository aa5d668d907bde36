#pragma once

// A private OpenSSH server on 127.0.0.1 for one test: its own folder, host
// keys, configuration and port, started with -D -e and stopped with the test.
// Password login needs a password the server can check: the server runs in
// a mount namespace of its own where a copy of the shadow file (with a test
// password for root) is bound over /etc/shadow, so nothing of the system changes.

#include "support/temp_dir.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrany::testing {

inline const QString kSshdPassword = QStringLiteral("kestrany-test-pw");

struct SshdOptions {
    QString hostKeyType = QStringLiteral("ed25519"); // or "rsa"
    QString ciphers;                                 // empty: sshd's default
    QStringList extraConfig;
};

class LocalSshd {
  public:
    explicit LocalSshd(const SshdOptions& options = {});
    ~LocalSshd();
    bool started() const { return started_; }
    QString failure() const { return failure_; }
    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    // A folder the server's users may read, for the files it serves.
    QString dataFolder() const { return dir_.path() + QStringLiteral("/data"); }
    QString hostKeyLine() const; // "[127.0.0.1]:port type base64"
    QString hostKeyFingerprint() const;
    // ssh-keygen -t type (-N passphrase) into the folder; its public key is authorised.
    QString makeUserKey(const QString& name, const QString& type, const QString& passphrase,
                        bool authorise = true);
    QString log() const;

    static bool available();
    static int freePort();

  private:
    TempDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool started_ = false;
    QString failure_;
    QString hostKeyType_;
};

// Runs a program to its end; its exit code, or -1.
int runTool(const QString& program, const QStringList& arguments, QString* output = nullptr);

} // namespace kestrany::testing
