/*
 * Checks the installer, the remover and the helper script against real files in temporary home
 * folders. The install tests compare the written bundles and configuration with expected content
 * and count registry refreshes through a fake. The script tests install first, then run the
 * installed script with bash in two steps: select stores the left path, compare consumes it.
 * Compare either sends a request to a listener named in the port file or starts a recording
 * program, so the tests look at the socket and at the record file to see which way it went.
 */
#include "quick_actions/quick_actions.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrany {
namespace {

using testing::readAll;
using testing::TempDir;

// Stands in for the system's services registry, so a test can tell how often an install or removal
// asked for a refresh without touching the real one.
class CountingRegistry final : public ServicesRegistry {
  public:
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// A property list as JSON, read by Python's own plistlib: proves the file is
// a well-formed plist and shows its structure.
QJsonObject plistAsJson(const QString& path) {
    // A file that does not parse makes Python exit with an error and print nothing, so the caller
    // gets an empty object and its comparison fails as well.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, plistlib, sys\n"
                                 "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))"),
                  path});
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Gives each test a fresh home folder and a refresh counter starting at zero. The path helpers
// return absolute paths below that home: bundle("X") is <home>/Library/Services/X.workflow.
class QuickActionsInstallTest : public ::testing::Test {
  protected:
    QString bundle(const char* name) const {
        return home_.path() + QStringLiteral("/Library/Services/") + QString::fromLatin1(name) +
               QStringLiteral(".workflow");
    }
    QString config(const char* name) const {
        return home_.path() + QStringLiteral("/.config/kestrany/") + QString::fromLatin1(name);
    }
    TempDir home_;
    CountingRegistry registry_;
};

TEST_F(QuickActionsInstallTest, WritesBothBundlesTheScriptAndTheExecutablePath) {
    ASSERT_EQ(installQuickActions(home_.path(),
                                  u"/Applications/Kestrany.app/Contents/MacOS/kestrany"_qs,
                                  registry_),
              std::nullopt);
    // One refresh for the whole install, not one for each of the two bundles.
    EXPECT_EQ(registry_.refreshes, 1);
    EXPECT_EQ(readAll(config("exe_path")), "/Applications/Kestrany.app/Contents/MacOS/kestrany")
        << "no line terminator";
    const QFileInfo script(config("compare_helper.sh"));
    EXPECT_TRUE(script.isExecutable());
    // The script runs with the user's rights, so nobody but the owner may be able to change it.
    EXPECT_FALSE(script.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
    EXPECT_EQ(readAll(script.filePath()), compareHelperScript());
    EXPECT_TRUE(compareHelperScript().startsWith("#!/bin/bash\n"));

    const struct {
        const char* name;
        const char* title;
        const char* command;
    } bundles[] = {
        {"SelectLeftKestrany", "Select left in Kestrany",
         "~/.config/kestrany/compare_helper.sh select \"$1\""},
        {"CompareWithLeftKestrany", "Compare with left in Kestrany",
         "~/.config/kestrany/compare_helper.sh compare \"$1\""},
    };
    for (const auto& b : bundles) {
        const QString contents = bundle(b.name) + QStringLiteral("/Contents/");
        // A template with a blank title. Qt's JSON values are copies, so changing the nested
        // service does not change info; the edited service has to be put back as a new array
        // before comparing.
        QJsonObject info = json(R"({"NSServices":[{"NSMenuItem":{"default":""},
            "NSMessage":"runWorkflowAsService","NSSendFileTypes":["public.item"]}]})");
        QJsonObject service = info[u"NSServices"_qs].toArray()[0].toObject();
        service[u"NSMenuItem"_qs] = QJsonObject{{u"default"_qs, QString::fromUtf8(b.title)}};
        info[u"NSServices"_qs] = QJsonArray{service};
        EXPECT_EQ(plistAsJson(contents + u"Info.plist"_qs), info) << b.name;

        // The whole document is compared, so a key added to or dropped from the generated workflow
        // fails here. Only COMMAND_STRING and UUID differ between the bundles and are filled in
        // below.
        QJsonObject workflow = json(R"({"NSApplicationVersion":"2.10","actions":[{"action":{
            "AMAccepts":{"Container":"List","Optional":true,"Types":["com.apple.cocoa.string"]},
            "ActionBundlePath":"/System/Library/Automator/Run Shell Script.action",
            "ActionName":"Run Shell Script",
            "ActionParameters":{"COMMAND_STRING":"","inputMethod":1,"shell":"/bin/bash","source":""},
            "BundleIdentifier":"com.apple.RunShellScript","CFBundleVersion":"2.0.3",
            "Class Name":"RunShellScriptAction","UUID":""}}],
            "connectors":{},
            "workflowMetaData":{"serviceApplicationBundleID":"com.apple.finder",
              "serviceInputTypeIdentifier":"com.apple.Automator.fileSystemObject",
              "serviceOutputTypeIdentifier":"com.apple.Automator.nothing",
              "serviceProcessesInput":0,
              "workflowTypeIdentifier":"com.apple.Automator.serviceworkflow"}})");
        QJsonObject action =
            workflow[u"actions"_qs].toArray()[0].toObject()[u"action"_qs].toObject();
        // Taken out level by level because these are copies: parameters goes back into action, and
        // action into workflow, in that order. Skipping one of these steps would leave the blank
        // values in the expected document.
        QJsonObject parameters = action[u"ActionParameters"_qs].toObject();
        parameters[u"COMMAND_STRING"_qs] = QString::fromUtf8(b.command);
        action[u"ActionParameters"_qs] = parameters;
        // The identifier ends in the bundle name, which keeps the two apart: the first becomes
        // A1B2C3D4-0000-0000-0000-SelectLeftKestrany.
        action[u"UUID"_qs] = u"A1B2C3D4-0000-0000-0000-"_qs + QString::fromUtf8(b.name);
        workflow[u"actions"_qs] = QJsonArray{QJsonObject{{u"action"_qs, action}}};
        EXPECT_EQ(plistAsJson(contents + u"document.wflow"_qs), workflow) << b.name;
    }
}

