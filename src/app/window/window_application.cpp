#include "app/window/window_application.h"

#include "app/core/startup.h"
#include "app/window/app_root.h"
#include "app/window/toolkit_error_hook.h"
#include "app/window/window_geometry.h"
#include "ui/core/logger.h"

#include <QApplication>
#include <QSettings>

namespace kestrany {

namespace {

bool hasArgument(const QStringList& arguments, const char* flag) {
    return arguments.contains(QLatin1String(flag));
}

} // namespace

int runWindowApplication(int argc, char** argv) {
    setUpLogging(false);
    installToolkitErrorHook();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrany"));
    QApplication::setApplicationName(QStringLiteral("Kestrany"));
    const QStringList arguments = QApplication::arguments().mid(1);

    QSettings store;
    const std::vector<DisplayInfo> displays = currentDisplays();
    const WindowPlacement placement = initialWindowPlacement(readSavedGeometry(store), displays);

    AppLaunch launch;
    launch.mergeArguments = hasArgument(arguments, "--merge") ? parseMergeArguments(arguments) : std::nullopt;
    launch.mergeMode = launch.mergeArguments.has_value();
    launch.paths = launchPaths(arguments, launch.mergeMode);
    if (const std::optional<LaunchType> type = launchTypeOf(launch.paths))
        launch.type = *type == LaunchType::directory ? ComparisonType::directory : ComparisonType::file;
    launch.identicalPopup = hasArgument(arguments, "--identical-popup");

    // Saved credentials come with the remote sources; until then they live in memory.
    MemorySecureStore secureStore;
    AppRoot window(store, secureStore, std::move(launch));
    applyWindowPlacement(window, placement);
    new WindowGeometrySaver(window, store);
    window.show();
    window.raise();
    window.activateWindow();

    writeExePath(qEnvironmentVariable("HOME"), QApplication::applicationFilePath());
    const int code = QApplication::exec();
    // In merge mode 0 means "merged and saved"; a window closed any other way
    // must not tell the calling tool that the merge succeeded.
    if (window.appState().mergeMode()) return window.mergeSaved() ? 0 : 1;
    return code;
}

} // namespace kestrany
