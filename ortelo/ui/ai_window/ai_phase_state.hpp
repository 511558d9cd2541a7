#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/geo_info.hpp"
#include "ortelo/pipeline/ai_handover.hpp"
#include "ortelo/ui/ai_window/agent_report.hpp"
#include "ortelo/ui/ai_window/ai_task_pool.hpp"
#include "platform/event.hpp"

namespace ortelo::ui {

// The outside work of the AI phase; the defaults are the real ones, tests replace parts.
struct AiPhaseServices {
    // Sends one photo to the chat service; nothing stands for a request that gave no record.
    // Empty: ai_analyze_image. May be called from several agents at once.
    std::function<std::optional<AiResult>(const std::string& filepath, const GeoInfo& geo_info)> analyse{};
    // Writes description, keywords and quality ("poor" or "") into the photo; returns (written,
    // message). Empty: et_write_ai_fields.
    std::function<std::pair<bool, std::string>(const std::string& filepath, const std::string& description,
                                               const std::vector<std::string>& keywords, const std::string& quality)>
        write{};
    // Writes the AI-skip marker; returns (whether the photo holds it, why not). Empty: _mark_ai_skipped.
    std::function<std::pair<bool, std::string>(const std::string& filepath)> mark_skipped{};
    // Forgets the photo's row in the shared metadata cache after a write. Empty: forget_cached_meta.
    std::function<void(const std::string& filepath)> forget_meta{};
    // One step of an agent's pause wait. Empty: waits `pause_step` or until the run is cancelled.
    std::function<void(std::chrono::milliseconds)> pause_sleep{};
    // The clock that times requests. Empty: std::chrono::steady_clock::now.
    std::function<std::chrono::steady_clock::time_point()> clock{};
    std::chrono::milliseconds pause_step{200};  // one step of the pause wait
    std::chrono::milliseconds queue_wait{500};  // the longest wait for a task before asking whether all are out
};

// What the window and its agents share, kept apart from every widget so that an agent, a posted
// step or a timer that outlives the window never reaches it. Held by shared pointer by the window
// and by each agent.
struct AiPhaseState {
    // The state of a phase over `tasks` with the run's events; empty services become the real ones.
    AiPhaseState(std::vector<AiTask> tasks, std::shared_ptr<platform::Event> cancel_flag,
                 std::shared_ptr<platform::Event> pause_flag, AiPhaseServices phase_services);

    AiTaskPool pool;                            // tasks, claims, skips, counts, request times
    ReportQueue reports;                        // agents -> Tk thread
    std::shared_ptr<platform::Event> cancel;    // the run's cancel event (set: the run stops)
    std::shared_ptr<platform::Event> pause;     // the run's pause event (set: paused)
    AiPhaseServices services;                   // every member filled
};

} // namespace ortelo::ui
