/*
 * Fills in the remote source dialog for HTTP, SSH, FTP, S3, Azure and GCS locations and checks the
 * credential, remember scope and TLS trust entry it builds. A location string is parsed into a
 * question, the question decides which form the dialog offers, and small helpers pick options by
 * label and fill fields by enum value before the result is read. The last test goes through the
 * prompt function instead, where the result arrives in a callback once the dialog is answered,
 * cancelled or destroyed with its parent.
 */
#include "views/source/remote_source_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using F = RemoteDialogField;

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Builds the question from a location string. Text that does not parse is recorded as a failure,
// but an empty location and id are filled in, so the test goes on without reading an empty
// optional.
RemoteCredentialQuestion questionFor(const char* text, bool showAuthFailure = false) {
    const std::optional<RemoteLocation> location = parseRemoteLocation(s(text));
    EXPECT_TRUE(location.has_value()) << text;
    RemoteCredentialQuestion question;
    question.locationText = s(text);
    question.location = location.value_or(RemoteLocation{});
    question.credentialId = location ? credentialId(*location) : QString();
    question.showAuthFailure = showAuthFailure;
    return question;
}

// The radio button is found by its visible label, so the wording is part of what the tests fix. A
// real mouse click is sent, and callers show the dialog first.
void choose(RemoteSourceDialog& dialog, const char* label) {
    QRadioButton* button = dialog.option(s(label));
    ASSERT_NE(button, nullptr) << label;
    // A radio button reacts only over its indicator and label. The default click in the middle
    // could miss a wide button with a short text, so the click goes near the left edge, halfway
    // down.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    ASSERT_TRUE(button->isChecked()) << label;
}

// Uses setText(), which also works on hidden fields. That lets a test fill in fields of options
// that are not chosen and show that they are ignored.
void type(RemoteSourceDialog& dialog, F which, const char* text) {
    QLineEdit* line = dialog.field(which);
    ASSERT_NE(line, nullptr);
    line->setText(s(text));
}

// isVisibleTo() tells whether the field would show along with its dialog, whatever the state of
// the dialog's own window. A field the form does not have counts as not shown.
bool shown(RemoteSourceDialog& dialog, F which) {
    QLineEdit* line = dialog.field(which);
    return line != nullptr && line->isVisibleTo(&dialog);
}

