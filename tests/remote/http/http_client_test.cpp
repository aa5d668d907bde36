// The HTTP(S) client against local servers (tests/remote/servers): statuses,
// credentials, limits, redirects, metadata and TLS trust.

#include "remote/dispatch/network_dispatcher.h"
#include "remote/http/http_client.h"
#include "remote/servers/local_http_server.h"
#include "remote/servers/wait_for.h"

#include "base/logger.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

namespace kestrany {
namespace {

using testing::LocalHttpServer;
using testing::TestCertificates;
using testing::waitForAnswer;

QString s(const char* text) {
    return QString::fromUtf8(text);
}

HttpLocation at(const QString& url) {
    return HttpLocation{QUrl(url)};
}

// Everything the suite's servers need, made once.
struct Servers {
    // Must stay the first member: members are initialised in declaration order, and the three TLS
    // servers below read their certificates and keys from this one.
    TestCertificates certificates;
    LocalHttpServer plain;
    LocalHttpServer other; // a second origin for redirects
    LocalHttpServer caSigned{certificates.serverPem(), certificates.serverKey()};
    // Two servers with different self-signed certificates let a test keep the host and change only
    // the certificate.
    LocalHttpServer selfA{certificates.selfSignedPem('A'), certificates.selfSignedKey('A')};
    LocalHttpServer selfB{certificates.selfSignedPem('B'), certificates.selfSignedKey('B')};
};

// Shares one set of servers across the suite and wraps the asynchronous client calls in blocking
// helpers. Tests therefore must not change the servers in a way that a later test would notice.
class HttpClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { servers_ = new Servers; }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so a certificate or server that
    // could not be made shows its own error text instead of turning up as a puzzling fetch
    // failure.
    void SetUp() override {
        ASSERT_TRUE(servers_->certificates.made())
            << servers_->certificates.failure().toStdString();
        for (const LocalHttpServer* server :
             {&servers_->plain, &servers_->other, &servers_->caSigned, &servers_->selfA,
              &servers_->selfB})
            ASSERT_TRUE(server->started()) << server->errors().toStdString();
    }

    // Turns the callback-style fetchHttpFile into a blocking call: waitForAnswer supplies the done
    // callback and hands back what it received. When no answer comes, the result is a failure of
    // kind unknown, and its message "no answer in time" is what tells it from an unknown reported
    // by the client.
    static RemoteFetchOutcome fetch(const QString& url, const RemoteCredential& credential = {},
                                    const std::optional<TlsClientOptions>& tls = std::nullopt,
                                    RemoteProgress progress = nullptr,
                                    CancelTokenPtr token = nullptr, HttpTimeouts timeouts = {}) {
        const auto answer = waitForAnswer<RemoteFetchOutcome>([&](RemoteFetchDone done) {
            fetchHttpFile(at(url), credential, tls, progress, token, std::move(done), timeouts);
        });
        if (!answer)
            return RemoteFetchException(RemoteFetchErrorKind::unknown, s("no answer in time"));
        return *answer;
    }

