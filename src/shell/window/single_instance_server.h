#pragma once

// The listener of the running window: answers hand-over requests of later
// starts (see launch/instance_handover.h). Only the first line of a
// connection is acted upon. An open request's connection is closed at once; a
// merge's stays open until the window answers whether the merge was saved.

#include "base/timers.h"
#include "launch/instance_handover.h"

#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>

namespace kestrany {

inline constexpr std::chrono::milliseconds kIdleConnectionTime{5000};

class SingleInstanceServer : public QObject {
    Q_OBJECT
  public:
    using OpenHandler = std::function<void(const OpenRequest&)>;
    // Call answer(saved) once the merge ends; a dropped answer tells the
    // handing start that nothing was saved when the window goes away.
    using MergeAnswer = std::function<void(bool saved)>;
    using MergeHandler = std::function<void(const MergeHandover&, MergeAnswer answer)>;

    // A connection's wait for its first line runs on timers (not owned; they
    // must outlive the server).
    SingleInstanceServer(OpenHandler onOpen, MergeHandler onMerge, QObject* parent = nullptr,
                         TimerSource& timers = systemTimers());

    // Listens on 127.0.0.1 (a port of the system's choice) and writes the port
    // and a fresh token into the port file of the folder. False when either
    // fails; the window then simply goes on without the hand-over.
    bool start(const QString& folder);
    quint16 port() const { return server_.serverPort(); }
    const QByteArray& token() const { return token_; }

  private:
    void accept();

    OpenHandler onOpen_;
    MergeHandler onMerge_;
    TimerSource& timers_;
    QTcpServer server_;
    QByteArray token_;
};

} // namespace kestrany