TEST_F(QuickActionsInstallTest, InstallingAgainReplacesEveryFile) {
    ASSERT_EQ(installQuickActions(home_.path(), u"/old/kestrany"_qs, registry_), std::nullopt);
    const QString info = bundle("SelectLeftKestrany") + u"/Contents/Info.plist"_qs;
    // TempDir's write takes a path relative to the home, so the absolute bundle path is turned
    // into Library/Services/SelectLeftKestrany.workflow/Contents/Info.plist first. The damaged
    // content shows whether the second install really rewrites the file or merely finds it
    // present.
    home_.write(QDir(home_.path()).relativeFilePath(info), "broken");
    home_.write(u".config/kestrany/compare_helper.sh"_qs, "#!/bin/bash\necho changed\n");
    ASSERT_EQ(installQuickActions(home_.path(), u"/new/kestrany"_qs, registry_), std::nullopt);
    EXPECT_EQ(registry_.refreshes, 2);
    EXPECT_EQ(readAll(config("exe_path")), "/new/kestrany");
    EXPECT_EQ(readAll(config("compare_helper.sh")), compareHelperScript());
    EXPECT_EQ(readAll(info), serviceInfoPlist(u"Select left in Kestrany"_qs));
}

TEST_F(QuickActionsInstallTest, AFailureIsReportedAndStopsTheSequence) {
    // A plain file at this path makes it impossible to create the configuration folder. The
    // expectations below also fix the order of work: this step has to fail before a bundle is
    // written or the registry is refreshed.
    home_.write(u".config/kestrany"_qs, "a file where the folder belongs");
    const std::optional<QString> error = installQuickActions(home_.path(), u"/k"_qs, registry_);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(u"Registration failed: "_qs)) << error->toStdString();
    EXPECT_FALSE(QFileInfo::exists(bundle("SelectLeftKestrany")));
    EXPECT_EQ(registry_.refreshes, 0);
}