    // Blocking counterpart for httpMetadata, always without a credential and without extra TLS
    // trust.
    static RemoteMetadataOutcome metadata(const QString& url) {
        const auto answer = waitForAnswer<RemoteMetadataOutcome>([&](RemoteMetadataDone done) {
            httpMetadata(at(url), NoneCredential{}, std::nullopt, std::move(done));
        });
        if (!answer)
            return RemoteFetchException(RemoteFetchErrorKind::unknown, s("no answer in time"));
        return *answer;
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, so it is
    // valid only while the suite's tests run.
    static Servers* servers_;
};

Servers* HttpClientTest::servers_ = nullptr;

// Text for assertion messages. std::get throws if the outcome holds neither a failure nor a
// result.
std::string describe(const RemoteFetchOutcome& outcome) {
    if (const auto* failure = std::get_if<RemoteFetchException>(&outcome))
        return failure->toString().toStdString();
    return "bytes: " + std::get<RemoteFetchResult>(outcome).bytes.toStdString();
}

// The "<failed>" marker differs from the bodies the tests compare with, so a failed fetch cannot
// pass for an expected or an empty body.
QByteArray bytesOf(const RemoteFetchOutcome& outcome) {
    const auto* result = std::get_if<RemoteFetchResult>(&outcome);
    return result ? result->bytes : QByteArray("<failed>");
}

// Returns null for a success. The pointer leads into the outcome passed in, so keep that outcome
// in a variable for as long as the pointer is used; one taken from a temporary dangles after the
// full expression.
const RemoteFetchException* failureOf(const RemoteFetchOutcome& outcome) {
    return std::get_if<RemoteFetchException>(&outcome);
}

// Leaves the CA field empty, so the digest is the only extra trust these options carry.
TlsClientOptions pinFor(const QString& host, const QString& sha256) {
    return TlsClientOptions{host, std::nullopt, sha256};
}

// --- Statuses and credentials -----------------------------------------------------

TEST_F(HttpClientTest, AnswersByStatusAndCredential) {
    // Kind, message and status are compared only when bytes is null, so success rows leave them
    // empty. The two basic rows both join to a:b:c and so must be accepted alike. The GCS row
    // carries the text "Bearer good", which would match the accepted bearer header if it were
    // sent, so its 401 shows that nothing was. The redirect loop reports 302, the status of the
    // redirect it gave up on.
    const struct {
        const char* name;
        const char* path;
        RemoteCredential credential;
        const char* bytes; // expected body, or nothing for a failure
        RemoteFetchErrorKind kind;
        const char* message;
        std::optional<int> status;
    } cases[] = {
        {"plain", "/a.txt", NoneCredential{}, "hello\n", {}, "", {}},
        {"bearer", "/bearer.txt", BearerCredential{s("good")}, "bearer ok\n", {}, "", {}},
        {"bearer refused", "/bearer.txt", BearerCredential{s("bad")}, nullptr,
         RemoteFetchErrorKind::unauthorized, "Authentication failed", 401},
        {"no credential", "/bearer.txt", NoneCredential{}, nullptr,
         RemoteFetchErrorKind::unauthorized, "Authentication failed", 401},
        // The password holds a colon: everything after the first one is password.
        {"basic", "/basic.txt", BasicCredential{s("a"), s("b:c")}, "basic ok\n", {}, "", {}},
        {"basic, user and password split elsewhere",
         "/basic.txt",
         BasicCredential{s("a:b"), s("c")},
         "basic ok\n",
         {},
         "",
         {}},
        {"api key",
         "/apikey.txt",
         ApiKeyCredential{s("X-Api-Key"), s("k1")},
         "api key ok\n",
         {},
         "",
         {}},
        {"raw headers",
         "/apikey.txt",
         RawHeadersCredential{{{s("Accept"), s("text/plain")}, {s("X-Api-Key"), s("k1")}}},
         "api key ok\n",
         {},
         "",
         {}},
        {"a kind HTTP does not serve sends nothing", "/bearer.txt", GcsCredential{s("Bearer good")},
         nullptr, RemoteFetchErrorKind::unauthorized, "Authentication failed", 401},
        {"forbidden", "/forbidden", NoneCredential{}, nullptr, RemoteFetchErrorKind::unauthorized,
         "Authentication failed", 403},
        {"missing", "/missing", NoneCredential{}, nullptr, RemoteFetchErrorKind::notFound,
         "Not found", 404},
        {"server error", "/error", NoneCredential{}, nullptr, RemoteFetchErrorKind::unknown,
         "HTTP 500 Internal Server Error", 500},
        {"same-origin redirect keeps the credential",
         "/redirect?to=/bearer.txt",
         BearerCredential{s("good")},
         "bearer ok\n",
         {},
         "",
         {}},
        {"301 to a 200", "/redirect?status=301&to=/a.txt", NoneCredential{}, "hello\n", {}, "", {}},
        {"more than five redirects", "/redirect-loop", NoneCredential{}, nullptr,
         RemoteFetchErrorKind::unknown, "Too many redirects", 302},
    };
    // Over plain HTTP, and over TLS with the test CA trusted for the host.
    const TlsClientOptions trustTheCa{
        s("127.0.0.1"), QSslCertificate::fromPath(servers_->certificates.caPem()), std::nullopt};
    // Pairs each server with the TLS options its requests need: none for plain HTTP, the test CA
    // for the signed one.
    const std::pair<const LocalHttpServer*, std::optional<TlsClientOptions>> schemes[] = {
        {&servers_->plain, std::nullopt}, {&servers_->caSigned, trustTheCa}};
    // Every row runs once per scheme, so a row added to the table has to hold over both HTTP and
    // HTTPS.
    for (const auto& [server, tls] : schemes)
        for (const auto& c : cases) {
            // Names the row and the server's base address in a failure, since the assertions below
            // are shared by all rows.
            SCOPED_TRACE(std::string(c.name) + " over " + server->url(QString()).toStdString());
            const RemoteFetchOutcome outcome = fetch(server->url(s(c.path)), c.credential, tls);
            if (c.bytes) {
                EXPECT_EQ(bytesOf(outcome), QByteArray(c.bytes)) << describe(outcome);
                continue;
            }
            const RemoteFetchException* failure = failureOf(outcome);
            // Fatal because the next lines dereference the pointer. It leaves the whole test, so
            // the remaining rows do not run.
            ASSERT_NE(failure, nullptr) << describe(outcome);
            EXPECT_EQ(failure->kind(), c.kind) << describe(outcome);
            EXPECT_EQ(failure->message(), s(c.message));
            EXPECT_EQ(failure->statusCode(), c.status);
        }
}

TEST_F(HttpClientTest, ResultCarriesTheHeadersAWatchCompares) {
    const RemoteFetchOutcome outcome = fetch(servers_->plain.url(s("/a.txt")));
    const auto* result = std::get_if<RemoteFetchResult>(&outcome);
    ASSERT_NE(result, nullptr) << describe(outcome);
    EXPECT_EQ(result->contentType, s("text/plain"));
    // "hello\n" is five letters and a newline, hence 6.
    EXPECT_EQ(result->size, 6);
    // The quotes belong to the ETag value and are expected to be kept.
    EXPECT_EQ(result->etag, s("\"v1\""));
    EXPECT_EQ(result->lastModified, QDateTime(QDate(2015, 10, 21), QTime(7, 28), QTimeZone::utc()));

    // A date that is no date is no time, and no failure.
    const RemoteFetchOutcome badDate = fetch(servers_->plain.url(s("/bad-date")));
    // Checked before std::get below, which would throw on a failure.
    ASSERT_NE(std::get_if<RemoteFetchResult>(&badDate), nullptr) << describe(badDate);
    EXPECT_EQ(std::get<RemoteFetchResult>(badDate).lastModified, std::nullopt);
}

TEST_F(HttpClientTest, APasswordInTheAddressIsSentAsBasicOnlyWhenNoCredentialIsGiven) {
    QUrl url(servers_->plain.url(s("/basic.txt")));
    url.setUserName(s("a"));
    url.setPassword(s("b:c"));
    // QUrl::toString() keeps the password by default, so the text handed to the client still holds
    // both user and password.
    EXPECT_EQ(bytesOf(fetch(url.toString())), QByteArray("basic ok\n"));
    // The same address was accepted a moment ago on the strength of its password. A refusal now
    // shows that an explicit credential displaces it, even when that credential is wrong.
    const RemoteFetchOutcome withBearer = fetch(url.toString(), BearerCredential{s("x")});
    ASSERT_NE(failureOf(withBearer), nullptr);
    EXPECT_EQ(failureOf(withBearer)->kind(), RemoteFetchErrorKind::unauthorized);
}

TEST_F(HttpClientTest, AHeaderThatWouldSplitTheRequestIsRefusedWithoutEchoingIt) {
    // A CR LF inside a value would end the header line and make X-Injected a header of its own, so
    // the value must be rejected, not sent.
    const RemoteFetchOutcome outcome =
        fetch(servers_->plain.url(s("/a.txt")),
              RawHeadersCredential{{{s("X-Token"), s("secret\r\nX-Injected: 1")}}});
    const RemoteFetchException* failure = failureOf(outcome);
    ASSERT_NE(failure, nullptr) << describe(outcome);
    EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::unknown);
    // The error text may be shown or logged, so it must not quote the rejected value.
    EXPECT_FALSE(failure->message().contains(s("secret")));
    // The name breaks the HTTP rules twice: neither a space nor a colon may appear in a field
    // name.
    const RemoteFetchOutcome badName =
        fetch(servers_->plain.url(s("/a.txt")), ApiKeyCredential{s("X Key:"), s("v")});
    ASSERT_NE(failureOf(badName), nullptr) << describe(badName);
}

TEST_F(HttpClientTest, NothingListeningIsAConnectionFailure) {
    // Relies on nothing listening on port 1 of the loopback address, so the system refuses the
    // connection.
    const RemoteFetchOutcome outcome = fetch(s("http://127.0.0.1:1/a.txt"));
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::connectionRefused);
}

