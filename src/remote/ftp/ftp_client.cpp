#include "remote/ftp/ftp_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kSliceMs = 100;

bool hasLineBreakOrNul(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

void refuseControlCharacters(const QString& text) {
    if (hasLineBreakOrNul(text))
        throw RemoteFetchException(
            RemoteFetchErrorKind::unknown,
            QStringLiteral("FTP user names, passwords and paths cannot contain line breaks or "
                           "NUL characters."));
}

FtpException cancelledError() {
    return FtpException(FtpErrorKind::protocol, QStringLiteral("Cancelled"));
}

constexpr const char* kPeerClosed = "kestranyPeerClosed";

// The TLS layer reports a peer's close_notify only through errorOccurred, and
// a later time-out of the same wait overwrites error(): the close is kept here.
void watchPeerClose(QAbstractSocket& socket) {
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket,
                     [&socket](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             socket.setProperty(kPeerClosed, true);
                     });
}

bool peerClosed(const QAbstractSocket& socket) {
    return socket.property(kPeerClosed).toBool();
}

QString subjectText(const QSslCertificate& certificate) {
    QStringList parts;
    for (const QByteArray& attribute : certificate.subjectInfoAttributes())
        parts.append(QString::fromUtf8(attribute) + u'=' +
                     certificate.subjectInfo(attribute).join(QStringLiteral(", ")));
    return parts.join(QStringLiteral(", "));
}

// One operation's control connection with the data connections it opens.
class FtpConnection {
  public:
    FtpConnection(const FtpLocation& location, const FtpOptions& options, FtpAbortFlag abort)
        : location_(location), options_(options), abort_(std::move(abort)) {}
    ~FtpConnection() { quit(); }
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    void connect() {
        control_ = std::make_unique<QSslSocket>();
        watchPeerClose(*control_);
        control_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const bool implicit = location_.isFtps && location_.port == options_.implicitTlsPort;
        if (location_.isFtps)
            prepareTls(*control_);
        if (implicit)
            control_->connectToHostEncrypted(location_.host, quint16(location_.port));
        else
            control_->connectToHost(location_.host, quint16(location_.port));
        const QDeadlineTimer deadline(options_.timeout);
        if (!wait(*control_, deadline, QStringLiteral("Connection timed out"),
                  [this](int ms) { return control_->waitForConnected(ms); }))
            throw socketFailure(*control_);
        if (implicit)
            handshake(*control_, deadline, QStringLiteral("Connection timed out"));

        const FtpReply greeting = readReply();
        if (greeting.code != 220)
            throw FtpException(FtpErrorKind::connection, QStringLiteral("Unexpected greeting: ") +
                                                             QString::number(greeting.code));
        if (location_.isFtps && !implicit) {
            const FtpReply auth = command(QStringLiteral("AUTH TLS"));
            if (auth.code != 234)
                throw FtpException(FtpErrorKind::connection,
                                   QStringLiteral("Server refused AUTH TLS (") +
                                       QString::number(auth.code) + u')');
            // Nothing sent in the clear after the go-ahead may pass for a
            // reply from the secured connection.
            control_->readAll();
            reader_ = FtpReplyReader();
            control_->setPeerVerifyName(location_.host);
            control_->startClientEncryption();
            handshake(*control_, QDeadlineTimer(options_.timeout),
                      QStringLiteral("Connection timed out"));
        }
        try {
            command(QStringLiteral("OPTS UTF8 ON"));
        } catch (const FtpException&) {
            if (failure_)
                throw;
        }
    }

