// The service status dots of the main window and the two start-up checks.

#include "ortelo/ui/ortelo_app.hpp"

#include <chrono>
#include <exception>
#include <filesystem>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/reverse_geocoder.hpp"
#include "ortelo/ui/status_marks.hpp"

namespace ortelo::ui {

void OrteloApp::_update_api_status()
{
    const double now = pool().now();
    for (const auto& [key, dot] : _api_indicators) {
        const DotLook look = key == "nominatim"
                                 ? nominatim_dot_look(services_.nominatim_state ? services_.nominatim_state()
                                                                                : nominatim_state())
                                 : endpoint_dot_look(pool().state_of(key), now);
        interp_->call({dot, "configure", "-text", look.text, "-foreground", look.colour});
    }
}

void OrteloApp::_schedule_api_status_refresh()
{
    if (worker_thread && worker_thread->is_alive()) {
        _update_api_status();
        after(std::chrono::milliseconds(2000), [this] { _schedule_api_status_refresh(); });
    }
}

void OrteloApp::_check_endpoints_async()
{
    // The thread holds the pool and the poster by value or by a reference that outlives it (the
    // pool is process-wide or owned by a test that waits for the repaint); it reaches the window
    // only through closures that do nothing once the window is gone.
    OverpassPool& probe_pool = pool();
    auto post_log = [sink = log_sink()](const std::string& text) { sink("info", text); };
    suite::DaemonThread("Endpoint probe", [&probe_pool, post_log, poster = poster_, alive = alive_, this] {
        probe_pool.check_overpass_endpoints(post_log);
        poster.post(alive, [this] { _update_api_status(); });
    });
}

void OrteloApp::_check_expired_geonames()
{
    if (!services_.show_settings) {
        return;  // the prompt offers the Settings dialog, which this build does not have
    }
    try {
        std::vector<ExpiredDownload> expired;
        {
            GeoCache cache(app_paths().user_data_dir / "geocache.db");
            expired = cache.get_expired_geonames(365);
            cache.close();
        }
        if (expired.empty()) {
            return;
        }
        if (services_.dialogs->ask_yes_no(".", "Outdated POI Data", outdated_data_question(expired))) {
            _show_settings();
        }
    } catch (...) {
        // A store that cannot be opened or read has nothing to say here.
    }
}

} // namespace ortelo::ui
