/*
 * Tests how a newer release is found: version comparison, parsing of the JSON feed, fetching feed
 * and changelog over the network, and the automatic check that ties them to the settings. The
 * network tests run a real TLS server in the process, with its CA added to the default list, and
 * wait on the event loop for answers. The automatic-check fixture builds on that one and adds a
 * fixed clock, temporary settings and a counting wrapper, so it can tell a check that was declined
 * from one that failed.
 */
#include "model/app_settings.h"
#include "model/settings_fixture.h"
#include "remote/servers/local_http_server.h"
#include "remote/servers/wait_for.h"
#include "update/https_stub.h"
#include "update/release_feed.h"
#include "update/update_check.h"
#include "update/version.h"

#include <QCoreApplication>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::HttpsStub;
using testing::StubRoute;
using testing::TempSettings;
using testing::TestCertificates;
using testing::TrustedTestCa;
using testing::waitForAnswer;
using testing::waitUntil;

TEST(VersionTest, NewerOnlyWhenTheFirstThreeNumbersAreGreater) {
    const struct {
        const char* feed;
        bool newer;
    } cases[] = {
        {"1.1.3", true},       {"1.1.2", false},  {"1.1.1", false},
        {"1.10.0", true}, // numeric, not textual
        {"1.2.0", true},  // the middle number decides before the last
        {"1.0.9", false}, // a smaller middle number ends the comparison
        {"2.0.0", true},       {"0.9.9", false},  {"2.0", false}, // fewer than three parts
        {"1.2.0-beta", false},                                    // a part that is not a number
        {"1.1.2.9", false},                                       // only three parts count
        {"1.1.3.x", true}, // whatever follows the third part is ignored
        {"", false},           {"a.b.c", false},  {"1..3", false},
        {"+1.2.0", false},     {"1. 2.0", false},
    };
    // The one-argument call compares with the program's own version, and the expected results fit
    // 1.1.2: 1.1.3 is newer and 1.1.2 is not. Another own version needs a new table.
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.feed)), c.newer) << c.feed;
    EXPECT_FALSE(isNewerVersion(u"9.9.9"_qs, u"1.1"_qs)) << "an unreadable own version";
    EXPECT_EQ(parseVersion(u"01.2.30"_qs), (std::array<int, 3>{1, 2, 30}));
}

TEST(ReleaseFeedTest, ReadsTheThreeKeysAndRefusesWrongTypes) {
    const QString current = u"1.1.2"_qs;
    const auto parsed = [&](const char* json) {
        return parseReleaseFeed(QByteArray(json), current);
    };
    // The macos entry becomes the download address; the linux entry and the unknown key are
    // ignored. The last member, the changelog text, stays empty because the feed carries just its
    // address.
    EXPECT_EQ(parsed(R"({"version":"1.2.0","downloads":{"macos":"https://d/k.dmg","linux":"x"},
                         "changelogUrl":"https://c/log.txt","other":1})"),
              (ReleaseInfo{u"1.2.0"_qs, u"https://c/log.txt"_qs, u"https://d/k.dmg"_qs, {}}));
    EXPECT_EQ(parsed(R"({"version":"1.2.0"})"), (ReleaseInfo{u"1.2.0"_qs, {}, {}, {}}))
        << "missing keys read as empty";
    EXPECT_EQ(parsed(R"({"version":"1.2.0","downloads":{}})"),
              (ReleaseInfo{u"1.2.0"_qs, {}, {}, {}}));
    // An absent key is tolerated, except version, but a key of the wrong type refuses the whole
    // feed even beside a good version. An explicit null counts as a wrong type.
    const char* refused[] = {
        R"({"version":"1.1.2","downloads":{"macos":"https://d"}})", // not newer
        R"({"downloads":{"macos":"https://d"}})",                   // no version
        R"({"version":120})",
        R"({"version":"1.2.0","downloads":"https://d"})",
        R"({"version":"1.2.0","downloads":{"macos":7}})",
        R"({"version":"1.2.0","changelogUrl":null})",
        R"(["1.2.0"])",
        R"({"version":"1.2.0")",
        "",
    };
    for (const char* body : refused)
        EXPECT_EQ(parsed(body), std::nullopt) << body;
}

