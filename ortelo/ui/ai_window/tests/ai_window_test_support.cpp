/*
 * Scripts the task source and runs the fixture that the window tests share. SetUp prepares logging
 * and a Tk interpreter, build puts a window on it, and TearDown takes both down in reverse. The
 * callbacks wired here append to fixture members, which a test reads afterwards.
 */
#include "ortelo/ui/ai_window/tests/ai_window_test_support.hpp"

#include <cstdlib>

#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "testing/photo_fixtures.hpp"
#include "tk/testing/event_pump.hpp"

namespace ortelo_ai_window_test {

std::optional<AiTask> ScriptedTasks::claim_next_excluding(const std::set<std::string>& exclude)
{
    // Recorded before the empty check, so a claim that gets nothing still leaves its exclusion
    // set.
    exclusions.push_back(exclude);
    if (tasks.empty()) {
        return std::nullopt;
    }
    AiTask task = tasks.front();
    tasks.erase(tasks.begin());
    return task;
}

void AiWindowTest::SetUp()
{
    const char* display = std::getenv("DISPLAY");
    // The failure returns from here and the test body is skipped, but TearDown still runs, with
    // window_, interp_ and sink_ empty.
    if (display == nullptr || *display == '\0') {
        GTEST_FAIL() << "DISPLAY is not set: window tests need an X server (ctest runs each test through with_display)";
    }
    ortelo::start_up();
    testing_kit::start_vips();
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(run_log_);
    ortelo::log().sinks().push_back(sink_);
    interp_.emplace();
    interp_->set_error_reporter([this](std::string_view message) { errors_.emplace_back(message); });
}

void AiWindowTest::TearDown()
{
    EXPECT_TRUE(errors_.empty()) << "reported error: " << (errors_.empty() ? "" : errors_.front());
    // The window was built on this interpreter, so it goes first.
    window_.reset();
    interp_.reset();
    // The sink writes into this fixture's run_log_; left in the logger, it would write to a
    // destroyed stream in later tests.
    std::erase(ortelo::log().sinks(), sink_);
}

AIAnalysisWindow& AiWindowTest::build(std::vector<AiTask> tasks, double agents,
                                      std::optional<ortelo::ui::AiWindowSetup> setup)
{
    ortelo::S.set("ai_agents", agents);
    ortelo::AiWindowRequest request;
    request.image_tasks = std::move(tasks);
    request.control = control_;
    request.log_callback = [this](const std::string& level, const std::string& message) {
        window_log_.emplace_back(level, message);
    };
    if (!setup) {
        setup.emplace();
        setup->task_source = &source_;
        setup->start_agents = false;
    }
    // Applies to a caller's setup too, replacing any flag_corrupt it brought.
    setup->flag_corrupt = [this](const std::string& filepath) { flagged_.push_back(filepath); };
    window_ = std::make_unique<AIAnalysisWindow>(*interp_, ".", request, std::move(*setup));
    return *window_;
}

void AiWindowTest::pump_past(std::chrono::milliseconds delay)
{
    tk::testing::pump_past(*interp_, delay);
}

GeoInfo place(std::string country, std::string city, std::string sublocation, std::string poi)
{
    GeoInfo geo;
    geo.country = std::move(country);
    geo.city = std::move(city);
    geo.sublocation = std::move(sublocation);
    geo.poi = std::move(poi);
    return geo;
}

} // namespace ortelo_ai_window_test
