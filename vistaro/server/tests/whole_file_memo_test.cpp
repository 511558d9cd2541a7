/*
 * Checks when a whole-file memo may answer that a file is known to be whole. Each test builds
 * stamps with changed(), relative to the fixed time CHECKED, so no real file or clock is involved.
 * A stamp goes in through remember(), whose result tells whether it was accepted, and
 * known_whole() then has to match both name and stamp.
 */
#include "vistaro/server/whole_file_memo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using vistaro::WHOLE_FILE_SETTLE;
using vistaro::WholeFileMemo;
using vistaro::WholeFileStamp;

const std::chrono::system_clock::time_point CHECKED{std::chrono::seconds{1'800'000'000}};

// A stamp of a file last changed `before` the check.
WholeFileStamp changed(std::chrono::nanoseconds before)
{
    // A negative `before` gives a time after the check; 1h gives 1'799'996'400 s, counted in
    // nanoseconds.
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>((CHECKED - before).time_since_epoch()).count();
    return WholeFileStamp{.device = 2049, .inode = 77, .size = 5000, .mtime_ns = at, .ctime_ns = at};
}

TEST(WholeFileMemo, KnowsAFileOnlyWithTheVeryStampItWasFoundWholeWith)
{
    WholeFileMemo memo;
    const WholeFileStamp stamp = changed(1h);
    ASSERT_TRUE(memo.remember("a.jpg", stamp, CHECKED));
    EXPECT_TRUE(memo.known_whole("a.jpg", stamp));
    EXPECT_FALSE(memo.known_whole("b.jpg", stamp));
    struct Case {
        const char* what;
        void (*change)(WholeFileStamp&);
    };
    // Each case alters one field of a fresh copy, so a field left out of the comparison fails
    // under its own label.
    const Case cases[] = {
        {"another file system", [](WholeFileStamp& s) { ++s.device; }},
        {"another file put in its place", [](WholeFileStamp& s) { ++s.inode; }},
        {"another size", [](WholeFileStamp& s) { --s.size; }},
        {"written again", [](WholeFileStamp& s) { ++s.mtime_ns; }},
        {"written again, its modification time put back", [](WholeFileStamp& s) { ++s.ctime_ns; }},
    };
    for (const Case& c : cases) {
        WholeFileStamp other = stamp;
        c.change(other);
        EXPECT_FALSE(memo.known_whole("a.jpg", other)) << c.what;
    }
    memo.forget("a.jpg");
    EXPECT_FALSE(memo.known_whole("a.jpg", stamp));
}

TEST(WholeFileMemo, AFileChangedJustBeforeItsCheckIsNotRememberedAndForgetsItsEarlierEntry)
{
    // Changed again within one tick of the file clock, such a file could keep its stamp.
    WholeFileMemo memo;
    ASSERT_TRUE(memo.remember("a.jpg", changed(1h), CHECKED));
    // One nanosecond short of the settling time is refused here; one nanosecond past it is
    // accepted for c.jpg below. The exact limit is not tested.
    const WholeFileStamp fresh = changed(WHOLE_FILE_SETTLE - 1ns);
    EXPECT_FALSE(memo.remember("a.jpg", fresh, CHECKED));
    EXPECT_FALSE(memo.known_whole("a.jpg", fresh));
    EXPECT_FALSE(memo.known_whole("a.jpg", changed(1h)));
    EXPECT_FALSE(memo.remember("b.jpg", changed(-1s), CHECKED)) << "changed after the check began";
    EXPECT_TRUE(memo.remember("c.jpg", changed(WHOLE_FILE_SETTLE + 1ns), CHECKED));
    // Only c.jpg is left: a.jpg lost its entry and b.jpg never got one.
    EXPECT_EQ(memo.size(), 1U);
}

TEST(WholeFileMemo, HoldsNoMoreThanItsBound)
{
    WholeFileMemo memo{3};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(memo.remember("f" + std::to_string(i) + ".jpg", changed(1h), CHECKED));
    EXPECT_EQ(memo.size(), 3U);
    EXPECT_TRUE(memo.known_whole("f9.jpg", changed(1h))) << "the newest entry stays";
}

} // namespace