TEST(ReleaseFeedTest, OnlyHttpsAddressesWithAHostCount) {
    EXPECT_TRUE(isHttpsAddress(u"https://kestrany.app/download/Kestrany.dmg"_qs));
    for (const char* address :
         {"http://kestrany.app/k.dmg", "file:///tmp/k.dmg", "https:///k.dmg",
          "ftp://kestrany.app/k", "", "kestrany.app/k.dmg", "javascript:alert(1)"})
        EXPECT_FALSE(isHttpsAddress(QString::fromUtf8(address))) << address;
    EXPECT_EQ(releaseFeedUrl(u"https://h:8443/"_qs), QUrl(u"https://h:8443/latest.json"_qs));
    EXPECT_TRUE(standardReleaseFeedBase().startsWith(u"https://"_qs));
}

// The feed and changelog from a local TLS server whose CA the test trusts the
// way the system store would; nothing in the program is told to trust it.
class UpdateFeedServerTest : public ::testing::Test {
  protected:
    // The order matters: the certificates must be made before the CA is trusted, and the stub must
    // listen before stub_->url() goes into the feed, because that address contains the port chosen
    // at run time.
    void SetUp() override {
        ASSERT_TRUE(certificates_.made()) << certificates_.failure().toStdString();
        trust_ = std::make_unique<TrustedTestCa>(certificates_.caPem());
        stub_ = std::make_unique<HttpsStub>(certificates_.serverPem(), certificates_.serverKey());
        ASSERT_TRUE(stub_->listening());
        stub_->route(
            u"/latest.json"_qs,
            {200,
             R"({"version":"1.3.0","downloads":{"macos":"https://kestrany.app/k.dmg"},"changelogUrl":")" +
                 stub_->url(u"/changelog.txt"_qs).toUtf8() + "\"}",
             {},
             false});
        stub_->route(u"/changelog.txt"_qs, {200, "- faster\n- fixed $(things)\n", {}, false});
    }

    // The outer optional tells whether an answer came at all, the inner one whether it holds a
    // release. Tests assert the outer one first, so that silence is not mistaken for "no update".
    std::optional<std::optional<ReleaseInfo>> latest(ReleaseSource& source) {
        return waitForAnswer<std::optional<ReleaseInfo>>(
            [&](auto answer) { source.fetchLatestRelease(answer); });
    }
    std::optional<std::optional<QString>> changelog(ReleaseSource& source, const QString& address) {
        return waitForAnswer<std::optional<QString>>(
            [&](auto answer) { source.fetchChangelog(address, answer); });
    }

    // Destroyed from the bottom up: the stub stops first, then the default CA list is restored,
    // then the certificates go.
    TestCertificates certificates_;
    std::unique_ptr<TrustedTestCa> trust_;
    std::unique_ptr<HttpsStub> stub_;
};

TEST_F(UpdateFeedServerTest, ANewerReleaseAndItsChangelog) {
    NetworkReleaseSource source(stub_->url());
    const auto release = latest(source);
    ASSERT_TRUE(release && *release);
    EXPECT_EQ((*release)->version, u"1.3.0"_qs);
    EXPECT_EQ((*release)->downloadUrl, u"https://kestrany.app/k.dmg"_qs);
    const auto text = changelog(source, (*release)->changelogUrl);
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, u"- faster\n- fixed $(things)\n"_qs);
    EXPECT_EQ(stub_->requests(), (QStringList{u"/latest.json"_qs, u"/changelog.txt"_qs}));
}

TEST_F(UpdateFeedServerTest, EveryFailureIsNoUpdate) {
    stub_->route(u"/bad/latest.json"_qs, {200, "not json", {}, false});
    // The body alone would be a valid newer release, so this shows that the status decides.
    stub_->route(u"/gone/latest.json"_qs, {404, R"({"version":"9.0.0"})", {}, false});
    stub_->route(u"/old/latest.json"_qs, {200, R"({"version":"1.1.2"})", {}, false});
    for (const char* base : {"/bad", "/gone", "/old"}) {
        NetworkReleaseSource source(stub_->url(QString::fromUtf8(base)));
        const auto release = latest(source);
        ASSERT_TRUE(release) << base;
        EXPECT_EQ(*release, std::nullopt) << base;
    }
    NetworkReleaseSource source(stub_->url());
    const auto missing = changelog(source, stub_->url(u"/no-such-log.txt"_qs));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    const auto empty = changelog(source, QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::nullopt);
}

TEST_F(UpdateFeedServerTest, ACertificateTheSystemDoesNotTrustIsRefused) {
    // Self-signed, so its chain does not lead to the CA that SetUp added.
    HttpsStub impostor(certificates_.selfSignedPem('A'), certificates_.selfSignedKey('A'));
    impostor.route(u"/latest.json"_qs, {200, R"({"version":"9.0.0"})", {}, false});
    NetworkReleaseSource source(impostor.url());
    const auto release = latest(source);
    ASSERT_TRUE(release);
    EXPECT_EQ(*release, std::nullopt);
    EXPECT_TRUE(impostor.requests().isEmpty()) << "no request after a failed handshake";
    const auto text = changelog(source, impostor.url(u"/latest.json"_qs));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::nullopt);
}

