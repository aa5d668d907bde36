#pragma once

// An HTTP(S) server inside the test process, on 127.0.0.1 and a free port: it
// answers each path from a table (status and body, a redirect, or no answer at
// all) and records the paths it was asked for. It runs on the test's event
// loop, so a test waits for the client's answer with the server serving.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>

namespace kestrany::testing {

struct StubRoute {
    int status = 200;
    QByteArray body;
    QByteArray location; // a Location header (for a redirect)
    bool hang = false;   // read the request and never answer
};

class HttpsStub : public QObject {
    Q_OBJECT
  public:
    // TLS with the certificate and key files; plain HTTP when both are empty.
    HttpsStub(const QString& certificatePem, const QString& keyPem);
    ~HttpsStub() override;

    bool listening() const { return server_ && server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    // "https://127.0.0.1:<port>" (or http) with the path.
    QString url(const QString& path = QString()) const;

    void route(const QString& path, StubRoute answer) { routes_.insert(path, std::move(answer)); }
    // The paths requested so far, in order.
    const QStringList& requests() const { return requests_; }
    // Connections accepted (a refused TLS handshake is one too).
    int connections() const { return connections_; }

  private:
    void serve(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
    bool tls_ = false;
    QHash<QString, StubRoute> routes_;
    QStringList requests_;
    int connections_ = 0;
};

// Adds the test CA to the process's default TLS configuration for the life of
// the object: the test's stand-in for the system's trust store.
class TrustedTestCa {
  public:
    explicit TrustedTestCa(const QString& caPem);
    ~TrustedTestCa();

  private:
    QList<QSslCertificate> previous_;
};

} // namespace kestrany::testing