TEST_F(HttpClientTest, ANoResponseHeadInTimeIsATimeout) {
    // Only the limit for the response head is short, at 300 ms. The other is 30 seconds, a hundred
    // times longer, so a quick time-out can be put down to the missing head.
    const RemoteFetchOutcome outcome =
        fetch(servers_->plain.url(s("/slow-head")), NoneCredential{}, std::nullopt, nullptr,
              nullptr, HttpTimeouts{std::chrono::milliseconds(300), std::chrono::seconds(30)});
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::timeout);
    EXPECT_EQ(failureOf(outcome)->message(), s("Request timed out"));
}

// --- Size limit, progress, cancellation -------------------------------------------

TEST_F(HttpClientTest, AnAnnouncedLengthOverTheLimitFailsBeforeTheBody) {
    int progressCalls = 0;
    // The server sends no body after the head: only a client that judges the
    // head alone answers before the (long) idle time-out.
    const RemoteFetchOutcome outcome = fetch(
        servers_->plain.url(s("/big-declared")), NoneCredential{}, std::nullopt,
        [&](double) { ++progressCalls; }, nullptr,
        HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(60)});
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::tooLarge);
    EXPECT_EQ(failureOf(outcome)->message(), s("File too large"));
    // Zero calls confirm that no part of a body was counted before the length was judged.
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(HttpClientTest, AChunkedBodyStopsOnceItPassesTheLimit) {
    int progressCalls = 0;
    // A chunked response announces no length, so the client cannot judge it from the head as in
    // the test before; it has to count the bytes as they arrive and stop partway.
    const RemoteFetchOutcome outcome =
        fetch(servers_->plain.url(s("/big-chunked")), NoneCredential{}, std::nullopt,
              [&](double) { ++progressCalls; });
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::tooLarge);
    EXPECT_EQ(progressCalls, 0) << "no length, no progress";
}

