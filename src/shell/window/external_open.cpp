/*
 * Starts other programs without waiting for them and reports how they ended. openExternal and
 * openWithEditor only build the argument list; the launcher runs it in a QProcess of its own and
 * calls back from either the finished or the failed-to-start signal. openWithEditor then turns
 * that outcome into nothing for success or an error text.
 */
#include "shell/window/external_open.h"

#include <QProcess>
#include <memory>

namespace kestrany {

namespace {

class QProcessLauncher final : public ProcessLauncher {
  public:
    void start(const QString& program, const QStringList& arguments, Done done) override {
        // Has no parent, so it outlives this call and is freed by whichever handler reports. Both
        // handlers are connected before start(), so an early failure is not missed.
        auto* process = new QProcess;
        // Exactly one of the two handlers reports; the process deletes itself after.
        auto reported = std::make_shared<bool>(false);
        QObject::connect(process, &QProcess::finished, process,
                         [process, done, reported](int exitCode, QProcess::ExitStatus status) {
                             if (*reported)
                                 return;
                             *reported = true;
                             ProcessOutcome outcome;
                             outcome.started = true;
                             // A crash has no meaningful code; count it as a failure.
                             outcome.exitCode =
                                 status == QProcess::CrashExit && exitCode == 0 ? -1 : exitCode;
                             outcome.errorOutput =
                                 QString::fromLocal8Bit(process->readAllStandardError());
                             if (done)
                                 done(outcome);
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, done, reported](QProcess::ProcessError error) {
                             // A program that never started sends no finished signal, so that case
                             // is reported here. Other errors, such as a crash, are left to the
                             // finished handler, which also has the exit code and the error
                             // output.
                             if (error != QProcess::FailedToStart || *reported)
                                 return;
                             *reported = true;
                             ProcessOutcome outcome;
                             outcome.errorOutput = process->errorString();
                             if (done)
                                 done(outcome);
                             process->deleteLater();
                         });
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel); // stderr stays captured
        process->start(program, arguments);
    }
};

} // namespace

ProcessLauncher& systemProcessLauncher() {
    static QProcessLauncher launcher;
    return launcher;
}

QString systemOpenProgram() {
#ifdef Q_OS_MACOS
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

void openExternal(const QString& target, ProcessLauncher& launcher) {
    launcher.start(systemOpenProgram(), {target}, {});
}

std::optional<QStringList> editorArguments(const QString& editorCommand, const QString& path) {
    // Splits at spaces but keeps quoted parts whole: "my editor" -w with the path /a b.txt gives
    // my editor, -w and /a b.txt.
    QStringList words = QProcess::splitCommand(editorCommand);
    if (words.isEmpty())
        return std::nullopt;
    words.append(path);
    return words;
}

void openWithEditor(const QString& path, const QString& editorCommand,
                    std::function<void(std::optional<QString>)> done, ProcessLauncher& launcher) {
    QStringList words =
        editorArguments(editorCommand, path).value_or(QStringList{systemOpenProgram(), path});
    // Never taken from an empty list: both the editor's words and the fallback hold at least a
    // program and the path.
    const QString program = words.takeFirst();
    // A failure that printed nothing yields an empty string, not nothing, so callers must test
    // whether there is a value rather than whether the text is empty.
    launcher.start(program, words, [done = std::move(done)](const ProcessOutcome& outcome) {
        if (!done)
            return;
        if (!outcome.started)
            done(outcome.errorOutput.trimmed());
        else if (outcome.exitCode != 0)
            done(outcome.errorOutput.trimmed());
        else
            done(std::nullopt);
    });
}

} // namespace kestrany
