// The TCP stream under the transport: time-outs, cancelling, refusals.

#include "remote/ssh/ssh_stream.h"
#include "remote/ssh/ssh_transport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <thread>

using namespace kestrany;

namespace {

// A server that never answers: the kernel completes the connection, nobody
// reads or writes.
struct SilentServer {
    // Port 0 lets the system pick a free port, so parallel runs do not collide; port() reads back
    // the one chosen.
    SilentServer() { server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return server.serverPort(); }
    QTcpServer server;
};

// Hands back the SshException that the action threw, so its kind and message can be checked
// afterwards. If nothing was thrown, the "(no failure)" value matches none of the callers'
// expectations, and they fail.
SshException failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SshException& e) {
        return e;
    }
    return SshException(SshErrorKind::protocol, QStringLiteral("(no failure)"));
}

TEST(SshStreamTest, ASilentServerTimesOut) {
    SilentServer server;
    TcpStreamOptions options;
    options.readTimeout = std::chrono::milliseconds(200);
    QElapsedTimer timer;
    timer.start();
    const SshException error = failureOf([&] {
        SshTransport transport(connectTcp(QStringLiteral("127.0.0.1"), server.port(),
                                          std::make_shared<SshAbort>(), options));
        transport.handshake(QStringLiteral("127.0.0.1"), server.port(), {});
    });
    EXPECT_EQ(error.kind(), SshErrorKind::timeout) << error.message().toStdString();
    // The bound is wide on purpose: the wait should last about 200 ms, and a slow machine must not
    // fail the test.
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(SshStreamTest, AbortingEndsAWaitAtOnce) {
    SilentServer server;
    auto abort = std::make_shared<SshAbort>();
    // The lambda copies the shared pointer, so the flag outlives either user. The 100 ms pause
    // gives the main thread time to connect and block in the handshake.
    std::thread canceller([abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abort->abort();
    });
    QElapsedTimer timer;
    timer.start();
    const SshException error = failureOf([&] {
        SshTransport transport(connectTcp(QStringLiteral("127.0.0.1"), server.port(), abort));
        transport.handshake(QStringLiteral("127.0.0.1"), server.port(), {});
    });
    // A std::thread that is still joinable when destroyed ends the program, so it is joined before
    // the checks.
    canceller.join();
    EXPECT_EQ(error.message(), QStringLiteral("cancelled"));
    EXPECT_LT(timer.elapsed(), 10000); // far below the 30-second read time-out
    // An aborted stream never connects again.
    EXPECT_EQ(
        failureOf([&] { connectTcp(QStringLiteral("127.0.0.1"), server.port(), abort); }).message(),
        QStringLiteral("cancelled"));
}

TEST(SshStreamTest, RefusedAndUnresolvable) {
    int closedPort = 0;
    {
        // Leaving this scope destroys the server and closes its port, so the number kept in
        // closedPort was valid a moment ago but has no listener.
        SilentServer gone;
        closedPort = gone.port();
    }
    const SshException refused = failureOf(
        [&] { connectTcp(QStringLiteral("127.0.0.1"), closedPort, std::make_shared<SshAbort>()); });
    EXPECT_EQ(refused.kind(), SshErrorKind::connection);
    EXPECT_FALSE(refused.message().isEmpty());
    const SshException unknown = failureOf([&] {
        // The .invalid top-level domain is reserved and never resolves.
        connectTcp(QStringLiteral("no-such-host.invalid"), 22, std::make_shared<SshAbort>());
    });
    EXPECT_EQ(unknown.kind(), SshErrorKind::connection);
}

} // namespace