TEST_F(HttpClientTest, ProgressFollowsTheAnnouncedLengthOnly) {
    std::vector<double> reported;
    const RemoteFetchOutcome known = fetch(servers_->plain.url(s("/a.txt")), NoneCredential{},
                                           std::nullopt, [&](double p) { reported.push_back(p); });
    // Fatal because back() on an empty vector is undefined.
    ASSERT_FALSE(reported.empty()) << describe(known);
    // The last report has to be complete: 6 of 6 bytes, or 1.0.
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
    // Emptied so that the final check sees only what the second fetch reported.
    reported.clear();
    const RemoteFetchOutcome unknown =
        fetch(servers_->plain.url(s("/chunked-small")), NoneCredential{}, std::nullopt,
              [&](double p) { reported.push_back(p); });
    EXPECT_EQ(bytesOf(unknown), QByteArray("xxx"));
    // Without an announced total there is no fraction to compute, so the body arrives but the
    // callback stays silent.
    EXPECT_TRUE(reported.empty());
}

TEST_F(HttpClientTest, CancellingWhileTheBodyStreamsEndsAtOnce) {
    auto token = std::make_shared<CancelToken>();
    // Cancelling from the progress callback guarantees that the body has begun to arrive. This
    // depends on /slow-body announcing its length, because progress is not reported without one;
    // otherwise the token would never be cancelled.
    const RemoteFetchOutcome outcome = fetch(
        servers_->plain.url(s("/slow-body")), NoneCredential{}, std::nullopt,
        [&](double) { token->cancel(); }, token);
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::cancelled);
    EXPECT_EQ(failureOf(outcome)->message(), s("Cancelled"));

    // A token cancelled before the start never reaches the server.
    auto early = std::make_shared<CancelToken>();
    early->cancel();
    const RemoteFetchOutcome before =
        fetch(servers_->plain.url(s("/a.txt")), NoneCredential{}, std::nullopt, nullptr, early);
    ASSERT_NE(failureOf(before), nullptr) << describe(before);
    EXPECT_EQ(failureOf(before)->kind(), RemoteFetchErrorKind::cancelled);
}

