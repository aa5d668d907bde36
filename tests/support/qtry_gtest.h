// Qt's QTRY_* macros report a timeout to QTestLib's own log and return from
// the test body, which GoogleTest then counts as passed. Every test target that
// links QtTest is compiled with this header forced in first, so the same names
// wait for the condition and fail the GoogleTest test when it never comes.
#pragma once

#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

// Longer than Qt's 5 s: the suite also runs in a sanitizer build on a busy machine.
#define KESTRANY_TRY_TIMEOUT_MS 10000

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, (timeout)))                          \
        << "timed out waiting for " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, KESTRANY_TRY_TIMEOUT_MS)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                          \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, (timeout)))                          \
        << "timed out waiting for " #expr ": " << (message)
#define QTRY_VERIFY2(expr, message)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, message, KESTRANY_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                       \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, (timeout));                \
        ASSERT_EQ(actual, expected) << "timed out waiting for " #actual " == " #expected;          \
    } while (false)
#define QTRY_COMPARE(actual, expected)                                                             \
    QTRY_COMPARE_WITH_TIMEOUT(actual, expected, KESTRANY_TRY_TIMEOUT_MS)
