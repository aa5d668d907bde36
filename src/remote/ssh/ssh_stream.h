#pragma once

// The byte stream under the SSH transport: a TCP connection of its own
// (blocking, on the worker thread that runs the operation) or, in tests, a
// scripted peer. Every wait has a deadline and can be aborted from another
// thread, which is how cancelling closes the connection.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

namespace kestrany {

class SshByteStream {
  public:
    virtual ~SshByteStream() = default;
    // Blocks until at least one byte is in; returns how many were read (1..max).
    // Throws SshException: connection (an error or the peer closed), timeout
    // (nothing for the read time-out), protocol "cancelled" (aborted).
    virtual qsizetype readSome(char* buffer, qsizetype max) = 0;
    // Blocks until every byte is written; throws like readSome.
    virtual void writeAll(const char* data, qsizetype size) = 0;
    // Ends the connection; later reads and writes fail. Idempotent.
    virtual void close() = 0;
};

// Lets another thread abort whatever the stream waits for; the stream then
// fails every call with SshException(protocol, "cancelled"). Thread-safe.
class SshAbort {
  public:
    SshAbort();
    ~SshAbort();
    SshAbort(const SshAbort&) = delete;
    SshAbort& operator=(const SshAbort&) = delete;
    void abort();
    bool aborted() const { return aborted_.load(); }
    int waitHandle() const { return pipe_[0]; } // readable once aborted

  private:
    std::atomic<bool> aborted_{false};
    int pipe_[2] = {-1, -1};
};

struct TcpStreamOptions {
    std::chrono::milliseconds connectTimeout{30000};
    // The longest wait for any byte (or for room to write) once connected.
    std::chrono::milliseconds readTimeout{30000};
};

// Connects to host and port (IPv4 or IPv6), with TCP no-delay set. Throws
// SshException(timeout, "connection timed out") or (connection, the system's message).
std::unique_ptr<SshByteStream> connectTcp(const QString& host, int port,
                                          std::shared_ptr<SshAbort> abort,
                                          const TcpStreamOptions& options = {});

} // namespace kestrany
