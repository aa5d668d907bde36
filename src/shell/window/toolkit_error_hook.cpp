/*
 * Feeds Qt's messages into the app logger before passing them to the handler that was there first;
 * debug and info messages skip the logger.
 */
#include "shell/window/toolkit_error_hook.h"

#include "base/logger.h"

#include <QtGlobal>

namespace kestrany {

namespace {

QtMessageHandler previousHandler = nullptr;

void logToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        appLogger().log(LogLevel::severe, QStringLiteral("Qt error: ") + message, message,
                        context.function
                            ? std::optional<QString>(QString::fromUtf8(context.function))
                            : std::nullopt);
    } else if (type == QtWarningMsg) {
        appLogger().warning(QStringLiteral("Qt warning: ") + message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Call once: a second call would make logToolkitMessage its own previousHandler, and each message
// would recurse without end.
void installToolkitErrorHook() {
    previousHandler = qInstallMessageHandler(logToolkitMessage);
}

} // namespace kestrany
