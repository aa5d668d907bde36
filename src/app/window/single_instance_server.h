#pragma once

// The listener of the running window: answers hand-over requests of later
// starts (see app/core/instance_handover.h). Only the first line of a
// connection is acted upon; the connection is then closed.

#include "app/core/instance_handover.h"

#include <QObject>
#include <QTcpServer>
#include <functional>

namespace kestrany {

class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    using OpenHandler = std::function<void(const OpenRequest&)>;
    using MergeHandler = std::function<void(const MergeRequest&)>;

    SingleInstanceServer(OpenHandler onOpen, MergeHandler onMerge, QObject* parent = nullptr);

    // Listens on 127.0.0.1 (a port of the system's choice) and writes the port
    // and a fresh token into the folder. False when either fails; the window
    // then simply goes on without the hand-over.
    bool start(const QString& folder);
    quint16 port() const { return server_.serverPort(); }
    const QByteArray& token() const { return token_; }

private:
    void accept();
    void handleLine(const QByteArray& line);

    OpenHandler onOpen_;
    MergeHandler onMerge_;
    QTcpServer server_;
    QByteArray token_;
};

} // namespace kestrany