// Every kind's form, filled in and answered with "Fetch": the credential that
// comes back, read only from the chosen option's fields.
TEST(RemoteSourceDialog, EachFormBuildsItsCredential) {
    struct Case {
        const char* location;
        const char* option; // nullptr: the start choice
        // May include fields of other options; their values must not reach the result.
        std::vector<std::pair<F, const char*>> typed;
        RemoteCredential expected;
    };
    // The blanks around values show what is trimmed. HTTP tokens, user names and passwords and the
    // SSH and FTP passwords come back as typed, while the FTP user name and the S3, Azure and GCS
    // values lose their outer blanks. Optional values left out or blank become nullopt, such as an
    // S3 endpoint of two blanks or a key passphrase never typed.
    const std::vector<Case> cases = {
        {"https://h.example/a.txt",
         nullptr,
         {{F::httpToken, " tok "}},
         BearerCredential{s(" tok ")}},
        {"http://h.example/a.txt", "None", {{F::httpToken, "ignored"}}, NoneCredential{}},
        {"https://h.example/a",
         "Basic (username / password)",
         {{F::httpUsername, " al "}, {F::httpPassword, " pw "}, {F::httpToken, "ignored"}},
         BasicCredential{s(" al "), s(" pw ")}},
        {"https://h.example/a",
         "API key header",
         {{F::httpHeaderName, "X-Key"}, {F::httpHeaderValue, "v1"}},
         ApiKeyCredential{s("X-Key"), s("v1")}},
        {"scp://al@host/etc/x",
         nullptr,
         {{F::sshPassword, " secret "}},
         SshPasswordCredential{s(" secret ")}},
        {"scp://al@host/etc/x",
         "Private key",
         {{F::sshKeyPath, "/k/id_ed25519"}, {F::sshPassword, "ignored"}},
         SshKeyCredential{s("/k/id_ed25519"), std::nullopt}},
        {"scp://al@host/etc/x",
         "Private key",
         {{F::sshKeyPath, "/k/id"}, {F::sshPassphrase, "pp"}},
         SshKeyCredential{s("/k/id"), s("pp")}},
        {"ftp://host/a.txt",
         nullptr,
         {{F::ftpUsername, " bob "}, {F::ftpPassword, " pw "}},
         FtpCredential{s("bob"), s(" pw ")}},
        {"ftps://host/a.txt", "Anonymous", {{F::ftpUsername, "bob"}}, NoneCredential{}},
        {"s3://bucket/key",
         nullptr,
         {{F::s3AccessKeyId, " AK "},
          {F::s3SecretAccessKey, " SK "},
          {F::s3Region, " eu-west-1 "},
          {F::s3Endpoint, "  "}},
         AwsKeysCredential{s("AK"), s("SK"), s("eu-west-1"), std::nullopt, std::nullopt}},
        {"s3://bucket/key",
         "Use default credential chain",
         {{F::s3Region, "us-east-1"}, {F::s3Endpoint, " http://minio:9000 "}},
         AwsDefaultChainCredential{s("us-east-1"), s("http://minio:9000")}},
        {"s3://bucket/key",
         "Public / no credentials",
         {{F::s3AccessKeyId, "AK"}},
         NoneCredential{}},
        {"az://container/blob",
         nullptr,
         {{F::azureAccount, " acct "}, {F::azureKey, " a2V5 "}},
         AzureCredential{s("acct"), s("a2V5"), std::nullopt}},
        {"az://container/blob",
         "SAS token",
         {{F::azureAccount, "acct"}, {F::azureSas, " sv=1&sig=2 "}, {F::azureKey, "ignored"}},
         AzureCredential{s("acct"), std::nullopt, s("sv=1&sig=2")}},
        {"az://container/blob",
         "Public / no credentials",
         {{F::azureAccount, " acct "}},
         AzureCredential{s("acct"), std::nullopt, std::nullopt}},
        {"gs://bucket/object", nullptr, {{F::gcsToken, " ya29 "}}, GcsCredential{s("ya29")}},
        {"gs://bucket/object", "Public / no credentials", {{F::gcsToken, "x"}}, NoneCredential{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " / " + (c.option ? c.option : "start"));
        RemoteSourceDialog dialog(questionFor(c.location));
        dialog.show();
        // Without an option the dialog is left as it opened, so those rows also fix the starting
        // choice for their kind of location.
        if (c.option)
            choose(dialog, c.option);
        for (const auto& [which, text] : c.typed)
            type(dialog, which, text);
        const RemoteAuthResult result = dialog.buildRemoteAuthResult();
        EXPECT_EQ(result.credential, c.expected);
        // No row touches the remember or trust options, so these two lines check the defaults:
        // keep for the session, and no trust entry, even for https.
        EXPECT_EQ(result.scope, RememberScope::session);
        EXPECT_FALSE(result.tlsTrust.has_value());
    }
}

TEST(RemoteSourceDialog, OptionsShowOnlyTheirOwnFields) {
    RemoteSourceDialog ssh(questionFor("scp://al@host/x"));
    ssh.show();
    EXPECT_TRUE(shown(ssh, F::sshPassword));
    EXPECT_FALSE(shown(ssh, F::sshKeyPath));
    EXPECT_NE(ssh.findChild<QLabel*>(), nullptr);
    // The note is one label among several, so all are searched. It has to be visible as well as
    // present, since text inside a hidden form would not count.
    bool noteShown = false;
    for (QLabel* label : ssh.findChildren<QLabel*>())
        noteShown |= label->text() == s("The host key is trusted on first use for this session.") &&
                     label->isVisibleTo(&ssh);
    EXPECT_TRUE(noteShown);
    choose(ssh, "Private key");
    EXPECT_FALSE(shown(ssh, F::sshPassword));
    EXPECT_TRUE(shown(ssh, F::sshKeyPath));
    EXPECT_TRUE(shown(ssh, F::sshPassphrase));

    RemoteSourceDialog s3(questionFor("s3://bucket/key"));
    s3.show();
    // Region is visible under the starting option. The next choice must therefore hide it, and the
    // default chain must bring it back without the access key.
    EXPECT_TRUE(shown(s3, F::s3Region));
    choose(s3, "Public / no credentials");
    EXPECT_FALSE(shown(s3, F::s3Region));
    EXPECT_FALSE(shown(s3, F::s3Endpoint));
    choose(s3, "Use default credential chain");
    EXPECT_TRUE(shown(s3, F::s3Region));
    EXPECT_FALSE(shown(s3, F::s3AccessKeyId));

    RemoteSourceDialog azure(questionFor("az://c/b"));
    azure.show();
    choose(azure, "Public / no credentials");
    EXPECT_TRUE(shown(azure, F::azureAccount)); // before the options, always
}

TEST(RemoteSourceDialog, SecretsAreMaskedAndPlainFieldsAreNot) {
    // One dialog for each kind of form, none of them shown, as echo mode and display text can be
    // read without that. The table keeps pointers to them, so they are declared first.
    RemoteSourceDialog http(questionFor("https://h.example/a"));
    RemoteSourceDialog ssh(questionFor("scp://al@host/x"));
    RemoteSourceDialog ftp(questionFor("ftp://host/x"));
    RemoteSourceDialog s3(questionFor("s3://b/k"));
    RemoteSourceDialog azure(questionFor("az://c/b"));
    RemoteSourceDialog gcs(questionFor("gs://b/o"));
    const struct {
        RemoteSourceDialog* dialog;
        F field;
        bool secret;
    } cases[] = {
        {&http, F::httpToken, true},       {&http, F::httpUsername, false},
        {&http, F::httpPassword, true},    {&http, F::httpHeaderName, false},
        {&http, F::httpHeaderValue, true}, {&http, F::trustDigest, false},
        {&ssh, F::sshPassword, true},      {&ssh, F::sshKeyPath, false},
        {&ssh, F::sshPassphrase, true},    {&ftp, F::ftpUsername, false},
        {&ftp, F::ftpPassword, true},      {&s3, F::s3AccessKeyId, false},
        {&s3, F::s3SecretAccessKey, true}, {&s3, F::s3Region, false},
        {&azure, F::azureKey, true},       {&azure, F::azureSas, true},
        {&azure, F::azureAccount, false},  {&gcs, F::gcsToken, true},
    };
    for (const auto& c : cases) {
        QLineEdit* line = c.dialog->field(c.field);
        ASSERT_NE(line, nullptr) << int(c.field);
        EXPECT_EQ(line->echoMode() == QLineEdit::Password, c.secret) << int(c.field);
        line->setText(s("hunter2"));
        // displayText() is what the field draws, whereas text() would return the secret even when
        // it is masked.
        EXPECT_EQ(line->displayText().contains(s("hunter2")), !c.secret) << int(c.field);
        if (c.secret) {
            // "hunter2" has seven characters, so exactly seven bullets (U+2022) are expected: the
            // mask gives away the length and nothing else.
            EXPECT_EQ(line->displayText(), QString(7, QChar(0x2022))) << int(c.field);
        }
    }
}

TEST(RemoteSourceDialog, FtpUserNameStartsFromTheLocation) {
    RemoteSourceDialog named(questionFor("ftp://bob@host/x"));
    EXPECT_EQ(named.field(F::ftpUsername)->text(), s("bob"));
    // A user name in the location goes together with the password option being checked, not the
    // anonymous one.
    EXPECT_TRUE(named.option(s("Username & password"))->isChecked());
    RemoteSourceDialog anonymous(questionFor("ftp://host/x"));
    EXPECT_EQ(anonymous.field(F::ftpUsername)->text(), QString());
}

TEST(RemoteSourceDialog, TrustChoicesGiveAnEntryForTheHttpsHostOnly) {
    // Plain http has no certificate to trust, so the form is absent altogether: its options cannot
    // be found, and the result carries no entry.
    RemoteSourceDialog plain(questionFor("http://h.example/a"));
    EXPECT_FALSE(plain.hasTrustForm());
    EXPECT_EQ(plain.option(s("Allow self-signed")), nullptr);
    EXPECT_FALSE(plain.buildRemoteAuthResult().tlsTrust.has_value());

    struct Case {
        const char* option;
        std::vector<std::pair<F, const char*>> typed;
        std::optional<TlsTrustEntry> expected;
    };
    // The location below is written as Files.Example.org:8443. The entry is expected under the
    // lower-case host without the port.
    const QString host = s("files.example.org");
    // A value counts only in the field of the chosen mode, and only if something is left after
    // trimming. "  ab12  " gives the pin ab12. Three blanks give no entry, and neither does a
    // digest typed while the CA option is chosen. Allowing a self-signed certificate needs no
    // value at all.
    const std::vector<Case> cases = {
        {"System default", {{F::trustDigest, "ab"}}, std::nullopt},
        {"Pin certificate (SHA-256)",
         {{F::trustDigest, "  ab12  "}},
         TlsTrustEntry{host, TlsTrustMode::pinSha256, s("ab12"), std::nullopt}},
        {"Pin certificate (SHA-256)", {{F::trustDigest, "   "}}, std::nullopt},
        {"Trust a custom CA file",
         {{F::trustCaPath, " /etc/ca.pem "}},
         TlsTrustEntry{host, TlsTrustMode::customCa, std::nullopt, s("/etc/ca.pem")}},
        {"Trust a custom CA file", {{F::trustDigest, "ab"}}, std::nullopt},
        {"Allow self-signed",
         {},
         TlsTrustEntry{host, TlsTrustMode::allowSelfSigned, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        RemoteSourceDialog dialog(questionFor("https://Files.Example.org:8443/a.txt"));
        dialog.show();
        ASSERT_TRUE(dialog.hasTrustForm());
        choose(dialog, "None"); // the trust entry does not depend on the credential
        // Credential and trust options are separate radio groups. Picking here must leave "None"
        // in force, which the credential check below confirms.
        choose(dialog, c.option);
        for (const auto& [which, text] : c.typed)
            type(dialog, which, text);
        const RemoteAuthResult result = dialog.buildRemoteAuthResult();
        EXPECT_EQ(result.credential, RemoteCredential(NoneCredential{}));
        EXPECT_EQ(result.tlsTrust, c.expected);
    }
}

TEST(RemoteSourceDialog, SelfSignedTrustsTheCertificateTheQuestionShowed) {
    // An address and port in place of a name: the entry's host is again expected without the port.
    RemoteCredentialQuestion question = questionFor("https://127.0.0.1:9443/a");
    question.failure = RemoteFetchErrorKind::tlsUntrusted;
    // With a certificate in the question, its digest ends up in the self-signed entry. In the test
    // above, where the question has none, the same option leaves the digest unset.
    question.certificate = PeerCertificate{s("c0ffee"), s("CN=test server")};
    RemoteSourceDialog dialog(question);
    dialog.show();
    choose(dialog, "Allow self-signed");
    auto* about = dialog.findChild<QLabel*>(s("shownCertificate"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisibleTo(&dialog));
    // Both the digest and the subject have to be readable in the label, so the user can see which
    // certificate would be accepted.
    EXPECT_TRUE(about->text().contains(s("c0ffee")));
    EXPECT_TRUE(about->text().contains(s("CN=test server")));
    EXPECT_EQ(
        dialog.buildRemoteAuthResult().tlsTrust,
        (TlsTrustEntry{s("127.0.0.1"), TlsTrustMode::allowSelfSigned, s("c0ffee"), std::nullopt}));
}

TEST(RemoteSourceDialog, RememberChoiceIsPassedOn) {
    const struct {
        const char* option;
        RememberScope scope;
    } cases[] = {{"Don't remember", RememberScope::none},
                 {"This session", RememberScope::session},
                 {"This device (keychain)", RememberScope::device}};
    for (const auto& c : cases) {
        RemoteSourceDialog dialog(questionFor("gs://b/o"));
        dialog.show();
        // The remember options form their own group; no credential needs to be filled in for the
        // scope to be passed on.
        choose(dialog, c.option);
        EXPECT_EQ(dialog.buildRemoteAuthResult().scope, c.scope) << c.option;
    }
}

TEST(RemoteSourceDialog, AuthFailureLineOnlyWhenAsked) {
    RemoteSourceDialog first(questionFor("https://h.example/a"));
    // Without the flag the label is not created at all, so null is the expected answer here, not a
    // hidden label.
    EXPECT_EQ(first.authFailureLine(), nullptr);
    RemoteSourceDialog again(questionFor("https://h.example/a", true));
    ASSERT_NE(again.authFailureLine(), nullptr);
    EXPECT_EQ(again.authFailureLine()->text(),
              s("Authentication failed - check your credentials."));
}

TEST(RemoteSourceDialog, BrowseFillsThePathFieldAndACancelledPickChangesNothing) {
    RemoteSourceDialog dialog(questionFor("scp://al@host/x"));
    dialog.show();
    choose(dialog, "Private key");
    QString next = s("/home/al/.ssh/id_ed25519");
    // The lambda returns next by reference, so changing next later turns the same picker into one
    // that was cancelled.
    dialog.setFilePicker([&next](QWidget*) { return next; });
    // The button's object name is the field's label followed by " browse", so rewording the label
    // also changes this lookup.
    auto* browse = dialog.findChild<QAbstractButton*>(s("Path to private key (ed25519) browse"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_EQ(dialog.field(F::sshKeyPath)->text(), s("/home/al/.ssh/id_ed25519"));
    // An empty path means a cancelled pick; the path chosen before must stay.
    next.clear();
    browse->click();
    EXPECT_EQ(dialog.field(F::sshKeyPath)->text(), s("/home/al/.ssh/id_ed25519"));
}

// The prompt as the controller uses it: answered once, with the built result
// after "Fetch" or Enter in a field, with nothing after "Cancel".
TEST(PromptForRemoteCredential, AnswersOnceWithTheDialogsResult) {
    QWidget window;
    window.show();
    int answers = 0;
    std::optional<RemoteAuthResult> got;
    // Counts the calls and keeps the latest result, so a second answer for one dialog would show
    // up in the count even if it carried the same value.
    auto record = [&](std::optional<RemoteAuthResult> result) {
        ++answers;
        got = std::move(result);
    };

    // The dialog deletes itself, so it is watched through a QPointer, which turns null at that
    // moment where a plain pointer would dangle.
    QPointer<RemoteSourceDialog> dialog =
        promptForRemoteCredential(&window, questionFor("https://h.example/a"), record);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    dialog->field(F::httpToken)->setText(s("t0k"));
    // Return pressed in a field acts like "Fetch". The answer comes while the key event is
    // handled, so it can be checked at once without running the event loop.
    QTest::keyClick(dialog->field(F::httpToken), Qt::Key_Return);
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->credential, RemoteCredential(BearerCredential{s("t0k")}));
    // No event loop runs in this test, so a deletion requested with deleteLater() would stay
    // pending. This carries it out at a known point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog) << "deletes itself once closed";
    // Destroying a dialog that has already answered must not produce a second answer.
    EXPECT_EQ(answers, 1);

    dialog = promptForRemoteCredential(&window, questionFor("https://h.example/a"), record);
    // The field is filled in to show that a cancel discards what was typed instead of returning
    // it.
    dialog->field(F::httpToken)->setText(s("filled"));
    dialog->cancel();
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(got.has_value());

    // Escape is a cancel too.
    dialog = promptForRemoteCredential(&window, questionFor("gs://b/o"), record);
    // got is already empty from the cancel above. Giving it a value first means that finding it
    // empty afterwards proves the callback ran with nothing.
    got = RemoteAuthResult{};
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(answers, 3);
    EXPECT_FALSE(got.has_value());

    // A window that goes away first leaves an answer of nothing.
    auto doomed = std::make_unique<QWidget>();
    doomed->show();
    promptForRemoteCredential(doomed.get(), questionFor("gs://b/o"), record);
    got = RemoteAuthResult{};
    // Destroying the parent destroys the open dialog with it. The callback then has to run during
    // that destruction, so whoever asked is not left waiting; the variables it captures are still
    // alive here.
    doomed.reset();
    EXPECT_EQ(answers, 4);
    EXPECT_FALSE(got.has_value());
}

} // namespace
} // namespace kestrany
