// The fetch controller with the real clients against local servers: the
// credential and trust questions come from a scripted prompt, as the dialog
// would answer them.

#include "model/app_state.h"
#include "model/recording_tabs.h"
#include "model/remote/remote_source_controller.h"
#include "model/settings_fixture.h"
#include "remote/servers/local_http_server.h"
#include "remote/servers/wait_for.h"

#include <gtest/gtest.h>
#include <vector>

namespace kestrany {
namespace {

using testing::LocalHttpServer;
using testing::TestCertificates;

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The member order matters: the servers' initialisers read keys and certificates from the first
// member, and C++ initialises members in the order they are declared.
struct Servers {
    TestCertificates certificates;
    LocalHttpServer caSigned{certificates.serverPem(), certificates.serverKey()};
    LocalHttpServer selfA{certificates.selfSignedPem('A'), certificates.selfSignedKey('A')};
    LocalHttpServer selfB{certificates.selfSignedPem('B'), certificates.selfSignedKey('B')};
};

// The three servers are started once for the suite, while settings, store, controller and script
// are new for each test, so no credential or trust decision carries over. The controller is
// declared after the store and app state it points to and is therefore destroyed before them.
class FetchAgainstServersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { servers_ = new Servers; }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    FetchAgainstServersTest() : appState_(&tabs_, &prefs_.store(), {}) {}
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so missing certificates or a
        // server that did not start show up here and not as a confusing fetch error.
        ASSERT_TRUE(servers_->certificates.made())
            << servers_->certificates.failure().toStdString();
        ASSERT_TRUE(servers_->caSigned.started() && servers_->selfA.started() &&
                    servers_->selfB.started());
        // The CA-signed server is reached as localhost, whose decision trusts the
        // test CA; the self-signed ones as 127.0.0.1, which starts undecided.
        controller_.saveTlsTrustEntry(TlsTrustEntry{s("localhost"), TlsTrustMode::customCa,
                                                    std::nullopt, servers_->certificates.caPem()});
    }

    static QString secure(const char* path) {
        QUrl url(servers_->caSigned.url(s(path)));
        url.setHost(s("localhost"));
        return url.toString();
    }

    // Keeps the order in which the store lists its entries, which the certificate test compares
    // exactly.
    QStringList storedKeys() {
        QStringList keys;
        for (const auto& entry : store_.readAll())
            keys.append(entry.first);
        return keys;
    }

    // Fetches and waits for the end; every question is recorded and answered
    // from the script (nothing once it runs out).
    RemoteFetchStatus fetch(const QString& location) {
        // The fetch may end after fetchRemote has returned, so the status is read only once the
        // end callback has set this flag.
        bool ended = false;
        controller_.fetchRemote(
            location,
            [this](const RemoteCredentialQuestion& question, RemoteCredentialAnswer answer) {
                questions_.push_back(question);
                std::optional<RemoteAuthResult> next;
                // With the script used up, next stays nullopt, which the controller takes as a
                // dismissed question.
                if (!script_.empty()) {
                    next = script_.front();
                    script_.erase(script_.begin());
                }
                answer(next);
            },
            [&] { ended = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return ended; })) << "no end in time";
        return controller_.statusFor(location);
    }

    static Servers* servers_;
    testing::TempSettings prefs_;
    testing::RecordingTabs tabs_;
    AppState appState_;
    MemorySecureStore store_;
    RemoteSourceController controller_{&store_, &appState_};
    std::vector<RemoteCredentialQuestion> questions_;
    std::vector<std::optional<RemoteAuthResult>> script_;
};

Servers* FetchAgainstServersTest::servers_ = nullptr;

// Session scope is the default, so such an answer stays in memory and writes nothing to the store.
RemoteAuthResult bearer(const char* token, RememberScope scope = RememberScope::session) {
    return RemoteAuthResult{BearerCredential{s(token)}, scope, std::nullopt};
}

TEST_F(FetchAgainstServersTest, AFetchedFileIsReadLikeALocalOne) {
    const QString t = secure("/a.txt");
    const RemoteFetchStatus status = fetch(t);
    EXPECT_EQ(status.phase, RemoteFetchPhase::success)
        << status.message.value_or(QString()).toStdString();
    EXPECT_EQ(status.contentKind, RemoteContentKind::text);
    EXPECT_EQ(appState_.textBufferFor(t), (QStringList{s("hello"), QString()}));
    // The quotes belong to the etag and are kept as the server sent them.
    EXPECT_EQ(controller_.lastMetadataFor(t)->etag, s("\"v1\""));
    EXPECT_TRUE(questions_.empty());

    const RemoteFetchStatus missing = fetch(secure("/missing"));
    EXPECT_EQ(missing.phase, RemoteFetchPhase::error);
    EXPECT_EQ(missing.errorKind, RemoteFetchErrorKind::notFound);
    EXPECT_EQ(missing.statusCode, 404);
}

