#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "ortelo/ui/ai_window/ai_analysis_window.hpp"
#include "testing/temp_folder.hpp"
#include "tk/interp.hpp"

namespace ortelo_ai_window_test {

using ortelo::AiTask;
using ortelo::GeoInfo;
using ortelo::ui::AIAnalysisWindow;

// A scripted task pool for the NEXT cards: hands out its tasks in order and records what it was asked.
class ScriptedTasks : public ortelo::ui::NextTaskSource {
public:
    bool accepts_refill(int) override { return true; }
    std::optional<AiTask> claim_next_excluding(const std::set<std::string>& exclude) override;
    void feed_worker(int col, const AiTask& task) override { fed.emplace_back(col, task.first); }

    std::vector<AiTask> tasks;                          // handed out front first
    std::vector<std::set<std::string>> exclusions;      // the exclusion set of every claim
    std::vector<std::pair<int, std::string>> fed;       // (column, path) of every hand-over
};

// A fresh data folder, run log and Tk interpreter per test; the window's run-log lines are
// collected, undecodable photos recorded and every reported Tk error fails the test.
class AiWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds a window over `tasks` with `agents` columns (the setting ai_agents) and, unless
    // `setup` says otherwise, without agents and with the scripted task source.
    AIAnalysisWindow& build(std::vector<AiTask> tasks = {}, double agents = 3,
                            std::optional<ortelo::ui::AiWindowSetup> setup = std::nullopt);

    // Returns the run-log text so far.
    [[nodiscard]] std::string run_log() const { return run_log_.str(); }

    // Handles events until a timer of `delay` has fired.
    void pump_past(std::chrono::milliseconds delay);

    // Returns a Tk call's result.
    std::string call(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder folder_;
    std::optional<tk::Interp> interp_;
    std::vector<std::string> errors_;
    std::vector<std::string> flagged_;  // photos handed to the corrupt-image registry
    ScriptedTasks source_;
    ortelo::RunControl control_ = ortelo::RunControl::fresh();
    std::vector<std::pair<std::string, std::string>> window_log_;  // (level, message)
    std::unique_ptr<AIAnalysisWindow> window_;

private:
    std::ostringstream run_log_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Returns a location with these parts.
[[nodiscard]] GeoInfo place(std::string country, std::string city, std::string sublocation, std::string poi);

} // namespace ortelo_ai_window_test
