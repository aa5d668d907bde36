#pragma once

// Private FTP servers on 127.0.0.1 for one test each, stopped with the test:
// vsftpd (anonymous, read-only, with explicit or implicit TLS under a
// certificate made for the test) and a pyftpdlib script for what vsftpd
// cannot be made to do (MLSD/MDTM variants, refused PROT P, a closed
// control connection, a PASV reply naming another host, odd replies).
//
// vsftpd runs as root here (the test's user): it then needs the system's
// "ftp" account and a secure_chroot_dir, which the test makes empty and
// owned by root. pyftpdlib must be importable by /usr/bin/python3.

#include "support/temp_dir.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrany::testing {

// A self-signed certificate for 127.0.0.1 (subjectAltName IP) in the folder.
struct TestCertificate {
    QString certPath;
    QString keyPath;
    QString bothPath; // key and certificate in one file, as pyftpdlib takes it
};
TestCertificate makeTestCertificate(const QString& folder);

enum class VsftpdTls { none, explicitTls, implicitTls };

class LocalVsftpd {
  public:
    // Serves the folder's "root" subfolder; extraConfig lines are appended.
    explicit LocalVsftpd(VsftpdTls tls = VsftpdTls::none, const QStringList& extraConfig = {});
    ~LocalVsftpd();
    bool started() const { return started_; }
    QString failure() const { return failure_; }
    int port() const { return port_; }
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QString certificatePath() const { return certificate_.certPath; }

  private:
    TempDir dir_;
    TestCertificate certificate_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool started_ = false;
    QString failure_;
};

class ScriptedFtpServer {
  public:
    // Flags of ftp_test_server.py ("--tls" adds the certificate).
    explicit ScriptedFtpServer(const QStringList& flags = {});
    ~ScriptedFtpServer();
    bool started() const { return started_; }
    QString failure() const { return failure_; }
    int port() const { return port_; }
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QString certificatePath() const { return certificate_.certPath; }
    // The commands the server received, one a line.
    QStringList commands() const;

  private:
    TempDir dir_;
    TestCertificate certificate_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool started_ = false;
    QString failure_;
};

// A TCP port nobody listens on at the moment.
int freeLocalPort();

} // namespace kestrany::testing
