/*
 * Checks that ids rise strictly even when they are made faster than the clock ticks, that their
 * text is plain decimal, and that they stay close to the system clock.
 */
#include "model/time_id.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace kestrany;

TEST(TimeIdTest, IdsMadeInATightLoopAreDistinctAndIncreasing) {
    int64_t previous = nextTimeIdMicros();
    for (int i = 0; i < 100000; ++i) {
        const int64_t id = nextTimeIdMicros();
        ASSERT_GT(id, previous) << "at " << i;
        previous = id;
    }
    const QString text = nextTimeId();
    EXPECT_EQ(text, QString::number(text.toLongLong()));
    EXPECT_GT(text.toLongLong(), previous);
}

TEST(TimeIdTest, IdIsTheTimeInMicroseconds) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const int64_t id = nextTimeIdMicros();
    // Earlier tests may have run ahead of the clock by one per id made.
    EXPECT_GE(id, now);
    // The 100000 ids made above can run only about 0.1 s ahead, well within these ten seconds.
    EXPECT_LT(id - now, 10'000'000);
}