    void login(const FtpLogin& login) {
        const FtpReply user = command(QStringLiteral("USER ") + login.user);
        if (user.code == 331 || user.code == 332) {
            const FtpReply pass = command(QStringLiteral("PASS ") + login.password);
            if (pass.code != 230 && pass.code != 202)
                throw FtpException(FtpErrorKind::auth, QStringLiteral("Login failed (") +
                                                           QString::number(pass.code) + u')');
        } else if (user.code != 230) {
            throw FtpException(FtpErrorKind::auth, QStringLiteral("Login rejected (") +
                                                       QString::number(user.code) + u')');
        }
        if (!location_.isFtps)
            return;
        // An ftps location promises that the file never crosses the network
        // in the clear: a server that will not protect the data connection
        // fails here.
        const FtpReply pbsz = command(QStringLiteral("PBSZ 0"));
        if (pbsz.code != 200)
            throw FtpException(FtpErrorKind::protocol,
                               QStringLiteral("Server refused to protect the data connection "
                                              "(PBSZ ") +
                                   QString::number(pbsz.code) + u')');
        const FtpReply prot = command(QStringLiteral("PROT P"));
        if (prot.code != 200)
            throw FtpException(FtpErrorKind::protocol,
                               QStringLiteral("Server refused to protect the data connection "
                                              "(PROT P ") +
                                   QString::number(prot.code) + u')');
        dataProtected_ = true;
    }

    FtpReply command(const QString& text) {
        if (hasLineBreakOrNul(text))
            throw FtpException(FtpErrorKind::protocol,
                               QStringLiteral("Refused a command holding a line break or NUL"));
        if (failure_)
            throw *failure_;
        control_->write(text.toUtf8() + "\r\n");
        flush(*control_, QDeadlineTimer(options_.timeout));
        return readReply();
    }

    FtpReply readReply() {
        const QDeadlineTimer deadline(options_.timeout);
        for (;;) {
            if (reader_.hasReply())
                return reader_.takeReply();
            if (failure_)
                throw *failure_;
            try {
                if (control_->bytesAvailable() > 0) {
                    reader_.feed(control_->readAll());
                    continue;
                }
                if (control_->state() != QAbstractSocket::ConnectedState) {
                    fail(closedOr(*control_));
                    continue;
                }
                if (!wait(*control_, deadline, QStringLiteral("Control reply timed out"),
                          [this](int ms) { return control_->waitForReadyRead(ms); })) {
                    if (control_->bytesAvailable() > 0)
                        continue;
                    fail(closedOr(*control_));
                }
            } catch (const FtpException& e) {
                // Time-outs and cancels end this read only; a broken reply
                // stream ends the connection.
                if (e.kind() == FtpErrorKind::protocol && e.message() != u"Cancelled")
                    fail(e);
                throw;
            }
        }
    }

    std::unique_ptr<QSslSocket> openPassive() {
        std::optional<int> port;
        const FtpReply epsv = command(QStringLiteral("EPSV"));
        if (epsv.code == 229)
            port = parseEpsvPort(epsv.text);
        if (!port) {
            const FtpReply pasv = command(QStringLiteral("PASV"));
            if (pasv.code != 227)
                throw FtpException(FtpErrorKind::protocol, QStringLiteral("PASV failed (") +
                                                               QString::number(pasv.code) + u')');
            port = parsePasvPort(pasv.text);
        }
        if (!port)
            throw FtpException(FtpErrorKind::protocol,
                               QStringLiteral("Could not parse passive-mode reply"));
        auto data = std::make_unique<QSslSocket>();
        watchPeerClose(*data);
        data->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The peer of the control connection, whatever a PASV reply names:
        // the data never goes to, or comes from, a third host.
        data->connectToHost(control_->peerAddress(), quint16(*port));
        if (!wait(*data, QDeadlineTimer(options_.timeout),
                  QStringLiteral("Data connection timed out"),
                  [&data](int ms) { return data->waitForConnected(ms); }))
            throw socketFailure(*data);
        if (dataProtected_) {
            prepareTls(*data);
            QSslConfiguration config = data->sslConfiguration();
            // Servers may insist that the data connection resumes the control
            // connection's session, to know both come from the same client.
            config.setSessionTicket(control_->sslConfiguration().sessionTicket());
            data->setSslConfiguration(config);
            data->setPeerVerifyName(location_.host);
            // The server starts its side once it has the transfer command, so
            // the handshake is completed by the first read.
            data->startClientEncryption();
        }
        return data;
    }