// The first request goes out without a credential and is refused, which leads to the first
// question; "bad" is refused and leads to the second; "worse" is refused and ends the fetch. A
// third question would have been recorded even with the script empty, so the count of two is the
// controller's own limit.
TEST_F(FetchAgainstServersTest, ThreeRefusedLoginsEndUnauthorizedAfterTwoQuestions) {
    script_ = {bearer("bad"), bearer("worse")};
    const RemoteFetchStatus status = fetch(secure("/bearer.txt"));
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_FALSE(questions_[0].showAuthFailure);
    EXPECT_TRUE(questions_[1].showAuthFailure);
    EXPECT_EQ(status.phase, RemoteFetchPhase::error);
    EXPECT_EQ(status.errorKind, RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(status.message, s("Authentication failed"));
    EXPECT_EQ(status.statusCode, 401);
}

TEST_F(FetchAgainstServersTest, TheRightAnswerOnTheSecondQuestionFetches) {
    script_ = {bearer("bad"), bearer("good", RememberScope::device)};
    const QString t = secure("/bearer.txt");
    EXPECT_EQ(fetch(t).phase, RemoteFetchPhase::success);
    EXPECT_EQ(appState_.bytesFor(t), QByteArray("bearer ok\n"));
    // The credential's key includes the port, so servers on one host but on different ports keep
    // separate credentials.
    EXPECT_TRUE(storedKeys().contains(s("cred::https://localhost:") +
                                      QString::number(servers_->caSigned.port())))
        << storedKeys().join(u' ').toStdString();
    // The next fetch of that server uses it without asking.
    questions_.clear();
    // Both scripted answers are used up by now, so this success can only come from the credential
    // kept by the first fetch.
    EXPECT_EQ(fetch(t).phase, RemoteFetchPhase::success);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(FetchAgainstServersTest, ASelfSignedCertificateIsTrustedAsShownAndAChangedOneIsNot) {
    const QString digestA = TestCertificates::sha256Of(servers_->certificates.selfSignedPem('A'));
    const QString digestB = TestCertificates::sha256Of(servers_->certificates.selfSignedPem('B'));
    script_ = {
        RemoteAuthResult{NoneCredential{}, RememberScope::none,
                         TlsTrustEntry{s("127.0.0.1"), TlsTrustMode::allowSelfSigned, {}, {}}}};
    const QString a = servers_->selfA.url(s("/a.txt"));
    const RemoteFetchStatus status = fetch(a);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].failure, RemoteFetchErrorKind::tlsUntrusted);
    ASSERT_TRUE(questions_[0].certificate.has_value());
    EXPECT_EQ(questions_[0].certificate->sha256, digestA);
    EXPECT_TRUE(questions_[0].certificate->subject.contains(s("Self-signed A")));
    EXPECT_EQ(status.phase, RemoteFetchPhase::success)
        << status.message.value_or(QString()).toStdString();
    EXPECT_EQ(controller_.tlsTrust().value(s("127.0.0.1")).sha256, digestA);
    // The localhost entry comes first because SetUp saved it. The answer's credential scope was
    // none, yet the trust decision is stored all the same, and no cred:: key appears.
    EXPECT_EQ(storedKeys(), (QStringList{s("tls::localhost"), s("tls::127.0.0.1")}));

    // The same host with another certificate: asked again about that one; no
    // decision means untrusted.
    questions_.clear();
    // An answer without a trust decision, which is not the same as a dismissed question: this one
    // ends in an error, where a dismissal would end idle.
    script_ = {RemoteAuthResult{}};
    const RemoteFetchStatus changed = fetch(servers_->selfB.url(s("/a.txt")));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].certificate->sha256, digestB);
    EXPECT_EQ(changed.phase, RemoteFetchPhase::error);
    EXPECT_EQ(changed.errorKind, RemoteFetchErrorKind::tlsUntrusted);
    // And the first server is still trusted without a question.
    questions_.clear();
    // Refusing B must leave the entry for A as it was; otherwise this fetch would ask again.
    EXPECT_EQ(fetch(a).phase, RemoteFetchPhase::success);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(FetchAgainstServersTest, AWatchFetchesAgainWhenTheServerSaysSo) {
    const QString t = secure("/changing.txt");
    ASSERT_EQ(fetch(t).phase, RemoteFetchPhase::success);
    // A copy, because the watch's fetches replace the controller's metadata and the wait below
    // compares against the old value.
    const std::optional<RemoteMetadata> first = controller_.lastMetadataFor(t);
    controller_.startWatch(t, std::chrono::milliseconds(20));
    EXPECT_TRUE(testing::waitUntil([&] { return controller_.lastMetadataFor(t) != first; }));
    controller_.stopWatch(t);
}

} // namespace
} // namespace kestrany
