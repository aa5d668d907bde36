// Opening folder listers through the controller: which texts give one, when
// the credential question is asked, what its answer leaves behind, and a
// lister that lists the S3 stand-in with the answered keys.

#include "model/remote/keychain_store.h"
#include "model/remote/remote_source_controller.h"
#include "remote/cloud/local_cloud_server.h"
#include "support/temp_dir.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::LocalCloudServer;
using testing::TempDir;

struct Opened {
    bool answered = false;
    std::shared_ptr<RemoteLister> lister;
};

// A prompt that counts its questions and answers with the given result.
struct ScriptedPrompt {
    int asked = 0;
    std::optional<RemoteAuthResult> answer;
    RemoteCredentialPrompt prompt() {
        return [this](const RemoteCredentialQuestion&, RemoteCredentialAnswer reply) {
            ++asked;
            reply(answer);
        };
    }
};

Opened open(RemoteSourceController& controller, const QString& location, ScriptedPrompt& prompt) {
    Opened opened;
    controller.openRemoteLister(location, prompt.prompt(),
                                [&](std::shared_ptr<RemoteLister> lister) {
                                    opened.answered = true;
                                    opened.lister = std::move(lister);
                                });
    return opened;
}

TEST(OpenRemoteLister, GivesNothingForTextsThatCannotBeListed) {
    MemorySecureStore store;
    RemoteSourceController controller(&store);
    ScriptedPrompt prompt;
    prompt.answer = RemoteAuthResult{};
    for (const QString& text : {u"https://host/dir/"_s, u"az://acct/container/dir/"_s,
                                u"gs://bucket/dir/"_s, u"/local/folder"_s}) {
        const Opened opened = open(controller, text, prompt);
        EXPECT_TRUE(opened.answered) << text.toStdString();
        EXPECT_FALSE(opened.lister) << text.toStdString();
    }
    EXPECT_EQ(prompt.asked, 0);
}

TEST(OpenRemoteLister, AsksOnceAndKeepsTheAnswerByScope) {
    MemorySecureStore store;
    RemoteSourceController controller(&store);
    ScriptedPrompt prompt;

    // Dismissed: no lister, and the next open asks again.
    Opened opened = open(controller, u"s3://public/data/"_s, prompt);
    EXPECT_TRUE(opened.answered);
    EXPECT_FALSE(opened.lister);
    EXPECT_EQ(prompt.asked, 1);

    // Public access for this run only: a lister, but asked again next time.
    prompt.answer = RemoteAuthResult{NoneCredential{}, RememberScope::none, std::nullopt};
    opened = open(controller, u"s3://public/data/"_s, prompt);
    ASSERT_TRUE(opened.lister);
    EXPECT_EQ(opened.lister->location(), u"s3://public/data/"_s);
    EXPECT_EQ(prompt.asked, 2);
    open(controller, u"s3://public/data/"_s, prompt);
    EXPECT_EQ(prompt.asked, 3);

    // Public access for the session: the none answer counts, no more questions.
    prompt.answer = RemoteAuthResult{NoneCredential{}, RememberScope::session, std::nullopt};
    open(controller, u"s3://public/data/"_s, prompt);
    EXPECT_EQ(prompt.asked, 4);
    opened = open(controller, u"s3://public/data/"_s, prompt);
    EXPECT_TRUE(opened.lister);
    EXPECT_EQ(prompt.asked, 4);

    // A kept credential of another kind opens without asking.
    controller.storeCredential(credentialId(*parseRemoteLocation(u"ftp://host/pub/"_s)),
                               FtpCredential{u"bob"_s, u"pw"_s}, RememberScope::session);
    opened = open(controller, u"ftp://host/pub/"_s, prompt);
    EXPECT_TRUE(opened.lister);
    EXPECT_EQ(prompt.asked, 4);
    // SFTP folders can be listed too.
    prompt.answer = RemoteAuthResult{SshPasswordCredential{u"pw"_s}, RememberScope::none, {}};
    EXPECT_TRUE(open(controller, u"scp://alice@host/srv"_s, prompt).lister);
}

TEST(OpenRemoteLister, TheListerListsWithTheAnsweredCredential) {
    TempDir root;
    root.write(u"bucket/docs/a.txt"_s, "abc");
    root.write(u"bucket/docs/img/logo.png"_s, "png");
    LocalCloudServer server(u"s3"_s, root.path());
    ASSERT_TRUE(server.started()) << server.errors().toStdString();

    MemorySecureStore store;
    RemoteSourceController controller(&store);
    ScriptedPrompt prompt;
    prompt.answer = RemoteAuthResult{AwsKeysCredential{u"AKIDTEST"_s, u"test-secret-key/EXAMPLE+"_s,
                                                       QString(), std::nullopt, server.base()},
                                     RememberScope::session, std::nullopt};
    const Opened opened = open(controller, u"s3://bucket/docs"_s, prompt);
    ASSERT_TRUE(opened.lister);

    QEventLoop loop;
    QObject context;
    std::optional<RemoteListResult> result;
    opened.lister->list(opened.lister->location(), &context, [&](RemoteListResult r) {
        result = std::move(r);
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!result)
        loop.exec();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->error) << result->error->toStdString();
    QStringList children;
    for (const DirEntry& entry : result->entries)
        children.append(entry.path);
    EXPECT_EQ(children, (QStringList{u"s3://bucket/docs/img/"_s, u"s3://bucket/docs/a.txt"_s}));
}

} // namespace
} // namespace kestrany