    std::optional<qint64> size(const QString& path) {
        command(QStringLiteral("TYPE I"));
        const FtpReply reply = command(QStringLiteral("SIZE ") + path);
        if (reply.code != 213)
            return std::nullopt;
        bool ok = false;
        const qint64 value = reply.text.trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return value;
    }

    std::optional<QDateTime> modificationTime(const QString& path) {
        const FtpReply reply = command(QStringLiteral("MDTM ") + path);
        if (reply.code != 213)
            return std::nullopt;
        return parseFtpTimestamp(reply.text.trimmed());
    }

    bool isDirectory(const QString& path) {
        return command(QStringLiteral("CWD ") + path).code == 250;
    }

    QByteArray retrieve(const QString& path, std::optional<qint64> expected,
                        const std::function<void(qint64, std::optional<qint64>)>& progress) {
        command(QStringLiteral("TYPE I"));
        std::unique_ptr<QSslSocket> data = openPassive();
        const FtpReply start = command(QStringLiteral("RETR ") + path);
        if (start.code != 150 && start.code != 125) {
            data->abort();
            if (start.code == 550) {
                if (isDirectory(path))
                    throw FtpException(FtpErrorKind::isDirectory,
                                       QStringLiteral("This path is a directory"));
                throw FtpException(FtpErrorKind::notFound, QStringLiteral("File not found (550)"));
            }
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("RETR failed (") +
                                                           QString::number(start.code) + u')');
        }
        QByteArray bytes;
        readData(*data, [&](const QByteArray& chunk) {
            if (bytes.size() + chunk.size() > kRemoteFetchSizeLimit)
                throw FtpException(FtpErrorKind::protocol,
                                   QStringLiteral("File exceeds the size limit"));
            bytes.append(chunk);
            if (progress)
                progress(bytes.size(), expected);
        });
        const FtpReply end = readReply();
        if (end.code != 226 && end.code != 250)
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("Transfer incomplete (") +
                                                           QString::number(end.code) + u')');
        return bytes;
    }

    std::vector<FtpListEntry> listDirectory(const QString& path) {
        const FtpReply cwd = command(QStringLiteral("CWD ") + path);
        if (cwd.code != 250)
            throw FtpException(FtpErrorKind::notFound, QStringLiteral("No such directory (") +
                                                           QString::number(cwd.code) + u')');
        command(QStringLiteral("TYPE I"));
        {
            std::unique_ptr<QSslSocket> data = openPassive();
            const FtpReply start = command(QStringLiteral("MLSD"));
            if (start.code == 150 || start.code == 125) {
                const QString text = readAllText(*data);
                const FtpReply end = readReply();
                if (end.code == 226 || end.code == 250)
                    return parseMlsdListing(text);
            } else {
                data->abort();
            }
        }
        std::unique_ptr<QSslSocket> data = openPassive();
        const FtpReply start = command(QStringLiteral("LIST"));
        if (start.code != 150 && start.code != 125) {
            data->abort();
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("LIST failed (") +
                                                           QString::number(start.code) + u')');
        }
        const QString text = readAllText(*data);
        const FtpReply end = readReply();
        if (end.code != 226 && end.code != 250)
            throw FtpException(FtpErrorKind::protocol, QStringLiteral("Listing incomplete (") +
                                                           QString::number(end.code) + u')');
        return parseUnixListing(text);
    }

    void quit() {
        if (!control_)
            return;
        if (control_->state() == QAbstractSocket::ConnectedState && !failure_) {
            control_->write("QUIT\r\n");
            QDeadlineTimer deadline(options_.quitTimeout);
            while (
                (control_->bytesToWrite() > 0 || control_->encryptedBytesToWrite() > 0) &&
                !deadline.hasExpired() &&
                control_->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
        }
        control_->abort();
        control_.reset();
    }

  private:
    void checkAbort() const {
        if (abort_ && abort_->load())
            throw cancelledError();
    }

    // Runs a blocking wait in short slices until it succeeds (true), the
    // socket fails or closes (false), the deadline passes (timeout) or the
    // operation is cancelled.
    bool wait(QAbstractSocket& socket, const QDeadlineTimer& deadline, const QString& timeoutText,
              const std::function<bool(int)>& step) {
        for (;;) {
            checkAbort();
            // A closed TLS connection may still count as connected.
            if (peerClosed(socket) && socket.bytesAvailable() == 0)
                return false;
            const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, kSliceMs));
            if (step(slice))
                return true;
            // Closing: the peer ended the connection (for TLS with its
            // close_notify), and nothing more will arrive.
            if (socket.state() == QAbstractSocket::UnconnectedState ||
                socket.state() == QAbstractSocket::ClosingState)
                return false;
            if (socket.error() != QAbstractSocket::SocketTimeoutError &&
                socket.error() != QAbstractSocket::UnknownSocketError)
                return false;
            if (deadline.hasExpired())
                throw FtpException(FtpErrorKind::timeout, timeoutText);
        }
    }

    void flush(QSslSocket& socket, const QDeadlineTimer& deadline) {
        while (socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0)
            if (!wait(socket, deadline, QStringLiteral("Control reply timed out"),
                      [&socket](int ms) { return socket.waitForBytesWritten(ms); }))
                throw socketFailure(socket);
    }

    void prepareTls(QSslSocket& socket) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        const bool applies = options_.tls && options_.tls->host == location_.host.toLower();
        if (applies && options_.tls->pinnedSha256)
            config.setCaCertificates({}); // only the digest check below lets it in
        else if (applies && options_.tls->trustedCas)
            config.setCaCertificates(*options_.tls->trustedCas);
        socket.setSslConfiguration(config);
        const std::optional<QString> pin =
            applies ? options_.tls->pinnedSha256 : std::optional<QString>();
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                         [this, &socket, pin](const QList<QSslError>& errors) {
                             QSslCertificate certificate = socket.peerCertificate();
                             if (certificate.isNull() && !errors.isEmpty())
                                 certificate = errors.first().certificate();
                             if (certificate.isNull())
                                 return;
                             const QString digest = certificateSha256(certificate);
                             seenCertificate_ = PeerCertificate{digest, subjectText(certificate)};
                             if (pin && pin->toLower() == digest)
                                 socket.ignoreSslErrors();
                         });
    }

    void handshake(QSslSocket& socket, const QDeadlineTimer& deadline, const QString& timeoutText) {
        if (wait(socket, deadline, timeoutText,
                 [&socket](int ms) { return socket.waitForEncrypted(ms); }))
            return;
        tlsFailure(socket);
    }

    [[noreturn]] void tlsFailure(QSslSocket& socket) {
        if (!socket.sslHandshakeErrors().isEmpty()) {
            RemoteFetchException failure(RemoteFetchErrorKind::tlsUntrusted,
                                         socket.sslHandshakeErrors().first().errorString());
            throw seenCertificate_ ? failure.withCertificate(*seenCertificate_) : failure;
        }
        throw socketFailure(socket);
    }

    static FtpException socketFailure(const QAbstractSocket& socket) {
        return FtpException(FtpErrorKind::connection, socket.errorString());
    }

    static FtpException closedOr(const QAbstractSocket& socket) {
        if (peerClosed(socket) || socket.error() == QAbstractSocket::RemoteHostClosedError ||
            socket.error() == QAbstractSocket::UnknownSocketError ||
            socket.error() == QAbstractSocket::SocketTimeoutError)
            return FtpException(FtpErrorKind::connection, QStringLiteral("Connection closed"));
        return socketFailure(socket);
    }

    void fail(const FtpException& failure) {
        if (!failure_)
            failure_ = failure;
        throw *failure_;
    }

    // Reads a data connection until the server closes it; onChunk may throw
    // to end the transfer (the socket is then closed).
    void readData(QSslSocket& data, const std::function<void(const QByteArray&)>& onChunk) {
        if (dataProtected_ && !data.isEncrypted())
            handshake(data, QDeadlineTimer(options_.timeout),
                      QStringLiteral("Data connection timed out"));
        try {
            for (;;) {
                checkAbort();
                if (data.bytesAvailable() > 0) {
                    onChunk(data.readAll());
                    continue;
                }
                if (data.state() != QAbstractSocket::ConnectedState)
                    break;
                // A stalled connection ends after the time limit with no new byte.
                if (!wait(data, QDeadlineTimer(options_.timeout),
                          QStringLiteral("Data connection timed out"),
                          [&data](int ms) { return data.waitForReadyRead(ms); })) {
                    if (data.bytesAvailable() > 0)
                        continue;
                    // The server ends the data by closing the connection.
                    if (peerClosed(data) ||
                        data.error() == QAbstractSocket::RemoteHostClosedError ||
                        data.state() == QAbstractSocket::ClosingState ||
                        (data.state() == QAbstractSocket::UnconnectedState &&
                         data.error() == QAbstractSocket::UnknownSocketError))
                        break;
                    throw socketFailure(data);
                }
            }
            // Servers that end TLS data with close_notify wait for the
            // client's own before they report the transfer.
            if (data.state() != QAbstractSocket::UnconnectedState) {
                data.disconnectFromHost();
                if (data.state() != QAbstractSocket::UnconnectedState)
                    data.waitForDisconnected(int(options_.quitTimeout.count()));
            }
        } catch (...) {
            data.abort();
            throw;
        }
    }

    QString readAllText(QSslSocket& data) {
        QByteArray bytes;
        readData(data, [&bytes](const QByteArray& chunk) {
            if (bytes.size() + chunk.size() > kRemoteFetchSizeLimit)
                throw FtpException(FtpErrorKind::protocol,
                                   QStringLiteral("Listing exceeds the size limit"));
            bytes.append(chunk);
        });
        return QString::fromUtf8(bytes);
    }

    FtpLocation location_;
    FtpOptions options_;
    FtpAbortFlag abort_;
    std::unique_ptr<QSslSocket> control_;
    FtpReplyReader reader_;
    std::optional<FtpException> failure_;
    std::optional<PeerCertificate> seenCertificate_;
    bool dataProtected_ = false;
};