TEST_F(UpdateFeedServerTest, PlainHttpIsNeverRequested) {
    HttpsStub plain{QString(), QString()};
    plain.route(u"/latest.json"_qs, {200, R"({"version":"9.0.0"})", {}, false});
    plain.route(u"/changelog.txt"_qs, {200, "log", {}, false});
    // An http feed, an http changelog, and an https feed that redirects to http.
    stub_->route(u"/moved/latest.json"_qs,
                 {302, {}, plain.url(u"/latest.json"_qs).toUtf8(), false});
    NetworkReleaseSource httpFeed(plain.url());
    const auto direct = latest(httpFeed);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, std::nullopt);
    NetworkReleaseSource source(stub_->url(u"/moved"_qs));
    const auto redirected = latest(source);
    ASSERT_TRUE(redirected);
    EXPECT_EQ(*redirected, std::nullopt);
    const auto text = changelog(source, plain.url(u"/changelog.txt"_qs));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::nullopt);
    EXPECT_EQ(stub_->requests(), QStringList{u"/moved/latest.json"_qs});
    // Counting connections is stricter than looking for recorded paths: the plain server was not
    // even contacted, although the redirect that names it was received.
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(UpdateFeedServerTest, AServerThatNeverAnswersIsNoUpdateAfterFiveSeconds) {
    stub_->route(u"/hung/latest.json"_qs, {200, {}, {}, true});
    ManualTimers timers;
    NetworkReleaseSource source(stub_->url(u"/hung"_qs), timers);
    std::optional<std::optional<ReleaseInfo>> answer;
    source.fetchLatestRelease([&](std::optional<ReleaseInfo> release) { answer = release; });
    // Once the path is recorded, the stub has the request and will stay silent, so an answer can
    // then come from the time-out alone.
    ASSERT_TRUE(waitUntil([&] { return !stub_->requests().isEmpty(); }));
    // 4999 and 1 ms add up to the five-second limit. Events are processed in between, so an answer
    // given too early would be seen.
    timers.advance(std::chrono::milliseconds(4999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer) << "still waiting just before the time-out";
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

// Counts what the automatic check asks of the network source it wraps.
class CountingSource final : public ReleaseSource {
  public:
    explicit CountingSource(ReleaseSource& inner) : inner_(inner) {}
    void fetchLatestRelease(ReleaseAnswer answer) override {
        ++feedCalls;
        inner_.fetchLatestRelease(std::move(answer));
    }
    void fetchChangelog(const QString& address, TextAnswer answer) override {
        ++changelogCalls;
        inner_.fetchChangelog(address, std::move(answer));
    }
    int feedCalls = 0;
    int changelogCalls = 0;

  private:
    ReleaseSource& inner_;
};

class AutomaticCheckTest : public UpdateFeedServerTest {
  protected:
    void SetUp() override {
        UpdateFeedServerTest::SetUp();
        settings_ = std::make_unique<AppSettings>(&prefs_.store());
        // Loaded at once here, because an AppSettings otherwise loads on a later turn of the event
        // loop and the check would wait for it.
        settings_->loadSettings();
    }

    // Runs the check with the last one `hoursAgo` before now; returns once the
    // time of the check is stored or, when no request was made, at once.
    void run(std::optional<double> hoursAgo, const QString& feedBase = QString()) {
        // 25 hours gives now minus 90000 seconds, and -1 gives an hour after now. Without a value
        // the stored time is left as it is, so a fresh store has none.
        if (hoursAgo)
            settings_->setLastUpdateCheck(now_.addSecs(qint64(-*hoursAgo * 3600)));
        // counting_ refers to *network_, so the two are replaced together. New objects also bring
        // the counters back to zero for each run.
        network_ =
            std::make_unique<NetworkReleaseSource>(feedBase.isEmpty() ? stub_->url() : feedBase);
        counting_ = std::make_unique<CountingSource>(*network_);
        runAutomaticUpdateCheck(*settings_, *counting_,
                                {[this] { return now_; }, [this] { return shown_; },
                                 [this](const ReleaseInfo& release) { offered_.append(release); }});
        // The clock stands still, so the stored time equals now_ exactly once the check has
        // recorded itself. The changelog may still be on its way then; tests that expect an offer
        // wait for it separately.
        if (counting_->feedCalls > 0) {
            ASSERT_TRUE(waitUntil([&] { return settings_->lastUpdateCheck() == now_; }));
        }
    }

    TempSettings prefs_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<NetworkReleaseSource> network_;
    std::unique_ptr<CountingSource> counting_;
    QDateTime now_ = QDateTime(QDate(2026, 5, 4), QTime(10, 0), QTimeZone::utc());
    bool shown_ = true;
    QList<ReleaseInfo> offered_;
};

TEST_F(AutomaticCheckTest, AtMostOnceADay) {
    run(23);
    EXPECT_EQ(counting_->feedCalls, 0);
    EXPECT_EQ(settings_->lastUpdateCheck(), now_.addSecs(-23 * 3600)) << "nothing stored";
    EXPECT_TRUE(stub_->requests().isEmpty());

    run(-1); // a last check in the future
    EXPECT_EQ(counting_->feedCalls, 0);

    run(25);
    EXPECT_EQ(counting_->feedCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return !offered_.isEmpty(); }));
    EXPECT_EQ(offered_.first().version, u"1.3.0"_qs);
    EXPECT_EQ(offered_.first().changelog, u"- faster\n- fixed $(things)\n"_qs);
    // The stub has seen one feed request after three runs, which confirms that the first two
    // stayed off the network.
    EXPECT_EQ(stub_->requests(), (QStringList{u"/latest.json"_qs, u"/changelog.txt"_qs}));
    // Stored for the next start, as ISO-8601 text.
    TempSettings& prefs = prefs_;
    prefs.store().sync();
    EXPECT_EQ(parseIsoDateTime(prefs.store().value(u"lastUpdateCheck"_qs).toString()), now_);
}

