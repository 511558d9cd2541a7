// The AI analysis window with real agents over scripted services, its poll ticks driven by hand:
// counters and labels, and an agent removed and another added while the removed one still
// analyses.

#include "ortelo/ui/ai_window/tests/ai_window_test_support.hpp"

#include <filesystem>
#include <map>
#include <mutex>

#include "tk/testing/event_pump.hpp"

namespace ortelo_ai_window_test {
namespace {

using namespace std::chrono_literals;

class AiWindowAgentsTest : public AiWindowTest {
protected:
    // The setup of a window with real agents whose requests answer at once unless a gate holds them.
    ortelo::ui::AiWindowSetup scripted()
    {
        ortelo::ui::AiWindowSetup setup;
        setup.poll_by_timer = false;
        setup.services.analyse = [this](const std::string& filepath, const GeoInfo&) {
            std::shared_ptr<platform::Event> gate;
            {
                const std::lock_guard lock(mutex_);
                ++analysed_[name_of(filepath)];
                if (const auto it = gates_.find(name_of(filepath)); it != gates_.end()) {
                    gate = it->second;
                }
            }
            if (gate) {
                (void)gate->wait_for(60s);
            }
            ortelo::AiResult result;
            result.description = "About " + name_of(filepath);
            return std::optional<ortelo::AiResult>(result);
        };
        setup.services.write = [this](const std::string& filepath, const std::string&, const std::vector<std::string>&,
                                      const std::string&) {
            const std::lock_guard lock(mutex_);
            ++written_[name_of(filepath)];
            return std::pair<bool, std::string>{true, "1 image files updated"};
        };
        setup.services.forget_meta = [](const std::string&) {};
        setup.services.mark_skipped = [](const std::string&) { return std::pair<bool, std::string>{true, ""}; };
        setup.services.queue_wait = 5ms;
        setup.services.pause_step = 5ms;
        return setup;
    }

    // Returns the file name of a path.
    static std::string name_of(const std::string& filepath) { return std::filesystem::path(filepath).filename().string(); }

    // Returns the file name a card shows, or "".
    std::string shown(int row, int col) const
    {
        const auto it = window_->_grid_state.find({row, col});
        return it == window_->_grid_state.end() ? "" : name_of(it->second.first);
    }

    // Polls by hand until `done` holds.
    void poll_until(const std::function<bool()>& done)
    {
        tk::testing::pump_until([&] {
            if (!window_->_done) {
                window_->_poll_results();
            }
            return done();
        });
    }

    // Returns how often a photo was analysed.
    int analysed(const std::string& name)
    {
        const std::lock_guard lock(mutex_);
        return analysed_[name];
    }

    std::mutex mutex_;
    std::map<std::string, int> analysed_;
    std::map<std::string, int> written_;
    std::map<std::string, std::shared_ptr<platform::Event>> gates_;
};

// Returns tasks for these names (files that need not exist: the cards stay empty).
std::vector<AiTask> tasks_of(std::initializer_list<const char*> names)
{
    std::vector<AiTask> tasks;
    for (const char* name : names) {
        tasks.emplace_back(std::string("/no/such/folder/") + name, GeoInfo{});
    }
    return tasks;
}

TEST_F(AiWindowAgentsTest, ProgressAndTheEstimate)
{
    auto& window = build(tasks_of({"a.jpg"}));
    window._stats.total = 30;
    window._stats.ok = 3;
    window._stats.skip = 1;
    window._stats.fail = 1;
    window._update_progress();
    EXPECT_EQ(call({window._progress_lbl, "cget", "-text"}), "5 / 30");
    EXPECT_EQ(call({window._pb, "cget", "-value"}), "5");
    EXPECT_EQ(call({window._timing_lbl, "cget", "-text"}), "") << "no estimate before the first analysed photo";
    window.state->pool.add_timing(10.0);
    window.state->pool.add_timing(14.0);
    window._update_progress();
    EXPECT_EQ(call({window._timing_lbl, "cget", "-text"}), "~12.0s/img | ETA 5min");
}

TEST_F(AiWindowAgentsTest, ARateLimitPausesTheRunAndCountsNothingYet)
{
    auto& window = build(tasks_of({"a.jpg", "b.jpg"}));
    const std::string error = "Error code: 429 - " + std::string(200, 'x');
    window.state->reports.put({0, 0, "/no/such/folder/a.jpg", GeoInfo{}, ortelo::AiResult::failure(error),
                               ortelo::ui::AgentStatus::rate_limit});
    window._poll_results();
    EXPECT_TRUE(control_.pause_flag->is_set());
    EXPECT_EQ(call({window._pause_btn, "cget", "-text"}), "Resume");
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "⚠️ Rate limited! Paused. " + error.substr(0, 80));
    EXPECT_EQ(window._stats.fail, 0);
    EXPECT_EQ(call({window._progress_lbl, "cget", "-text"}), "0 / 2");

