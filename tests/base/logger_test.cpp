/*
 * Exercises the in-memory log: a buffer of the newest 500 records, a root level that drops records
 * before they are created, and the text made from them. Level and buffer are shared by the whole
 * process, so the fixture resets both around each of its tests. Messages go in through logWarning
 * or a Logger and are read back as structured data from logRecords, or as printable text from
 * diagnosticsText, which stops at 200 entries.
 */
#include "base/logger.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

using namespace kestrany;

namespace {

class LoggerTest : public ::testing::Test {
  protected:
    // Passing false puts the root level at warning. Clearing the buffer as well keeps records left
    // by earlier tests out of the counts.
    void SetUp() override {
        setUpLogging(false);
        clearLogRecords();
    }
    // Repeated here because a test may end with setUpLogging(true), and the verbose level would
    // otherwise stay on for tests outside this fixture.
    void TearDown() override {
        setUpLogging(false);
        clearLogRecords();
    }

    // Both ends are included, so (1, 501) logs 501 messages.
    static void warnNumbered(int from, int to) {
        for (int i = from; i <= to; ++i)
            logWarning(QStringLiteral("w%1").arg(i));
    }
};

TEST_F(LoggerTest, RingKeepsTheNewest500) {
    // One message more than the buffer holds, so just w1 falls out and w2 becomes the oldest.
    warnNumbered(1, 501);
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.front().message, QStringLiteral("w2"));
    EXPECT_EQ(records.back().message, QStringLiteral("w501"));
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LT(records[i - 1].sequenceNumber, records[i].sequenceNumber);
}

TEST_F(LoggerTest, DiagnosticsHoldAtMostTheNewest200OldestFirst) {
    // The multiline option lets ^ and $ match at every line, so the header line of each entry is
    // found within one long text. The capture keeps the bare message, such as w301.
    static const QRegularExpression entryStart(
        QStringLiteral("^\\[.*\\] \\[WARNING\\] kestrany: (w\\d+)$"),
        QRegularExpression::MultilineOption);
    struct Case {
        int logged;
        int expectedEntries;
        QString first;
        QString last;
    };
    const Case cases[] = {
        {150, 150, QStringLiteral("w1"), QStringLiteral("w150")},
        {200, 200, QStringLiteral("w1"), QStringLiteral("w200")},
        {500, 200, QStringLiteral("w301"), QStringLiteral("w500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Each case starts from an empty buffer, so its entries come from its own messages alone.
        clearLogRecords();
        warnNumbered(1, c.logged);
        const QString text = diagnosticsText();
        QStringList messages;
        for (auto it = entryStart.globalMatch(text); it.hasNext();)
            messages.append(it.next().captured(1));
        ASSERT_EQ(messages.size(), c.expectedEntries);
        EXPECT_EQ(messages.front(), c.first);
        EXPECT_EQ(messages.back(), c.last);
        // For 150 entries this is 299: one break inside each entry and 149 between them.
        EXPECT_EQ(text.count(u'\n'), 2 * c.expectedEntries - 1); // two lines each, no final LF
    }
}

TEST_F(LoggerTest, DiagnosticsOfAnEmptyBufferIsEmpty) {
    EXPECT_EQ(diagnosticsText(), QString());
}

TEST_F(LoggerTest, EntryFormat) {
    LogRecord record;
    record.level = LogLevel::warning;
    record.loggerName = QStringLiteral("kestrany");
    record.message = QStringLiteral("Failed to parse diff profiles");
    record.time = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 0, 123));
    // An unset error prints as null instead of dropping the line, which keeps every entry at two
    // lines.
    EXPECT_EQ(formatLogRecord(record),
              QStringLiteral("[2025-03-01T10:15:00.123] [WARNING] kestrany: Failed to parse diff "
                             "profiles\n  error: null"));

    record.level = LogLevel::severe;
    // Small values show the zero padding: 5 minutes print as 05 and 7 ms as .007.
    record.time = QDateTime(QDate(2025, 12, 31), QTime(23, 5, 9, 7));
    record.error = QStringLiteral("FormatException: bad");
    EXPECT_EQ(formatLogRecord(record),
              QStringLiteral("[2025-12-31T23:05:09.007] [SEVERE] kestrany: Failed to parse diff "
                             "profiles\n  error: FormatException: bad"));
}

