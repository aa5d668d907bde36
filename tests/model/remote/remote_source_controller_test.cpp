#include "model/remote/remote_source_controller.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kestrany;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

class UnreadableStore final : public SecureStore {
  public:
    QList<QPair<QString, QString>> readAll() override { throw SecureStoreError("locked"); }
    void write(const QString&, const QString&) override {}
    void remove(const QString&) override {}
};

class RemoteSourceControllerTest : public ::testing::Test {
  protected:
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

TEST_F(RemoteSourceControllerTest, StartsEmptyAndSilent) {
    RemoteSourceController& controller = make(&store_);
    EXPECT_TRUE(controller.sessionCredentials().isEmpty());
    EXPECT_TRUE(controller.deviceCredentials().isEmpty());
    EXPECT_TRUE(controller.tlsTrust().isEmpty());
    EXPECT_EQ(controller.statusFor(s("https://h/a")), RemoteFetchStatus{});
    EXPECT_EQ(controller.statusFor(s("https://h/a")).phase, RemoteFetchPhase::idle);
    EXPECT_EQ(notifications_, 0);
}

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

} // namespace
