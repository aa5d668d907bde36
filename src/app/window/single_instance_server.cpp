#include "app/window/single_instance_server.h"

#include "app/core/runtime_dir.h"

#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace kestrany {

namespace {

// A request is one short line; a peer that sends more without a line end is
// not one of ours.
constexpr qsizetype kMaxRequestBytes = 1 << 20;

} // namespace

SingleInstanceServer::SingleInstanceServer(OpenHandler onOpen, MergeHandler onMerge, QObject* parent)
    : QObject(parent), onOpen_(std::move(onOpen)), onMerge_(std::move(onMerge)) {
    connect(&server_, &QTcpServer::newConnection, this, &SingleInstanceServer::accept);
}

bool SingleInstanceServer::start(const QString& folder) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) return false;
    token_ = newInstanceToken();
    // The token first: a client that finds the new port must find its token too.
    return writeRuntimeFile(folder + QLatin1Char('/') + QLatin1String(kTokenFileName), token_) &&
           writeRuntimeFile(folder + QLatin1Char('/') + QLatin1String(kPortFileName),
                            QByteArray::number(server_.serverPort()));
}

void SingleInstanceServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = [&] {
                const qsizetype lf = buffer->indexOf('\n');
                const qsizetype cr = buffer->indexOf('\r');
                if (lf < 0) return cr;
                if (cr < 0) return lf;
                return std::min(lf, cr);
            }();
            if (end < 0 && buffer->size() <= kMaxRequestBytes) return; // wait for the rest
            const QByteArray line = end < 0 ? QByteArray() : buffer->left(end);
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)strict.decode(line);
            if (end >= 0 && !strict.hasError()) handleLine(line);
            // Only the first line of a connection counts.
            socket->abort();
            socket->deleteLater();
        });
    }
}

void SingleInstanceServer::handleLine(const QByteArray& line) {
    const std::optional<InstanceRequest> request = parseInstanceMessage(line, token_);
    if (!request) return;
    if (const auto* open = std::get_if<OpenRequest>(&*request)) {
        if (onOpen_) onOpen_(*open);
    } else if (const auto* merge = std::get_if<MergeRequest>(&*request)) {
        if (onMerge_) onMerge_(*merge);
    }
}

} // namespace kestrany
