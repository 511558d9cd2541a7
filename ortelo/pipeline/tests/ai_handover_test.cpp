#include "ortelo/pipeline/ai_handover.hpp"

#include "ortelo/location/tests/web_test_support.hpp"

#include <gmock/gmock.h>

#include <deque>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// An AI window stand-in whose state the test sets.
class FakeWindow : public AiWindowView {
public:
    [[nodiscard]] bool exists() const override { return exists_; }
    [[nodiscard]] bool done() const override { return done_; }
    [[nodiscard]] bool keeps_verdict() const override { return keeps_verdict_; }
    void stop() override
    {
        ++stops;
        done_ = true;
        exists_ = false;
    }
    void destroy() override
    {
        ++destroys;
        exists_ = false;
    }
    void set_close_handler(std::function<void()> handler) override { close_box = std::move(handler); }

    bool exists_ = true;
    bool done_ = false;
    bool keeps_verdict_ = false;
    int stops = 0;
    int destroys = 0;
    std::function<void()> close_box;
};

// A GUI thread played by the test: posts and timers queue up until the test runs them.
class ManualGui {
public:
    // Returns the scheduler that queues into this object.
    GuiScheduler scheduler(bool accept_posts = true)
    {
        return {[this, accept_posts](std::function<void()> fn) {
                    if (accept_posts) {
                        posts_.push_back(std::move(fn));
                    }
                    return accept_posts;
                },
                [this](std::chrono::milliseconds delay, std::function<void()> fn) {
                    timers_.emplace_back(delay, std::move(fn));
                }};
    }
    // Runs the queued posts.
    void run_posts()
    {
        while (!posts_.empty()) {
            auto fn = std::move(posts_.front());
            posts_.pop_front();
            fn();
        }
    }
    // Runs the earliest pending timer; returns its delay.
    std::chrono::milliseconds fire_timer()
    {
        auto [delay, fn] = std::move(timers_.front());
        timers_.pop_front();
        fn();
        return delay;
    }
    // Returns how many timers are pending.
    [[nodiscard]] std::size_t pending_timers() const noexcept { return timers_.size(); }

private:
    std::deque<std::function<void()>> posts_;
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
};

class AiHandoverTest : public web_test::WebServiceTest {
protected:
    // Opens a window through a launcher over `gui_`; returns the event the worker would wait on.
    std::shared_ptr<platform::Event> open(AiWindowFactory factory, bool accept_posts = true)
    {
        auto event = std::make_shared<platform::Event>();
        const auto launcher = make_ai_window_launcher(gui_.scheduler(accept_posts), std::move(factory));
        AiWindowRequest request;
        request.image_tasks = {{"/photos/a.jpg", GeoInfo{}}};
        request.control = RunControl::fresh();
        launcher(std::move(request), event);
        return event;
    }

    // Returns a factory that hands out `window_` and remembers the request's tasks.
    AiWindowFactory factory()
    {
        return [this](const AiWindowRequest& request) {
            tasks_ = request.image_tasks.size();
            return window_;
        };
    }

    ManualGui gui_;
    std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
    std::size_t tasks_ = 0;
};

TEST_F(AiHandoverTest, AFinishedWindowIsFoundByThePollAndDestroyed)
{
    const auto event = open(factory());
    EXPECT_EQ(tasks_, 0U);  // nothing happens before the GUI thread runs the post
    gui_.run_posts();
    EXPECT_EQ(tasks_, 1U);
    EXPECT_EQ(gui_.fire_timer(), 1000ms);
    EXPECT_FALSE(event->is_set());
    EXPECT_EQ(gui_.fire_timer(), 500ms);
    window_->done_ = true;
    EXPECT_EQ(gui_.fire_timer(), 500ms);
    EXPECT_TRUE(event->is_set());
    EXPECT_EQ(window_->destroys, 1);
    EXPECT_EQ(gui_.pending_timers(), 0U);
    EXPECT_EQ(log_count("AI window: creating..."), 1);
    EXPECT_EQ(log_count("AI window: created OK"), 1);
    EXPECT_EQ(log_count("AI window: close event"), 1);
}