TEST_F(QuickActionsInstallTest, RemoveDeletesTheBundlesAndKeepsTheConfigFolder) {
    // Removing when nothing is there counts as success and still refreshes the registry.
    EXPECT_EQ(removeQuickActions(home_.path(), registry_), std::nullopt) << "nothing installed";
    EXPECT_EQ(registry_.refreshes, 1);
    ASSERT_EQ(installQuickActions(home_.path(), u"/k"_qs, registry_), std::nullopt);
    // A link in place of a bundle is removed as a link, never followed.
    TempDir elsewhere;
    const QString kept = elsewhere.write(u"kept.txt"_qs, "mine");
    // The real bundle has to go first, since QFile::link does not replace an existing entry.
    QDir(bundle("CompareWithLeftKestrany")).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), bundle("CompareWithLeftKestrany")));
    EXPECT_EQ(removeQuickActions(home_.path(), registry_), std::nullopt);
    // One refresh each for the empty removal, the install and this removal.
    EXPECT_EQ(registry_.refreshes, 3);
    EXPECT_FALSE(QFileInfo::exists(bundle("SelectLeftKestrany")));
    // Asks about the entry itself, because QFileInfo::exists would follow a link and answer for
    // its target.
    EXPECT_FALSE(QFileInfo(bundle("CompareWithLeftKestrany")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(config("compare_helper.sh")));
    EXPECT_TRUE(QFileInfo::exists(config("exe_path")));
}

TEST(QuickActionsEnvironmentTest, HomeAndExecutablePathFromTheEnvironment) {
    const auto env = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : values)
            environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
        return environment;
    };
    // HOME wins over USERPROFILE, which is used only when HOME is absent. An empty HOME counts as
    // no home, and with no other variable set the current folder is the last resort.
    EXPECT_EQ(quickActionsHome(env({{"HOME", "/Users/a"}, {"USERPROFILE", "C:/b"}})),
              u"/Users/a"_qs);
    EXPECT_EQ(quickActionsHome(env({{"USERPROFILE", "C:/b"}})), u"C:/b"_qs);
    EXPECT_EQ(quickActionsHome(env({{"HOME", ""}})), QDir::currentPath());
    // APPIMAGE wins over the running executable's path: inside an AppImage that path lies in a
    // mount that goes away when the program exits, while the image file stays.
    EXPECT_EQ(exePathFileValue(env({{"APPIMAGE", "/opt/Kestrany.AppImage"}}), u"/tmp/.mount/k"_qs),
              u"/opt/Kestrany.AppImage"_qs);
    EXPECT_EQ(exePathFileValue(env({}), u"/usr/bin/kestrany"_qs), u"/usr/bin/kestrany"_qs);
}

