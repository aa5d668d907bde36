#pragma once

// Test fixtures for the remote-source tests: the local HTTP(S) server of
// http_test_server.py, and throw-away certificates made with the openssl
// command in a temporary folder. Everything binds 127.0.0.1.

#include "support/temp_dir.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrany::testing {

// One server process, started in the constructor and stopped in the destructor.
class LocalHttpServer {
  public:
    // Plain HTTP without a certificate; TLS with one.
    explicit LocalHttpServer(const QString& certificatePem = QString(),
                             const QString& keyPem = QString());
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path, or https with a certificate.
    QString url(const QString& path) const;
    // What the server wrote to standard error, for failure messages.
    QString errors() const;

  private:
    std::unique_ptr<QProcess> process_;
    QString scheme_;
    int port_ = 0;
};

// Certificates for one test: a CA with a server certificate it signed (for
// 127.0.0.1 and localhost), and two unrelated self-signed certificates.
class TestCertificates {
  public:
    TestCertificates();
    bool made() const { return made_; }
    const QString& failure() const { return failure_; }

    QString caPem() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString serverPem() const { return dir_.filePath(QStringLiteral("server.pem")); }
    QString serverKey() const { return dir_.filePath(QStringLiteral("server.key")); }
    QString selfSignedPem(char which) const;
    QString selfSignedKey(char which) const;
    // Lower-case hexadecimal SHA-256 of a PEM certificate's DER bytes.
    static QString sha256Of(const QString& pemPath);

  private:
    bool run(const QStringList& arguments);

    TempDir dir_;
    bool made_ = false;
    QString failure_;
};

} // namespace kestrany::testing
