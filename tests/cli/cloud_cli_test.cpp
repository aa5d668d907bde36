// The built program compares s3:// and az:// sides fetched from the local
// object-store stand-in, with keys from its options, the environment or the
// credentials file, and lists s3:// folders; a refused key is an error
// (exit 2) that names no secret.

#include "remote/cloud/local_cloud_server.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::LocalCloudServer;
using testing::TempDir;

// The code stays -1 when the program did not finish or crashed, which no test here expects, so
// such a run fails the exit code checks.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

const QString kKeyId = QStringLiteral("AKIDTEST");
const QString kSecret = QStringLiteral("test-secret-key/EXAMPLE+");

// Each test gets its own server, object store and working folder, and runs the built program as a
// child process. The child's HOME and TMPDIR point into the working folder, so a test can plant a
// credentials file and look for temporary files left behind.
class CloudCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.write(QStringLiteral("bucket/docs/a.txt"), "alpha\nbeta\n");
        server_ = std::make_unique<LocalCloudServer>(QStringLiteral("s3"), root_.path());
        ASSERT_TRUE(server_->started()) << server_->errors().toStdString();
        tmp_ = work_.mkdir(QStringLiteral("tmp"));
        home_ = work_.mkdir(QStringLiteral("home"));
        work_.write(QStringLiteral("b.txt"), "alpha\ngamma\n");
    }

    Outcome run(const QStringList& arguments,
                std::initializer_list<std::pair<const char*, QString>> extraEnv = {}) const {
        QProcess process;
        process.setWorkingDirectory(work_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // AWS settings of the machine running the tests would otherwise supply keys or a region,
        // and the display variables would let the run depend on a desktop session.
        for (const char* name :
             {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
              "AWS_REGION", "AWS_DEFAULT_REGION", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TMPDIR"), tmp_);
        env.insert(QStringLiteral("HOME"), home_);
        // Inserted last, so a test can set a variable that was just removed, such as AWS_PROFILE.
        for (const auto& [name, value] : extraEnv)
            env.insert(QString::fromLatin1(name), value);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                      QStringList{QStringLiteral("--headless"), QStringLiteral("compare")} +
                          arguments);
        // A program that cannot start or runs longer than 60 seconds yields the default Outcome;
        // the QProcess destructor kills one that is still running.
        if (!process.waitForFinished(60000))
            return {};
        // QProcess gives a meaningful exit code only after a normal exit, hence -1 after a crash.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QStringList endpoint() const { return {QStringLiteral("--aws-endpoint"), server_->base()}; }

    // Looks only in the private TMPDIR, so files of other kestrany processes cannot show up.
    // Hidden entries count too; an empty list means that the run removed what it had put there
    // under this prefix.
    QStringList leftovers() const {
        return QDir(tmp_).entryList({QStringLiteral("kestrany_*")},
                                    QDir::AllEntries | QDir::Hidden);
    }

    TempDir root_;
    TempDir work_;
    // Declared after root_, so it is destroyed first and the server is gone before the folder it
    // serves is deleted.
    std::unique_ptr<LocalCloudServer> server_;
    QString tmp_;
    QString home_;
};

const QString kObject = QStringLiteral("s3://bucket/docs/a.txt");

TEST_F(CloudCliTest, ComparesAnS3SideSignedWithTheKeyOptions) {
    const Outcome r =
        run(QStringList{kObject, QStringLiteral("b.txt"), QStringLiteral("--exit-code"),
                        QStringLiteral("--aws-access-key"), kKeyId,
                        QStringLiteral("--aws-secret-key"), kSecret} +
            endpoint());
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The leading line break ties the match to whole lines: alpha is context, beta comes from the
    // S3 side on the left and gamma from the local file.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n alpha\n-beta\n+gamma\n"))) << r.out.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(CloudCliTest, KeysFromTheEnvironmentOrTheCredentialsFile) {
    // Exit code 1 means that the comparison ran and found a difference; a failed fetch would give
    // 2. It therefore proves that the keys were accepted.
    const Outcome fromEnv = run(
        QStringList{kObject, QStringLiteral("b.txt"), QStringLiteral("--exit-code")} + endpoint(),
        {{"AWS_ACCESS_KEY_ID", kKeyId}, {"AWS_SECRET_ACCESS_KEY", kSecret}});
    EXPECT_EQ(fromEnv.code, 1) << fromEnv.err.toStdString();

    // The default profile holds keys that the server refuses and "stub" the right ones, so the
    // next run can succeed only if AWS_PROFILE is honoured.
    work_.write(QStringLiteral("home/.aws/credentials"),
                (QStringLiteral("[default]\naws_access_key_id = nobody\naws_secret_access_key = x\n"
                                "[stub]\naws_access_key_id = ") +
                 kKeyId + QStringLiteral("\naws_secret_access_key = ") + kSecret +
                 QStringLiteral("\n"))
                    .toUtf8());
    const Outcome fromFile = run(
        QStringList{kObject, QStringLiteral("b.txt"), QStringLiteral("--exit-code")} + endpoint(),
        {{"AWS_PROFILE", QStringLiteral("stub")}});
    EXPECT_EQ(fromFile.code, 1) << fromFile.err.toStdString();
    EXPECT_TRUE(fromFile.out.contains(QStringLiteral("+gamma\n")));

    // The default profile's keys are refused by the server.
    const Outcome defaultProfile = run(QStringList{kObject, QStringLiteral("b.txt")} + endpoint());
    EXPECT_EQ(defaultProfile.code, 2);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(CloudCliTest, AWrongKeyIsAnErrorWithoutTheSecret) {
    const Outcome r = run(
        QStringList{kObject, QStringLiteral("b.txt"), QStringLiteral("--aws-access-key"), kKeyId,
                    QStringLiteral("--aws-secret-key"), QStringLiteral("wrong-secret-value")} +
        endpoint());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QString());
    // The whole text is compared, so neither the key id nor the secret can slip into the message.
    EXPECT_EQ(r.err.toStdString(),
              "Error: failed to fetch s3://bucket/docs/a.txt: Authentication failed\n");
    EXPECT_EQ(leftovers(), QStringList());

    // With no key options, no variables and no credentials file in the fresh home, the program has
    // nothing to sign with. The message must say so instead of reporting a refused key.
    const Outcome none = run(QStringList{kObject, QStringLiteral("b.txt")} + endpoint());
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.contains(QStringLiteral("No AWS credentials found")))
        << none.err.toStdString();
}

// An s3:// folder argument is listed, not fetched: the listing reads as that
// of two local folders, a pair judged by size alone.
TEST_F(CloudCliTest, ComparesALocalFolderWithAnS3Folder) {
    // Written after SetUp started the server, so the listing must reflect the folder as it is at
    // the time of the request.
    root_.write(QStringLiteral("bucket/docs/sub/c.txt"), "c\n");
    root_.write(QStringLiteral("bucket/other/x.txt"), "not below the prefix\n");
    const QString local = work_.mkdir(QStringLiteral("local"));
    // Both versions of a.txt are 11 bytes long and differ only in case, so the pair is expected as
    // [=] although the contents differ.
    work_.write(QStringLiteral("local/a.txt"), "ALPHA\nBETA\n"); // the remote size
    work_.write(QStringLiteral("local/extra.txt"), "e\n");
    const QStringList keys = QStringList{QStringLiteral("--aws-access-key"), kKeyId,
                                         QStringLiteral("--aws-secret-key"), kSecret} +
                             endpoint();
    const QString folder = QStringLiteral("s3://bucket/docs/");

    // The local folder is the left side: sub/ exists only in the bucket and shows as [+],
    // extra.txt only locally and shows as [-]. Those two differences make the exit code 1.
    const Outcome differs = run(QStringList{local, folder, QStringLiteral("--exit-code")} + keys);
    EXPECT_EQ(differs.code, 1) << differs.err.toStdString();
    EXPECT_EQ(differs.err, QString());
    const QString entries = QStringLiteral("[+] sub/\n[+] sub/c.txt\n[=] a.txt\n[-] extra.txt\n");
    EXPECT_EQ(differs.out, QStringLiteral("--- ") + local + QStringLiteral("/\n+++ ") +
                               QStringLiteral("s3://bucket/docs/\n") + entries)
        << differs.out.toStdString();
    // Two local folders holding the same trees list the same entries.
    const QString copy = work_.mkdir(QStringLiteral("copy"));
    // Here the bytes must match local/a.txt, not just the size, because two local files of equal
    // size are compared by content.
    work_.write(QStringLiteral("copy/a.txt"), "ALPHA\nBETA\n");
    work_.write(QStringLiteral("copy/sub/c.txt"), "c\n");
    const Outcome locally = run({local, copy});
    EXPECT_TRUE(locally.out.endsWith(QStringLiteral("/\n") + entries)) << locally.out.toStdString();

    // Now both trees hold the same names and sizes, "C\n" and "c\n" being 2 bytes each, so the
    // exit code becomes 0. The sides are also swapped, which covers a remote folder on the left.
    QFile::remove(local + QStringLiteral("/extra.txt"));
    work_.write(QStringLiteral("local/sub/c.txt"), "C\n");
    const Outcome same = run(QStringList{folder, local, QStringLiteral("--exit-code"),
                                         QStringLiteral("--format=summary")} +
                             keys);
    EXPECT_EQ(same.code, 0) << same.out.toStdString() << same.err.toStdString();
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(CloudCliTest, AnS3FolderWithAWrongKeyListsNothing) {
    const QString local = work_.mkdir(QStringLiteral("local"));
    work_.write(QStringLiteral("local/a.txt"), "alpha\nbeta\n");
    const Outcome r =
        run(QStringList{local, QStringLiteral("s3://bucket/docs/"), QStringLiteral("--exit-code"),
                        QStringLiteral("--aws-access-key"), kKeyId,
                        QStringLiteral("--aws-secret-key"), QStringLiteral("wrong-secret-value")} +
            endpoint());
    EXPECT_EQ(r.code, 2);
    // A failed listing must not pass for an empty folder, which would report the local a.txt as
    // removed.
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err.toStdString(),
              "Error: failed to list s3://bucket/docs/: Authentication failed\n");
}

TEST_F(CloudCliTest, AnAzureSideWithoutAnAccountSaysSo) {
    const Outcome r = run({QStringLiteral("az://box/a.txt"), QStringLiteral("b.txt"),
                           QStringLiteral("--azure-key"), QStringLiteral("c2VjcmV0")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.toStdString(), "Error: failed to fetch az://box/a.txt: Azure Blob requires a "
                                   "storage account name.\n");
}

} // namespace
} // namespace kestrany
