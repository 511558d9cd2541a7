/*
 * Builds the state that the window and its agents share: the tasks move into the pool, the two run
 * events are stored, and each empty service gets its default. A service the caller has set is kept
 * as given, so one part can be replaced while the rest stay real. The default pause wait holds its
 * own share of the cancel event.
 */
#include "ortelo/ui/ai_window/ai_phase_state.hpp"


#include "ortelo/core/ai_fields.hpp"
#include "ortelo/core/ai_request.hpp"
#include "ortelo/pipeline/image_cache_rows.hpp"

namespace ortelo::ui {
namespace {

// Fills every empty member of `services` with the real service.
AiPhaseServices filled(AiPhaseServices services, const std::shared_ptr<platform::Event>& cancel)
{
    if (!services.analyse) {
        services.analyse = [](const std::string& filepath, const GeoInfo& geo_info) -> std::optional<AiResult> {
            return ai_analyze_image(filepath, geo_info);
        };
    }
    if (!services.write) {
        services.write = [](const std::string& filepath, const std::string& description,
                            const std::vector<std::string>& keywords, const std::string& quality) {
            return et_write_ai_fields(filepath, description, keywords, quality);
        };
    }
    if (!services.mark_skipped) {
        services.mark_skipped = [](const std::string& filepath) { return _mark_ai_skipped(filepath); };
    }
    if (!services.forget_meta) {
        services.forget_meta = [](const std::string& filepath) { forget_cached_meta({filepath}); };
    }
    if (!services.pause_sleep) {
        // Wakes early when the run is cancelled; the event outlives the agents that wait on it.
        services.pause_sleep = [cancel](std::chrono::milliseconds step) { (void)cancel->wait_for(step); };
    }
    if (!services.clock) {
        services.clock = [] { return std::chrono::steady_clock::now(); };
    }
    return services;
}

} // namespace

// The initialisers run in the order in which the header declares the members. `services` is
// declared after `cancel`, so `filled` receives the stored event; `cancel_flag` itself has been
// moved from by then.
AiPhaseState::AiPhaseState(std::vector<AiTask> tasks, std::shared_ptr<platform::Event> cancel_flag,
                           std::shared_ptr<platform::Event> pause_flag, AiPhaseServices phase_services)
    : pool(std::move(tasks)),
      cancel(std::move(cancel_flag)),
      pause(std::move(pause_flag)),
      services(filled(std::move(phase_services), cancel))
{
}

} // namespace ortelo::ui
