/*
 * Drives a bounded cache of thumbnail bytes through puts, gets, removals and clears, and tells
 * from later lookups which entry was dropped. The lookups are not neutral: a get makes its key the
 * most recently used, so the order of the expectations decides what the next put evicts.
 */
#include "vistaro/server/thumb_lru.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vistaro::ThumbLRU;

// Fills a cache with the keys "k0" .. "k<n-1>", oldest first.
void fill(ThumbLRU& cache, int n)
{
    for (int i = 0; i < n; ++i)
        cache.put("k" + std::to_string(i), "bytes" + std::to_string(i));
}

TEST(ThumbLRU, TheFiveHundredAndFirstKeyEvictsTheLeastRecentlyUsedOnly)
{
    ThumbLRU cache;
    // The default size is 500, so putting k0 to k500 exceeds it by one and drops k0 alone.
    fill(cache, 501);
    EXPECT_FALSE(cache.get("k0"));
    EXPECT_EQ(cache.get("k1"), "bytes1");
    EXPECT_EQ(cache.get("k500"), "bytes500");
}

TEST(ThumbLRU, AGetSavesAnEntryFromTheNextEviction)
{
    ThumbLRU cache{3};
    fill(cache, 3);
    ASSERT_EQ(cache.get("k0"), "bytes0");
    // The get above made k0 the newest, so the full cache gives up k1, now the oldest.
    cache.put("new", "n");
    EXPECT_EQ(cache.get("k0"), "bytes0");
    EXPECT_FALSE(cache.get("k1"));
    EXPECT_EQ(cache.get("k2"), "bytes2");
}

TEST(ThumbLRU, APutOfAPresentKeyReplacesItsBytesWithoutEvictingAndRenewsIt)
{
    ThumbLRU cache{2};
    fill(cache, 2);
    cache.put("k0", "fresh");
    EXPECT_EQ(cache.get("k1"), "bytes1");
    EXPECT_EQ(cache.get("k0"), "fresh");
    cache.put("k2", "bytes2");  // k1 was used before k0's last get
    EXPECT_FALSE(cache.get("k1"));
    EXPECT_EQ(cache.get("k0"), "fresh");
}

TEST(ThumbLRU, ClearEmptiesAndTheCacheFillsAgain)
{
    ThumbLRU cache{2};
    fill(cache, 2);
    cache.clear();
    EXPECT_FALSE(cache.get("k0"));
    EXPECT_FALSE(cache.get("k1"));
    // Three keys go into two places, so k0 falls out; the size limit survives the clear.
    fill(cache, 3);
    EXPECT_FALSE(cache.get("k0"));
    EXPECT_EQ(cache.get("k2"), "bytes2");
}

TEST(ThumbLRU, RemoveDropsOneEntryAndFreesItsPlace)
{
    ThumbLRU cache{2};
    fill(cache, 2);
    cache.remove("k0");
    cache.remove("missing");
    EXPECT_FALSE(cache.get("k0"));
    cache.put("k2", "bytes2");  // fits without evicting k1
    EXPECT_EQ(cache.get("k1"), "bytes1");
    EXPECT_EQ(cache.get("k2"), "bytes2");
}

TEST(ThumbLRU, SharedBytesOutliveTheirEvictionAndReplacement)
{
    // A reply still being written holds the bytes it was given.
    ThumbLRU cache{1};
    cache.put("k", "old");
    // The shared handle keeps its bytes alive, so neither the replacement nor the eviction below
    // can free them while it is held.
    const auto held = cache.share("k");
    ASSERT_TRUE(held);
    cache.put("k", "new");
    cache.put("other", "o");
    EXPECT_EQ(*held, "old");
    EXPECT_FALSE(cache.share("k"));
}

TEST(ThumbLRU, AbsentKeyGivesNothing)
{
    ThumbLRU cache;
    EXPECT_EQ(cache.get("missing"), std::nullopt);
}

} // namespace
