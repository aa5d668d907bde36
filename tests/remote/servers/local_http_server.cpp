/*
 * Starts a Python web server as a child process and makes short-lived certificates with the
 * openssl command. The server's constructor blocks until the child has printed its port or the
 * wait ends; the port stays 0 without a usable announcement, so started() has to be checked before
 * url() is used. The certificate constructor runs its commands in sequence, later ones reading
 * files that earlier ones wrote, and stops at the first failure. Its PEM and key paths have the
 * form the server's constructor takes for HTTPS.
 */
#include "remote/servers/local_http_server.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>

namespace kestrany::testing {

namespace {

// Debian's interpreter: the one whose standard library the server needs.
QString python() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

} // namespace

// The certificate path alone decides between the two modes: when it is empty, the scheme is http
// and keyPem is ignored.
LocalHttpServer::LocalHttpServer(const QString& certificatePem, const QString& keyPem)
    : process_(std::make_unique<QProcess>()),
      scheme_(certificatePem.isEmpty() ? QStringLiteral("http") : QStringLiteral("https")) {
    QStringList arguments{QStringLiteral(KESTRANY_TEST_SERVERS "/http_test_server.py")};
    if (!certificatePem.isEmpty())
        arguments << QStringLiteral("--cert") << certificatePem << QStringLiteral("--key")
                  << keyPem;
    process_->start(python(), arguments);
    const QDeadlineTimer deadline(20000);
    QByteArray output;
    // Output can arrive in pieces, so reading goes on until a whole line is there: "PORT 40"
    // followed by "123\n" must give 40123, not 40. A child that ends early, or could not be
    // started, also ends the loop instead of using up the 20 seconds.
    while (!deadline.hasExpired() && !output.contains('\n') &&
           process_->state() != QProcess::NotRunning) {
        // Each wait gets what is left of the common deadline, and at least 1 ms if it runs out
        // between the loop's check and this call.
        process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += process_->readAllStandardOutput();
    }
    // Skips the five characters of "PORT ", so "PORT 40123\n" gives 40123. Text that is not a
    // number gives 0, which counts as not started.
    if (output.startsWith("PORT "))
        port_ = output.mid(5).trimmed().toInt();
}

LocalHttpServer::~LocalHttpServer() {
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        // kill() only sends the signal; waiting lets the process be gone before its QProcess is
        // destroyed.
        process_->waitForFinished(5000);
    }
}

QString LocalHttpServer::url(const QString& path) const {
    // The path is appended as it is, so it must begin with a slash and already be encoded.
    return scheme_ + QStringLiteral("://127.0.0.1:") + QString::number(port_) + path;
}

QString LocalHttpServer::errors() const {
    // Reading empties the buffer: a second call returns only what the server has written since the
    // first.
    return QString::fromLocal8Bit(process_->readAllStandardError());
}

TestCertificates::TestCertificates() {
    const QString ext =
        dir_.write(QStringLiteral("ext.cnf"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    const QString ec = QStringLiteral("ec");
    const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
    // Three steps: a self-signed CA, a server key with its signing request, and the server
    // certificate signed by that CA. The && chain stops at the first failure, so failure_ keeps
    // the message of the command that caused it. -nodes leaves the keys unencrypted, so nothing
    // asks for a passphrase.
    made_ = run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec,
                 QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), dir_.filePath(QStringLiteral("ca.key")),
                 QStringLiteral("-out"), caPem(), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=Kestrany Test CA")}) &&
            run({QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"),
                 curve, QStringLiteral("-nodes"), QStringLiteral("-keyout"), serverKey(),
                 QStringLiteral("-out"), dir_.filePath(QStringLiteral("server.csr")),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
            run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 dir_.filePath(QStringLiteral("server.csr")), QStringLiteral("-CA"), caPem(),
                 QStringLiteral("-CAkey"), dir_.filePath(QStringLiteral("ca.key")),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), serverPem(),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext});
    // Each of these signs itself and covers the same names as the server certificate, so the
    // issuer sets them apart from it, not the address. Once made_ is false, no further command
    // runs.
    for (const char which : {'A', 'B'}) {
        made_ = made_ && run({QStringLiteral("req"), QStringLiteral("-x509"),
                              QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve,
                              QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                              selfSignedKey(which), QStringLiteral("-out"), selfSignedPem(which),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=Self-signed ") + QLatin1Char(which),
                              QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    }
}

// The letter becomes part of the file name: 'A' gives selfA.pem, next to selfA.key.
QString TestCertificates::selfSignedPem(char which) const {
    return dir_.filePath(QStringLiteral("self") + QLatin1Char(which) + QStringLiteral(".pem"));
}

QString TestCertificates::selfSignedKey(char which) const {
    return dir_.filePath(QStringLiteral("self") + QLatin1Char(which) + QStringLiteral(".key"));
}

bool TestCertificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // Also true when openssl is not installed or takes longer than 30 seconds; its error text may
    // then be empty, but the arguments still tell which command it was.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        failure_ = arguments.join(u' ') + QStringLiteral(": ") +
                   QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

QString TestCertificates::sha256Of(const QString& pemPath) {
    // A missing file or one without a PEM certificate gives an empty list, and the caller an empty
    // string. Otherwise the first certificate counts, and its 32 digest bytes become 64
    // characters.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemPath);
    if (certificates.isEmpty())
        return QString();
    return QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex());
}

} // namespace kestrany::testing
