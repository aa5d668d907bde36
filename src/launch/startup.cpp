/*
 * Turns command-line arguments, saved geometry and display data into start-up decisions, and
 * records the executable's path on disk. Merge arguments are looked up by name, while plain paths
 * are whatever does not look like an option, and the first of them decides the launch type. The
 * window placement compares a text description of the current screens with the saved one, so a
 * change to that text's format makes saved positions count as outdated.
 */
#include "launch/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace kestrany {

std::optional<QString> argumentValue(const QStringList& arguments, const QString& name) {
    const QString joined = name + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // For "--base=/a" the prefix is 7 characters long and "/a" remains; "--base=" gives an
        // empty string, which is still a value.
        if (arguments[i].startsWith(joined))
            return arguments[i].mid(joined.size());
        // A name at the very end has nothing after it, so it is passed over and the result is
        // nothing.
        if (arguments[i] == name && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return std::nullopt;
}

std::optional<MergeArguments> parseMergeArguments(const QStringList& arguments) {
    const auto base = argumentValue(arguments, QStringLiteral("--base"));
    const auto left = argumentValue(arguments, QStringLiteral("--left"));
    const auto right = argumentValue(arguments, QStringLiteral("--right"));
    const auto output = argumentValue(arguments, QStringLiteral("--output"));
    if (!base || !left || !right || !output)
        return std::nullopt;
    return MergeArguments{*base, *left, *output, *right};
}

QStringList launchPaths(const QStringList& arguments, bool mergeMode) {
    QStringList paths;
    // In merge mode the paths belong to named options. Written as "--base /a", the "/a" would
    // otherwise be collected as a path to open.
    if (mergeMode)
        return paths;
    for (const QString& argument : arguments)
        if (!argument.startsWith(QLatin1Char('-')))
            paths.append(argument);
    return paths;
}

std::optional<LaunchType> launchTypeOf(const QStringList& paths) {
    if (paths.isEmpty())
        return std::nullopt;
    // A path that does not exist is not a directory, so it counts as a file.
    return QFileInfo(paths.first()).isDir() ? LaunchType::directory : LaunchType::file;
}

QString displayDescription(const DisplayInfo& display) {
    // Sizes are rounded to whole pixels and the ratio to one decimal, so tiny floating-point
    // differences do not make the same screen look changed.
    return QString::number(std::llround(display.physicalWidth)) + QLatin1Char('x') +
           QString::number(std::llround(display.physicalHeight)) + QLatin1Char('@') +
           QString::number(display.devicePixelRatio, 'f', 1);
}

QString screenConfiguration(const std::vector<DisplayInfo>& displays) {
    QStringList descriptions;
    for (const DisplayInfo& d : displays)
        descriptions.append(displayDescription(d));
    // No displays gives "0:". The order counts: the same two screens listed the other way round
    // give a different text.
    return QString::number(displays.size()) + QLatin1Char(':') +
           descriptions.join(QLatin1Char(','));
}

WindowPlacement initialWindowPlacement(const SavedGeometry& saved,
                                       const std::vector<DisplayInfo>& displays) {
    WindowPlacement placement;
    // A size needs both halves; with only a width saved, both values are computed afresh.
    if (saved.width && saved.height) {
        placement.width = *saved.width;
        placement.height = *saved.height;
    } else if (!displays.empty()) {
        const DisplayInfo& first = displays.front();
        // A zero or negative ratio is taken as 1, which keeps the division meaningful.
        const double ratio = first.devicePixelRatio > 0 ? first.devicePixelRatio : 1.0;
        // A 2880x1800 display at ratio 2 is 1440x900 logical; 90 % is 1296x810, clamped to
        // 1200x800.
        placement.width =
            std::clamp(first.physicalWidth / ratio * 0.9, kMinimumWindowWidth, 1200.0);
        placement.height =
            std::clamp(first.physicalHeight / ratio * 0.9, kMinimumWindowHeight, 800.0);
    }
    // With no saved description the screens count as unchanged, so a saved position alone is still
    // restored.
    const bool screenChanged =
        saved.screenConfig && *saved.screenConfig != screenConfiguration(displays);
    placement.restorePosition = saved.x && saved.y && !screenChanged;
    if (placement.restorePosition) {
        placement.x = *saved.x;
        placement.y = *saved.y;
    }
    return placement;
}

void writeExePath(const QString& home, const QString& executablePath) {
    if (home.isEmpty())
        return;
    const QString folder = home + QStringLiteral("/.config/kestrany");
    if (!QDir().mkpath(folder))
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // never meets a half-written path.
    QSaveFile file(folder + QStringLiteral("/exe_path"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(executablePath.toUtf8());
    file.commit();
}

} // namespace kestrany
