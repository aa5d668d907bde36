/*
 * Drives the remote source controller without a network: the tests hold each request in a fake
 * dispatcher, answer it by hand, and advance time through manual timers. A fetch runs from start()
 * through the optional credential question to dispatchFetch, and a test then calls the recorded
 * callbacks and inspects status, buffers, credential maps and the store. Because nothing happens
 * between those calls, late answers, superseded fetches and skipped watch ticks can be played in
 * an exact order. Further tests cover loading and saving keychain entries, sorting bytes into text
 * or binary, and the real keychain class with no service behind it.
 */
#include "model/remote/remote_source_controller.h"

#include "model/app_state.h"
#include "model/recording_tabs.h"
#include "model/remote/credential_json.h"
#include "model/remote/keychain_store.h"
#include "model/settings_fixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kestrany;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Fails on reading alone, so a test sees what the controller does when loading is refused and not
// when saving is.
class UnreadableStore final : public SecureStore {
  public:
    QList<QPair<QString, QString>> readAll() override { throw SecureStoreError("locked"); }
    void write(const QString&, const QString&) override {}
    void remove(const QString&) override {}
};

// For tests that need no fetch, so the controller gets neither app state nor dispatcher. The
// fixture's own store is declared before the controller and therefore outlives it.
class RemoteSourceControllerTest : public ::testing::Test {
  protected:
    // Takes the store as an argument so a test can put in a failing one. The counter is connected
    // after construction and counts only what the test itself sets off.
    RemoteSourceController& make(SecureStore* store) {
        controller_ = std::make_unique<RemoteSourceController>(store);
        QObject::connect(controller_.get(), &RemoteSourceController::changed,
                         [this] { ++notifications_; });
        return *controller_;
    }

    MemorySecureStore store_;
    std::unique_ptr<RemoteSourceController> controller_;
    int notifications_ = 0;
};

// A location that was never fetched reads as a default status with phase idle, and asking for it
// does not notify.
TEST_F(RemoteSourceControllerTest, StartsEmptyAndSilent) {
    RemoteSourceController& controller = make(&store_);
    EXPECT_TRUE(controller.sessionCredentials().isEmpty());
    EXPECT_TRUE(controller.deviceCredentials().isEmpty());
    EXPECT_TRUE(controller.tlsTrust().isEmpty());
    EXPECT_EQ(controller.statusFor(s("https://h/a")), RemoteFetchStatus{});
    EXPECT_EQ(controller.statusFor(s("https://h/a")).phase, RemoteFetchPhase::idle);
    EXPECT_EQ(notifications_, 0);
}

// The prefix of the key chooses the map and the rest names the entry. The awsKeys entry lacks its
// region and is refused by the JSON reader, as are the broken text, the array and the trust entry
// without a host; the key starting with "other::" belongs to neither map. One bad entry must not
// keep the others from loading.
TEST_F(RemoteSourceControllerTest, KeychainEntriesLoadIntoTheirMapsAndBadOnesAreSkipped) {
    store_.write(s("cred::https://host"), s(R"({"t":"basic","username":"u","password":"p"})"));
    store_.write(s("cred::s3://bucket"),
                 s(R"({"t":"awsKeys","accessKeyId":"A","secretAccessKey":"S"})"));
    store_.write(s("cred::alice@box"), s(R"({"t":"sshKey","keyPath":"/id"})"));
    store_.write(s("cred::broken"), s("{not json"));
    store_.write(s("cred::array"), s(R"(["t","bearer"])"));
    // The trust entry goes under its own host, not the key's rest.
    store_.write(s("tls::old-name"), s(R"({"host":"new.example","mode":"allowSelfSigned"})"));
    store_.write(s("tls::nohost"), s(R"({"mode":"pinSha256"})"));
    store_.write(s("other::x"), s(R"({"t":"bearer","token":"t"})"));

    RemoteSourceController& controller = make(&store_);
    controller.loadKeychainEntries();

    // One notification for the whole load, not one for each entry.
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(controller.deviceCredentials().keys(),
              (QList<QString>{s("alice@box"), s("https://host")}));
    EXPECT_EQ(controller.deviceCredentials().value(s("https://host")),
              RemoteCredential(BasicCredential{s("u"), s("p")}));
    EXPECT_EQ(controller.deviceCredentials().value(s("alice@box")),
              RemoteCredential(SshKeyCredential{s("/id"), std::nullopt}));
    EXPECT_TRUE(controller.sessionCredentials().isEmpty())
        << "device credentials stay out of the session map";
    ASSERT_EQ(controller.tlsTrust().keys(), QList<QString>{s("new.example")});
    EXPECT_EQ(controller.tlsTrust().value(s("new.example")).mode, TlsTrustMode::allowSelfSigned);
}

TEST_F(RemoteSourceControllerTest, AnUnreadableKeychainDoesNotStopStartUp) {
    UnreadableStore unreadable;
    RemoteSourceController& controller = make(&unreadable);
    // The exception from readAll has to be caught inside the loader, which still notifies once so
    // that listeners learn the load is over.
    EXPECT_NO_THROW(controller.loadKeychainEntries());
    EXPECT_EQ(notifications_, 1);
    EXPECT_TRUE(controller.deviceCredentials().isEmpty());
}

TEST_F(RemoteSourceControllerTest, StatusesAreKeptPerLocationTextAndNotify) {
    RemoteSourceController& controller = make(&store_);
    RemoteFetchStatus fetching;
    fetching.phase = RemoteFetchPhase::fetching;
    fetching.progress = 0.5;
    controller.setFetchStatus(s("https://h/a"), fetching);
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(controller.statusFor(s("https://h/a")), fetching);
    // Keys are the location text as typed.
    EXPECT_EQ(controller.statusFor(s("HTTPS://h/a")).phase, RemoteFetchPhase::idle);

    controller_.reset(); // disposal notifies no more
    EXPECT_EQ(notifications_, 1);
}

