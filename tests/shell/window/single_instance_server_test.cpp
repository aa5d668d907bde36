#include "shell/window/single_instance_server.h"
#include "support/temp_dir.h"

#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

TEST(SingleInstanceServer, TakesAMergeFromALaterStartAndOnlyTheFirstLine) {
    TempDir t;
    QList<MergeHandover> merges;
    QList<OpenRequest> opens;
    std::optional<bool> answerWith;
    SingleInstanceServer server(
        [&](const OpenRequest& r) { opens.append(r); },
        [&](const MergeHandover& r, SingleInstanceServer::MergeAnswer answer) {
            merges.append(r);
            if (answerWith)
                answer(*answerWith); // else dropped: never answered
        });
    ASSERT_TRUE(server.start(t.path()));
    EXPECT_EQ(kestrany::testing::readAll(t.filePath(QString::fromLatin1(kPortFileName))),
              portFileContent(server.port(), server.token()));

    // The handing start blocks for the answer, so it runs on a thread of its own.
    const auto handOver = [&] {
        return QtConcurrent::run([folder = t.path()] {
            return handMergeToRunningInstance(u"B"_qs, u"L"_qs, u"O"_qs, u"R"_qs, folder);
        });
    };
    answerWith = true;
    QFuture<HandoverOutcome> saved = handOver();
    QTRY_VERIFY(saved.isFinished());
    EXPECT_EQ(saved.result(), HandoverOutcome::saved);
    ASSERT_EQ(merges.size(), 1);
    EXPECT_EQ(merges[0], (MergeHandover{u"B"_qs, u"L"_qs, u"R"_qs, u"O"_qs}));
    answerWith = false;
    QFuture<HandoverOutcome> discarded = handOver();
    QTRY_VERIFY(discarded.isFinished());
    EXPECT_EQ(discarded.result(), HandoverOutcome::notSaved);

    // Two lines on one connection: the second is never read.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray open =
        R"({"action":"open","left":"a","right":"b","token":")" + server.token() + "\"}";
    socket.write(open + "\n" + open + "\n");
    socket.flush();
    // The server closes the connection once it has acted on the first line.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(opens.size(), 1);

    // Without the token nothing happens.
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write(R"({"action":"open","left":"a","right":"b"})"
                   "\n");
    stranger.flush();
    QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(opens.size(), 1);
}

TEST(SingleInstanceServer, DropsAConnectionThatSendsNoLineWithinFiveSeconds) {
    using namespace std::chrono_literals;
    TempDir t;
    ManualTimers clock;
    QList<OpenRequest> opens;
    SingleInstanceServer server([&](const OpenRequest& r) { opens.append(r); }, {}, nullptr, clock);
    ASSERT_TRUE(server.start(t.path()));

    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(slow.waitForConnected(2000));
    const QByteArray open =
        R"({"action":"open","left":"a","right":"b","token":")" + server.token() + "\"}";
    slow.write(open.left(10)); // the start of a line, never finished in time
    slow.flush();
    QTRY_COMPARE(clock.activeCount(), 1); // the server has taken the connection
    clock.advance(kIdleConnectionTime - 1ms);
    EXPECT_EQ(clock.activeCount(), 1) << "still waiting 1 ms before the time is up";
    EXPECT_EQ(slow.state(), QAbstractSocket::ConnectedState);
    clock.advance(1ms);
    EXPECT_EQ(clock.activeCount(), 0);
    QTRY_COMPARE(slow.state(), QAbstractSocket::UnconnectedState);

    // A line finished within the time is acted upon, and its wait ends.
    QTcpSocket quick;
    quick.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(quick.waitForConnected(2000));
    QTRY_COMPARE(clock.activeCount(), 1);
    clock.advance(kIdleConnectionTime - 1ms);
    quick.write(open + "\n");
    quick.flush();
    QTRY_COMPARE(opens.size(), 1);
    EXPECT_EQ(clock.activeCount(), 0);
    clock.advance(1h);
    EXPECT_EQ(opens.size(), 1);
}

} // namespace
} // namespace kestrany
