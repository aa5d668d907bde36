/*
 * Installs and removes two Automator services for the Finder by writing files under a given home
 * folder. installQuickActions writes the program path and the helper script first, then the two
 * workflow bundles whose shell command calls that script, and finally refreshes the services
 * registry. removeQuickActions deletes the bundles and refreshes likewise. PlistWriter builds the
 * two XML documents of a bundle. Steps that can fail return an optional text, where empty means
 * success, and the first error ends the sequence.
 */
#include "quick_actions/quick_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace kestrany {

namespace {

// Appended to the home folder, in spite of the leading slash: home "/Users/a" gives
// /Users/a/Library/Services, not the system-wide folder.
const QString kServicesFolder = QStringLiteral("/Library/Services");

// A property list written by hand: the two documents are small and fixed, and
// only their two texts vary.
class PlistWriter {
  public:
    PlistWriter() {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n";
    }
    // Keys and values are separate calls and nothing checks their pairing. Inside a dict each key
    // must be followed directly by its one value, so the order of calls is the structure of the
    // document.
    PlistWriter& key(const char* name) {
        return line("<key>" + escaped(QString::fromUtf8(name)) + "</key>");
    }
    PlistWriter& string(const QString& text) {
        return line("<string>" + escaped(text) + "</string>");
    }
    PlistWriter& string(const char* text) { return string(QString::fromUtf8(text)); }
    PlistWriter& integer(int value) {
        return line("<integer>" + QByteArray::number(value) + "</integer>");
    }
    PlistWriter& boolean(bool value) { return line(value ? "<true/>" : "<false/>"); }
    PlistWriter& beginDict() { return open("<dict>"); }
    PlistWriter& endDict() { return close("</dict>"); }
    PlistWriter& emptyDict() { return line("<dict/>"); }
    PlistWriter& beginArray() { return open("<array>"); }
    PlistWriter& endArray() { return close("</array>"); }
    // Adds only the closing plist tag. Every dict and array begun must have been ended before, or
    // the document is not well-formed.
    QByteArray finish() { return out_ + "</plist>\n"; }

  private:
    // The texts hold nothing XML needs escaped today; escaping anyway keeps a
    // later title with "&" or "<" from breaking the document.
    static QByteArray escaped(const QString& text) {
        // toHtmlEscaped also escapes double quotes, which element text does not need, so they are
        // put back and the command's "$1" stays readable in the file. A text that itself contains
        // the escaped form is not harmed, because its "&" has been escaped already.
        return text.toHtmlEscaped().toUtf8().replace("&quot;", "\"");
    }
    PlistWriter& line(const QByteArray& text) {
        out_ += QByteArray(depth_, '\t') + text + '\n';
        return *this;
    }
    PlistWriter& open(const char* tag) {
        line(tag);
        ++depth_;
        return *this;
    }
    // The depth drops before the tag is written, the reverse of open, so both tags of a pair line
    // up: the outer dict opens at 0 tabs, its keys stand at 1, and it closes at 0.
    PlistWriter& close(const char* tag) {
        --depth_;
        return line(tag);
    }

    QByteArray out_;
    int depth_ = 0;
};

std::optional<QString> writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile collects the bytes in a temporary file and puts it in place at commit, so a failed
    // write leaves an earlier file as it was.
    QSaveFile file(path);
    // The chain stops at the first step that fails, and a short write counts as failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> makeFolder(const QString& path) {
    // mkpath creates missing parents and also succeeds when the folder already exists, so
    // installing again works.
    if (!QDir().mkpath(path))
        return QStringLiteral("cannot create %1").arg(path);
    return std::nullopt;
}

class SystemServicesRegistry final : public ServicesRegistry {
  public:
    void refresh() override {
#ifdef Q_OS_MACOS
        QProcess::execute(QStringLiteral("/System/Library/CoreServices/pbs"),
                          {QStringLiteral("-update")});
#endif
    }
};

} // namespace

QString quickActionsHome(const QProcessEnvironment& environment) {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        // A variable that is set but empty counts as missing: with HOME empty and USERPROFILE set,
        // USERPROFILE wins.
        if (!value.isEmpty())
            return value;
    }
    return QDir::currentPath();
}

