// The AI phase of a batch run: the photos' AI tasks checked, filtered and handed to the AI window.
#include "ortelo/pipeline/batch_run.hpp"

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/ai_fields.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "suite/path_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace ortelo {

using namespace std::chrono_literals;

void BatchRun::ai_phase()
{
    const bool have_key = !S.text("ai_api_key").empty();
    if (options_.ai_analyze && have_key && !images_no_gps_.empty() && !cancelled()) {
        say("info", fmt::format("Adding {} GPS-less images to AI queue...", images_no_gps_.size()));
        for (const auto& path : images_no_gps_) {
            ai_tasks_collected_.emplace_back(path, GeoInfo{});
        }
    }
    if (!options_.ai_analyze || ai_tasks_collected_.empty() || !have_key || cancelled()) {
        return;
    }
    const std::size_t count = ai_tasks_collected_.size();
    filter_ai_tasks();
    const std::size_t left = ai_tasks_collected_.size();
    const std::size_t filtered = count - left;
    if (filtered > 0) {
        log().info("AI phase: {} images already have AI data, {} remaining", filtered, left);
        say("info", fmt::format("Skipped {} images (already have AI data), {} to analyze", filtered, left));
    }
    if (left == 0) {
        log().info("AI phase: all images already processed, skipping AI window");
        say("success", fmt::format("All {} images already have AI data — nothing to analyze!", count));
        return;
    }
    hand_over_ai_tasks();
}

void BatchRun::filter_ai_tasks()
{
    const std::size_t count = ai_tasks_collected_.size();
    log().info("AI phase: pre-checking {} images...", count);
    say("info", fmt::format("Checking which images need AI analysis ({} total)...", count));
    std::vector<std::string> all_fps;
    all_fps.reserve(count);
    for (const auto& task : ai_tasks_collected_) {
        all_fps.push_back(task.first);
    }
    const auto ai_status = batch_check_ai_processed(all_fps, 50, [this](std::size_t done, std::size_t total) {
        progress(static_cast<int>(done), static_cast<int>(total));
        say("info", fmt::format("Pre-checking AI status... {} / {}", done, total));
    });
    if (options_.overwrite) {
        return;
    }
    std::vector<AiTask> kept;
    for (auto& task : ai_tasks_collected_) {
        const auto found = ai_status.find(suite::normalise_path(task.first));
        if (found == ai_status.end() || !found->second.has_value()) {
            kept.push_back(std::move(task));
        }
    }
    ai_tasks_collected_ = std::move(kept);
}

void BatchRun::hand_over_ai_tasks()
{
    const std::size_t left = ai_tasks_collected_.size();
    log().info("AI phase: {} images to analyze", left);
    say("info", fmt::format("Starting AI analysis for {} images...", left));
    if (callbacks_.phase) {
        callbacks_.phase("ai");
    }
    stats_.ai_tasks = static_cast<int>(left);
    const auto outcome = std::make_shared<AiOutcome>();
    const auto ai_done_event = std::make_shared<platform::Event>();
    if (callbacks_.ai_window) {
        AiWindowRequest request{std::move(ai_tasks_collected_), control_, options_.overwrite, callbacks_.log, outcome};
        ai_tasks_collected_.clear();
        callbacks_.ai_window(std::move(request), ai_done_event);
        while (!ai_done_event->wait_for(environment_.ai_wait_step) && !cancelled()) {
        }
    }
    stats_.ai_written = std::min(outcome->written.load(), stats_.ai_tasks);
    stats_.ai_failed = std::min(outcome->failed.load(), stats_.ai_tasks - stats_.ai_written);
    if (stats_.ai_without_fields() == 0) {
        say("info", "AI analysis complete.");
        return;
    }
    // Failed, skipped or never reached: the photos without AI fields are not passed over.
    say(stats_.ai_failed != 0 ? "error" : "warn",
        fmt::format("AI analysis ended: {} of {} photo(s) got no AI fields ({} failed).", stats_.ai_without_fields(),
                    stats_.ai_tasks, stats_.ai_failed));
}

} // namespace ortelo
