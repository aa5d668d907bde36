/*
 * Checks how a merge or open request travels between two instances as one line of JSON guarded by
 * a token. The first test feeds the parser lines it must accept or turn down, the second sends a
 * client-built line back through that parser, and the third tries a handover with missing or
 * unusable port files. None of them needs a listening instance.
 */
#include "launch/instance_handover.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(InstanceMessage, ActsOnlyOnCompleteRequestsWithTheToken) {
    const QByteArray token = "0123abcd";
    struct Case {
        const char* name;
        QByteArray line;
        std::optional<InstanceRequest> expected;
    };
    // The lines turned down mostly differ from an accepted one in a single point, so a failure
    // points at one rule. The wrong token, for instance, has the right length and differs in its
    // last character alone.
    const std::vector<Case> cases = {
        {"open trimmed",
         R"({"action": "open", "left": "  /a ", "right": "/b", "token": "0123abcd"})",
         InstanceRequest(OpenRequest{u"/a"_qs, u"/b"_qs})},
        {"open with a blank right",
         R"({"action":"open","left":"/a","right":"   ","token":"0123abcd"})", std::nullopt},
        {"open without right", R"({"action":"open","left":"/a","token":"0123abcd"})", std::nullopt},
        {"merge",
         R"({"action":"merge","base":"B","left":"L","right":"R","output":"O","token":"0123abcd"})",
         InstanceRequest(MergeHandover{u"B"_qs, u"L"_qs, u"R"_qs, u"O"_qs})},
        {"merge missing output",
         R"({"action":"merge","base":"B","left":"L","right":"R","token":"0123abcd"})",
         std::nullopt},
        {"wrong token", R"({"action":"open","left":"/a","right":"/b","token":"0123abce"})",
         std::nullopt},
        {"no token", R"({"action":"open","left":"/a","right":"/b"})", std::nullopt},
        {"a path that is no text", R"({"action":"open","left":1,"right":"/b","token":"0123abcd"})",
         std::nullopt},
        {"other action", R"({"action":"quit","token":"0123abcd"})", std::nullopt},
        {"not an object", R"(["open"])", std::nullopt},
        {"not JSON", "open /a /b", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInstanceMessage(c.line, token), c.expected) << c.name;
}

TEST(InstanceMessage, TheClientLineReadsBackAndKeepsItsKeyOrder) {
    // The arguments go base, left, output, right, while the JSON and MergeHandover put right
    // before output. All four are strings, so a swap would still compile; the distinct letters
    // expose it.
    const QByteArray line = mergeRequestLine(u"b \"q\""_qs, u"l"_qs, u"o"_qs, u"r"_qs, "tok");
    EXPECT_TRUE(line.startsWith(
        R"({"action":"merge","base":"b \"q\"","left":"l","right":"r","output":"o",)"));
    EXPECT_TRUE(line.endsWith("}\n"));
    // The parser gets the line without its closing newline, which chopped(1) removes.
    EXPECT_EQ(parseInstanceMessage(line.chopped(1), "tok"),
              InstanceRequest(MergeHandover{u"b \"q\""_qs, u"l"_qs, u"r"_qs, u"o"_qs}));
    EXPECT_NE(newInstanceToken(), newInstanceToken());
    EXPECT_EQ(newInstanceToken().size(), 64);
}

TEST(InstanceClient, DoesNotHandOverWithoutAUsablePortFile) {
    kestrany::testing::TempDir t;
    const auto hand = [&] {
        return handMergeToRunningInstance(u"b"_qs, u"l"_qs, u"o"_qs, u"r"_qs, t.path());
    };
    // The test has written no port file yet.
    EXPECT_EQ(hand(), HandoverOutcome::notDelivered);
    t.write(QString::fromLatin1(kPortFileName), "not a number\ntok");
    EXPECT_EQ(hand(), HandoverOutcome::notDelivered);
    t.write(QString::fromLatin1(kPortFileName), "4242"); // no token
    EXPECT_EQ(hand(), HandoverOutcome::notDelivered);
    t.write(QString::fromLatin1(kPortFileName), " 1 \ntok\n"); // a port nobody listens on
    EXPECT_EQ(hand(), HandoverOutcome::notDelivered);
    EXPECT_EQ(portFileContent(4242, "abc"), QByteArray("4242\nabc"));
}

} // namespace
} // namespace kestrany