// --- Metadata ---------------------------------------------------------------------

TEST_F(HttpClientTest, MetadataFallsBackToARangeGetWhenHeadIsRefused) {
    // The server refuses HEAD for this path, so the size has to come from a second request.
    const RemoteMetadataOutcome fallback = metadata(servers_->plain.url(s("/nohead.txt")));
    ASSERT_NE(std::get_if<RemoteMetadata>(&fallback), nullptr);
    // 12345 comes only from the content-range of the one-byte GET.
    EXPECT_EQ(std::get<RemoteMetadata>(fallback).size, 12345);

    const RemoteMetadataOutcome head = metadata(servers_->plain.url(s("/a.txt")));
    ASSERT_NE(std::get_if<RemoteMetadata>(&head), nullptr);
    // Compares ETag, modification time and size in one go, so the HEAD route must fill all three.
    // The values are those that a full fetch of /a.txt reports above.
    EXPECT_EQ(std::get<RemoteMetadata>(head),
              (RemoteMetadata{s("\"v1\""),
                              QDateTime(QDate(2015, 10, 21), QTime(7, 28), QTimeZone::utc()), 6}));

    // A missing file must still surface as notFound, not as empty metadata.
    const RemoteMetadataOutcome missing = metadata(servers_->plain.url(s("/missing")));
    ASSERT_NE(std::get_if<RemoteFetchException>(&missing), nullptr);
    EXPECT_EQ(std::get<RemoteFetchException>(missing).kind(), RemoteFetchErrorKind::notFound);
}

// --- Redirects ----------------------------------------------------------------------

TEST_F(HttpClientTest, TheCredentialStaysBehindWhenARedirectChangesTheOrigin) {
    // An unusual value, so finding it in the echoed headers can only mean that the credential was
    // sent.
    const BearerCredential credential{s("sekrit-token")};
    const QString sameOrigin = servers_->plain.url(s("/echo-headers"));
    // Same scheme and address as sameOrigin but another port, which is enough to make it a
    // different origin.
    const QString otherPort = servers_->other.url(s("/echo-headers"));
    // The control: on the same origin the header arrives, so its absence below means something.
    EXPECT_TRUE(bytesOf(fetch(servers_->plain.url(s("/redirect?to=")) + sameOrigin, credential))
                    .contains("Authorization: Bearer sekrit-token"));
    const RemoteFetchOutcome moved =
        fetch(servers_->plain.url(s("/redirect?to=")) + otherPort, credential);
    // The fetch has to succeed first: a failed one would also lack the token and would prove
    // nothing.
    ASSERT_NE(std::get_if<RemoteFetchResult>(&moved), nullptr) << describe(moved);
    EXPECT_FALSE(bytesOf(moved).contains("sekrit-token")) << describe(moved);
    // Another host name on the same port is another origin too.
    QUrl otherHost(sameOrigin);
    // localhost leads to the same server and port, so only the spelling of the host differs. The
    // client must compare names, not the addresses they resolve to.
    otherHost.setHost(s("localhost"));
    const RemoteFetchOutcome renamed =
        fetch(servers_->plain.url(s("/redirect?to=")) + otherHost.toString(), credential);
    ASSERT_NE(std::get_if<RemoteFetchResult>(&renamed), nullptr) << describe(renamed);
    EXPECT_FALSE(bytesOf(renamed).contains("sekrit-token"));
    // Raw headers are credential headers too.
    const RemoteFetchOutcome raw = fetch(servers_->plain.url(s("/redirect?to=")) + otherPort,
                                         RawHeadersCredential{{{s("X-Api-Key"), s("sekrit-key")}}});
    EXPECT_FALSE(bytesOf(raw).contains("sekrit-key")) << describe(raw);
}

