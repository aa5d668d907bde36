#include "base/logger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <atomic>
#include <deque>

namespace kestrany {

namespace {

// Everything below is shared by every thread that logs: diff workers report
// invalid ignore patterns while the UI thread logs its own failures.
struct LogState {
    QMutex mutex;
    std::deque<LogRecord> buffer; // oldest first, at most kLogBufferCapacity
    int64_t nextSequenceNumber = 0;
    bool subscribed = false;
    std::atomic<int> rootLevel{LogLevel::warning};
};

LogState& state() {
    static LogState instance;
    return instance;
}

} // namespace

QString logLevelName(int level) {
    switch (level) {
    case LogLevel::all:
        return QStringLiteral("ALL");
    case LogLevel::warning:
        return QStringLiteral("WARNING");
    case LogLevel::severe:
        return QStringLiteral("SEVERE");
    default:
        return QString::number(level);
    }
}

void Logger::log(int level, const QString& message, const std::optional<QString>& error,
                 const std::optional<QString>& stackTrace) const {
    LogState& s = state();
    // A record below the root level is never created, so it costs nothing and
    // can never reach the diagnostics.
    if (level < s.rootLevel.load(std::memory_order_relaxed))
        return;

    QMutexLocker lock(&s.mutex);
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = name_;
    record.time = QDateTime::currentDateTime();
    record.error = error;
    record.stackTrace = stackTrace;
    record.sequenceNumber = s.nextSequenceNumber++;
    if (!s.subscribed)
        return;
    s.buffer.push_back(std::move(record));
    if (s.buffer.size() > static_cast<size_t>(kLogBufferCapacity))
        s.buffer.pop_front();
}

const Logger& appLogger() {
    static const Logger logger(QStringLiteral("kestrany"));
    return logger;
}

void setUpLogging(bool verbose) {
    LogState& s = state();
    s.rootLevel.store(verbose ? LogLevel::all : LogLevel::warning, std::memory_order_relaxed);
    QMutexLocker lock(&s.mutex);
    s.subscribed = true;
}

int rootLogLevel() {
    return state().rootLevel.load(std::memory_order_relaxed);
}

void logWarning(const QString& message, const std::optional<QString>& error) {
    appLogger().warning(message, error);
}

std::vector<LogRecord> logRecords() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    return {s.buffer.begin(), s.buffer.end()};
}

void clearLogRecords() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.buffer.clear();
}

QString formatLogRecord(const LogRecord& record) {
    // Local time without a zone; QDateTime holds milliseconds, so the fraction
    // always has three digits.
    const QString time = record.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return QStringLiteral("[") + time + QStringLiteral("] [") + logLevelName(record.level) +
           QStringLiteral("] ") + record.loggerName + QStringLiteral(": ") + record.message +
           QStringLiteral("\n  error: ") + record.error.value_or(QStringLiteral("null"));
}

QString diagnosticsText() {
    const std::vector<LogRecord> records = logRecords();
    const size_t first = records.size() > static_cast<size_t>(kDiagnosticsRecordCount)
                             ? records.size() - kDiagnosticsRecordCount
                             : 0;
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(records.size() - first));
    for (size_t i = first; i < records.size(); ++i)
        entries.append(formatLogRecord(records[i]));
    return entries.join(u'\n');
}

} // namespace kestrany
