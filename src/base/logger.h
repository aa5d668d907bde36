#pragma once

// The program's one logger. Nothing is printed or written to a file: records go
// into an in-memory ring of the newest 500, which the settings screen can copy
// as diagnostics. Thread-safe: engine workers log invalid ignore patterns.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrany {

namespace LogLevel {
inline constexpr int all = 0;
inline constexpr int warning = 900;
inline constexpr int severe = 1000;
} // namespace LogLevel

QString logLevelName(int level); // "ALL", "WARNING", "SEVERE", else the number

struct LogRecord {
    int level = LogLevel::warning;
    QString message;
    QString loggerName;
    QDateTime time;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    int64_t sequenceNumber = 0;
};

// A named logger below the root; the root level applies to every logger.
class Logger {
  public:
    explicit Logger(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }
    void log(int level, const QString& message, const std::optional<QString>& error = std::nullopt,
             const std::optional<QString>& stackTrace = std::nullopt) const;
    void warning(const QString& message, const std::optional<QString>& error = std::nullopt) const {
        log(LogLevel::warning, message, error);
    }
    void severe(const QString& message, const std::optional<QString>& error = std::nullopt) const {
        log(LogLevel::severe, message, error);
    }

  private:
    QString name_;
};

inline constexpr int kLogBufferCapacity = 500;
inline constexpr int kDiagnosticsRecordCount = 200;

// The logger named "kestrany".
const Logger& appLogger();

// Root level ALL when verbose (headless), else WARNING; idempotent.
void setUpLogging(bool verbose);
int rootLogLevel();

void logWarning(const QString& message, const std::optional<QString>& error = std::nullopt);

// Snapshot of the buffer, oldest first.
std::vector<LogRecord> logRecords();
void clearLogRecords(); // for tests

// The newest 200 records, oldest first, one entry each, joined by LF.
QString diagnosticsText();
QString formatLogRecord(const LogRecord& record);

} // namespace kestrany
