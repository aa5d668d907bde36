/*
 * Checks how command line options become a RemoteCredential for HTTP headers, SSH, FTP, GCS, Azure
 * and AWS. Header texts go straight to headerCredentialFromArgs, while the other kinds are parsed
 * by the real option parser first and then handed to the builder named in the case. The
 * comparisons cover the kind of credential as well as its fields, so a wrong choice between two
 * kinds fails too.
 */
#include "cli/headless_credentials.h"
#include "cli/headless_options.h"

#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

ParsedArgs parse(const QStringList& args) {
    return buildHeadlessArgParser().parse(args);
}

TEST(HeaderCredential, KeepsValidHeadersInFirstPositionWithLastValue) {
    EXPECT_EQ(headerCredentialFromArgs({}), RemoteCredential(NoneCredential{}));
    // One entry has an empty name and the other no colon. Once both are dropped the result is
    // NoneCredential, not a header credential with an empty list.
    EXPECT_EQ(headerCredentialFromArgs({u":x"_qs, u"novalue"_qs}),
              RemoteCredential(NoneCredential{}));
    // Names and values are trimmed and split at the first colon, so "Auth: a:b" keeps "a:b". " b"
    // has no colon and is dropped, not joined to Accept. The second X-A replaces the value 1 with
    // 2 but keeps the first slot.
    const RemoteCredential c = headerCredentialFromArgs(
        {u" X-A : 1 "_qs, u"Accept: a"_qs, u" b"_qs, u"X-A: 2"_qs, u"Auth: a:b"_qs});
    ASSERT_TRUE(std::holds_alternative<RawHeadersCredential>(c));
    const auto& headers = std::get<RawHeadersCredential>(c).headers;
    // An assertion, because the indexing below needs three elements.
    ASSERT_EQ(headers.size(), 3);
    EXPECT_EQ(headers[0], (QPair<QString, QString>{u"X-A"_qs, u"2"_qs}));
    EXPECT_EQ(headers[1], (QPair<QString, QString>{u"Accept"_qs, u"a"_qs}));
    EXPECT_EQ(headers[2], (QPair<QString, QString>{u"Auth"_qs, u"a:b"_qs}));
}

TEST(OptionCredentials, PickTheKindByPrecedence) {
    struct Case {
        const char* name;
        QStringList args;
        // A plain function pointer lets one table cover all the builders; for AWS it selects the
        // overload that takes no environment.
        RemoteCredential (*build)(const ParsedArgs&);
        RemoteCredential expected;
    };
    // An option that loses is left out of the result: with both an Azure key and a SAS, the key is
    // nullopt. A password without an FTP user gives nothing, whereas a user without a password
    // gets an empty one.
    const Case cases[] = {
        {"ssh none", {}, sshCredentialFromArgs, NoneCredential{}},
        {"ssh key wins over password",
         {u"--ssh-key"_qs, u"k"_qs, u"--ssh-password"_qs, u"p"_qs},
         sshCredentialFromArgs,
         SshKeyCredential{u"k"_qs, std::nullopt}},
        {"ssh key with passphrase",
         {u"--ssh-key=k"_qs, u"--ssh-passphrase=s"_qs},
         sshCredentialFromArgs,
         SshKeyCredential{u"k"_qs, u"s"_qs}},
        {"ssh empty key falls to password",
         {u"--ssh-key="_qs, u"--ssh-password=p"_qs},
         sshCredentialFromArgs,
         SshPasswordCredential{u"p"_qs}},
        {"ftp none", {u"--ftp-password=x"_qs}, ftpCredentialFromArgs, NoneCredential{}},
        {"ftp user without password",
         {u"--ftp-user=bob"_qs},
         ftpCredentialFromArgs,
         FtpCredential{u"bob"_qs, QString()}},
        {"gcs token", {u"--gcs-token=t"_qs}, gcsCredentialFromArgs, GcsCredential{u"t"_qs}},
        {"gcs none", {}, gcsCredentialFromArgs, NoneCredential{}},
        {"azure sas wins",
         {u"--azure-account=acc"_qs, u"--azure-key=K"_qs, u"--azure-sas=S"_qs},
         azureCredentialFromArgs,
         AzureCredential{u"acc"_qs, std::nullopt, u"S"_qs}},
        {"azure key",
         {u"--azure-key=K"_qs},
         azureCredentialFromArgs,
         AzureCredential{QString(), u"K"_qs, std::nullopt}},
        {"azure account alone",
         {u"--azure-account=acc"_qs},
         azureCredentialFromArgs,
         AzureCredential{u"acc"_qs, std::nullopt, std::nullopt}},
        {"azure none", {}, azureCredentialFromArgs, NoneCredential{}},
        {"aws keys",
         {u"--aws-access-key=A"_qs, u"--aws-secret-key=S"_qs, u"--aws-endpoint=http://m"_qs},
         awsCredentialFromArgs,
         AwsKeysCredential{u"A"_qs, u"S"_qs, QString(), std::nullopt, u"http://m"_qs}},
        {"aws region alone",
         {u"--aws-region=eu-west-1"_qs},
         awsCredentialFromArgs,
         AwsDefaultChainCredential{u"eu-west-1"_qs, std::nullopt}},
        {"aws access key alone",
         {u"--aws-access-key=A"_qs},
         awsCredentialFromArgs,
         NoneCredential{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.build(parse(c.args)), c.expected) << c.name;
}

} // namespace
} // namespace kestrany::cli
