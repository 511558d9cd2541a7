#include "platform/work_pool.hpp"

#include "platform/event.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Waits until `condition` holds, at most 10 s; returns whether it did.
template <typename Condition>
bool eventually(const Condition& condition)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(WorkPool, AJobThatDoesNotEndHoldsOnlyItsOwnThreadWhileTheOthersTakeEveryLaterJob)
{
    platform::Event release;
    platform::WorkPool pool{3};
    std::future<int> stuck = pool.submit([&release] {
        release.wait();
        return -1;
    });
    std::vector<std::future<int>> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(pool.submit([i] { return i; }));
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(later[static_cast<std::size_t>(i)].wait_for(10s), std::future_status::ready) << "job " << i;
        EXPECT_EQ(later[static_cast<std::size_t>(i)].get(), i);
    }
    EXPECT_EQ(stuck.wait_for(0ms), std::future_status::timeout);
    release.set();
    EXPECT_EQ(stuck.get(), -1);
}

TEST(WorkPool, JobsStartInTheOrderGivenAndNoMoreRunAtOnceThanThreads)
{
    platform::Event release;
    platform::WorkPool pool{4};
    std::mutex lock;
    std::vector<int> started;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::future<void>> jobs;
    for (int i = 0; i < 12; ++i) {
        jobs.push_back(pool.submit([&, i] {
            {
                const std::scoped_lock held{lock};
                started.push_back(i);
            }
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            release.wait();
            --running;
        }));
    }
    ASSERT_TRUE(eventually([&] { return running.load() == 4; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(running.load(), 4) << "a fifth job started while four ran";
    release.set();
    for (auto& job : jobs) {
        job.get();
    }
    EXPECT_EQ(most.load(), 4);
    // Each of the first four started before any later one (they all waited for the release).
    ASSERT_EQ(started.size(), 12U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LT(started[i], 4) << "position " << i;
    }
    for (std::size_t i = 4; i < 12; ++i) {
        EXPECT_GE(started[i], 4) << "position " << i;
    }
}

TEST(WorkPool, AJobsErrorReachesItsFutureAndTheEndDropsTheJobsNotStarted)
{
    platform::Event release;
    platform::Event began;
    std::future<int> failing;
    std::future<void> running;
    std::future<void> dropped;
    std::atomic<bool> dropped_ran{false};
    std::thread letting_go;
    {
        platform::WorkPool pool{1};
        failing = pool.submit([]() -> int { throw std::runtime_error{"no answer"}; });
        running = pool.submit([&release, &began] {
            began.set();
            release.wait();
        });
        dropped = pool.submit([&dropped_ran] { dropped_ran = true; });
        EXPECT_THROW(failing.get(), std::runtime_error);
        // The second job must be running before the end, or the end drops it too.
        began.wait();
        // The end drops the job not started, then waits for the running one: let that go once
        // the drop is seen.
        letting_go = std::thread{[&release, &dropped] {
            dropped.wait();
            release.set();
        }};
    }
    letting_go.join();
    EXPECT_NO_THROW(running.get());
    try {
        dropped.get();
        ADD_FAILURE() << "a job not started ran or gave a value";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
    EXPECT_FALSE(dropped_ran.load());
}