TEST_F(HttpClientTest, HttpsNeverRedirectsToHttp) {
    const QString target = servers_->plain.url(s("/a.txt"));
    // The CA is trusted so that the TLS handshake succeeds and the redirect is the only thing left
    // to refuse.
    const TlsClientOptions trust{
        s("127.0.0.1"), QSslCertificate::fromPath(servers_->certificates.caPem()), std::nullopt};
    const RemoteFetchOutcome outcome =
        fetch(servers_->caSigned.url(s("/redirect?to=")) + target, NoneCredential{}, trust);
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::unknown);
    // The message matters here, since the kind unknown also covers other failures, such as too
    // many redirects.
    EXPECT_EQ(failureOf(outcome)->message(), s("Redirect from https to http refused"));
}

// --- TLS trust --------------------------------------------------------------------

TEST_F(HttpClientTest, AnUntrustedCertificateIsReportedWithWhatTheServerShowed) {
    // No TLS options are given, so the platform's own trust decides, and it does not know the CA
    // made for this test.
    const RemoteFetchOutcome outcome = fetch(servers_->caSigned.url(s("/a.txt")));
    const RemoteFetchException* failure = failureOf(outcome);
    ASSERT_NE(failure, nullptr) << describe(outcome);
    EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::tlsUntrusted) << describe(outcome);
    // Fatal because the lines below dereference the optional.
    ASSERT_TRUE(failure->certificate().has_value());
    // The digest must be that of the server's own certificate, not of the CA that signed it,
    // because a later pin is compared with the former.
    EXPECT_EQ(failure->certificate()->sha256,
              TestCertificates::sha256Of(servers_->certificates.serverPem()));
    EXPECT_TRUE(failure->certificate()->subject.contains(s("127.0.0.1")))
        << failure->certificate()->subject.toStdString();
}

