/*
 * Checks which AWS credential the command line settles on, given its options, a set of environment
 * variables and a credentials file below HOME. Two temporary homes are prepared, one left empty
 * and one holding two profiles. A table of cases then goes through the option parser and
 * awsCredentialFromArgs, and the result is compared with the expected credential.
 */
#include "cli/headless_credentials.h"
#include "cli/headless_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

// Keys found only in the environment or the credentials file sign the request;
// with none anywhere the request stays unsigned (a public bucket).
TEST(AwsCommandLineCredential, TakesTheDefaultChainWhenItHoldsKeys) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QTemporaryDir homeWithFile;
    ASSERT_TRUE(homeWithFile.isValid());
    ASSERT_TRUE(QDir(homeWithFile.path()).mkpath(u".aws"_qs));
    QFile file(homeWithFile.path() + u"/.aws/credentials"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The profile "other" has a key id but no secret, so selecting it must count as having no
    // keys.
    file.write("[default]\naws_access_key_id = AK\naws_secret_access_key = SK\n"
               "[other]\naws_access_key_id = OK\n");
    // Closing flushes the buffered text to disk before the cases look the file up through HOME.
    file.close();

    struct Case {
        const char* name;
        QStringList args;
        QList<QPair<QString, QString>> environment;
        RemoteCredential expected;
    };
    // This value carries no keys, so a match shows that the chain was chosen, not which keys it
    // will find.
    const RemoteCredential chain = AwsDefaultChainCredential{QString(), std::nullopt};
    // A lone --aws-access-key is not paired with the secret from the environment: the chain is
    // expected, not a mix of A and S. A region alone gives the chain even where no keys exist,
    // unlike the first case.
    const Case cases[] = {
        {"no keys anywhere", {}, {{u"HOME"_qs, home.path()}}, NoneCredential{}},
        {"keys in the environment",
         {},
         {{u"HOME"_qs, home.path()},
          {u"AWS_ACCESS_KEY_ID"_qs, u"A"_qs},
          {u"AWS_SECRET_ACCESS_KEY"_qs, u"S"_qs}},
         chain},
        {"only the key id in the environment",
         {},
         {{u"HOME"_qs, home.path()}, {u"AWS_ACCESS_KEY_ID"_qs, u"A"_qs}},
         NoneCredential{}},
        {"keys in the credentials file", {}, {{u"HOME"_qs, homeWithFile.path()}}, chain},
        {"a profile without a secret",
         {},
         {{u"HOME"_qs, homeWithFile.path()}, {u"AWS_PROFILE"_qs, u"other"_qs}},
         NoneCredential{}},
        {"half the keys on the line, the rest in the environment",
         {u"--aws-access-key=A"_qs},
         {{u"HOME"_qs, home.path()},
          {u"AWS_ACCESS_KEY_ID"_qs, u"E"_qs},
          {u"AWS_SECRET_ACCESS_KEY"_qs, u"S"_qs}},
         chain},
        {"keys on the line win",
         {u"--aws-access-key=A"_qs, u"--aws-secret-key=B"_qs},
         {{u"HOME"_qs, homeWithFile.path()}},
         AwsKeysCredential{u"A"_qs, u"B"_qs, QString(), std::nullopt, std::nullopt}},
        {"a region without keys keeps the chain",
         {u"--aws-region=eu-west-1"_qs},
         {{u"HOME"_qs, home.path()}},
         AwsDefaultChainCredential{u"eu-west-1"_qs, std::nullopt}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.insert(name, value);
        EXPECT_EQ(awsCredentialFromArgs(buildHeadlessArgParser().parse(c.args), environment),
                  c.expected)
            << c.name;
    }
}

} // namespace
} // namespace kestrany::cli
