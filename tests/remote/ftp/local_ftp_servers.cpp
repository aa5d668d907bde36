/*
 * Runs throwaway FTP servers as child processes on the loopback address and records whether they
 * came up. Both constructors take the same path: lay out a folder, create a certificate in it when
 * TLS is wanted, launch the process, then wait up to 15 seconds for a sign of readiness. vsftpd
 * counts as ready once its port accepts a connection, while the Python script prints the port it
 * chose. A failed start is recorded, not thrown, so callers must check started() before using
 * port(). The destructors kill the child while its folder still exists.
 */
#include "remote/ftp/local_ftp_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kestrany::testing {

namespace {

bool accepting(int port) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return probe.waitForConnected(200);
}

// Accepts a null pointer, which is what LocalVsftpd leaves behind when the binary is not
// installed.
void stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    process->kill();
    // kill() only sends the signal; waiting reaps the child before its QProcess is destroyed.
    process->waitForFinished(5000);
    process.reset();
}

} // namespace

// Binding to port 0 makes the system pick an unused port. The listener closes on return, which
// frees the number for the caller without reserving it.
int freeLocalPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

TestCertificate makeTestCertificate(const QString& folder) {
    TestCertificate certificate{folder + QStringLiteral("/cert.pem"),
                                folder + QStringLiteral("/key.pem"),
                                folder + QStringLiteral("/both.pem")};
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so a server can load it unattended.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   certificate.keyPath, QStringLiteral("-out"), certificate.certPath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    openssl.waitForFinished(60000);
    // Has to follow the wait above, because both input files are written by openssl.
    QFile both(certificate.bothPath);
    if (both.open(QIODevice::WriteOnly))
        both.write(readAll(certificate.keyPath) + readAll(certificate.certPath));
    return certificate;
}

LocalVsftpd::LocalVsftpd(VsftpdTls tls, const QStringList& extraConfig) {
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd"))) {
        failure_ = QStringLiteral("vsftpd is not installed");
        return;
    }
    dir_.mkdir(QStringLiteral("root"));
    dir_.mkdir(QStringLiteral("empty"));
    // Mode 755: anonymous sessions run as the ftp account, so users other than the owner need to
    // read and enter the folder.
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    // The parent needs the same bits, since the path to root leads through it.
    QFile::setPermissions(dir_.path(), QFile::permissions(root()));
    port_ = freeLocalPort();
    // background=NO keeps vsftpd in the foreground, so process_ stays tied to the server itself
    // and stop() can kill it.
    QStringList config{
        QStringLiteral("listen=YES"),
        QStringLiteral("listen_address=127.0.0.1"),
        QStringLiteral("listen_port=%1").arg(port_),
        QStringLiteral("background=NO"),
        QStringLiteral("anonymous_enable=YES"),
        QStringLiteral("local_enable=NO"),
        QStringLiteral("write_enable=NO"),
        QStringLiteral("anon_root=") + root(),
        QStringLiteral("ftp_username=ftp"),
        QStringLiteral("secure_chroot_dir=") + dir_.path() + QStringLiteral("/empty"),
        QStringLiteral("seccomp_sandbox=NO"),
        QStringLiteral("isolate=NO"),
        QStringLiteral("isolate_network=NO"),
        QStringLiteral("pasv_enable=YES"),
        QStringLiteral("xferlog_enable=NO"),
    };
    if (tls != VsftpdTls::none) {
        certificate_ = makeTestCertificate(dir_.path());
        // The force options refuse unencrypted logins and transfers, and require_ssl_reuse demands
        // that a data connection resume the TLS session of the control connection.
        config << QStringLiteral("ssl_enable=YES") << QStringLiteral("allow_anon_ssl=YES")
               << QStringLiteral("force_anon_data_ssl=YES")
               << QStringLiteral("force_anon_logins_ssl=YES")
               << QStringLiteral("require_ssl_reuse=YES")
               << QStringLiteral("rsa_cert_file=") + certificate_.certPath
               << QStringLiteral("rsa_private_key_file=") + certificate_.keyPath;
        if (tls == VsftpdTls::implicitTls)
            config << QStringLiteral("implicit_ssl=YES");
    }
    config << extraConfig;
    const QString configPath =
        dir_.write(QStringLiteral("vsftpd.conf"), config.join(u'\n').toUtf8() + '\n');
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral("/usr/sbin/vsftpd"), {configPath});
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning)
            break;
        if (accepting(port_)) {
            started_ = true;
            return;
        }
        // A refused loopback connection fails at once, so without this pause the loop would spin.
        QThread::msleep(50);
    }
    failure_ = QStringLiteral("vsftpd did not start: ") + QString::fromUtf8(process_->readAll());
}

LocalVsftpd::~LocalVsftpd() {
    stop(process_);
}

ScriptedFtpServer::ScriptedFtpServer(const QStringList& flags) {
    const QString python = QStringLiteral("/usr/bin/python3");
    dir_.mkdir(QStringLiteral("root"));
    QStringList arguments{QStringLiteral(KESTRANY_FTP_TEST_SERVER), QStringLiteral("--root"),
                          root(), QStringLiteral("--log"),
                          dir_.path() + QStringLiteral("/commands.log")};
    if (flags.contains(QStringLiteral("--tls"))) {
        certificate_ = makeTestCertificate(dir_.path());
        arguments << QStringLiteral("--cert") << certificate_.bothPath;
    }
    // The caller's flags are passed on unchanged, so the script sees --tls as well as --cert.
    arguments << flags;
    process_ = std::make_unique<QProcess>();
    process_->start(python, arguments);
    const QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        process_->waitForReadyRead(100);
        out += process_->readAllStandardOutput();
        // Output may arrive in pieces, so it gathers until PORT and its newline are both there.
        // "PORT 2121\n" gives at = 0 and end = 9, and mid(5, 4) is "2121".
        const qsizetype at = out.indexOf("PORT ");
        const qsizetype end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            port_ = out.mid(at + 5, end - at - 5).trimmed().toInt();
            started_ = port_ > 0;
            return;
        }
    }
    failure_ = QStringLiteral("the FTP test server did not start: ") +
               QString::fromUtf8(process_->readAllStandardError());
}

ScriptedFtpServer::~ScriptedFtpServer() {
    stop(process_);
}

// Rereads the whole log, so each call returns the commands since the server started, not just the
// new ones.
QStringList ScriptedFtpServer::commands() const {
    return QString::fromUtf8(readAll(dir_.path() + QStringLiteral("/commands.log")))
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace kestrany::testing
