#include "platform/event.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Event, StartsClearAndFollowsSetAndClear)
{
    platform::Event event;
    EXPECT_FALSE(event.is_set());
    EXPECT_FALSE(event.wait_for(1ms));
    event.set();
    EXPECT_TRUE(event.is_set());
    EXPECT_TRUE(event.wait_for(0ms));
    event.clear();
    EXPECT_FALSE(event.is_set());
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    platform::Event event;
    std::thread setter{[&] {
        std::this_thread::sleep_for(20ms);
        event.set();
    }};
    EXPECT_TRUE(event.wait_for(10s));
    setter.join();
}
