/*
 * Opens TCP connections and reads and writes them with time-outs, in a way that another thread can
 * interrupt. Sockets are non-blocking: an operation is tried first, and only if it would block
 * does waitFor poll the socket together with the abort object's pipe. SshAbort sets a flag and
 * writes a byte to that pipe, which wakes a thread sleeping in poll. Failures, time-outs and
 * aborts all leave as SshException.
 */
#include "remote/ssh/ssh_stream.h"

#include "remote/core/known_hosts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrany {

namespace {

// An abort has no error kind of its own here: it is a protocol error with the text "cancelled".
[[noreturn]] void cancelled() {
    throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
}

[[noreturn]] void systemError(int error) {
    throw SshException(SshErrorKind::connection, QString::fromLocal8Bit(std::strerror(error)));
}

// Waits until fd is ready for events or the abort fires; false on time-out.
bool waitFor(int fd, short events, const SshAbort* abort, std::chrono::milliseconds timeout) {
    // poll ignores a negative descriptor, so the second slot does no harm when there is no abort
    // object.
    pollfd fds[2] = {{fd, events, 0}, {abort ? abort->waitHandle() : -1, POLLIN, 0}};
    // A fixed end point means that waits resumed after a signal do not start the time-out again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (abort && abort->aborted())
            cancelled();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The cap of 1 << 30 ms, about 12 days, keeps the value within an int; if it runs out
        // early, the loop simply polls again.
        const int n = ::poll(fds, abort ? 2 : 1, int(std::min<qint64>(left.count(), 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            systemError(errno);
        }
        if (abort && abort->aborted())
            cancelled();
        // Errors and hang-ups also set revents, even though they were not asked for. They count as
        // ready, and the caller's next socket call reports them.
        if (n > 0 && fds[0].revents)
            return true;
    }
}

class TcpByteStream final : public SshByteStream {
  public:
    TcpByteStream(int fd, std::shared_ptr<SshAbort> abort, std::chrono::milliseconds timeout)
        : fd_(fd), abort_(std::move(abort)), timeout_(timeout) {}
    ~TcpByteStream() override { close(); }

    // Returns as soon as some bytes are there, possibly fewer than max. max must be above zero,
    // since recv returns 0 for an empty buffer and that is taken as the end of the connection.
    qsizetype readSome(char* buffer, qsizetype max) override {
        for (;;) {
            if (fd_ < 0)
                throw SshException(SshErrorKind::connection,
                                   QStringLiteral("connection closed by remote host"));
            const ssize_t n = ::recv(fd_, buffer, size_t(max), 0);
            if (n > 0)
                return n;
            if (n == 0)
                throw SshException(SshErrorKind::connection,
                                   QStringLiteral("connection closed by remote host"));
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                systemError(errno);
            // Each wait gets the full time-out, so it limits the silence between bytes and not the
            // length of a whole transfer.
            if (!waitFor(fd_, POLLIN, abort_.get(), timeout_))
                throw SshException(SshErrorKind::timeout,
                                   QStringLiteral("the server did not answer in time"));
        }
    }

    void writeAll(const char* data, qsizetype size) override {
        while (size > 0) {
            if (fd_ < 0)
                throw SshException(SshErrorKind::connection,
                                   QStringLiteral("connection closed by remote host"));
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // signal that would end the process.
            const ssize_t n = ::send(fd_, data, size_t(size), MSG_NOSIGNAL);
            if (n > 0) {
                // The system may take only part: if 600 of 1000 bytes go out, the loop continues
                // with the remaining 400.
                data += n;
                size -= n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                systemError(errno);
            if (!waitFor(fd_, POLLOUT, abort_.get(), timeout_))
                throw SshException(SshErrorKind::timeout,
                                   QStringLiteral("the server did not answer in time"));
        }
    }

    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            // Lets close() be called again, as the destructor does, without closing a number that
            // the system may have given to another file by then.
            fd_ = -1;
        }
    }

  private:
    int fd_;
    std::shared_ptr<SshAbort> abort_;
    std::chrono::milliseconds timeout_;
};

} // namespace

SshAbort::SshAbort() {
    // If no pipe can be made, the object still works through its flag, but abort() has nothing to
    // write to. Non-blocking mode keeps abort() from ever hanging on the write.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
}

SshAbort::~SshAbort() {
    for (int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

void SshAbort::abort() {
    // The flag goes up before the byte is written, so a thread woken by the pipe already sees it.
    // Only the first call writes; waitFor never reads the byte, so later waits wake as well.
    if (aborted_.exchange(true))
        return;
    if (pipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(pipe_[1], &byte, 1);
    }
}

std::unique_ptr<SshByteStream> connectTcp(const QString& host, int port,
                                          std::shared_ptr<SshAbort> abort,
                                          const TcpStreamOptions& options) {
    if (abort && abort->aborted())
        cancelled();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int resolved =
        ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
    if (resolved != 0)
        throw SshException(SshErrorKind::connection,
                           QStringLiteral("cannot resolve ") + host + QStringLiteral(": ") +
                               QString::fromLocal8Bit(::gai_strerror(resolved)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    // One deadline serves all addresses and starts after the name lookup: with 10 s allowed, an
    // address refused after 3 s leaves 7 s for the next.
    const auto deadline = std::chrono::steady_clock::now() + options.connectTimeout;
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        // The system may lack this address family, so the next address gets its turn.
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            bool ready = false;
            // Nothing owns the descriptor yet, so an abort during the wait has to close it before
            // passing on.
            try {
                ready = left.count() > 0 && waitFor(fd, POLLOUT, abort.get(), left);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (!ready) {
                ::close(fd);
                timedOut = true;
                // The shared time is used up, so trying further addresses would be pointless.
                break;
            }
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            // The value is put into errno so that both kinds of failure meet in the branch below.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            rc = error == 0 ? 0 : -1;
            errno = error;
        }
        if (rc != 0) {
            // Saved before close, which may overwrite errno.
            lastError = errno;
            ::close(fd);
            continue;
        }
        // Small packets go out at once instead of being held back to be merged. A failure costs
        // only speed, so the result is ignored.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // From here the stream owns the descriptor, which stays non-blocking as its read and write
        // loops expect.
        return std::make_unique<TcpByteStream>(fd, std::move(abort), options.readTimeout);
    }
    if (timedOut)
        throw SshException(SshErrorKind::timeout, QStringLiteral("connection timed out"));
    // Reports the failure of the last address tried, or a refused connection if none was recorded.
    systemError(lastError);
}

} // namespace kestrany
