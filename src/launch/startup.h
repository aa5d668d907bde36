#pragma once

// The pure part of the window application's start-up: reading the command line,
// the window's first size and place, and the executable-path file.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kestrany {

struct MergeArguments {
    QString base;
    QString left;
    QString output;
    QString right;
    friend bool operator==(const MergeArguments&, const MergeArguments&) = default;
};

inline constexpr const char* kMergeUsageLine =
    "kestrany --merge requires --base, --left, --right, and --output";

// "--name=value" or "--name" followed by any argument; the first match wins.
std::optional<QString> argumentValue(const QStringList& arguments, const QString& name);

// Nothing when any of the four is missing (an empty value counts as present).
// The caller prints kMergeUsageLine then.
std::optional<MergeArguments> parseMergeArguments(const QStringList& arguments);

// Every argument that does not begin with "-", outside merge mode.
QStringList launchPaths(const QStringList& arguments, bool mergeMode);

enum class LaunchType { directory, file };
// Nothing without a path; directory when the first path is one, else file.
std::optional<LaunchType> launchTypeOf(const QStringList& paths);

struct DisplayInfo {
    double physicalWidth = 0;
    double physicalHeight = 0;
    double devicePixelRatio = 1;
};

// "2880x1800@2.0"
QString displayDescription(const DisplayInfo& display);
// "1:2880x1800@2.0"; the count, then each display in the platform's order.
QString screenConfiguration(const std::vector<DisplayInfo>& displays);

struct SavedGeometry {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<QString> screenConfig;
};

struct WindowPlacement {
    double width = 1200;
    double height = 800;
    bool restorePosition = false; // move to the saved x, y; else centre
    double x = 0;
    double y = 0;
};

inline constexpr double kMinimumWindowWidth = 820;
inline constexpr double kMinimumWindowHeight = 400;

// Saved size as it is; else 90 % of the first display clamped to 820..1200 by
// 400..800; else 1200 x 800. The position only when the screens are unchanged.
WindowPlacement initialWindowPlacement(const SavedGeometry& saved,
                                       const std::vector<DisplayInfo>& displays);

// Writes the running executable's path into <home>/.config/kestrany/exe_path,
// replacing it; nothing when home is empty. Never fails to its caller.
void writeExePath(const QString& home, const QString& executablePath);

} // namespace kestrany
