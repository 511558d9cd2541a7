// The loopback server's end: idle connections end at once, the requests being answered are
// waited for, so that once shutdown() returns no host call runs and the owner may take the host's
// values away; a bounded end says when a request was still running; a host call that ends the
// server does not wait for itself.
#include "vistaro/server/tests/server_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vistaro_test::HttpAnswer;
using vistaro_test::HttpTestClient;
using vistaro_test::RecordingHost;
using vistaro_test::ServerTest;

// A recording host whose check_skip_ai holds until the test opens the gate, and whose
// close_viewer_windows runs `closing`.
class GatedHost : public RecordingHost {
public:
    // Waits (up to ten seconds, on an event) until a held call has begun; returns whether it has.
    bool wait_until_held()
    {
        std::unique_lock held{lock_};
        return changed_.wait_for(held, 10s, [this] { return holding_ > 0; });
    }
    // Lets every held call go on.
    void open()
    {
        {
            const std::lock_guard held{lock_};
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns whether a held call is running now.
    bool holding() const
    {
        const std::lock_guard held{lock_};
        return holding_ > 0;
    }

    bool check_skip_ai(long long idx) override
    {
        {
            std::unique_lock held{lock_};
            ++holding_;
            changed_.notify_all();
            changed_.wait(held, [this] { return open_; });
        }
        const bool skipped = RecordingHost::check_skip_ai(idx);
        const std::lock_guard held{lock_};
        --holding_;
        return skipped;
    }

    void close_viewer_windows() override
    {
        RecordingHost::close_viewer_windows();
        if (closing)
            closing();
    }

    std::function<void()> closing;  // run by close_viewer_windows; set before the request

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool open_ = false;
};

class ServerShutdownTest : public ServerTest {
protected:
    ServerShutdownTest() { server->set_api(gated); }

    // Sends a check_skip_ai on a connection of its own, on another thread; the host holds it.
    std::future<HttpAnswer> held_request()
    {
        return std::async(std::launch::async, [this, target = path("api/check_skip_ai?idx=1")] {
            HttpTestClient client{port};
            return client.get(target);
        });
    }

    std::shared_ptr<GatedHost> gated = std::make_shared<GatedHost>();
};

TEST_F(ServerShutdownTest, IdleConnectionsEndAtOnceAndTheRequestsBeingAnsweredAreWaitedFor)
{
    HttpTestClient idle{port};
    EXPECT_EQ(idle.get(path("api/get_custom_pois")).status, 200);
    std::future<HttpAnswer> cut = held_request();
    ASSERT_TRUE(gated->wait_until_held());

    struct Outcome {
        bool none_left = false;
        bool call_running = true;  // whether the host call still ran when shutdown() returned
    };
    std::future<Outcome> ended = std::async(std::launch::async, [this] {
        Outcome outcome;
        outcome.none_left = server->shutdown();
        outcome.call_running = gated->holding();
        return outcome;
    });
    // The kept connection that waits for its next request is ended while the other is answered.
    EXPECT_TRUE(idle.server_closed());
    EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout) << "shutdown() returned while a host call ran";

    gated->open();
    const Outcome outcome = ended.get();
    EXPECT_TRUE(outcome.none_left);
    EXPECT_FALSE(outcome.call_running);
    EXPECT_EQ(gated->calls_of("check_skip_ai(1)").size(), 1U);
    // Whether the held request still got its reply depends on whether the end had shut its
    // socket yet when the test saw the idle one close.
    (void)cut.get();
}

TEST_F(ServerShutdownTest, ABoundedEndSaysARequestWasStillBeingAnswered)
{
    std::future<HttpAnswer> cut = held_request();
    ASSERT_TRUE(gated->wait_until_held());
    EXPECT_FALSE(server->shutdown(20ms));
    EXPECT_TRUE(gated->holding());
    gated->open();
    EXPECT_TRUE(server->shutdown());
    EXPECT_FALSE(gated->holding());
    EXPECT_EQ(cut.get().status, 0U);
}

TEST_F(ServerShutdownTest, AHostCallThatEndsTheServerDoesNotWaitForItsOwnConnection)
{
    std::promise<bool> ended;
    gated->closing = [this, &ended] { ended.set_value(server->shutdown(30s)); };
    HttpTestClient client{port};
    EXPECT_EQ(client.get(path("api/close_viewer")).status, 200);
    std::future<bool> none_left = ended.get_future();
    EXPECT_TRUE(none_left.get());
    EXPECT_TRUE(client.server_closed());
}

} // namespace