TEST_F(AutomaticCheckTest, TheFirstCheckEverRuns) {
    run(std::nullopt);
    EXPECT_EQ(counting_->feedCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return !offered_.isEmpty(); }));
}

TEST_F(AutomaticCheckTest, AFailedCheckIsStillRecorded) {
    run(25, stub_->url(u"/nothing-here"_qs));
    EXPECT_EQ(counting_->feedCalls, 1);
    // Recording a failure too means that the next attempt has to wait a day, as after a success.
    EXPECT_EQ(settings_->lastUpdateCheck(), now_);
    EXPECT_EQ(counting_->changelogCalls, 0);
    EXPECT_TRUE(offered_.isEmpty());
}

TEST_F(AutomaticCheckTest, ASkippedVersionIsNotOffered) {
    // 1.3.0 is what the stub's feed announces, so a newer release exists and the skip setting is
    // what keeps the changelog from being requested.
    settings_->setSkippedUpdateVersion(u"1.3.0"_qs);
    run(25);
    EXPECT_EQ(counting_->changelogCalls, 0);
    EXPECT_TRUE(offered_.isEmpty());
}

TEST_F(AutomaticCheckTest, SwitchedOffOrGoneMeansNoRequest) {
    settings_->setAutoCheckUpdates(false);
    // With no time stored, a check would be due in both runs, so the switch and then shown_ are
    // what stop it.
    run(std::nullopt);
    EXPECT_EQ(counting_->feedCalls, 0);
    settings_->setAutoCheckUpdates(true);
    shown_ = false;
    run(std::nullopt);
    EXPECT_EQ(counting_->feedCalls, 0);
    // A declined check leaves no time behind, so it does not hold back the next one.
    EXPECT_EQ(settings_->lastUpdateCheck(), std::nullopt);
}

TEST_F(AutomaticCheckTest, WaitsForTheSettingsToLoad) {
    // A store of its own, because the fixture's settings are already loaded and could not show the
    // waiting.
    TempSettings prefs;
    prefs.store().setValue(u"autoCheckUpdates"_qs, false);
    AppSettings settings(&prefs.store()); // loads on the next turn of the event loop
    NetworkReleaseSource network(stub_->url());
    CountingSource counting(network);
    runAutomaticUpdateCheck(settings, counting,
                            {[this] { return now_; }, [] { return true; },
                             [this](const ReleaseInfo& release) { offered_.append(release); }});
    // The check is held back until the settings have loaded. The count is looked at again after
    // the load, because that is when a held-back check would make its request.
    EXPECT_EQ(counting.feedCalls, 0);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    EXPECT_EQ(counting.feedCalls, 0) << "the stored setting, not the default, decided";
}

} // namespace
} // namespace kestrany