// --- Fetching, against a dispatcher the test answers by hand -----------------------

// Holds every request until the test answers it.
class FakeDispatcher final : public RemoteDispatcher {
  public:
    // Holds copies of the arguments, because the test uses the token and the two callbacks after
    // dispatchFetch has returned.
    struct Fetch {
        RemoteLocation location;
        RemoteCredential credential;
        RemoteFetchContext context;
        CancelTokenPtr token;
        RemoteProgress progress;
        RemoteFetchDone done;
    };
    struct Metadata {
        RemoteLocation location;
        RemoteCredential credential;
        RemoteMetadataDone done;
    };
    void dispatchFetch(const RemoteLocation& location, const RemoteCredential& credential,
                       const RemoteFetchContext& context, CancelTokenPtr token,
                       RemoteProgress progress, RemoteFetchDone done) override {
        // Calls neither callback, so the controller stays in the fetching phase until the test
        // calls done on the recorded entry.
        fetches.push_back({location, credential, context, token, progress, done});
    }
    void fetchRemoteMetadata(const RemoteLocation& location, const RemoteCredential& credential,
                             const RemoteFetchContext&, RemoteMetadataDone done) override {
        // The context is not recorded; the watch tests look at the credential and the number of
        // requests.
        metadata.push_back({location, credential, done});
    }
    std::vector<Fetch> fetches;
    std::vector<Metadata> metadata;
};

// Both the bytes and the size stop at the first zero byte, so "one\ntwo" gets size 7 and content
// with zero bytes has to be built by hand.
RemoteFetchResult textResult(const char* bytes, std::optional<QString> etag = std::nullopt) {
    RemoteFetchResult result{QByteArray(bytes), s("text/plain")};
    result.etag = std::move(etag);
    result.size = qstrlen(bytes);
    return result;
}

RemoteFetchException failure(RemoteFetchErrorKind kind, const char* message,
                             std::optional<int> status = std::nullopt) {
    return RemoteFetchException(kind, s(message), status);
}

// Fields not set here keep their defaults, so comparing a whole status with this one also proves
// that no progress or content type was left over.
RemoteFetchStatus errorStatus(RemoteFetchErrorKind kind, const char* message,
                              std::optional<int> status = std::nullopt) {
    RemoteFetchStatus expected;
    expected.phase = RemoteFetchPhase::error;
    expected.errorKind = kind;
    expected.message = s(message);
    expected.statusCode = status;
    return expected;
}

// A prompt that records each question and answers from a queue (nothing when empty).
struct ScriptedPrompt {
    std::vector<RemoteCredentialQuestion> questions;
    std::vector<std::optional<RemoteAuthResult>> answers;
    // The lambda captures this, so the ScriptedPrompt must live as long as a fetch may still ask.
    // It answers before it returns, which means that a request following from the answer is
    // already recorded when start() comes back.
    RemoteCredentialPrompt prompt() {
        return [this](const RemoteCredentialQuestion& question, RemoteCredentialAnswer answer) {
            questions.push_back(question);
            std::optional<RemoteAuthResult> next;
            if (!answers.empty()) {
                // Takes the answers from the front, one for each question. Once they run out the
                // question counts as dismissed, while it is still recorded.
                next = answers.front();
                answers.erase(answers.begin());
            }
            answer(next);
        };
    }
};

// Scope none is the default: the credential serves the running fetch and is not kept, so tests
// that want it kept must say so.
RemoteAuthResult answer(RemoteCredential credential, RememberScope scope = RememberScope::none,
                        std::optional<TlsTrustEntry> trust = std::nullopt) {
    return RemoteAuthResult{std::move(credential), scope, std::move(trust)};
}

class FetchFlowTest : public ::testing::Test {
  protected:
    // The controller receives pointers to the app state, store, dispatcher and timers, all of
    // which are declared before it and so are built earlier and destroyed later.
    FetchFlowTest()
        : appState_(&tabs_, &prefs_.store(), {}),
          controller_(&store_, &appState_, RemoteControllerServices{&dispatcher_, &timers_}) {
        QObject::connect(&controller_, &RemoteSourceController::changed,
                         [this] { ++notifications_; });
    }
    // Starts a fetch and records when it ends.
    void start(const QString& location, RemoteCredentialPrompt prompt = noCredentialPrompt()) {
        // The location is captured by value because the end may come long after start() has
        // returned.
        controller_.fetchRemote(location, std::move(prompt),
                                [this, location] { ended_.append(location); });
    }
    RemoteFetchStatus status(const QString& location) const {
        return controller_.statusFor(location);
    }

    kestrany::testing::TempSettings prefs_;
    kestrany::testing::RecordingTabs tabs_;
    AppState appState_;
    MemorySecureStore store_;
    FakeDispatcher dispatcher_;
    ManualTimers timers_;
    RemoteSourceController controller_;
    QStringList ended_;
    int notifications_ = 0;
};

// A text that cannot be parsed ends in an error, a trailing slash marks a folder and ends idle.
// Either way the end callback runs, so a caller waiting for it is never left hanging.
TEST_F(FetchFlowTest, AnUnrecognisedTextAndAFolderTextContactNothing) {
    start(s("ssh://alice@host/x"));
    EXPECT_EQ(status(s("ssh://alice@host/x")),
              errorStatus(RemoteFetchErrorKind::unknown, "Not a recognised remote path"));
    start(s("s3://bucket/dir/"));
    EXPECT_TRUE(controller_.isFolderLocation(s("s3://bucket/dir/")));
    EXPECT_EQ(status(s("s3://bucket/dir/")), RemoteFetchStatus{});
    EXPECT_TRUE(dispatcher_.fetches.empty());
    EXPECT_EQ(ended_, (QStringList{s("ssh://alice@host/x"), s("s3://bucket/dir/")}));
}

