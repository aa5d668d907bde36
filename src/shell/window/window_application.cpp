#include "shell/window/window_application.h"

#include "base/logger.h"
#include "base/runtime_dir.h"
#include "launch/instance_handover.h"
#include "launch/startup.h"
#include "model/remote/keychain_store.h"
#include "quick_actions/quick_actions.h"
#include "remote/core/remote_location.h"
#include "shell/window/app_root.h"
#include "shell/window/single_instance_server.h"
#include "shell/window/termination_signals.h"
#include "shell/window/toolkit_error_hook.h"
#include "shell/window/window_geometry.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <utility>
#include <vector>

namespace kestrany {

namespace {

// The running window may have another working folder.
QString absolutePath(const QString& path) {
    return isRemoteLocation(path) ? path : QFileInfo(path).absoluteFilePath();
}

bool hasArgument(const QStringList& arguments, const char* flag) {
    return arguments.contains(QLatin1String(flag));
}

} // namespace

int runWindowApplication(int argc, char** argv) {
    setUpLogging(false);
    installToolkitErrorHook();
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<QString> runtime = runtimeFolder();

    // A merge goes to the window that already runs, when there is one, and this
    // start ends with the merge's outcome there (0 only when it was saved).
    if (hasArgument(rawArguments, "--merge")) {
        if (const std::optional<MergeArguments> merge = parseMergeArguments(rawArguments);
            merge && runtime) {
            switch (handMergeToRunningInstance(merge->base, merge->left, merge->output,
                                               merge->right, *runtime)) {
            case HandoverOutcome::saved:
                return 0;
            case HandoverOutcome::notSaved:
                return 1;
            case HandoverOutcome::notDelivered:
                break;
            }
        }
    }

    // A plain second start with two paths opens them in the window that runs.
    if (!hasArgument(rawArguments, "--merge") && runtime) {
        const QStringList paths = launchPaths(rawArguments, false);
        if (paths.size() >= 2 &&
            handOpenToRunningInstance(absolutePath(paths[0]), absolutePath(paths[1]), *runtime))
            return 0;
    }

    QApplication app(argc, argv);
    // Before any window shows: a signal that comes while the window is being
    // built must end the loop once it runs, not kill the process unanswered
    // (in merge mode the calling tool must learn "not saved", exit code 1).
    quitEventLoopOnTermination(&app);
    QApplication::setOrganizationName(QStringLiteral("Kestrany"));
    QApplication::setApplicationName(QStringLiteral("Kestrany"));
    const QStringList arguments = QApplication::arguments().mid(1);

    QSettings store;
    const std::vector<DisplayInfo> displays = currentDisplays();
    const WindowPlacement placement = initialWindowPlacement(readSavedGeometry(store), displays);

    AppLaunch launch;
    launch.mergeArguments =
        hasArgument(arguments, "--merge") ? parseMergeArguments(arguments) : std::nullopt;
    launch.mergeMode = launch.mergeArguments.has_value();
    launch.paths = launchPaths(arguments, launch.mergeMode);
    if (const std::optional<LaunchType> type = launchTypeOf(launch.paths))
        launch.type =
            *type == LaunchType::directory ? ComparisonType::directory : ComparisonType::file;
    launch.identicalPopup = hasArgument(arguments, "--identical-popup");

    KeychainSecureStore secureStore;
    AppRoot window(store, secureStore, std::move(launch));
    applyWindowPlacement(window, placement);
    new WindowGeometrySaver(window, store);
    window.show();
    window.raise();
    window.activateWindow();

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    (void)writeExePathFile(quickActionsHome(environment),
                           exePathFileValue(environment, QApplication::applicationFilePath()));

    const auto bringForward = [&window] {
        if (window.isMinimized())
            window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
    };
    // Handed-over merges by their output path, answered when that output is saved;
    // the rest learn "not saved" when the window goes away.
    std::vector<std::pair<QString, SingleInstanceServer::MergeAnswer>> pendingMergeAnswers;
    QObject::connect(&window, &AppRoot::mergeOutputSaved, &window,
                     [&pendingMergeAnswers](const QString& output, bool resolved) {
                         for (auto it = pendingMergeAnswers.begin();
                              it != pendingMergeAnswers.end();) {
                             if (it->first == output) {
                                 it->second(resolved);
                                 it = pendingMergeAnswers.erase(it);
                             } else {
                                 ++it;
                             }
                         }
                     });
    SingleInstanceServer server(
        [&window, bringForward](const OpenRequest& open) {
            window.tabs().openComparison(open.left, open.right);
            bringForward();
        },
        [&window, &pendingMergeAnswers, bringForward](const MergeHandover& merge,
                                                      SingleInstanceServer::MergeAnswer answer) {
            pendingMergeAnswers.emplace_back(merge.output, std::move(answer));
            window.appState().openMergeStartTab(merge.base, merge.left, merge.output, merge.right);
            bringForward();
        });
    if (!runtime || !server.start(*runtime))
        appLogger().warning(QStringLiteral("The single-instance listener did not start"));
    const int code = QApplication::exec();
    // In merge mode 0 means "merged and saved"; a window closed any other way
    // must not tell the calling tool that the merge succeeded.
    if (window.appState().mergeMode())
        return window.mergeSaved() ? 0 : 1;
    return code;
}

} // namespace kestrany
