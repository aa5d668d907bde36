#include "base/logger.h"
#include "cli/headless_runner.h"
#include "cli/local_files.h"
#include "launch/startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Arguments as the file system will take them back: a path whose name is not
// UTF-8 keeps its bytes.
QStringList argumentsAfterProgram(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(kestrany::cli::decodeLocalName(argv[i]));
    return args;
}

// The window and network modules sit beside the executable.
QByteArray executableFolder(char** argv) {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString path = n > 0 ? QString::fromLocal8Bit(exe, n) : QString::fromLocal8Bit(argv[0]);
    return QFile::encodeName(QFileInfo(path).absolutePath());
}

// The network clients (Qt Network, OpenSSL) are loaded only for a run with a
// remote side, from the executable's own folder and never through a search path.
kestrany::cli::RemoteFetcherLoader networkModuleLoader(char** argv) {
    const QByteArray module = executableFolder(argv) + "/" KESTRANY_REMOTE_MODULE;
    return [module](QString& error) -> std::unique_ptr<kestrany::RemoteFetcher> {
        void* handle = ::dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QStringLiteral("cannot load the network module %1: %2")
                        .arg(QFile::decodeName(module), QString::fromLocal8Bit(::dlerror()));
            return nullptr;
        }
        using Entry = kestrany::RemoteFetcher* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kestranyOpenRemoteFetcher"));
        if (!entry) {
            error = QStringLiteral("%1 has no network entry").arg(QFile::decodeName(module));
            return nullptr;
        }
        return std::unique_ptr<kestrany::RemoteFetcher>(entry());
    };
}

int runHeadlessAndExit(int argc, char** argv) {
    // Headless mode must work without a display: QtCore only. Two local files
    // are compared without an application object, which would only add
    // start-up work and resident pages; the locale it would set up is set
    // here. A run that waits in an event loop (a remote side, a folder) gets
    // one first.
    std::setlocale(LC_ALL, "");
    std::unique_ptr<QCoreApplication> app;
    auto makeApplication = [&app, &argc, argv] {
        if (app)
            return;
        // The event loop needs nothing of GLib's; the variable is taken back
        // at once so that no program the run starts inherits it.
        const bool alreadySet = qEnvironmentVariableIsSet("QT_NO_GLIB");
        if (!alreadySet)
            qputenv("QT_NO_GLIB", "1");
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!alreadySet)
            qunsetenv("QT_NO_GLIB");
    };
    kestrany::setUpLogging(true);
    // The run's large results are kept and the process ends without tearing
    // them down: freeing them would only delay the exit of a finished run.
    auto* retained = new std::vector<std::shared_ptr<void>>();
    const int code = kestrany::cli::runHeadless(argumentsAfterProgram(argc, argv), retained,
                                                networkModuleLoader(argv), makeApplication);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

int runWindow(int argc, char** argv) {
    const QByteArray module = executableFolder(argv) + "/" KESTRANY_WINDOW_MODULE;
    void* handle = ::dlopen(module.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Error: cannot load the window module %s: %s\n", module.constData(),
                     ::dlerror());
        return 2;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kestranyWindowMain"));
    if (!entry) {
        std::fprintf(stderr, "Error: %s has no window entry\n", module.constData());
        return 2;
    }
    return entry(argc, argv);
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (hasFlag(argc, argv, "--headless"))
        return runHeadlessAndExit(argc, argv);
    // A merge request without its four paths ends here, before any window exists.
    if (hasFlag(argc, argv, "--merge") &&
        !kestrany::parseMergeArguments(argumentsAfterProgram(argc, argv))) {
        std::fprintf(stderr, "%s\n", kestrany::kMergeUsageLine);
        return 2;
    }
    return runWindow(argc, argv);
}