TEST_F(FetchFlowTest, AWebFileFetchesWithoutAskingAndLandsInTheBuffers) {
    const QString t = s("https://host/a.txt");
    ScriptedPrompt prompt;
    start(t, prompt.prompt());
    ASSERT_EQ(dispatcher_.fetches.size(), 1u);
    EXPECT_TRUE(prompt.questions.empty());
    // A web location is tried with no credential first; a question comes only after a refusal.
    EXPECT_EQ(dispatcher_.fetches[0].credential, RemoteCredential(NoneCredential{}));
    EXPECT_EQ(status(t).phase, RemoteFetchPhase::fetching);
    EXPECT_TRUE(controller_.isFetching(t));

    // Starting the fetch has already notified, so the progress step is measured as a difference.
    const int before = notifications_;
    dispatcher_.fetches[0].progress(0.25);
    EXPECT_EQ(status(t).progress, 0.25);
    EXPECT_EQ(notifications_, before + 1) << "progress notifies";

    dispatcher_.fetches[0].done(textResult("one\ntwo", s("\"e1\"")));
    // The final status is compared as a whole: progress ends at 1.0 although the last report was
    // 0.25.
    RemoteFetchStatus expected;
    expected.phase = RemoteFetchPhase::success;
    expected.progress = 1.0;
    expected.contentType = s("text/plain");
    expected.contentKind = RemoteContentKind::text;
    EXPECT_EQ(status(t), expected);
    EXPECT_FALSE(controller_.isFetching(t));
    EXPECT_EQ(appState_.bytesFor(t), QByteArray("one\ntwo"));
    EXPECT_EQ(appState_.textBufferFor(t), (QStringList{s("one"), s("two")}));
    // The metadata kept for later watch checks comes from the fetch result: the etag, no second
    // value, and 7 for the length of "one\ntwo".
    EXPECT_EQ(controller_.lastMetadataFor(t), (RemoteMetadata{s("\"e1\""), std::nullopt, 7}));
    EXPECT_EQ(ended_, QStringList{t});
}

TEST_F(FetchFlowTest, BinaryContentDropsAnEarlierTextBuffer) {
    const QString t = s("https://host/a.bin");
    // Put there beforehand so that the last check can tell a dropped buffer from one that never
    // existed.
    appState_.setTextBuffer(t, {s("old")});
    start(t);
    // The length 2 is given explicitly, since a C string constructor would stop at the leading
    // zero byte and leave no content.
    dispatcher_.fetches[0].done(RemoteFetchResult{QByteArray("\x00\x01", 2), s("image/png")});
    EXPECT_EQ(status(t).contentKind, RemoteContentKind::binary);
    EXPECT_EQ(appState_.bytesFor(t), QByteArray("\x00\x01", 2));
    EXPECT_FALSE(appState_.hasTextBuffer(t));
}

// Attempt 0 goes out with no credential, attempt 1 with "one" and attempt 2 with "two". The
// refusals of the first two each lead to a question, while the third ends the fetch with the
// server's error.
TEST_F(FetchFlowTest, ThreeRefusedLoginsAskTwiceThenFail) {
    const QString t = s("https://host/a.txt");
    ScriptedPrompt prompt;
    prompt.answers = {answer(BearerCredential{s("one")}), answer(BearerCredential{s("two")})};
    start(t, prompt.prompt());
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Must hold before back() is used: it shows that the previous refusal led to a new
        // request, so that each request is answered once.
        ASSERT_EQ(dispatcher_.fetches.size(), size_t(attempt + 1));
        dispatcher_.fetches.back().done(
            failure(RemoteFetchErrorKind::unauthorized, "Authentication failed", 401));
    }
    ASSERT_EQ(prompt.questions.size(), 2u);
    // No failure notice before anything was entered; then one for what was entered.
    EXPECT_FALSE(prompt.questions[0].showAuthFailure);
    EXPECT_TRUE(prompt.questions[1].showAuthFailure);
    EXPECT_EQ(prompt.questions[0].failure, RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(prompt.questions[0].credentialId, s("https://host"));
    EXPECT_EQ(dispatcher_.fetches[1].credential, RemoteCredential(BearerCredential{s("one")}));
    EXPECT_EQ(dispatcher_.fetches[2].credential, RemoteCredential(BearerCredential{s("two")}));
    EXPECT_EQ(status(t),
              errorStatus(RemoteFetchErrorKind::unauthorized, "Authentication failed", 401));
    EXPECT_FALSE(controller_.isFetching(t));
    // Scope none: held for that fetch only.
    EXPECT_EQ(controller_.credentialFor(s("https://host")), std::nullopt);
}

// The notice is about what the user entered during this fetch. An old credential taken from the
// session was not entered now, so its refusal asks plainly. The status code is 403 here, and it is
// the error kind that decides, not the number.
TEST_F(FetchFlowTest, AStoredCredentialThatFailsAsksWithoutTheNotice) {
    controller_.storeCredential(s("https://host"), BearerCredential{s("old")},
                                RememberScope::session);
    ScriptedPrompt prompt;
    start(s("https://host/a.txt"), prompt.prompt());
    EXPECT_EQ(dispatcher_.fetches[0].credential, RemoteCredential(BearerCredential{s("old")}));
    dispatcher_.fetches[0].done(failure(RemoteFetchErrorKind::unauthorized, "x", 403));
    ASSERT_EQ(prompt.questions.size(), 1u);
    EXPECT_FALSE(prompt.questions[0].showAuthFailure);
    // Dismissed: idle, not an error.
    EXPECT_EQ(status(s("https://host/a.txt")), RemoteFetchStatus{});
}

