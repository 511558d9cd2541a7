#include "ortelo/pipeline/poi_resolver.hpp"

#include "ortelo/core/haversine.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/overpass_query.hpp"
#include "ortelo/location/service_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace ortelo {

namespace {

// Returns the candidate type of an offline POI: "OSM ({distance}m)".
std::string offline_type(const OfflinePoi& poi)
{
    return fmt::format("OSM ({}m)", poi.distance_m);
}

// Writes one on-screen log line when a sink is given.
void say(const PoiStepServices& services, const std::string& level, const std::string& message)
{
    if (services.log) {
        services.log(level, message);
    }
}

// The quick search: a custom POI, else the single offline POI within geonames_search_radius_m.
// Returns the POI when it settles the cluster ("" for a no-POI mark), nothing otherwise.
std::optional<std::string> quick_search(const PoiStepInput& input, const PoiStepServices& services)
{
    const auto [lat, lon] = input.centre;
    if (const auto custom = services.cache.lookup_custom_poi(lat, lon)) {
        if (custom->empty()) {
            say(services, "skip", "  Quick POI: location marked as no POI");
        } else {
            say(services, "info", fmt::format("  Quick POI (custom): {}", *custom));
        }
        return custom;
    }
    const auto nearby = services.cache.lookup_geonames(lat, lon, setting_number("geonames_search_radius_m", 250.0));
    if (nearby.size() == 1) {
        say(services, "info", fmt::format("  Quick POI (local DB): {}", nearby.front().name));
        return nearby.front().name;
    }
    if (nearby.size() > 1) {
        say(services, "skip", fmt::format("  Quick POI: {} candidates, skipping (ambiguous)", nearby.size()));
    } else {
        say(services, "skip", "  Quick POI: no match in local DB");
    }
    return std::nullopt;
}

// Body of a cluster's background Overpass query; runs detached and always sets bg->done last.
void background_overpass(Position centre, double radius_m, std::string country_code,
                         std::shared_ptr<OverpassBackground> bg, OverpassPool* pool,
                         std::function<void(const std::string&)> status,
                         std::function<void(int)> cooldown, std::shared_ptr<platform::Event> pause_flag,
                         bool continue_on_fail) noexcept
{
    try {
        if (!bg->cancel.is_set()) {
            OverpassQueryOptions options;
            options.radius_m = radius_m;
            options.status_callback = std::move(status);
            options.pause_flag = pause_flag.get();
            options.cancel_flag = &bg->cancel;
            options.cooldown_callback = std::move(cooldown);
            options.continue_on_fail = continue_on_fail;
            options.country_code = std::move(country_code);
            auto answer = query_overpass_pois(*pool, centre.first, centre.second, options);
            if (!bg->cancel.is_set()) {
                std::vector<PoiCandidate> found;
                found.reserve(answer.size());
                for (auto& poi : answer) {
                    found.push_back(PoiCandidate{std::move(poi.name), std::move(poi.type)});
                }
                bg->result = std::move(found);
            }
        }
    } catch (...) {
        // A failed query only means no late candidates.
    }
    bg->done.set();
}

// The sweep: settles the POI from custom POIs and the run's memory, or gathers candidates and asks.
std::string sweep(const PoiStepInput& input, PoiMemory& memory, const PoiStepServices& services)
{
    const auto [lat, lon] = input.centre;
    GeoCache& cache = services.cache;

    if (const auto custom = cache.lookup_custom_poi(lat, lon)) {
        if (custom->empty()) {
            say(services, "skip", "  Location marked as no POI (saved)");
        } else {
            say(services, "info", fmt::format("  Custom POI: {}", *custom));
        }
        return *custom;
    }

    const double skip_radius = CUSTOM_POI_RADIUS_M.load();
    for (const auto& [slat, slon] : memory.skipped_poi_locations) {
        if (haversine(lat, lon, slat, slon) <= skip_radius) {
            return {};
        }
    }

    const double match_radius = setting_number("auto_match_radius_m", 50.0);
    for (const auto& chosen : memory.chosen_pois) {
        if (haversine(lat, lon, chosen.lat, chosen.lon) <= match_radius) {
            say(services, "info", fmt::format("  Auto-matched POI: {}", chosen.name));
            return chosen.name;
        }
    }

    // Candidates.
    std::vector<PoiCandidate> poi_list;
    std::set<std::string> listed;
    auto offline = cache.lookup_geonames(lat, lon, setting_number("geonames_search_radius_m", 250.0));
    for (const auto& poi : offline) {
        poi_list.push_back({poi.name, offline_type(poi)});
        listed.insert(poi.name);
    }
    // Appends the offline POIs whose names are not yet listed.
    const auto append_new = [&](const std::vector<OfflinePoi>& found) {
        for (const auto& poi : found) {
            if (listed.insert(poi.name).second) {
                poi_list.push_back({poi.name, offline_type(poi)});
            }
        }
    };

    const std::string cc = input.geo_info.country_code.value_or("");
    const std::string& cname = input.geo_info.country;
    const bool country_has_data = !cc.empty() && cache.is_country_downloaded(cc);
    const bool location_covered = !cc.empty() && cache.is_location_covered(cc, lat, lon);
    const double wide_radius = setting_number("geonames_wide_radius_m", 500.0);

    if (offline.empty() && country_has_data) {
        auto wider = cache.lookup_geonames(lat, lon, wide_radius);
        append_new(wider);
        if (!wider.empty()) {
            offline = std::move(wider);
        }
    }

    const std::string& result_poi = input.geo_info.poi;
    if (!result_poi.empty() && listed.insert(result_poi).second) {
        poi_list.insert(poi_list.begin(), PoiCandidate{result_poi, "nominatim"});
    }

    if (offline.empty() && !location_covered && services.overpass._overpass_unavailable() && !cc.empty() &&
        services.auto_download) {
        say(services, "warn", fmt::format("  Overpass APIs unavailable — downloading {} local POI data...", cname));
        if (services.auto_download(cc, cname, lat, lon)) {
            offline = cache.lookup_geonames(lat, lon, wide_radius);
            append_new(offline);
        }
    }

    auto bg = std::make_shared<OverpassBackground>();
    if (offline.empty() && !services.overpass.all_overpass_down()) {
        std::thread{background_overpass,
                    input.centre,
                    setting_number("overpass_fallback_radius_m", 100.0),
                    cc,
                    bg,
                    &services.overpass,
                    services.status,
                    services.cooldown,
                    services.pause_flag,
                    services.continue_on_fail}
            .detach();
    } else {
        bg->done.set();
    }

    std::vector<std::string> session_names;
    if (!memory.session_pois.empty()) {
        session_names.push_back(memory.session_pois.back().name);
    }
    const double session_radius = setting_number("session_poi_filter_radius_m", 100.0);
    for (const auto& entry : memory.session_pois) {
        if (std::find(session_names.begin(), session_names.end(), entry.name) == session_names.end() &&
            haversine(lat, lon, entry.lat, entry.lon) <= session_radius) {
            session_names.push_back(entry.name);
        }
    }

    PoiChooserRequest request{input.paths,  std::move(poi_list),         lat, lon, &cache, input.geo_info,
                              std::move(session_names), &memory.session_pois, input.size, cc, bg};
    std::optional<std::string> answer;
    try {
        if (services.chooser) {
            answer = services.chooser(request);
        }
    } catch (...) {
        bg->cancel.set();
        throw;
    }
    bg->cancel.set();

    if (!answer || answer->empty()) {
        return {};
    }
    if (*answer == POI_SKIP || *answer == POI_SKIP_PERMANENT) {
        memory.skipped_poi_locations.push_back(input.centre);
        return {};
    }
    memory.chosen_pois.push_back({lat, lon, *answer});
    memory.session_pois.push_back({lat, lon, *answer});
    cache.add_custom_poi(lat, lon, *answer);
    return *answer;
}

} // namespace

std::string resolve_cluster_poi(const PoiStepInput& input, PoiMemory& memory, const PoiStepServices& services)
{
    if (input.quick_poi && input.needs_poi) {
        if (auto settled = quick_search(input, services)) {
            return *std::move(settled);
        }
    } else if (input.poi_sweep && input.needs_poi) {
        return sweep(input, memory, services);
    }
    return input.geo_info.poi;
}

} // namespace ortelo