TEST_F(HttpClientTest, TrustDecisionsByMode) {
    const QString serverDigest = TestCertificates::sha256Of(servers_->certificates.serverPem());
    QString colons;
    // Puts a colon before each pair of digits except the first, so "ab12cd" becomes "ab:12:cd".
    for (qsizetype i = 0; i < serverDigest.size(); i += 2)
        colons += (i ? s(":") : QString()) + serverDigest.mid(i, 2);
    TestCertificates& certificates = servers_->certificates;
    // Entries list host, mode, digest and CA file, in that order. All rows fetch the same file
    // from the CA-signed server, so the entry alone decides the outcome.
    const struct {
        const char* name;
        TlsTrustEntry entry;
        bool accepted;
    } cases[] = {
        {"custom CA", {s("127.0.0.1"), TlsTrustMode::customCa, {}, certificates.caPem()}, true},
        {"pin", {s("127.0.0.1"), TlsTrustMode::pinSha256, serverDigest, {}}, true},
        {"pin in upper case",
         {s("127.0.0.1"), TlsTrustMode::pinSha256, serverDigest.toUpper(), {}},
         true},
        {"pin with colons never matches",
         {s("127.0.0.1"), TlsTrustMode::pinSha256, colons, {}},
         false},
        {"pin of another certificate",
         {s("127.0.0.1"),
          TlsTrustMode::pinSha256,
          TestCertificates::sha256Of(certificates.selfSignedPem('A')),
          {}},
         false},
        {"another host's decision does not apply",
         {s("localhost"), TlsTrustMode::customCa, {}, certificates.caPem()},
         false},
        {"a CA file that cannot be read leaves the platform's trust",
         {s("127.0.0.1"), TlsTrustMode::customCa, {}, s("/nonexistent/ca.pem")},
         false},
        {"the CA's own certificate is not the server's",
         {s("127.0.0.1"),
          TlsTrustMode::pinSha256,
          TestCertificates::sha256Of(certificates.caPem()),
          {}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // tlsOptionsForEntry turns a stored decision into client options, or into nothing when the
        // entry adds no trust. In that case the platform's trust applies and refuses the test
        // certificate.
        const RemoteFetchOutcome outcome = fetch(servers_->caSigned.url(s("/a.txt")),
                                                 NoneCredential{}, tlsOptionsForEntry(c.entry));
        if (c.accepted) {
            EXPECT_EQ(bytesOf(outcome), QByteArray("hello\n")) << describe(outcome);
        } else {
            ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
            EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::tlsUntrusted);
        }
    }
    // Checks the conversion by itself: an unreadable CA file and the system default both yield no
    // options at all, not options with empty fields.
    EXPECT_EQ(tlsOptionsForEntry({s("h"), TlsTrustMode::customCa, {}, s("/nonexistent")}),
              std::nullopt);
    EXPECT_EQ(tlsOptionsForEntry({s("h"), TlsTrustMode::systemDefault, {}, {}}), std::nullopt);
}

TEST_F(HttpClientTest, AllowingASelfSignedCertificateTrustsThatOneOnly) {
    const QString digestA = TestCertificates::sha256Of(servers_->certificates.selfSignedPem('A'));
    // Allowing a self-signed certificate still means naming one: the entry carries the digest of
    // certificate A, and nothing else is accepted through it.
    const TlsTrustEntry entry{s("127.0.0.1"), TlsTrustMode::allowSelfSigned, digestA, {}};
    EXPECT_EQ(bytesOf(fetch(servers_->selfA.url(s("/a.txt")), NoneCredential{},
                            tlsOptionsForEntry(entry))),
              QByteArray("hello\n"));
    // Same host, another certificate: refused, and the new one is what the user would judge.
    const RemoteFetchOutcome changed =
        fetch(servers_->selfB.url(s("/a.txt")), NoneCredential{}, tlsOptionsForEntry(entry));
    ASSERT_NE(failureOf(changed), nullptr) << describe(changed);
    EXPECT_EQ(failureOf(changed)->kind(), RemoteFetchErrorKind::tlsUntrusted);
    ASSERT_TRUE(failureOf(changed)->certificate().has_value());
    // The failure must carry B's digest, not the stored one of A, since a new decision would be
    // made on it.
    EXPECT_EQ(failureOf(changed)->certificate()->sha256,
              TestCertificates::sha256Of(servers_->certificates.selfSignedPem('B')));
    // An entry of that mode that names no certificate trusts nothing extra.
    EXPECT_EQ(tlsOptionsForEntry({s("127.0.0.1"), TlsTrustMode::allowSelfSigned, {}, {}}),
              std::nullopt);
}

TEST_F(HttpClientTest, APinAppliesToItsHostOnlyAlsoAfterARedirect) {
    const QString digestA = TestCertificates::sha256Of(servers_->certificates.selfSignedPem('A'));
    const std::optional<TlsClientOptions> pin = pinFor(s("127.0.0.1"), digestA);
    // The same certificate on another host name: no decision there, so refused.
    QUrl elsewhere(servers_->selfA.url(s("/a.txt")));
    elsewhere.setHost(s("localhost"));
    const RemoteFetchOutcome outcome = fetch(
        servers_->selfA.url(s("/redirect?to=")) + elsewhere.toString(), NoneCredential{}, pin);
    ASSERT_NE(failureOf(outcome), nullptr) << describe(outcome);
    EXPECT_EQ(failureOf(outcome)->kind(), RemoteFetchErrorKind::tlsUntrusted);
}

// --- What is logged -----------------------------------------------------------------

QStringList qtMessages;
// qInstallMessageHandler takes a plain function pointer, which cannot carry state, so the messages
// go to the list at namespace scope.
void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    qtMessages.append(message);
}