// The installed script run by bash, as a Quick Action runs it, with a private
// HOME, runtime folder and temporary folder, and a listener standing in for the
// running window.
class CompareHelperScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(installQuickActions(home_.path(), QString(), registry_), std::nullopt);
        ::chmod(QFile::encodeName(xdg_.path()).constData(), 0700);
        runtime_ = xdg_.path() + u"/kestrany"_qs;
        // The program's stand-in records its arguments, NUL-separated.
        launched_ = files_.filePath(u"launched args"_qs);
        // The space and the $(x) in the program's own file name check that the script quotes the
        // path it launches, not just the arguments it passes on.
        fakeProgram_ = files_.write(u"fake kestrany $(x)"_qs,
                                    "#!/bin/bash\nprintf '%s\\0' \"$@\" > \"$LAUNCH_RECORD\"\n");
        QFile::setPermissions(fakeProgram_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Ends in a newline, unlike the file the installer writes, so the script has to cope with
        // a line terminator after the path.
        home_.write(u".config/kestrany/exe_path"_qs, fakeProgram_.toUtf8() + "\n");
    }

    // Runs the script to its end and returns its exit code. Output on standard error fails the
    // test, so a shell warning is caught even when the exit code is 0.
    int run(const QString& mode, const QString& path) {
        QProcess bash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home_.path());
        environment.insert(u"XDG_RUNTIME_DIR"_qs, xdg_.path());
        // The trailing slash matches the form macOS gives TMPDIR.
        environment.insert(u"TMPDIR"_qs, temp_.path() + u"/"_qs);
        environment.insert(u"LAUNCH_RECORD"_qs, launched_);
        bash.setProcessEnvironment(environment);
        // A relative "touch PWNED" from a badly quoted path would create its file here, which is
        // where the first test looks for the markers.
        bash.setWorkingDirectory(files_.path());
        bash.start(u"/bin/bash"_qs,
                   {home_.path() + u"/.config/kestrany/compare_helper.sh"_qs, mode, path});
        EXPECT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.readAllStandardError(), QByteArray());
        return bash.exitCode();
    }

    // The script starts the program in the background, so its record may appear after run() has
    // returned. This polls for up to 30 seconds (3000 times 10 ms) until the file has content. A
    // record of "a\0b\0" splits into "a", "b" and an empty part; the empty part is dropped.
    QStringList launchedArguments() {
        for (int i = 0; i < 3000 && !QFileInfo(launched_).size(); ++i)
            QThread::msleep(10);
        QStringList arguments;
        for (const QByteArray& part : readAll(launched_).split('\0'))
            arguments.append(QString::fromUtf8(part));
        if (!arguments.isEmpty())
            arguments.removeLast(); // after the last NUL
        return arguments;
    }

    // Writes the port on the first line and the token on the second, with no newline after the
    // token. The file is closed when the function returns, so the script sees the complete
    // content.
    void writePortFile(quint16 port, const QByteArray& token) {
        QDir().mkpath(runtime_);
        QFile file(runtime_ + u"/kestrany_port.txt"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(port) + "\n" + token);
    }

    // Paths a shell would mangle if anything were left unquoted or evaluated.
    const QString left_ = u"/Users/a/My Docs/it's \"quoted\" $(touch PWNED) `touch PWNED2`.txt"_qs;
    // Unquoted, the double space would collapse to one, $HOME would expand and the star could
    // match files, so an exact round trip proves the quoting.
    const QString right_ = u"/Users/a/b  c/$HOME ${IFS} *.txt"_qs;

    // Four separate folders, so that a file written in the wrong place shows up: temp_, for
    // example, has to stay empty as long as the runtime folder is usable.
    TempDir home_;
    TempDir xdg_;
    TempDir temp_;
    TempDir files_;
    QString runtime_;
    QString launched_;
    QString fakeProgram_;
    CountingRegistry registry_;
};

