#pragma once

// Handing a path or an address to another program: the system's opener
// ("xdg-open" on Linux, "open" on macOS) or the user's external editor.
//
// Programs are always started with an argument vector, never through a shell:
// a path is one argument whatever characters it holds.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrany {

// How a started program ended. started is false when it could not be run at
// all; errorOutput is then the reason.
struct ProcessOutcome {
    bool started = false;
    int exitCode = 0;
    QString errorOutput; // standard error, as printed
};

// Starts programs and reports their end on the UI thread; tests replace it.
class ProcessLauncher {
  public:
    using Done = std::function<void(const ProcessOutcome&)>;
    virtual ~ProcessLauncher() = default;
    virtual void start(const QString& program, const QStringList& arguments, Done done) = 0;
};

// The real launcher (QProcess); lives for the whole program.
ProcessLauncher& systemProcessLauncher();

// "open" on macOS, "xdg-open" elsewhere.
QString systemOpenProgram();

// Runs the system opener with the target (an address, a "mailto:" link or a
// path) as its single argument; the outcome is ignored.
void openExternal(const QString& target, ProcessLauncher& launcher = systemProcessLauncher());

// The editor command split into program and arguments, with the path appended
// as one more argument; nothing when the command holds no program.
std::optional<QStringList> editorArguments(const QString& editorCommand, const QString& path);

// Opens the path in the editor command (the externalEditor setting), or with the
// system opener when the command is blank. done gets nothing on success, or the
// error text: the trimmed standard error of a non-zero exit, or the reason the
// program could not be started.
void openWithEditor(const QString& path, const QString& editorCommand,
                    std::function<void(std::optional<QString>)> done,
                    ProcessLauncher& launcher = systemProcessLauncher());

} // namespace kestrany