TEST_F(HttpClientTest, NoSecretReachesTheLog) {
    setUpLogging(true); // headless: everything is recorded
    // Both stores are emptied first, so records left by earlier tests cannot affect the checks
    // below.
    clearLogRecords();
    qtMessages.clear();
    // The previous handler is kept so that it can be put back after the fetches.
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    QUrl url(servers_->plain.url(s("/redirect")));
    url.setUserName(s("user"));
    url.setPassword(s("pa55word"));
    // The redirect target and the signature share one query string, so a secret sits in an address
    // that the client also has to follow.
    url.setQuery(s("to=") + servers_->other.url(s("/missing")) + s("&sig=query-s3cret"));
    // The outcomes are ignored, as only the log counts. The three fetches take different routes: a
    // redirect to another origin that ends in a 404, a plain success, and a TLS refusal.
    fetch(url.toString(), BearerCredential{s("t0ken-s3cret")});
    fetch(servers_->plain.url(s("/a.txt?sig=query-s3cret")),
          RawHeadersCredential{{{s("Authorization"), s("Bearer t0ken-s3cret")}}});
    fetch(servers_->caSigned.url(s("/a.txt?sig=query-s3cret")),
          BasicCredential{s("u"), s("pa55word")});
    // Restored before the first assertion, because a fatal one returns early and would leave the
    // recorder installed for later tests.
    qInstallMessageHandler(previous);

    QStringList logged = qtMessages;
    for (const LogRecord& record : logRecords())
        logged.append(formatLogRecord(record));
    // Without this check an empty log would pass, as the loop below would have nothing to search.
    ASSERT_FALSE(logRecords().empty()) << "the fetches are traced";
    for (const QString& line : logged) {
        // The header name is on the list too, so a dumped header line is caught even if its value
        // was masked. The base64 form is given without its trailing padding, so it matches with or
        // without it.
        for (const char* secret : {"pa55word", "t0ken-s3cret", "query-s3cret", "Authorization",
                                   "dXNlcjpwYTU1d29yZA"}) // base64 of user:pa55word
            EXPECT_FALSE(line.contains(s(secret))) << line.toStdString();
    }
}

// --- The dispatcher ---------------------------------------------------------------

TEST_F(HttpClientTest, TheBlockingFetcherGivesTheDispatchersAnswers) {
    // Declared before the fetcher that is built on it, and therefore destroyed after it.
    NetworkRemoteDispatcher dispatcher;
    BlockingRemoteFetcher fetcher(dispatcher);
    EXPECT_EQ(fetcher.fetchHttpFile(at(servers_->plain.url(s("/a.txt"))), NoneCredential{}).bytes,
              QByteArray("hello\n"));
    // The blocking fetcher returns a bare result, so it has no variant to carry a failure and
    // throws it instead. Reaching ADD_FAILURE means that nothing was thrown.
    try {
        fetcher.fetchHttpFile(at(servers_->plain.url(s("/missing"))), NoneCredential{});
        ADD_FAILURE() << "fetched";
    } catch (const RemoteFetchException& failure) {
        EXPECT_EQ(failure.kind(), RemoteFetchErrorKind::notFound);
    }
}

TEST(HttpDateTest, Forms) {
    // One instant written in the three date forms HTTP allows. The second has a two-digit year, so
    // 94 must be read as 1994. The third pads the day with a space and names no zone, yet still
    // counts as UTC.
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_EQ(parseHttpDate("yesterday"), std::nullopt);
    // Empty input, like text that is no date, gives no value instead of an invalid QDateTime.
    EXPECT_EQ(parseHttpDate(""), std::nullopt);
}

TEST(ApplyHttpAuthTest, HeadersByKind) {
    HttpRequest request;
    applyHttpAuth(request, BasicCredential{s("a"), s("b:c")});
    ASSERT_EQ(request.credentialHeaders.size(), 1);
    EXPECT_EQ(request.credentialHeaders[0].first, QByteArray("Authorization"));
    // User and password are joined by a single colon before encoding, and a colon within the
    // password is left as it is: a and b:c become a:b:c.
    EXPECT_EQ(request.credentialHeaders[0].second, "Basic " + QByteArray("a:b:c").toBase64());
    HttpRequest none;
    // An SSH password has no HTTP form. Both header lists must stay empty, so the secret does not
    // end up in a request by another route.
    applyHttpAuth(none, SshPasswordCredential{s("pw")});
    EXPECT_TRUE(none.credentialHeaders.isEmpty());
    EXPECT_TRUE(none.headers.isEmpty());
}

} // namespace
} // namespace kestrany