TEST_F(AiHandoverTest, TheCloseBoxStopsTheWindowAndReleasesTheWorkerAtOnce)
{
    const auto event = open(factory());
    gui_.run_posts();
    ASSERT_TRUE(window_->close_box);
    window_->close_box();
    EXPECT_EQ(window_->stops, 1);
    EXPECT_TRUE(event->is_set());
    // The poll then finds the window gone and ends.
    gui_.fire_timer();
    EXPECT_EQ(gui_.pending_timers(), 0U);
    EXPECT_EQ(log_count("AI window: close event"), 1);
}

TEST_F(AiHandoverTest, AFinishedWindowWithAVerdictToReadReleasesTheWorkerAndStaysUntilClosed)
{
    const auto event = open(factory());
    gui_.run_posts();
    EXPECT_EQ(gui_.fire_timer(), 1000ms);
    window_->done_ = true;
    window_->keeps_verdict_ = true;
    EXPECT_EQ(gui_.fire_timer(), 500ms);
    EXPECT_TRUE(event->is_set()) << "the run goes on while the verdict is shown";
    EXPECT_EQ(window_->destroys, 0);
    ASSERT_EQ(gui_.pending_timers(), 1U) << "the open window is still watched";
    gui_.fire_timer();
    EXPECT_EQ(window_->destroys, 0);
    // Nothing left to read (a skip mark written after all): the next poll closes it.
    window_->keeps_verdict_ = false;
    gui_.fire_timer();
    EXPECT_EQ(window_->destroys, 1);
    EXPECT_EQ(gui_.pending_timers(), 0U);
    EXPECT_EQ(log_count("AI window: close event"), 1);

    // The user closes a kept window with its close box: the watch ends at its next poll.
    window_ = std::make_shared<FakeWindow>();
    (void)open(factory());
    gui_.run_posts();
    gui_.fire_timer();
    window_->done_ = true;
    window_->keeps_verdict_ = true;
    gui_.fire_timer();
    window_->close_box();
    gui_.fire_timer();
    EXPECT_EQ(gui_.pending_timers(), 0U);
    EXPECT_EQ(window_->destroys, 0);
    EXPECT_EQ(log_count("AI window: close event"), 2) << "once for each window";
}

TEST_F(AiHandoverTest, AWindowGoneByItsOwnQuitIsSeenAtTheNextPoll)
{
    const auto event = open(factory());
    gui_.run_posts();
    window_->exists_ = false;
    gui_.fire_timer();
    EXPECT_TRUE(event->is_set());
    EXPECT_EQ(window_->destroys, 0);
}

TEST_F(AiHandoverTest, EveryFailureToShowTheWindowReleasesTheWorker)
{
    struct Case {
        const char* what;
        AiWindowFactory factory;
        bool accept_posts;
        const char* log_line;
    };
    const std::vector<Case> cases{
        {"factory fails", [](const AiWindowRequest&) -> std::shared_ptr<AiWindowView> { throw std::runtime_error("no Tk"); },
         true, "AI window error: no Tk"},
        {"no window made", [](const AiWindowRequest&) { return std::shared_ptr<AiWindowView>{}; }, true,
         "AI window error: the window could not be made"},
        {"no factory", AiWindowFactory{}, true, "[ERROR] AI window: no root"},
        {"GUI gone", AiWindowFactory{}, false, "[ERROR] AI window: no root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = log_count(c.log_line);
        const auto event = open(c.factory, c.accept_posts);
        gui_.run_posts();
        EXPECT_TRUE(event->is_set());
        EXPECT_EQ(log_count(c.log_line), before + 1);
        EXPECT_EQ(gui_.pending_timers(), 0U);
    }
}

} // namespace
} // namespace ortelo
