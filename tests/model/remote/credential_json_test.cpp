/*
 * Checks how saved JSON turns back into credentials and TLS trust entries. Both tests walk a
 * table: each row's text is parsed by object() into a QJsonObject, handed to the reader under
 * test, and compared with an expected value, where nullopt means the reader refused the object. A
 * row needs no set-up and leaves no state behind, so rows can be added or moved freely.
 */
#include "model/remote/credential_json.h"
#include "model/remote/tls_trust.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The expectation is not fatal: a row with malformed JSON is reported with its text, and the table
// goes on with the empty object that QJsonDocument gives for anything but an object.
QJsonObject object(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(document.isObject()) << json;
    return document.object();
}

// Strictness differs by member. A password of 7 refuses the whole credential, while raw header
// values are turned into text, so 2 becomes "2" and true becomes "true". For sshKey a missing
// passphrase and a null one both read as none, but awsKeys without a region is refused although an
// empty region is accepted.
TEST(CredentialFromJsonTest, Table) {
    const struct {
        const char* json;
        std::optional<RemoteCredential> expected;
    } cases[] = {
        {R"({"t":"bearer","token":"tok"})", BearerCredential{s("tok")}},
        {R"({"t":"basic","username":"u","password":"p"})", BasicCredential{s("u"), s("p")}},
        {R"({"t":"basic","username":"u"})", std::nullopt},
        {R"({"t":"basic","username":"u","password":7})", std::nullopt},
        {R"({"t":"apiKey","headerName":"X-Key","value":"v"})",
         ApiKeyCredential{s("X-Key"), s("v")}},
        {R"({"t":"rawHeaders","headers":{"A":"1","B":2,"C":true}})",
         RawHeadersCredential{{{s("A"), s("1")}, {s("B"), s("2")}, {s("C"), s("true")}}}},
        {R"({"t":"rawHeaders","headers":["A"]})", std::nullopt},
        {R"({"t":"sshPassword","password":"pw"})", SshPasswordCredential{s("pw")}},
        {R"({"t":"sshKey","keyPath":"/k"})", SshKeyCredential{s("/k"), std::nullopt}},
        {R"({"t":"sshKey","keyPath":"/k","passphrase":null})",
         SshKeyCredential{s("/k"), std::nullopt}},
        {R"({"t":"sshKey","keyPath":"/k","passphrase":"x"})", SshKeyCredential{s("/k"), s("x")}},
        {R"({"t":"sshKey","keyPath":"/k","passphrase":1})", std::nullopt},
        {R"({"t":"awsKeys","accessKeyId":"A","secretAccessKey":"S"})", std::nullopt},
        {R"({"t":"awsKeys","accessKeyId":"A","secretAccessKey":"S","region":"","sessionToken":null,"endpoint":"http://e"})",
         AwsKeysCredential{s("A"), s("S"), QString(), std::nullopt, s("http://e")}},
        {R"({"t":"azure","account":"acc","sasToken":"sv=1"})",
         AzureCredential{s("acc"), std::nullopt, s("sv=1")}},
        {R"({"t":"gcs","bearerToken":"g"})", GcsCredential{s("g")}},
        {R"({"t":"ftp","username":"anonymous","password":""})",
         FtpCredential{s("anonymous"), QString()}},
        {R"({"t":"repoToken","token":"secret"})", RepoTokenCredential{}},
        {R"({"t":"repoToken"})", std::nullopt},
        // The none and default-chain kinds have no saved form.
        {R"({"t":"none"})", std::nullopt},
        {R"({"t":"awsDefaultChain","region":"eu"})", std::nullopt},
        {R"({"token":"tok"})", std::nullopt},
        {R"({"t":1,"token":"tok"})", std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one expectation line, so the JSON in the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(credentialFromJson(object(c.json)), c.expected);
    }
}

// An unknown mode does not refuse the entry: "trustAll" and a missing mode both give
// systemDefault, so an unreadable mode never widens trust. A missing or empty host does refuse it,
// and so does a sha256 or caPemPath of the wrong type.
TEST(TrustEntryFromJsonTest, Table) {
    const struct {
        const char* json;
        std::optional<TlsTrustEntry> expected;
    } cases[] = {
        {R"({"host":"h","mode":"pinSha256","sha256":"AB","caPemPath":null})",
         TlsTrustEntry{s("h"), TlsTrustMode::pinSha256, s("AB"), std::nullopt}},
        {R"({"host":"h","mode":"customCa","caPemPath":"/ca.pem"})",
         TlsTrustEntry{s("h"), TlsTrustMode::customCa, std::nullopt, s("/ca.pem")}},
        {R"({"host":"h","mode":"allowSelfSigned"})",
         TlsTrustEntry{s("h"), TlsTrustMode::allowSelfSigned, std::nullopt, std::nullopt}},
        {R"({"host":"h","mode":"trustAll"})",
         TlsTrustEntry{s("h"), TlsTrustMode::systemDefault, std::nullopt, std::nullopt}},
        {R"({"host":"h"})",
         TlsTrustEntry{s("h"), TlsTrustMode::systemDefault, std::nullopt, std::nullopt}},
        {R"({"host":""})", std::nullopt},
        {R"({"mode":"pinSha256"})", std::nullopt},
        {R"({"host":"h","sha256":5})", std::nullopt},
        {R"({"host":"h","caPemPath":false})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(trustEntryFromJson(object(c.json)), c.expected);
    }
}

} // namespace
