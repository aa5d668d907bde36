/*
 * Checks the least-recently-used behaviour of the diff result cache, first on DiffResultCache
 * alone and then through AppState, which sizes its own cache from the preferences. A successful
 * cacheGet counts as a use and moves its entry, so the sequence of lookups inside a test is part
 * of what it checks. order() lists the keys from the oldest use to the newest.
 */
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/diff_result_cache.h"
#include "settings_fixture.h"

#include <gtest/gtest.h>

using namespace kestrany;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

SharedDiffRows rows(const char* line) {
    DiffLine row;
    row.leftLine = 1;
    row.leftContent = s(line);
    return std::make_shared<const DiffRows>(DiffRows{row});
}

TEST(DiffResultCache, EvictsTheLeastRecentlyUsed) {
    DiffResultCache cache(2);
    cache.cachePut(s("A"), rows("a"));
    cache.cachePut(s("B"), rows("b"));
    // This hit moves A behind B. With room for two, the put of C then pushes out B and leaves A,
    // C.
    ASSERT_NE(cache.cacheGet(s("A")), nullptr);
    cache.cachePut(s("C"), rows("c"));
    EXPECT_EQ(cache.cacheGet(s("B")), nullptr) << "A was used after B";
    EXPECT_EQ(cache.order(), (QStringList{s("A"), s("C")}));
}

TEST(DiffResultCache, ReturnsTheStoredListItself) {
    DiffResultCache cache(3);
    const SharedDiffRows stored = rows("a");
    cache.cachePut(s("A"), stored);
    EXPECT_EQ(cache.cacheGet(s("A")).get(), stored.get());
}

TEST(DiffResultCache, ReplacingAKeyMakesItRecentWithoutEvicting) {
    DiffResultCache cache(2);
    cache.cachePut(s("A"), rows("a"));
    cache.cachePut(s("B"), rows("b"));
    const SharedDiffRows newer = rows("a2");
    cache.cachePut(s("A"), newer);
    EXPECT_EQ(cache.size(), 2);
    // Has to be read before the lookup below, because a hit on A would itself move A to the end
    // and hide a replacing put that had not done so.
    EXPECT_EQ(cache.order(), (QStringList{s("B"), s("A")}));
    EXPECT_EQ(cache.cacheGet(s("A")).get(), newer.get());
}

TEST(DiffResultCache, AMissLeavesTheOrder) {
    DiffResultCache cache(3);
    cache.cachePut(s("A"), rows("a"));
    cache.cachePut(s("B"), rows("b"));
    EXPECT_EQ(cache.cacheGet(s("Z")), nullptr);
    EXPECT_EQ(cache.order(), (QStringList{s("A"), s("B")}));
}

TEST(DiffResultCache, CapacitiesBelowOneHoldOneEntry) {
    for (int capacity : {1, 0, -5}) {
        SCOPED_TRACE(capacity);
        DiffResultCache cache(capacity);
        EXPECT_EQ(cache.capacity(), 1);
        cache.cachePut(s("A"), rows("a"));
        ASSERT_NE(cache.cacheGet(s("A")), nullptr) << "a put is always kept";
        cache.cachePut(s("B"), rows("b"));
        EXPECT_EQ(cache.cacheGet(s("A")), nullptr);
        EXPECT_NE(cache.cacheGet(s("B")), nullptr);
        EXPECT_EQ(cache.size(), 1);
    }
}

TEST(DiffResultCache, AppStateReadsTheConfiguredSize) {
    const struct {
        QVariant stored;
        int capacity;
    } cases[] = {{QVariant(), 50}, {5, 5}, {0, 1}, {-3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // A new settings object for each row, so that the row with an invalid QVariant finds no
        // stored value and gets the default of 50.
        kestrany::testing::TempSettings prefs;
        if (c.stored.isValid())
            prefs.store().setValue(s("diffCacheSize"), c.stored);
        ComparisonTabs tabs(&prefs.store(),
                            AutosaveConfig{s("/nonexistent/autosave.kestrany"), {}});
        AppState state(&tabs, &prefs.store(), {});
        state.cachePut(s("early"), rows("x"));
        state.loadAppState();
        EXPECT_EQ(state.diffCacheCapacity(), c.capacity);
        EXPECT_EQ(state.cacheGet(s("early")), nullptr) << "the load starts an empty cache";
        // Puts one entry more than fits: at capacity 5 the keys 0 to 5 go in, so 0 is gone and 5
        // is present.
        for (int i = 0; i < c.capacity + 1; ++i)
            state.cachePut(QString::number(i), rows("r"));
        EXPECT_EQ(state.cacheGet(s("0")), nullptr);
        EXPECT_NE(state.cacheGet(QString::number(c.capacity)), nullptr);
    }
}

} // namespace