TEST_F(CompareHelperScriptTest, SelectThenCompareSendsOneOpenRequestToTheRunningWindow) {
    ASSERT_EQ(run(u"select"_qs, left_), 0);
    const QString leftFile = runtime_ + u"/kestrany_left.txt"_qs;
    EXPECT_EQ(readAll(leftFile), left_.toUtf8()) << "no line terminator";
    // The stored path is private to the user: neither group nor others may read it.
    EXPECT_EQ(QFileInfo(leftFile).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
    EXPECT_TRUE(QDir(temp_.path()).isEmpty()) << "nothing in the shared temporary folder";

    // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen one
    // goes into the port file.
    QTcpServer window;
    ASSERT_TRUE(window.listen(QHostAddress::LocalHost, 0));
    writePortFile(window.serverPort(), "secret-token");
    // The kernel queues the connection and its bytes while bash runs.
    ASSERT_EQ(run(u"compare"_qs, right_), 0);
    ASSERT_TRUE(window.waitForNewConnection(10000));
    QTcpSocket* connection = window.nextPendingConnection();
    QByteArray received;
    // Reads until the request's newline arrives, or until a wait fails because 10 seconds passed
    // or the peer closed. The read after the loop collects bytes still buffered in that second
    // case.
    while (!received.endsWith('\n') && connection->waitForReadyRead(10000))
        received += connection->readAll();
    received += connection->readAll();
    // Exactly one newline means one request on one line, which also requires newlines inside the
    // JSON to be absent.
    ASSERT_EQ(received.count('\n'), 1) << received.toStdString();
    const QJsonObject request = QJsonDocument::fromJson(received).object();
    EXPECT_EQ(request, (QJsonObject{{u"action"_qs, u"open"_qs},
                                    {u"left"_qs, left_},
                                    {u"right"_qs, right_},
                                    {u"token"_qs, u"secret-token"_qs}}));
    // The selection is deleted once it has been sent, which is what makes the second compare below
    // a no-op.
    EXPECT_FALSE(QFileInfo::exists(leftFile));
    EXPECT_FALSE(QFileInfo::exists(launched_)) << "the window answered, nothing started";
    for (const QString& marker : {u"PWNED"_qs, u"PWNED2"_qs})
        EXPECT_FALSE(QFileInfo::exists(files_.filePath(marker)));

    // The left side was used up: a second compare does nothing.
    ASSERT_EQ(run(u"compare"_qs, right_), 0);
    // A short wait is enough: bash has already exited, so a connection it made would be queued by
    // now.
    EXPECT_FALSE(window.waitForNewConnection(200));
    EXPECT_FALSE(QFileInfo::exists(launched_));
}

TEST_F(CompareHelperScriptTest, WithNoWindowTheProgramStartsWithBothPaths) {
    const struct {
        const char* name;
        bool stalePortFile;
    } cases[] = {{"no port file", false}, {"nobody listens on the port", true}};
    for (const auto& c : cases) {
        // Both cases share one fixture. A record left from the first would satisfy
        // launchedArguments() at once in the second, and an old port file would change which case
        // is tested.
        QFile::remove(launched_);
        QFile::remove(runtime_ + u"/kestrany_port.txt"_qs);
        if (c.stalePortFile) {
            // Listening and closing again yields a port number that was free a moment ago, so the
            // script's connection is refused and it has to fall back to starting the program.
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            writePortFile(port, "token");
        }
        ASSERT_EQ(run(u"select"_qs, left_), 0) << c.name;
        ASSERT_EQ(run(u"compare"_qs, right_), 0) << c.name;
        EXPECT_EQ(launchedArguments(), (QStringList{left_, right_})) << c.name;
    }
}

TEST_F(CompareHelperScriptTest, CompareWithoutASelectionDoesNothing) {
    EXPECT_EQ(run(u"compare"_qs, right_), 0);
    // An unknown mode is ignored quietly, with the same exit code 0 as a compare that has no left
    // side.
    EXPECT_EQ(run(u"unknown"_qs, right_), 0);
    QThread::msleep(100); // a launch would be in the background
    EXPECT_FALSE(QFileInfo::exists(launched_));
}

TEST_F(CompareHelperScriptTest, ARuntimeFolderThatIsALinkIsNotUsed) {
    TempDir elsewhere;
    // The link takes the place of the runtime folder before the script first needs it. Its target
    // is an ordinary writable folder, so only the script's own check can keep files out of it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime_));
    ASSERT_EQ(run(u"select"_qs, left_), 0);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing written through the link";
    // The fallback name carries the user's id, so that users sharing a temporary folder get
    // separate ones: id 501 gives kestrany-501.
    const QString fallback = temp_.path() + u"/kestrany-"_qs + QString::number(::geteuid());
    EXPECT_EQ(readAll(fallback + u"/kestrany_left.txt"_qs), left_.toUtf8());
    // The fallback lives in a folder that others may share, so they must not be able to list or
    // enter it.
    EXPECT_EQ(QFileInfo(fallback).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup),
              0);
}

} // namespace
} // namespace kestrany
