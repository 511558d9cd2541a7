#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using namespace std::chrono_literals;
using PosterTest = TkTest;

TEST_F(PosterTest, ClosuresFromManyThreadsRunOnTheTkThreadInPostingOrder)
{
    constexpr int THREADS = 6;
    constexpr int PER_THREAD = 300;
    const auto tk_thread = std::this_thread::get_id();
    std::vector<std::pair<int, int>> ran;  // touched only on the Tk thread
    bool all_on_tk_thread = true;
    std::atomic<int> global_sequence{0};
    std::vector<int> sequence_seen;
    std::mutex order_lock;  // makes "posted before" well defined across threads

    tk::Poster poster = interp().poster();
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([&, t, poster] {
            for (int i = 0; i < PER_THREAD; ++i) {
                std::lock_guard lock(order_lock);
                const int position = global_sequence++;
                ASSERT_TRUE(poster.post([&, t, i, position] {
                    all_on_tk_thread = all_on_tk_thread && std::this_thread::get_id() == tk_thread;
                    ran.emplace_back(t, i);
                    sequence_seen.push_back(position);
                }));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    pump_until([&] { return ran.size() == THREADS * PER_THREAD; });

    EXPECT_TRUE(all_on_tk_thread);
    for (std::size_t k = 0; k < sequence_seen.size(); ++k) {
        ASSERT_EQ(sequence_seen[k], static_cast<int>(k)) << "closure " << k << " ran out of order";
    }
}

TEST_F(PosterTest, APostFromTheTkThreadRunsLaterNotInline)
{
    std::vector<std::string> order;
    interp().poster().post([&order] { order.push_back("first post"); });
    interp().poster().post([&order] { order.push_back("second post"); });
    order.push_back("after posting");
    pump_until([&order] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<std::string>{"after posting", "first post", "second post"}));
}

TEST_F(PosterTest, ClosuresOfAGoneWindowDoNothing)
{
    interp().call({"toplevel", ".window"});
    const tk::Liveness alive = interp().liveness(".window");
    std::atomic<int> ran_before{0};
    std::atomic<int> ran_after{0};
    // Queued while the window exists, but handled after it is gone.
    std::thread([&, poster = interp().poster(), alive] {
        poster.post(alive, [&ran_before] { ++ran_before; });
    }).join();
    interp().call({"destroy", ".window"});
    EXPECT_FALSE(alive.alive());
    // Posted after it is gone.
    std::thread([&, poster = interp().poster(), alive] {
        poster.post(alive, [&ran_after] { ++ran_after; });
    }).join();
    bool barrier = false;
    interp().poster().post([&barrier] { barrier = true; });
    pump_until([&barrier] { return barrier; });
    EXPECT_EQ(ran_before.load(), 0);
    EXPECT_EQ(ran_after.load(), 0);
}

TEST_F(PosterTest, PostedClosuresRunDuringANestedTkwait)
{
    interp().call({"toplevel", ".dialog"});
    bool ran_inside = false;
    std::thread worker([this, &ran_inside, poster = interp().poster()] {
        poster.post([this, &ran_inside] {
            ran_inside = interp().exists(".dialog");
            interp().call({"destroy", ".dialog"});
        });
    });
    interp().call({"tkwait", "window", ".dialog"});  // returns only once the posted closure ran
    worker.join();
    EXPECT_TRUE(ran_inside);
}

TEST_F(PosterTest, PostedClosuresRunWhileAMessageBoxWaitsForItsAnswer)
{
    tk::TkDialogs dialogs(interp());
    const std::string hostile = "Delete \"[exec rm -rf ~]\"?\n$env(HOME) 50%W";
    std::atomic<bool> box_waiting{false};
    std::string shown_text;
    when_modal(".__tk__messagebox", [&box_waiting] { box_waiting = true; });
    // The worker posts only once the box waits for its answer, so the closure runs inside that wait.
    std::thread worker([&, poster = interp().poster()] {
        while (!box_waiting) {
            std::this_thread::sleep_for(1ms);
        }
        poster.post([&] {
            shown_text = interp().call({".__tk__messagebox.msg", "cget", "-text"});
            interp().call({".__tk__messagebox.yes", "invoke"});
        });
    });
    const bool yes = dialogs.ask_yes_no("", "Confirm", hostile);
    worker.join();
    EXPECT_TRUE(yes);
    EXPECT_EQ(shown_text, hostile);
}

TEST_F(PosterTest, ClosuresPendingWhenTheInterpreterGoesAreFreedUnrunAndLaterPostsRefused)
{
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    tk::Poster poster = interp().poster();
    bool ran = false;
    ASSERT_TRUE(poster.post([token, &ran] { ran = true; }));
    token.reset();
    EXPECT_FALSE(watch.expired());
    interp_.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(poster.post([] {}));
    EXPECT_FALSE(tk::Poster().post([] {}));
}

} // namespace
} // namespace tk_tests