// Unlike web locations, an S3 location asks before anything is sent, so the question carries no
// failure. Dismissing it ends idle with no request recorded.
TEST_F(FetchFlowTest, OtherKindsAskFirstAndKeepTheAnswerByScope) {
    ScriptedPrompt prompt;
    start(s("s3://bucket/k.txt"), prompt.prompt());
    ASSERT_EQ(prompt.questions.size(), 1u);
    EXPECT_FALSE(prompt.questions[0].showAuthFailure);
    EXPECT_EQ(prompt.questions[0].failure, std::nullopt);
    EXPECT_TRUE(dispatcher_.fetches.empty()) << "dismissed before anything was sent";
    EXPECT_EQ(status(s("s3://bucket/k.txt")), RemoteFetchStatus{});

    const AwsKeysCredential keys{s("AK"), s("SK"), s("eu"), std::nullopt, std::nullopt};
    prompt.answers = {answer(keys, RememberScope::device)};
    start(s("s3://bucket/k.txt"), prompt.prompt());
    ASSERT_EQ(dispatcher_.fetches.size(), 1u);
    EXPECT_EQ(dispatcher_.fetches[0].credential, RemoteCredential(keys));
    // The credential is filed under the bucket and not the object, so other objects in that bucket
    // find it too.
    EXPECT_EQ(controller_.deviceCredentials().value(s("s3://bucket")), RemoteCredential(keys));
    ASSERT_EQ(store_.readAll().size(), 1);
    EXPECT_EQ(store_.readAll()[0].first, s("cred::s3://bucket"));

    // A kept none credential does not stop the question.
    controller_.storeCredential(s("gs://pub"), NoneCredential{}, RememberScope::session);
    start(s("gs://pub/o"), prompt.prompt());
    EXPECT_EQ(prompt.questions.size(), 3u);
}

// The location has capitals and a port, while the saved entry is under "self.example": trust is
// kept by the lowercased host without its port.
TEST_F(FetchFlowTest, AnUntrustedCertificateNeedsADecision) {
    const QString t = s("https://Self.Example:8443/a.txt");
    const PeerCertificate seen{s("ab12"), s("CN=self.example")};
    ScriptedPrompt prompt;
    // A credential without a decision: the fetch ends untrusted.
    prompt.answers = {answer(NoneCredential{})};
    start(t, prompt.prompt());
    dispatcher_.fetches[0].done(
        failure(RemoteFetchErrorKind::tlsUntrusted, "certificate refused").withCertificate(seen));
    ASSERT_EQ(prompt.questions.size(), 1u);
    EXPECT_EQ(prompt.questions[0].failure, RemoteFetchErrorKind::tlsUntrusted);
    EXPECT_EQ(prompt.questions[0].certificate, seen);
    EXPECT_EQ(status(t), errorStatus(RemoteFetchErrorKind::tlsUntrusted, "certificate refused"));
    // No second request: trying again without a decision would only meet the same refusal.
    EXPECT_EQ(dispatcher_.fetches.size(), 1u);

    // "Allow self-signed" without a digest becomes the certificate that was shown.
    prompt.answers = {answer(NoneCredential{}, RememberScope::none,
                             TlsTrustEntry{QString(), TlsTrustMode::allowSelfSigned, {}, {}})};
    start(t, prompt.prompt());
    // Index 1 is the request of the second start(); the retry after the decision becomes index 2.
    dispatcher_.fetches[1].done(
        failure(RemoteFetchErrorKind::tlsUntrusted, "certificate refused").withCertificate(seen));
    // The answer left host and digest empty. The host is filled in from the location and the
    // digest "ab12" from the certificate in the failure, so a later certificate with another
    // digest is not covered by this decision.
    const TlsTrustEntry saved{s("self.example"), TlsTrustMode::allowSelfSigned, s("ab12"), {}};
    EXPECT_EQ(controller_.tlsTrust().value(s("self.example")), saved);
    // The credential had scope none and writes nothing, which leaves the trust entry as the only
    // one in the store.
    ASSERT_EQ(store_.readAll().size(), 1) << "saved whatever the credential's scope";
    EXPECT_EQ(store_.readAll()[0],
              (QPair<QString, QString>{s("tls::self.example"), trustEntryToJsonText(saved)}));
    ASSERT_EQ(dispatcher_.fetches.size(), 3u);
    // The retry carries the new decision in its context, so the dispatcher need not look it up.
    EXPECT_EQ(dispatcher_.fetches[2].context.tlsTrust, saved);
    // Trust decisions go with their host only.
    start(s("https://other.example/a.txt"));
    EXPECT_EQ(dispatcher_.fetches.back().context.tlsTrust, std::nullopt);
}

