/*
 * Takes one request line from each local connection and passes it to the open or the merge
 * handler. start opens the port and publishes it with a token; accept then gives every socket its
 * own buffer and idle timer, both held by the slot that reads from it. That slot collects bytes
 * until a line is complete or too long, parses it against the token and either closes the socket
 * or, for a merge, leaves it open until the handler answers.
 */
#include "shell/window/single_instance_server.h"

#include "base/runtime_dir.h"

#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace kestrany {

namespace {

// Position of the first CR or LF, or -1 when there is neither. "ab\r\n" gives 2, so both kinds of
// line ending leave the same line.
qsizetype lineEnd(const QByteArray& bytes) {
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype cr = bytes.indexOf('\r');
    if (lf < 0)
        return cr;
    if (cr < 0)
        return lf;
    return std::min(lf, cr);
}

bool isStrictUtf8(const QByteArray& bytes) {
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)strict.decode(bytes);
    return !strict.hasError();
}

} // namespace

SingleInstanceServer::SingleInstanceServer(OpenHandler onOpen, MergeHandler onMerge,
                                           QObject* parent, TimerSource& timers)
    : QObject(parent), onOpen_(std::move(onOpen)), onMerge_(std::move(onMerge)), timers_(timers) {
    connect(&server_, &QTcpServer::newConnection, this, &SingleInstanceServer::accept);
}

bool SingleInstanceServer::start(const QString& folder) {
    // The system picks the port, so it is known only after listening; the port file is therefore
    // written last, once the token is set too.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        return false;
    token_ = newInstanceToken();
    return writeRuntimeFile(folder + QLatin1Char('/') + QLatin1String(kPortFileName),
                            portFileContent(server_.serverPort(), token_));
}

void SingleInstanceServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that sends no complete line in time is not one of ours.
        // The timer lives in the reading slot below, which goes with the socket.
        std::shared_ptr<OneShotTimer> idle = timers_.oneShot(kIdleConnectionTime, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start();

        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, idle] {
            if (!idle->isActive())
                return; // the first line was taken already
            buffer->append(socket->readAll());
            const qsizetype end = lineEnd(*buffer);
            // A buffer past the limit with no line end falls through and is handled as an empty
            // line, so a sender cannot make it grow without bound.
            if (end < 0 && buffer->size() <= kMaxRequestLineBytes)
                return; // wait for the rest
            // The stopped timer also marks the line as taken: later bytes are ignored, and a merge
            // may keep its connection open far longer than the idle time.
            idle->stop();
            const QByteArray line =
                end >= 0 && end <= kMaxRequestLineBytes ? buffer->left(end) : QByteArray();
            const std::optional<InstanceRequest> request =
                isStrictUtf8(line) ? parseInstanceMessage(line, token_) : std::nullopt;
            if (request && std::holds_alternative<MergeHandover>(*request) && onMerge_) {
                // The connection waits for the merge's outcome.
                const QPointer<QTcpSocket> waiting(socket);
                // The answer may come long after this slot has returned. If the other side has
                // hung up by then, the socket is deleted and the guarded pointer is null.
                onMerge_(std::get<MergeHandover>(*request), [waiting](bool saved) {
                    if (!waiting)
                        return;
                    waiting->write(mergeAnswerLine(saved));
                    // Unlike abort, this sends the written answer before closing; the disconnected
                    // signal then deletes the socket.
                    waiting->disconnectFromHost();
                });
                return;
            }
            if (request && std::holds_alternative<OpenRequest>(*request) && onOpen_)
                onOpen_(std::get<OpenRequest>(*request));
            socket->abort();
            socket->deleteLater();
        });
    }
}

} // namespace kestrany
