/*
 * Serves canned HTTP answers over TLS or plain TCP and lets a test extend the default CA list for
 * a while. The constructor picks the server type, connects its signals and then listens; serve()
 * collects a request, notes its path, looks it up in routes_ and writes the answer before closing.
 * Signals drive all of it, so nothing is answered unless the event loop runs, and a route has to
 * be set before the request for it arrives.
 */
#include "update/https_stub.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <memory>

namespace kestrany::testing {

namespace {

// An unreadable file gives the same empty array as an empty one, which leaves the certificate or
// key built from it null.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

HttpsStub::HttpsStub(const QString& certificatePem, const QString& keyPem) {
    tls_ = !certificatePem.isEmpty();
    if (tls_) {
        auto* server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(readFile(certificatePem), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(readFile(keyPem), QSsl::Ec, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificate
        server->setSslConfiguration(configuration);
        // Counted when the handshake starts, because a connection whose handshake fails never
        // becomes a pending one.
        connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++connections_; });
        server_ = server;
    } else {
        server_ = new QTcpServer(this);
    }
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            if (!tls_)
                ++connections_;
            serve(socket);
        }
    });
    // Port 0 makes the system pick a free port, which port() reads back afterwards.
    server_->listen(QHostAddress::LocalHost, 0);
}

HttpsStub::~HttpsStub() = default;

QString HttpsStub::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

void HttpsStub::serve(QTcpSocket* socket) {
    socket->setParent(this);
    // Owned by the connection below, which goes with the socket.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
        received->append(socket->readAll());
        const qsizetype headerEnd = received->indexOf("\r\n\r\n");
        // A request can arrive in pieces, so the bytes are kept until the blank line that ends the
        // headers is there.
        if (headerEnd < 0)
            return;
        const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
        received->clear();
        const QString path =
            requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        requests_.append(path);
        const auto found = routes_.constFind(path);
        const StubRoute answer =
            found != routes_.cend() ? *found : StubRoute{404, "missing", {}, false};
        // The path is already recorded here, so a test can see that the request arrived while the
        // socket stays open.
        if (answer.hang)
            return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                              reasonOf(answer.status) +
                              "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                              "\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            response += "Location: " + answer.location + "\r\n";
        response += "\r\n" + answer.body;
        socket->write(response);
        // Closes after the written bytes are sent; the disconnected signal then deletes the
        // socket.
        socket->disconnectFromHost();
    });
}

TrustedTestCa::TrustedTestCa(const QString& caPem) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    previous_ = configuration.caCertificates();
    configuration.setCaCertificates(previous_ + QSslCertificate::fromPath(caPem));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Puts back the saved list, so overlapping objects have to be destroyed in reverse order of
// creation.
TrustedTestCa::~TrustedTestCa() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(previous_);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace kestrany::testing