// Starting a location again cancels the earlier token, but a cancelled request may still answer.
// The controller therefore has to tell the two fetches of one location apart, or the late "old"
// would overwrite the progress and then the content of the second.
TEST_F(FetchFlowTest, ASupersededFetchChangesNothingOfTheOneThatReplacedIt) {
    const QString t = s("https://host/a.txt");
    start(t);
    start(t);
    ASSERT_EQ(dispatcher_.fetches.size(), 2u);
    EXPECT_TRUE(dispatcher_.fetches[0].token->cancelled());
    EXPECT_FALSE(dispatcher_.fetches[1].token->cancelled());
    dispatcher_.fetches[1].progress(0.5);

    // The first one answers late, as if the cancel came too late to stop it.
    dispatcher_.fetches[0].progress(0.9);
    dispatcher_.fetches[0].done(textResult("old"));
    EXPECT_EQ(status(t).phase, RemoteFetchPhase::fetching);
    // The 0.9 from the first request was dropped and the second one's own 0.5 still stands.
    EXPECT_EQ(status(t).progress, 0.5);
    EXPECT_TRUE(controller_.isFetching(t)) << "the second fetch's token stays in flight";
    EXPECT_FALSE(appState_.hasBytes(t));
    // Its failure changes nothing either.
    dispatcher_.fetches[0].done(failure(RemoteFetchErrorKind::cancelled, "Cancelled"));
    EXPECT_EQ(status(t).phase, RemoteFetchPhase::fetching);

    dispatcher_.fetches[1].done(textResult("new"));
    EXPECT_EQ(status(t).phase, RemoteFetchPhase::success);
    EXPECT_EQ(appState_.bytesFor(t), QByteArray("new"));
    // One end for each start, although done was called three times: the first request answered
    // twice, and neither call added an end.
    EXPECT_EQ(ended_, (QStringList{t, t}));
}

// An open question belongs to its fetch. Here the first is left open while a second start of the
// same location is dismissed, and the answer to the first then arrives.
TEST_F(FetchFlowTest, ASupersededQuestionIsNotAnswered) {
    const QString t = s("ftp://host/a.txt");
    RemoteCredentialAnswer pending;
    start(t, [&](const RemoteCredentialQuestion&, RemoteCredentialAnswer answer) {
        // Keeps the answer callback instead of calling it, which leaves the question open after
        // start() returns.
        pending = std::move(answer);
    });
    ASSERT_TRUE(pending);
    EXPECT_TRUE(controller_.isFetching(t)) << "an open question keeps the location busy";
    start(t, noCredentialPrompt()); // the second one is dismissed at once: idle
    EXPECT_EQ(status(t), RemoteFetchStatus{});
    pending(answer(FtpCredential{s("u"), s("p")}));
    // The late answer finds its fetch replaced and must not start a request for a location that is
    // idle again.
    EXPECT_TRUE(dispatcher_.fetches.empty());
    EXPECT_EQ(controller_.credentialFor(s("ftp://anonymous@host")), std::nullopt);
}

// Cancelling does not wait for the dispatcher: the status is idle and the token out of flight
// before the request answers. The later answer stores no bytes and adds no second end.
TEST_F(FetchFlowTest, CancellingEndsIdleAtOnceAndTheLateAnswerIsDropped) {
    const QString t = s("https://host/a.txt");
    start(t);
    controller_.cancelRemoteFetch(t);
    EXPECT_TRUE(dispatcher_.fetches[0].token->cancelled());
    EXPECT_EQ(status(t), RemoteFetchStatus{});
    EXPECT_FALSE(controller_.isFetching(t));
    dispatcher_.fetches[0].done(textResult("late"));
    EXPECT_EQ(status(t), RemoteFetchStatus{});
    EXPECT_FALSE(appState_.hasBytes(t));
    EXPECT_EQ(ended_, QStringList{t});
}