QString quickActionsConfigFolder(const QString& home) {
    return home + QStringLiteral("/.config/kestrany");
}

QString exePathFileValue(const QProcessEnvironment& environment, const QString& runningExecutable) {
    // Inside an AppImage the running executable lies in a mount that disappears on exit. APPIMAGE
    // names the image file itself, which can still be started later.
    const QString appImage = environment.value(QStringLiteral("APPIMAGE"));
    return appImage.isEmpty() ? runningExecutable : appImage;
}

ServicesRegistry& systemServicesRegistry() {
    // Created at the first call and kept until the program ends, so the reference can serve as a
    // default argument.
    static SystemServicesRegistry registry;
    return registry;
}

QByteArray compareHelperScript() {
    QFile resource(QStringLiteral(":/quick_actions/compare_helper.sh"));
    // The script is compiled into the program as a resource, so its absence is not reported as an
    // error text: qFatal ends the program.
    if (!resource.open(QIODevice::ReadOnly))
        qFatal("the compare helper script is missing from the program's resources");
    return resource.readAll();
}

QString serviceCommand(const char* mode) {
    // The tilde stays outside quotes so that the shell expands it, while "$1" is quoted to keep a
    // path with spaces in one piece. The path is spelled out here and must agree with
    // quickActionsConfigFolder and kCompareHelperName.
    return QStringLiteral("~/.config/kestrany/compare_helper.sh %1 \"$1\"")
        .arg(QString::fromLatin1(mode));
}

// Describes one service in the NSServices array. The type public.item covers files and folders
// alike, so the menu entry is offered for both.
QByteArray serviceInfoPlist(const QString& menuTitle) {
    PlistWriter plist;
    plist.beginDict()
        .key("NSServices")
        .beginArray()
        .beginDict()
        .key("NSMenuItem")
        .beginDict()
        .key("default")
        .string(menuTitle)
        .endDict()
        .key("NSMessage")
        .string("runWorkflowAsService")
        .key("NSSendFileTypes")
        .beginArray()
        .string("public.item")
        .endArray()
        .endDict()
        .endArray()
        .endDict();
    return plist.finish();
}

// Only the command and the UUID entry vary. The latter is a fixed prefix plus bundleName, so the
// two bundles differ from each other while a reinstall writes the same bytes again. The command is
// passed unescaped, as the writer does the escaping.
QByteArray serviceWorkflowDocument(const QString& bundleName, const QString& command) {
    PlistWriter plist;
    plist.beginDict()
        .key("NSApplicationVersion")
        .string("2.10")
        .key("actions")
        .beginArray()
        .beginDict()
        .key("action")
        .beginDict()
        .key("AMAccepts")
        .beginDict()
        .key("Container")
        .string("List")
        .key("Optional")
        .boolean(true)
        .key("Types")
        .beginArray()
        .string("com.apple.cocoa.string")
        .endArray()
        .endDict()
        .key("ActionBundlePath")
        .string("/System/Library/Automator/Run Shell Script.action")
        .key("ActionName")
        .string("Run Shell Script")
        .key("ActionParameters")
        .beginDict()
        .key("COMMAND_STRING")
        .string(command)
        .key("inputMethod")
        .integer(1)
        .key("shell")
        .string("/bin/bash")
        .key("source")
        .string("")
        .endDict()
        .key("BundleIdentifier")
        .string("com.apple.RunShellScript")
        .key("CFBundleVersion")
        .string("2.0.3")
        .key("Class Name")
        .string("RunShellScriptAction")
        .key("UUID")
        .string(QStringLiteral("A1B2C3D4-0000-0000-0000-") + bundleName)
        .endDict()
        .endDict()
        .endArray()
        .key("connectors")
        .emptyDict()
        .key("workflowMetaData")
        .beginDict()
        .key("serviceApplicationBundleID")
        .string("com.apple.finder")
        .key("serviceInputTypeIdentifier")
        .string("com.apple.Automator.fileSystemObject")
        .key("serviceOutputTypeIdentifier")
        .string("com.apple.Automator.nothing")
        .key("serviceProcessesInput")
        .integer(0)
        .key("workflowTypeIdentifier")
        .string("com.apple.Automator.serviceworkflow")
        .endDict()
        .endDict();
    return plist.finish();
}

