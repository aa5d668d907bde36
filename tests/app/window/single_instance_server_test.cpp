/*
 * Runs a SingleInstanceServer and its clients in one process over loopback TCP. Requests come out
 * through two callbacks that append to local lists, and the checks read those lists. Both ends
 * share this thread, so QTRY_COMPARE and qWait have to keep events running for a request to
 * arrive.
 */
#include "app/window/single_instance_server.h"
#include "support/temp_dir.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::TempDir;

TEST(SingleInstanceServer, TakesAMergeFromALaterStartAndOnlyTheFirstLine) {
    TempDir t;
    QList<MergeRequest> merges;
    QList<OpenRequest> opens;
    SingleInstanceServer server([&](const OpenRequest& r) { opens.append(r); },
                                [&](const MergeRequest& r) { merges.append(r); });
    ASSERT_TRUE(server.start(t.path()));
    EXPECT_EQ(kestrany::testing::readAll(t.filePath(QString::fromLatin1(kPortFileName))),
              QByteArray::number(server.port()));

    ASSERT_TRUE(sendMergeToRunningInstance(u"B"_qs, u"L"_qs, u"O"_qs, u"R"_qs, t.path()));
    QTRY_COMPARE(merges.size(), 1);
    // The call passes "O" before "R" while MergeRequest holds "R" before "O"; four different
    // letters make a swapped pair show up here.
    EXPECT_EQ(merges[0], (MergeRequest{u"B"_qs, u"L"_qs, u"R"_qs, u"O"_qs}));

    // Two lines on one connection: the second is never read.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray open = R"({"action":"open","left":"a","right":"b","token":")" + server.token() + "\"}";
    socket.write(open + "\n" + open + "\n");
    socket.flush();
    QTRY_COMPARE(opens.size(), 1);
    // opens already holds one request, so only some extra waiting can show that the second line
    // does not arrive late.
    QTest::qWait(200);
    EXPECT_EQ(opens.size(), 1);

    // Without the token nothing happens.
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write(R"({"action":"open","left":"a","right":"b"})" "\n");
    stranger.flush();
    QTest::qWait(200);
    EXPECT_EQ(opens.size(), 1);
}

} // namespace
} // namespace kestrany