template <typename Work> auto runOperation(const FtpRequest& request, Work work) {
    const FtpLogin login =
        ftpLoginPair(request.location, request.credential, request.options.anonymousPassword);
    const bool cancelled = request.abort && request.abort->load();
    if (cancelled)
        throw RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    try {
        FtpConnection connection(request.location, request.options, request.abort);
        connection.connect();
        connection.login(login);
        auto result = work(connection);
        connection.quit();
        return result;
    } catch (const FtpException& e) {
        throw mapFtpError(e, request.abort && request.abort->load());
    }
}

} // namespace

FtpLogin ftpLoginPair(const FtpLocation& location, const RemoteCredential& credential,
                      const QString& anonymousPassword) {
    // "ftp://bob:secret@host/…": the user part may carry a password, with
    // reserved characters percent-encoded as in any URL.
    const qsizetype colon = location.user.indexOf(u':');
    const QString locationUser =
        QUrl::fromPercentEncoding((colon < 0 ? location.user : location.user.left(colon)).toUtf8());
    const std::optional<QString> locationPassword =
        colon < 0 ? std::nullopt
                  : std::optional(QUrl::fromPercentEncoding(location.user.mid(colon + 1).toUtf8()));
    FtpLogin login;
    if (const auto* ftp = std::get_if<FtpCredential>(&credential)) {
        login.user = ftp->username.isEmpty() ? locationUser : ftp->username;
        login.password = ftp->password;
    } else if (std::holds_alternative<NoneCredential>(credential)) {
        login.user = locationUser;
        login.password = locationPassword.value_or(anonymousPassword);
    } else {
        throw RemoteFetchException(
            RemoteFetchErrorKind::unauthorized,
            QStringLiteral("FTP requires a username/password or anonymous access."));
    }
    refuseControlCharacters(login.user);
    refuseControlCharacters(login.password);
    refuseControlCharacters(location.path);
    return login;
}