std::optional<QString> writeExePathFile(const QString& home, const QString& executablePath) {
    const QString folder = quickActionsConfigFolder(home);
    if (auto error = makeFolder(folder))
        return error;
    // The path is written as bare UTF-8 with no newline after it.
    return writeFile(folder + QLatin1Char('/') + QLatin1String(kExePathName),
                     executablePath.toUtf8());
}

std::optional<QString> writeCompareHelperScript(const QString& home) {
    const QString folder = quickActionsConfigFolder(home);
    if (auto error = makeFolder(folder))
        return error;
    const QString path = folder + QLatin1Char('/') + QLatin1String(kCompareHelperName);
    // The file has to be in place before its permissions can be set; the flags below add up to
    // 0755.
    if (auto error = writeFile(path, compareHelperScript()))
        return error;
    // chmod +x under the usual umask: everyone may run it, only the owner change it.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther))
        return QStringLiteral("cannot make %1 executable").arg(path);
    return std::nullopt;
}

std::optional<QString> writeWorkflowBundle(const QString& home, const QString& bundleName,
                                           const QString& menuTitle, const QString& command) {
    // Creating this innermost folder creates the bundle folder as well. For home "/Users/a" and
    // SelectLeftKestrany it is /Users/a/Library/Services/SelectLeftKestrany.workflow/Contents.
    const QString contents = home + kServicesFolder + QLatin1Char('/') + bundleName +
                             QStringLiteral(".workflow/Contents");
    if (auto error = makeFolder(contents))
        return error;
    if (auto error =
            writeFile(contents + QStringLiteral("/Info.plist"), serviceInfoPlist(menuTitle)))
        return error;
    return writeFile(contents + QStringLiteral("/document.wflow"),
                     serviceWorkflowDocument(bundleName, command));
}

std::optional<QString> installQuickActions(const QString& home, const QString& executablePath,
                                           ServicesRegistry& registry) {
    // The script and exe_path come before the bundles, so on a first install no menu entry appears
    // whose command has nothing to run. Each later step is skipped once error is set.
    std::optional<QString> error = writeExePathFile(home, executablePath);
    if (!error)
        error = writeCompareHelperScript(home);
    if (!error)
        error =
            writeWorkflowBundle(home, QString::fromLatin1(kSelectLeftBundle),
                                QString::fromLatin1(kSelectLeftTitle), serviceCommand("select"));
    if (!error)
        error = writeWorkflowBundle(home, QString::fromLatin1(kCompareWithLeftBundle),
                                    QString::fromLatin1(kCompareWithLeftTitle),
                                    serviceCommand("compare"));
    // Returns before the refresh, so after a failed install the system is not asked to read the
    // folder again.
    if (error)
        return QStringLiteral("Registration failed: ") + *error;
    registry.refresh();
    return std::nullopt;
}

std::optional<QString> removeQuickActions(const QString& home, ServicesRegistry& registry) {
    for (const char* bundle : {kSelectLeftBundle, kCompareWithLeftBundle}) {
        const QString path = home + kServicesFolder + QLatin1Char('/') +
                             QString::fromLatin1(bundle) + QStringLiteral(".workflow");
        const QFileInfo info(path);
        // exists() follows links and is false for a link whose target is gone; the isSymLink test
        // makes sure such a link is deleted too. A bundle that is not there is skipped, so
        // removing twice succeeds.
        if (!info.exists() && !info.isSymLink())
            continue;
        // A link in place of the bundle goes as a link; its target is not ours.
        const bool removed =
            info.isSymLink() ? QFile::remove(path) : QDir(path).removeRecursively();
        // Stops at the first bundle that cannot be deleted: the one after it stays and the
        // registry is not refreshed.
        if (!removed)
            return QStringLiteral("Removal failed: cannot delete %1").arg(path);
    }
    registry.refresh();
    return std::nullopt;
}

} // namespace kestrany