TEST_F(LoggerTest, LogWarningRecordsOnAppLoggerWithItsError) {
    // Taken before the call as a lower bound for the record's time. The two may be equal, since
    // both can fall within the same millisecond.
    const QDateTime before = QDateTime::currentDateTime();
    logWarning(QStringLiteral("bad pattern"), QStringLiteral("unterminated group"));
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].loggerName, QStringLiteral("kestrany"));
    EXPECT_EQ(records[0].error, QStringLiteral("unterminated group"));
    EXPECT_GE(records[0].time, before);
    EXPECT_TRUE(diagnosticsText().endsWith(QStringLiteral("\n  error: unterminated group")));
}

TEST_F(LoggerTest, RecordsBelowTheRootLevelAreNeverCreated) {
    EXPECT_EQ(rootLogLevel(), LogLevel::warning);
    logWarning(QStringLiteral("first"));
    appLogger().log(LogLevel::all, QStringLiteral("hidden"));
    // One below warning is the highest level that is still dropped, which places the border
    // exactly at warning.
    appLogger().log(LogLevel::warning - 1, QStringLiteral("hidden too"));
    appLogger().severe(QStringLiteral("second"));
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 2u);
    // No sequence number was spent on the dropped records.
    EXPECT_EQ(records[1].sequenceNumber, records[0].sequenceNumber + 1);
    EXPECT_FALSE(diagnosticsText().contains(QStringLiteral("hidden")));

    // Changing the level keeps the two records already held, so the verbose one becomes the third.
    setUpLogging(true);
    EXPECT_EQ(rootLogLevel(), LogLevel::all);
    appLogger().log(LogLevel::all, QStringLiteral("verbose"));
    ASSERT_EQ(logRecords().size(), 3u);
    EXPECT_TRUE(diagnosticsText().contains(QStringLiteral("[ALL] kestrany: verbose")));
}

TEST_F(LoggerTest, SettingUpTwiceDoesNotDuplicateRecords) {
    // Together with SetUp this makes three calls in a row. If each call added another receiver,
    // one warning would be stored several times.
    setUpLogging(false);
    setUpLogging(false);
    logWarning(QStringLiteral("once"));
    EXPECT_EQ(logRecords().size(), 1u);
}

TEST_F(LoggerTest, OtherLoggersShareTheBufferAndTheRootLevel) {
    // A logger created on the spot needs no set-up of its own: the root level filters it, and its
    // name travels in the record.
    const Logger other(QStringLiteral("kestrany.engine"));
    other.log(LogLevel::all, QStringLiteral("dropped"));
    other.warning(QStringLiteral("kept"));
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loggerName, QStringLiteral("kestrany.engine"));
}

TEST_F(LoggerTest, ConcurrentWarningsAreAllCountedAndNoneTorn) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Eight threads log 16000 messages in all, so the buffer overflows many times while
            // they compete. Unbroken numbering among the last 500 shows that numbering and storing
            // happen as one step.
            for (int i = 0; i < kPerThread; ++i)
                logWarning(QStringLiteral("t%1-%2").arg(t).arg(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<LogRecord> records = logRecords();
    ASSERT_EQ(records.size(), 500u);
    // The buffer is in creation order and the newest record is the last one created.
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].sequenceNumber, records[i - 1].sequenceNumber + 1);
    // The next number must follow directly on the last one kept. A gap would mean that a number
    // was handed out whose record never reached the end of the buffer.
    logWarning(QStringLiteral("after"));
    EXPECT_EQ(logRecords().back().sequenceNumber, records.back().sequenceNumber + 1);
}

TEST(LogLevelNameTest, NamesAndNumbers) {
    EXPECT_EQ(logLevelName(LogLevel::all), QStringLiteral("ALL"));
    EXPECT_EQ(logLevelName(LogLevel::warning), QStringLiteral("WARNING"));
    EXPECT_EQ(logLevelName(LogLevel::severe), QStringLiteral("SEVERE"));
    // A level without a name prints as its number.
    EXPECT_EQ(logLevelName(800), QStringLiteral("800"));
}

} // namespace
