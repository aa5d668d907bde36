#pragma once

// The two Finder Quick Actions ("Select left in Kestrany", then "Compare with
// left in Kestrany"): two Automator service bundles in ~/Library/Services that
// run compare_helper.sh from ~/.config/kestrany, and the exe_path file the
// script starts the program from when no window is running.
//
// The script keeps the remembered left path beside the port file, in the
// program's private runtime folder (0700, never the shared temporary folder),
// hands paths to python3 only as arguments, and quotes every expansion, so a
// path with spaces, quotes or "$(…)" stays one inert argument.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace kestrany {

inline constexpr const char* kSelectLeftBundle = "SelectLeftKestrany";
inline constexpr const char* kCompareWithLeftBundle = "CompareWithLeftKestrany";
inline constexpr const char* kSelectLeftTitle = "Select left in Kestrany";
inline constexpr const char* kCompareWithLeftTitle = "Compare with left in Kestrany";
inline constexpr const char* kCompareHelperName = "compare_helper.sh";
inline constexpr const char* kExePathName = "exe_path";
inline constexpr const char* kLeftFileName = "kestrany_left.txt";

// HOME, else USERPROFILE, else the current folder.
QString quickActionsHome(const QProcessEnvironment& environment);
// <home>/.config/kestrany
QString quickActionsConfigFolder(const QString& home);
// What exe_path holds: APPIMAGE when set, else the running executable.
QString exePathFileValue(const QProcessEnvironment& environment, const QString& runningExecutable);

// The services registry the Finder reads its Quick Actions from.
class ServicesRegistry {
  public:
    virtual ~ServicesRegistry() = default;
    // Asks the system to read ~/Library/Services again; waited for, its outcome
    // not examined.
    virtual void refresh() = 0;
};
// "pbs -update" on macOS; nothing to do elsewhere.
ServicesRegistry& systemServicesRegistry();

// The file contents, exactly as written.
QByteArray compareHelperScript();
QByteArray serviceInfoPlist(const QString& menuTitle);
QByteArray serviceWorkflowDocument(const QString& bundleName, const QString& command);
// ~/.config/kestrany/compare_helper.sh <mode> "$1"
QString serviceCommand(const char* mode);

// Each writes under home; nothing on success, else the reason.
std::optional<QString> writeExePathFile(const QString& home, const QString& executablePath);
std::optional<QString> writeCompareHelperScript(const QString& home);
std::optional<QString> writeWorkflowBundle(const QString& home, const QString& bundleName,
                                           const QString& menuTitle, const QString& command);

// Writes exe_path, the script and both bundles (replacing earlier files), then
// refreshes the registry. Nothing on success, else "Registration failed: " and
// the reason; files written before a failure stay.
std::optional<QString> installQuickActions(const QString& home, const QString& executablePath,
                                           ServicesRegistry& registry = systemServicesRegistry());

// Deletes both bundles that exist (the config folder stays), then refreshes the
// registry. Nothing on success, else "Removal failed: " and the reason.
std::optional<QString> removeQuickActions(const QString& home,
                                          ServicesRegistry& registry = systemServicesRegistry());

} // namespace kestrany