    // Its outcome after Resume counts once; a second outcome for the same photo does not.
    tk::testing::click(*interp_, window._pause_btn);
    EXPECT_FALSE(control_.pause_flag->is_set());
    ortelo::AiResult ok;
    ok.description = std::string(200, 'd');
    for (int i = 0; i < 2; ++i) {
        window.state->reports.put({0, 0, "/no/such/folder/a.jpg", GeoInfo{}, ok, ortelo::ui::AgentStatus::ok});
    }
    window._poll_results();
    EXPECT_EQ(window._stats.ok, 1);
    EXPECT_EQ(call({window._progress_lbl, "cget", "-text"}), "1 / 2");
    ASSERT_FALSE(window_log_.empty());
    EXPECT_EQ(window_log_.front(), (std::pair<std::string, std::string>{"success", "  a.jpg - " + std::string(80, 'd')}));
}

TEST_F(AiWindowAgentsTest, AllPhotosAreCountedOnceAndThePhaseFinishes)
{
    auto& window = build(tasks_of({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}), 2, scripted());
    poll_until([&] { return window._done; });
    EXPECT_EQ(window._stats.ok, 5);
    EXPECT_EQ(call({window._progress_lbl, "cget", "-text"}), "5 / 5");
    EXPECT_EQ(call({window._status_lbl, "cget", "-text"}), "✅ Complete: 5 analyzed, 0 skipped, 0 failed");
    EXPECT_EQ(window._workers_alive, 0);
    EXPECT_NE(run_log().find("AI window: starting, 5 tasks, 2 workers"), std::string::npos);
    int success_lines = 0;
    for (const auto& [level, message] : window_log_) {
        success_lines += level == "success" ? 1 : 0;
    }
    EXPECT_EQ(success_lines, 5);
}

TEST_F(AiWindowAgentsTest, RemoveThenAddWhileTheRemovedAgentStillAnalyses)
{
    gates_["a.jpg"] = std::make_shared<platform::Event>();
    gates_["b.jpg"] = std::make_shared<platform::Event>();
    auto& window = build(tasks_of({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}), 2, scripted());
    poll_until([&] { return shown(1, 1) == "b.jpg" && shown(2, 1) != ""; });
    const std::string queued = shown(2, 1);

    // Remove column 1: its agent keeps analysing b; the photo in its queue goes back to the pool.
    tk::testing::click(*interp_, window._remove_btn);
    EXPECT_EQ(window._num_workers, 1);
    EXPECT_FALSE(window._cards.contains({0, 1}));
    EXPECT_TRUE(window.state->pool.is_free("/no/such/folder/" + queued));

    // Add a column at once: a new agent (id 2) serves column 1 and is handed the free photo first.
    tk::testing::click(*interp_, window._add_btn);
    EXPECT_EQ(window._num_workers, 2);
    EXPECT_EQ(window._next_worker_id, 3U);
    EXPECT_TRUE(window._worker_queues.contains(1)) << "the removed agent's entries stay until their clean-up";
    EXPECT_EQ(shown(2, 1), queued);

    // b's outcome arrives from the removed agent: shown in the new column 1, counted once.
    gates_["b.jpg"]->set();
    gates_["a.jpg"]->set();
    poll_until([&] { return window._done; });
    EXPECT_EQ(window._stats.ok, 5);
    EXPECT_EQ(window._stats.fail, 0);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
        EXPECT_EQ(analysed(name), 1) << name;
    }
    pump_past(2100ms);
    EXPECT_FALSE(window._worker_queues.contains(1)) << "cleaned up 2000 ms after the removal";
}

TEST_F(AiWindowAgentsTest, AddAndRemoveDoNothingOnceDoneAndOneAgentStays)
{
    auto& window = build(tasks_of({"a.jpg"}), 3, scripted());
    tk::testing::click(*interp_, window._remove_btn);
    tk::testing::click(*interp_, window._remove_btn);
    tk::testing::click(*interp_, window._remove_btn);
    EXPECT_EQ(window._num_workers, 1);
    EXPECT_EQ(call({"wm", "minsize", window.path}), "600 700");
    poll_until([&] { return window._done; });
    tk::testing::click(*interp_, window._add_btn);
    EXPECT_EQ(window._num_workers, 1);
}

} // namespace
} // namespace ortelo_ai_window_test