// Cancelled and isDirectory are not errors to the user and end idle; the other kinds keep message
// and status code. A location found to be a directory is remembered as a folder even though its
// text has no trailing slash.
TEST_F(FetchFlowTest, OutcomesByFailureKind) {
    const struct {
        RemoteFetchErrorKind kind;
        std::optional<int> status;
        bool idle;
    } cases[] = {
        {RemoteFetchErrorKind::cancelled, {}, true},
        {RemoteFetchErrorKind::isDirectory, {}, true},
        {RemoteFetchErrorKind::notFound, 404, false},
        {RemoteFetchErrorKind::tooLarge, {}, false},
        {RemoteFetchErrorKind::timeout, {}, false},
        {RemoteFetchErrorKind::connectionRefused, {}, false},
        {RemoteFetchErrorKind::unknown, 500, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString t = s("https://host/") + QString::number(n++);
        SCOPED_TRACE(memberName(c.kind).toStdString());
        start(t);
        dispatcher_.fetches.back().done(failure(c.kind, "why", c.status));
        if (c.idle)
            EXPECT_EQ(status(t), RemoteFetchStatus{});
        else
            EXPECT_EQ(status(t), errorStatus(c.kind, "why", c.status));
        EXPECT_EQ(controller_.isFolderLocation(t), c.kind == RemoteFetchErrorKind::isDirectory);
    }
    // Seven rows and seven requests: a retry or a renewed fetch after one of these failures would
    // raise the count.
    EXPECT_EQ(dispatcher_.fetches.size(), std::size(cases)) << "none of them asks again";
}

// Uses a controller of its own, beside the fixture's, so that it can be destroyed while dispatcher
// and app state live on.
TEST_F(FetchFlowTest, DestroyingTheControllerCancelsWhatRuns) {
    auto controller = std::make_unique<RemoteSourceController>(
        &store_, &appState_, RemoteControllerServices{&dispatcher_, &timers_});
    int notified = 0;
    QObject::connect(controller.get(), &RemoteSourceController::changed, [&] { ++notified; });
    controller->fetchRemote(s("https://h/a"), noCredentialPrompt());
    const int before = notified;
    CancelTokenPtr token = dispatcher_.fetches.back().token;
    // Copied so that the request can still be answered once the controller is gone.
    RemoteFetchDone done = dispatcher_.fetches.back().done;
    controller.reset();
    EXPECT_TRUE(token->cancelled());
    // The callback has to notice that its controller no longer exists; touching it would be a use
    // after free.
    done(textResult("late")); // finds no one
    EXPECT_EQ(notified, before);
    EXPECT_FALSE(appState_.hasBytes(s("https://h/a")));
}

// A known content type decides first, so "text/html" stays text with a zero byte in it and
// "image/png" is binary without one. With no type, or an unknown one, the bytes decide: a zero at
// index 10 makes them binary, one at index 9000 does not, so just a leading part is searched.
// Empty content is text.
TEST(ClassifyFetchedBytesTest, Table) {
    QByteArray late(10000, 'a');
    late[9000] = '\0';
    QByteArray early(100, 'a');
    early[10] = '\0';
    const struct {
        const char* contentType;
        QByteArray bytes;
        RemoteContentKind kind;
    } cases[] = {
        {"text/html", early, RemoteContentKind::text},
        {"application/json; charset=utf-8", early, RemoteContentKind::text},
        {"Application/XML", early, RemoteContentKind::text},
        {"application/x-yaml", early, RemoteContentKind::text},
        {"application/x-www-form-urlencoded", early, RemoteContentKind::text},
        {"image/png", QByteArray("abc"), RemoteContentKind::binary},
        {"video/mp4", QByteArray("abc"), RemoteContentKind::binary},
        {"application/pdf", QByteArray("abc"), RemoteContentKind::binary},
        // Only the exact type counts; parameters send it to the zero-byte test.
        {"application/pdf; version=1", QByteArray("abc"), RemoteContentKind::text},
        {"application/zip", QByteArray("abc"), RemoteContentKind::binary},
        {nullptr, late, RemoteContentKind::text},
        {nullptr, early, RemoteContentKind::binary},
        {"application/x-unknown", early, RemoteContentKind::binary},
        {nullptr, QByteArray(), RemoteContentKind::text},
    };
    for (const auto& c : cases) {
        // A null contentType in a row stands for a result without a type, which is not the same as
        // an empty one.
        RemoteFetchResult result{c.bytes,
                                 c.contentType ? std::optional(s(c.contentType)) : std::nullopt};
        EXPECT_EQ(RemoteSourceController::classifyFetchedBytes(result), c.kind)
            << (c.contentType ? c.contentType : "(none)");
    }
}

// --- Credentials and trust, stored -------------------------------------------------

class FailingStore final : public SecureStore {
  public:
    // Reading works and finds nothing, so the failure first shows when something is saved.
    QList<QPair<QString, QString>> readAll() override { return {}; }
    void write(const QString&, const QString&) override { throw SecureStoreError("no service"); }
    void remove(const QString&) override { throw SecureStoreError("no service"); }
};

// Scope device fills the session map, the device map and the store; session fills the session map
// alone; none keeps nothing.
TEST_F(RemoteSourceControllerTest, CredentialsAreHeldByScope) {
    RemoteSourceController& controller = make(&store_);
    const BasicCredential basic{s("u"), s("p")};
    const QString id = credentialId(*parseRemoteLocation(s("https://host/a.txt")));
    controller.storeCredential(id, basic, RememberScope::device);
    EXPECT_EQ(store_.readAll(),
              (QList<QPair<QString, QString>>{
                  {s("cred::https://host"), s(R"({"t":"basic","username":"u","password":"p"})")}}));
    EXPECT_EQ(controller.sessionCredentials().value(id), RemoteCredential(basic));
    EXPECT_EQ(controller.deviceCredentials().value(id), RemoteCredential(basic));

    // A public bucket: both maps for this run, no keychain entry.
    controller.storeCredential(s("s3://pub"), NoneCredential{}, RememberScope::device);
    // A none credential has no JSON form, so there is nothing to write, but the device map still
    // lists it for this run.
    EXPECT_TRUE(controller.deviceCredentials().contains(s("s3://pub")));
    controller.storeCredential(s("sftp://a@h"), SshPasswordCredential{s("x")},
                               RememberScope::session);
    controller.storeCredential(s("ftp://a@h"), FtpCredential{s("a"), s("y")}, RememberScope::none);
    // The command line's raw headers are never written.
    controller.storeCredential(s("http://raw"), RawHeadersCredential{{{s("A"), s("b")}}},
                               RememberScope::device);
    // Still just the basic credential from the start of the test: none of the four calls since
    // then wrote an entry.
    EXPECT_EQ(store_.readAll().size(), 1);
    EXPECT_TRUE(controller.sessionCredentials().contains(s("http://raw")));
    EXPECT_FALSE(controller.deviceCredentials().contains(s("http://raw")));
    EXPECT_EQ(controller.credentialFor(s("sftp://a@h")),
              RemoteCredential(SshPasswordCredential{s("x")}));
    EXPECT_EQ(controller.credentialFor(s("ftp://a@h")), std::nullopt);
    // Unlike saving or deleting a trust entry, storing a credential is silent, so code that shows
    // the credentials cannot rely on the changed signal here.
    EXPECT_EQ(notifications_, 0) << "storing does not notify";

    // The session map wins over the device map.
    controller.storeCredential(id, BearerCredential{s("t")}, RememberScope::session);
    // The same id now has a basic credential in the device map and a bearer one in the session
    // map, and the lookup returns the bearer one.
    EXPECT_EQ(controller.credentialFor(id), RemoteCredential(BearerCredential{s("t")}));
}

// The two kinds of saving report a failing keychain differently. A credential is kept for the
// session and the failure shows only in keychainUnavailable(), whereas saving a trust entry
// throws, so its caller must be ready to catch.
TEST_F(RemoteSourceControllerTest, WithoutAKeychainNothingIsWrittenAndTheSessionKeepsIt) {
    FailingStore failing;
    RemoteSourceController& controller = make(&failing);
    EXPECT_FALSE(controller.keychainUnavailable());
    controller.storeCredential(s("https://host"), BearerCredential{s("t")}, RememberScope::device);
    // The flag is set by the failed write; it was false after construction, since nothing had been
    // tried yet.
    EXPECT_TRUE(controller.keychainUnavailable());
    EXPECT_EQ(controller.credentialFor(s("https://host")),
              RemoteCredential(BearerCredential{s("t")}));
    EXPECT_FALSE(controller.deviceCredentials().contains(s("https://host")))
        << "not listed as saved on the device";
    const TlsTrustEntry entry{s("host"), TlsTrustMode::pinSha256, s("ab"), {}};
    EXPECT_THROW(controller.saveTlsTrustEntry(entry), SecureStoreError);
    // The entry must reach the map although the call threw, so the decision still holds for this
    // run.
    EXPECT_EQ(controller.tlsTrust().value(s("host")), entry) << "held for this session";
}

// The two places are the controller's maps and the store. The counter rises by one for each save
// or delete of a trust entry, each deleted credential and the clearing of all, but not for the
// three stored credentials in between.
TEST_F(RemoteSourceControllerTest, SavedEntriesAreDeletedFromBothPlaces) {
    RemoteSourceController& controller = make(&store_);
    const TlsTrustEntry entry{s("host"), TlsTrustMode::customCa, {}, s("/ca.pem")};
    controller.saveTlsTrustEntry(entry);
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(store_.readAll(),
              (QList<QPair<QString, QString>>{{s("tls::host"), trustEntryToJsonText(entry)}}));
    controller.deleteTlsTrustEntry(s("host"));
    EXPECT_EQ(notifications_, 2);
    EXPECT_TRUE(controller.tlsTrust().isEmpty());
    EXPECT_TRUE(store_.readAll().isEmpty());

    controller.storeCredential(s("a"), BearerCredential{s("1")}, RememberScope::device);
    controller.storeCredential(s("b"), BearerCredential{s("2")}, RememberScope::device);
    controller.storeCredential(s("c"), BearerCredential{s("3")}, RememberScope::session);
    controller.deleteSavedCredential(s("a"));
    EXPECT_EQ(notifications_, 3);
    // Device scope had also put "a" into the session map. Deleting must clear that copy too, or
    // the lookup would still find it there.
    EXPECT_EQ(controller.credentialFor(s("a")), std::nullopt);
    controller.clearSavedCredentials();
    EXPECT_EQ(notifications_, 4);
    EXPECT_TRUE(controller.deviceCredentials().isEmpty());
    EXPECT_TRUE(store_.readAll().isEmpty());
    // Clearing goes by the ids saved on the device: "b" leaves the session map as well, while "c",
    // which was never saved there, stays.
    EXPECT_EQ(controller.credentialFor(s("b")), std::nullopt);
    EXPECT_EQ(controller.credentialFor(s("c")), RemoteCredential(BearerCredential{s("3")}))
        << "session credentials of other ids stay";
}

// Each credential is written, read back and compared, with cases for a quote inside a password,
// empty strings and absent optional values. The text is checked as well as the value, since a
// reader that ignores order would not notice a change in the member order.
TEST(CredentialJsonTest, EverySavedKindRoundTripsAndKeepsItsMemberOrder) {
    const RemoteCredential credentials[] = {
        BearerCredential{s("tok")},
        BasicCredential{s("u"), s("p\"w")},
        ApiKeyCredential{s("X-Key"), s("v")},
        // Read back through QJsonObject, whose members come in name order.
        RawHeadersCredential{{{s("A"), s("1")}, {s("B"), s("2")}}},
        SshPasswordCredential{s("pw")},
        SshKeyCredential{s("/k"), std::nullopt},
        SshKeyCredential{s("/k"), s("phrase")},
        AwsKeysCredential{s("A"), s("S"), QString(), s("session"), std::nullopt},
        AzureCredential{s("acc"), s("key"), std::nullopt},
        GcsCredential{s("g")},
        FtpCredential{s("anonymous"), QString()},
        RepoTokenCredential{},
    };
    for (const RemoteCredential& credential : credentials) {
        const std::optional<QString> json = credentialToJsonText(credential);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(json.has_value()) << credentialKindName(credential).toStdString();
        // The kind comes first in the text. A QJsonObject would sort its members by name and put
        // others ahead of "t", so the writer cannot simply serialise one.
        EXPECT_TRUE(json->startsWith(s("{\"t\":\"") + credentialKindName(credential) + u'"'))
            << json->toStdString();
        const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
        EXPECT_EQ(credentialFromJson(document.object()), credential) << json->toStdString();
    }
    // Compares the full text once: the order of the members, and that absent optional values are
    // written as null and not left out.
    EXPECT_EQ(
        credentialToJsonText(
            AwsKeysCredential{s("A"), s("S"), s("eu"), std::nullopt, std::nullopt}),
        s(R"({"t":"awsKeys","accessKeyId":"A","secretAccessKey":"S","region":"eu","sessionToken":null,"endpoint":null})"));
    // Kinds without a secret to keep have no saved form, and nullopt tells the caller not to write
    // an entry.
    EXPECT_EQ(credentialToJsonText(NoneCredential{}), std::nullopt);
    EXPECT_EQ(credentialToJsonText(AwsDefaultChainCredential{s("eu"), std::nullopt}), std::nullopt);
}

// --- Watching -------------------------------------------------------------------------

TEST_F(FetchFlowTest, AWatchFetchesAgainWhenTheMetadataChanged) {
    using std::chrono::seconds;
    // A watch asks for metadata at each tick and fetches only when that differs from what the last
    // fetch left. The steps below go through an unchanged answer, a changed one, a tick during a
    // fetch, a failing request and the end of the watch.
    const QString t = s("https://host/w.txt");
    start(t);
    dispatcher_.fetches[0].done(textResult("v1", s("\"a\"")));
    controller_.startWatch(t, seconds(5));
    EXPECT_TRUE(controller_.isWatching(t));

    timers_.advance(seconds(5));
    ASSERT_EQ(dispatcher_.metadata.size(), 1u);
    dispatcher_.metadata[0].done(RemoteMetadata{s("\"a\""), std::nullopt, 99});
    // The fetch recorded size 2 for "v1" and the answer says 99, but when both sides have an etag
    // it alone decides.
    EXPECT_EQ(dispatcher_.fetches.size(), 1u) << "same etag, another size: unchanged";

    timers_.advance(seconds(5));
    ASSERT_EQ(dispatcher_.metadata.size(), 2u);
    dispatcher_.metadata[1].done(RemoteMetadata{s("\"b\""), std::nullopt, 2});
    ASSERT_EQ(dispatcher_.fetches.size(), 2u) << "a new etag fetches";

    // While that fetch runs the ticks are skipped.
    timers_.advance(seconds(5));
    // The count stays at 2: a metadata request now would be compared with values that the running
    // fetch is about to replace.
    EXPECT_EQ(dispatcher_.metadata.size(), 2u);
    dispatcher_.fetches[1].done(textResult("v2", s("\"b\"")));
    EXPECT_EQ(appState_.bytesFor(t), QByteArray("v2"));

    // A failing look changes nothing and is not reported.
    timers_.advance(seconds(5));
    // The third request shows that ticks count again once the fetch has ended.
    ASSERT_EQ(dispatcher_.metadata.size(), 3u);
    const RemoteFetchStatus before = status(t);
    dispatcher_.metadata[2].done(failure(RemoteFetchErrorKind::connectionRefused, "down"));
    // The earlier success stays visible, so a short loss of connection does not replace good
    // content with an error.
    EXPECT_EQ(status(t), before);

    controller_.stopWatch(t);
    EXPECT_FALSE(controller_.isWatching(t));
    // Time for twelve ticks of five seconds; had the timer survived stopWatch, the count would
    // rise above 3.
    timers_.advance(seconds(60));
    EXPECT_EQ(dispatcher_.metadata.size(), 3u);
}

TEST_F(FetchFlowTest, AWatchedPublicObjectIsNotAskedAbout) {
    using std::chrono::seconds;
    // This location was never fetched, so there is no metadata to compare with, and the first
    // answer counts as a change.
    const QString t = s("s3://pub/o.txt");
    controller_.storeCredential(s("s3://pub"), NoneCredential{}, RememberScope::session);
    controller_.startWatch(t, seconds(5));
    timers_.advance(seconds(5));
    ASSERT_EQ(dispatcher_.metadata.size(), 1u);
    // The metadata request uses the kept none credential directly. The fetch is stricter and would
    // ask, which a watch running in the background must not do.
    EXPECT_EQ(dispatcher_.metadata[0].credential, RemoteCredential(NoneCredential{}));
    dispatcher_.metadata[0].done(RemoteMetadata{}); // no last metadata: changed
    // The watch's prompt answers nothing, so the fetch ends idle without contacting anything.
    EXPECT_TRUE(dispatcher_.fetches.empty());
    EXPECT_EQ(status(t), RemoteFetchStatus{});
}

// The real keychain store where no secret service answers: the credential is
// held for the session, and nothing with the secret appears on disk.
// Sets environment variables for one scope and puts back what was there.
class EnvironmentOverride {
  public:
    // The names are kept as pointers, so they must outlive this object, as string literals do.
    EnvironmentOverride(std::initializer_list<std::pair<const char*, QByteArray>> values) {
        for (const auto& [name, value] : values) {
            // Saved before qputenv overwrites it; the other way round the destructor would restore
            // the override.
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, value);
        }
    }
    ~EnvironmentOverride() {
        for (const Saved& old : saved_) {
            // A variable that was unset is removed again and not set to an empty value, since
            // programs may treat the two differently.
            if (old.wasSet)
                qputenv(old.name, old.value);
            else
                qunsetenv(old.name);
        }
    }

  private:
    struct Saved {
        const char* name;
        // Needed because qgetenv returns an empty array both for an unset variable and for an
        // empty one.
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// The data and configuration paths point into a temporary directory and the bus address at a
// socket that does not exist. A file written in place of the keychain at one of those paths would
// land in that directory, where the scan at the end finds it. The directory is declared before the
// override, so the environment is restored before it goes away.
TEST(KeychainWithoutAService, KeepsCredentialsForTheSessionOnlyAndWritesNoPlainText) {
    kestrany::testing::TempDir home;
    const EnvironmentOverride environment{
        {"HOME", home.path().toUtf8()},
        {"XDG_DATA_HOME", (home.path() + s("/data")).toUtf8()},
        {"XDG_CONFIG_HOME", (home.path() + s("/config")).toUtf8()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrany-test-bus"}};
    {
        // The inner block destroys controller and keychain before the files are scanned, so
        // anything written on destruction is searched too.
        KeychainSecureStore keychain(s("Kestrany test without service"));
        RemoteSourceController controller(&keychain);
        controller.loadKeychainEntries();
        controller.storeCredential(s("https://host"), BearerCredential{s("pl41n-s3cret")},
                                   RememberScope::device);
        EXPECT_TRUE(controller.keychainUnavailable());
        EXPECT_EQ(controller.credentialFor(s("https://host")),
                  RemoteCredential(BearerCredential{s("pl41n-s3cret")}));
        // The list of credentials saved on the device must not claim one that the keychain did not
        // take.
        EXPECT_TRUE(controller.deviceCredentials().isEmpty());
    }
    // Hidden files are included because settings and key files often start with a dot, and a plain
    // listing would pass over them.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(kestrany::testing::readAll(path).contains("pl41n-s3cret"))
            << path.toStdString();
    }
}

} // namespace