RemoteFetchException mapFtpError(const FtpException& error, bool cancelled) {
    if (cancelled)
        return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    RemoteFetchErrorKind kind = RemoteFetchErrorKind::unknown;
    switch (error.kind()) {
    case FtpErrorKind::connection:
        kind = RemoteFetchErrorKind::connectionRefused;
        break;
    case FtpErrorKind::auth:
        kind = RemoteFetchErrorKind::unauthorized;
        break;
    case FtpErrorKind::notFound:
        kind = RemoteFetchErrorKind::notFound;
        break;
    case FtpErrorKind::timeout:
        kind = RemoteFetchErrorKind::timeout;
        break;
    case FtpErrorKind::protocol:
        kind = RemoteFetchErrorKind::unknown;
        break;
    case FtpErrorKind::isDirectory:
        kind = RemoteFetchErrorKind::isDirectory;
        break;
    }
    return RemoteFetchException(kind, error.message());
}

RemoteFetchResult fetchFtpFileBlocking(const FtpRequest& request,
                                       const std::function<void(double)>& progress) {
    return runOperation(request, [&](FtpConnection& connection) {
        if (isFolderPath(request.location))
            throw RemoteFetchException(
                RemoteFetchErrorKind::isDirectory,
                QStringLiteral("This path is a directory - open it with a Directory comparison."));
        const std::optional<qint64> size = connection.size(request.location.path);
        if (size && *size > kRemoteFetchSizeLimit)
            throw RemoteFetchException(RemoteFetchErrorKind::tooLarge,
                                       QStringLiteral("File too large"));
        RemoteFetchResult result;
        result.bytes = connection.retrieve(
            request.location.path, size, [&progress](qint64 received, std::optional<qint64> total) {
                if (progress && total && *total > 0)
                    progress(std::clamp(double(received) / double(*total), 0.0, 1.0));
            });
        result.size = size;
        return result;
    });
}

RemoteMetadata fetchFtpMetadataBlocking(const FtpRequest& request) {
    return runOperation(request, [&](FtpConnection& connection) {
        RemoteMetadata metadata;
        metadata.size = connection.size(request.location.path);
        metadata.lastModified = connection.modificationTime(request.location.path);
        return metadata;
    });
}

std::vector<FtpListEntry> listFtpDirectoryBlocking(const FtpRequest& request) {
    return runOperation(request, [&](FtpConnection& connection) {
        return connection.listDirectory(request.location.path);
    });
}

QString ftpChildLocation(const FtpLocation& folder, const QString& name, bool isDirectory) {
    const int defaultPort = folder.isFtps ? 990 : 21;
    const QString host = folder.host.contains(u':') ? u'[' + folder.host + u']' : folder.host;
    QString text = folder.isFtps ? QStringLiteral("ftps://") : QStringLiteral("ftp://");
    text += folder.user + u'@' + host;
    if (folder.port != defaultPort)
        text += u':' + QString::number(folder.port);
    text += folder.path;
    if (!text.endsWith(u'/'))
        text += u'/';
    text += name;
    if (isDirectory)
        text += u'/';
    return text;
}

} // namespace kestrany
